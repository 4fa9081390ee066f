/*
 * Gives rule tests an in-memory database that they fill with players, items and holdings by direct
 * SQL. The constructor creates the tables, the insert helpers return the new row's id, and those
 * ids are passed on to the holding and query helpers. No HTTP server or sign-in is involved, so a
 * test calls the rules on the public database member itself.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "server/core/db.h"
#include "server/core/module.h"

namespace devserver::testing {

// A bare database with every family's schema and no seed, for tests of the item and trading
// rules below the HTTP layer.
class World {
public:
    World() : db(":memory:") {
        // One lock covers the whole schema set-up and is released when the constructor ends. The
        // helpers below take no lock of their own.
        auto lock = db.Lock();
        account::CreateSchema(db);
        spirits::CreateSchema(db);
        geo::CreateSchema(db);
        items::CreateSchema(db);
        trading::CreateSchema(db);
        city::CreateSchema(db);
    }

    int64_t AddPlayer(int64_t balance, const std::string& nickname = "p") {
        db.Prepare("INSERT INTO players(nickname, balance) VALUES(?1, ?2)")
            .Bind(1, nickname)
            .Bind(2, balance)
            .Run();
        return db.LastInsertId();
    }

    int64_t AddItem(const std::string& code, const std::string& effectType = "",
                    double effectValue = 0, int durationSec = 0) {
        // ?1 is used three times, so AddItem("coin") gives a row whose code, name and icon are all
        // "coin".
        db.Prepare(
              "INSERT INTO items(code, name, icon, effect_type, effect_value, effect_duration_sec) "
              "VALUES(?1, ?1, ?1, ?2, ?3, ?4)")
            .Bind(1, code)
            .Bind(2, effectType)
            .Bind(3, effectValue)
            .Bind(4, durationSec)
            .Run();
        return db.LastInsertId();
    }

    void Give(int64_t player, int64_t item, int qty) {
        // A plain insert, not an upsert: it never adds to the quantity of an existing row.
        db.Prepare("INSERT INTO inventory(player_id, item_id, quantity) VALUES(?1, ?2, ?3)")
            .Bind(1, player)
            .Bind(2, item)
            .Bind(3, qty)
            .Run();
    }

    int64_t Scalar(const std::string& sql, int64_t a = 0, int64_t b = 0) {
        Stmt s = db.Prepare(sql);
        // Binds just the parameters the SQL mentions, because SQLite rejects an index the
        // statement does not have.
        if (sql.find("?1") != std::string::npos) s.Bind(1, a);
        if (sql.find("?2") != std::string::npos) s.Bind(2, b);
        // No row and a stored 0 look the same here, so Balance of an unknown player is 0.
        return s.Step() ? s.Int(0) : 0;
    }

    int64_t Balance(int64_t player) {
        return Scalar("SELECT balance FROM players WHERE id = ?1", player);
    }
    int64_t Held(int64_t player, int64_t item) {
        // SUM over no rows is NULL in SQL; COALESCE makes that 0 for a player without the item.
        return Scalar(
            "SELECT COALESCE(SUM(quantity), 0) FROM inventory "
            "WHERE player_id = ?1 AND item_id = ?2",
            player, item);
    }

    Db db;
};

}  // namespace devserver::testing
