/*
 * Prepares an account for the application to find: it runs an AppState inside the test, against
 * the session's backend, folders and bundle id, and takes it through sign-up, the recovery
 * passphrase and the saving of entries. The session must have been started, as the backend's
 * addresses are read from it. Errors do not leave create() as standard exceptions but as text in
 * errorString, so callers have to check that first.
 */
#include "tests/e2e/support/SeededAccount.h"

#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/AwaitTask.h"
#include "tests/Kivo/support/ManualSleeper.h"
#include "tests/Kivo/support/TestEnvironment.h"
#include "tests/e2e/support/E2ESession.h"

#include <QDir>
#include <QSettings>

SeededAccount SeededAccount::create(E2ESession &session, int entryCount, bool lockOn)
{
    const QStringList issuers { QStringLiteral("GitHub"), QStringLiteral("Google"),
        QStringLiteral("Dropbox") };
    QList<ProviderDraft> drafts;
    for (int i = 0; i < entryCount; ++i) {
        ProviderDraft draft;
        draft.issuer = issuers.at(i % issuers.size());
        draft.name = QStringLiteral("ada%1@example.com").arg(i);
        draft.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
        drafts << draft;
    }
    return create(session, drafts, lockOn);
}

SeededAccount SeededAccount::create(
    E2ESession &session, const QList<ProviderDraft> &drafts, bool lockOn, const QString &email)
{
    const qsizetype entryCount = drafts.size();
    SeededAccount account;
    // A fresh address by default, so that several accounts can be made on one backend.
    account.email = email.isEmpty() ? uniqueEmail(QStringLiteral("seeded")) : email;
    account.password = QStringLiteral("correct horse battery");
    account.passphrase = QStringLiteral("orbit velvet canyon lantern");

    const QDir data(session.dataDirectory());
    const QDir config(session.configDirectory());
    AppStateEnvironment environment;
    environment.platform = std::make_shared<TestPlatformAdapter>();
    // The same id the application receives as KIVO_BUNDLE_ID; the files below likewise lie in the
    // folders it gets as its XDG data and config homes.
    environment.keychainService = session.bundleID();
    environment.recoveryBackupKeychainService = session.bundleID() + QStringLiteral(".recovery-backup");
    environment.recoveryBackupAccessGroup = session.bundleID() + QStringLiteral(".shared");
    environment.userDefaults = std::make_shared<QSettings>(
        config.filePath(QStringLiteral("Kivo/Kivo.conf")), QSettings::IniFormat);
    environment.cacheDirectory = data.filePath(QStringLiteral("Kivo"));
    environment.sleeper = std::make_shared<ManualSleeper>();
    BackendProcess &backend = session.backend();
    environment.endpoints = BackendEndpoints { backend.identityBaseUrl(), backend.secureTokenBaseUrl(),
        backend.firestoreBaseUrl(), backend.functionsBaseUrl(), backend.projectId(), backend.apiKey() };
    environment.startsBootstrap = false;

    AppState state(std::move(environment));
    try {
        awaitTask(state.createAccount(account.email, account.password));
        // A failed sign-up may show only in the phase, without an exception, and the next step
        // builds on this one.
        if (state.phase() != AppState::Phase::recoverySetup) {
            account.errorString = QStringLiteral("sign-up ended in another phase: %1")
                                      .arg(state.errorMessage().value_or(QString()));
            return account;
        }
        awaitTask(state.setUpRecoveryPassphrase(account.passphrase));
        if (state.phase() != AppState::Phase::vaultReady) {
            account.errorString = QStringLiteral("passphrase set-up failed: %1")
                                      .arg(state.errorMessage().value_or(QString()));
            return account;
        }
        state.setPendingRecoveryPhraseBackup(std::nullopt);
        for (const ProviderDraft &draft : drafts)
            awaitTask(state.saveProvider(draft));
        // Catches entries that were not saved without an exception being thrown. It does not
        // return: the lock and userID are still set, as in "saved 2 of 3 entries".
        if (state.providers().size() != entryCount)
            account.errorString = QStringLiteral("saved %1 of %2 entries: %3")
                                      .arg(state.providers().size())
                                      .arg(entryCount)
                                      .arg(state.errorMessage().value_or(QString()));
        if (lockOn) {
            state.localVaultProtectionStore().setEnabled(true);
            state.localVaultProtectionStore().recordUserChoice();
        }
        account.userID = state.currentSession() ? state.currentSession()->userID : QString();
    } catch (const std::exception &error) {
        // Fields filled before the exception keep their values, so a returned email does not prove
        // that the account exists.
        account.errorString = QString::fromLocal8Bit(error.what());
    }
    return account;
}
