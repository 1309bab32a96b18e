/*
 * Stores accounts, refresh tokens, reset codes, documents and pairing sessions in one SQLite
 * database. Most methods hold the database mutex while they run their SQL and copy rows into plain
 * records, so results stay valid after the lock is gone. Schema creation and account deletion go
 * through a transaction instead, and callers can group work of their own the same way. Expiry
 * times are stored here but not enforced on lookup; callers compare them or ask for due pairing
 * sessions to be marked.
 */
#include "backend/Storage.h"

namespace {

// Written into a new database and compared on each opening; a higher stored number stops the
// server from using the file.
constexpr int64_t schemaVersion = 1;

// Reads by position, so the indexes must follow the column order in userColumns. A column added in
// the middle there shifts each number after it.
UserRecord readUser(Database::Query &row)
{
    UserRecord user;
    user.uid = row.text(0);
    user.email = row.text(1);
    user.passwordHash = row.text(2);
    user.disabled = row.integer(3) != 0;
    user.tokenGeneration = row.integer(4);
    user.createdAtMicros = row.integer(5);
    user.vaultKeyCheck = row.optionalText(6);
    return user;
}

StoredDocument readDocument(Database::Query &row)
{
    StoredDocument document;
    document.path = row.text(0);
    // With exceptions turned off, text that does not parse yields a discarded value. That and any
    // JSON other than an object become an empty object, so callers can rely on fields being one.
    document.fields = nlohmann::json::parse(row.text(1), nullptr, false);
    if (!document.fields.is_object())
        document.fields = nlohmann::json::object();
    document.createTimeMicros = row.integer(2);
    document.updateTimeMicros = row.integer(3);
    return document;
}

// Positions follow sessionColumns. Columns 8 to 13 may be NULL and are read as optionals, since
// they are filled in as the pairing goes on.
PairingSessionRecord readSession(Database::Query &row)
{
    PairingSessionRecord session;
    session.sessionId = row.text(0);
    session.owner = row.text(1);
    session.mode = row.text(2);
    session.status = row.text(3);
    session.createdAtSeconds = row.integer(4);
    session.expiresAtSeconds = row.integer(5);
    session.verificationCode = row.text(6);
    session.desktopDeviceName = row.text(7);
    session.mobileDeviceName = row.optionalText(8);
    session.desktopPublicKey = row.optionalText(9);
    session.mobilePublicKey = row.optionalText(10);
    session.mobileKeyProof = row.optionalText(11);
    session.encryptedVaultKeyEnvelope = row.optionalText(12);
    session.envelopeProof = row.optionalText(13);
    return session;
}

// The trailing space matters: callers append their WHERE clause directly.
constexpr const char *userColumns
    = "SELECT uid, email, password_hash, disabled, token_generation, created_at, vault_key_check FROM users ";
constexpr const char *sessionColumns
    = "SELECT session_id, owner, mode, status, created_at, expires_at, verification_code, "
      "desktop_device_name, mobile_device_name, desktop_public_key, mobile_public_key, mobile_key_proof, "
      "encrypted_vault_key_envelope, envelope_proof FROM pairing_sessions ";

} // namespace

// Splits at the last slash: "users/abc/items/x" gives "users/abc/items" and "x". A path without a
// slash gets an empty parent and is itself the id.
std::pair<std::string, std::string> splitDocumentPath(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return { std::string(), path };
    return { path.substr(0, slash), path.substr(slash + 1) };
}

Storage::Storage(const std::string &databasePath)
    : m_database(databasePath)
{
    // Runs in the constructor, so a storage object that exists has its tables, and a database that
    // is too new throws before anyone can use it.
    createSchema();
}

void Storage::createSchema()
{
    // Tables, indexes and the version row are committed together at the end. IF NOT EXISTS makes
    // reopening harmless but does not alter a table already there, so a column added to these
    // statements will not reach existing databases by itself.
    Database::Transaction transaction(m_database);
    m_database.execute("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL)");
    m_database.execute("CREATE TABLE IF NOT EXISTS users ("
                       " uid TEXT PRIMARY KEY,"
                       " email TEXT NOT NULL UNIQUE,"
                       " password_hash TEXT NOT NULL,"
                       " disabled INTEGER NOT NULL DEFAULT 0,"
                       " token_generation INTEGER NOT NULL DEFAULT 0,"
                       " created_at INTEGER NOT NULL,"
                       " vault_key_check TEXT)");
    // Holds just the id and the time of deletion, and outlives the account's other rows.
    m_database.execute(
        "CREATE TABLE IF NOT EXISTS deleted_users (uid TEXT PRIMARY KEY, deleted_at INTEGER NOT NULL)");
    // Each token keeps the generation it was issued under, to be compared later with the account's
    // current one.
    m_database.execute("CREATE TABLE IF NOT EXISTS refresh_tokens ("
                       " digest BLOB PRIMARY KEY,"
                       " uid TEXT NOT NULL,"
                       " token_generation INTEGER NOT NULL,"
                       " issued_at INTEGER NOT NULL)");
    m_database.execute("CREATE INDEX IF NOT EXISTS refresh_tokens_by_uid ON refresh_tokens (uid)");
    m_database.execute("CREATE TABLE IF NOT EXISTS reset_codes ("
                       " digest BLOB PRIMARY KEY,"
                       " uid TEXT NOT NULL,"
                       " expires_at INTEGER NOT NULL)");
    m_database.execute("CREATE INDEX IF NOT EXISTS reset_codes_by_uid ON reset_codes (uid)");
    m_database.execute("CREATE TABLE IF NOT EXISTS documents ("
                       " path TEXT PRIMARY KEY,"
                       " parent TEXT NOT NULL,"
                       " document_id TEXT NOT NULL,"
                       " owner TEXT NOT NULL,"
                       " fields TEXT NOT NULL,"
                       " create_time INTEGER NOT NULL,"
                       " update_time INTEGER NOT NULL)");
    // Matches both the filter and the sort order of listDocuments, so a page can be read from the
    // index without sorting the collection.
    m_database.execute("CREATE INDEX IF NOT EXISTS documents_by_parent ON documents (parent, document_id)");
    m_database.execute("CREATE INDEX IF NOT EXISTS documents_by_owner ON documents (owner)");
    m_database.execute("CREATE TABLE IF NOT EXISTS pairing_sessions ("
                       " session_id TEXT PRIMARY KEY,"
                       " owner TEXT NOT NULL,"
                       " mode TEXT NOT NULL,"
                       " status TEXT NOT NULL,"
                       " created_at INTEGER NOT NULL,"
                       " expires_at INTEGER NOT NULL,"
                       " verification_code TEXT NOT NULL,"
                       " desktop_device_name TEXT NOT NULL,"
                       " mobile_device_name TEXT,"
                       " desktop_public_key TEXT,"
                       " mobile_public_key TEXT,"
                       " mobile_key_proof TEXT,"
                       " encrypted_vault_key_envelope TEXT,"
                       " envelope_proof TEXT)");
    m_database.execute("CREATE INDEX IF NOT EXISTS pairing_sessions_by_owner ON pairing_sessions (owner)");

    auto version = m_database.query("SELECT value FROM meta WHERE key = 'schema_version'");
    // A new database has no version row and gets one. A number equal to or below the current one
    // is accepted and left as it is.
    if (version.next()) {
        if (version.integer(0) > schemaVersion)
            throw DatabaseError("the database was written by a newer kivo-backend");
    } else {
        m_database.query("INSERT INTO meta (key, value) VALUES ('schema_version', ?1)")
            .bind(1, schemaVersion)
            .run();
    }
    transaction.commit();
}

// The commit is reached only if the work returns normally; an exception from it leaves before that
// line.
void Storage::inTransaction(const std::function<void()> &work)
{
    Database::Transaction transaction(m_database);
    work();
    transaction.commit();
}

std::optional<UserRecord> Storage::userById(const std::string &uid)
{
    // Declared before the query, so it is destroyed after it: the row is read and its statement
    // ended while the mutex is still held. The other lookups keep the same order.
    std::lock_guard lock(m_database.mutex());
    // Built once, on the first call, and kept so that the pointer given to the query stays valid.
    static const std::string sql = std::string(userColumns) + "WHERE uid = ?1";
    auto row = m_database.query(sql.c_str());
    row.bind(1, uid);
    if (!row.next())
        return std::nullopt;
    return readUser(row);
}

std::optional<UserRecord> Storage::userByEmail(const std::string &email)
{
    std::lock_guard lock(m_database.mutex());
    // The address is compared as given, with no folding of case here, so callers must pass it in
    // the same form in which it was inserted.
    static const std::string sql = std::string(userColumns) + "WHERE email = ?1";
    auto row = m_database.query(sql.c_str());
    row.bind(1, email);
    if (!row.next())
        return std::nullopt;
    return readUser(row);
}

// Returns false only for an address already in use. A repeated uid gets past this check and breaks
// the primary key in the insert.
bool Storage::insertUser(const UserRecord &user)
{
    // One lock covers both the check and the insert, so no other thread using this mutex can take
    // the address in between. The inner braces end the SELECT before the INSERT starts.
    std::lock_guard lock(m_database.mutex());
    {
        auto existing = m_database.query("SELECT 1 FROM users WHERE email = ?1");
        existing.bind(1, user.email);
        if (existing.next())
            return false;
    }
    m_database
        .query("INSERT INTO users (uid, email, password_hash, disabled, token_generation, created_at, "
               "vault_key_check) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(1, user.uid)
        .bind(2, user.email)
        .bind(3, user.passwordHash)
        .bind(4, int64_t(user.disabled))
        .bind(5, user.tokenGeneration)
        .bind(6, user.createdAtMicros)
        .bindOptional(7, user.vaultKeyCheck)
        .run();
    return true;
}

// Hash and generation change in a single statement, so there is no moment when the new password is
// set but tokens of the old generation still count as current. An unknown uid changes nothing and
// is not reported.
void Storage::updatePassword(const std::string &uid, const std::string &passwordHash)
{
    std::lock_guard lock(m_database.mutex());
    m_database
        .query("UPDATE users SET password_hash = ?2, token_generation = token_generation + 1 WHERE uid = ?1")
        .bind(1, uid)
        .bind(2, passwordHash)
        .run();
}

// Leaves the generation alone, so refresh tokens issued before an account was disabled work again
// once it is enabled.
void Storage::setDisabled(const std::string &uid, bool disabled)
{
    std::lock_guard lock(m_database.mutex());
    m_database.query("UPDATE users SET disabled = ?2 WHERE uid = ?1")
        .bind(1, uid)
        .bind(2, int64_t(disabled))
        .run();
}

// Outdates all the account's earlier refresh tokens without touching their rows. Adding one inside
// SQL avoids reading the number first and writing back a stale value.
void Storage::raiseTokenGeneration(const std::string &uid)
{
    std::lock_guard lock(m_database.mutex());
    m_database.query("UPDATE users SET token_generation = token_generation + 1 WHERE uid = ?1")
        .bind(1, uid)
        .run();
}

void Storage::setVaultKeyCheck(const std::string &uid, const std::string &check)
{
    std::lock_guard lock(m_database.mutex());
    m_database.query("UPDATE users SET vault_key_check = ?2 WHERE uid = ?1")
        .bind(1, uid)
        .bind(2, check)
        .run();
}

// The tables declare no foreign keys, so nothing cascades: each table with rows of a user needs
// its own DELETE here, and a new one must be added to the list. The shared transaction keeps an
// account from being half removed.
void Storage::deleteUserAndData(const std::string &uid, int64_t nowMicros)
{
    Database::Transaction transaction(m_database);
    // A repeated deletion keeps the first recorded time instead of failing on the primary key.
    m_database.query("INSERT OR IGNORE INTO deleted_users (uid, deleted_at) VALUES (?1, ?2)")
        .bind(1, uid)
        .bind(2, nowMicros)
        .run();
    m_database.query("DELETE FROM documents WHERE owner = ?1").bind(1, uid).run();
    m_database.query("DELETE FROM pairing_sessions WHERE owner = ?1").bind(1, uid).run();
    m_database.query("DELETE FROM refresh_tokens WHERE uid = ?1").bind(1, uid).run();
    m_database.query("DELETE FROM reset_codes WHERE uid = ?1").bind(1, uid).run();
    m_database.query("DELETE FROM users WHERE uid = ?1").bind(1, uid).run();
    transaction.commit();
}

bool Storage::wasDeleted(const std::string &uid)
{
    std::lock_guard lock(m_database.mutex());
    auto row = m_database.query("SELECT 1 FROM deleted_users WHERE uid = ?1");
    row.bind(1, uid);
    return row.next();
}

// The digest is the primary key, so inserting the same one twice is an error, while an account may
// hold many tokens at once.
void Storage::insertRefreshToken(
    const std::string &digest, const std::string &uid, int64_t generation, int64_t issuedAtMicros)
{
    std::lock_guard lock(m_database.mutex());
    m_database
        .query(
            "INSERT INTO refresh_tokens (digest, uid, token_generation, issued_at) VALUES (?1, ?2, ?3, ?4)")
        .bindBlob(1, digest)
        .bind(2, uid)
        .bind(3, generation)
        .bind(4, issuedAtMicros)
        .run();
}

std::optional<RefreshTokenRecord> Storage::refreshToken(const std::string &digest)
{
    std::lock_guard lock(m_database.mutex());
    auto row = m_database.query("SELECT uid, token_generation FROM refresh_tokens WHERE digest = ?1");
    // Bound as a blob, as on insert: SQLite never treats a text value and a blob as equal, so a
    // plain text bind would find nothing.
    row.bindBlob(1, digest);
    if (!row.next())
        return std::nullopt;
    return RefreshTokenRecord { row.text(0), row.integer(1) };
}

int64_t Storage::refreshTokenCount(const std::string &uid)
{
    std::lock_guard lock(m_database.mutex());
    auto row = m_database.query("SELECT COUNT(*) FROM refresh_tokens WHERE uid = ?1");
    row.bind(1, uid);
    // COUNT(*) yields a row even when nothing matches, so an unknown uid gives 0 through the
    // normal path.
    return row.next() ? row.integer(0) : 0;
}

// Only the digest must be unique, so a new code does not replace earlier ones of the same account;
// deleteResetCodes clears them.
void Storage::insertResetCode(const std::string &digest, const std::string &uid, int64_t expiresAtMicros)
{
    std::lock_guard lock(m_database.mutex());
    m_database.query("INSERT INTO reset_codes (digest, uid, expires_at) VALUES (?1, ?2, ?3)")
        .bindBlob(1, digest)
        .bind(2, uid)
        .bind(3, expiresAtMicros)
        .run();
}

int64_t Storage::resetCodeCount(const std::string &uid)
{
    std::lock_guard lock(m_database.mutex());
    auto row = m_database.query("SELECT COUNT(*) FROM reset_codes WHERE uid = ?1");
    row.bind(1, uid);
    return row.next() ? row.integer(0) : 0;
}

// Finds a code whether or not it has expired. The caller must compare the returned time with the
// clock.
std::optional<ResetCodeRecord> Storage::resetCode(const std::string &digest)
{
    std::lock_guard lock(m_database.mutex());
    auto row = m_database.query("SELECT uid, expires_at FROM reset_codes WHERE digest = ?1");
    row.bindBlob(1, digest);
    if (!row.next())
        return std::nullopt;
    return ResetCodeRecord { row.text(0), row.integer(1) };
}

// Removes all codes of the account, not just the one that was used.
void Storage::deleteResetCodes(const std::string &uid)
{
    std::lock_guard lock(m_database.mutex());
    m_database.query("DELETE FROM reset_codes WHERE uid = ?1").bind(1, uid).run();
}

std::optional<StoredDocument> Storage::document(const std::string &path)
{
    std::lock_guard lock(m_database.mutex());
    auto row
        = m_database.query("SELECT path, fields, create_time, update_time FROM documents WHERE path = ?1");
    row.bind(1, path);
    if (!row.next())
        return std::nullopt;
    return readDocument(row);
}

// Lists direct children only, because the parent must match exactly. Paging goes by id, not by
// offset: with ids a, b, c and a limit of 2, an empty afterId gives a and b, and passing "b" gives
// c. Documents added or removed between calls therefore do not shift the following pages.
std::vector<StoredDocument> Storage::listDocuments(
    const std::string &collectionPath, const std::string &afterId, int limit)
{
    std::lock_guard lock(m_database.mutex());
    auto rows = m_database.query("SELECT path, fields, create_time, update_time FROM documents"
                                 " WHERE parent = ?1 AND document_id > ?2 ORDER BY document_id LIMIT ?3");
    rows.bind(1, collectionPath).bind(2, afterId).bind(3, int64_t(limit));
    std::vector<StoredDocument> documents;
    while (rows.next())
        documents.push_back(readDocument(rows));
    return documents;
}

// Inserts, or on an existing path replaces only the fields and the update time. The owner and
// creation time passed in are then ignored: a document created at 100 and put again with both
// times at 200 ends up as created 100, updated 200.
void Storage::putDocument(const StoredDocument &document, const std::string &owner)
{
    std::lock_guard lock(m_database.mutex());
    const auto [parent, id] = splitDocumentPath(document.path);
    m_database
        .query(
            "INSERT INTO documents (path, parent, document_id, owner, fields, create_time, update_time)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
            " ON CONFLICT (path) DO UPDATE SET fields = excluded.fields, update_time = excluded.update_time")
        .bind(1, document.path)
        .bind(2, parent)
        .bind(3, id)
        .bind(4, owner)
        .bind(5, document.fields.dump())
        .bind(6, document.createTimeMicros)
        .bind(7, document.updateTimeMicros)
        .run();
}

// Removes this exact path; documents nested below it stay. A path that does not exist is no error.
void Storage::deleteDocument(const std::string &path)
{
    std::lock_guard lock(m_database.mutex());
    m_database.query("DELETE FROM documents WHERE path = ?1").bind(1, path).run();
}

int64_t Storage::documentCount(const std::string &owner)
{
    std::lock_guard lock(m_database.mutex());
    auto row = m_database.query("SELECT COUNT(*) FROM documents WHERE owner = ?1");
    row.bind(1, owner);
    return row.next() ? row.integer(0) : 0;
}

void Storage::insertPairingSession(const PairingSessionRecord &session)
{
    std::lock_guard lock(m_database.mutex());
    m_database
        .query("INSERT INTO pairing_sessions (session_id, owner, mode, status, created_at, expires_at,"
               " verification_code, desktop_device_name, mobile_device_name, desktop_public_key,"
               " mobile_public_key, mobile_key_proof, encrypted_vault_key_envelope, envelope_proof)"
               " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)")
        .bind(1, session.sessionId)
        .bind(2, session.owner)
        .bind(3, session.mode)
        .bind(4, session.status)
        .bind(5, session.createdAtSeconds)
        .bind(6, session.expiresAtSeconds)
        .bind(7, session.verificationCode)
        .bind(8, session.desktopDeviceName)
        .bindOptional(9, session.mobileDeviceName)
        .bindOptional(10, session.desktopPublicKey)
        .bindOptional(11, session.mobilePublicKey)
        .bindOptional(12, session.mobileKeyProof)
        .bindOptional(13, session.encryptedVaultKeyEnvelope)
        .bindOptional(14, session.envelopeProof)
        .run();
}

// Returns the session in whatever status it was last stored, so one past its time still looks
// active until expireDuePairingSessions has run.
std::optional<PairingSessionRecord> Storage::pairingSession(const std::string &sessionId)
{
    std::lock_guard lock(m_database.mutex());
    static const std::string sql = std::string(sessionColumns) + "WHERE session_id = ?1";
    auto row = m_database.query(sql.c_str());
    row.bind(1, sessionId);
    if (!row.next())
        return std::nullopt;
    return readSession(row);
}

// Overwrites the status and all six optional columns from the record, so pass a complete one,
// normally read just before, or stored values are lost. Owner, mode, times, verification code and
// desktop device name are fixed at insertion.
void Storage::updatePairingSession(const PairingSessionRecord &session)
{
    std::lock_guard lock(m_database.mutex());
    m_database
        .query("UPDATE pairing_sessions SET status = ?2, mobile_device_name = ?3, desktop_public_key = ?4,"
               " mobile_public_key = ?5, mobile_key_proof = ?6, encrypted_vault_key_envelope = ?7,"
               " envelope_proof = ?8 WHERE session_id = ?1")
        .bind(1, session.sessionId)
        .bind(2, session.status)
        .bindOptional(3, session.mobileDeviceName)
        .bindOptional(4, session.desktopPublicKey)
        .bindOptional(5, session.mobilePublicKey)
        .bindOptional(6, session.mobileKeyProof)
        .bindOptional(7, session.encryptedVaultKeyEnvelope)
        .bindOptional(8, session.envelopeProof)
        .run();
}

// A session is due at its expiry second: one expiring at 1000 is untouched at 999 and marked at
// 1000. Keys, proofs and the envelope are cleared in the same statement, while device names and
// the verification code remain. Finished sessions are skipped, so a consumed one keeps its status.
void Storage::expireDuePairingSessions(int64_t nowSeconds)
{
    std::lock_guard lock(m_database.mutex());
    m_database
        .query("UPDATE pairing_sessions SET status = 'expired', desktop_public_key = NULL,"
               " mobile_public_key = NULL, mobile_key_proof = NULL, encrypted_vault_key_envelope = NULL,"
               " envelope_proof = NULL"
               " WHERE expires_at <= ?1 AND status NOT IN ('consumed', 'expired', 'cancelled')")
        .bind(1, nowSeconds)
        .run();
}

// Age is measured from the expiry time, not from creation, and the cutoff itself is excluded. An
// overdue session still in an active status is kept, so due sessions must be marked expired first
// to be removed here.
void Storage::deleteFinishedPairingSessions(const std::string &owner, int64_t olderThanSeconds)
{
    std::lock_guard lock(m_database.mutex());
    m_database
        .query("DELETE FROM pairing_sessions WHERE owner = ?1 AND expires_at < ?2"
               " AND status IN ('consumed', 'expired', 'cancelled')")
        .bind(1, owner)
        .bind(2, olderThanSeconds)
        .run();
}

// Counts sessions in any status, finished ones included until they are deleted.
int64_t Storage::pairingSessionCount(const std::string &owner)
{
    std::lock_guard lock(m_database.mutex());
    auto row = m_database.query("SELECT COUNT(*) FROM pairing_sessions WHERE owner = ?1");
    row.bind(1, owner);
    return row.next() ? row.integer(0) : 0;
}
