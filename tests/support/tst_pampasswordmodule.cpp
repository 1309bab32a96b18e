#include "tests/support/PamPasswordService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <security/pam_appl.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

// The tests' password check, through PAM as the application calls it: the
// safety net of every test that types a password relies on it refusing all but
// the one password, and on it starting no process.
class TestPamPasswordModule : public QObject
{
    Q_OBJECT

private slots:
    void checks_data();
    void checks();
};

namespace {

const QByteArray password = "correct horse";

// The person at the prompt: one scripted answer, or none (the conversation fails).
struct Conversation
{
    bool answers = true;
    QByteArray answer;
    QList<std::pair<int, QByteArray>> asked;

    static int converse(int count, const pam_message **messages, pam_response **responses, void *context)
    {
        auto *self = static_cast<Conversation *>(context);
        for (int index = 0; index < count; ++index)
            self->asked.append({ messages[index]->msg_style, QByteArray(messages[index]->msg) });
        if (count != 1 || !self->answers)
            return PAM_CONV_ERR;
        auto *reply = static_cast<pam_response *>(std::calloc(1, sizeof(pam_response)));
        reply->resp = strndup(self->answer.constData(), size_t(self->answer.size()));
        *responses = reply;
        return PAM_SUCCESS;
    }
};

// Page faults of the finished children this process waited for: any program
// run and waited for adds to them.
long childPageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_minflt;
}

} // namespace

void TestPamPasswordModule::checks_data()
{
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("passwordFileKept");
    QTest::addColumn<int>("expected");

    QTest::newRow("right") << true << password << true << PAM_SUCCESS;
    QTest::newRow("wrong") << true << QByteArray("correct horse!") << true << PAM_AUTH_ERR;
    QTest::newRow("its start") << true << QByteArray("correct") << true << PAM_AUTH_ERR;
    QTest::newRow("with a line end") << true << QByteArray(password + '\n') << true << PAM_AUTH_ERR;
    QTest::newRow("empty") << true << QByteArray() << true << PAM_AUTH_ERR;
    QTest::newRow("conversation fails") << false << QByteArray() << true << PAM_CONV_ERR;
    QTest::newRow("password file gone") << true << password << false << PAM_AUTHINFO_UNAVAIL;
}

void TestPamPasswordModule::checks()
{
    QFETCH(bool, answers);
    QFETCH(QByteArray, answer);
    QFETCH(bool, passwordFileKept);
    QFETCH(int, expected);

    // A folder a service file can only name in brackets, with the bracket escaped.
    QTemporaryDir directory(QDir::tempPath() + QStringLiteral("/kivo pam ]test-XXXXXX"));
    QVERIFY(directory.isValid());
    QString error;
    QVERIFY2(PamPasswordService::write(directory.path(), QStringLiteral("kivo-test"), password, &error),
        qPrintable(error));
    if (!passwordFileKept)
        QVERIFY(QFile::remove(directory.filePath(QStringLiteral("kivo-test.password"))));

    Conversation person { answers, answer, {} };
    const pam_conv conversation { &Conversation::converse, &person };
    pam_handle_t *handle = nullptr;
    QCOMPARE(pam_start_confdir("kivo-test", "kivo-test-user", &conversation,
                 QFile::encodeName(directory.path()).constData(), &handle),
        PAM_SUCCESS);
    const long faultsBefore = childPageFaults();
    const int result = pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
    const long faultsAfter = childPageFaults();
    pam_end(handle, result);

    QCOMPARE(result, expected);
    QCOMPARE(faultsAfter, faultsBefore);
    if (passwordFileKept) {
        QCOMPARE(person.asked.size(), 1);
        QCOMPARE(person.asked.first(), std::make_pair(int(PAM_PROMPT_ECHO_OFF), QByteArray("Password: ")));
    }
}

QTEST_GUILESS_MAIN(TestPamPasswordModule)

#include "tst_pampasswordmodule.moc"
