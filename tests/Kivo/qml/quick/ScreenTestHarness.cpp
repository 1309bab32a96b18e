/*
 * Puts one AppState and its scripted TestDevice into the situations the screen tests need, and
 * lets QML read back what happened. Calls from QML write to the state or to the device's platform
 * and sleeper; state changes come back through changed(), while prompt counts are announced by
 * hand in reset() and advance(). The harness owns none of the three pointers it is given, so
 * device, state and engine must outlive its use. Tests in one file share the state, so a test that
 * relies on a fresh start has to call reset() first.
 */
#include "tests/Kivo/qml/quick/ScreenTestHarness.h"

#include "Kivo/qml/KivoPalette.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/LocalAuthenticationError.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

ScreenTestHarness::ScreenTestHarness(TestDevice *device, AppState *state, QQmlEngine *engine, QObject *parent)
    : QObject(parent)
    , m_device(device)
    , m_state(state)
    , m_engine(engine)
{
    // Both state signals feed the changed() signal that hasBackupPrompt and unlockRequired name as
    // their NOTIFY, so either change makes QML read both again.
    connect(state, &AppState::pendingRecoveryPhraseBackupChanged, this, &ScreenTestHarness::changed);
    connect(state, &AppState::isLocalVaultUnlockRequiredChanged, this, &ScreenTestHarness::changed);
    // Each prompt is counted when it opens.
    device->platform->whilePrompting = nullptr;
}

int ScreenTestHarness::promptCount() const
{
    return int(m_device->platform->reasons.size());
}

bool ScreenTestHarness::hasBackupPrompt() const
{
    return m_state->pendingRecoveryPhraseBackup().has_value();
}

bool ScreenTestHarness::unlockRequired() const
{
    return m_state->isLocalVaultUnlockRequired();
}

void ScreenTestHarness::reset()
{
    m_device->platform->reasons.clear();
    // Scripted answers left unused by one test would otherwise meet the first prompts of the next.
    m_device->platform->outcomes.clear();
    m_state->setPhase(AppState::Phase::vaultReady);
    m_state->setIsLocalVaultProtectionEnabled(true);
    m_state->setIsLocalVaultUnlockRequired(false);
    m_state->setPendingRecoveryPhraseBackup(std::nullopt);
    m_state->setErrorMessage(std::nullopt);
    m_state->setInfoMessage(std::nullopt);
    m_state->setStartupErrorMessage(std::nullopt);
    m_state->setRemovedAccountEmail(std::nullopt);
    m_state->setProviders({});
    // Clearing the list of reasons doesn't notify QML, so bindings on promptCount need this signal
    // to fall back to 0.
    emit promptCountChanged();
}

void ScreenTestHarness::lockVault()
{
    m_state->lockVaultIfProtected();
}

void ScreenTestHarness::scriptPrompt(const QString &outcome)
{
    // The match is exact and case-sensitive: "Cancel" would end in the last branch and queue
    // nullopt, the confirmed answer. Each call adds one outcome.
    if (outcome == QLatin1String("cancel"))
        m_device->platform->outcomes.push_back(int(LocalAuthenticationError::Code::cancelled));
    else if (outcome == QLatin1String("fail"))
        m_device->platform->outcomes.push_back(int(LocalAuthenticationError::Code::failed));
    else
        m_device->platform->outcomes.push_back(std::nullopt);
}

void ScreenTestHarness::offerBackup(const QString &passphrase)
{
    m_state->setPendingRecoveryPhraseBackup(RecoveryPhraseBackupPrompt {
        QStringLiteral("user-1"), QStringLiteral("ana@example.com"), passphrase });
}

// Replaces the whole list: setEntries(2) leaves id-0 and id-1, and a count of 0 or less leaves it
// empty.
void ScreenTestHarness::setEntries(int count)
{
    QList<Provider> entries;
    for (int i = 0; i < count; ++i) {
        Provider provider;
        provider.id = QStringLiteral("id-%1").arg(i);
        provider.name = QStringLiteral("account %1").arg(i);
        provider.issuer = QStringLiteral("Issuer %1").arg(i);
        provider.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
        entries << provider;
    }
    m_state->setProviders(entries);
}

void ScreenTestHarness::advance(double seconds)
{
    m_device->sleeper->advance(seconds);
    // Moving the clock may open prompts, so QML is told to read the count again even when it
    // stayed the same.
    emit promptCountChanged();
}

void ScreenTestHarness::screenshot(QQuickItem *item, const QString &name)
{
    if (!item || !item->window())
        return;
    // If this is null, both pictures are still written, but in the same colours.
    auto *palette = m_engine->singletonInstance<KivoPalette *>(qmlTypeId("Kivo", 1, 0, "KivoPalette"));
    const QString folder = QStringLiteral(KIVO_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (const bool dark : { false, true }) {
        if (palette)
            palette->setDark(dark);
        QCoreApplication::processEvents();
        item->window()->grabWindow().save(
            folder + QStringLiteral("/screens-%1-%2.png").arg(name, dark ? "dark" : "light"));
    }
    if (palette)
        palette->setDark(false);
}

void ScreenTestHarness::setPhase(const QString &phase)
{
    static const QHash<QString, AppState::Phase> phases {
        { QStringLiteral("signedOut"), AppState::Phase::signedOut },
        { QStringLiteral("checkingAccount"), AppState::Phase::checkingAccount },
        { QStringLiteral("recoverySetup"), AppState::Phase::recoverySetup },
        { QStringLiteral("recoveryUnlock"), AppState::Phase::recoveryUnlock },
        { QStringLiteral("vaultReady"), AppState::Phase::vaultReady },
    };
    // A name outside the table gives vaultReady.
    m_state->setPhase(phases.value(phase, AppState::Phase::vaultReady));
}

void ScreenTestHarness::setMessages(const QString &error, const QString &info)
{
    m_state->setErrorMessage(error.isEmpty() ? std::nullopt : std::optional<QString>(error));
    m_state->setInfoMessage(info.isEmpty() ? std::nullopt : std::optional<QString>(info));
}

void ScreenTestHarness::setStartupError(const QString &message)
{
    // Only a null string clears here: a non-null empty one is stored as a present, empty message,
    // unlike in setMessages().
    m_state->setStartupErrorMessage(message.isNull() ? std::nullopt : std::optional<QString>(message));
}

void ScreenTestHarness::setRemovedAccount(const QString &email)
{
    m_state->setRemovedAccountEmail(email.isNull() ? std::nullopt : std::optional<QString>(email));
}
