/*
 * Answers four JSON POST methods for password accounts: creating one, signing in, asking for a
 * reset code and redeeming it. Each request enters through handle, which picks the method by
 * subpath, checks the API key and parses the body; the method then returns the success body or
 * throws BadRequest, which handle turns into the error reply. Accounts, tokens and reset codes go
 * through the shared ServiceContext, while failed sign-ins are counted in memory under m_mutex.
 * The lowercased address from readEmail keys both the account lookup and the failure count, so a
 * reset can lift a lockout that sign-in caused.
 */
#include "backend/IdentityService.h"

#include "backend/Encoding.h"
#include "backend/HttpReplies.h"

#include <algorithm>

namespace {

// Counted in code points, while the password maximum below is counted in bytes.
constexpr size_t minimumPasswordLength = 6;
constexpr size_t maximumPasswordBytes = 4096;
constexpr size_t maximumEmailLength = 254;
// The comparison in isLockedOut is >=, so after five failures inside the window a sixth try is
// refused even with the right password.
constexpr int maximumFailedAttempts = 5;
constexpr int64_t failedAttemptWindowMicros = 15LL * 60 * 1'000'000;
// One hour is 3,600,000,000 microseconds, more than a 32-bit int holds, so the LL keeps the
// product in 64 bits. The console line in sendOobCode spells out the 60 minutes and has to change
// with this value.
constexpr int64_t resetCodeLifetimeMicros = 60LL * 60 * 1'000'000;
constexpr size_t userIdLength = 28;

const char *const tooManyAttempts
    = "TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled due to many failed "
      "login attempts. You can immediately restore it by resetting your password or you can try again later.";

// Returns the error for the caller to throw. Through handle only the 400 and the message reach the
// client; the status name is not part of an identity reply.
BadRequest identityError(const std::string &message)
{
    return BadRequest(400, "INVALID_ARGUMENT", message);
}

// An absent key and a null both give nullopt, a value of another type throws, and an empty string
// comes back as a value. Callers test for empty themselves where it should count as missing.
std::optional<std::string> optionalString(const nlohmann::json &body, const char *key)
{
    const auto found = body.find(key);
    if (found == body.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw identityError(
            std::string("INVALID_ARGUMENT : Invalid value at '") + key + "', a string is expected");
    return found->get<std::string>();
}

// Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10. The two
// bytes C3 A9 count as one: C3 & C0 is C0, but A9 & C0 is 80.
size_t codePointCount(const std::string &text)
{
    return size_t(
        std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

// Checks the rough shape of an address, not its full syntax: bounded length, no spaces or control
// characters, exactly one @ with text before it, and a dotted domain.
bool isPlausibleEmail(const std::string &email)
{
    if (email.empty() || email.size() > maximumEmailLength)
        return false;
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // below 0x20, refusing every non-ASCII address.
    if (std::any_of(email.begin(), email.end(), [](char c) { return uint8_t(c) <= 0x20 || c == 0x7F; }))
        return false;
    const auto at = email.find('@');
    if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos)
        return false;
    const std::string domain = email.substr(at + 1);
    const auto dot = domain.rfind('.');
    return dot != std::string::npos && dot > 0 && dot + 1 < domain.size() && domain.front() != '.';
}

} // namespace

// One process-wide lock covers the text, the newline and the flush, so lines from concurrent
// requests do not mix. The flush makes the line appear at once even when stdout is a pipe.
void printConsoleLine(const std::string &line)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

IdentityService::IdentityService(ServiceContext &context)
    : m_context(context)
{ }

// Lowers only A to Z, so the result does not depend on the locale and UTF-8 bytes pass through
// unchanged.
std::string IdentityService::normalizedEmail(const std::string &email)
{
    std::string lowered = email;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lowered;
}

void IdentityService::handle(
    const httplib::Request &request, httplib::Response &response, std::string_view subpath)
{
    using Method = nlohmann::json (IdentityService::*)(const nlohmann::json &);
    // The transparent std::less<> lets find take the string_view without building a std::string
    // first.
    static const std::map<std::string, Method, std::less<>> methods = {
        { "/v1/accounts:signUp", &IdentityService::signUp },
        { "/v1/accounts:signInWithPassword", &IdentityService::signInWithPassword },
        { "/v1/accounts:sendOobCode", &IdentityService::sendOobCode },
        { "/v1/accounts:resetPassword", &IdentityService::resetPassword },
    };
    const auto method = methods.find(subpath);
    if (method == methods.end()) {
        HttpReplies::sendIdentityError(response, 404, "NOT_FOUND : Unknown identity method");
        return;
    }
    if (request.method != "POST") {
        HttpReplies::sendIdentityError(response, 405, "INVALID_ARGUMENT : Only POST is supported");
        return;
    }
    if (!request.has_param("key")) {
        HttpReplies::sendIdentityError(
            response, 403, "API_KEY_INVALID : The request is missing a valid API key.");
        return;
    }
    if (!Encoding::constantTimeEquals(request.get_param_value("key"), m_context.options.apiKey)) {
        HttpReplies::sendIdentityError(
            response, 400, "API_KEY_INVALID : API key not valid. Please pass a valid API key.");
        return;
    }
    // Anything but a JSON object ends here, so the methods can look up keys in the body without
    // checking its type.
    const auto body = HttpReplies::parseObject(request.body);
    if (!body) {
        HttpReplies::sendIdentityError(response, 400, "INVALID_ARGUMENT : Invalid JSON payload received.");
        return;
    }
    try {
        // The method runs before sendJson is entered, so when it throws, no success reply has been
        // started and the catch block writes the only one. Exceptions other than BadRequest leave
        // handle.
        HttpReplies::sendJson(response, 200, (this->*(method->second))(*body));
    } catch (const BadRequest &error) {
        HttpReplies::sendIdentityError(response, error.httpStatus(), error.what());
    }
}

// The caller picks the code for a missing or empty address: sign-up answers MISSING_EMAIL, sign-in
// INVALID_EMAIL. The result is normalized, so it can be used directly as a lookup key.
std::string IdentityService::readEmail(const nlohmann::json &body, const char *missingCode)
{
    const auto email = optionalString(body, "email");
    if (!email || email->empty())
        throw identityError(missingCode);
    if (!isPlausibleEmail(*email))
        throw identityError("INVALID_EMAIL");
    return normalizedEmail(*email);
}

// Applied wherever a password is set, before it is hashed. Six two-byte letters are 12 bytes but 6
// code points, so they pass the minimum.
void IdentityService::checkNewPassword(const std::string &password)
{
    if (codePointCount(password) < minimumPasswordLength)
        throw identityError("WEAK_PASSWORD : Password should be at least 6 characters");
    if (password.size() > maximumPasswordBytes)
        throw identityError("INVALID_PASSWORD : Password is too long");
}

nlohmann::json IdentityService::signUp(const nlohmann::json &body)
{
    const std::string email = readEmail(body, "MISSING_EMAIL");
    const auto password = optionalString(body, "password");
    if (!password || password->empty())
        throw identityError("MISSING_PASSWORD");
    checkNewPassword(*password);

    UserRecord user;
    user.uid = Encoding::randomAlphanumeric(userIdLength);
    user.email = email;
    // Hashing comes before the transaction so that storage is not held during slow work; the price
    // is a wasted hash when the address is already taken.
    user.passwordHash = m_context.passwordHasher.hash(*password);
    user.createdAtMicros = m_context.clock.nowMicros();

    // The user and its document are written in one transaction, so an account does not appear
    // without its document. A refused insert returns before the document is written, and the flag
    // carries that result out to the throw below.
    bool created = false;
    m_context.storage.inTransaction([&] {
        created = m_context.storage.insertUser(user);
        if (!created)
            return;
        StoredDocument account;
        account.path = "users/" + user.uid;
        account.fields = { { "email", { { "stringValue", email } } },
            { "hasWrappedVaultKey", { { "booleanValue", false } } } };
        account.createTimeMicros = account.updateTimeMicros = user.createdAtMicros;
        m_context.storage.putDocument(account, user.uid);
    });
    if (!created)
        throw identityError("EMAIL_EXISTS");

    // Tokens are issued only once the account is stored. The expiresIn value is the number of
    // seconds sent as a string.
    return {
        { "kind", "identitytoolkit#SignupNewUserResponse" },
        { "idToken", m_context.tokens.issueIdToken(user) },
        { "email", user.email },
        { "refreshToken", m_context.tokens.issueRefreshToken(m_context.storage, user) },
        { "expiresIn", std::to_string(m_context.tokens.idTokenLifetimeSeconds()) },
        { "localId", user.uid },
    };
}

nlohmann::json IdentityService::signInWithPassword(const nlohmann::json &body)
{
    const std::string email = readEmail(body, "INVALID_EMAIL");
    const auto password = optionalString(body, "password");
    if (!password || password->empty())
        throw identityError("MISSING_PASSWORD");

    const auto user = m_context.storage.userByEmail(email);
    if (!user)
        throw identityError("INVALID_LOGIN_CREDENTIALS");
    // Checked before verify, so a locked address costs no hash work. A try refused here is not
    // recorded, so it does not prolong the lockout.
    if (isLockedOut(email))
        throw BadRequest(400, "INVALID_ARGUMENT", tooManyAttempts);
    if (!m_context.passwordHasher.verify(*password, user->passwordHash)) {
        recordFailedAttempt(email);
        throw identityError("INVALID_LOGIN_CREDENTIALS");
    }
    // The count is cleared before the disabled check, because the password was right. A caller
    // learns that an account is disabled only after giving its password.
    forgetFailedAttempts(email);
    if (user->disabled)
        throw identityError("USER_DISABLED : The user account has been disabled by an administrator.");

    m_context.beforeWrite();
    std::string refreshToken;
    m_context.storage.inTransaction([&] {
        // The account may have been deleted while the password was checked.
        if (!m_context.storage.userById(user->uid))
            throw identityError("INVALID_LOGIN_CREDENTIALS");
        refreshToken = m_context.tokens.issueRefreshToken(m_context.storage, *user);
    });

    return {
        { "kind", "identitytoolkit#VerifyPasswordResponse" },
        { "localId", user->uid },
        { "email", user->email },
        { "displayName", "" },
        { "idToken", m_context.tokens.issueIdToken(*user) },
        { "registered", true },
        { "refreshToken", refreshToken },
        { "expiresIn", std::to_string(m_context.tokens.idTokenLifetimeSeconds()) },
    };
}

nlohmann::json IdentityService::sendOobCode(const nlohmann::json &body)
{
    const auto requestType = optionalString(body, "requestType");
    if (!requestType || requestType->empty())
        throw identityError("MISSING_REQ_TYPE");
    if (*requestType != "PASSWORD_RESET")
        throw identityError("INVALID_REQ_TYPE : Only PASSWORD_RESET is supported");
    const std::string email = readEmail(body, "MISSING_EMAIL");

    // An unknown address gets the same answer, so the reply does not tell
    // which addresses have accounts.
    const auto user = m_context.storage.userByEmail(email);
    // A disabled account is treated like an unknown one: no code, same reply.
    if (user && !user->disabled) {
        m_context.beforeWrite();
        // 24 bytes are a multiple of 3, so they encode to exactly 32 characters with no padding.
        const std::string code = Encoding::base64UrlEncode(Encoding::randomBytes(24));
        bool stored = false;
        m_context.storage.inTransaction([&] {
            // An account deleted meanwhile gets no code, and the same answer.
            if (!m_context.storage.userById(user->uid))
                return;
            // Storage receives the digest, not the code, so resetPassword must digest the incoming
            // code with the same function to find it.
            m_context.storage.insertResetCode(TokenService::refreshTokenDigest(code), user->uid,
                m_context.clock.nowMicros() + resetCodeLifetimeMicros);
            stored = true;
        });
        // Printing waits until the transaction is over, so the operator does not see a code that
        // was never stored.
        if (stored) {
            // A local server has no mail service: the operator reads the code here.
            printConsoleLine("password reset code for " + email + ": " + code + " (valid for 60 minutes)");
            if (m_keepResetCodes) {
                std::lock_guard lock(m_mutex);
                m_lastResetCodes[email] = code;
            }
        }
    }
    return { { "kind", "identitytoolkit#GetOobConfirmationCodeResponse" }, { "email", email } };
}

// Without newPassword this only checks the code and returns its address, leaving the code usable.
// With one it also sets the password and uses the code up.
nlohmann::json IdentityService::resetPassword(const nlohmann::json &body)
{
    const auto code = optionalString(body, "oobCode");
    if (!code || code->empty())
        throw identityError("MISSING_OOB_CODE");
    // An empty newPassword is still a value, so it fails the length check instead of turning the
    // call into a mere check of the code.
    const auto newPassword = optionalString(body, "newPassword");
    if (newPassword)
        checkNewPassword(*newPassword);

    const std::string digest = TokenService::refreshTokenDigest(*code);
    std::optional<UserRecord> user;
    // Fills user anew on each call, so code after it works with the record just read. A code whose
    // expiry equals the current time has already expired.
    const auto checkCode = [&] {
        const auto stored = m_context.storage.resetCode(digest);
        if (!stored)
            throw identityError("INVALID_OOB_CODE");
        if (stored->expiresAtMicros <= m_context.clock.nowMicros())
            throw identityError("EXPIRED_OOB_CODE");
        user = m_context.storage.userById(stored->uid);
        if (!user)
            throw identityError("INVALID_OOB_CODE");
        if (user->disabled)
            throw identityError("USER_DISABLED");
    };
    // This first run turns bad codes away before the costly hash and is the whole check when no
    // new password was sent.
    checkCode();
    if (newPassword) {
        // Hash outside the transaction: it is slow on purpose.
        const std::string passwordHash = m_context.passwordHasher.hash(*newPassword);
        m_context.storage.inTransaction([&] {
            checkCode(); // still unused: two resets with one code get one winner
            // A new password ends every session: older tokens are refused from now on.
            m_context.storage.updatePassword(user->uid, passwordHash);
            m_context.storage.deleteResetCodes(user->uid);
        });
    }
    // Keeps the promise in tooManyAttempts that a reset restores access at once.
    if (newPassword)
        forgetFailedAttempts(user->email);
    return { { "kind", "identitytoolkit#ResetPasswordResponse" }, { "email", user->email },
        { "requestType", "PASSWORD_RESET" } };
}

// Times are appended as failures happen, so the oldest is in front and trimming can stop at the
// first one inside the window. At minute 20 the window starts at minute 5: a failure at minute 4
// is dropped, one at minute 5 stays.
bool IdentityService::isLockedOut(const std::string &email)
{
    std::lock_guard lock(m_mutex);
    auto found = m_failedAttempts.find(email);
    if (found == m_failedAttempts.end())
        return false;
    auto &attempts = found->second;
    const int64_t windowStart = m_context.clock.nowMicros() - failedAttemptWindowMicros;
    while (!attempts.empty() && attempts.front() < windowStart)
        attempts.pop_front();
    // Removing the emptied entry keeps the map from holding addresses whose failures have aged
    // out. The attempts reference is dead after the erase.
    if (attempts.empty()) {
        m_failedAttempts.erase(found);
        return false;
    }
    return int(attempts.size()) >= maximumFailedAttempts;
}

// The first failure creates the entry. Only the five newest times are kept, which is all
// isLockedOut needs and bounds the memory per address.
void IdentityService::recordFailedAttempt(const std::string &email)
{
    std::lock_guard lock(m_mutex);
    auto &attempts = m_failedAttempts[email];
    attempts.push_back(m_context.clock.nowMicros());
    while (int(attempts.size()) > maximumFailedAttempts)
        attempts.pop_front();
}

// Erasing an address with no entry does nothing, so callers need not check first.
void IdentityService::forgetFailedAttempts(const std::string &email)
{
    std::lock_guard lock(m_mutex);
    m_failedAttempts.erase(email);
}

// Finds a code only if keeping was switched on before it was sent. Entries are replaced by newer
// codes but not removed on use or expiry, so a returned code may no longer work.
std::optional<std::string> IdentityService::lastResetCode(const std::string &email)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_lastResetCodes.find(normalizedEmail(email));
    if (found == m_lastResetCodes.end())
        return std::nullopt;
    return found->second;
}
