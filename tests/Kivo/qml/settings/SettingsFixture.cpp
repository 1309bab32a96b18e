/*
 * Builds an AppState on a test device and gives QML short calls that bring it into a situation or
 * read the result. The calls act on three places: the state itself, the device's platform for
 * owner checks, and the desktop services for the appearance preference. The device is declared
 * before the desktop and the state that use it, so it is destroyed after them. arrange() itself
 * sets no messages, lock setting, pairing or scripted outcome, so tests that change those must put
 * them back themselves.
 */
#include "tests/Kivo/qml/settings/SettingsFixture.h"

#include "Kivo/platform/AppearancePreference.h"
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/state/LocalAuthenticationError.h"
#include "core/AuthSession.h"

#include <QDir>
#include <QMetaEnum>
#include <QQuickWindow>

namespace {
const AuthSession session { QStringLiteral("user-1"), QStringLiteral("ada@example.org"),
    QStringLiteral("refresh-token") };
}

SettingsFixture::SettingsFixture()
{
    m_state = std::make_unique<AppState>(m_device.environment());
    AppStateForeign::setInstance(m_state.get());
}

SettingsFixture::~SettingsFixture() = default;

void SettingsFixture::arrange(const QString &phase, bool signedIn, bool hasEntries, bool unlockPending)
{
    const QMetaEnum phases = QMetaEnum::fromType<AppState::Phase>();
    QString key = phase;
    // Turns the QML spelling into the enumerator's: VaultReady becomes vaultReady. The text must
    // not be empty, as its first character is accessed directly.
    key[0] = key[0].toLower();
    bool known = false;
    const auto value = AppState::Phase(phases.keyToValue(key.toLatin1().constData(), &known));
    Q_ASSERT_X(known, "SettingsFixture::arrange", "a phase of the state");
    // Session and account are set or cleared together and before the phase, so code reacting to
    // the phase change finds them in place.
    m_state->setCurrentSession(signedIn ? std::optional(session) : std::nullopt);
    m_state->setAccount(signedIn
            ? std::optional(AccountProfile(session.userID, session.email, true, std::nullopt, std::nullopt))
            : std::nullopt);
    m_state->setPhase(value);
    Provider entry;
    entry.id = QStringLiteral("e1");
    entry.name = QStringLiteral("ada");
    entry.issuer = QStringLiteral("GitHub");
    entry.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    m_state->setProviders(hasEntries ? QList<Provider> { entry } : QList<Provider> {});
    m_state->setIsLocalVaultUnlockRequired(unlockPending);
}

void SettingsFixture::setCanAuthenticate(bool available)
{
    m_device.platform->available = available;
}

void SettingsFixture::setLockEnabled(bool enabled)
{
    m_state->setIsLocalVaultProtectionEnabled(enabled);
}

void SettingsFixture::setErrorMessage(const QString &text)
{
    m_state->setErrorMessage(text.isEmpty() ? std::nullopt : std::optional(text));
}

void SettingsFixture::setInfoMessage(const QString &text)
{
    m_state->setInfoMessage(text.isEmpty() ? std::nullopt : std::optional(text));
}

void SettingsFixture::failNextCheck()
{
    m_device.platform->outcomes.push_back(int(LocalAuthenticationError::Code::failed));
}

void SettingsFixture::showPairing(const QString &sessionId)
{
    DevicePairingSession pairing;
    pairing.sessionId = sessionId;
    pairing.mode = DevicePairingMode::desktopSourceMobileTarget;
    pairing.verificationCode = QStringLiteral("482913");
    m_state->setActiveDesktopPairingSession(pairing);
    m_state->setActiveDesktopPairingQRPayload(QStringLiteral("{\"sessionId\":\"%1\"}").arg(sessionId));
}

bool SettingsFixture::hasPairing() const
{
    // Either half counts, so this is false only once both the session and the QR payload are gone.
    return m_state->activeDesktopPairingSession().has_value()
        || m_state->activeDesktopPairingQRPayload().has_value();
}

void SettingsFixture::setPreference(const QString &text)
{
    m_desktop.services().preference()->setStoredText(text);
}

QString SettingsFixture::storedPreference() const
{
    return m_desktop.services().preference()->storedText();
}

bool SettingsFixture::isDark() const
{
    return m_desktop.services().preference()->value() == AppearancePreference::Value::dark;
}

bool SettingsFixture::screenshot(QQuickWindow *window, const QString &name) const
{
    if (!window)
        return false;
    const QDir directory(QStringLiteral(KIVO_SCREENSHOT_DIR));
    // Creates the directory itself with its parents, and also succeeds when it already exists.
    if (!directory.mkpath(QStringLiteral(".")))
        return false;
    return window->grabWindow().save(directory.filePath(name + QStringLiteral(".png")));
}
