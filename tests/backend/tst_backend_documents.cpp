// The document database: reads, field-wise writes, deletes and paged listings
// of a user's own documents, and the fields clients may write.
#include "tests/backend/BackendTestHelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace BackendTest;

// Drives the document endpoints of one running backend with a signed-up user's token and compares
// statuses, error names and stored fields. A table of single requests covers which paths, fields
// and values are accepted; the other tests follow several requests on one document or collection.
// Most work under the shared m_account and use new random ids to stay apart, while the table rows
// reuse fixed ids and build on each other. The two collection tests sign up their own accounts,
// because they need to know exactly what the collection holds.
class DocumentsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void requests_data();
    void requests();
    void patchKeepsFieldsOutsideTheMaskAndDeletesMaskedOnesLeftOut();
    void timestampsAreWrittenInUtcWithSixDigits_data();
    void timestampsAreWrittenInUtcWithSixDigits();
    void vaultRevisionIsWritable();
    void listingPagesInIdOrder();
    void emptyCollectionAnswersAnEmptyObject();

private:
    // Relative to the database's document root, as patchDocument() and getDocument() take it. It
    // needs the account that initTestCase() signs up.
    QString entryPath(const QString &id) const { return "users/" + m_account.localId + "/providers/" + id; }

    BackendProcess m_backend;
    BackendProcess::Account m_account;
};

void DocumentsTest::initTestCase()
{
    KIVO_START_BACKEND(m_backend);
    m_account = m_backend.signUp(uniqueEmail());
    QVERIFY(m_account.isValid());
}

void DocumentsTest::requests_data()
{
    // Rows run from top to bottom against the same account, and some rely on earlier ones: E2 is
    // created without a mask near the top and removed by "delete an entry".
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path"); // {uid} stands for the user's id
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("errorStatus");

    const QByteArray entry
        = QJsonDocument(QJsonObject { { "fields", entryFields() } }).toJson(QJsonDocument::Compact);
    // A mask is sent as one repeated query parameter per field, not as a single list.
    const QString entryMaskQuery = "updateMask.fieldPaths=ciphertext&updateMask.fieldPaths=visibleOnMac"
                                   "&updateMask.fieldPaths=visibleOnMobile&updateMask.fieldPaths=updatedAt";
    auto body = [](const QJsonObject &fields) {
        return QJsonDocument(QJsonObject { { "fields", fields } }).toJson(QJsonDocument::Compact);
    };

    QTest::newRow("read the account") << QByteArray("GET") << "users/{uid}"
                                      << "" << QByteArray() << 200 << "";
    QTest::newRow("read a missing entry") << QByteArray("GET") << "users/{uid}/providers/NOPE"
                                          << "" << QByteArray() << 404 << "NOT_FOUND";
    QTest::newRow("write an entry") << QByteArray("PATCH") << "users/{uid}/providers/E1" << entryMaskQuery
                                    << entry << 200 << "";
    // An entry may be written whole without a mask. The account document may not, as a later row
    // shows.
    QTest::newRow("write an entry without a mask") << QByteArray("PATCH") << "users/{uid}/providers/E2"
                                                   << "" << entry << 200 << "";
    QTest::newRow("entry field outside the allowed ones")
        << QByteArray("PATCH") << "users/{uid}/providers/E1"
        << "updateMask.fieldPaths=name" << body({ { "name", stringValue("plain") } }) << 403
        << "PERMISSION_DENIED";
    // A well-formed value of the wrong kind for its field is a 403. A value that contradicts its
    // own kind, such as the string value holding a number below, is a 400.
    QTest::newRow("ciphertext as a boolean")
        << QByteArray("PATCH") << "users/{uid}/providers/E1"
        << "updateMask.fieldPaths=ciphertext" << body({ { "ciphertext", booleanValue(true) } }) << 403
        << "PERMISSION_DENIED";
    // One character past the limit: 64 * 1024 + 1 = 65,537. The next row sends exactly 65,536 and
    // is accepted, so the two rows together pin the boundary.
    QTest::newRow("ciphertext too long")
        << QByteArray("PATCH") << "users/{uid}/providers/E1"
        << "updateMask.fieldPaths=ciphertext"
        << body({ { "ciphertext", stringValue(QString(64 * 1024 + 1, 'A')) } }) << 403 << "PERMISSION_DENIED";
    QTest::newRow("ciphertext at the limit")
        << QByteArray("PATCH") << "users/{uid}/providers/E1"
        << "updateMask.fieldPaths=ciphertext"
        << body({ { "ciphertext", stringValue(QString(qsizetype(64) * 1024, 'A')) } }) << 200 << "";
    QTest::newRow("visibility as a text")
        << QByteArray("PATCH") << "users/{uid}/providers/E1"
        << "updateMask.fieldPaths=visibleOnMac" << body({ { "visibleOnMac", stringValue("yes") } }) << 403
        << "PERMISSION_DENIED";
    // The number is a valid integer value, so the refusal shows that 1 is not taken as true.
    QTest::newRow("visibility as a number")
        << QByteArray("PATCH") << "users/{uid}/providers/E1"
        << "updateMask.fieldPaths=visibleOnMac"
        << body({ { "visibleOnMac", QJsonObject { { "integerValue", "1" } } } }) << 403
        << "PERMISSION_DENIED";
    QTest::newRow("timestamp that is no time")
        << QByteArray("PATCH") << "users/{uid}/providers/E1"
        << "updateMask.fieldPaths=updatedAt" << body({ { "updatedAt", timestampValue("31 Jan 2025") } })
        << 400 << "INVALID_ARGUMENT";
    // Half past midnight at +01:00 is 23:30 UTC on the day before, which lies before year 1. The
    // text looks valid until it is converted.
    QTest::newRow("timestamp that falls before year 1 in UTC")
        << QByteArray("PATCH") << "users/{uid}/providers/E1"
        << "updateMask.fieldPaths=updatedAt"
        << body({ { "updatedAt", timestampValue("0001-01-01T00:30:00+01:00") } }) << 400
        << "INVALID_ARGUMENT";
    // The opposite end: 23:30 at -01:00 is 00:30 UTC on the first day of year 10000, which no
    // longer fits a four-digit year.
    QTest::newRow("timestamp that falls after year 9999 in UTC")
        << QByteArray("PATCH") << "users/{uid}/providers/E1"
        << "updateMask.fieldPaths=updatedAt"
        << body({ { "updatedAt", timestampValue("9999-12-31T23:30:00-01:00") } }) << 400
        << "INVALID_ARGUMENT";
    // A value must name one kind. The boolean alone would be accepted for this field, so the extra
    // string is what makes it a 400.
    QTest::newRow("value with two kinds")
        << QByteArray("PATCH") << "users/{uid}/providers/E1"
        << "updateMask.fieldPaths=visibleOnMac"
        << body({ { "visibleOnMac", QJsonObject { { "booleanValue", true }, { "stringValue", "x" } } } })
        << 400 << "INVALID_ARGUMENT";
    QTest::newRow("string value holding a number")
        << QByteArray("PATCH") << "users/{uid}/providers/E1"
        << "updateMask.fieldPaths=ciphertext"
        << body({ { "ciphertext", QJsonObject { { "stringValue", 5 } } } }) << 400 << "INVALID_ARGUMENT";
    // This row and the two after it send well-formed values for account fields that a client may
    // not set, so the refusal depends on the field name.
    QTest::newRow("account e-mail") << QByteArray("PATCH") << "users/{uid}"
                                    << "updateMask.fieldPaths=email"
                                    << body({ { "email", stringValue("other@example.com") } }) << 403
                                    << "PERMISSION_DENIED";
    QTest::newRow("account key flag")
        << QByteArray("PATCH") << "users/{uid}"
        << "updateMask.fieldPaths=hasWrappedVaultKey"
        << body({ { "hasWrappedVaultKey", booleanValue(true) } }) << 403 << "PERMISSION_DENIED";
    QTest::newRow("account wrapped key")
        << QByteArray("PATCH") << "users/{uid}"
        << "updateMask.fieldPaths=wrappedVaultKey"
        << body({ { "wrappedVaultKey", stringValue("v2$600000$AAAA") } }) << 403 << "PERMISSION_DENIED";
    // vaultRevision is writable when a mask names it, so the 403 here comes from the missing mask,
    // which would replace the whole account document.
    QTest::newRow("account replaced without a mask")
        << QByteArray("PATCH") << "users/{uid}"
        << "" << body({ { "vaultRevision", stringValue("R") } }) << 403 << "PERMISSION_DENIED";
    // The field name is one that entries allow, so it is the collection that is refused.
    QTest::newRow("another collection")
        << QByteArray("PATCH") << "users/{uid}/notes/N1"
        << "updateMask.fieldPaths=ciphertext" << body({ { "ciphertext", stringValue("x") } }) << 403
        << "PERMISSION_DENIED";
    // A document path has an even number of segments, as in users/{uid}/providers/E1. This one has
    // three and names a collection.
    QTest::newRow("write to a collection path") << QByteArray("PATCH") << "users/{uid}/providers"
                                                << entryMaskQuery << entry << 400 << "INVALID_ARGUMENT";
    QTest::newRow("body that is no JSON")
        << QByteArray("PATCH") << "users/{uid}/providers/E1" << entryMaskQuery << QByteArray("{fields:")
        << 400 << "INVALID_ARGUMENT";
    QTest::newRow("fields that are no object")
        << QByteArray("PATCH") << "users/{uid}/providers/E1" << entryMaskQuery
        << QByteArray(R"({"fields":[1]})") << 400 << "INVALID_ARGUMENT";
    // The body is the valid entry from above, which leaves the dotted mask as the only reason for
    // the 400.
    QTest::newRow("mask naming a nested path")
        << QByteArray("PATCH") << "users/{uid}/providers/E1"
        << "updateMask.fieldPaths=a.b" << entry << 400 << "INVALID_ARGUMENT";
    QTest::newRow("delete an entry") << QByteArray("DELETE") << "users/{uid}/providers/E2"
                                     << "" << QByteArray() << 200 << "";
    // Deleting something that never existed succeeds just like a real deletion, so a client can
    // repeat a delete without getting an error.
    QTest::newRow("delete a missing entry") << QByteArray("DELETE") << "users/{uid}/providers/NEVER"
                                            << "" << QByteArray() << 200 << "";
    QTest::newRow("delete the account document") << QByteArray("DELETE") << "users/{uid}"
                                                 << "" << QByteArray() << 403 << "PERMISSION_DENIED";
    QTest::newRow("id with a dot") << QByteArray("GET") << "users/{uid}/providers/a.b"
                                   << "" << QByteArray() << 400 << "INVALID_ARGUMENT";
    // The double slash leaves an empty segment, which is refused rather than skipped.
    QTest::newRow("empty segment") << QByteArray("GET") << "users/{uid}//providers"
                                   << "" << QByteArray() << 400 << "INVALID_ARGUMENT";
    QTest::newRow("all users") << QByteArray("GET") << "users"
                               << "" << QByteArray() << 403 << "PERMISSION_DENIED";
    // The status is 405, but the error name stays INVALID_ARGUMENT.
    QTest::newRow("unsupported method") << QByteArray("PUT") << "users/{uid}"
                                        << "" << QByteArray("{}") << 405 << "INVALID_ARGUMENT";
}

void DocumentsTest::requests()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    // This local variable hides the helper of the same name, which is why the comparison below
    // writes BackendTest::errorStatus.
    QFETCH(QString, errorStatus);

    path.replace("{uid}", m_account.localId);
    // The question mark is added only when there is a query, so rows without one send a bare path.
    const QString url = m_backend.documentUrlPath(path) + (query.isEmpty() ? QString() : "?" + query);
    const auto reply = m_backend.request(method, url, body,
        { { "Authorization", "Bearer " + m_account.idToken.toUtf8() },
            { "Content-Type", "application/json" } });
    QCOMPARE(reply.status, status);
    QVERIFY(!reply.header("Date").isEmpty());
    if (status >= 400) {
        QCOMPARE(BackendTest::errorStatus(reply), errorStatus);
        // The number inside the body has to repeat the HTTP status.
        QCOMPARE(reply.json.value("error").toObject().value("code").toInt(), status);
        QVERIFY(!errorMessage(reply).isEmpty());
    } else if (method != "DELETE") {
        // The name must end in the requested path, with {uid} already replaced. GET and PATCH both
        // answer with the whole document, so they share these checks.
        QVERIFY(reply.json.value("name").toString().endsWith("/documents/" + path));
        QVERIFY(reply.json.value("fields").isObject());
        QVERIFY(reply.json.contains("createTime"));
        QVERIFY(reply.json.contains("updateTime"));
    } else {
        // A successful delete answers with an empty object and not with the deleted document.
        QCOMPARE(reply.json, QJsonObject());
    }
}

void DocumentsTest::patchKeepsFieldsOutsideTheMaskAndDeletesMaskedOnesLeftOut()
{
    // A new random id means the first PATCH creates the document, which gives the later steps a
    // known creation time.
    const QString path = entryPath(uppercaseUuid());
    const auto created = m_backend.patchDocument(path, entryFields("first"), entryMask, m_account.idToken);
    QCOMPARE(created.status, 200);

    // Only visibleOnMac is masked and sent, so ciphertext must still read "first" and
    // visibleOnMobile must still be there.
    const auto onlyMac = m_backend.patchDocument(
        path, { { "visibleOnMac", booleanValue(false) } }, { "visibleOnMac" }, m_account.idToken);
    QCOMPARE(onlyMac.status, 200);
    QJsonObject fields = onlyMac.json.value("fields").toObject();
    QCOMPARE(fields.value("visibleOnMac").toObject().value("booleanValue").toBool(true), false);
    QCOMPARE(fields.value("ciphertext").toObject().value("stringValue").toString(), "first");
    QVERIFY(fields.contains("visibleOnMobile"));

    // A field that is named in the mask but absent from the body is deleted, while unmasked fields
    // stay.
    const auto dropped = m_backend.patchDocument(path, {}, { "visibleOnMobile" }, m_account.idToken);
    QCOMPARE(dropped.status, 200);
    fields = dropped.json.value("fields").toObject();
    QVERIFY(!fields.contains("visibleOnMobile"));
    QVERIFY(fields.contains("ciphertext"));
    QCOMPARE(dropped.json.value("createTime"), created.json.value("createTime"));
    // Comparing as text works because the times have a fixed width and are all in UTC, so
    // alphabetical order is time order. Equality is allowed for two writes that get the same time.
    QVERIFY(dropped.json.value("updateTime").toString() >= created.json.value("updateTime").toString());

    // Masking every entry field and sending none removes them all, but the document itself
    // remains: the read below must give 200 and not 404.
    const auto emptied = m_backend.patchDocument(path, {}, entryMask, m_account.idToken);
    QCOMPARE(emptied.json.value("fields").toObject(), QJsonObject());
    const auto read = m_backend.getDocument(path, m_account.idToken);
    QCOMPARE(read.status, 200);
    // toObject() also returns an empty object for a missing key, so this check is what proves that
    // "fields" is really present.
    QVERIFY(read.json.value("fields").isObject());
    QCOMPARE(read.json.value("fields").toObject(), QJsonObject());
}

void DocumentsTest::timestampsAreWrittenInUtcWithSixDigits_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("read");
    QTest::newRow("milliseconds") << "2025-01-31T09:05:07.250Z"
                                  << "2025-01-31T09:05:07.250000Z";
    QTest::newRow("whole second") << "2025-01-31T09:05:07Z"
                                  << "2025-01-31T09:05:07.000000Z";
    // Digits past the sixth are cut off, not rounded: .123456789 becomes .123456, where rounding
    // would give .123457.
    QTest::newRow("nanoseconds") << "2025-01-31T09:05:07.123456789Z"
                                 << "2025-01-31T09:05:07.123456Z";
    // The offset is taken off and the fraction filled up: 10:05:07.5 at +01:00 becomes
    // 09:05:07.500000Z.
    QTest::newRow("with an offset") << "2025-01-31T10:05:07.5+01:00"
                                    << "2025-01-31T09:05:07.500000Z";
}

void DocumentsTest::timestampsAreWrittenInUtcWithSixDigits()
{
    QFETCH(QString, written);
    QFETCH(QString, read);
    const QString path = entryPath(uppercaseUuid());
    QCOMPARE(m_backend
                 .patchDocument(
                     path, { { "updatedAt", timestampValue(written) } }, { "updatedAt" }, m_account.idToken)
                 .status,
        200);
    // Reads the document again instead of using the PATCH reply, so the stored form is what gets
    // compared.
    const auto reply = m_backend.getDocument(path, m_account.idToken);
    QCOMPARE(reply.json.value("fields")
                 .toObject()
                 .value("updatedAt")
                 .toObject()
                 .value("timestampValue")
                 .toString(),
        read);
    // Static, so the pattern is compiled once for all rows. It is applied to updateTime, which the
    // client never sent, to show that the server's own times use the same form.
    static const QRegularExpression form(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$)"));
    QVERIFY(form.match(reply.json.value("updateTime").toString()).hasMatch());
}

void DocumentsTest::vaultRevisionIsWritable()
{
    const QString path = "users/" + m_account.localId;
    const QString revision = uppercaseUuid();
    QCOMPARE(m_backend
                 .patchDocument(path, { { "vaultRevision", stringValue(revision) } }, { "vaultRevision" },
                     m_account.idToken)
                 .status,
        200);
    // Reads the account back to show that the masked write changed the revision and left the
    // fields clients cannot write as they were.
    const QJsonObject fields = m_backend.getDocument(path, m_account.idToken).json.value("fields").toObject();
    QCOMPARE(fields.value("vaultRevision").toObject().value("stringValue").toString(), revision);
    QCOMPARE(fields.value("email").toObject().value("stringValue").toString(), m_account.email);
    // No test here sets up a recovery key for this account, so the flag must be false; a missing
    // flag would read as true and fail.
    QCOMPARE(fields.value("hasWrappedVaultKey").toObject().value("booleanValue").toBool(true), false);
}

void DocumentsTest::listingPagesInIdOrder()
{
    // An account of its own, because entries written by other tests would change the counts and
    // the order.
    const auto account = m_backend.signUp(uniqueEmail());
    QJsonArray documents;
    QStringList ids;
    // 305 entries make one full page of 300 and a rest of 5.
    for (int i = 0; i < 305; ++i) {
        const QString id = uppercaseUuid();
        ids << id;
        // These paths start below the user's document, unlike those from entryPath(), because
        // putDocuments() receives the user id separately.
        documents.append(QJsonObject { { "path", "providers/" + id }, { "fields", entryFields(id) } });
    }
    QVERIFY(m_backend.putDocuments(account.localId, documents));
    // The ids were created in random order, so sorting them gives the order in which the listing
    // has to return them.
    ids.sort();

    const QString collection = m_backend.documentUrlPath("users/" + account.localId + "/providers");
    const BackendProcess::Headers authorization { { "Authorization", "Bearer " + account.idToken.toUtf8() } };
    const auto first = m_backend.request("GET", collection + "?pageSize=300", {}, authorization);
    QCOMPARE(first.status, 200);
    const QJsonArray firstPage = first.json.value("documents").toArray();
    QCOMPARE(firstPage.size(), 300);
    const QString token = first.json.value("nextPageToken").toString();
    // The token is the only sign that more documents follow. The second request hands it back
    // unchanged.
    QVERIFY(!token.isEmpty());
    const auto second
        = m_backend.request("GET", collection + "?pageSize=300&pageToken=" + token, {}, authorization);
    QCOMPARE(second.status, 200);
    const QJsonArray secondPage = second.json.value("documents").toArray();
    QCOMPARE(secondPage.size(), 5);
    // On the last page the key must be missing altogether, not just empty.
    QVERIFY(!second.json.contains("nextPageToken"));

    QStringList listed;
    for (const QJsonArray &page : { firstPage, secondPage }) {
        // The id is the last segment of each document's full name.
        for (const auto &document : page)
            listed << document.toObject().value("name").toString().section('/', -1);
    }
    // Comparing the whole list catches entries that are missing, repeated at the page break or out
    // of order.
    QCOMPARE(listed, ids);

    // A page that ends exactly at the last document carries no token either.
    const auto exact = m_backend.request("GET",
        collection + "?pageSize=5&pageToken="
            + QString::fromLatin1(
                ids[299].toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
        {}, authorization);
    // The hand-made token is the URL-form base64 of ids[299], the 300th id. The listing continues
    // after it with ids 300 to 304, which fill a page of 5 exactly. This also fixes the token's
    // format, so changing how the server builds tokens breaks this test.
    QCOMPARE(exact.json.value("documents").toArray().size(), 5);
    QVERIFY(!exact.json.contains("nextPageToken"));
    // %25%25 decodes to "%%", which is not base64 text, so it must be refused instead of being
    // read as the start of the list.
    QCOMPARE(m_backend.request("GET", collection + "?pageToken=%25%25", {}, authorization).status, 400);
}

void DocumentsTest::emptyCollectionAnswersAnEmptyObject()
{
    // A newly signed-up account has no entries yet, so its collection is empty without any
    // cleaning up.
    const auto account = m_backend.signUp(uniqueEmail());
    const auto reply = m_backend.request("GET",
        m_backend.documentUrlPath("users/" + account.localId + "/providers") + "?pageSize=300", {},
        { { "Authorization", "Bearer " + account.idToken.toUtf8() } });
    QCOMPARE(reply.status, 200);
    // Compares the raw bytes: an empty "documents" list, or even extra white space, would fail.
    QCOMPARE(reply.body, QByteArray("{}"));
}

QTEST_GUILESS_MAIN(DocumentsTest)
#include "tst_backend_documents.moc"
