/*
 * Keeps one SQLite connection, compiles each SQL text on first use and lends the cached statement
 * out through Query, whose destructor readies it for the next use. Failed SQLite calls surface as
 * DatabaseError. Transaction takes the mutex itself; query() and execute() do not, so other
 * callers must hold mutex(), because NOMUTEX turns off SQLite's own locking.
 */
#include "backend/Database.h"

#include <sqlite3.h>

Database::Database(const std::string &path)
{
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &m_connection, flags, nullptr) != SQLITE_OK) {
        // Copy the message before closing, since it belongs to the connection. A null connection
        // means SQLite could not even allocate one.
        const std::string message = m_connection ? sqlite3_errmsg(m_connection) : "out of memory";
        sqlite3_close(m_connection);
        m_connection = nullptr;
        throw DatabaseError("cannot open " + path + ": " + message);
    }
    sqlite3_busy_timeout(m_connection, 5000);
    sqlite3_extended_result_codes(m_connection, 1);
    {
        // journal_mode answers with a row; check it really switched.
        Query mode = query("PRAGMA journal_mode=WAL");
        // An in-memory database answers "memory" here, so it is refused too.
        if (!mode.next() || mode.text(0) != "wal")
            throw DatabaseError("cannot switch " + path + " to write-ahead logging");
    }
    // Every acknowledged write reaches the disk before the reply goes out.
    execute("PRAGMA synchronous=FULL");
    execute("PRAGMA foreign_keys=ON");
}

Database::~Database()
{
    // Finalize first: sqlite3_close refuses to close while prepared statements remain.
    for (auto &[sql, statement] : m_statements)
        sqlite3_finalize(statement);
    sqlite3_close(m_connection);
}

void Database::fail(const std::string &what) const
{
    throw DatabaseError(what + ": " + sqlite3_errmsg(m_connection));
}

// Statements are found by their text, so two live Query objects with the same SQL would share one
// cursor and one set of bindings.
Database::Query Database::query(const char *sql)
{
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v3(m_connection, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
            != SQLITE_OK)
            fail(std::string("cannot prepare ") + sql);
        found = m_statements.emplace(sql, statement).first;
    }
    return Query(*this, found->second);
}

void Database::execute(const char *sql)
{
    query(sql).run();
}

// Counts the rows of the latest INSERT, UPDATE or DELETE, so read it before another write runs.
int Database::changes() const
{
    return sqlite3_changes(m_connection);
}

Database::Query::Query(Database &database, sqlite3_stmt *statement)
    : m_database(database)
    , m_statement(statement)
{ }

Database::Query::~Query()
{
    // Reset ends whatever a half-stepped statement holds open but keeps its bindings, so those are
    // cleared separately.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

Database::Query &Database::Query::bind(int index, std::string_view text)
{
    // Parameters count from 1, columns from 0. SQLITE_TRANSIENT makes SQLite copy the bytes, so
    // the caller's buffer may go away at once.
    if (sqlite3_bind_text(m_statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        m_database.fail("cannot bind a text");
    return *this;
}

Database::Query &Database::Query::bind(int index, int64_t value)
{
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK)
        m_database.fail("cannot bind a number");
    return *this;
}

Database::Query &Database::Query::bindBlob(int index, std::string_view bytes)
{
    if (sqlite3_bind_blob(m_statement, index, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        m_database.fail("cannot bind bytes");
    return *this;
}

Database::Query &Database::Query::bindNull(int index)
{
    if (sqlite3_bind_null(m_statement, index) != SQLITE_OK)
        m_database.fail("cannot bind null");
    return *this;
}

Database::Query &Database::Query::bindOptional(int index, const std::optional<std::string> &text)
{
    return text ? bind(index, std::string_view(*text)) : bindNull(index);
}

bool Database::Query::next()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    m_database.fail("statement failed");
}

void Database::Query::run()
{
    while (next()) { }
}

std::string Database::Query::text(int column) const
{
    // Fetch the text before its length, since fetching may convert the value and change the byte
    // count. NULL becomes an empty string.
    const auto *value = sqlite3_column_text(m_statement, column);
    return value ? std::string(
               reinterpret_cast<const char *>(value), size_t(sqlite3_column_bytes(m_statement, column)))
                 : std::string();
}

std::optional<std::string> Database::Query::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::string Database::Query::blob(int column) const
{
    const auto *value = sqlite3_column_blob(m_statement, column);
    return value
        ? std::string(static_cast<const char *>(value), size_t(sqlite3_column_bytes(m_statement, column)))
        : std::string();
}

int64_t Database::Query::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

bool Database::Query::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

// The lock is taken before BEGIN and, as a member, outlives the destructor's ROLLBACK. IMMEDIATE
// claims the write lock up front, so a read followed by a write cannot fail while upgrading.
Database::Transaction::Transaction(Database &database)
    : m_database(database)
    , m_lock(database.mutex())
{
    m_database.execute("BEGIN IMMEDIATE");
}

Database::Transaction::~Transaction()
{
    if (!m_done) {
        try {
            m_database.execute("ROLLBACK");
        } catch (...) {
            // Nothing more can be done; SQLite rolls back on close anyway.
        }
    }
}

void Database::Transaction::commit()
{
    m_database.execute("COMMIT");
    // Set only after COMMIT succeeds; if it throws, the destructor still attempts the rollback.
    m_done = true;
}
