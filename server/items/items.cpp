/*
 * Creates the tables behind items, fills them with starting data and connects HTTP routes to the
 * operations declared in items.h. CreateSchema has to run before Seed, which also needs the
 * spirits table to be filled already, as its offers look spirits up by name. A request handler
 * reads its parameters and body, stops early if one is unusable, then takes the database lock and
 * passes the result of one operation straight to call.Json. The rules of the game stay in those
 * operations; the handlers supply the user id and the current time where needed.
 */
#include <cmath>
#include <optional>

#include "server/core/module.h"
#include "server/core/world.h"
#include "server/items/clock.h"
#include "server/items/items.h"
#include "server/items/self_check.h"

namespace devserver::items {

using nlohmann::json;

// Each statement uses IF NOT EXISTS, so running this over a stored database adds what is absent
// and leaves present tables as they are; an edited column definition here does not reach a table
// that already exists. The players and spirits tables are referenced but not created here.
void CreateSchema(Db& db) {
    // The composite keys carry rules the code depends on. One inventory or stash row per player
    // and item is what the ON CONFLICT upserts add to, UNIQUE (spirit_id, item_id) lets Seed
    // ignore an offer already stored, and the spirit_exchange_done key allows one row per player
    // and offer. Quantities may reach 0 but not go below it.
    db.Exec(R"sql(
CREATE TABLE IF NOT EXISTS items (
    id INTEGER PRIMARY KEY,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    icon TEXT NOT NULL DEFAULT '',
    rarity TEXT NOT NULL DEFAULT 'COMMON',
    effect_type TEXT NOT NULL DEFAULT '',
    effect_value REAL NOT NULL DEFAULT 0,
    effect_duration_sec INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS inventory (
    player_id INTEGER NOT NULL REFERENCES players(id) ON DELETE CASCADE,
    item_id INTEGER NOT NULL REFERENCES items(id),
    quantity INTEGER NOT NULL CHECK (quantity >= 0),
    PRIMARY KEY (player_id, item_id)
);
CREATE TABLE IF NOT EXISTS stash (
    player_id INTEGER NOT NULL REFERENCES players(id) ON DELETE CASCADE,
    item_id INTEGER NOT NULL REFERENCES items(id),
    quantity INTEGER NOT NULL CHECK (quantity >= 0),
    PRIMARY KEY (player_id, item_id)
);
CREATE TABLE IF NOT EXISTS effects (
    id INTEGER PRIMARY KEY,
    player_id INTEGER NOT NULL REFERENCES players(id) ON DELETE CASCADE,
    item_id INTEGER NOT NULL REFERENCES items(id),
    effect_type TEXT NOT NULL,
    effect_value REAL NOT NULL,
    started_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS effects_player ON effects(player_id, expires_at);
CREATE TABLE IF NOT EXISTS spawns (
    id INTEGER PRIMARY KEY,
    item_id INTEGER NOT NULL REFERENCES items(id),
    latitude REAL NOT NULL,
    longitude REAL NOT NULL,
    radius INTEGER NOT NULL CHECK (radius >= 1),
    quantity INTEGER NOT NULL CHECK (quantity >= 0),
    state TEXT NOT NULL DEFAULT 'ACTIVE',
    description TEXT NOT NULL DEFAULT '',
    placed_by INTEGER REFERENCES players(id) ON DELETE SET NULL,
    picked_by INTEGER REFERENCES players(id) ON DELETE SET NULL,
    picked_at INTEGER,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS spirit_exchanges (
    id INTEGER PRIMARY KEY,
    spirit_id INTEGER NOT NULL REFERENCES spirits(id) ON DELETE CASCADE,
    item_id INTEGER NOT NULL REFERENCES items(id),
    reward TEXT NOT NULL,
    message TEXT NOT NULL,
    UNIQUE (spirit_id, item_id)
);
CREATE TABLE IF NOT EXISTS spirit_exchange_done (
    player_id INTEGER NOT NULL REFERENCES players(id) ON DELETE CASCADE,
    exchange_id INTEGER NOT NULL REFERENCES spirit_exchanges(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (player_id, exchange_id)
);
)sql");
}

namespace {

// One starting catalogue row; the kItems initialisers depend on this field order.
struct SeedItem {
    const char* code;
    const char* name;
    const char* description;
    const char* rarity;
    const char* effectType;
    // An amount for the INSTANT_ types (coin adds 50 to the balance) and a factor for the timed
    // ones (tea multiplies by 1.5).
    double effectValue;
    // Matters only for timed types, where UseItem adds it to the current time; tea's 1800 is half
    // an hour.
    int durationSec;
};

// Icons are named after the codes ("Items/feather").
const SeedItem kItems[] = {
    {"feather", "Перо", "Лёгкое перо с отливом, будто из крыла жар-птицы.", "COMMON", "", 0, 0},
    {"herb", "Трава", "Пучок душистой травы с берега Енисея.", "COMMON", "INSTANT_REP", 2, 0},
    {"candle", "Свеча", "Восковая свеча, что горит ровно даже на ветру.", "COMMON", "INSTANT_EXP",
     15, 0},
    {"bell", "Колокольчик", "Медный колокольчик; духи слышат его издалека.", "RARE", "", 0, 0},
    {"tea", "Чай", "Травяной чай из самовара. Мысли светлеют.", "COMMON", "EXP_MULTIPLIER", 1.5,
     1800},
    {"amber", "Янтарь", "Тёплый камень; с ним к вам прислушиваются.", "RARE", "REP_MULTIPLIER",
     1.25, 900},
    {"compass", "Компас", "Стрелка тянется к потерянным вещам.", "RARE", "PICK_RADIUS_MULTIPLIER",
     2, 600},
    {"spyglass", "Подзорная труба", "В неё видно то, что лежит далеко.", "RARE",
     "NEARBY_RADIUS_MULTIPLIER", 2, 900},
    {"coin", "Старинная монета", "Монета с двуглавым орлом; в лавке за неё дадут выриков.",
     "COMMON", "INSTANT_COINS", 50, 0},
    {"key", "Ключ", "Кованый ключ от двери, которой больше нет.", "QUEST", "", 0, 0},
    {"mirror", "Зеркальце", "В нём отражается не лицо, а его тень.", "UNIQUE", "", 0, 0},
};

// Places a spawn relative to the city centre, so the layout moves along if kCityLat or kCityLng
// changes; negative offsets lie south or west.
struct SeedSpawn {
    const char* code;
    double north, east;  // metres from the city centre
    int radius, quantity;
};

// Each code has to exist in kItems, because the insert looks the item up by it and adds nothing
// when there is no match.
const SeedSpawn kSpawns[] = {
    {"feather", 120, -80, 60, 5}, {"herb", -200, 150, 60, 8}, {"candle", 350, 300, 50, 5},
    {"bell", -450, -300, 40, 2},  {"tea", 600, -150, 50, 4},  {"coin", -100, 500, 50, 10},
    {"compass", 800, 400, 40, 1}, {"key", -700, 200, 30, 1},  {"amber", 250, -600, 40, 2},
};

// The items spirits ask to be returned to them, and what they give for each.
struct SeedExchange {
    const char* spirit;  // by name: the spirit seed owns the ids
    const char* code;
    // Seed stores this text without parsing it, so malformed JSON would not show up at seeding.
    const char* reward;  // JSON object text
    const char* message;
};

// Entries under "items" take two forms: an object with itemCode, itemName and quantity, or a bare
// string as in the bell offer. The itemName repeats the catalogue name, so renaming an item in
// kItems means changing it here too.
const SeedExchange kExchanges[] = {
    {"София", "feather",
     R"({"experience":10,"reputation":0.5,"items":[{"itemCode":"bell","itemName":"Колокольчик","quantity":1}]})",
     "Перо вернулось домой. Возьми колокольчик — позвони, и я услышу."},
    {"София", "herb", R"({"experience":5,"reputation":1.0})", "Пахнет летом... Спасибо тебе."},
    {"Мостовой", "candle",
     R"({"experience":20,"reputation":2.5,"items":[{"itemCode":"amber","itemName":"Янтарь","quantity":1}]})",
     "Свет на мосту — знак, что меня помнят."},
    {"Метелица", "bell", R"({"experience":15,"reputation":1.5,"items":["Добрая весть"]})",
     "Звон колокольчика — лучшая песня вьюги."},
    {"Ворчун", "key",
     R"({"experience":50,"reputation":5.0,"items":[{"itemCode":"mirror","itemName":"Зеркальце","quantity":1}]})",
     "Ключ от проходной... Завод ещё помнит меня."},
    {"Кедр", "tea",
     R"({"experience":10,"reputation":1.0,"items":[{"itemCode":"candle","itemName":"Свеча","quantity":2}]})",
     "Чай у корней — доброе дело. Возьми свечей в дорогу."},
};

}  // namespace

void Seed(Db& db, const SeedContext&) {
    const int64_t now = NowSeconds();
    for (const SeedItem& it : kItems) {
        Stmt s = db.Prepare(
            "INSERT OR IGNORE INTO items(code, name, description, icon, rarity, effect_type, "
            "effect_value, effect_duration_sec) VALUES(?1, ?2, ?3, ?1, ?4, ?5, ?6, ?7)");
        // ?1 appears twice in the statement, so the code is also stored as the icon.
        s.Bind(1, it.code).Bind(2, it.name).Bind(3, it.description).Bind(4, it.rarity);
        s.Bind(5, it.effectType).Bind(6, it.effectValue).Bind(7, it.durationSec);
        s.Run();
    }
    bool spawnsSeeded = false;
    {
        Stmt any = db.Prepare("SELECT COUNT(*) FROM spawns");
        // Any row counts, including a PICKED one, so used-up points are not refilled; only an
        // empty table makes the next run place them again.
        spawnsSeeded = any.Step() && any.Int(0) > 0;
    }
    if (!spawnsSeeded) {
        constexpr double kMetresPerDegree = 111320.0;
        // A degree of longitude shrinks with the cosine of the latitude. At 60 degrees the cosine
        // is 0.5, so one degree spans 55660 m and 100 m east is about 0.0018 degrees.
        const double lngScale = kMetresPerDegree * std::cos(kCityLat * 3.14159265358979 / 180.0);
        for (const SeedSpawn& sp : kSpawns) {
            Stmt s = db.Prepare(
                "INSERT INTO spawns(item_id, latitude, longitude, radius, quantity, created_at) "
                "SELECT id, ?2, ?3, ?4, ?5, ?6 FROM items WHERE code = ?1");
            // 120 m north becomes 120 / 111320, about 0.00108 degrees. The insert does not list
            // state, so the row takes the ACTIVE default that NearbySpawns looks for.
            s.Bind(1, sp.code).Bind(2, kCityLat + sp.north / kMetresPerDegree);
            s.Bind(3, kCityLng + sp.east / lngScale).Bind(4, sp.radius).Bind(5, sp.quantity);
            s.Bind(6, now);
            s.Run();
        }
    }
    for (const SeedExchange& ex : kExchanges) {
        // Offers of spirits that the spirit seed did not create are left out.
        Stmt s = db.Prepare(
            "INSERT OR IGNORE INTO spirit_exchanges(spirit_id, item_id, reward, message) "
            "SELECT sp.id, i.id, ?3, ?4 FROM spirits sp JOIN items i ON i.code = ?2 "
            "WHERE sp.name = ?1");
        // An offer already stored for the same spirit and item trips the UNIQUE key and is
        // ignored, so its reward and message keep their stored text.
        s.Bind(1, ex.spirit).Bind(2, ex.code).Bind(3, ex.reward).Bind(4, ex.message);
        s.Run();
    }
}

// PathId(1) reads the first group of a path pattern. A handler that finds an optional empty
// returns at once, before the lock is taken, so the lock is not held while input is being read.
void RegisterRoutes(Api& api) {
    // The catalogue is public: the exchange screen asks for it without checking for a token.
    api.Get(
        "/items",
        [](Call& call) {
            // The guard lives to the end of the lambda, so both the query and the building of the
            // JSON run under the lock, which the operations expect their caller to hold.
            auto lock = call.db.Lock();
            call.Json(200, Catalogue(call.db));
        },
        Access::Public);

    api.Get(
        "/items/inventory",
        [](Call& call) {
            auto lock = call.db.Lock();
            call.Json(200, Inventory(call.db, call.UserId()));
        },
        Access::User);

    api.Get(
        "/stash",
        [](Call& call) {
            auto lock = call.db.Lock();
            call.Json(200, Stash(call.db, call.UserId()));
        },
        Access::User);

    api.Get(
        "/items/effects",
        [](Call& call) {
            auto lock = call.db.Lock();
            call.Json(200, ActiveEffects(call.db, call.UserId(), NowSeconds()));
        },
        Access::User);

    api.Get(
        "/items/nearby",
        [](Call& call) {
            const std::optional<double> lat = call.QueryDouble("lat");
            if (!lat) return;
            const std::optional<double> lng = call.QueryDouble("lng");
            if (!lng) return;
            // In metres from the given point; 800 applies when the query omits it, and a running
            // spyglass effect doubles that to 1600 inside NearbySpawns.
            const std::optional<double> radius = call.QueryDoubleOr("radius", 800);
            if (!radius) return;
            auto lock = call.db.Lock();
            call.Json(200, NearbySpawns(call.db, call.UserId(), *lat, *lng, *radius, NowSeconds()));
        },
        Access::User);

    api.Get(
        "/items/admin/spawns",
        [](Call& call) {
            auto lock = call.db.Lock();
            call.Json(200, AdminSpawns(call.db));
        },
        Access::Admin);

    api.Get(
        "/items/exchanges/(\\d+)",
        [](Call& call) {
            const std::optional<int64_t> spiritId = call.PathId(1);
            if (!spiritId) return;
            auto lock = call.db.Lock();
            call.Json(200, SpiritReturnOffers(call.db, call.UserId(), *spiritId));
        },
        Access::User);

    api.Post(
        "/items/(\\d+)/pick",
        [](Call& call) {
            const std::optional<int64_t> spawnId = call.PathId(1);
            if (!spawnId) return;
            const std::optional<json> body = call.Body();
            // A body naming a different player in playerId ends here with 403; one that leaves it
            // out, or sends 0, goes on as the token's user.
            if (!body || !CheckSelf(call, *body)) return;
            // The position comes from the body; PickSpawn checks its range and measures the
            // distance to the spawn from it.
            const std::optional<double> lat = call.RequireDouble(*body, "latitude");
            if (!lat) return;
            const std::optional<double> lng = call.RequireDouble(*body, "longitude");
            if (!lng) return;
            auto lock = call.db.Lock();
            call.Json(200, PickSpawn(call.db, call.UserId(), *spawnId, *lat, *lng, NowSeconds()));
        },
        Access::User);

    api.Post(
        "/items/(\\d+)/use",
        [](Call& call) {
            // This id names a catalogue item, whereas the one in the pick route names a spawn
            // point.
            const std::optional<int64_t> itemId = call.PathId(1);
            if (!itemId) return;
            auto lock = call.db.Lock();
            // No body is read, because the amount is fixed: UseItem takes exactly one piece.
            call.Json(200, UseItem(call.db, call.UserId(), *itemId, NowSeconds()));
        },
        Access::User);

    api.Post(
        "/items/exchange",
        [](Call& call) {
            const std::optional<json> body = call.Body();
            if (!body || !CheckSelf(call, *body)) return;
            const std::optional<int64_t> spiritId = call.RequireInt64(*body, "spiritId");
            if (!spiritId) return;
            const std::optional<int64_t> itemId = call.RequireInt64(*body, "itemId");
            if (!itemId) return;
            auto lock = call.db.Lock();
            // The player, spirit and item ids are all int64_t, so swapped arguments would still
            // compile.
            call.Json(200,
                      ReturnToSpirit(call.db, call.UserId(), *spiritId, *itemId, NowSeconds()));
        },
        Access::User);

    // Both moves share one handler, since they differ only in the path and the operation called.
    // The handler captures put by value because it outlives the loop iteration that registers it;
    // a reference would dangle.
    for (const bool put : {true, false}) {
        api.Post(
            put ? "/stash/put" : "/stash/take",
            [put](Call& call) {
                const std::optional<json> body = call.Body();
                if (!body || !CheckSelf(call, *body)) return;
                const std::optional<int64_t> itemId = call.RequireInt64(*body, "itemId");
                if (!itemId) return;
                // The sign is not tested here; CheckMove refuses zero and negative amounts with
                // 400.
                const std::optional<int> qty = call.RequireInt(*body, "quantity");
                if (!qty) return;
                auto lock = call.db.Lock();
                call.Json(200, put ? PutToStash(call.db, call.UserId(), *itemId, *qty)
                                   : TakeFromStash(call.db, call.UserId(), *itemId, *qty));
            },
            Access::User);
    }

    api.Post(
        "/items/admin/place",
        [](Call& call) {
            const std::optional<json> body = call.Body();
            if (!body) return;
            const std::optional<int64_t> itemId = call.RequireInt64(*body, "itemId");
            if (!itemId) return;
            const std::optional<double> lat = call.RequireDouble(*body, "latitude");
            if (!lat) return;
            const std::optional<double> lng = call.RequireDouble(*body, "longitude");
            if (!lng) return;
            // When left out, quantity is 1 and radius 50 metres; PlaceSpawn then holds them to 1
            // to 10000 pieces and 1 to 50000 metres.
            const std::optional<int> qty = call.OptionalInt(*body, "quantity", 1);
            if (!qty) return;
            const std::optional<int> radius = call.OptionalInt(*body, "radius", 50);
            if (!radius) return;
            const std::optional<std::string> description =
                call.OptionalString(*body, "description");
            if (!description) return;
            auto lock = call.db.Lock();
            call.Json(200, PlaceSpawn(call.db, call.UserId(), *itemId, *lat, *lng, *qty, *radius,
                                      *description, NowSeconds()));
        },
        Access::Admin);

    api.Delete(
        "/items/admin/spawns/(\\d+)",
        [](Call& call) {
            const std::optional<int64_t> spawnId = call.PathId(1);
            if (!spawnId) return;
            auto lock = call.db.Lock();
            // The spawn id comes before the user id here, unlike in PickSpawn; both are int64_t,
            // so the compiler would accept them swapped. The user id decides whose stash receives
            // the leftover pieces.
            call.Json(200, RemoveSpawn(call.db, *spawnId, call.UserId()));
        },
        Access::Admin);
}

}  // namespace devserver::items
