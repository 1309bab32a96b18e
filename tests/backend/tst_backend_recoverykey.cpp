// "setRecoveryKey" and the callable envelope around every function.
#include "tests/backend/BackendTestHelpers.h"

#include "core/PasswordCrypto.h"

#include <QJsonArray>

#include <thread>

using namespace BackendTest;

// Calls the backend's "setRecoveryKey" function through m_backend and checks both the reply and
// what the account's document holds afterwards. initTestCase must succeed first: it starts the
// backend and signs up m_account. The malformed-payload and envelope tests share that account and
// expect it to stay without a recovery key, so the tests that store a key sign up accounts of
// their own. Each _data slot fills a table, and Qt Test runs the slot of the same name once per
// row.
class RecoveryKeyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void malformedPayloads_data();
    void malformedPayloads();
    void setupStoresTheKeyOnce();
    void changeReplacesTheKeyOfTheSameVault();
    void changeWithoutAKeyIsRefused();
    void racingFirstDevicesGetOneWinner();
    void acceptsWhatTheClientWraps();
    void callableEnvelope_data();
    void callableEnvelope();

private:
    // Reads the user document with the account's own ID token, so it sees what the client would
    // see. Each field arrives wrapped in its type, such as {"stringValue": "..."}, which is why
    // callers unwrap twice. A reply without "fields" gives an empty object, not an error.
    QJsonObject accountFields(const BackendProcess::Account &account) const
    {
        return m_backend.getDocument("users/" + account.localId, account.idToken)
            .json.value("fields")
            .toObject();
    }

    BackendProcess m_backend;
    BackendProcess::Account m_account;
};

void RecoveryKeyTest::initTestCase()
{
    KIVO_START_BACKEND(m_backend);
    m_account = m_backend.signUp(uniqueEmail());
    // If this fails, Qt Test skips the remaining test functions, which all need a running backend.
    QVERIFY(m_account.isValid());
}

void RecoveryKeyTest::malformedPayloads_data()
{
    // The column holds a QJsonValue and not a QJsonObject so that the last row can send a bare
    // string.
    QTest::addColumn<QJsonValue>("data");
    // The check and the key are well formed and shared by the rows, so a row fails only for the
    // part it breaks itself.
    const QString check = randomBase64(32);
    const QString key = wrappedKey();
    // Fills in all three members. Rows that leave a member out or give it another type build their
    // object by hand.
    auto payload = [&](const QString &mode, const QString &wrapped, const QString &keyCheck) {
        return QJsonValue(
            QJsonObject { { "mode", mode }, { "wrappedVaultKey", wrapped }, { "vaultKeyCheck", keyCheck } });
    };
    QTest::newRow("no mode") << QJsonValue(
        QJsonObject { { "wrappedVaultKey", key }, { "vaultKeyCheck", check } });
    // The modes used elsewhere in this class are "setup" and "change".
    QTest::newRow("unknown mode") << payload("replace", key, check);
    QTest::newRow("no wrapped key") << QJsonValue(
        QJsonObject { { "mode", "setup" }, { "vaultKeyCheck", check } });
    QTest::newRow("wrapped key not a text") << QJsonValue(
        QJsonObject { { "mode", "setup" }, { "wrappedVaultKey", 5 }, { "vaultKeyCheck", check } });
    // Plain base64 without the "v2$<iterations>$" prefix.
    QTest::newRow("unversioned wrapped key") << payload("setup", randomBase64(76), check);
    // Only the iteration count differs from a good key: 99999 here and 10000001 in the next row
    // must both be refused.
    QTest::newRow("too few iterations") << payload("setup", wrappedKey(99999), check);
    QTest::newRow("too many iterations") << payload("setup", wrappedKey(10000001), check);
    // As a number this is still 600000, which a mere numeric conversion would accept. The text
    // itself has to be checked.
    QTest::newRow("iterations with a leading zero")
        << payload("setup", "v2$0600000$" + randomBase64(76), check);
    // One byte short of the 76 that the neighbouring rows use.
    QTest::newRow("short payload") << payload("setup", wrappedKey(600000, 75), check);
    // Swaps the first character for "*", which is not in the base64 alphabet. The text keeps its
    // length, so a length check alone would not catch it.
    QTest::newRow("payload not base64")
        << payload("setup", "v2$600000$" + randomBase64(76).replace(0, 1, "*"), check);
    // Prefix and count are fine, but nothing follows the second "$".
    QTest::newRow("no payload") << payload("setup", "v2$600000$", check);
    // One byte short of the 32 bytes of a good check.
    QTest::newRow("key check of 31 bytes") << payload("setup", key, randomBase64(31));
    QTest::newRow("key check not base64") << payload("setup", key, "not base64!");
    QTest::newRow("data not an object") << QJsonValue("setup");
}

void RecoveryKeyTest::malformedPayloads()
{
    QFETCH(QJsonValue, data);
    const auto reply = m_backend.callFunction("setRecoveryKey", data, m_account.idToken);
    QCOMPARE(reply.status, 400);
    QCOMPARE(errorStatus(reply), "INVALID_ARGUMENT");
    // A refused call must not leave a key behind. This works on the shared account because no test
    // here stores a key for it.
    QVERIFY(!accountFields(m_account).contains("wrappedVaultKey"));
}

// The first setup stores the key. A second one must be refused and leave the first key in place.
void RecoveryKeyTest::setupStoresTheKeyOnce()
{
    const auto account = m_backend.signUp(uniqueEmail());
    const QString key = wrappedKey();
    const QString check = randomBase64(32);
    const auto reply = m_backend.callFunction("setRecoveryKey",
        QJsonObject { { "mode", "setup" }, { "wrappedVaultKey", key }, { "vaultKeyCheck", check } },
        account.idToken);
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.json.value("result").isObject());
    QJsonObject fields = accountFields(account);
    QCOMPARE(fields.value("wrappedVaultKey").toObject().value("stringValue").toString(), key);
    QCOMPARE(fields.value("hasWrappedVaultKey").toObject().value("booleanValue").toBool(), true);
    QCOMPARE(fields.value("email").toObject().value("stringValue").toString(), account.email);
    // The backend has to remember the check, as a later "change" is compared with it, but the
    // check must not show up in the document the client can read.
    QVERIFY(!fields.contains("vaultKeyCheck"));

    // Sends the same check with a different wrapped key. The refusal then comes from the key
    // already being there, and an overwrite would be noticed in the last comparison.
    const auto again = m_backend.callFunction("setRecoveryKey",
        QJsonObject { { "mode", "setup" }, { "wrappedVaultKey", wrappedKey() }, { "vaultKeyCheck", check } },
        account.idToken);
    QCOMPARE(again.status, 409);
    QCOMPARE(errorStatus(again), "ALREADY_EXISTS");
    QCOMPARE(accountFields(account).value("wrappedVaultKey").toObject().value("stringValue").toString(), key);
}

// A change is tied to the key check given at setup: the same check replaces the wrapped key,
// another one is refused and changes nothing.
void RecoveryKeyTest::changeReplacesTheKeyOfTheSameVault()
{
    const auto account = m_backend.signUp(uniqueEmail());
    const QString check = randomBase64(32);
    QCOMPARE(m_backend
                 .callFunction("setRecoveryKey",
                     QJsonObject { { "mode", "setup" }, { "wrappedVaultKey", wrappedKey() },
                         { "vaultKeyCheck", check } },
                     account.idToken)
                 .status,
        200);
    const QString newKey = wrappedKey();
    const auto changed = m_backend.callFunction("setRecoveryKey",
        QJsonObject { { "mode", "change" }, { "wrappedVaultKey", newKey }, { "vaultKeyCheck", check } },
        account.idToken);
    QCOMPARE(changed.status, 200);
    QCOMPARE(
        accountFields(account).value("wrappedVaultKey").toObject().value("stringValue").toString(), newKey);

    // Another key check means another vault key: the account would lose its entries.
    const auto otherVault = m_backend.callFunction("setRecoveryKey",
        QJsonObject { { "mode", "change" }, { "wrappedVaultKey", wrappedKey() },
            { "vaultKeyCheck", randomBase64(32) } },
        account.idToken);
    QCOMPARE(otherVault.status, 400);
    // FAILED_PRECONDITION shares HTTP status 400 with INVALID_ARGUMENT, so only this text tells a
    // mismatched vault from a malformed request.
    QCOMPARE(errorStatus(otherVault), "FAILED_PRECONDITION");
    QVERIFY(!errorMessage(otherVault).isEmpty());
    QCOMPARE(
        accountFields(account).value("wrappedVaultKey").toObject().value("stringValue").toString(), newKey);
}

// A new account has nothing to change, and "change" must not quietly act as "setup".
void RecoveryKeyTest::changeWithoutAKeyIsRefused()
{
    const auto account = m_backend.signUp(uniqueEmail());
    const auto reply = m_backend.callFunction("setRecoveryKey",
        QJsonObject { { "mode", "change" }, { "wrappedVaultKey", wrappedKey() },
            { "vaultKeyCheck", randomBase64(32) } },
        account.idToken);
    QCOMPARE(reply.status, 400);
    QCOMPARE(errorStatus(reply), "FAILED_PRECONDITION");
    // The default of true stands in for a missing or non-boolean field, so the comparison passes
    // only if the document says false explicitly.
    QCOMPARE(accountFields(account).value("hasWrappedVaultKey").toObject().value("booleanValue").toBool(true),
        false);
}

// Eight threads send "setup" for one account at the same time. Exactly one may get 200, the other
// seven must get 409, and the stored key must be the one the winner sent.
void RecoveryKeyTest::racingFirstDevicesGetOneWinner()
{
    const auto account = m_backend.signUp(uniqueEmail());
    constexpr int devices = 8;
    // Every device sends a different key, so the stored value shows whose call won.
    QStringList keys;
    for (int i = 0; i < devices; ++i)
        keys << wrappedKey();
    // Sized before the threads start, so each thread writes to its own element and the vector
    // never reallocates under them.
    std::vector<int> statuses(devices);
    std::vector<std::thread> threads;
    threads.reserve(size_t(devices));
    for (int i = 0; i < devices; ++i) {
        // The index is captured by value because the loop goes on changing its own i while the
        // threads run.
        threads.emplace_back([&, i] {
            statuses[size_t(i)] = m_backend
                                      .callFunction("setRecoveryKey",
                                          QJsonObject { { "mode", "setup" }, { "wrappedVaultKey", keys[i] },
                                              { "vaultKeyCheck", randomBase64(32) } },
                                          account.idToken)
                                      .status;
        });
    }
    // The statuses may be read only after every thread has finished.
    for (auto &thread : threads)
        thread.join();
    const auto winner = std::find(statuses.begin(), statuses.end(), 200);
    // This check also guards the lookup at the end: with exactly one 200, winner cannot be
    // statuses.end().
    QCOMPARE(std::count(statuses.begin(), statuses.end(), 200), 1);
    QCOMPARE(std::count(statuses.begin(), statuses.end(), 409), devices - 1);
    // The position of the 200 picks the key: if statuses[3] is 200, keys[3] must be stored.
    QCOMPARE(accountFields(account).value("wrappedVaultKey").toObject().value("stringValue").toString(),
        keys[int(winner - statuses.begin())]);
}

// Uses the client's own PasswordCrypto to make the payloads, so a format that client and backend
// no longer agree on shows up here. The key is set up under one passphrase, changed to another,
// read back and unwrapped to the original 32 bytes.
void RecoveryKeyTest::acceptsWhatTheClientWraps()
{
    const auto account = m_backend.signUp(uniqueEmail());
    const QByteArray vaultKey = PasswordCrypto::randomBytes(32);
    // The check depends on the vault key and not on a passphrase, so the same value serves both
    // the setup and the change.
    const QString check = PasswordCrypto::vaultKeyCheck(vaultKey);
    const auto setup = m_backend.callFunction("setRecoveryKey",
        QJsonObject { { "mode", "setup" },
            { "wrappedVaultKey", PasswordCrypto::wrapVaultKey(vaultKey, "first passphrase") },
            { "vaultKeyCheck", check } },
        account.idToken);
    QCOMPARE(setup.status, 200);
    const QString rewrapped = PasswordCrypto::wrapVaultKey(vaultKey, "second passphrase");
    const auto change = m_backend.callFunction("setRecoveryKey",
        QJsonObject { { "mode", "change" }, { "wrappedVaultKey", rewrapped }, { "vaultKeyCheck", check } },
        account.idToken);
    QCOMPARE(change.status, 200);
    const QString stored
        = accountFields(account).value("wrappedVaultKey").toObject().value("stringValue").toString();
    QCOMPARE(PasswordCrypto::unwrapVaultKey(stored, "second passphrase"), vaultKey);
}

void RecoveryKeyTest::callableEnvelope_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("errorStatus");

    QTest::newRow("unknown function") << QByteArray("POST") << "mintCoins" << QByteArray(R"({"data":{}})")
                                      << QByteArray("application/json") << true << 404 << "NOT_FOUND";
    // The HTTP status is 405 while the body still says INVALID_ARGUMENT, so both columns are
    // needed.
    QTest::newRow("not POST") << QByteArray("GET") << "setRecoveryKey" << QByteArray() << QByteArray() << true
                              << 405 << "INVALID_ARGUMENT";
    // Valid JSON, but "mode" sits at the top level instead of inside "data".
    QTest::newRow("no data member") << QByteArray("POST") << "setRecoveryKey"
                                    << QByteArray(R"({"mode":"setup"})") << QByteArray("application/json")
                                    << true << 400 << "INVALID_ARGUMENT";
    // Announced as JSON although the body cannot be parsed as such.
    QTest::newRow("no JSON body") << QByteArray("POST") << "setRecoveryKey" << QByteArray("data=1")
                                  << QByteArray("application/json") << true << 400 << "INVALID_ARGUMENT";
    QTest::newRow("not sent as JSON")
        << QByteArray("POST") << "setRecoveryKey" << QByteArray(R"({"data":{}})") << QByteArray("text/plain")
        << true << 400 << "INVALID_ARGUMENT";
    // An empty "data" would itself be refused with 400, as the "no mode" payload is. Expecting 401
    // shows that the token is checked before the payload.
    QTest::newRow("no token") << QByteArray("POST") << "setRecoveryKey" << QByteArray(R"({"data":{}})")
                              << QByteArray("application/json") << false << 401 << "UNAUTHENTICATED";
}

void RecoveryKeyTest::callableEnvelope()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, function);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(bool, withToken);
    QFETCH(int, status);
    QFETCH(QString, errorStatus);

    // The request is put together by hand because the rows need odd methods, bodies and headers.
    // An empty content type means that the header is left out.
    BackendProcess::Headers headers;
    if (!contentType.isEmpty())
        headers.append({ "Content-Type", contentType });
    if (withToken)
        headers.append({ "Authorization", "Bearer " + m_account.idToken.toUtf8() });
    const auto reply
        = m_backend.request(method, "/functions/" + m_backend.projectId() + "/" + function, body, headers);
    QCOMPARE(reply.status, status);
    // The fetched variable errorStatus hides the helper function of the same name, hence the
    // namespace in front.
    QCOMPARE(BackendTest::errorStatus(reply), errorStatus);
    QVERIFY(reply.json.value("error").toObject().value("message").isString());
}

// Defines main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(RecoveryKeyTest)
#include "tst_backend_recoverykey.moc"
