#include "tests/Kivo/qml/quick/ScreenTestHarness.h"

#include "Kivo/state/AppState.h"
#include "Kivo/state/LocalAuthenticationError.h"

ScreenTestHarness::ScreenTestHarness(TestDevice *device, AppState *state, QObject *parent)
    : QObject(parent)
    , m_device(device)
    , m_state(state)
{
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
    m_device->platform->outcomes.clear();
    m_state->setPhase(AppState::Phase::vaultReady);
    m_state->setIsLocalVaultProtectionEnabled(true);
    m_state->setIsLocalVaultUnlockRequired(false);
    m_state->setPendingRecoveryPhraseBackup(std::nullopt);
    m_state->setErrorMessage(std::nullopt);
    m_state->setInfoMessage(std::nullopt);
    emit promptCountChanged();
}

void ScreenTestHarness::lockVault()
{
    m_state->lockVaultIfProtected();
}

void ScreenTestHarness::scriptPrompt(const QString &outcome)
{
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

void ScreenTestHarness::setEntries(int count)
{
    QList<Provider> entries;
    for (int i = 0; i < count; ++i) {
        Provider provider;
        provider.id = QStringLiteral("id-%1").arg(i);
        provider.name = QStringLiteral("account %1").arg(i);
        provider.issuer = QStringLiteral("Issuer %1").arg(i);
        provider.secret = QStringLiteral("JBSWY3DPEHPK3PXP");
        entries << provider;
    }
    m_state->setProviders(entries);
}

void ScreenTestHarness::advance(double seconds)
{
    m_device->sleeper->advance(seconds);
    emit promptCountChanged();
}
