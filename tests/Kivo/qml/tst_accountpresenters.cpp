/*
 * Checks the presenters of the sign-in, recovery and backup screens against an AppState on a test
 * device, without any window. Each test builds the device, then the state on its environment, then
 * the presenter on the state; as locals they are destroyed in the opposite order. Influence runs
 * both ways: phase, busy flag and messages set on the state change what a presenter reports, while
 * edits and submissions on a presenter change the state's messages. Table rows hold the expected
 * answers, and QTEST compares them by column name.
 */
#include "Kivo/qml/account/AuthPresenter.h"
#include "Kivo/qml/recovery/RecoveryBackupPresenter.h"
#include "Kivo/qml/recovery/RecoveryPresenter.h"
#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/TestDesktop.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

// The sign-in form's and the recovery screen's decisions: texts, what may be
// submitted, and which edit clears which message; the backup offer's copy.
class TestAccountPresenters : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this function first and then runs authTexts() once for each row; the _data
    // suffix is the only link, so both names must change together.
    void authTexts_data();
    void authTexts();
    void authSubmitRules_data();
    void authSubmitRules();
    void authEditsClearMessages_data();
    void authEditsClearMessages();
    void authSubmitRefusedWhileBusy();
    void recoveryHints_data();
    void recoveryHints();
    void recoveryModes_data();
    void recoveryModes();
    void recoveryEditsClearMessages();
    void backupOfferWaitsForTheUnlock();
};

void TestAccountPresenters::authTexts_data()
{
    // Values streamed into a row must follow this column order and these types, which is why the
    // enum is cast to int; string literals become QString.
    QTest::addColumn<bool>("reauthentication");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QString>("footnote");
    QTest::addColumn<QString>("placeholder");

    const QString encrypted = QStringLiteral(
        "Your codes are end-to-end encrypted. Your account password alone never unlocks them.");
    const QString agree
        = QStringLiteral("By creating an account you agree to the Terms of Use and Privacy Policy.");
    const QString expired
        = QStringLiteral("Your sign-in expired, for example after a password change. Your codes "
                         "stay on this computer; signing in syncs them again.");
    QTest::newRow("sign in") << false << int(AuthPresenter::SignIn) << false << "Welcome back"
                             << "Sign in to see your codes."
                             << "Sign In" << encrypted << "Password";
    // Only the primary label depends on the busy flag; the other texts match the row above.
    QTest::newRow("sign in, busy") << false << int(AuthPresenter::SignIn) << true << "Welcome back"
                                   << "Sign in to see your codes."
                                   << "Signing In…" << encrypted << "Password";
    QTest::newRow("register: the title alone")
        << false << int(AuthPresenter::Register) << false << "Create your Kivo account"
        << ""
        << "Create Account" << agree << "At least 10 characters";
    QTest::newRow("register, busy") << false << int(AuthPresenter::Register) << true
                                    << "Create your Kivo account"
                                    << ""
                                    << "Creating Account…" << agree << "At least 10 characters";
    // Reauthentication replaces title and subtitle, while label, footnote and placeholder stay
    // those of a plain sign-in.
    QTest::newRow("sign in again") << true << int(AuthPresenter::SignIn) << false << "Sign in again"
                                   << expired << "Sign In" << encrypted << "Password";
}

void TestAccountPresenters::authTexts()
{
    QFETCH(bool, reauthentication);
    QFETCH(int, mode);
    QFETCH(bool, busy);
    TestDevice device;
    AppState state(device.environment());
    AuthPresenter form(&state);
    form.setReauthentication(reauthentication);
    form.setMode(AuthPresenter::Mode(mode));
    state.setIsBusy(busy);

    QTEST(form.title(), "title");
    QTEST(form.subtitle(), "subtitle");
    QTEST(form.primaryLabel(), "primary");
    QTEST(form.footnote(), "footnote");
    QTEST(form.passwordPlaceholder(), "placeholder");
    QCOMPARE(form.passwordCaption(), QStringLiteral("At least 10 characters."));
}

void TestAccountPresenters::authSubmitRules_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("canSubmit");
    QTest::addColumn<bool>("emailCaption");
    QTest::addColumn<bool>("tooShort");
    QTest::addColumn<bool>("passwordWarning");

    const int signIn = AuthPresenter::SignIn;
    const int registering = AuthPresenter::Register;
    QTest::newRow("empty form") << signIn << ""
                                << "" << false << false << false << false;
    // Three spaces count as no address, so submitting is blocked even with a password, and the
    // caption stays away as there is no address to complain about.
    QTest::newRow("spaces only: disabled, no caption") << signIn << "   "
                                                       << "correct horse" << false << false << false << false;
    QTest::newRow("surrounding spaces: no caption") << signIn << "  ana@example.com "
                                                    << "correct horse" << true << false << false << false;
    // A malformed address earns a caption but doesn't block the button: the state makes the
    // refusal itself, as authSubmitRefusedWhileBusy() shows.
    QTest::newRow("no at sign: caption, still enabled") << signIn << "ana.example.com"
                                                        << "correct horse" << true << true << false << false;
    // A missing password blocks submitting, yet isn't reported as too short, so an untouched field
    // shows no warning.
    QTest::newRow("no password") << signIn << "ana@example.com"
                                 << "" << false << false << false << false;
    // Nine characters is one below the limit of ten. The form warns but leaves the button enabled,
    // so length isn't a condition of canSubmit().
    QTest::newRow("register, 9 characters: warned, enabled") << registering << "ana@example.com"
                                                             << "123456789" << true << false << true << true;
    // Length is judged in sign-in mode too, where it still doesn't stop an existing short password
    // from being submitted.
    QTest::newRow("sign in, 6 characters: the border alone") << signIn << "ana@example.com"
                                                             << "secret" << true << false << true << true;
    QTest::newRow("10 characters") << registering << "ana@example.com"
                                   << "0123456789" << true << false << false << false;
    // Ten characters as a reader counts them, though twenty UTF-16 units.
    QTest::newRow("emoji are one character each")
        << registering << "ana@example.com" << QString::fromUtf8("🔐🔐🔐🔐🔐🔐🔐🔐🔐") << true << false << true
        << true;
    // Each of the nine letters is followed by the combining accent U+0301: 18 UTF-16 units, but
    // nine characters. Counting units would pass the limit of ten and lose the warning.
    QTest::newRow("combining marks join their letter")
        << registering << "ana@example.com"
        << QString::fromUtf8("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301") << true
        << false << true << true;
}

void TestAccountPresenters::authSubmitRules()
{
    QFETCH(int, mode);
    QFETCH(QString, email);
    QFETCH(QString, password);
    TestDevice device;
    AppState state(device.environment());
    AuthPresenter form(&state);
    form.setMode(AuthPresenter::Mode(mode));
    form.setEmail(email);
    form.setPassword(password);

    QTEST(form.canSubmit(), "canSubmit");
    QTEST(!form.emailCaption().isEmpty(), "emailCaption");
    QTEST(form.isPasswordTooShort(), "tooShort");
    QTEST(form.passwordWarning(), "passwordWarning");
    // An error message always warns on the password field.
    state.setErrorMessage(QStringLiteral("Wrong password."));
    QVERIFY(form.passwordWarning());
}

void TestAccountPresenters::authEditsClearMessages_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("errorCleared");
    QTest::addColumn<bool>("infoCleared");
    QTest::newRow("e-mail: the error only") << "email" << true << false;
    QTest::newRow("password: the error only") << "password" << true << false;
    QTest::newRow("mode: both") << "mode" << true << true;
    // Filling in a known address isn't an edit by the user, so messages already shown must survive
    // it.
    QTest::newRow("the pre-filled e-mail: neither") << "prefill" << false << false;
}

void TestAccountPresenters::authEditsClearMessages()
{
    QFETCH(QString, edit);
    TestDevice device;
    AppState state(device.environment());
    AuthPresenter form(&state);
    // Both messages are put in place after the form is built, so whatever is missing at the end
    // was removed by the edit.
    state.setErrorMessage(QStringLiteral("That doesn't look like an email address. Check it and try again."));
    state.setInfoMessage(QStringLiteral("Check your inbox for a link to reset your password."));

    if (edit == QLatin1String("email"))
        form.setEmail(QStringLiteral("a"));
    else if (edit == QLatin1String("password"))
        form.setPassword(QStringLiteral("b"));
    else if (edit == QLatin1String("mode"))
        form.setMode(AuthPresenter::Register);
    else
        form.prefill(QStringLiteral("ana@example.com"));

    QTEST(!state.errorMessage().has_value(), "errorCleared");
    QTEST(!state.infoMessage().has_value(), "infoCleared");
}

void TestAccountPresenters::authSubmitRefusedWhileBusy()
{
    // No backend: a started sign-in would end in an error message. Refused
    // submissions leave the state as it was.
    TestDevice device;
    AppState state(device.environment());
    state.setPhase(AppState::Phase::signedOut);
    AuthPresenter form(&state);
    // Lacks an at sign so that an accepted submission has a predictable result without a backend:
    // the state's own message about the address.
    form.setEmail(QStringLiteral("ana.example.com"));
    form.setPassword(QStringLiteral("correct horse"));
    state.setIsBusy(true);
    form.submit();
    // Runs work a submission might have queued; without it, the missing error could just mean that
    // it hadn't arrived yet.
    drainEvents();
    QVERIFY(!state.errorMessage());

    // Not busy: the state's own check answers, with the e-mail as typed.
    state.setIsBusy(false);
    form.submit();
    // Polls because the message may arrive only after the event loop has run.
    QTRY_COMPARE(state.errorMessage().value_or(QString()),
        QStringLiteral("That doesn't look like an email address. Check it and try again."));
}

void TestAccountPresenters::recoveryHints_data()
{
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<bool>("canSubmit");

    const QString neutral
        = QStringLiteral("At least 12 characters, e.g. a few unrelated words. If you forget it and "
                         "lose all your devices, your vault can't be recovered.");
    const QString tooShort = QStringLiteral("Use at least 12 characters.");
    const QString repetitive = QStringLiteral("Use a less repetitive passphrase.");
    const QString mismatch = QStringLiteral("The passphrases don't match.");
    QTest::newRow("empty") << ""
                           << "" << neutral << false << true << false;
    // "river stone" is 5 + 1 + 5 = 11 characters, one below the minimum of 12.
    QTest::newRow("11 characters") << "river stone"
                                   << "" << tooShort << true << true << false;
    // Long enough with 12 letters, so it is the repetition rule alone that refuses it, even though
    // the confirmation matches.
    QTest::newRow("12 identical letters") << "aaaaaaaaaaaa"
                                          << "aaaaaaaaaaaa" << repetitive << true << true << false;
    // 3 + 10 + 3 = 16 characters as typed, but 10 after trimming, which is below 12.
    QTest::newRow("trimmed before counting") << "   abcdefghij   "
                                             << "" << tooShort << true << true << false;
    // An empty confirmation isn't treated as a mismatch, so no warning appears while the user
    // hasn't reached that field; it still blocks submitting.
    QTest::newRow("valid, empty confirmation: neutral, not yet") << "river stone lantern"
                                                                 << "" << neutral << false << true << false;
    // The two differ only in the case of the last letter, so the comparison has to be
    // case-sensitive.
    QTest::newRow("confirmation differs") << "river stone lantern"
                                          << "river stone lanterN" << mismatch << true << false << false;
    QTest::newRow("empty passphrase, typed confirmation") << ""
                                                          << "river" << mismatch << true << false << false;
    QTest::newRow("valid and confirmed") << "river stone lantern"
                                         << "river stone lantern" << neutral << false << true << true;
    // Both rules fail here: five characters and a different confirmation. The hint names the
    // length first, while passphrasesMatch() still reports false.
    QTest::newRow("the issue wins over a mismatch") << "short"
                                                    << "other" << tooShort << true << false << false;
}

void TestAccountPresenters::recoveryHints()
{
    QFETCH(QString, passphrase);
    QFETCH(QString, confirmation);
    TestDevice device;
    AppState state(device.environment());
    state.setPhase(AppState::Phase::recoverySetup);
    RecoveryPresenter form(&state);
    form.setPassphrase(passphrase);
    form.setConfirmPassphrase(confirmation);

    QVERIFY(form.isSetupMode());
    QTEST(form.passphraseHint(), "hint");
    QTEST(form.hintIsWarning(), "warning");
    QTEST(form.passphrasesMatch(), "matches");
    QTEST(form.canSubmit(), "canSubmit");
}

void TestAccountPresenters::recoveryModes_data()
{
    QTest::addColumn<AppState::Phase>("phase");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<bool>("canSubmit");
    QTest::newRow("setup") << AppState::Phase::recoverySetup << "" << false << "Set Recovery Passphrase"
                           << "Create Vault"
                           << "key.fill" << false;
    // Unlocking takes a passphrase that already exists, so the 12-character minimum for new ones
    // doesn't apply.
    QTest::newRow("unlock, one character is enough")
        << AppState::Phase::recoveryUnlock << "x" << false << "Unlock Vault"
        << "Unlock Vault"
        << "lock.open.rotation" << true;
    // Busy blocks submitting but leaves the label alone, unlike the sign-in form's, which changes
    // to "Signing In…".
    QTest::newRow("unlock, busy") << AppState::Phase::recoveryUnlock << "river stone lantern" << true
                                  << "Unlock Vault"
                                  << "Unlock Vault"
                                  << "lock.open.rotation" << false;
}

void TestAccountPresenters::recoveryModes()
{
    QFETCH(AppState::Phase, phase);
    QFETCH(QString, passphrase);
    QFETCH(bool, busy);
    TestDevice device;
    AppState state(device.environment());
    state.setPhase(phase);
    state.setIsBusy(busy);
    RecoveryPresenter form(&state);
    form.setPassphrase(passphrase);

    QTEST(form.title(), "title");
    QTEST(form.primaryLabel(), "primary");
    QTEST(form.badgeSymbol(), "badge");
    QTEST(form.canSubmit(), "canSubmit");
    if (phase == AppState::Phase::recoveryUnlock) {
        QCOMPARE(form.subtitle(),
            QStringLiteral("Enter the recovery passphrase you created on your first Kivo device to unlock "
                           "this computer."));
    }
}

void TestAccountPresenters::recoveryEditsClearMessages()
{
    TestDevice device;
    AppState state(device.environment());
    state.setPhase(AppState::Phase::recoverySetup);
    RecoveryPresenter form(&state);
    state.setErrorMessage(QStringLiteral("Wrong passphrase."));
    // Editing the confirmation must leave the error; editing the passphrase below removes it. In
    // this order one error serves both checks, as the reverse would have nothing left to keep.
    form.setConfirmPassphrase(QStringLiteral("river"));
    QVERIFY(state.errorMessage());
    form.setPassphrase(QStringLiteral("river stone lantern"));
    QVERIFY(!state.errorMessage());
}

// While the vault waits to be unlocked the offer's passphrase is withheld and a
// copy does nothing, not even the "Copied" mark; unlocked, the same offer copies.
void TestAccountPresenters::backupOfferWaitsForTheUnlock()
{
    TestDevice device;
    AppState state(device.environment());
    state.setPhase(AppState::Phase::vaultReady);
    state.setPendingRecoveryPhraseBackup(RecoveryPhraseBackupPrompt {
        QStringLiteral("u1"), QStringLiteral("ada@example.com"), QStringLiteral("river stone lantern") });
    RecordingCopier copier;
    RecoveryBackupPresenter backup(&state, &copier);
    // Created after the offer is in place, so the spy counts just the changes caused by the unlock
    // flag.
    QSignalSpy shown(&backup, &RecoveryBackupPresenter::passphraseChanged);

    state.setIsLocalVaultUnlockRequired(true);
    // The offer itself stays the same, so the presenter must announce the change when the flag
    // flips, or a bound view would go on showing the old text.
    QCOMPARE(shown.count(), 1);
    QCOMPARE(backup.passphrase(), QString());
    backup.copy();
    QVERIFY(copier.copies.isEmpty());
    QVERIFY(!backup.isCopied());

    // The offer isn't set again: lifting the flag alone has to bring the passphrase back. The
    // spy's count is cumulative, hence 2.
    state.setIsLocalVaultUnlockRequired(false);
    QCOMPARE(shown.count(), 2);
    QCOMPARE(backup.passphrase(), QStringLiteral("river stone lantern"));
    backup.copy();
    // Exactly one entry also shows that the refused copy wasn't kept and carried out after the
    // unlock.
    QCOMPARE(copier.copies, QStringList { QStringLiteral("river stone lantern") });
    QCOMPARE(copier.seconds, QList<double> { 120 });
    QVERIFY(backup.isCopied());
}

// Runs on a QCoreApplication, enough for these presenters, so no display or platform plugin is
// needed.
QTEST_GUILESS_MAIN(TestAccountPresenters)
#include "tst_accountpresenters.moc"
