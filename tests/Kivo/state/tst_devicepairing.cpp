// Pairing this computer with a phone of the same account, in both directions,
// against a real backend. The phone is a scripted stand-in that speaks its side
// of the pairing with the core's pairing cryptography.
#include "Kivo/state/AppState.h"
#include "Kivo/state/PairingQRCode.h"
#include "tests/Kivo/support/ScriptedPhone.h"
#include "tests/Kivo/support/SessionTestKit.h"

#include "core/DevicePairingCrypto.h"
#include "core/KeychainError.h"
#include "core/KeychainStore.h"
#include "core/VaultCiphertextCodec.h"
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

using namespace SessionTest;
using Phase = AppState::Phase;

namespace {

const QString computerName = QStringLiteral("Test computer");
// Shown for an expired session, for one cancelled by the phone, and for one consumed before this
// computer had stored a key. The text is compared exactly, so a change in the app's wording must
// be repeated here.
const QString expiredSentence
    = QStringLiteral("This device setup request expired. Generate a new QR code and try again.");
const QString unverifiedSentence = QStringLiteral(
    "This device setup request could not be verified. Generate a new QR code and try again.");
const QString receivedSentence
    = QStringLiteral("This computer was securely set up from your other Kivo device.");
const QString phoneName = QStringLiteral("Test Phone");

// Reads the key from the keychain itself instead of asking AppState, so a test can tell what was
// really kept on the device. A KeychainError, such as the one for a missing item, is turned into
// an empty optional.
std::optional<QByteArray> storedVaultKey(const TestDevice &device)
{
    try {
        return KeychainStore(device.keychainService).data(KeychainStore::Account::vaultKey);
    } catch (const KeychainError &) {
        return std::nullopt;
    }
}

// Lists the member names of the QR payload so that a test can pin down exactly what the code
// reveals. A pairing must be active, because the optional payload is dereferenced without a check.
// Sorting makes the comparison independent of the order in which the members were written.
QStringList payloadKeys(const AppState &state)
{
    QStringList keys
        = QJsonDocument::fromJson(state.activeDesktopPairingQRPayload()->toUtf8()).object().keys();
    keys.sort();
    return keys;
}

// True when none of the four pairing values is left. They belong together: a secret or private key
// remaining after its session has gone would be as wrong as a session without its code. In the
// giving direction the private key is empty from the start, so there the other three carry the
// check.
bool pairingCleared(const AppState &state)
{
    return !state.activeDesktopPairingSession() && !state.activeDesktopPairingQRPayload()
        && !state.activeDesktopPairingPrivateKeyBase64() && !state.activeDesktopPairingSecret();
}

// Runs the poll as the pairing screen does, in a task of its own.
std::shared_ptr<AsyncTask> startPoll(AppState &state)
{
    // The state is captured by reference, so the caller must keep it alive until it has awaited
    // the returned task. Running the poll separately lets a test act while its request is still
    // open.
    auto body = [&state]() -> QCoro::Task<void> { co_await state.pollDesktopPairing(); };
    return AsyncTask::spawn(body);
}

} // namespace

// Drives AppState through whole pairings and checks the published values, the keychain, the cache
// file and the server's view. One backend serves the whole class, while accounts and devices are
// prepared per test, so anything changed on the backend itself, such as its clock, must be put
// back.
class TestDevicePairing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void receiveToTheEnd();
    void giveToTheEnd();
    void receivingAcceptsAKeyThatOpensAnEntry_data();
    void receivingAcceptsAKeyThatOpensAnEntry();
    void receivingRefusals_data();
    void receivingRefusals();
    void approvalRefusals_data();
    void approvalRefusals();
    void startsInTheWrongPhaseDoNothing();
    void aNewStartReplacesThePairing();
    void expiryAndCancellation_data();
    void expiryAndCancellation();
    void lostConsumeReplyStillCompletes();
    void consumedWithoutAStoredKeyEnds();
    void pollAnsweredAfterTheApprovalIsDropped();
    void signOutDuringTheCompletion_data();
    void signOutDuringTheCompletion();
    void signOutDuringTheStartOrTheApproval_data();
    void signOutDuringTheStartOrTheApproval();
    void pollNamingAnotherSessionChangesNothing();
    void pollInFlightWhenClearedChangesNothing();
    void dailyCapHasItsOwnSentence();
    void undecodableSessionResults_data();
    void undecodableSessionResults();

private:
    // Members are destroyed in reverse order, so the phone and the state go before the device the
    // state was launched on. Keep the device declared ahead of the state.
    struct Receiving
    {
        PreparedAccount prepared;
        std::unique_ptr<TestDevice> device;
        std::unique_ptr<AppState> state;
        std::unique_ptr<ScriptedPhone> phone;
        PairingQRCode code;
        QString userID() const { return prepared.account.localId; }
    };
    // A computer without the key (recoveryUnlock) showing a receiving QR code,
    // and the phone beside it; `entries` are on the account under its key.
    Receiving startReceiving(const QList<Provider> &entries);

    struct Giving
    {
        OpenVault open;
        std::unique_ptr<ScriptedPhone> phone;
        PairingQRCode code;
    };
    // A computer showing the vault and a giving QR code, and a new phone.
    Giving startGiving();
    // The same, once the phone has joined and the computer's poll has seen it.
    Giving givingAwaitingApproval();

    // The request path of a cloud function, used to tell the backend which call to hold or answer
    // differently. For a project p and consumePairingSession it gives
    // /functions/p/consumePairingSession.
    QString functionPath(const QString &name) const
    {
        return QStringLiteral("/functions/") + m_backend.projectId() + QLatin1Char('/') + name;
    }
    // Whether any file of the backend's data folder holds one of the texts.
    bool dataFolderHolds(const QList<QByteArray> &needles) const;

    BackendProcess m_backend;
};

// Qt Test calls this once before the other tests and skips them if it fails, so they can rely on a
// running backend.
void TestDevicePairing::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
}

// The entries are written first, encrypted under the account's key. Signing in on a fresh device
// then leads to recoveryUnlock, the phase from which receiving may start, because that device does
// not hold the key.
TestDevicePairing::Receiving TestDevicePairing::startReceiving(const QList<Provider> &entries)
{
    Receiving receiving;
    receiving.prepared = prepareAccount(m_backend);
    if (!entries.isEmpty())
        writeEntries(m_backend, receiving.prepared.account, receiving.prepared.vaultKey, entries,
            QStringLiteral("r0"));
    receiving.device = makeDevice(m_backend);
    receiving.state = launch(*receiving.device);
    awaitTask(receiving.state->signIn(receiving.prepared.account.email, password));
    // Setup failures abort the program through qFatal, since QVERIFY returns without a value and
    // cannot be used in a function that returns one.
    if (receiving.state->phase() != Phase::recoveryUnlock)
        qFatal("the computer is not waiting for its key");
    awaitTask(receiving.state->startDesktopTargetPairing(computerName));
    if (!receiving.state->activeDesktopPairingQRPayload())
        qFatal("no pairing started");
    // The phone works from the decoded QR text, as a real one would after scanning, not from the
    // values inside AppState. This also proves that the published payload can be read back.
    receiving.code = PairingQRCode::decode(receiving.state->activeDesktopPairingQRPayload()->toUtf8());
    receiving.phone
        = std::make_unique<ScriptedPhone>(m_backend, receiving.prepared.account.email, password, phoneName);
    return receiving;
}

// The counterpart of startReceiving: the vault is already open, so the computer holds the key it
// will hand over. The phone is created but has not joined, which leaves a test free to choose how
// it does.
TestDevicePairing::Giving TestDevicePairing::startGiving()
{
    Giving giving;
    giving.open
        = openVault(m_backend, { entry(QStringLiteral("a"), QStringLiteral("alice")) }, QStringLiteral("r0"));
    awaitTask(giving.open.state->startDesktopSourcePairing(computerName));
    if (!giving.open.state->activeDesktopPairingQRPayload())
        qFatal("no pairing started");
    giving.code = PairingQRCode::decode(giving.open.state->activeDesktopPairingQRPayload()->toUtf8());
    giving.phone
        = std::make_unique<ScriptedPhone>(m_backend, giving.open.prepared.account.email, password, phoneName);
    return giving;
}

TestDevicePairing::Giving TestDevicePairing::givingAwaitingApproval()
{
    Giving giving = startGiving();
    if (!giving.phone->joinGiving(giving.code))
        qFatal("the phone could not join");
    // The computer learns that the phone has joined through a poll, not by itself. Without this
    // step its session would still say waitingForRecipientKey, and would lack the phone's public
    // key that the approval needs.
    awaitTask(giving.open.state->pollDesktopPairing());
    if (giving.open.state->activeDesktopPairingSession()->status != DevicePairingStatus::waitingForApproval)
        qFatal("the computer did not see the phone join");
    return giving;
}

// Searches raw bytes in the backend's files, hidden ones and subfolders included. Needles must not
// be empty, since an empty one is found in any file. A file that cannot be opened counts as not
// holding the text.
bool TestDevicePairing::dataFolderHolds(const QList<QByteArray> &needles) const
{
    QDirIterator files(m_backend.dataDirectory(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray contents = file.readAll();
        for (const auto &needle : needles)
            if (contents.contains(needle))
                return true;
    }
    return false;
}

// The whole receiving direction: the phone joins and approves, and a single poll then opens the
// envelope, checks the key against the account's entries, stores it, consumes the session and
// opens the vault.
void TestDevicePairing::receiveToTheEnd()
{
    auto receiving = startReceiving({ entry(QStringLiteral("a"), QStringLiteral("alice")),
        entry(QStringLiteral("b"), QStringLiteral("bob")) });
    AppState &state = *receiving.state;
    // A copy, because the finishing poll clears the published session and its ID is still needed
    // afterwards to ask the server for the status.
    const DevicePairingSession published = *state.activeDesktopPairingSession();
    QCOMPARE(published.mode, DevicePairingMode::desktopTargetMobileSource);
    QCOMPARE(published.status, DevicePairingStatus::pending);
    QCOMPARE(published.desktopDeviceName, computerName);
    QCOMPARE(payloadKeys(state),
        (QStringList {
            "desktopKeyFingerprint", "pairingSecret", "sessionId", "type", "verificationCode", "version" }));
    QCOMPARE(receiving.code.sessionId, published.sessionId);
    QCOMPARE(receiving.code.verificationCode, published.verificationCode);
    // The QR code carries a fingerprint of the public key that the session publishes in full,
    // which ties the key held by the server to the code on this screen.
    QCOMPARE(
        receiving.code.desktopKeyFingerprint, DevicePairingCrypto::fingerprint(*published.desktopPublicKey));
    QCOMPARE(receiving.code.pairingSecret, state.activeDesktopPairingSecret());
    QVERIFY(state.activeDesktopPairingPrivateKeyBase64());
    const QString secret = *receiving.code.pairingSecret;

    QVERIFY(receiving.phone->joinReceiving(receiving.code));
    QVERIFY(receiving.phone->approveWithKey(receiving.code, receiving.prepared.vaultKey));
    awaitTask(state.pollDesktopPairing());

    QCOMPARE(state.errorMessage(), std::nullopt);
    QCOMPARE(state.infoMessage(), receivedSentence);
    QCOMPARE(state.phase(), Phase::vaultReady);
    QCOMPARE(providerIDs(state.providers()), (QStringList { "a", "b" }));
    QVERIFY(pairingCleared(state));
    QCOMPARE(storedVaultKey(*receiving.device), receiving.prepared.vaultKey);
    QCOMPARE(state.vaultCacheStore().load(receiving.userID())->entries.size(), 2);
    QCOMPARE(receiving.phone->status(published.sessionId), QStringLiteral("consumed"));

    // The server passes the envelope along but must not end up with the means to open it. The key
    // and the pairing secret are searched for both as raw bytes and as Base64 text, since either
    // form would give them away.
    const QByteArray key = receiving.prepared.vaultKey;
    QVERIFY(
        !dataFolderHolds({ key, key.toBase64(), secret.toUtf8(), QByteArray::fromBase64(secret.toUtf8()) }));
}

// The whole giving direction. Here the key pair is the phone's, so the QR code has no fingerprint
// and the computer holds no private key. It takes two polls: one to see the phone join and one,
// after the approval, to see that it finished.
void TestDevicePairing::giveToTheEnd()
{
    auto giving = startGiving();
    AppState &state = *giving.open.state;
    const DevicePairingSession published = *state.activeDesktopPairingSession();
    QCOMPARE(published.mode, DevicePairingMode::desktopSourceMobileTarget);
    QCOMPARE(published.status, DevicePairingStatus::waitingForRecipientKey);
    QCOMPARE(payloadKeys(state),
        (QStringList { "pairingSecret", "sessionId", "type", "verificationCode", "version" }));
    QCOMPARE(giving.code.sessionId, published.sessionId);
    QCOMPARE(giving.code.pairingSecret, state.activeDesktopPairingSecret());
    QCOMPARE(state.activeDesktopPairingPrivateKeyBase64(), std::nullopt);
    const QString secret = *giving.code.pairingSecret;

    QVERIFY(giving.phone->joinGiving(giving.code));
    awaitTask(state.pollDesktopPairing());
    const DevicePairingSession waiting = *state.activeDesktopPairingSession();
    QCOMPARE(waiting.status, DevicePairingStatus::waitingForApproval);
    QVERIFY(waiting.mobilePublicKey);

    // The approval is given the session that the poll published, including the phone's public key,
    // for which the vault key is then sealed.
    QVERIFY(awaitTask(state.approvePairing(waiting)));
    QCOMPARE(state.errorMessage(), std::nullopt);
    QCOMPARE(state.infoMessage(), giving.phone->name() + QStringLiteral(" setup approved."));
    QCOMPARE(state.activeDesktopPairingSession()->status, DevicePairingStatus::approved);

    // Once the phone has taken the key, the session is consumed on the server, and the next poll
    // reports that.
    QCOMPARE(giving.phone->receiveKey(giving.code), giving.open.prepared.vaultKey);
    awaitTask(state.pollDesktopPairing());
    QCOMPARE(state.errorMessage(), std::nullopt);
    QCOMPARE(state.infoMessage(), QStringLiteral("Your Test Phone finished secure setup."));
    // Giving leaves the pairing published until the screen clears it.
    QCOMPARE(state.activeDesktopPairingSession()->status, DevicePairingStatus::consumed);
    QVERIFY(state.activeDesktopPairingQRPayload());
    QCOMPARE(state.phase(), Phase::vaultReady);

    const QByteArray key = giving.open.prepared.vaultKey;
    QVERIFY(
        !dataFolderHolds({ key, key.toBase64(), secret.toUtf8(), QByteArray::fromBase64(secret.toUtf8()) }));
}

// Two cases in which the check of the received key must not be too strict: there is nothing to
// check it against, or an entry that it does not open comes first.
void TestDevicePairing::receivingAcceptsAKeyThatOpensAnEntry_data()
{
    QTest::addColumn<bool>("hasEntries");
    QTest::newRow("an account without entries") << false;
    QTest::newRow("only the last entry opens") << true;
}

void TestDevicePairing::receivingAcceptsAKeyThatOpensAnEntry()
{
    QFETCH(bool, hasEntries);
    // Starts without entries and adds them afterwards. That works because the entries are listed
    // when the pairing completes, not when it starts.
    auto receiving = startReceiving({});
    if (hasEntries) {
        // Listed in id order: "a" under a key of its own, "b" under the account's.
        writeEntries(m_backend, receiving.prepared.account, VaultCiphertextCodec::generateVaultKey(),
            { entry(QStringLiteral("a"), QStringLiteral("stray")) }, QStringLiteral("r1"));
        writeEntries(m_backend, receiving.prepared.account, receiving.prepared.vaultKey,
            { entry(QStringLiteral("b"), QStringLiteral("bob")) }, QStringLiteral("r2"));
    }
    QVERIFY(receiving.phone->joinReceiving(receiving.code));
    QVERIFY(receiving.phone->approveWithKey(receiving.code, receiving.prepared.vaultKey));
    awaitTask(receiving.state->pollDesktopPairing());

    QCOMPARE(receiving.state->errorMessage(), std::nullopt);
    QCOMPARE(receiving.state->phase(), Phase::vaultReady);
    QCOMPARE(storedVaultKey(*receiving.device), receiving.prepared.vaultKey);
    // One entry that opens is enough to accept the key. With two entries on the account, b is
    // shown and a is counted as undecryptable, so the count is 1; stopping at the first failure
    // would have refused the right key.
    QCOMPARE(providerIDs(receiving.state->providers()), hasEntries ? QStringList { "b" } : QStringList {});
    QCOMPARE(receiving.state->undecryptableEntryCount(), hasEntries ? 1 : 0);
}

// The two columns change what the phone sends, one at a time, so the message shows which check
// refused: the proof on the envelope or the trial of the key against the entries.
void TestDevicePairing::receivingRefusals_data()
{
    QTest::addColumn<bool>("otherSecret");
    QTest::addColumn<bool>("otherKey");
    QTest::addColumn<QString>("message");
    QTest::newRow("envelope proof under another secret") << true << false << unverifiedSentence;
    QTest::newRow("a key that opens none of the entries")
        << false << true
        << "The key from your other device doesn't open this account's entries. Check that both devices are "
           "signed in to the same Kivo account, then start the setup again.";
}

void TestDevicePairing::receivingRefusals()
{
    QFETCH(bool, otherSecret);
    QFETCH(bool, otherKey);
    QFETCH(QString, message);
    auto receiving = startReceiving({ entry(QStringLiteral("a"), QStringLiteral("alice")) });
    QVERIFY(receiving.phone->joinReceiving(receiving.code));
    // A freshly generated key stands for a phone signed in to something else. Its envelope and
    // proof are in order, so the refusal can come only from the entry that it fails to open.
    const QByteArray sent = otherKey ? VaultCiphertextCodec::generateVaultKey() : receiving.prepared.vaultKey;
    const auto proofSecret
        = otherSecret ? std::optional(DevicePairingCrypto::generatePairingSecret()) : std::nullopt;
    QVERIFY(receiving.phone->approveWithKey(receiving.code, sent, proofSecret));

    awaitTask(receiving.state->pollDesktopPairing());

    QCOMPARE(receiving.state->errorMessage(), message);
    QVERIFY(pairingCleared(*receiving.state));
    // Both checks have to run before the key is stored. A wrong key left in the keychain would
    // outlast the refused pairing and could be picked up later as this account's key.
    QCOMPARE(storedVaultKey(*receiving.device), std::nullopt);
    QCOMPARE(receiving.state->phase(), Phase::recoveryUnlock);
    QVERIFY(receiving.state->providers().isEmpty());
    // Nothing was consumed: the phone still sees its approval.
    QCOMPARE(receiving.phone->status(receiving.code.sessionId), QStringLiteral("approved"));
}

// The reasons for which this computer declines to approve. The first four concern the session on
// offer, the last two the state of the computer itself.
void TestDevicePairing::approvalRefusals_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    QTest::newRow("key proof under another secret") << "other secret" << unverifiedSentence;
    QTest::newRow("no key proof") << "no proof" << unverifiedSentence;
    QTest::newRow("no public key") << "no key"
                                   << "The new device did not provide a valid pairing key.";
    QTest::newRow("a receiving session") << "receiving"
                                         << "This QR code uses a pairing mode that is not supported yet.";
    QTest::newRow("vault locked on this computer")
        << "locked"
        << "Unlock Kivo on your existing device before approving another device.";
    QTest::newRow("expired sign-in")
        << "expired"
        << "Sign in again to make changes. Your codes keep working in the meantime.";
}

void TestDevicePairing::approvalRefusals()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);
    auto giving = startGiving();
    AppState &state = *giving.open.state;
    // The join succeeds even with a proof made under another secret. The mismatch is therefore
    // caught on this computer, which knows the secret from its own QR code.
    if (situation == QLatin1String("other secret"))
        QVERIFY(giving.phone->joinGiving(giving.code, DevicePairingCrypto::generatePairingSecret()));
    else
        QVERIFY(giving.phone->joinGiving(giving.code));
    awaitTask(state.pollDesktopPairing());
    const DevicePairingSession active = *state.activeDesktopPairingSession();
    // The changes are made to a copy passed to approvePairing, while the published session and the
    // server's record stay as they were. Both are compared at the end to show that a refusal
    // alters neither.
    DevicePairingSession offered = active;
    if (situation == QLatin1String("no proof"))
        offered.mobileKeyProof.reset();
    // The key is present but empty, which must be refused just like an absent one.
    if (situation == QLatin1String("no key"))
        offered.mobilePublicKey = QString();
    if (situation == QLatin1String("receiving"))
        offered.mode = DevicePairingMode::desktopTargetMobileSource;
    // The lock and the expired sign-in are set after the poll, so the poll runs normally and the
    // approval alone meets them.
    if (situation == QLatin1String("locked"))
        state.setIsLocalVaultUnlockRequired(true);
    if (situation == QLatin1String("expired"))
        state.setSessionExpiredEmail(giving.open.email());
    // Cleared so that the check below proves that the refused approval sets no message of its own.
    state.setInfoMessage(std::nullopt);

    QVERIFY(!awaitTask(state.approvePairing(offered)));

    QCOMPARE(state.errorMessage(), message);
    QCOMPARE(state.infoMessage(), std::nullopt);
    QVERIFY(!state.isBusy());
    QCOMPARE(state.activeDesktopPairingSession(), active);
    // No approval reached the server.
    QCOMPARE(giving.phone->status(giving.code.sessionId), QStringLiteral("waiting_for_approval"));
}

// A start in the wrong phase is ignored silently: no error, no published pairing and, by the
// backend's count, no session created for either account.
void TestDevicePairing::startsInTheWrongPhaseDoNothing()
{
    // Receiving needs recoveryUnlock, giving vaultReady.
    auto open = openVault(m_backend, {}, {});
    awaitTask(open.state->startDesktopTargetPairing(computerName));
    QCOMPARE(open.state->errorMessage(), std::nullopt);
    QVERIFY(pairingCleared(*open.state));

    const auto prepared = prepareAccount(m_backend);
    auto device = makeDevice(m_backend);
    auto state = launch(*device);
    awaitTask(state->signIn(prepared.account.email, password));
    QCOMPARE(state->phase(), Phase::recoveryUnlock);
    awaitTask(state->startDesktopSourcePairing(computerName));
    QCOMPARE(state->errorMessage(), std::nullopt);
    QVERIFY(pairingCleared(*state));

    QCOMPARE(m_backend.accountData(open.userID()).value("pairingSessions").toInt(), 0);
    QCOMPARE(m_backend.accountData(prepared.account.localId).value("pairingSessions").toInt(), 0);
}

// A second start must replace the session, private key, secret and payload together. A mixture
// would show a QR code whose secret or fingerprint does not belong to the session being polled.
void TestDevicePairing::aNewStartReplacesThePairing()
{
    auto receiving = startReceiving({});
    AppState &state = *receiving.state;
    const auto firstSession = state.activeDesktopPairingSession();
    const auto firstKey = state.activeDesktopPairingPrivateKeyBase64();
    const auto firstSecret = state.activeDesktopPairingSecret();
    const auto firstPayload = state.activeDesktopPairingQRPayload();

    awaitTask(state.startDesktopTargetPairing(computerName));

    QVERIFY(state.activeDesktopPairingSession()->sessionId != firstSession->sessionId);
    QVERIFY(state.activeDesktopPairingPrivateKeyBase64() != firstKey);
    QVERIFY(state.activeDesktopPairingSecret() != firstSecret);
    QVERIFY(state.activeDesktopPairingQRPayload() != firstPayload);
    // Decodes the new payload to make sure that it carries the new secret, not merely a different
    // session ID.
    const auto code = PairingQRCode::decode(state.activeDesktopPairingQRPayload()->toUtf8());
    QCOMPARE(code.pairingSecret, state.activeDesktopPairingSecret());
}

// Both ways of ending give the same message, but the directions differ in what remains: receiving
// clears the pairing, giving keeps the ended session published with its final status.
void TestDevicePairing::expiryAndCancellation_data()
{
    QTest::addColumn<bool>("receivingMode");
    QTest::addColumn<bool>("cancelled"); // false: the session ran out of time
    QTest::newRow("receiving, expired") << true << false;
    QTest::newRow("receiving, cancelled by the phone") << true << true;
    QTest::newRow("giving, expired") << false << false;
    QTest::newRow("giving, cancelled by the phone") << false << true;
}

void TestDevicePairing::expiryAndCancellation()
{
    QFETCH(bool, receivingMode);
    QFETCH(bool, cancelled);
    // Both holders are declared out here so that the objects behind the raw pointers live until
    // the test ends, whichever branch fills them.
    Receiving receiving;
    Giving giving;
    AppState *state = nullptr;
    ScriptedPhone *phone = nullptr;
    QString sessionId;
    if (receivingMode) {
        receiving = startReceiving({});
        state = receiving.state.get();
        phone = receiving.phone.get();
        sessionId = receiving.code.sessionId;
    } else {
        giving = startGiving();
        state = giving.open.state.get();
        phone = giving.phone.get();
        sessionId = giving.code.sessionId;
    }
    // The clock belongs to the shared backend. The guard puts it back even when a failed QVERIFY
    // returns early; otherwise later tests would run with shifted time.
    auto resetClock = qScopeGuard([this] { m_backend.setClockOffset(0); });
    // Moving the backend's clock ahead by 11 * 60 = 660 is enough to outlast the session without
    // waiting for it.
    if (cancelled)
        QVERIFY(phone->cancel(sessionId));
    else
        QVERIFY(m_backend.setClockOffset(11 * 60));

    awaitTask(state->pollDesktopPairing());

    QCOMPARE(state->errorMessage(), expiredSentence);
    if (receivingMode) {
        QVERIFY(pairingCleared(*state));
        QCOMPARE(state->phase(), Phase::recoveryUnlock);
    } else {
        // Giving keeps the ended session published.
        QCOMPARE(state->activeDesktopPairingSession()->status,
            cancelled ? DevicePairingStatus::cancelled : DevicePairingStatus::expired);
        QVERIFY(state->activeDesktopPairingSecret());
        QCOMPARE(state->phase(), Phase::vaultReady);
    }
}

// The key is stored before the session is consumed, which is what makes a lost reply recoverable.
// In the opposite order a consumed session could leave the computer with no key and no way to
// fetch it again.
void TestDevicePairing::lostConsumeReplyStillCompletes()
{
    auto receiving = startReceiving({ entry(QStringLiteral("a"), QStringLiteral("alice")) });
    AppState &state = *receiving.state;
    QVERIFY(receiving.phone->joinReceiving(receiving.code));
    QVERIFY(receiving.phone->approveWithKey(receiving.code, receiving.prepared.vaultKey));

    // The server consumes the session, but its reply never arrives.
    QVERIFY(m_backend.holdReplyAfterHandling(functionPath(QStringLiteral("consumePairingSession"))));
    auto poll = startPoll(state);
    // Waits until the reply is held, which proves that the server has already consumed the
    // session. Advancing the time any earlier could end the call before the server had handled it.
    QVERIFY(QTest::qWaitFor([this] { return m_backend.heldRequestCount() == 1; }, 5000));
    // The device's sleeper is driven by hand: going 1 past the resource timeout makes the call
    // fail as a lost connection without a real wait.
    receiving.device->sleeper->advance(receiving.device->network.resourceTimeout + 1);
    awaitTask(poll->wait());
    QVERIFY(m_backend.releaseHeld());

    // A lost connection shows nothing; the key is stored and the pairing stays.
    QCOMPARE(state.errorMessage(), std::nullopt);
    QCOMPARE(state.phase(), Phase::recoveryUnlock);
    QCOMPARE(storedVaultKey(*receiving.device), receiving.prepared.vaultKey);
    QVERIFY(state.activeDesktopPairingSession());
    QCOMPARE(receiving.phone->status(receiving.code.sessionId), QStringLiteral("consumed"));

    // The next poll reads the consumed session and finishes with that key.
    awaitTask(state.pollDesktopPairing());
    QCOMPARE(state.errorMessage(), std::nullopt);
    QCOMPARE(state.infoMessage(), receivedSentence);
    QCOMPARE(state.phase(), Phase::vaultReady);
    QCOMPARE(providerIDs(state.providers()), QStringList { "a" });
    QVERIFY(pairingCleared(state));
    QVERIFY(state.vaultCacheStore().load(receiving.userID()));
}

// The other side of the lost reply: the poll again finds a consumed session, but no key is stored,
// so it ends the pairing as expired. The stored key is what separates the two cases.
void TestDevicePairing::consumedWithoutAStoredKeyEnds()
{
    auto receiving = startReceiving({});
    QVERIFY(receiving.phone->joinReceiving(receiving.code));
    QVERIFY(receiving.phone->approveWithKey(receiving.code, receiving.prepared.vaultKey));
    // Consumed before this computer ever opened the envelope: it never can now.
    QVERIFY(receiving.phone->consume(receiving.code.sessionId));

    awaitTask(receiving.state->pollDesktopPairing());

    QCOMPARE(receiving.state->errorMessage(), expiredSentence);
    QVERIFY(pairingCleared(*receiving.state));
    QCOMPARE(storedVaultKey(*receiving.device), std::nullopt);
    QCOMPARE(receiving.state->phase(), Phase::recoveryUnlock);
}

// Answers can arrive out of order. The held reply still says waitingForApproval, and publishing it
// after the approval would move the session backwards and offer the same approval again.
void TestDevicePairing::pollAnsweredAfterTheApprovalIsDropped()
{
    auto giving = givingAwaitingApproval();
    AppState &state = *giving.open.state;
    const DevicePairingSession waiting = *state.activeDesktopPairingSession();

    // A poll reads the waiting session, and its answer arrives after the approval.
    QVERIFY(m_backend.holdReplyAfterHandling(functionPath(QStringLiteral("getPairingSession"))));
    auto poll = startPoll(state);
    // The reply must be held before the approval starts, so that it is certain to describe the
    // session as it was before the approval.
    QVERIFY(QTest::qWaitFor([this] { return m_backend.heldRequestCount() == 1; }, 5000));
    QVERIFY(awaitTask(state.approvePairing(waiting)));
    QCOMPARE(state.activeDesktopPairingSession()->status, DevicePairingStatus::approved);
    QVERIFY(m_backend.releaseHeld());
    awaitTask(poll->wait());

    QCOMPARE(state.activeDesktopPairingSession()->status, DevicePairingStatus::approved);
    QCOMPARE(state.errorMessage(), std::nullopt);
    QCOMPARE(state.infoMessage(), giving.phone->name() + QStringLiteral(" setup approved."));
}

// The two calls lie on either side of storing the key. The listing comes before it, so nothing may
// be stored afterwards; the consume call comes after it, so signing out has to remove a key that
// is already there.
void TestDevicePairing::signOutDuringTheCompletion_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("during the listing") << "listing";
    QTest::newRow("during the consume call") << "consume";
}

void TestDevicePairing::signOutDuringTheCompletion()
{
    QFETCH(QString, call);
    auto receiving = startReceiving({ entry(QStringLiteral("a"), QStringLiteral("alice")) });
    AppState &state = *receiving.state;
    QVERIFY(receiving.phone->joinReceiving(receiving.code));
    QVERIFY(receiving.phone->approveWithKey(receiving.code, receiving.prepared.vaultKey));

    // The listing is an ordinary Firestore document request and the other a function call, so
    // their paths are built differently.
    const QString path = call == QLatin1String("listing")
        ? m_backend.documentUrlPath(QStringLiteral("users/%1/providers").arg(receiving.userID()))
        : functionPath(QStringLiteral("consumePairingSession"));
    QVERIFY(m_backend.holdReplyAfterHandling(path));
    auto poll = startPoll(state);
    QVERIFY(QTest::qWaitFor([this] { return m_backend.heldRequestCount() == 1; }, 5000));
    // Signing out happens while the poll is suspended on its request. When the reply is released,
    // the poll resumes in a state that no longer has a user and must notice this before it stores,
    // caches or publishes anything.
    state.signOut();
    QVERIFY(m_backend.releaseHeld());
    awaitTask(poll->wait());

    // The reply that came back finds no one to finish for, and says nothing.
    QCOMPARE(state.phase(), Phase::signedOut);
    QCOMPARE(state.errorMessage(), std::nullopt);
    QCOMPARE(state.infoMessage(), std::nullopt);
    QVERIFY(pairingCleared(state));
    QVERIFY(state.providers().isEmpty());
    QCOMPARE(storedVaultKey(*receiving.device), std::nullopt);
    QVERIFY(!state.vaultCacheStore().load(receiving.userID()));
}

// The row's value is the function's own name, used both to hold the call and to choose which
// operation the test runs.
void TestDevicePairing::signOutDuringTheStartOrTheApproval_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("start") << "createPairingSession";
    QTest::newRow("approval") << "approvePairingSession";
}

void TestDevicePairing::signOutDuringTheStartOrTheApproval()
{
    QFETCH(QString, call);
    const bool approving = call == QLatin1String("approvePairingSession");
    Giving giving;
    OpenVault open;
    AppState *state = nullptr;
    if (approving) {
        giving = givingAwaitingApproval();
        state = giving.open.state.get();
    } else {
        open = openVault(m_backend, {}, {});
        state = open.state.get();
    }
    // Removes whatever message the setup left behind, so that the final check reflects the
    // operation under test.
    state->setInfoMessage(std::nullopt);

    QVERIFY(m_backend.holdReplyAfterHandling(functionPath(call)));
    // Starts as true so that the false expected at the end can only have come from approvePairing.
    bool approved = true;
    // The captures live in this lambda object, not in the coroutine, so it has to stay in scope
    // until the operation has been awaited below.
    auto body = [state, approving, &approved]() -> QCoro::Task<void> {
        if (approving) {
            // A copy held by the coroutine remains valid across the suspension, even though
            // signing out clears the published session in the meantime.
            const DevicePairingSession waiting = *state->activeDesktopPairingSession();
            approved = co_await state->approvePairing(waiting);
        } else {
            co_await state->startDesktopSourcePairing(computerName);
        }
    };
    auto operation = AsyncTask::spawn(body);
    QVERIFY(QTest::qWaitFor([this] { return m_backend.heldRequestCount() == 1; }, 5000));
    state->signOut();
    QVERIFY(m_backend.releaseHeld());
    awaitTask(operation->wait());

    // What the server answered is neither published nor reported.
    QCOMPARE(state->phase(), Phase::signedOut);
    QVERIFY(pairingCleared(*state));
    QCOMPARE(state->errorMessage(), std::nullopt);
    QCOMPARE(state->infoMessage(), std::nullopt);
    // The busy state must end too, although the operation was abandoned halfway; otherwise the
    // next user would find the app blocked.
    QVERIFY(!state->isBusy());
    if (approving)
        QVERIFY(!approved);
}

// A poll's answer counts only if it names the active session. The forged one says expired, so
// accepting it would show an error and clear the pairing; instead, nothing changes.
void TestDevicePairing::pollNamingAnotherSessionChangesNothing()
{
    auto receiving = startReceiving({});
    AppState &state = *receiving.state;
    const DevicePairingSession active = *state.activeDesktopPairingSession();
    DevicePairingSession other = active;
    other.sessionId = QStringLiteral("AnotherSessionAltogether");
    other.status = DevicePairingStatus::expired;
    const QByteArray body
        = QJsonDocument(QJsonObject { { "result", other.toJson() } }).toJson(QJsonDocument::Compact);
    // Despite its name, failNext is used here with status 200 to put a well-formed but different
    // body in place of the next reply.
    QVERIFY(m_backend.failNext(functionPath(QStringLiteral("getPairingSession")), 200, body));
    QSignalSpy changes(&state, &AppState::activeDesktopPairingSessionChanged);

    awaitTask(state.pollDesktopPairing());

    QCOMPARE(changes.count(), 0);
    QCOMPARE(state.activeDesktopPairingSession(), active);
    QCOMPARE(state.errorMessage(), std::nullopt);
    QVERIFY(state.activeDesktopPairingSecret());
}

// The phone cancels first, so the held reply carries a status that would normally raise the
// expired message. The pairing is cleared before it arrives, and the poll must then drop it.
void TestDevicePairing::pollInFlightWhenClearedChangesNothing()
{
    auto receiving = startReceiving({});
    AppState &state = *receiving.state;
    QVERIFY(receiving.phone->cancel(receiving.code.sessionId));

    QVERIFY(m_backend.holdReplyAfterHandling(functionPath(QStringLiteral("getPairingSession"))));
    auto poll = startPoll(state);
    QVERIFY(QTest::qWaitFor([this] { return m_backend.heldRequestCount() == 1; }, 5000));
    state.clearDesktopPairing();
    // Created after the clearing, whose own change signal would otherwise be counted.
    QSignalSpy changes(&state, &AppState::activeDesktopPairingSessionChanged);
    QVERIFY(m_backend.releaseHeld());
    awaitTask(poll->wait());

    // The cancelled session it read is not published, nor reported.
    QCOMPARE(changes.count(), 0);
    QVERIFY(pairingCleared(state));
    QCOMPARE(state.errorMessage(), std::nullopt);
}

void TestDevicePairing::dailyCapHasItsOwnSentence()
{
    auto open = openVault(m_backend, {}, {});
    const QJsonObject request { { "mode", "desktop_source_mobile_target" },
        { "desktopDeviceName", "elsewhere" } };
    // Uses up the account's allowance by calling the function directly with its token, which is
    // quicker than 50 starts through the app. These 50 succeed, and the app's own start is number
    // 51, the one refused.
    for (int i = 0; i < 50; ++i) {
        const auto reply = m_backend.callFunction(
            QStringLiteral("createPairingSession"), request, open.prepared.account.idToken);
        QCOMPARE(reply.status, 200);
    }

    awaitTask(open.state->startDesktopSourcePairing(computerName));

    QCOMPARE(
        open.state->errorMessage(), QStringLiteral("Too many device setup requests. Try again tomorrow."));
    QVERIFY(pairingCleared(*open.state));
}

// A reply that arrives but cannot be decoded is reported to the user, unlike a lost connection
// during a poll, which stays silent.
void TestDevicePairing::undecodableSessionResults_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("creation") << "createPairingSession";
    QTest::newRow("poll") << "getPairingSession";
}

void TestDevicePairing::undecodableSessionResults()
{
    QFETCH(QString, call);
    auto open = openVault(m_backend, {}, {});
    AppState &state = *open.state;
    // A poll needs an active pairing, so that row starts one before the bad reply is armed. The
    // creation row must start with none.
    if (call == QLatin1String("getPairingSession"))
        awaitTask(state.startDesktopSourcePairing(computerName));
    // What must still be published afterwards: the running pairing for the poll, an empty optional
    // for the creation. An undecodable answer neither ends a pairing nor begins one.
    const auto pairing = state.activeDesktopPairingSession();
    // A status no version of the pairing knows.
    const QByteArray body
        = R"({"result":{"sessionId":"s","mode":"desktop_source_mobile_target","status":"paused",)"
          R"("expiresAt":"2030-01-01T00:00:00Z","verificationCode":"1","desktopDeviceName":"x"}})";
    QVERIFY(m_backend.failNext(functionPath(call), 200, body));

    if (call == QLatin1String("getPairingSession"))
        awaitTask(state.pollDesktopPairing());
    else
        awaitTask(state.startDesktopSourcePairing(computerName));

    QCOMPARE(state.errorMessage(), QStringLiteral("The device setup request could not be loaded."));
    QCOMPARE(state.activeDesktopPairingSession(), pairing);
}

// As these tests use no windows, a QCoreApplication is enough; it supplies the event loop that the
// network calls and qWaitFor depend on.
QTEST_GUILESS_MAIN(TestDevicePairing)
#include "tst_devicepairing.moc"
