/*
 * Runs SQL against a SQLite connection and turns SQLite failures in opening, preparing, binding,
 * stepping and executing into DbError. Db::Prepare hands out a Stmt taken from a cache keyed by
 * SQL text, or compiles a new one; the Stmt is bound, stepped and read, and its destructor passes
 * the compiled statement back through Db::Return. Statements from Prepare therefore have to be
 * gone before their Db is destroyed. Transaction is built on the same path, issuing its BEGIN,
 * COMMIT and ROLLBACK as cached statements.
 */
#include "server/core/db.h"

#include <sqlite3.h>

namespace devserver {
namespace {

// Copies SQLite's message into the exception at once, because the text belongs to the connection
// and a later call on it may replace it.
[[noreturn]] void Fail(sqlite3* db, std::string_view what) {
    std::string msg(what);
    msg += ": ";
    msg += db ? sqlite3_errmsg(db) : "no connection";
    throw DbError(msg);
}

}  // namespace

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK) {
        Fail(db, "prepare");
    }
}

Stmt::Stmt(Db* owner, sqlite3* db, sqlite3_stmt* stmt, std::string sql)
    : db_(db), stmt_(stmt), owner_(owner), sql_(std::move(sql)) {}

Stmt::~Stmt() {
    Release();
}

// A null stmt_ marks a moved-from or already released object, so calling this twice does nothing.
// Without an owner the statement was compiled by the public constructor and is finalized here.
void Stmt::Release() {
    if (!stmt_) return;
    if (owner_) {
        // Reset ends a query that was left before its last row, which would otherwise keep its
        // read open while the statement sits in the cache. Clearing the bindings keeps one
        // caller's values from reaching the next.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        owner_->Return(std::move(sql_), stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
}

Stmt::Stmt(Stmt&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), owner_(other.owner_), sql_(std::move(other.sql_)) {
    other.stmt_ = nullptr;
}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
    if (this != &other) {
        // The statement held so far goes back first; overwriting stmt_ without this would lose it.
        Release();
        db_ = other.db_;
        stmt_ = other.stmt_;
        owner_ = other.owner_;
        sql_ = std::move(other.sql_);
        other.stmt_ = nullptr;
    }
    return *this;
}

Stmt& Stmt::Bind(int idx, int64_t value) {
    if (sqlite3_bind_int64(stmt_, idx, value) != SQLITE_OK) Fail(db_, "bind");
    return *this;
}

Stmt& Stmt::Bind(int idx, double value) {
    if (sqlite3_bind_double(stmt_, idx, value) != SQLITE_OK) Fail(db_, "bind");
    return *this;
}

Stmt& Stmt::Bind(int idx, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may point at a
    // temporary that is gone before Step.
    if (sqlite3_bind_text64(stmt_, idx, value.data(), value.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK) {
        Fail(db_, "bind");
    }
    return *this;
}

Stmt& Stmt::Bind(int idx, std::nullptr_t) {
    if (sqlite3_bind_null(stmt_, idx) != SQLITE_OK) Fail(db_, "bind");
    return *this;
}

Stmt& Stmt::BindBlob(int idx, const void* data, size_t size) {
    if (sqlite3_bind_blob64(stmt_, idx, data, size, SQLITE_TRANSIENT) != SQLITE_OK) {
        Fail(db_, "bind");
    }
    return *this;
}

bool Stmt::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any other result throws, including SQLITE_BUSY once the connection's busy timeout has run
    // out.
    Fail(db_, "step");
}

void Stmt::Run() {
    while (Step()) {
    }
}

int64_t Stmt::Int(int col) const {
    return sqlite3_column_int64(stmt_, col);
}

double Stmt::Real(int col) const {
    return sqlite3_column_double(stmt_, col);
}

std::string Stmt::Text(int col) const {
    // The text is fetched before its length because the fetch may convert the value, and
    // sqlite3_column_bytes then reports the converted size. NULL comes back as an empty string;
    // IsNull tells the two apart.
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p),
                       static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

bool Stmt::IsNull(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

void Stmt::Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Db::Db(const std::string& path) {
    const std::string target = path.empty() ? ":memory:" : path;
    // NOMUTEX turns off SQLite's own locking of the connection, so threads sharing it depend on
    // the callers holding Db::Lock.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(target.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        std::string msg = "open " + target + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
        // SQLite can return a handle even when opening fails, and it must be closed here: the
        // destructor does not run for a constructor that throws. The message is built first since
        // it is read from that handle.
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
        throw DbError(msg);
    }
    sqlite3_busy_timeout(db_, 5000);
    // SQLite keeps this setting per connection, so it has to be made on every open. WAL needs a
    // file and is skipped for an in-memory database.
    Exec("PRAGMA foreign_keys = ON");
    if (target != ":memory:") Exec("PRAGMA journal_mode = WAL");
}

Db::~Db() {
    // Cached statements are finalized before the close, because sqlite3_close refuses while
    // statements remain.
    for (auto& [sql, stmts] : cache_) {
        for (sqlite3_stmt* st : stmts) sqlite3_finalize(st);
    }
    if (db_) sqlite3_close(db_);
}

Stmt Db::Prepare(std::string_view sql) {
    std::string key(sql);
    {
        // A separate mutex guards the cache since callers already hold the one behind Lock, and
        // locking that again on the same thread would deadlock.
        std::lock_guard<std::mutex> lock(cacheMutex_);
        auto it = cache_.find(key);
        if (it != cache_.end() && !it->second.empty()) {
            sqlite3_stmt* st = it->second.back();
            // The statement leaves the cache while in use, so a nested query with the same text
            // gets its own and cannot rewind the outer one.
            it->second.pop_back();
            return Stmt(this, db_, st, std::move(key));
        }
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &st, nullptr) != SQLITE_OK) {
        Fail(db_, "prepare");
    }
    return Stmt(this, db_, st, std::move(key));
}

void Db::Return(std::string sql, sqlite3_stmt* stmt) {
    // A few per text are enough: more are only needed while statements of one text nest.
    constexpr size_t kKeepPerText = 4;
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        std::vector<sqlite3_stmt*>& kept = cache_[std::move(sql)];
        // If six statements of one text were in use together, the first four returned are kept and
        // the other two finalized.
        if (kept.size() < kKeepPerText) {
            kept.push_back(stmt);
            return;
        }
    }
    sqlite3_finalize(stmt);
}

void Db::Exec(std::string_view sql) {
    std::string text(sql);
    char* err = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = "exec: ";
        msg += err ? err : "unknown error";
        // SQLite allocated the message, so it is freed here after being copied; sqlite3_free
        // accepts null.
        sqlite3_free(err);
        throw DbError(msg);
    }
}

int64_t Db::LastInsertId() const {
    // This value and that of Changes belong to the connection, so read them under the same lock as
    // the statement they describe, before another write runs.
    return sqlite3_last_insert_rowid(db_);
}

int Db::Changes() const {
    return sqlite3_changes(db_);
}

Transaction::Transaction(Db& db) : db_(db) {
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
    // not at the first write after some reads.
    db_.Prepare("BEGIN IMMEDIATE").Run();
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.Prepare("ROLLBACK").Run();
        } catch (const DbError&) {
            // Nothing more can be done in a destructor; the connection reports it on next use.
        }
    }
}

void Transaction::Commit() {
    db_.Prepare("COMMIT").Run();
    // Set only after COMMIT succeeds: if it throws, the destructor still rolls back.
    done_ = true;
}

}  // namespace devserver
