/*
 * Runs PamAuthenticator against real PAM modules, with service files the tests write and prompts
 * that answer from a script. PAM waits on a thread of its own while questions, notices and answers
 * pass through the main thread, so the tests watch both the outcome and the thread the prompt is
 * called on. A check ends as confirmed, failed, cancelled, interrupted or unavailable, and most
 * tests pin down which one a situation gives. The rest cover what happens to an open question when
 * the prompt, the task or the authenticator goes away, and how the service is chosen.
 */
#include "Kivo/async/AsyncTask.h"
#include "Kivo/async/Cancellation.h"
#include "Kivo/platform/PamAuthenticator.h"
#include "tests/Kivo/support/PamTestSupport.h"

#include <QtTest>

#include <security/pam_appl.h>

#include <memory>

class TestPamAuthenticator : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void questionCarriesReasonAndSystemPrompt();
    void tries_data();
    void tries();
    void answerIsOverwrittenOncePamHasIt();
    void passwordReachesTheConversationIntact_data();
    void passwordReachesTheConversationIntact();
    void mainThreadStaysResponsiveWhilePamWaits();
    void withoutAPromptTheCheckIsInterrupted();
    void clearingThePromptWithdrawsItsQuestion();
    void cancelledTaskWithdrawsTheOpenQuestion();
    void destroyedAuthenticatorReleasesTheWaitingThread();
    void systemNoticesReachThePrompt();
    void canStartOnlyWhenTheServiceLoads();
    void defaultServicePrefersItsOwnFile();
    void systemDefaultServiceStarts();
};

namespace {

// Shared by the service files and the scripts. Tests that need a wrong password use other text, so
// this one must stay different from theirs.
const QByteArray rightPassword = "correct horse";

// Takes the wording from the PAM library at run time, so the expected texts match whatever the
// installed library says for a code.
QString pamText(int code)
{
    return QString::fromLocal8Bit(pam_strerror(nullptr, code));
}

// Also notes which checks were said to be over.
class RecordingPrompt : public ScriptedPasswordPrompt
{
public:
    // A list, not a flag, so that a check reported as over twice would show up as an extra entry.
    QList<PasswordCheckPtr> finished;
    void finish(const PasswordCheckPtr &check) override { finished.append(check); }
};

// Answers with UTF-8 bytes it keeps a shallow copy of: the storage PAM's
// answer came from, as seen by anything else sharing it.
class SharingPrompt : public PasswordPrompt
{
public:
    QByteArray shared;
    void ask(PasswordQuestionPtr question) override
    {
        // Built from pointer and size to get storage of its own; a plain copy would share
        // rightPassword's buffer, and overwriting the answer would then wipe the constant for
        // later tests.
        shared = QByteArray(rightPassword.constData(), rightPassword.size());
        // Shares its storage with the member. The overwriting has to happen in place: a write that
        // detached first would clear a new copy and leave the password readable here.
        QByteArray answer = shared;
        // Answers from the event loop after ask() has returned, as a person would. The lambda
        // keeps the question alive until then.
        QTimer::singleShot(0, [question, answer] { question->answerUtf8(answer); });
    }
};

} // namespace

void TestPamAuthenticator::outcomes_data()
{
    QTest::addColumn<QByteArray>("serviceFile"); // empty: no such service
    QTest::addColumn<QList<ScriptedPasswordPrompt::Step>>("answers");
    QTest::addColumn<CheckOutcome>("expected");
    QTest::addColumn<QString>("expectedSystemText"); // checked when not empty

    using P = ScriptedPasswordPrompt;
    // An empty script. outcomes() compares the number of questions with the number of answers, so
    // these rows also require that the prompt is never asked.
    const QList<P::Step> none;
    // Builds a one-rule service: debug("auth_err") gives "auth required pam_debug.so
    // auth=auth_err" and a newline, and the module then returns that code.
    auto debug
        = [](const char *code) { return QByteArray("auth required pam_debug.so auth=") + code + '\n'; };

    QTest::newRow("permit") << QByteArray("auth required pam_permit.so\n") << none << CheckOutcome::confirmed
                            << QString();
    QTest::newRow("deny") << QByteArray("auth required pam_deny.so\n") << none << CheckOutcome::failed
                          << QString();
    QTest::newRow("debug success") << debug("success") << none << CheckOutcome::confirmed << QString();
    // The code for a refusal, and so the only debug row that ends as failed. The codes in the rows
    // below mean that the check itself went wrong and must end as interrupted, with PAM's text for
    // the code.
    QTest::newRow("debug auth_err") << debug("auth_err") << none << CheckOutcome::failed
                                    << pamText(PAM_AUTH_ERR);
    QTest::newRow("debug authinfo_unavail")
        << debug("authinfo_unavail") << none << CheckOutcome::interrupted << pamText(PAM_AUTHINFO_UNAVAIL);
    QTest::newRow("debug maxtries") << debug("maxtries") << none << CheckOutcome::interrupted
                                    << pamText(PAM_MAXTRIES);
    QTest::newRow("debug user_unknown")
        << debug("user_unknown") << none << CheckOutcome::interrupted << pamText(PAM_USER_UNKNOWN);
    QTest::newRow("debug cred_insufficient")
        << debug("cred_insufficient") << none << CheckOutcome::interrupted << pamText(PAM_CRED_INSUFFICIENT);
    QTest::newRow("debug conv_err") << debug("conv_err") << none << CheckOutcome::interrupted
                                    << pamText(PAM_CONV_ERR);
    QTest::newRow("debug authtok_err")
        << debug("authtok_err") << none << CheckOutcome::interrupted << pamText(PAM_AUTHTOK_ERR);
    // The service loads but holds no rule for authentication. The permit rule belongs to account
    // management and must not let the check pass.
    QTest::newRow("no auth rule") << QByteArray("account required pam_permit.so\n") << none
                                  << CheckOutcome::interrupted << pamText(PAM_PERM_DENIED);
    // No text is expected, so whatever PAM says about the missing module is not compared.
    QTest::newRow("module missing") << QByteArray("auth required pam_kivo_no_such_module.so\n") << none
                                    << CheckOutcome::interrupted << QString();
    // Unavailable, not interrupted: PAM has no such service to start, so no check ever began.
    QTest::newRow("service missing") << QByteArray() << none << CheckOutcome::unavailable
                                     << pamText(PAM_ABORT);

    // Not a PAM file but a marker: outcomes() recognises this text and writes a service that
    // compares passwords.
    const QByteArray check = "password check";
    QTest::newRow("right password") << check << QList<P::Step> { P::answering(rightPassword) }
                                    << CheckOutcome::confirmed << QString();
    // A refused password is asked for again until three tries are used, so a check that is to fail
    // needs three answers in its script.
    const auto thrice = [](const P::Step &step) { return QList<P::Step> { step, step, step }; };
    // Differs from the right password only by the blank at the end, so it is refused only if the
    // answer is not trimmed on its way to PAM.
    QTest::newRow("wrong password") << check << thrice(P::answering("correct horse ")) << CheckOutcome::failed
                                    << pamText(PAM_AUTH_ERR);
    // An empty answer is still an answer: it uses up a try and ends as failed, unlike a dismissed
    // prompt.
    QTest::newRow("empty password") << check << thrice(P::answering(QString())) << CheckOutcome::failed
                                    << QString();
    // PAM itself reports the dismissed prompt as a plain authentication failure here.
    QTest::newRow("prompt dismissed")
        << check << QList<P::Step> { P::cancelling() } << CheckOutcome::cancelled << QString();
}

void TestPamAuthenticator::outcomes()
{
    QFETCH(QByteArray, serviceFile);
    QFETCH(QList<ScriptedPasswordPrompt::Step>, answers);
    QFETCH(CheckOutcome, expected);
    QFETCH(QString, expectedSystemText);

    PamServiceDirectory services;
    if (serviceFile == "password check")
        services.writePasswordCheck(QStringLiteral("kivo-test"), rightPassword);
    else if (!serviceFile.isEmpty())
        services.write(QStringLiteral("kivo-test"), serviceFile);

    ScriptedPasswordPrompt prompt;
    prompt.script.assign(answers.begin(), answers.end());
    PamAuthenticator authenticator(services.configuration(QStringLiteral("kivo-test")));
    authenticator.setPrompt(&prompt);

    // Optional, to tell "no text was given" from an empty text.
    std::optional<QString> systemText;
    QCOMPARE(
        runCheck(authenticator.authenticate(QStringLiteral("unlock your vault")), &systemText), expected);
    // Catches a question too many as well as one too few: none for pam_permit, one for the right
    // password, three for a wrong one.
    QCOMPARE(prompt.asked.size(), answers.size());
    if (!expectedSystemText.isEmpty())
        QCOMPARE(systemText, std::optional<QString>(expectedSystemText));
    // PAM still returns an error for a dismissed prompt, but its text must not reach the user, who
    // already knows why the check ended.
    if (expected == CheckOutcome::cancelled)
        QCOMPARE(systemText, std::nullopt);
    // PAM's conversation runs on another thread, so each call to the prompt must be handed over to
    // the main thread first.
    QVERIFY(!prompt.everCalledOffMainThread);
}

void TestPamAuthenticator::questionCarriesReasonAndSystemPrompt()
{
    PamServiceDirectory services;
    services.writePasswordCheck(QStringLiteral("kivo-test"), rightPassword);
    ScriptedPasswordPrompt prompt;
    prompt.script.push_back(ScriptedPasswordPrompt::answering(rightPassword));
    PamAuthenticator authenticator(services.configuration(QStringLiteral("kivo-test")));
    authenticator.setPrompt(&prompt);

    QCOMPARE(runCheck(authenticator.authenticate(QStringLiteral("show your setup keys"))),
        CheckOutcome::confirmed);
    QCOMPARE(prompt.asked.size(), 1);
    const auto question = prompt.asked.first();
    QCOMPARE(question->reason(), QStringLiteral("show your setup keys"));
    // The text comes from the PAM module, not from the caller's reason, and must arrive unchanged,
    // trailing blank included.
    QCOMPARE(question->promptText(), QStringLiteral("Password: "));
    // PAM asked for hidden input here, and the question has to pass that on to whatever shows the
    // field.
    QVERIFY(!question->echoesInput());
    QCOMPARE(question->outcome(), PasswordQuestion::Outcome::answered);
    // A question that was answered must not be withdrawn afterwards, when the check is cleaned up.
    QVERIFY(prompt.withdrawn.isEmpty());
}

void TestPamAuthenticator::tries_data()
{
    using P = ScriptedPasswordPrompt;
    QTest::addColumn<QList<P::Step>>("answers");
    QTest::addColumn<CheckOutcome>("expected");

    const P::Step wrong = P::answering(QStringLiteral("my Kivo account password"));
    const P::Step right = P::answering(QString::fromUtf8(rightPassword));
    QTest::newRow("right") << QList<P::Step> { right } << CheckOutcome::confirmed;
    QTest::newRow("wrong then right") << QList<P::Step> { wrong, right } << CheckOutcome::confirmed;
    QTest::newRow("right on the third try")
        << QList<P::Step> { wrong, wrong, right } << CheckOutcome::confirmed;
    // The script ends after three answers, so a fourth question would find none and the check
    // would stay open.
    QTest::newRow("three wrong") << QList<P::Step> { wrong, wrong, wrong } << CheckOutcome::failed;
    // Dismissing a later question cancels the check as a whole; the refusal before it does not
    // turn the outcome into failed.
    QTest::newRow("wrong then cancel")
        << QList<P::Step> { wrong, P::cancelling() } << CheckOutcome::cancelled;
}

// A refused password is asked for again within the same check, up to three
// tries; each question after a refusal says so, and the prompt hears once
// when the check is over.
void TestPamAuthenticator::tries()
{
    QFETCH(QList<ScriptedPasswordPrompt::Step>, answers);
    QFETCH(CheckOutcome, expected);

    PamServiceDirectory services;
    services.writePasswordCheck(QStringLiteral("kivo-test"), rightPassword);
    RecordingPrompt prompt;
    prompt.script.assign(answers.begin(), answers.end());
    PamAuthenticator authenticator(services.configuration(QStringLiteral("kivo-test")));
    authenticator.setPrompt(&prompt);

    QCOMPARE(runCheck(authenticator.authenticate(QStringLiteral("unlock your vault"))), expected);
    QCOMPARE(prompt.asked.size(), answers.size());
    // For wrong, wrong, right the questions say false, true, true to followsFailedTry(), and all
    // three belong to the same check object.
    for (qsizetype index = 0; index < prompt.asked.size(); ++index) {
        QCOMPARE(prompt.asked.at(index)->check(), prompt.asked.first()->check());
        QCOMPARE(prompt.asked.at(index)->followsFailedTry(), index > 0);
    }
    // One entry, however many tries there were. It is compared without waiting, so the prompt must
    // have been told by the time the check returns.
    QCOMPARE(prompt.finished, QList<PasswordCheckPtr> { prompt.asked.first()->check() });
    QVERIFY(!prompt.everCalledOffMainThread);
}

void TestPamAuthenticator::answerIsOverwrittenOncePamHasIt()
{
    PamServiceDirectory services;
    services.writePasswordCheck(QStringLiteral("kivo-test"), rightPassword);
    SharingPrompt prompt;
    PamAuthenticator authenticator(services.configuration(QStringLiteral("kivo-test")));
    authenticator.setPrompt(&prompt);

    QCOMPARE(
        runCheck(authenticator.authenticate(QStringLiteral("unlock your vault"))), CheckOutcome::confirmed);
    // All 13 bytes must be zero and the length unchanged: the buffer was overwritten, not just
    // released or shortened.
    QCOMPARE(prompt.shared, QByteArray(rightPassword.size(), '\0'));
}

// The service stores the password as UTF-8 bytes while the prompt answers with a QString. Each row
// passes only if the conversion gives exactly the stored bytes.
void TestPamAuthenticator::passwordReachesTheConversationIntact_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("ascii") << QStringLiteral("correct horse battery staple");
    // Characters of two, three and four bytes in UTF-8, so any narrower encoding on the way would
    // change the password.
    QTest::newRow("non-latin") << QStringLiteral("pässwörd ✓ 密码 🐴");
    // Blanks at both ends and characters a shell or a configuration parser would treat specially.
    QTest::newRow("spaces and symbols") << QStringLiteral("  a\"b'c\\d$e`f  ");
    QTest::newRow("long") << QString(400, u'x');
}

void TestPamAuthenticator::passwordReachesTheConversationIntact()
{
    QFETCH(QString, password);
    PamServiceDirectory services;
    services.writePasswordCheck(QStringLiteral("kivo-test"), password.toUtf8());
    ScriptedPasswordPrompt prompt;
    // A single answer: if the password were altered on the way, a second question would follow and
    // the check could not be confirmed.
    prompt.script.push_back(ScriptedPasswordPrompt::answering(password));
    PamAuthenticator authenticator(services.configuration(QStringLiteral("kivo-test")));
    authenticator.setPrompt(&prompt);

    QCOMPARE(
        runCheck(authenticator.authenticate(QStringLiteral("unlock your vault"))), CheckOutcome::confirmed);
}

void TestPamAuthenticator::mainThreadStaysResponsiveWhilePamWaits()
{
    PamServiceDirectory services;
    services.writePasswordCheck(QStringLiteral("kivo-test"), rightPassword);
    ScriptedPasswordPrompt prompt; // no script: the question stays open until answered below
    PamAuthenticator authenticator(services.configuration(QStringLiteral("kivo-test")));
    authenticator.setPrompt(&prompt);

    // Stays empty until the check ends, so it tells "still running" apart from every outcome.
    std::optional<CheckOutcome> outcome;
    auto task = startCheck(authenticator, outcome);
    QTRY_COMPARE(prompt.asked.size(), 1);

    // The event loop keeps turning while PAM's thread waits for the answer.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    // With an interval of 0 the timer fires once per turn of the event loop. Fifty ticks can only
    // be counted if the loop is not blocked by the waiting check.
    QTRY_VERIFY(ticks >= 50);
    QVERIFY(!outcome);
    QVERIFY(!task->isFinished());
    QCOMPARE(prompt.asked.first()->outcome(), PasswordQuestion::Outcome::pending);

    // Answering from the main thread has to wake PAM's thread, which then finishes the check.
    prompt.asked.first()->answer(QString::fromUtf8(rightPassword));
    QTRY_VERIFY(task->isFinished());
    QCOMPARE(outcome, std::optional(CheckOutcome::confirmed));
    QVERIFY(!prompt.everCalledOffMainThread);
}

// The service needs a password but nobody can be asked. That is trouble with the check, not a
// wrong password or a user's cancel, so it ends as interrupted and carries a text to show.
void TestPamAuthenticator::withoutAPromptTheCheckIsInterrupted()
{
    PamServiceDirectory services;
    services.writePasswordCheck(QStringLiteral("kivo-test"), rightPassword);
    PamAuthenticator authenticator(services.configuration(QStringLiteral("kivo-test")));

    std::optional<QString> systemText;
    QCOMPARE(runCheck(authenticator.authenticate(QStringLiteral("unlock your vault")), &systemText),
        CheckOutcome::interrupted);
    QVERIFY(systemText && !systemText->isEmpty());
}

void TestPamAuthenticator::clearingThePromptWithdrawsItsQuestion()
{
    PamServiceDirectory services;
    services.writePasswordCheck(QStringLiteral("kivo-test"), rightPassword);
    ScriptedPasswordPrompt prompt;
    PamAuthenticator authenticator(services.configuration(QStringLiteral("kivo-test")));
    authenticator.setPrompt(&prompt);

    std::optional<CheckOutcome> outcome;
    auto task = startCheck(authenticator, outcome);
    QTRY_COMPARE(prompt.asked.size(), 1);

    authenticator.setPrompt(nullptr); // the screens went away
    // Compared straight after the call, with no turn of the event loop between. The withdrawal
    // must reach the old prompt before setPrompt() returns, since its owner may destroy it next.
    QCOMPARE(prompt.withdrawn, prompt.asked);
    QTRY_VERIFY(task->isFinished());
    // Not cancelled: that outcome is for a user who dismissed the question, and here the prompt
    // was taken away.
    QCOMPARE(outcome, std::optional(CheckOutcome::interrupted));
}

void TestPamAuthenticator::cancelledTaskWithdrawsTheOpenQuestion()
{
    PamServiceDirectory services;
    services.writePasswordCheck(QStringLiteral("kivo-test"), rightPassword);
    ScriptedPasswordPrompt prompt;
    PamAuthenticator authenticator(services.configuration(QStringLiteral("kivo-test")));
    authenticator.setPrompt(&prompt);

    // Two flags, because cancelling the task must surface as CancellationError. A returned outcome
    // or any other exception sets the second flag and fails the test.
    bool endedWithCancellation = false;
    bool endedOtherwise = false;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            co_await authenticator.authenticate(QStringLiteral("unlock your vault"));
            endedOtherwise = true;
        } catch (const CancellationError &) {
            endedWithCancellation = true;
        } catch (...) {
            endedOtherwise = true;
        }
    };
    auto task = AsyncTask::spawn(body);
    QTRY_COMPARE(prompt.asked.size(), 1);

    task->cancel();
    QTRY_VERIFY(task->isFinished());
    QVERIFY(endedWithCancellation);
    QVERIFY(!endedOtherwise);
    QCOMPARE(prompt.withdrawn, prompt.asked);
    // Withdrawn, not answered or still pending, so a screen holding on to the question can see
    // that it is over.
    QCOMPARE(prompt.asked.first()->outcome(), PasswordQuestion::Outcome::withdrawn);

    // The authenticator is free for the next check.
    prompt.script.push_back(ScriptedPasswordPrompt::answering(rightPassword));
    // Would not be confirmed if the cancelled check still held PAM's thread or its old question.
    QCOMPARE(
        runCheck(authenticator.authenticate(QStringLiteral("unlock your vault"))), CheckOutcome::confirmed);
}

void TestPamAuthenticator::destroyedAuthenticatorReleasesTheWaitingThread()
{
    PamServiceDirectory services;
    services.writePasswordCheck(QStringLiteral("kivo-test"), rightPassword);
    ScriptedPasswordPrompt prompt;
    // Held by pointer so that it can be destroyed while its check is still waiting for an answer.
    auto authenticator
        = std::make_unique<PamAuthenticator>(services.configuration(QStringLiteral("kivo-test")));
    authenticator->setPrompt(&prompt);

    std::optional<CheckOutcome> outcome;
    auto task = startCheck(*authenticator, outcome);
    QTRY_COMPARE(prompt.asked.size(), 1);

    authenticator.reset(); // returns only once PAM's thread has ended
    QCOMPARE(prompt.withdrawn, prompt.asked);
    // The task outlives the authenticator it was waiting on. It must still be resumed with an
    // outcome, or it would hang for good.
    QTRY_VERIFY(task->isFinished());
    QCOMPARE(outcome, std::optional(CheckOutcome::interrupted));
}

void TestPamAuthenticator::systemNoticesReachThePrompt()
{
    PamServiceDirectory services;
    // pam_echo only sends its text through the conversation. Being optional next to a required
    // pam_permit, it does not decide the result.
    services.write(QStringLiteral("kivo-test"),
        "auth optional pam_echo.so Your password is checked by PAM\nauth required pam_permit.so\n");
    ScriptedPasswordPrompt prompt;
    PamAuthenticator authenticator(services.configuration(QStringLiteral("kivo-test")));
    authenticator.setPrompt(&prompt);

    QCOMPARE(
        runCheck(authenticator.authenticate(QStringLiteral("unlock your vault"))), CheckOutcome::confirmed);
    // Awaited rather than compared at once, because the notice may reach the prompt after the
    // check's result does.
    QTRY_COMPARE(prompt.messages.size(), 1);
    QCOMPARE(prompt.messages.first().first, QStringLiteral("Your password is checked by PAM"));
    QCOMPARE(prompt.messages.first().second, PasswordPrompt::MessageKind::information);
    // A notice is not a question: it goes to the prompt's messages and needs no answer.
    QVERIFY(prompt.asked.isEmpty());
}

void TestPamAuthenticator::canStartOnlyWhenTheServiceLoads()
{
    PamServiceDirectory services;
    // A service that refuses everybody still counts as able to start, since canStart() asks
    // whether PAM can load it and not whether a check would pass.
    services.write(QStringLiteral("kivo-test"), "auth required pam_deny.so\n");
    QVERIFY(PamAuthenticator(services.configuration(QStringLiteral("kivo-test"))).canStart());
    QVERIFY(!PamAuthenticator(services.configuration(QStringLiteral("kivo-absent"))).canStart());
}

void TestPamAuthenticator::defaultServicePrefersItsOwnFile()
{
    PamServiceDirectory services;
    // The directory is still empty, so the fallback name is returned even though no file for it
    // exists there.
    QCOMPARE(PamAuthenticator::defaultService(services.path()), QStringLiteral("login"));
    services.write(QStringLiteral("kivo"), "auth required pam_permit.so\n");
    QCOMPARE(PamAuthenticator::defaultService(services.path()), QStringLiteral("kivo"));

    // The empty first field leaves the service open, so the authenticator picks the default from
    // the given directory. That is now kivo, and its permit rule confirms the check below.
    PamAuthenticator authenticator({ {}, services.path(), QStringLiteral("kivo-test-user") });
    QCOMPARE(authenticator.configuration().service, QStringLiteral("kivo"));
    QCOMPARE(
        runCheck(authenticator.authenticate(QStringLiteral("unlock your vault"))), CheckOutcome::confirmed);
}

// The one test that uses the system's own PAM setup and the current user. It only asks whether the
// service can start, because a real check would need that user's password.
void TestPamAuthenticator::systemDefaultServiceStarts()
{
    PamAuthenticator authenticator;
    QVERIFY(!authenticator.configuration().userName.isEmpty());
    // Prints the chosen service on failure, since which one it is depends on the machine.
    QVERIFY2(authenticator.canStart(), qPrintable(authenticator.configuration().service));
}

// Runs without a GUI, so no display is needed, but with the event loop that timers and prompts
// rely on.
QTEST_GUILESS_MAIN(TestPamAuthenticator)
#include "tst_pamauthenticator.moc"
