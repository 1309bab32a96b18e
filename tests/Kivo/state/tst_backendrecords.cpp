/*
 * Checks how the state layer's records are read from and written to JSON: sign-in and token
 * replies, Firestore documents and timestamps, pairing sessions, account profiles and the vault
 * cache file. A test with a twin ending in _data runs once per row of that twin, and QFETCH reads
 * the columns by name, so names and types must agree between the two. Bad input surfaces as
 * DecodingError from the decoders, as an empty optional from date parsing and cache loading, and
 * as VaultCiphertextError from encoding. Tests that save, load or remove cache files do so in a
 * temporary directory of their own.
 */
#include "Kivo/state/AccountProfile.h"
#include "Kivo/state/BackendRecords.h"
#include "Kivo/state/DevicePairingSession.h"
#include "Kivo/state/LocalVaultCache.h"
#include "Kivo/state/LocalVaultCacheStore.h"
#include "Kivo/state/RecoveryPhraseBackupPrompt.h"
#include "core/VaultCiphertextCodec.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

class TestBackendRecords : public QObject
{
    Q_OBJECT

private slots:
    void decoding_data();
    void decoding();
    void lifetimeAsNumberFailsToDecode();
    void fieldOfAnotherKindHasNoValue();
    void encodesFields();
    void timestamps_data();
    void timestamps();
    void timestampTexts_data();
    void timestampTexts();
    void documentID_data();
    void documentID();
    void accountProfileFromDocument_data();
    void accountProfileFromDocument();
    void pairingSession_data();
    void pairingSession();
    void pairingSessionEncodesWithoutAbsentKeys();
    void backupPromptIdentity();
    void cacheFileNames_data();
    void cacheFileNames();
    void cacheFileRoundTrip();
    void cacheFileRefusals_data();
    void cacheFileRefusals();
    void cacheFileIsPrivate();
};

// The record column picks the decoder in decoding(), where a name other than identity, token or
// list falls through to the error record. The first row also carries an extra member, x, to show
// that unknown keys are ignored.
void TestBackendRecords::decoding_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("identity") << "identity"
                              << QByteArray(
                                     R"({"idToken":"t","email":"e","refreshToken":"r","localId":"u","x":1})")
                              << true;
    // Key names are matched by exact case, so localID does not stand in for localId and the
    // required member counts as missing.
    QTest::newRow("identity with localID")
        << "identity" << QByteArray(R"({"idToken":"t","email":"e","refreshToken":"r","localID":"u"})")
        << false;
    // The lifetime may be left out of a token reply. decoding() then expects expiresIn to be empty
    // rather than zero.
    QTest::newRow("token without expiry")
        << "token" << QByteArray(R"({"access_token":"a","refresh_token":"r","user_id":"u"})") << true;
    // An empty object is a valid page because both of its members are optional. A document inside
    // a page is held to more: the next row has a name but no fields, and that fails the whole
    // page.
    QTest::newRow("empty page") << "list" << QByteArray("{}") << true;
    QTest::newRow("document without fields")
        << "list" << QByteArray(R"({"documents":[{"name":"a/b"}]})") << false;
    QTest::newRow("error without status")
        << "error" << QByteArray(R"({"error":{"code":400,"message":"INVALID_EMAIL"}})") << true;
    QTest::newRow("error without message") << "error" << QByteArray(R"({"error":{"code":400}})") << false;
    QTest::newRow("no error member") << "error" << QByteArray(R"({"message":"x"})") << false;
    QTest::newRow("not json") << "error" << QByteArray("<html>") << false;
}

// Runs one decoder and records whether it threw. The flag starts as true and is lowered in the
// handler, so a row fails both when good input is refused and when bad input is accepted. The
// checks inside the try block look at the optional members that the successful rows leave out.
void TestBackendRecords::decoding()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    bool decoded = true;
    try {
        if (record == "identity")
            IdentityAuthResponse::decode(json);
        else if (record == "token")
            QCOMPARE(SecureTokenResponse::decode(json).expiresIn, std::nullopt);
        else if (record == "list") {
            const auto list = FirestoreDocumentList::decode(json);
            QVERIFY(!list.documents && !list.nextPageToken);
        } else {
            QCOMPARE(FirebaseRemoteError::decode(json).error.status, std::nullopt);
        }
    } catch (const DecodingError &) {
        decoded = false;
    }
    QCOMPARE(decoded, decodes);
}

// The lifetime has to arrive as a JSON string. Both objects hold the other members their decoder
// needs, so the number 3600 is the one reason for the refusal; an optional member of the wrong
// type is an error, not an absent value.
void TestBackendRecords::lifetimeAsNumberFailsToDecode()
{
    QVERIFY_THROWS_EXCEPTION(DecodingError,
        SecureTokenResponse::decode(
            R"({"access_token":"a","refresh_token":"r","user_id":"u","expires_in":3600})"));
    QVERIFY_THROWS_EXCEPTION(DecodingError,
        IdentityAuthResponse::decode(
            R"({"idToken":"t","email":"e","refreshToken":"r","localId":"u","expiresIn":3600})"));
}

// A field whose kind the record does not model must not make the whole document undecodable. Here
// integerValue is such a kind, and looking up n gives the same as a default-constructed
// FirestoreValue.
void TestBackendRecords::fieldOfAnotherKindHasNoValue()
{
    const auto document = FirestoreDocument::decode(R"({"name":"x","fields":{"n":{"integerValue":"5"}}})");
    QCOMPARE(document.fields.value("n"), FirestoreValue());
}

void TestBackendRecords::encodesFields()
{
    // With no fields the outer member is still written, as an empty object, rather than being left
    // out.
    QCOMPARE(encodeFirestoreFields({}), QByteArray(R"({"fields":{}})"));
    QMap<QString, FirestoreWriteValue> fields;
    fields.insert("ciphertext", FirestoreWriteValue::string("abc"));
    fields.insert("visibleOnMac", FirestoreWriteValue::boolean(false));
    fields.insert("updatedAt", FirestoreWriteValue::timestamp(1738314307.25));
    // Parsing the output back and comparing objects keeps the check independent of the order in
    // which the keys were written. Each value sits under a key for its kind, and the date
    // 1738314307.25 becomes text ending in 07.250Z.
    const QJsonObject object = QJsonDocument::fromJson(encodeFirestoreFields(fields)).object();
    QCOMPARE(object.value("fields").toObject(),
        (QJsonObject { { "ciphertext", QJsonObject { { "stringValue", "abc" } } },
            { "visibleOnMac", QJsonObject { { "booleanValue", false } } },
            { "updatedAt", QJsonObject { { "timestampValue", "2025-01-31T09:05:07.250Z" } } } }));
}

// Dates are seconds since 1970 in UTC, with the fraction kept. An offset is subtracted from the
// local time: 10:05:07+01:00 is 09:05:07Z, and 09:06:07-23:59 on 30 January is 09:05:07Z on the
// 31st.
void TestBackendRecords::timestamps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("date"); // NaN: none
    QTest::newRow("milliseconds") << "2025-01-31T09:05:07.250Z" << 1738314307.25;
    QTest::newRow("whole seconds") << "2025-01-31T09:05:07Z" << 1738314307.0;
    QTest::newRow("microseconds") << "2025-01-31T09:05:07.250000Z" << 1738314307.25;
    QTest::newRow("offset") << "2025-01-31T10:05:07+01:00" << 1738314307.0;
    QTest::newRow("largest offset") << "2025-01-30T09:06:07-23:59" << 1738314307.0;
    QTest::newRow("first second") << "0001-01-01T00:00:00Z" << -62135596800.0;
    QTest::newRow("last millisecond") << "9999-12-31T23:59:59.999Z" << 253402300799.999;
    // The range from year 1 to year 9999 applies to the instant after the offset is taken off, not
    // to the digits as written. With +01:00 the last second of 9999 moves back 3600 seconds and is
    // accepted; with -01:00 it lands in year 10000 and is refused.
    QTest::newRow("offset inside the last year") << "9999-12-31T23:59:59+01:00" << 253402297199.0;
    QTest::newRow("prose") << "31 Jan 2025" << qQNaN();
    QTest::newRow("offset of 24 hours") << "2025-01-31T09:05:07+24:00" << qQNaN();
    QTest::newRow("offset of 99:99") << "2025-01-31T09:05:07+99:99" << qQNaN();
    QTest::newRow("offset minutes past 59") << "2025-01-31T09:05:07-00:60" << qQNaN();
    QTest::newRow("offset past the last year") << "9999-12-31T23:59:59-01:00" << qQNaN();
    QTest::newRow("offset before the first year") << "0001-01-01T00:00:00+01:00" << qQNaN();
    // One millisecond short of the limit: 00:59:59.999 minus one hour falls just before the first
    // instant of year 1, so the fraction must not be rounded away before the range is checked.
    QTest::newRow("offset with fraction before the first year") << "0001-01-01T00:59:59.999+01:00" << qQNaN();
}

void TestBackendRecords::timestamps()
{
    QFETCH(QString, text);
    QFETCH(double, date);
    FirestoreValue value;
    value.timestampValue = text;
    const auto parsed = value.dateValue();
    // NaN marks the rows that must give no date. It has to be tested with qIsNaN, because NaN does
    // not compare equal to itself.
    if (qIsNaN(date)) {
        QCOMPARE(parsed, std::nullopt);
    } else {
        QCOMPARE(parsed, std::optional(date));
        // Whatever is read can be written back and read again as the same instant.
        value.timestampValue = firestoreTimestampText(*parsed);
        QCOMPARE(value.dateValue(), parsed);
    }
    QCOMPARE(firestoreTimestampText(1738314307.0), QStringLiteral("2025-01-31T09:05:07.000Z"));
}

// Writing uses a fixed form with three decimals and a Z, even for whole seconds. The value is
// rounded to the nearest millisecond, so .2496 becomes .250.
void TestBackendRecords::timestampTexts_data()
{
    QTest::addColumn<double>("date");
    QTest::addColumn<QString>("text"); // empty: the date cannot be written
    QTest::newRow("milliseconds") << 1738314307.25 << "2025-01-31T09:05:07.250Z";
    QTest::newRow("rounded to the millisecond") << 1738314307.2496 << "2025-01-31T09:05:07.250Z";
    QTest::newRow("first second") << -62135596800.0 << "0001-01-01T00:00:00.000Z";
    QTest::newRow("last millisecond") << 253402300799.999 << "9999-12-31T23:59:59.999Z";
    QTest::newRow("past the last year") << 253402300800.0 << "";
    // The range is checked on the rounded value: 253402300799.9996 lies within 9999, but rounds up
    // to 253402300800.000, the first instant of year 10000, and is refused.
    QTest::newRow("rounds past the last year") << 253402300799.9996 << "";
    QTest::newRow("before the first year") << -62135596800.001 << "";
    // Values this large would overflow a 64-bit count of milliseconds, so they have to be caught
    // before any conversion to an integer. Infinity and NaN, which have no integer form either,
    // are refused in the same way.
    QTest::newRow("1e300") << 1e300 << "";
    QTest::newRow("-1e300") << -1e300 << "";
    QTest::newRow("infinity") << qInf() << "";
    QTest::newRow("NaN") << qQNaN() << "";
}

void TestBackendRecords::timestampTexts()
{
    QFETCH(double, date);
    QFETCH(QString, text);
    if (!text.isEmpty()) {
        QCOMPARE(firestoreTimestampText(date), text);
        return;
    }
    // An entry write carrying such a date fails as an entry that cannot be encrypted.
    const QMap<QString, FirestoreWriteValue> fields { { "updatedAt", FirestoreWriteValue::timestamp(date) } };
    // A date that cannot be written must raise an error instead of sending a malformed timestamp.
    // QFAIL covers the case where encoding returns normally.
    try {
        encodeFirestoreFields(fields);
        QFAIL("written");
    } catch (const VaultCiphertextError &error) {
        QCOMPARE(error.code(), VaultCiphertextError::Code::encryptionFailed);
    }
}

// The ID is the last non-empty segment of the path, so users/u/ gives u. When the name has no such
// segment, as with // or the empty string, it comes back unchanged.
void TestBackendRecords::documentID_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");
    QTest::newRow("entry") << "projects/p/databases/(default)/documents/users/u/providers/abc"
                           << "abc";
    QTest::newRow("trailing slash") << "users/u/"
                                    << "u";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("only slashes") << "//"
                                  << "//";
}

void TestBackendRecords::documentID()
{
    QFETCH(QString, name);
    QFETCH(QString, id);
    QCOMPARE(firestoreDocumentID(name), id);
}

// An email that is missing or only white space falls back to the session's address; otherwise it
// is trimmed. A wrapped key counts as present when its text is not empty, unless
// hasWrappedVaultKey says false, which wins even beside a key.
void TestBackendRecords::accountProfileFromDocument_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("hasKey");
    QTest::addColumn<QString>("wrappedKey"); // "<none>" for absent
    QTest::newRow("empty") << QByteArray("{}") << "session@example.org" << false << "<none>";
    QTest::newRow("blank email") << QByteArray(R"({"email":{"stringValue":"  \n"}})") << "session@example.org"
                                 << false << "<none>";
    QTest::newRow("email trimmed") << QByteArray(R"({"email":{"stringValue":" ana@example.org\n"}})")
                                   << "ana@example.org" << false << "<none>";
    QTest::newRow("empty wrapped key")
        << QByteArray(R"({"wrappedVaultKey":{"stringValue":""}})") << "session@example.org" << false << "";
    QTest::newRow("wrapped key") << QByteArray(R"({"wrappedVaultKey":{"stringValue":"v1.k"}})")
                                 << "session@example.org" << true << "v1.k";
    QTest::newRow("explicit false wins") << QByteArray(
        R"({"hasWrappedVaultKey":{"booleanValue":false},"wrappedVaultKey":{"stringValue":"v1.k"}})")
                                         << "session@example.org" << false << "v1.k";
}

void TestBackendRecords::accountProfileFromDocument()
{
    QFETCH(QByteArray, fields);
    QFETCH(QString, email);
    QFETCH(bool, hasKey);
    QFETCH(QString, wrappedKey);
    // The row supplies a complete JSON object, which is spliced in as the fields member. The
    // profile's ID is expected to come from the last segment of the document name, not from a
    // field.
    const auto document = FirestoreDocument::decode(
        R"({"name":"projects/p/databases/(default)/documents/users/user-1","fields":)" + fields + "}");
    const auto profile = AccountProfile::fromDocument(document, "session@example.org");
    QCOMPARE(profile.id, QStringLiteral("user-1"));
    QCOMPARE(profile.email, email);
    QCOMPARE(profile.hasWrappedVaultKey, hasKey);
    QCOMPARE(profile.wrappedVaultKey, wrappedKey == "<none>" ? std::nullopt : std::optional(wrappedKey));
    // Equality has to take in the revision, or a profile that differs in nothing else would look
    // unchanged.
    AccountProfile revised = profile;
    revised.vaultRevision = "r1";
    QVERIFY(!(revised == profile));
}

void TestBackendRecords::pairingSession_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    // The members shared by the rows, without braces, so that a row adds its own status and expiry
    // and closes the object itself.
    const QByteArray base
        = R"("sessionId":"s","mode":"desktop_source_mobile_target","verificationCode":"123456","desktopDeviceName":"Desk")";
    QTest::newRow("optional keys absent or null") << "{" + base
            + R"(,"status":"waiting_for_approval","expiresAt":"2025-01-31T09:05:07Z","mobilePublicKey":null})"
                                                  << true;
    // The status is matched against its wire text exactly: neither the enumerator's spelling nor
    // the upper-case form is accepted.
    QTest::newRow("case name instead of raw value")
        << "{" + base + R"(,"status":"waitingForApproval","expiresAt":"2025-01-31T09:05:07Z"})" << false;
    QTest::newRow("raw value in other case")
        << "{" + base + R"(,"status":"WAITING_FOR_APPROVAL","expiresAt":"2025-01-31T09:05:07Z"})" << false;
    QTest::newRow("expiry with an offset")
        << "{" + base + R"(,"status":"waiting_for_approval","expiresAt":"2025-01-31T10:05:07+01:00"})"
        << true;
    // Stricter than the Firestore dates above: an expiry with a fraction of a second is refused
    // here, although an offset is still allowed.
    QTest::newRow("fractional seconds")
        << "{" + base + R"(,"status":"pending","expiresAt":"2025-01-31T09:05:07.5Z"})" << false;
    QTest::newRow("offset past the last year")
        << "{" + base + R"(,"status":"waiting_for_approval","expiresAt":"9999-12-31T23:59:59-01:00"})"
        << false;
    QTest::newRow("offset before the first year")
        << "{" + base + R"(,"status":"waiting_for_approval","expiresAt":"0001-01-01T00:00:00+01:00"})"
        << false;
    QTest::newRow("offset of 99:99") << "{" + base
            + R"(,"status":"waiting_for_approval","expiresAt":"2025-01-31T09:05:07+99:99"})"
                                     << false;
    QTest::newRow("missing required key") << QByteArray(R"({"sessionId":"s"})") << false;
}

void TestBackendRecords::pairingSession()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    try {
        // Both rows that decode describe the same instant, 1738314307, one of them through an
        // offset. The round trip through toJson is inside the try block too, so a DecodingError
        // raised there also fails those rows.
        const auto session = DevicePairingSession::decode(json);
        QVERIFY(decodes);
        QCOMPARE(session.status, DevicePairingStatus::waitingForApproval);
        QCOMPARE(session.mobilePublicKey, std::nullopt);
        QCOMPARE(session.expiresAt, 1738314307.0);
        QCOMPARE(DevicePairingSession::fromJson(session.toJson()), session);
    } catch (const DecodingError &) {
        QVERIFY(!decodes);
    }
}

void TestBackendRecords::pairingSessionEncodesWithoutAbsentKeys()
{
    DevicePairingSession session;
    session.sessionId = "s";
    session.expiresAt = 1738314307;
    session.verificationCode = "1";
    session.desktopDeviceName = "Desk";
    session.envelopeProof = "p";
    // Unset optional keys are left out of the object rather than written as null, and decoding the
    // result must restore an equal session.
    const QJsonObject json = session.toJson();
    QVERIFY(!json.contains("mobilePublicKey"));
    QCOMPARE(DevicePairingSession::fromJson(json), session);
    DevicePairingSession other = session;
    // Equality covers the proof, while the identity stays the same when the proof changes, so an
    // updated session can still be recognised as the same one.
    other.envelopeProof = "q";
    QVERIFY(!(other == session));
    QCOMPARE(other.id(), session.id());
}

// Two prompts for the same user share an identity even when the email differs, though they are not
// equal.
void TestBackendRecords::backupPromptIdentity()
{
    const RecoveryPhraseBackupPrompt a { "u", "a@example.org", "pass" };
    const RecoveryPhraseBackupPrompt b { "u", "b@example.org", "pass" };
    QVERIFY(!(a == b));
    QCOMPARE(a.id(), b.id());
}

// The file name is built from the user ID by dropping slashes, spaces and dots, which keeps it a
// single path component, while letters beyond ASCII, combining marks, hyphens and underscores
// stay. An ID with nothing left, such as the third row's, gets no file at all instead of a
// nameless shared one.
void TestBackendRecords::cacheFileNames_data()
{
    QTest::addColumn<QString>("userID");
    QTest::addColumn<QString>("fileName"); // empty: no file
    QTest::newRow("filtered") << QString::fromUtf8("ab/c d.é-1_2")
                              << QString::fromUtf8("vault-cache-abcdé-1_2.json");
    QTest::newRow("decomposed accent kept whole")
        << QString::fromUtf8("e\u0301x") << QString::fromUtf8("vault-cache-e\u0301x.json");
    QTest::newRow("nothing left") << "/. "
                                  << "";
}

void TestBackendRecords::cacheFileNames()
{
    QFETCH(QString, userID);
    QFETCH(QString, fileName);
    LocalVaultCacheStore store(QStringLiteral("/cache"));
    const auto path = store.cacheFilePath(userID);
    if (fileName.isEmpty())
        QCOMPARE(path, std::nullopt);
    else
        QCOMPARE(path, std::optional(QStringLiteral("/cache/") + fileName));
    // A store without a folder has no path for a user ID that would otherwise be usable.
    QCOMPARE(LocalVaultCacheStore(std::nullopt).cacheFilePath("abc"), std::nullopt);
}

void TestBackendRecords::cacheFileRoundTrip()
{
    QTemporaryDir directory;
    // The Kivo folder does not exist yet, so save() has to create it before it can write.
    LocalVaultCacheStore store(directory.path() + "/Kivo");
    LocalVaultCache cache;
    cache.userID = "user-1";
    cache.account = { "ana@example.org", true };
    cache.entries = { { "b", "cipher-b" }, { "a", "cipher-a" } };
    cache.cachedAt = 1797263525;
    store.save(cache);
    QCOMPARE(store.load("user-1"), std::optional(cache));
    // Reads the raw file because load() alone would not reveal its format: an unset revision is
    // left out, and cachedAt is stored as UTC text in whole seconds.
    QFile file(*store.cacheFilePath("user-1"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    QVERIFY(!json.contains("vaultRevision"));
    QCOMPARE(json.value("cachedAt").toString(), QStringLiteral("2026-12-14T15:52:05Z"));

    cache.vaultRevision = "rev";
    store.save(cache);
    QCOMPARE(store.load("user-1")->vaultRevision, std::optional<QString>("rev"));
    // The cache records that a wrapped key exists but not the key, so the rebuilt profile says
    // true while its key stays empty. The revision is carried over.
    const auto profile = AccountProfile::fromCachedAccount(*store.load("user-1"));
    QCOMPARE(profile, AccountProfile("user-1", "ana@example.org", true, std::nullopt, QString("rev")));

    store.removeCache("user-1");
    QCOMPARE(store.load("user-1"), std::nullopt);
    store.removeCache("user-1"); // a missing file is fine
}

// These files are complete apart from the one thing the row names, except the last, which is cut
// off in mid-object. The user ID inside the file must match the one asked for, even though the
// file name already does.
void TestBackendRecords::cacheFileRefusals_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("fractional cachedAt") << QByteArray(
        R"({"userID":"u","account":{"email":"e","hasWrappedVaultKey":true},"entries":[],"cachedAt":"2026-12-14T15:52:05.5Z"})");
    QTest::newRow("another user") << QByteArray(
        R"({"userID":"v","account":{"email":"e","hasWrappedVaultKey":true},"entries":[],"cachedAt":"2026-12-14T15:52:05Z"})");
    QTest::newRow("missing account") << QByteArray(
        R"({"userID":"u","entries":[],"cachedAt":"2026-12-14T15:52:05Z"})");
    QTest::newRow("corrupt") << QByteArray("{\"userID\":");
}

void TestBackendRecords::cacheFileRefusals()
{
    QFETCH(QByteArray, contents);
    QTemporaryDir directory;
    LocalVaultCacheStore store(directory.path());
    // Writes straight to the path that the store would use, bypassing save(), which could not
    // produce such contents. The file is closed before loading so that buffered bytes reach the
    // disk.
    QFile file(*store.cacheFilePath("u"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    QCOMPARE(store.load("u"), std::nullopt);
}

void TestBackendRecords::cacheFileIsPrivate()
{
    QTemporaryDir directory;
    // Neither data nor Kivo exists beforehand, so the permissions checked below are those that
    // save() gives to what it creates.
    const QString folder = directory.path() + "/data/Kivo";
    LocalVaultCacheStore store(folder);
    LocalVaultCache cache;
    cache.userID = "u";
    store.save(cache);
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    const auto filePermissions = QFileInfo(*store.cacheFilePath("u")).permissions();
    QVERIFY(!(filePermissions & others));
    QVERIFY(!(filePermissions & QFile::ExeOwner));
    QVERIFY(filePermissions & QFile::ReadOwner && filePermissions & QFile::WriteOwner);
    // The folder keeps the owner's execute bit, unlike the file, because on Unix a directory
    // cannot be entered without it.
    const auto folderPermissions = QFileInfo(folder).permissions();
    QVERIFY(!(folderPermissions & others));
    QVERIFY(folderPermissions & QFile::ExeOwner);
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestBackendRecords)
#include "tst_backendrecords.moc"
