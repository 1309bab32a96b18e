// Saving, pinning, showing, importing and deleting entries against a real
// backend: the documents and revision each write leaves on the server, the
// entries and cache file it leaves on this computer, and the guards that keep
// a write from going out at all.
#include "Kivo/state/AppState.h"
#include "Kivo/state/ErrorMessages.h"
#include "tests/Kivo/support/SessionTestKit.h"

#include "core/VaultCiphertextCodec.h"
#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

using namespace SessionTest;
using Phase = AppState::Phase;

namespace {

// Shared by the rows without a session and with an expired one: the user is told the same in both
// cases.
const QString signInAgain
    = QStringLiteral("Sign in again to make changes. Your codes keep working in the meantime.");

// The default secret is valid base32, so a test that cares only about the name gets a draft that
// passes the checks. The other fields keep the defaults of the draft.
ProviderDraft draft(const QString &name, const QString &secret = QStringLiteral("JBFHX9CSUMMI2IFV"))
{
    ProviderDraft draft;
    draft.name = name;
    draft.secret = secret;
    return draft;
}

// Upper case only, and the whole text has to match: the same id in lower case is refused. Fixed
// texts such as "a" or "r0" do not match either, which lets tests tell a generated value from one
// they set up.
bool isUUIDText(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return pattern.match(text).hasMatch();
}

// The entry documents on the server: id to fields.
QMap<QString, QJsonObject> serverEntries(
    const BackendProcess &backend, const BackendProcess::Account &account)
{
    // One page is read and no further one is asked for, so this suits accounts of up to 300
    // entries.
    const auto reply = backend.getDocument(
        QStringLiteral("users/%1/providers?pageSize=300").arg(account.localId), account.idToken);
    // The test macros return without a value on failure and so cannot be used in a function that
    // returns one. Ending the process keeps a failed listing from passing as an empty vault.
    if (reply.status != 200)
        qFatal("listing the entries failed: %s", reply.body.constData());
    QMap<QString, QJsonObject> entries;
    // With no entries the reply may lack the array. The missing value then turns into an empty
    // one, and the result is an empty map.
    for (const auto document : reply.json.value(QStringLiteral("documents")).toArray()) {
        const QString name = document.toObject().value(QStringLiteral("name")).toString();
        // A document's name is its full path, and the part after the last slash is the id: a name
        // ending in "/providers/a" gives "a". The map sorts by id, so its keys can be compared
        // with a list in alphabetical order.
        entries.insert(name.section(QLatin1Char('/'), -1),
            document.toObject().value(QStringLiteral("fields")).toObject());
    }
    return entries;
}

// Reads the revision from the account document with the account's own token, independently of what
// the state under test believes.
std::optional<QString> serverRevision(const BackendProcess &backend, const BackendProcess::Account &account)
{
    const auto reply = backend.getDocument(QStringLiteral("users/") + account.localId, account.idToken);
    // Field values come wrapped in their type, as in {"vaultRevision":{"stringValue":"r0"}}. Where
    // a level is missing, the lookup goes on with empty objects and ends as no revision.
    const QJsonValue revision = reply.json.value(QStringLiteral("fields"))
                                    .toObject()
                                    .value(QStringLiteral("vaultRevision"))
                                    .toObject()
                                    .value(QStringLiteral("stringValue"));
    return revision.isString() ? std::optional(revision.toString()) : std::nullopt;
}

// Decrypts one entry the way a device would. The id takes part in the decryption next to the key,
// so callers pass the id of the document the fields came from.
Provider serverEntry(const QJsonObject &fields, const QString &id, const QByteArray &vaultKey)
{
    const QString ciphertext = fields.value(QStringLiteral("ciphertext"))
                                   .toObject()
                                   .value(QStringLiteral("stringValue"))
                                   .toString();
    return VaultCiphertextCodec::decrypt(ciphertext, id, vaultKey);
}

} // namespace

// The tests check each write in three places: the server, read through the helpers above and not
// through the state; the list in memory; and the cache file. Each builds its own account on the
// one shared backend, so writes do not mix.
class TestEntryWrites : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void saveNewThenSaveAgainByID();
    void pinAndShow_data();
    void pinAndShow();
    void importValidDrafts_data();
    void importValidDrafts();
    void deletion_data();
    void deletion();
    void makeProviderNormalises_data();
    void makeProviderNormalises();
    void guards_data();
    void guards();
    void importStopsAtARefusedDraft();
    void draftsThatDidNotLand_data();
    void draftsThatDidNotLand();
    void deletingAnIDWithAQuestionMarkReachesNoOtherEntry();

private:
    // The server's state of the account, which a refused write must leave alone.
    struct ServerState
    {
        // Holds all the fields of every document, not just the ids, so even a write that only
        // moved a time would show in a comparison.
        QMap<QString, QJsonObject> entries;
        std::optional<QString> revision;
        // The generated comparison covers both members: a bumped revision over unchanged entries
        // counts as a difference.
        bool operator==(const ServerState &) const = default;
    };
    // Makes two requests one after the other. The pair fits together only while no write is
    // running, so callers wait for the operation first.
    ServerState serverState(const BackendProcess::Account &account) const
    {
        return { serverEntries(m_backend, account), serverRevision(m_backend, account) };
    }

    // Started once and used by all the tests, as the accounts keep them apart.
    BackendProcess m_backend;
};

void TestEntryWrites::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
}

void TestEntryWrites::saveNewThenSaveAgainByID()
{
    // Starts without entries and without a revision, so whatever the server holds afterwards comes
    // from the saves below.
    auto open = openVault(m_backend, {}, {});
    AppState &state = *open.state;
    const auto &account = open.prepared.account;

    // No id is passed, so the save has to make one. The test learns it from the server.
    awaitTask(state.saveProvider(draft(QStringLiteral("alice"))));
    QCOMPARE(state.errorMessage(), std::nullopt);
    QCOMPARE(state.infoMessage(), std::nullopt);
    auto entries = serverEntries(m_backend, account);
    QCOMPARE(entries.size(), 1);
    const QString id = entries.firstKey();
    QVERIFY2(isUUIDText(id), qPrintable(id));
    // In the clear the server holds only the visibility flags and the time.
    QStringList fields = entries.first().keys();
    fields.sort();
    QCOMPARE(fields, (QStringList { "ciphertext", "updatedAt", "visibleOnMac", "visibleOnMobile" }));
    // The name is readable only after decryption, which also shows that the entry was encrypted
    // with this vault's key and under this id.
    QCOMPARE(serverEntry(entries.first(), id, open.prepared.vaultKey).name, QStringLiteral("alice"));
    const auto firstRevision = serverRevision(m_backend, account);
    QVERIFY(firstRevision && isUUIDText(*firstRevision));
    // The device takes over the revision it has just written. Otherwise its next revision check
    // would see its own save as a change from elsewhere and read everything again.
    QCOMPARE(state.account()->vaultRevision, firstRevision);
    QCOMPARE(providerIDs(state.providers()), QStringList { id });
    auto cache = state.vaultCacheStore().load(open.userID());
    QVERIFY(cache);
    QCOMPARE(cache->entries.size(), 1);
    QCOMPARE(cache->vaultRevision, firstRevision);

    // Saving with the id rewrites the same document.
    awaitTask(state.saveProvider(draft(QStringLiteral("alice at work")), id));
    entries = serverEntries(m_backend, account);
    QCOMPARE(entries.keys(), QStringList { id });
    QCOMPARE(serverEntry(entries.first(), id, open.prepared.vaultKey).name, QStringLiteral("alice at work"));
    const auto secondRevision = serverRevision(m_backend, account);
    QVERIFY(secondRevision && isUUIDText(*secondRevision));
    // Every save needs a fresh revision, even when it rewrites an existing entry. With the same
    // one, other devices would find nothing changed.
    QVERIFY(secondRevision != firstRevision);
    QCOMPARE(state.account()->vaultRevision, secondRevision);
    // The entry is replaced in the list too; adding it again under the same id would give 2.
    QCOMPARE(state.providers().size(), 1);
    QCOMPARE(state.providers().first().name, QStringLiteral("alice at work"));
    cache = state.vaultCacheStore().load(open.userID());
    QCOMPARE(cache->vaultRevision, secondRevision);
    // The cache holds the very ciphertext the server has, not the entry encrypted a second time
    // for this computer.
    QCOMPARE(cache->entries.first().ciphertext,
        entries.first().value("ciphertext").toObject().value("stringValue").toString());
}

void TestEntryWrites::pinAndShow_data()
{
    QTest::addColumn<bool>("pin"); // false: show on this computer
    QTest::newRow("pin") << true;
    QTest::newRow("show on this computer") << false;
}

// Both operations rewrite an existing entry with one flag changed. The test then compares the
// whole entry, so a field lost on the way would be noticed.
void TestEntryWrites::pinAndShow()
{
    QFETCH(bool, pin);
    Provider hidden = entry(QStringLiteral("a"), QStringLiteral("alice"), QStringLiteral("ACME"), false);
    // Gives the entry a digit count of its own, for the comparison below to find again after the
    // rewrite.
    hidden.digits = 8;
    auto open = openVault(m_backend, { hidden }, QStringLiteral("r0"));
    AppState &state = *open.state;
    const Provider before = state.providers().first();

    if (pin)
        awaitTask(state.setProviderPinned(before, true));
    else
        awaitTask(state.showProviderOnMac(before));
    QCOMPARE(state.errorMessage(), std::nullopt);

    // Each operation touches only its own flag. Pinning gives pinned and still hidden on this
    // computer; showing gives visible and not pinned.
    Provider expected = before;
    expected.isPinned = pin;
    expected.visibleOnMac = !pin;
    const Provider after = state.providers().first();
    // The time has to move forward but its exact value is not known beforehand. It is checked by
    // itself and then copied, so that the remaining fields can be compared in one go.
    QVERIFY(after.updatedAt > before.updatedAt);
    expected.updatedAt = after.updatedAt;
    QCOMPARE(after, expected);
    const auto entries = serverEntries(m_backend, open.prepared.account);
    QCOMPARE(entries.keys(), QStringList { "a" });
    // The visibility flag lies in the clear and can be read directly. The pin is not among the
    // clear fields, so the next check has to decrypt the entry.
    QCOMPARE(entries["a"].value("visibleOnMac").toObject().value("booleanValue").toBool(), !pin);
    QCOMPARE(serverEntry(entries["a"], "a", open.prepared.vaultKey).isPinned, pin);
    // A changed flag is a change like any other: without a new revision, other devices would go on
    // showing the old state.
    QVERIFY(serverRevision(m_backend, open.prepared.account) != QStringLiteral("r0"));
    QCOMPARE(state.account()->vaultRevision, serverRevision(m_backend, open.prepared.account));
}

// The message counts the entries written, not the drafts handed in: with the broken one there are
// 2 and 3 drafts. The two rows also cover the singular and the plural.
void TestEntryWrites::importValidDrafts_data()
{
    QTest::addColumn<int>("validCount");
    QTest::addColumn<QString>("message");
    QTest::newRow("one") << 1 << "Imported 1 provider from QR code.";
    QTest::newRow("two") << 2 << "Imported 2 providers from QR code.";
}

void TestEntryWrites::importValidDrafts()
{
    QFETCH(int, validCount);
    QFETCH(QString, message);
    auto open
        = openVault(m_backend, { entry(QStringLiteral("a"), QStringLiteral("alice")) }, QStringLiteral("r0"));
    AppState &state = *open.state;

    QList<ProviderDraft> drafts;
    for (int i = 0; i < validCount; ++i)
        drafts << draft(QStringLiteral("imported %1").arg(i));
    // At index 1 the broken draft comes last in the first row and between two valid ones in the
    // second. There the import has to go on past it to reach the last draft.
    drafts.insert(1, draft(QStringLiteral("broken"), QStringLiteral("not base32!")));
    awaitTask(state.importProviders(drafts));

    // A draft that cannot be used is passed over without an error as long as a valid one remains.
    QCOMPARE(state.errorMessage(), std::nullopt);
    QCOMPARE(state.infoMessage(), message);
    const auto entries = serverEntries(m_backend, open.prepared.account);
    QCOMPARE(entries.size(), 1 + validCount);
    QStringList names;
    // Leaves out the entry that was there before. Its id "a" is no UUID and would fail the check
    // meant for the new ones.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it.key() == QLatin1String("a"))
            continue;
        QVERIFY2(isUUIDText(it.key()), qPrintable(it.key()));
        names << serverEntry(*it, it.key(), open.prepared.vaultKey).name;
    }
    names.sort();
    QCOMPARE(names.size(), validCount);
    QVERIFY(!names.contains(QStringLiteral("broken")));
    const auto revision = serverRevision(m_backend, open.prepared.account);
    // One check suffices for the whole import: the revision has to have moved on from the one set
    // up, and the device has to hold the same.
    QVERIFY(revision != QStringLiteral("r0"));
    QCOMPARE(state.account()->vaultRevision, revision);
    QCOMPARE(state.providers().size(), 1 + validCount);
    QCOMPARE(state.vaultCacheStore().load(open.userID())->entries.size(), 1 + validCount);
}

// Deleting needs only ids, so it works without the vault key, unlike saving. An empty list is
// allowed and removes nothing.
void TestEntryWrites::deletion_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<bool>("holdsKey");
    QTest::addColumn<QStringList>("remaining");
    QTest::newRow("one of two") << QStringList { "a" } << true << QStringList { "b" };
    QTest::newRow("both") << QStringList { "a", "b" } << true << QStringList {};
    QTest::newRow("empty list") << QStringList {} << true << QStringList { "a", "b" };
    QTest::newRow("no key on this computer") << QStringList { "b" } << false << QStringList { "a" };
}

void TestEntryWrites::deletion()
{
    QFETCH(QStringList, ids);
    QFETCH(bool, holdsKey);
    QFETCH(QStringList, remaining);
    const auto prepared = prepareAccount(m_backend);
    writeEntries(m_backend, prepared.account, prepared.vaultKey,
        { entry(QStringLiteral("a"), QStringLiteral("alice")),
            entry(QStringLiteral("b"), QStringLiteral("bob")) },
        QStringLiteral("r0"));
    auto device = makeDevice(m_backend);
    auto state = launch(*device);
    // Both ways sign in to the same account. Only the first leaves the device with the key, so the
    // second stops at the unlock screen and has no entries to show.
    if (holdsKey)
        signInHoldingKey(*state, prepared);
    else
        awaitTask(state->signIn(prepared.account.email, password));
    QCOMPARE(state->phase(), holdsKey ? Phase::vaultReady : Phase::recoveryUnlock);

    awaitTask(state->deleteProvider(ids));

    QCOMPARE(state->errorMessage(), std::nullopt);
    // The keys come sorted, so the expected lists in the rows have to be in alphabetical order.
    QCOMPARE(serverEntries(m_backend, prepared.account).keys(), remaining);
    const auto revision = serverRevision(m_backend, prepared.account);
    // The revision was "r0", which is not a UUID, so this shows that a new one was written. It
    // holds for the empty list as well, where no entry was deleted.
    QVERIFY(revision && isUUIDText(*revision));
    QCOMPARE(state->account()->vaultRevision, revision);
    // Without the key the list here stays empty although the server still holds "a". The deletion
    // must not start showing entries that cannot be decrypted.
    QCOMPARE(providerIDs(state->providers()), holdsKey ? remaining : QStringList {});
    QCOMPARE(state->phase(), holdsKey ? Phase::vaultReady : Phase::recoveryUnlock);
}

// The rows mark where the clean-up ends. Names and secrets lose white space at both ends; secrets
// also lose ordinary spaces inside and are put in upper case. Nothing is rejected at this step, so
// odd characters within a secret stay.
void TestEntryWrites::makeProviderNormalises_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("storedSecret");
    QTest::newRow("plain") << "alice"
                           << "JBFHX9CSUMMI2IFV"
                           << "alice"
                           << "JBFHX9CSUMMI2IFV";
    QTest::newRow("spaces around and inside") << "  alice  "
                                              << " jbsw y3dp ehpk 3pxp "
                                              << "alice"
                                              << "JBFHX9CSUMMI2IFV";
    QTest::newRow("line breaks and tabs at the ends") << "\n\talice\r\n"
                                                      << "\tjbswy3dp\n"
                                                      << "alice"
                                                      << "JBSWY3DP";
    // Inside a secret only the ordinary space is removed. A tab at the ends goes and one in the
    // middle stays, so the result still has 9 characters.
    QTest::newRow("inner tab stays") << "alice"
                                     << "jbsw\ty3dp"
                                     << "alice"
                                     << "JBSW\tY3DP";
    QTest::newRow("inner no-break space stays")
        << "al ice" << QString::fromUtf8("ab\u00A0cd") << "al ice" << QString::fromUtf8("AB\u00A0CD");
    // Upper case may lengthen a secret: the sharp s becomes two letters, so 6 characters give 7.
    // The name keeps its case and its sharp s.
    QTest::newRow("full upper-case mapping")
        << QString::fromUtf8("\u00DFpa") << QString::fromUtf8("stra\u00DFe") << QString::fromUtf8("\u00DFpa")
        << "STRASSE";
}

void TestEntryWrites::makeProviderNormalises()
{
    QFETCH(QString, name);
    QFETCH(QString, secret);
    QFETCH(QString, storedName);
    QFETCH(QString, storedSecret);
    // Needs neither a backend nor a sign-in, because making an entry from a draft is done on this
    // computer alone.
    TestDevice device;
    auto state = build(device);

    ProviderDraft source;
    // From here on the draft's fields are set to marked values, so that one not carried over shows
    // up in the comparison at the end.
    source.name = name;
    source.issuer = QStringLiteral("  ACME\n");
    source.secret = secret;
    source.algorithm = TOTPAlgorithm::sha512;
    source.digits = 8;
    source.period = 60;
    source.brandColorHex = QStringLiteral("#112233");
    source.logoIdentifier = QStringLiteral("acme");
    source.visibleOnMac = false;
    source.visibleOnWatch = false;
    source.isPinned = true;
    // Queued right before the call, so that it is the time makeProvider gets for the entry. A
    // clock read in between would use it up.
    device.scriptedWallClock->push_back(1'800'000'123.5);
    const Provider made = state->makeProvider(source, QStringLiteral("ID-1"));

    Provider expected;
    expected.id = QStringLiteral("ID-1");
    expected.name = storedName;
    expected.issuer = QStringLiteral("ACME");
    expected.secret = storedSecret;
    expected.algorithm = TOTPAlgorithm::sha512;
    expected.digits = 8;
    expected.period = 60;
    expected.brandColorHex = QStringLiteral("#112233");
    expected.logoIdentifier = QStringLiteral("acme");
    expected.visibleOnMac = false;
    // The draft says nothing about this flag, yet the entry has to come out visible on mobile.
    expected.visibleOnMobile = true;
    expected.visibleOnWatch = false;
    expected.isPinned = true;
    // The scripted time goes through the same conversion as in the entry, so the comparison does
    // not depend on how fractions of a second are kept.
    expected.updatedAt = EntryDate::fromKivoDate(1'800'000'123.5);
    QCOMPARE(made, expected);
}

// Each row names a situation, an operation tried in it, the sentence the user gets and the phase
// it ends in. Deleting has no row without a key because it does not need one.
void TestEntryWrites::guards_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("message");
    QTest::addColumn<Phase>("phase");

    const QString saveKey = QStringLiteral("Unlock your vault before saving providers.");
    const QString importKey = QStringLiteral("Unlock your vault before importing providers.");
    const QString noDraft = QStringLiteral("No supported TOTP entries were found in the QR code.");
    // Gives six rows: three operations, each without a session and with an expired one. The phase
    // stays at the vault, since the entries on this computer can still be used.
    for (const QString operation : { "save", "import", "delete" }) {
        QTest::addRow("%s: no session", qPrintable(operation))
            << "no session" << operation << signInAgain << Phase::vaultReady;
        QTest::addRow("%s: expired session", qPrintable(operation))
            << "expired session" << operation << signInAgain << Phase::vaultReady;
    }
    // Without a key the guard also moves to the screen that can help: unlocking when the server
    // holds a wrapped key, setting one up when it holds nothing.
    QTest::newRow("save: no key, wrapped key on the server") << "no key, wrapped"
                                                             << "save" << saveKey << Phase::recoveryUnlock;
    QTest::newRow("save: no key, nothing on the server") << "no key, not wrapped"
                                                         << "save" << saveKey << Phase::recoverySetup;
    // Pinning rewrites the entry and is refused with the same sentence as saving.
    QTest::newRow("pin: no key") << "no key, wrapped"
                                 << "pin" << saveKey << Phase::recoveryUnlock;
    QTest::newRow("import: no key, wrapped key on the server")
        << "no key, wrapped"
        << "import" << importKey << Phase::recoveryUnlock;
    QTest::newRow("import: no key, nothing on the server") << "no key, not wrapped"
                                                           << "import" << importKey << Phase::recoverySetup;
    // The two drafts of this row fail for different reasons, one for the secret "1" and one for
    // its empty name. Unusable drafts are not handed back, so the import returns an empty list.
    QTest::newRow("import: no valid draft") << "no valid draft"
                                            << "import" << noDraft << Phase::vaultReady;
}

// Builds the situation, records the server's state, runs the operation and expects nothing on the
// server to have changed.
void TestEntryWrites::guards()
{
    QFETCH(QString, situation);
    QFETCH(QString, operation);
    QFETCH(QString, message);
    QFETCH(Phase, phase);

    const bool keyless = situation.startsWith(QLatin1String("no key"));
    PreparedAccount prepared;
    // Signing up alone leaves no wrapped key on the server, which is what later leads to the setup
    // screen.
    if (situation == QLatin1String("no key, not wrapped"))
        prepared.account = m_backend.signUp(uniqueEmail());
    else
        prepared = prepareAccount(m_backend);
    // Gives the delete rows a real entry to miss. Without one, a delete that went out in spite of
    // the guard could leave the server looking the same.
    if (!keyless) {
        writeEntries(m_backend, prepared.account, prepared.vaultKey,
            { entry(QStringLiteral("a"), QStringLiteral("alice")) }, QStringLiteral("r0"));
    }
    auto device = makeDevice(m_backend);
    auto state = launch(*device);
    if (keyless) {
        awaitTask(state->signIn(prepared.account.email, password));
        // Checked before the phase is overwritten: the sign-in must have ended without a key, or
        // the row would test an open vault.
        QVERIFY(state->phase() == Phase::recoveryUnlock || state->phase() == Phase::recoverySetup);
        // A screen still showing the vault while the key went missing.
        state->setPhase(Phase::vaultReady);
    } else {
        signInHoldingKey(*state, prepared);
    }
    // The session is taken away only after the sign-in, so the vault is open and holds its key.
    // Only the session can then be the reason for the refusal.
    if (situation == QLatin1String("no session"))
        state->setCurrentSession(std::nullopt);
    if (situation == QLatin1String("expired session"))
        state->setSessionExpiredEmail(prepared.account.email);
    // Taken once the setup is complete and with the account's own token, so it works even when the
    // state has no session.
    const ServerState before = serverState(prepared.account);
    const Provider existing = entry(QStringLiteral("a"), QStringLiteral("alice"));
    // An older message that the refused operation must neither clear nor replace.
    state->setInfoMessage(QStringLiteral("earlier news"));

    // A refused save or import gives back every valid draft it was handed.
    if (operation == QLatin1String("save"))
        QVERIFY(!awaitTask(state->saveProvider(draft(QStringLiteral("new")))));
    else if (operation == QLatin1String("pin"))
        awaitTask(state->setProviderPinned(existing, true));
    else if (operation == QLatin1String("delete"))
        awaitTask(state->deleteProvider({ QStringLiteral("a") }));
    else if (situation == QLatin1String("no valid draft"))
        QCOMPARE(awaitTask(state->importProviders(
                     { draft(QStringLiteral("bad"), QStringLiteral("1")), draft(QString()) })),
            QList<ProviderDraft>());
    else
        QCOMPARE(awaitTask(state->importProviders(
                     { draft(QStringLiteral("bad"), QStringLiteral("1")), draft(QStringLiteral("new")) })),
            QList<ProviderDraft> { draft(QStringLiteral("new")) });

    QCOMPARE(state->errorMessage(), message);
    QCOMPARE(state->infoMessage(), QStringLiteral("earlier news"));
    QCOMPARE(state->phase(), phase);
    // An early return must not leave the busy mark behind, which would suggest that a write is
    // still running.
    QVERIFY(!state->isBusy());
    QVERIFY(serverState(prepared.account) == before);
}

// The drafts are written one by one in their order. A refusal ends the import, and what was
// written before it stays on the server.
void TestEntryWrites::importStopsAtARefusedDraft()
{
    auto open = openVault(m_backend, {}, {});
    AppState &state = *open.state;
    // Both revisions are recorded, the server's and this device's, because the import must leave
    // each of them alone when it stops halfway.
    const auto revisionBefore = serverRevision(m_backend, open.prepared.account);
    const auto accountRevisionBefore = state.account()->vaultRevision;

    // Its ciphertext is longer than the server takes for one entry.
    awaitTask(
        state.importProviders({ draft(QStringLiteral("first")), draft(QString(70'000, QLatin1Char('n'))) }));

    // The server refuses the oversized entry as a write it does not allow.
    QVERIFY(state.errorMessage() && !state.errorMessage()->isEmpty());
    QCOMPARE(state.infoMessage(), std::nullopt);
    const auto entries = serverEntries(m_backend, open.prepared.account);
    // The first draft had been written before the second was refused, and it is not taken back.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(serverEntry(entries.first(), entries.firstKey(), open.prepared.vaultKey).name,
        QStringLiteral("first"));
    // Without the bump other devices see the entry at their next full read.
    QCOMPARE(serverRevision(m_backend, open.prepared.account), revisionBefore);
    QCOMPARE(state.account()->vaultRevision, accountRevisionBefore);
    // The failed import ends before the entries are read again, so the one on the server is not
    // yet in the list here.
    QVERIFY(state.providers().isEmpty());
}

// The last column lists the drafts the caller should get back to try again. The rows fail at a
// write or at the reload after it, because only a failed write leaves something unsaved.
void TestEntryWrites::draftsThatDidNotLand_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("unsaved");

    // An empty text stands for a run in which nothing fails, and the test takes it to mean that no
    // error message is expected.
    const QString none;
    QTest::newRow("save") << "save" << none << QStringList();
    QTest::newRow("save: its write refused") << "save"
                                             << "write" << QStringList { "new" };
    // The entry is on the server: giving it back would make a second one.
    QTest::newRow("save: the reload after the write fails") << "save"
                                                            << "reload" << QStringList();
    QTest::newRow("import") << "import" << none << QStringList();
    // The third draft is not tried once the second is refused, so both come back, in the order
    // they were handed in.
    QTest::newRow("import: the second write refused")
        << "import"
        << "second write" << QStringList { QString(70'000, QLatin1Char('n')), "third" };
    QTest::newRow("import: the reload after the writes fails") << "import"
                                                               << "reload" << QStringList();
}

// What a save or an import reports as not written: the drafts whose entry
// documents the server did not take, whatever failed after them.
void TestEntryWrites::draftsThatDidNotLand()
{
    QFETCH(QString, operation);
    QFETCH(QString, failing);
    QFETCH(QStringList, unsaved);
    auto open = openVault(m_backend, {}, {});
    AppState &state = *open.state;
    const QString entries
        = m_backend.documentUrlPath(QStringLiteral("users/") + open.userID() + QStringLiteral("/providers"));
    // The method separates the two failures, which share one path: an entry is written with PATCH
    // and the list is reloaded with GET.
    if (failing == QLatin1String("write"))
        QVERIFY(m_backend.failNext(entries, 503, "{}", 1, QStringLiteral("PATCH")));
    if (failing == QLatin1String("reload"))
        QVERIFY(m_backend.failNext(entries, 503, "{}", 1, QStringLiteral("GET")));

    QStringList notWritten;
    if (operation == QLatin1String("save")) {
        // False means that the entry did not reach the server. A failed reload still gives true.
        if (!awaitTask(state.saveProvider(draft(QStringLiteral("new")))))
            notWritten << QStringLiteral("new");
    } else {
        // The injected failure takes the next matching request, which would be the first write. To
        // fail the second one, its name is made so long that the server itself refuses it.
        const QString second = failing == QLatin1String("second write") ? QString(70'000, QLatin1Char('n'))
                                                                        : QStringLiteral("second");
        for (const ProviderDraft &left : awaitTask(state.importProviders(
                 { draft(QStringLiteral("first")), draft(second), draft(QStringLiteral("third")) })))
            notWritten << left.name;
    }
    QCOMPARE(notWritten, unsaved);
    // A failure is reported whenever something went wrong, also when every draft was written and
    // only the reload failed.
    QCOMPARE(state.errorMessage().has_value(), !failing.isEmpty());
    // What the server holds and what was handed back have to add up to the drafts: a refused save
    // leaves 1 - 1 = 0, the second write refused leaves 3 - 2 = 1, and a failed reload of an
    // import leaves 3.
    const int expected = operation == QLatin1String("save") ? 1 : 3;
    QCOMPARE(serverEntries(m_backend, open.prepared.account).size(), expected - unsaved.size());
}

// In a URL a question mark ends the path and begins the query. Put in unescaped, the id "a?b"
// would address the document "a" and delete an entry nobody chose.
void TestEntryWrites::deletingAnIDWithAQuestionMarkReachesNoOtherEntry()
{
    auto open
        = openVault(m_backend, { entry(QStringLiteral("a"), QStringLiteral("alice")) }, QStringLiteral("r0"));
    AppState &state = *open.state;
    const ServerState before = serverState(open.prepared.account);

    awaitTask(state.deleteProvider({ QStringLiteral("a?b") }));

    QCOMPARE(state.errorMessage(), ErrorMessages::genericFailureSentence());
    // The revision is part of this comparison, so the failed deletion must not have announced a
    // change to other devices either.
    QVERIFY(serverState(open.prepared.account) == before);
    QCOMPARE(providerIDs(state.providers()), QStringList { "a" });
}

// Makes the main function with an event loop and no display, which the tasks and the network
// replies need in order to finish.
QTEST_GUILESS_MAIN(TestEntryWrites)
#include "tst_entrywrites.moc"
