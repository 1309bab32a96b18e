/*
 * Runs device pairing as a state machine over stored session records. A session starts in create,
 * which also tidies old sessions and enforces a cap per user; the other calls go through
 * withSession, which expires due sessions, loads the caller's own one and lets a lambda check and
 * change it in one transaction. A lambda returns true when the record must be stored and throws
 * BadRequest to refuse. Successful calls answer with the session as sessionJson renders it, so
 * both devices follow progress through the status and the fields filled so far.
 */
#include "backend/PairingFunctions.h"

#include "backend/Encoding.h"
#include "backend/FirestoreValues.h"
#include "backend/FunctionsService.h"

namespace {

constexpr size_t sessionIdLength = 24;
constexpr size_t verificationCodeLength = 6;
constexpr size_t maximumDeviceNameBytes = 200;
constexpr size_t maximumEnvelopeBytes = 4096;
constexpr size_t keyBytes = 32;
constexpr int64_t finishedSessionRetentionSeconds = int64_t(24) * 60 * 60;
// With 49 sessions stored another is accepted; with 50 it is refused. Finished sessions count too
// until create deletes them.
constexpr int64_t maximumSessionsPerUser = 50;

namespace Status {
// These texts are both stored and sent to clients, so changing one affects existing sessions as
// well as clients that compare it.
constexpr const char *pending = "pending";
constexpr const char *waitingForRecipientKey = "waiting_for_recipient_key";
constexpr const char *waitingForApproval = "waiting_for_approval";
constexpr const char *approved = "approved";
constexpr const char *consumed = "consumed";
constexpr const char *expired = "expired";
constexpr const char *cancelled = "cancelled";
} // namespace Status

const char *const notFoundMessage
    = "This device setup request wasn't found. Generate a new QR code and try again.";
const char *const expiredMessage = "This device setup request expired. Generate a new QR code and try again.";
const char *const cancelledMessage
    = "This device setup request was cancelled. Generate a new QR code and try again.";
const char *const completedMessage = "This device setup request was already completed.";
const char *const wrongCodeMessage
    = "The verification code doesn't match this device setup request. Scan the QR code again.";

// Clears only the record in memory: the lambda calling it must return true so that withSession
// stores the result. The device names and the verification code stay.
void wipeKeyMaterial(PairingSessionRecord &session)
{
    session.desktopPublicKey.reset();
    session.mobilePublicKey.reset();
    session.mobileKeyProof.reset();
    session.encryptedVaultKeyEnvelope.reset();
    session.envelopeProof.reset();
}

BadRequest invalid(const std::string &message)
{
    return callableError("INVALID_ARGUMENT", message);
}

// Missing, null, empty and non-string values are all refused with the same message.
std::string requiredText(const nlohmann::json &data, const char *key)
{
    const auto found = data.find(key);
    if (found == data.end() || !found->is_string() || found->get_ref<const std::string &>().empty())
        throw invalid(std::string("The request needs \"") + key + "\" as a text.");
    return found->get<std::string>();
}

// Unlike requiredText, this passes an empty string through as a value. Callers that forbid a field
// test only for presence, so a key sent as "" is still refused.
std::optional<std::string> optionalText(const nlohmann::json &data, const char *key)
{
    const auto found = data.find(key);
    if (found == data.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw invalid(std::string("\"") + key + "\" must be a text.");
    return found->get<std::string>();
}

// Base64 of exactly 32 bytes: a raw X25519 public key or an HMAC-SHA256 proof.
std::string requiredKey(const nlohmann::json &data, const char *key)
{
    // The text is returned as it was sent, not the decoded bytes, because the record and the
    // replies carry base64.
    std::string text = requiredText(data, key);
    const auto bytes = Encoding::base64DecodeStrict(text);
    if (!bytes || bytes->size() != keyBytes)
        throw invalid(std::string("\"") + key + "\" must be base64 of 32 bytes.");
    return text;
}

// Returns the name without outer blanks: for "  Mac " first is 2 and last is 4, giving "Mac". The
// length and control character checks cover the name as sent, so a trailing newline is refused,
// not trimmed.
std::string deviceName(const std::string &name)
{
    const auto first = name.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        throw invalid("The device name is empty.");
    if (name.size() > maximumDeviceNameBytes)
        throw invalid("The device name is too long.");
    for (const char c : name) {
        if (uint8_t(c) < 0x20 || c == 0x7F)
            throw invalid("The device name holds control characters.");
    }
    const auto last = name.find_last_not_of(" \t\r\n");
    return name.substr(first, last - first + 1);
}

// An approved session still counts as open. That lets consume and cancel act on it, while join and
// approve have to test for it themselves.
void requireOpen(const PairingSessionRecord &session)
{
    if (session.status == Status::expired)
        throw callableError("FAILED_PRECONDITION", expiredMessage);
    if (session.status == Status::cancelled)
        throw callableError("FAILED_PRECONDITION", cancelledMessage);
    if (session.status == Status::consumed)
        throw callableError("FAILED_PRECONDITION", completedMessage);
}

// Callers run requireOpen first, so a finished session is reported as expired, cancelled or
// completed even when the code is wrong too.
void requireCode(const PairingSessionRecord &session, const nlohmann::json &data)
{
    const std::string code = requiredText(data, "verificationCode");
    if (!Encoding::constantTimeEquals(code, session.verificationCode))
        throw callableError("PERMISSION_DENIED", wrongCodeMessage);
}

} // namespace

PairingFunctions::PairingFunctions(ServiceContext &context)
    : m_context(context)
{ }

// Unset optional fields are left out, not sent as null, so a client sees by a key's presence
// whether that step has happened.
nlohmann::json PairingFunctions::sessionJson(const PairingSessionRecord &session) const
{
    nlohmann::json json = {
        { "sessionId", session.sessionId },
        { "mode", session.mode },
        { "status", session.status },
        { "expiresAt", FirestoreValues::timestampTextWithoutFraction(session.expiresAtSeconds) },
        { "verificationCode", session.verificationCode },
        { "desktopDeviceName", session.desktopDeviceName },
    };
    const auto add = [&](const char *key, const std::optional<std::string> &value) {
        if (value)
            json[key] = *value;
    };
    add("mobileDeviceName", session.mobileDeviceName);
    add("desktopPublicKey", session.desktopPublicKey);
    add("mobilePublicKey", session.mobilePublicKey);
    add("mobileKeyProof", session.mobileKeyProof);
    add("encryptedVaultKeyEnvelope", session.encryptedVaultKeyEnvelope);
    add("envelopeProof", session.envelopeProof);
    return json;
}

PairingSessionRecord PairingFunctions::loadOwnSession(const UserRecord &user, const nlohmann::json &data)
{
    if (!data.is_object())
        throw invalid("The request data must be an object.");
    const std::string sessionId = requiredText(data, "sessionId");
    // A malformed id gets the same answer as an unknown one and is not looked up in storage.
    if (!Encoding::isSafeIdentifier(sessionId))
        throw callableError("NOT_FOUND", notFoundMessage);
    auto session = m_context.storage.pairingSession(sessionId);
    // Another account's session looks exactly like a missing one.
    if (!session || session->owner != user.uid)
        throw callableError("NOT_FOUND", notFoundMessage);
    return *session;
}

nlohmann::json PairingFunctions::create(const UserRecord &user, const nlohmann::json &data)
{
    if (!data.is_object())
        throw invalid("The request data must be an object.");
    const std::string mode = requiredText(data, "mode");
    if (mode != receiveMode && mode != giveMode)
        throw invalid("Unknown pairing mode.");

    PairingSessionRecord session;
    session.owner = user.uid;
    session.mode = mode;
    session.desktopDeviceName = deviceName(requiredText(data, "desktopDeviceName"));
    // The receiving side supplies a public key. Here that is the desktop, so its key is needed at
    // once; in the other mode the phone brings its key in join, and the session starts by waiting
    // for it.
    if (mode == receiveMode) {
        session.desktopPublicKey = requiredKey(data, "desktopPublicKey");
        session.status = Status::pending;
    } else {
        if (optionalText(data, "desktopPublicKey"))
            throw invalid("A desktop that gives the key sends no public key.");
        session.status = Status::waitingForRecipientKey;
    }
    session.sessionId = Encoding::randomAlphanumeric(sessionIdLength);
    session.verificationCode = Encoding::randomDigits(verificationCodeLength);
    // This one reading of the clock serves as the current time for the whole call. With the
    // default lifetime of 600, a session created at second 1000 expires at 1600.
    session.createdAtSeconds = m_context.clock.nowSeconds();
    session.expiresAtSeconds = session.createdAtSeconds + m_lifetimeSeconds;

    m_context.beforeWrite();
    m_context.storage.inTransaction([&] {
        // The account may have been deleted since its token was checked.
        if (!m_context.storage.userById(user.uid))
            throw callableError("UNAUTHENTICATED", "Unauthenticated: sign in again.");
        // Expiry and deletion run before the count, so old sessions that are due for removal do
        // not use up the cap.
        m_context.storage.expireDuePairingSessions(session.createdAtSeconds);
        m_context.storage.deleteFinishedPairingSessions(
            user.uid, session.createdAtSeconds - finishedSessionRetentionSeconds);
        // Not RESOURCE_EXHAUSTED: clients read that as a busy server worth retrying
        // in a moment, and this cap lifts only as finished sessions age out.
        if (m_context.storage.pairingSessionCount(user.uid) >= maximumSessionsPerUser)
            throw callableError("FAILED_PRECONDITION", "Too many device setup requests. Try again tomorrow.");
        m_context.storage.insertPairingSession(session);
    });
    return sessionJson(session);
}

nlohmann::json PairingFunctions::get(const UserRecord &user, const nlohmann::json &data)
{
    // Even a plain read goes through withSession, so an overdue session is reported as expired and
    // not with its old status. Returning false means there is no change to store.
    return withSession(user, data, [](PairingSessionRecord &) { return false; });
}

// When the phone receives the key, the first phone to join holds the session. When it gives the
// key, a repeated join is accepted until approval and replaces the device name.
nlohmann::json PairingFunctions::join(const UserRecord &user, const nlohmann::json &data)
{
    return withSession(user, data, [&](PairingSessionRecord &session) {
        requireOpen(session);
        requireCode(session, data);
        const std::string name = deviceName(requiredText(data, "mobileDeviceName"));
        if (session.mode == giveMode) {
            // Both values are validated before the status is looked at, so a malformed key is
            // reported as such even if another phone has already joined.
            const std::string publicKey = requiredKey(data, "mobilePublicKey");
            const std::string proof = requiredKey(data, "mobileKeyProof");
            if (session.status != Status::waitingForRecipientKey) {
                // The same phone asking again gets the same answer.
                if (session.status == Status::waitingForApproval && session.mobilePublicKey == publicKey
                    && session.mobileKeyProof == proof)
                    return false;
                throw callableError("FAILED_PRECONDITION",
                    "Another device already joined this setup request. Generate a new QR code and try "
                    "again.");
            }
            session.mobilePublicKey = publicKey;
            session.mobileKeyProof = proof;
        } else {
            // Mere presence is refused, whatever the value, since in this mode the desktop's key
            // is the one in use.
            if (optionalText(data, "mobilePublicKey") || optionalText(data, "mobileKeyProof"))
                throw invalid("A phone that gives the key sends no public key.");
            // After requireOpen the only other status a session in this mode can have is approved.
            if (session.status != Status::pending && session.status != Status::waitingForApproval)
                throw callableError("FAILED_PRECONDITION", "This device setup request was already approved.");
        }
        // Reached only when the checks have passed, for both modes alike.
        session.mobileDeviceName = name;
        session.status = Status::waitingForApproval;
        return true;
    });
}

// In giveMode a phone must have joined with its public key first. In receiveMode the join step may
// be skipped: a pending session can be approved directly, which is why the phone's name may arrive
// here.
nlohmann::json PairingFunctions::approve(const UserRecord &user, const nlohmann::json &data)
{
    return withSession(user, data, [&](PairingSessionRecord &session) {
        requireOpen(session);
        requireCode(session, data);
        const std::string envelope = requiredText(data, "encryptedVaultKeyEnvelope");
        // The envelope is opaque to the server: its size is limited, but its content is neither
        // decoded nor checked.
        if (envelope.size() > maximumEnvelopeBytes)
            throw invalid("The key envelope is too large.");
        const std::string proof = requiredKey(data, "envelopeProof");
        if (session.status == Status::approved)
            throw callableError("FAILED_PRECONDITION", "This device setup request was already approved.");
        if (session.mode == giveMode) {
            if (session.status != Status::waitingForApproval || !session.mobilePublicKey)
                throw callableError("FAILED_PRECONDITION",
                    "The other device hasn't joined this setup yet. Scan the QR code with it first.");
        } else if (const auto name = optionalText(data, "mobileDeviceName")) {
            // Without a name in the request, the one stored by join stays.
            session.mobileDeviceName = deviceName(*name);
        }
        session.encryptedVaultKeyEnvelope = envelope;
        session.envelopeProof = proof;
        session.status = Status::approved;
        return true;
    });
}

// The reply is built after the wipe, so even the first consume returns no envelope. The receiving
// device has to fetch it with get while the session is approved, and consume only once it has it.
nlohmann::json PairingFunctions::consume(const UserRecord &user, const nlohmann::json &data)
{
    return withSession(user, data, [&](PairingSessionRecord &session) {
        // Must come before requireOpen, which would refuse a consumed session.
        if (session.status == Status::consumed)
            return false; // A repeated consume (a lost reply retried) succeeds.
        requireOpen(session);
        if (session.status != Status::approved)
            throw callableError("FAILED_PRECONDITION", "This device setup request isn't approved yet.");
        session.status = Status::consumed;
        wipeKeyMaterial(session);
        return true;
    });
}

// Works from any open status, including approved, and wipes what was relayed so far. Repeating it
// succeeds, while an expired or consumed session is refused with its own message.
nlohmann::json PairingFunctions::cancel(const UserRecord &user, const nlohmann::json &data)
{
    return withSession(user, data, [&](PairingSessionRecord &session) {
        if (session.status == Status::cancelled)
            return false;
        requireOpen(session);
        session.status = Status::cancelled;
        wipeKeyMaterial(session);
        return true;
    });
}

nlohmann::json PairingFunctions::withSession(const UserRecord &user, const nlohmann::json &data,
    const std::function<bool(PairingSessionRecord &)> &change)
{
    // Both live outside the lambda because they are needed after the transaction: the session for
    // the reply, the refusal for the throw.
    PairingSessionRecord session;
    std::optional<BadRequest> refusal;
    m_context.storage.inTransaction([&] {
        // Runs before the load, so the status that the lambda checks already reflects the current
        // time.
        m_context.storage.expireDuePairingSessions(m_context.clock.nowSeconds());
        // Sits outside the inner try, so a session that is not found or a malformed request leaves
        // the transaction as an exception and is not kept as a refusal.
        session = loadOwnSession(user, data);
        // A refusal still commits an expiry found on the way; a change writes
        // only once all its checks passed.
        try {
            // A lambda that returns false must leave the record as it was loaded, because the
            // reply below is built from it whether or not it was stored.
            if (change(session))
                m_context.storage.updatePairingSession(session);
        } catch (const BadRequest &error) {
            // Keeping a copy lets the lambda end normally, so the transaction commits. Other
            // exception types are not caught here.
            refusal = error;
        }
    });
    // Thrown only after the commit; changes the lambda made before refusing are dropped with the
    // local record.
    if (refusal)
        throw *refusal;
    return sessionJson(session);
}
