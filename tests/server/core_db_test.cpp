/*
 * Tests the SQLite wrapper against in-memory databases: binding and reading values, errors raised
 * as DbError, transactions and foreign keys. The fixture creates one table, whose UNIQUE name
 * column supplies the constraint failures that the tests provoke.
 */
#include <gtest/gtest.h>

#include "server/core/db.h"

namespace devserver {
namespace {

class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT UNIQUE, score REAL, note TEXT)");
    }
    int64_t Count() {
        auto st = db.Prepare("SELECT COUNT(*) FROM t");
        st.Step();
        return st.Int(0);
    }
    // Each test gets a new fixture object and with it an empty database, so no rows carry over.
    Db db{":memory:"};
};

TEST_F(DbTest, BindsAndReadsEveryTypeWithoutTouchingTheSqlText) {
    // Spliced into the SQL, the quote would end the literal and the rest would run as a statement;
    // bound, it must come back unchanged.
    const std::string hostile = "x'); DROP TABLE t; --";
    db.Prepare("INSERT INTO t(name, score, note) VALUES(?1, ?2, ?3)")
        .Bind(1, hostile)
        .Bind(2, 2.5)
        .Bind(3, nullptr)
        .Run();
    EXPECT_EQ(db.Changes(), 1);
    const int64_t id = db.LastInsertId();

    auto st = db.Prepare("SELECT id, name, score, note FROM t WHERE name = ?1");
    st.Bind(1, hostile);
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Int(0), id);
    EXPECT_EQ(st.Text(1), hostile);
    EXPECT_DOUBLE_EQ(st.Real(2), 2.5);
    EXPECT_TRUE(st.IsNull(3));
    // NULL reads as an empty string, so only IsNull tells the two apart.
    EXPECT_EQ(st.Text(3), "");
    EXPECT_FALSE(st.Step());

    // Reset clears the bindings, so the statement is reusable.
    st.Reset();
    st.Bind(1, "nobody");
    EXPECT_FALSE(st.Step());
}

TEST_F(DbTest, ConstraintViolationThrows) {
    db.Prepare("INSERT INTO t(name) VALUES('a')").Run();
    EXPECT_THROW(db.Prepare("INSERT INTO t(name) VALUES('a')").Run(), DbError);
    EXPECT_THROW(db.Prepare("SELECT nope FROM t"), DbError);
}

TEST_F(DbTest, TransactionRollsBackUnlessCommitted) {
    {
        Transaction tx(db);
        db.Prepare("INSERT INTO t(name) VALUES('dropped')").Run();
    }
    EXPECT_EQ(Count(), 0);
    try {
        Transaction tx(db);
        db.Prepare("INSERT INTO t(name) VALUES('half')").Run();
        // The throw skips Commit, and unwinding destroys tx before the handler runs, so the first
        // insert is undone too.
        db.Prepare("INSERT INTO t(name) VALUES('half')").Run();  // throws
        tx.Commit();
    } catch (const DbError&) {
    }
    EXPECT_EQ(Count(), 0);
    {
        Transaction tx(db);
        db.Prepare("INSERT INTO t(name) VALUES('kept')").Run();
        tx.Commit();
    }
    EXPECT_EQ(Count(), 1);
}

TEST(DbForeignKeys, AreEnforced) {
    // SQLite leaves foreign keys unenforced by default, so the throw shows that Db's connection
    // has them on.
    Db db(":memory:");
    db.Exec("CREATE TABLE p(id INTEGER PRIMARY KEY); CREATE TABLE c(p INTEGER REFERENCES p(id))");
    EXPECT_THROW(db.Prepare("INSERT INTO c(p) VALUES(42)").Run(), DbError);
}

}  // namespace
}  // namespace devserver
