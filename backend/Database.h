#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class DatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One SQLite connection (WAL, synchronous=FULL) shared by every request
// thread under one lock. Statements are prepared once and reused; values only
// ever enter through bound parameters.
class Database
{
public:
    explicit Database(const std::string &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // A prepared statement borrowed for one use; reset and unbound when it
    // goes out of scope.
    class Query
    {
    public:
        Query(Database &database, sqlite3_stmt *statement);
        ~Query();
        Query(const Query &) = delete;
        Query &operator=(const Query &) = delete;

        Query &bind(int index, std::string_view text);
        Query &bind(int index, int64_t value);
        Query &bindBlob(int index, std::string_view bytes);
        Query &bindNull(int index);
        Query &bindOptional(int index, const std::optional<std::string> &text);

        // Steps once; true while a row is available.
        bool next();
        // Runs a statement that returns no rows.
        void run();

        std::string text(int column) const;
        std::optional<std::string> optionalText(int column) const;
        std::string blob(int column) const;
        int64_t integer(int column) const;
        bool isNull(int column) const;

    private:
        Database &m_database;
        sqlite3_stmt *m_statement;
    };

    // BEGIN IMMEDIATE on construction, ROLLBACK unless commit() was called.
    class Transaction
    {
    public:
        explicit Transaction(Database &database);
        ~Transaction();
        void commit();

    private:
        Database &m_database;
        std::unique_lock<std::recursive_mutex> m_lock;
        bool m_done = false;
    };

    Query query(const char *sql);
    void execute(const char *sql);
    int changes() const;
    std::recursive_mutex &mutex() { return m_mutex; }

private:
    [[noreturn]] void fail(const std::string &what) const;

    sqlite3 *m_connection = nullptr;
    std::map<std::string, sqlite3_stmt *> m_statements;
    std::recursive_mutex m_mutex;
};
