#pragma once

#include <concepts>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace devserver {

class Db;

class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A prepared statement. Parameters are 1-based (as in SQL "?1"), result columns 0-based.
// Every value from outside goes in through Bind, never into the SQL text.
class Stmt {
public:
    Stmt(sqlite3* db, std::string_view sql);
    ~Stmt();
    Stmt(Stmt&& other) noexcept;
    Stmt& operator=(Stmt&& other) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& Bind(int idx, int64_t value);
    template <std::integral T>
    requires(!std::same_as<T, int64_t> && !std::same_as<T, bool>) Stmt& Bind(int idx, T value) {
        return Bind(idx, static_cast<int64_t>(value));
    }
    Stmt& Bind(int idx, bool value) { return Bind(idx, static_cast<int64_t>(value ? 1 : 0)); }
    Stmt& Bind(int idx, double value);
    Stmt& Bind(int idx, std::string_view value);
    Stmt& Bind(int idx, const std::string& value) { return Bind(idx, std::string_view(value)); }
    Stmt& Bind(int idx, const char* value) { return Bind(idx, std::string_view(value)); }
    Stmt& Bind(int idx, std::nullptr_t);
    // Binds raw bytes as a BLOB.
    Stmt& BindBlob(int idx, const void* data, size_t size);

    // Runs to the next row: true while a row is available, false when done. Throws DbError on
    // failure (a constraint violation included).
    bool Step();
    // Step() for statements that return no rows.
    void Run();

    int64_t Int(int col) const;
    double Real(int col) const;
    std::string Text(int col) const;
    bool IsNull(int col) const;

    // Rewinds the statement and clears its bindings.
    void Reset();

private:
    friend class Db;
    Stmt(Db* owner, sqlite3* db, sqlite3_stmt* stmt, std::string sql);
    void Release();

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    Db* owner_ = nullptr;  // set when the statement goes back to the owner's cache
    std::string sql_;
};

// One sqlite3 connection (WAL, foreign keys on, busy timeout). Request handlers run on several
// threads: hold Lock() for the whole of a handler's use of the connection.
class Db {
public:
    explicit Db(const std::string& path);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }

    // Compiled statements are kept for reuse by their SQL text: compiling costs more than
    // running most of the queries here.
    Stmt Prepare(std::string_view sql);
    // Fixed SQL only (schema); never text from outside.
    void Exec(std::string_view sql);
    int64_t LastInsertId() const;
    int Changes() const;

private:
    friend class Stmt;
    void Return(std::string sql, sqlite3_stmt* stmt);

    sqlite3* db_ = nullptr;
    std::mutex mutex_;
    std::mutex cacheMutex_;
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>> cache_;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back when left without Commit(). The caller holds the lock.
class Transaction {
public:
    explicit Transaction(Db& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Db& db_;
    bool done_ = false;
};

}  // namespace devserver
