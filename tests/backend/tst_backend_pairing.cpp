// Device pairing both ways, with a scripted phone signed in to the same account.
#include "tests/backend/BackendTestHelpers.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>

using namespace BackendTest;

// Plays both ends of device pairing against one backend process: a desktop and a phone signed in
// to the same account, plus a second account that must see nothing of it. A session moves the
// vault key in the direction its mode names. It is created with a verification code, joined by the
// phone, approved by the side that has the key and consumed by the side that receives it. Full
// runs follow both directions, and the other tests leave that path through wrong codes, expiry,
// cancelling, a foreign account, steps out of order and bad input.
class PairingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void desktopGivesTheKeyToAPhone();
    void desktopReceivesTheKeyFromAPhone();
    void phoneMayApproveWithoutJoiningFirst();
    void wrongVerificationCodeChangesNothing();
    void expiredSessionAnswersWithItsStatus();
    void anotherAccountsSessionIsNotFound();
    void outOfOrderStepsAreRefused_data();
    void outOfOrderStepsAreRefused();
    void cancelledSessionCannotBeApproved();
    void dailyCapIsAPrecondition();
    void malformedCreation_data();
    void malformedCreation();

private:
    QJsonObject createGiving() const;
    QJsonObject createReceiving() const;
    // On failure QVERIFY executes a bare return, which a function with a result cannot contain, so
    // it sits in a lambda that returns nothing. The failure is recorded but result() goes on. A
    // reply without a result member yields an empty object, on which the callers' comparisons then
    // fail.
    QJsonObject result(const BackendProcess::Reply &reply) const
    {
        // Pairing functions never answer ALREADY_EXISTS: clients read it as
        // "recovery passphrase already set up".
        [&] { QVERIFY(reply.status != 409); }();
        return reply.json.value("result").toObject();
    }

    BackendProcess m_backend;
    BackendProcess::Account m_desktop;
    BackendProcess::Account m_phone; // same account, signed in on the phone
    BackendProcess::Account m_stranger;
};

// Signing up comes before the phone's sign-in, which needs the account to exist. Desktop and phone
// then each hold a session on one account.
void PairingTest::initTestCase()
{
    KIVO_START_BACKEND(m_backend);
    m_desktop = m_backend.signUp(uniqueEmail("owner"));
    m_phone = m_backend.signIn(m_desktop.email);
    m_stranger = m_backend.signUp(uniqueEmail("stranger"));
    QVERIFY(m_desktop.isValid() && m_phone.isValid() && m_stranger.isValid());
}

// Qt Test calls this before each test function and each data row. Tests may therefore leave the
// clock shifted, as expiredSessionAnswersWithItsStatus() does.
void PairingTest::init()
{
    QVERIFY(m_backend.setClockOffset(0));
}

// Starts a session that moves the key from desktop to phone and returns its result object. The
// status is not checked here; a reply without a result gives an empty object, which shows in the
// callers' later comparisons.
QJsonObject PairingTest::createGiving() const
{
    return m_backend
        .callFunction("createPairingSession",
            QJsonObject {
                { "mode", "desktop_source_mobile_target" }, { "desktopDeviceName", "Work laptop" } },
            m_desktop.idToken)
        .json.value("result")
        .toObject();
}

// The opposite direction. The desktop is the recipient here, so its public key has to go along at
// creation, while a giving session must not carry one.
QJsonObject PairingTest::createReceiving() const
{
    return m_backend
        .callFunction("createPairingSession",
            QJsonObject { { "mode", "desktop_target_mobile_source" }, { "desktopDeviceName", "Work laptop" },
                { "desktopPublicKey", randomBase64(32) } },
            m_desktop.idToken)
        .json.value("result")
        .toObject();
}

// States in order: waiting_for_recipient_key, waiting_for_approval once the phone has sent its
// key, approved once the desktop has sent the envelope, consumed once the phone has taken it.
void PairingTest::desktopGivesTheKeyToAPhone()
{
    const QJsonObject created = createGiving();
    const QString sessionId = created.value("sessionId").toString();
    const QString code = created.value("verificationCode").toString();
    QVERIFY(!sessionId.isEmpty());
    QVERIFY(QRegularExpression("^[0-9]{6}$").match(code).hasMatch());
    QCOMPARE(created.value("mode").toString(), "desktop_source_mobile_target");
    QCOMPARE(created.value("status").toString(), "waiting_for_recipient_key");
    QCOMPARE(created.value("desktopDeviceName").toString(), "Work laptop");
    QVERIFY(!created.contains("desktopPublicKey"));
    // Whole seconds only, about ten minutes ahead.
    const QString expiresAt = created.value("expiresAt").toString();
    QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)").match(expiresAt).hasMatch(),
        qPrintable(expiresAt));
    const qint64 secondsLeft
        = QDateTime::currentDateTimeUtc().secsTo(QDateTime::fromString(expiresAt, Qt::ISODate));
    // Ten minutes are 600 seconds. The lower bound gives a slow run room, the upper one allows a
    // second for rounding.
    QVERIFY(secondsLeft > 500 && secondsLeft <= 601);

    // Kept in variables because the repeated join has to send the same values: with a new key it
    // would count as a second phone and be refused. The desktop must later read both back
    // unchanged.
    const QString phoneKey = randomBase64(32);
    const QString keyProof = randomBase64(32);
    const auto joined
        = m_backend.phoneJoinPairing(m_phone.idToken, sessionId, code, "Pixel", phoneKey, keyProof);
    QCOMPARE(joined.status, 200);
    // The same phone asking again gets the same answer.
    QCOMPARE(m_backend.phoneJoinPairing(m_phone.idToken, sessionId, code, "Pixel", phoneKey, keyProof).status,
        200);

    const QJsonObject waiting = result(m_backend.getPairingSession(m_desktop.idToken, sessionId));
    QCOMPARE(waiting.value("status").toString(), "waiting_for_approval");
    QCOMPARE(waiting.value("mobilePublicKey").toString(), phoneKey);
    QCOMPARE(waiting.value("mobileKeyProof").toString(), keyProof);
    QCOMPARE(waiting.value("mobileDeviceName").toString(), "Pixel");

    // No real ciphertext, yet approval accepts it and the phone gets the same text back, so the
    // backend does not depend on opening the envelope.
    const QString envelope
        = R"({"version":1,"algorithm":"Curve25519+ChaChaPoly","senderPublicKey":"x","ciphertext":"y"})";
    const QString envelopeProof = randomBase64(32);
    const auto approved = m_backend.callFunction("approvePairingSession",
        QJsonObject { { "sessionId", sessionId }, { "verificationCode", code },
            { "encryptedVaultKeyEnvelope", envelope }, { "envelopeProof", envelopeProof } },
        m_desktop.idToken);
    QCOMPARE(approved.status, 200);
    QCOMPARE(result(approved).value("status").toString(), "approved");
    QCOMPARE(result(approved).value("mobileDeviceName").toString(), "Pixel");

    const QJsonObject onPhone = result(m_backend.getPairingSession(m_phone.idToken, sessionId));
    QCOMPARE(onPhone.value("encryptedVaultKeyEnvelope").toString(), envelope);
    QCOMPARE(onPhone.value("envelopeProof").toString(), envelopeProof);

    QCOMPARE(m_backend.phoneConsumePairing(m_phone.idToken, sessionId).status, 200);
    // The consumed session can still be read and keeps its status and device name, but key, proofs
    // and envelope must be gone from it.
    const QJsonObject consumed = result(m_backend.getPairingSession(m_desktop.idToken, sessionId));
    QCOMPARE(consumed.value("status").toString(), "consumed");
    QCOMPARE(consumed.value("mobileDeviceName").toString(), "Pixel");
    for (const char *key :
        { "mobilePublicKey", "mobileKeyProof", "encryptedVaultKeyEnvelope", "envelopeProof" })
        QVERIFY2(!consumed.contains(key), key);
    // A repeated consume, say after a lost reply, succeeds.
    const auto again = m_backend.phoneConsumePairing(m_phone.idToken, sessionId);
    QCOMPARE(again.status, 200);
    QCOMPARE(result(again).value("status").toString(), "consumed");
}

// Runs through pending, waiting_for_approval, approved and consumed. The roles swap: the phone
// joins and approves, the desktop consumes.
void PairingTest::desktopReceivesTheKeyFromAPhone()
{
    const QString desktopKey = randomBase64(32);
    const auto createdReply = m_backend.callFunction("createPairingSession",
        QJsonObject { { "mode", "desktop_target_mobile_source" }, { "desktopDeviceName", "Home desktop" },
            { "desktopPublicKey", desktopKey } },
        m_desktop.idToken);
    const QJsonObject created = result(createdReply);
    QCOMPARE(created.value("status").toString(), "pending");
    QCOMPARE(created.value("desktopPublicKey").toString(), desktopKey);
    const QString sessionId = created.value("sessionId").toString();
    const QString code = created.value("verificationCode").toString();

    // The phone reads the desktop's key, joins and seals the vault key to it.
    QCOMPARE(
        result(m_backend.getPairingSession(m_phone.idToken, sessionId)).value("desktopPublicKey").toString(),
        desktopKey);
    // No key or proof goes along, because the phone is the giving side; a join that sends them to
    // such a session is refused as an invalid argument.
    const auto joined = m_backend.phoneJoinPairing(m_phone.idToken, sessionId, code, "iPhone");
    QCOMPARE(result(joined).value("status").toString(), "waiting_for_approval");
    const QString envelope = R"({"version":1,"ciphertext":"sealed"})";
    const QString proof = randomBase64(32);
    QCOMPARE(m_backend.phoneApprovePairing(m_phone.idToken, sessionId, code, envelope, proof).status, 200);

    const QJsonObject approved = result(m_backend.getPairingSession(m_desktop.idToken, sessionId));
    QCOMPARE(approved.value("status").toString(), "approved");
    QCOMPARE(approved.value("encryptedVaultKeyEnvelope").toString(), envelope);
    QCOMPARE(approved.value("envelopeProof").toString(), proof);
    QCOMPARE(approved.value("mobileDeviceName").toString(), "iPhone");

    const auto consumed = m_backend.callFunction(
        "consumePairingSession", QJsonObject { { "sessionId", sessionId } }, m_desktop.idToken);
    QCOMPARE(consumed.status, 200);
    const QJsonObject after = result(m_backend.getPairingSession(m_desktop.idToken, sessionId));
    QCOMPARE(after.value("status").toString(), "consumed");
    for (const char *key : { "desktopPublicKey", "encryptedVaultKeyEnvelope", "envelopeProof" })
        QVERIFY2(!after.contains(key), key);
    QCOMPARE(m_backend
                 .callFunction(
                     "consumePairingSession", QJsonObject { { "sessionId", sessionId } }, m_desktop.idToken)
                 .status,
        200);
}

// Goes from pending straight to approved. The desktop's key is in the session from the start, so
// the phone can leave the join out, and its device name travels with the approval instead. A
// giving session has no such shortcut: approving it before the phone's key has arrived is refused.
void PairingTest::phoneMayApproveWithoutJoiningFirst()
{
    const QJsonObject created = createReceiving();
    const auto approved
        = m_backend.phoneApprovePairing(m_phone.idToken, created.value("sessionId").toString(),
            created.value("verificationCode").toString(), "{}", randomBase64(32), "Tablet");
    QCOMPARE(approved.status, 200);
    QCOMPARE(result(approved).value("status").toString(), "approved");
    QCOMPARE(result(approved).value("mobileDeviceName").toString(), "Tablet");
}

void PairingTest::wrongVerificationCodeChangesNothing()
{
    const QJsonObject created = createGiving();
    const QString sessionId = created.value("sessionId").toString();
    // Must differ from the real code: for 482913 this gives 000000, and for 000000 itself 111111.
    const QString wrongCode = created.value("verificationCode").toString() == "000000" ? "111111" : "000000";
    const auto joined = m_backend.phoneJoinPairing(
        m_phone.idToken, sessionId, wrongCode, "Pixel", randomBase64(32), randomBase64(32));
    QCOMPARE(joined.status, 403);
    QCOMPARE(errorStatus(joined), "PERMISSION_DENIED");
    QVERIFY(errorMessage(joined).contains("verification code"));

    // The second mode gets a code of five digits. It is answered like a wrong code, with 403, not
    // as a malformed argument.
    const QJsonObject receiving = createReceiving();
    const auto approved = m_backend.phoneApprovePairing(
        m_phone.idToken, receiving.value("sessionId").toString(), "12345", "{}", randomBase64(32));
    QCOMPARE(approved.status, 403);
    QCOMPARE(result(m_backend.getPairingSession(m_desktop.idToken, sessionId)).value("status").toString(),
        "waiting_for_recipient_key");
    QCOMPARE(result(m_backend.getPairingSession(m_desktop.idToken, receiving.value("sessionId").toString()))
                 .value("status")
                 .toString(),
        "pending");
}

// One session is approved and one left untouched before the clock moves, so expiry is seen from
// both states. The shift stays under the 3600 seconds of an ID token, so the accounts remain
// signed in. init() puts the clock back for the next test.
void PairingTest::expiredSessionAnswersWithItsStatus()
{
    const QJsonObject receiving = createReceiving();
    const QString receivingId = receiving.value("sessionId").toString();
    QCOMPARE(m_backend
                 .phoneApprovePairing(m_phone.idToken, receivingId,
                     receiving.value("verificationCode").toString(), "{}", randomBase64(32))
                 .status,
        200);
    const QJsonObject giving = createGiving();
    const QString givingId = giving.value("sessionId").toString();

    // 601 seconds, one more than the ten-minute lifetime. Reading the session afterwards is no
    // error: it answers 200 and reports the state.
    QVERIFY(m_backend.setClockOffset(601));
    const auto read = m_backend.getPairingSession(m_desktop.idToken, givingId);
    QCOMPARE(read.status, 200);
    QCOMPARE(result(read).value("status").toString(), "expired");
    // An approved session that was never consumed expires too, and its key goes.
    const QJsonObject lapsed = result(m_backend.getPairingSession(m_desktop.idToken, receivingId));
    QCOMPARE(lapsed.value("status").toString(), "expired");
    QVERIFY(!lapsed.contains("encryptedVaultKeyEnvelope"));
    QVERIFY(!lapsed.contains("desktopPublicKey"));

    // The code is the right one, so only the expiry can cause the refusal.
    const auto joined = m_backend.phoneJoinPairing(m_phone.idToken, givingId,
        giving.value("verificationCode").toString(), "Pixel", randomBase64(32), randomBase64(32));
    QCOMPARE(joined.status, 400);
    QCOMPARE(errorStatus(joined), "FAILED_PRECONDITION");
    QVERIFY(errorMessage(joined).contains("expired"));
    QCOMPARE(errorStatus(m_backend.callFunction(
                 "consumePairingSession", QJsonObject { { "sessionId", receivingId } }, m_desktop.idToken)),
        "FAILED_PRECONDITION");
}

// The stranger has the right id and code and still gets what an unknown id gets, 404 and
// NOT_FOUND, so the answer does not give away that the session exists. The last entry checks that
// an id with a path in front does not reach the session by another route.
void PairingTest::anotherAccountsSessionIsNotFound()
{
    const QJsonObject created = createGiving();
    const QString sessionId = created.value("sessionId").toString();
    const QString code = created.value("verificationCode").toString();
    const QList<BackendProcess::Reply> replies {
        m_backend.getPairingSession(m_stranger.idToken, sessionId),
        m_backend.phoneJoinPairing(
            m_stranger.idToken, sessionId, code, "Thief", randomBase64(32), randomBase64(32)),
        m_backend.phoneApprovePairing(m_stranger.idToken, sessionId, code, "{}", randomBase64(32)),
        m_backend.phoneConsumePairing(m_stranger.idToken, sessionId),
        m_backend.phoneCancelPairing(m_stranger.idToken, sessionId),
        m_backend.getPairingSession(m_desktop.idToken, "doesNotExist"),
        m_backend.getPairingSession(m_desktop.idToken, "../" + sessionId),
    };
    for (const auto &reply : replies) {
        QCOMPARE(reply.status, 404);
        QCOMPARE(errorStatus(reply), "NOT_FOUND");
    }
    // Shows that neither the refused join nor the refused cancel took effect.
    QCOMPARE(result(m_backend.getPairingSession(m_desktop.idToken, sessionId)).value("status").toString(),
        "waiting_for_recipient_key");
}

void PairingTest::outOfOrderStepsAreRefused_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::newRow("approve before the phone joined") << "approve-early";
    QTest::newRow("consume before approval") << "consume-early";
    QTest::newRow("a second phone joins") << "second-join";
    QTest::newRow("approve twice") << "approve-twice";
    QTest::newRow("phone key sent when the phone gives") << "key-when-giving";
}

void PairingTest::outOfOrderStepsAreRefused()
{
    QFETCH(QString, scenario);
    // True when the desktop gives the key. The row name key-when-giving speaks of the phone as the
    // giver, which is why it picks a receiving session.
    const bool giving = scenario != "key-when-giving";
    const QJsonObject created = giving ? createGiving() : createReceiving();
    const QString id = created.value("sessionId").toString();
    const QString code = created.value("verificationCode").toString();
    auto approve = [&] {
        return m_backend.callFunction("approvePairingSession",
            QJsonObject { { "sessionId", id }, { "verificationCode", code },
                { "encryptedVaultKeyEnvelope", "{}" }, { "envelopeProof", randomBase64(32) } },
            m_desktop.idToken);
    };
    // A fresh key on each call makes a second join() look like another phone; repeating the same
    // key would succeed.
    auto join = [&] {
        return m_backend.phoneJoinPairing(
            m_phone.idToken, id, code, "Phone", randomBase64(32), randomBase64(32));
    };

    BackendProcess::Reply refused;
    // Four rows break the order of states. In the fifth the order is fine but the argument does
    // not fit the mode, hence the other status there.
    QString expectedStatus = "FAILED_PRECONDITION";
    if (scenario == "approve-early") {
        refused = approve();
    } else if (scenario == "consume-early") {
        QCOMPARE(join().status, 200);
        refused = m_backend.phoneConsumePairing(m_phone.idToken, id);
    } else if (scenario == "second-join") {
        QCOMPARE(join().status, 200);
        refused = join();
    } else if (scenario == "approve-twice") {
        QCOMPARE(join().status, 200);
        QCOMPARE(approve().status, 200);
        refused = approve();
    } else {
        refused = join();
        expectedStatus = "INVALID_ARGUMENT";
    }
    QCOMPARE(refused.status, 400);
    QCOMPARE(errorStatus(refused), expectedStatus);
    QVERIFY(!errorMessage(refused).isEmpty());
}

// Cancelling drops the desktop's key from the session at once. The approval uses the right code,
// so the cancelled state alone is what refuses it.
void PairingTest::cancelledSessionCannotBeApproved()
{
    const QJsonObject created = createReceiving();
    const QString id = created.value("sessionId").toString();
    const auto cancelled = m_backend.phoneCancelPairing(m_phone.idToken, id);
    QCOMPARE(result(cancelled).value("status").toString(), "cancelled");
    QVERIFY(!result(cancelled).contains("desktopPublicKey"));
    QCOMPARE(
        result(m_backend.getPairingSession(m_desktop.idToken, id)).value("status").toString(), "cancelled");
    const auto approved = m_backend.phoneApprovePairing(
        m_phone.idToken, id, created.value("verificationCode").toString(), "{}", randomBase64(32));
    QCOMPARE(approved.status, 400);
    QCOMPARE(errorStatus(approved), "FAILED_PRECONDITION");
}

void PairingTest::dailyCapIsAPrecondition()
{
    // Not RESOURCE_EXHAUSTED, which reads as a busy server worth retrying at once.
    const auto owner = m_backend.signUp(uniqueEmail("capped"));
    const QJsonObject request { { "mode", "desktop_source_mobile_target" },
        { "desktopDeviceName", "Laptop" } };
    // Fifty creations succeed and the fifty-first is refused. The cap counts per account: the
    // fifty fit although m_desktop has created sessions before. A separate owner also keeps this
    // loop from using up the cap of m_desktop.
    for (int i = 0; i < 50; ++i)
        QCOMPARE(m_backend.callFunction("createPairingSession", request, owner.idToken).status, 200);
    const auto refused = m_backend.callFunction("createPairingSession", request, owner.idToken);
    QCOMPARE(refused.status, 400);
    const QJsonObject error = refused.json.value("error").toObject();
    QCOMPARE(error.value("status").toString(), QStringLiteral("FAILED_PRECONDITION"));
    QCOMPARE(error.value("message").toString(),
        QStringLiteral("Too many device setup requests. Try again tomorrow."));
}

// The values are wrapped in QJsonValue because Qt Test wants the exact type of the column; it also
// lets a row pass an array where an object is expected. Apart from that last row, each one takes a
// valid request and breaks one thing in it.
void PairingTest::malformedCreation_data()
{
    QTest::addColumn<QJsonValue>("data");
    QTest::newRow("unknown mode") << QJsonValue(
        QJsonObject { { "mode", "sideways" }, { "desktopDeviceName", "A" } });
    QTest::newRow("no device name") << QJsonValue(QJsonObject { { "mode", "desktop_source_mobile_target" } });
    QTest::newRow("blank device name") << QJsonValue(
        QJsonObject { { "mode", "desktop_source_mobile_target" }, { "desktopDeviceName", "   " } });
    QTest::newRow("receiving without a key") << QJsonValue(
        QJsonObject { { "mode", "desktop_target_mobile_source" }, { "desktopDeviceName", "A" } });
    // 31 bytes, one short of the 32 that an accepted key has.
    QTest::newRow("receiving with a short key")
        << QJsonValue(QJsonObject { { "mode", "desktop_target_mobile_source" }, { "desktopDeviceName", "A" },
               { "desktopPublicKey", randomBase64(31) } });
    QTest::newRow("giving with a key") << QJsonValue(QJsonObject { { "mode", "desktop_source_mobile_target" },
        { "desktopDeviceName", "A" }, { "desktopPublicKey", randomBase64(32) } });
    QTest::newRow("not an object") << QJsonValue(QJsonArray { 1, 2 });
}

// The error message is not compared, so its wording is free to differ from row to row.
void PairingTest::malformedCreation()
{
    QFETCH(QJsonValue, data);
    const auto reply = m_backend.callFunction("createPairingSession", data, m_desktop.idToken);
    QCOMPARE(reply.status, 400);
    QCOMPARE(errorStatus(reply), "INVALID_ARGUMENT");
}

QTEST_GUILESS_MAIN(PairingTest)
#include "tst_backend_pairing.moc"
