// The /test/ controls other tests rely on: clock, delays, injected failures
// and held requests.
#include "tests/backend/BackendTestHelpers.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLocale>

#include <thread>

using namespace BackendTest;

// Checks the backend's own /test/ controls by setting one and then watching how ordinary requests
// behave. All tests share one backend and one account, so a control left on would spoil the next
// test; cleanup resets faults and clock after each of them. Held requests are counted by the
// backend, and the tests poll that count to learn when a request has arrived or gone. Some calls
// use a 300 ms timeout and expect status 0, which here means that no reply came.
class TestControlsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void dateSkewMovesOnlyTheDateHeader();
    void replyDelay();
    void injectedFailures_data();
    void injectedFailures();
    void heldRequestsNeverAnswerUntilReleased();
    void heldReplyComesAfterTheWorkIsDone();
    void controlsRefuseNonsense_data();
    void controlsRefuseNonsense();

private:
    // The C locale reads the English day and month names of the header whatever the system's
    // language is.
    QDateTime dateOf(const BackendProcess::Reply &reply) const
    {
        return QLocale::c().toDateTime(
            QString::fromLatin1(reply.header("Date")), "ddd, dd MMM yyyy HH:mm:ss 'GMT'");
    }

    BackendProcess m_backend;
    BackendProcess::Account m_account;
};

void TestControlsTest::initTestCase()
{
    KIVO_START_BACKEND(m_backend);
    m_account = m_backend.signUp(uniqueEmail());
}

// Qt Test calls this after every test function and every data row, including failed ones, so an
// early return cannot leave a fault or a clock shift behind.
void TestControlsTest::cleanup()
{
    QVERIFY(m_backend.clearFaults());
    QVERIFY(m_backend.postJson("/test/clock", { { "offsetSeconds", 0 }, { "dateSkewSeconds", 0 } }).status
        == 200);
}

void TestControlsTest::dateSkewMovesOnlyTheDateHeader()
{
    QVERIFY(m_backend.setDateSkew(90));
    const auto reply = m_backend.getDocument("users/" + m_account.localId, m_account.idToken);
    QCOMPARE(reply.status, 200); // tokens keep working
    const qint64 skew = QDateTime::currentDateTimeUtc().secsTo(dateOf(reply).toUTC());
    // Allows two seconds either way around 90, because the header has whole seconds only and some
    // time passes between the reply and the reading of the local clock.
    QVERIFY2(skew >= 88 && skew <= 92, qPrintable(QString::number(skew)));
}

void TestControlsTest::replyDelay()
{
    // Only paths matching "/firestore/" are slowed down, which the sign-in further down relies on.
    QVERIFY(m_backend.setReplyDelay(300, "/firestore/"));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(m_backend.getDocument("users/" + m_account.localId, m_account.idToken).status, 200);
    // There is only a lower limit, as a busy machine may take any amount of time longer.
    QVERIFY(timer.elapsed() >= 300);
    QVERIFY(m_backend.signIn(m_account.email).isValid()); // other paths are not delayed
    QVERIFY(m_backend.setReplyDelay(0));
}

void TestControlsTest::injectedFailures_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("count");
    // The statuses expected from successive reads: a count of 2 gives 503, 503 and then 200.
    QTest::addColumn<QList<int>>("statuses");
    QTest::newRow("once") << QString() << 1 << QList<int> { 503, 200 };
    QTest::newRow("twice") << QString() << 2 << QList<int> { 503, 503, 200 };
    // The reads are GET requests, so a fault meant for PATCH neither hits them nor is used up.
    // cleanup removes it.
    QTest::newRow("other method only") << QStringLiteral("PATCH") << 1 << QList<int> { 200, 200 };
}

void TestControlsTest::injectedFailures()
{
    QFETCH(QString, method);
    QFETCH(int, count);
    QFETCH(QList<int>, statuses);
    const QByteArray body = R"({"error":{"status":"UNAVAILABLE","message":"try later"}})";
    QVERIFY(m_backend.failNext("/firestore/", 503, body, count, method));
    for (const int expected : statuses) {
        const auto reply = m_backend.getDocument("users/" + m_account.localId, m_account.idToken);
        QCOMPARE(reply.status, expected);
        // Injected failures must carry a Date header too, just like real replies.
        QVERIFY(!reply.header("Date").isEmpty());
        if (expected == 503)
            QCOMPARE(reply.body, body);
    }
}

// Here the request is stopped before it is handled, unlike in the next test, where the work is
// done and only the reply is kept back.
void TestControlsTest::heldRequestsNeverAnswerUntilReleased()
{
    QVERIFY(m_backend.holdNext("/functions/"));
    const auto timedOut = m_backend.request("POST", "/functions/" + m_backend.projectId() + "/deleteAccount",
        R"({"data":{}})", { { "Authorization", "Bearer " + m_account.idToken.toUtf8() } }, 300);
    // The caller has given up, but the backend still counts the request as held.
    QCOMPARE(timedOut.status, 0);
    QCOMPARE(m_backend.heldRequestCount(), 1);
    QVERIFY(m_backend.releaseHeld());
    // The count may drop a moment after the release, so this polls for about a second (100 times
    // 10 ms) before the comparison decides.
    for (int i = 0; i < 100 && m_backend.heldRequestCount() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QCOMPARE(m_backend.heldRequestCount(), 0);
    // The held call did nothing.
    QCOMPARE(m_backend.accountData(m_account.localId).value("userExists").toBool(), true);
}

void TestControlsTest::heldReplyComesAfterTheWorkIsDone()
{
    const QString path = "users/" + m_account.localId;
    const QJsonObject revision { { "vaultRevision", QJsonObject { { "stringValue", "held-reply" } } } };
    // Limited to one PATCH, so the GET that reads the document back is answered normally. The path
    // is given without the query string that the request adds.
    QVERIFY(m_backend.holdReplyAfterHandling(m_backend.documentUrlPath(path), 1, "PATCH"));

    // The caller gives up waiting, yet the write is done: a lost reply.
    const auto lost
        = m_backend.request("PATCH", m_backend.documentUrlPath(path) + "?updateMask.fieldPaths=vaultRevision",
            QJsonDocument(QJsonObject { { "fields", revision } }).toJson(),
            { { "Authorization", "Bearer " + m_account.idToken.toUtf8() },
                { "Content-Type", "application/json" } },
            300);
    QCOMPARE(lost.status, 0);
    // Waits until the backend reports the reply as held, which means the write is finished and may
    // be read back.
    for (int i = 0; i < 200 && m_backend.heldRequestCount() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QCOMPARE(m_backend.heldRequestCount(), 1);
    const auto written = m_backend.getDocument(path, m_account.idToken);
    QCOMPARE(written.json.value("fields")
                 .toObject()
                 .value("vaultRevision")
                 .toObject()
                 .value("stringValue")
                 .toString(),
        QStringLiteral("held-reply"));

    // Released, a held reply goes out as it was made.
    QVERIFY(m_backend.holdReplyAfterHandling(m_backend.documentUrlPath(path), 1, "GET"));
    BackendProcess::Reply late;
    // getDocument blocks until the reply is released, so it needs a thread of its own while this
    // one waits and then releases.
    std::thread reader([&] { late = m_backend.getDocument(path, m_account.idToken); });
    // Waits for two: the PATCH reply from above is still held although its caller has gone, and
    // this GET is the second.
    for (int i = 0; i < 200 && m_backend.heldRequestCount() != 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QCOMPARE(m_backend.heldRequestCount(), 2);
    QVERIFY(m_backend.releaseHeld());
    // late is written by the thread and may be read only after the join.
    reader.join();
    QCOMPARE(late.status, 200);
    QCOMPARE(late.json.value("fields")
                 .toObject()
                 .value("vaultRevision")
                 .toObject()
                 .value("stringValue")
                 .toString(),
        QStringLiteral("held-reply"));
}

void TestControlsTest::controlsRefuseNonsense_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("clock as a text") << "/test/clock" << QByteArray(R"({"offsetSeconds":"soon"})") << 400;
    QTest::newRow("negative delay") << "/test/delay" << QByteArray(R"({"milliseconds":-1})") << 400;
    // 42 is not an HTTP status code.
    QTest::newRow("status out of range") << "/test/faults" << QByteArray(R"({"status":42})") << 400;
    QTest::newRow("hang and hold the reply")
        << "/test/faults" << QByteArray(R"({"hang":true,"holdReply":true})") << 400;
    // The request is well formed, but no such user exists, hence 404 and not 400.
    QTest::newRow("unknown user") << "/test/users/disable" << QByteArray(R"({"localId":"nobody"})") << 404;
    QTest::newRow("unknown control") << "/test/format-disk" << QByteArray("{}") << 404;
    QTest::newRow("body not JSON") << "/test/clock" << QByteArray("now") << 400;
}

void TestControlsTest::controlsRefuseNonsense()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    // Sends the body as it stands, without token or content type, so that even text that is not
    // JSON reaches the control.
    QCOMPARE(m_backend.request("POST", path, body).status, status);
}

QTEST_GUILESS_MAIN(TestControlsTest)
#include "tst_backend_testcontrols.moc"
