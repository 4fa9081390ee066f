/*
 * Sets up the tables and first contents of the spirit world and offers lookups shared by the
 * request handlers. CreateSchema must run before Seed, which fills an empty world from the
 * constant lists here and leaves a populated one alone. Seed also writes to chat_messages, which
 * CreateSchema does not create, so that table must exist by then. The seed lists are tied together
 * by position: quests and chat messages name their spirit by its index in kSpirits, not by its id.
 */
#include "server/spirits/spirits.h"

#include <cmath>
#include <filesystem>
#include <numbers>

#include "server/core/log.h"
#include "server/core/module.h"
#include "server/core/world.h"

namespace devserver::spirits {

namespace fs = std::filesystem;
using nlohmann::json;

// Can run on every start, as existing tables are left untouched. For the same reason, a column
// changed here does not reach a database that already has the table.
void CreateSchema(Db& db) {
    // Times are stored as UTC text in one fixed format, so that comparing them as strings also
    // compares them in time. Deleting a spirit or player is declared to remove its dependent rows,
    // except that a claimed treasure keeps its row and loses the reference in claimed_by. A new
    // reach_outs row begins as PENDING, which PrepareReachOut relies on.
    db.Exec(R"sql(
CREATE TABLE IF NOT EXISTS spirits(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    type TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    location TEXT NOT NULL DEFAULT '',
    state TEXT NOT NULL DEFAULT 'ACTIVE',
    story TEXT NOT NULL DEFAULT '',
    height_meters REAL NOT NULL DEFAULT 0,
    opacity REAL NOT NULL DEFAULT 1,
    glow_color TEXT NOT NULL DEFAULT '',
    glow_intensity REAL NOT NULL DEFAULT 0,
    model_bundle_url TEXT NOT NULL DEFAULT '',
    model_hash TEXT NOT NULL DEFAULT '',
    model_prefab_name TEXT NOT NULL DEFAULT '',
    is_guide INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS zones(
    id INTEGER PRIMARY KEY,
    spirit_id INTEGER NOT NULL REFERENCES spirits(id) ON DELETE CASCADE,
    latitude REAL NOT NULL,
    longitude REAL NOT NULL,
    radius INTEGER NOT NULL,
    trigger_object TEXT NOT NULL DEFAULT '',
    placement_mode TEXT NOT NULL DEFAULT 'PLAYER',
    height_offset REAL NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS interactions(
    id INTEGER PRIMARY KEY,
    player_id INTEGER NOT NULL REFERENCES players(id) ON DELETE CASCADE,
    spirit_id INTEGER NOT NULL REFERENCES spirits(id) ON DELETE CASCADE,
    type TEXT NOT NULL,
    experience_gain INTEGER NOT NULL,
    reputation_gain REAL NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX IF NOT EXISTS interactions_player ON interactions(player_id, id);
CREATE TABLE IF NOT EXISTS spirit_standing(
    player_id INTEGER NOT NULL REFERENCES players(id) ON DELETE CASCADE,
    spirit_id INTEGER NOT NULL REFERENCES spirits(id) ON DELETE CASCADE,
    state TEXT NOT NULL,
    PRIMARY KEY(player_id, spirit_id)
);
CREATE TABLE IF NOT EXISTS quests(
    id INTEGER PRIMARY KEY,
    owner_spirit_id INTEGER NOT NULL REFERENCES spirits(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    description TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'ACTIVE'
);
CREATE TABLE IF NOT EXISTS reach_outs(
    id INTEGER PRIMARY KEY,
    player_id INTEGER NOT NULL REFERENCES players(id) ON DELETE CASCADE,
    spirit_id INTEGER NOT NULL REFERENCES spirits(id) ON DELETE CASCADE,
    greeting TEXT NOT NULL,
    state TEXT NOT NULL DEFAULT 'PENDING',
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX IF NOT EXISTS reach_outs_player ON reach_outs(player_id, state);
CREATE TABLE IF NOT EXISTS treasures(
    id INTEGER PRIMARY KEY,
    type TEXT NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    latitude REAL NOT NULL,
    longitude REAL NOT NULL,
    reward_text TEXT NOT NULL,
    reward_items TEXT NOT NULL DEFAULT '',
    reward_coins INTEGER NOT NULL DEFAULT 0,
    expires_at TEXT NOT NULL,
    claimed_by INTEGER REFERENCES players(id) ON DELETE SET NULL,
    claimed_at TEXT
);
)sql");
}

namespace {

struct SeedSpirit {
    int64_t id;  // 9, 10 and 11 have fixed roles in the client
    const char* name;
    // Chooses the voice in VoiceFor; a value unknown there speaks with the "good" voice.
    const char* type;
    const char* description;
    const char* location;
    const char* story;
    double height, opacity;
    const char* glow;
    double glowIntensity;
    // Set for one spirit in the list. PrepareReachOut sends a new player to the flagged spirit
    // first.
    bool guide;
    // Zone: metres north and east of the city centre.
    double north, east;
    int radius;
    const char* placement;
    double heightOffset;
    // A spirit may wait for an administrator to give it a zone.
    bool hasZone = true;
};

// Seeded places lie within about a kilometre of the city centre.
const SeedSpirit kSpirits[] = {
    {9, "София", "good", "Хранительница Зимогорска. Встречает каждого, кто пришёл в город впервые.",
     "Площадь Основателей",
     "София помнит день, когда на холме над Вырью поставили первый острог. С тех пор она "
     "бережёт город и его жителей и рада каждому новому другу.",
     1.8, 0.92, "#8FD3FF", 1.2, false, 60, -40, 60, "PLAYER", 0},
    {1, "Мостовой", "neutral",
     "Дух старого чугунного моста. Молчалив, но помнит всех, кто по нему шёл.",
     "Старый мост через Вырь",
     "Мост построили купцы, чтобы возить соль и пушнину. Мостовой считает шаги прохожих и знает "
     "каждую трещину в своих опорах.",
     2.2, 0.85, "#C9B38A", 0.8, false, -420, 310, 70, "WORLD", 1.5},
    {2, "Метелица", "mysterious", "Дух зимних вьюг. Появляется там, где снег кружит сильнее всего.",
     "Набережная",
     "Говорят, Метелица родилась из первой бури, что встретила основателей. Она "
     "загадывает загадки и исчезает, не дождавшись ответа.",
     1.7, 0.7, "#E4F1FF", 1.6, false, 250, 520, 50, "PLAYER", 0},
    {11, "Часовщик", "neutral", "Дух часовой башни. Следит, чтобы время в городе не сбилось.",
     "Часовая башня на Торговой улице",
     "Когда-то башенные часы остановились на целую зиму, и город будто уснул. Часовщик завёл их "
     "снова и с тех пор не отходит от механизма.",
     1.6, 0.95, "#FFD27A", 1.0, false, -150, -380, 45, "PLAYER", 0},
    {3, "Ворчун", "evil", "Дух заброшенного завода. Не любит шума и незваных гостей.",
     "Старый кирпичный завод",
     "Завод закрыли много лет назад, и Ворчун остался один среди холодных печей. Он обижен на "
     "город, который его забыл, но в глубине души ждёт, что его вспомнят.",
     2.4, 0.8, "#FF6B5A", 1.4, false, -700, -520, 80, "PLAYER", 0},
    {4, "Хоровод", "group",
     "Стайка маленьких духов городского парка. Всегда вместе и всегда шумят.", "Центральный парк",
     "Хоровод появился из детского смеха на первой городской ярмарке. Духи парка водят хороводы "
     "вокруг старых лиственниц и зовут всех играть.",
     1.2, 0.9, "#9BFF8A", 1.1, false, 480, -260, 65, "PLAYER", 0},
    {5, "Кедр", "good", "Лесной дух кедровой рощи на склоне холма.", "Кедровая роща",
     "Кедру больше трёхсот лет. Он помнит лес, который стоял здесь до города, "
     "и учит людей беречь то, что осталось.",
     2.8, 0.88, "#5FD18B", 0.9, false, 820, 430, 75, "PLAYER", 0},
    {6, "Тень Острога", "mysterious", "Дух старой крепости. Говорит шёпотом и знает тайны города.",
     "Развалины острога",
     "От острога остались лишь валы и одна башня. Тень хранит память о защитниках крепости и "
     "открывается только тем, кто готов слушать.",
     2.0, 0.6, "#B18CFF", 1.3, false, -300, 780, 55, "PLAYER", 0},
    {10, "Марья", "good", "Проводница по духам Зимогорска. Помогает новичкам освоиться в городе.",
     "Сквер у вокзала",
     "Марья первой встречает тех, кто только приехал в город. Она знает, где искать духов, и "
     "учит говорить с ними так, чтобы они отвечали.",
     1.6, 0.95, "#FFB3D9", 1.1, true, -60, 90, 60, "PLAYER", 0},
    {12, "Звонарь", "neutral", "Дух соборной колокольни. Его место в городе ещё не найдено.",
     "Колокольня на Соборной горке",
     "Звонарь будил Зимогорск колоколами, пока колокольню не закрыли. Теперь он бродит по "
     "городу и ищет, где снова зазвучать.",
     1.9, 0.85, "#D9C7FF", 1.0, false, 0, 0, 50, "PLAYER", 0, false},
};

struct SeedQuest {
    // The position in the list differs from the id: index 4 is Ворчун, whose id is 3. Inserting or
    // reordering spirits therefore reassigns quests unless these numbers are adjusted too.
    int spirit;  // index into kSpirits
    const char* title;
    const char* description;
};

// A description may be empty but not null. The reply writer then puts the questDetail line of the
// spirit's voice in its place.
const SeedQuest kQuests[] = {
    {0, "Знакомство с городом",
     "Поговорите с тремя духами Зимогорска и расскажите Софии, кого встретили."},
    {1, "Шаги по мосту", "Пройдите по Старому мосту и спросите Мостового, что он помнит."},
    {4, "Забытый завод", "Принесите Ворчуну что-нибудь, что напомнит ему о лучших днях завода."},
    {5, "Игра в парке", ""},
};

struct SeedTreasure {
    const char* type;
    const char* title;
    // Metres from the city centre, converted in the same way as the spirits' zones.
    double north, east;
    const char* rewardText;
    const char* items;  // item codes of the catalogue, comma-separated
    int coins;
};

const SeedTreasure kTreasures[] = {
    {"CHEST", "Сундук у моста", -380, 280, "Сундук с монетами и находкой", "coin,feather", 150},
    {"RIDDLE", "Загадка Метелицы", 230, 560, "Снежная находка", "bell", 80},
    {"CHEST", "Клад в роще", 790, 400, "Дар Кедра", "herb,tea", 120},
};

// Writes a message in a spirit's name, with is_spirit fixed to 1. The author is stored as text, so
// it is not linked to the spirit's row.
void SeedChat(Db& db, const std::string& author, const char* text) {
    db.Prepare("INSERT INTO chat_messages(author_name, is_spirit, text) VALUES(?1, 1, ?2)")
        .Bind(1, author)
        .Bind(2, text)
        .Run();
}

}  // namespace

void Seed(Db& db, const SeedContext& ctx) {
    // Placed before the early return so that it also runs for an existing database, and before the
    // BundleHash calls below, which look in the same directory.
    InstallBundles(ctx.opts.dataDir);
    auto count = db.Prepare("SELECT COUNT(*) FROM spirits");
    // Only the spirits table decides this. If it has been emptied, the whole seed runs again,
    // including quests, treasures and chat messages.
    if (count.Step() && count.Int(0) > 0) return;  // an existing database keeps its world

    const double metresPerDegLat = 111320.0;
    // A degree of longitude shrinks with the cosine of the latitude, while a degree of latitude is
    // treated as constant. At 60 degrees it would be half, 55660 metres. cos expects radians,
    // hence the factor of pi / 180.
    const double metresPerDegLng = 111320.0 * std::cos(kCityLat * std::numbers::pi / 180.0);
    // Runs parallel to kSpirits: ids[i] is the id of kSpirits[i], which the quests below use.
    std::vector<int64_t> ids;
    for (const auto& s : kSpirits) {
        // The id is given explicitly instead of being assigned by the database, because the client
        // and the bundle choice below depend on particular values.
        db.Prepare(
              "INSERT INTO spirits(name, type, description, location, story, height_meters, "
              "opacity, glow_color, glow_intensity, is_guide, id) VALUES(?1, ?2, ?3, ?4, ?5, ?6, "
              "?7, ?8, ?9, ?10, ?11)")
            .Bind(1, s.name)
            .Bind(2, s.type)
            .Bind(3, s.description)
            .Bind(4, s.location)
            .Bind(5, s.story)
            .Bind(6, s.height)
            .Bind(7, s.opacity)
            .Bind(8, s.glow)
            .Bind(9, s.glowIntensity)
            .Bind(10, s.guide)
            .Bind(11, s.id)
            .Run();
        const int64_t id = s.id;
        // Must stay ahead of the zone check below; skipping a spirit here would shift the ids of
        // those after it and give quests to the wrong owners.
        ids.push_back(id);
        // Every seeded spirit has a model: the guide in her own bundle, the others in one.
        const std::string bundle = id == 10 ? "marya_v7.bundle" : "spirits_v12.bundle";
        // The prefab name carries the id, as in SpiritModel_3, except for the guide's own.
        // Changing an id in the list therefore also requires a matching prefab in the bundle.
        db.Prepare(
              "UPDATE spirits SET model_bundle_url = ?1, model_hash = ?2, model_prefab_name = ?3 "
              "WHERE id = ?4")
            .Bind(1, "/downloads/" + bundle)
            .Bind(2, BundleHash(ctx.opts.dataDir, bundle))
            .Bind(3, id == 10 ? std::string("MaryaCompanion")
                              : "SpiritModel_" + Num(static_cast<long long>(id)))
            .Bind(4, id)
            .Run();
        // The spirit itself has been inserted by now, with its model; it just has no place on the
        // map.
        if (!s.hasZone) continue;
        db.Prepare(
              "INSERT INTO zones(spirit_id, latitude, longitude, radius, trigger_object, "
              "placement_mode, height_offset) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
            .Bind(1, id)
            .Bind(2, kCityLat + s.north / metresPerDegLat)
            .Bind(3, kCityLng + s.east / metresPerDegLng)
            .Bind(4, s.radius)
            .Bind(5, "Spirit_" + Num(static_cast<long long>(id)))
            .Bind(6, s.placement)
            .Bind(7, s.heightOffset)
            .Run();
    }
    // The status is left to the column default, ACTIVE. Index 4 leads through ids[4] to spirit 3.
    for (const auto& q : kQuests) {
        db.Prepare("INSERT INTO quests(owner_spirit_id, title, description) VALUES(?1, ?2, ?3)")
            .Bind(1, ids[static_cast<size_t>(q.spirit)])
            .Bind(2, q.title)
            .Bind(3, q.description)
            .Run();
    }
    // Lifetimes count from the moment of seeding, 30 days by the database clock, and are not
    // renewed on later starts. The claim columns stay null until someone takes the treasure.
    for (const auto& t : kTreasures) {
        db.Prepare(
              "INSERT INTO treasures(type, title, latitude, longitude, reward_text, reward_items, "
              "reward_coins, expires_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, "
              "strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '+30 days'))")
            .Bind(1, t.type)
            .Bind(2, t.title)
            .Bind(3, kCityLat + t.north / metresPerDegLat)
            .Bind(4, kCityLng + t.east / metresPerDegLng)
            .Bind(5, t.rewardText)
            .Bind(6, t.items)
            .Bind(7, t.coins)
            .Run();
    }
    // The indices 0 and 5 are София and Хоровод; the texts are written in their voices, so
    // reordering kSpirits would put them in the wrong mouths.
    SeedChat(db, kSpirits[0].name,
             "Добро пожаловать в Зимогорск! Загляните на Площадь Основателей — я там.");
    SeedChat(db, kSpirits[5].name, "Мы в парке! Кто придёт играть?");
}

void RegisterRoutes(Api& api) {
    RegisterCatalogueRoutes(api);
    RegisterZoneRoutes(api);
    RegisterInteractionRoutes(api);
    RegisterQuestRoutes(api);
    RegisterChatRoutes(api);
    RegisterReachRoutes(api);
    RegisterTreasureRoutes(api);
}

// Looks up by id alone and does not check the state column, so a spirit that is not ACTIVE is
// returned as well. An unknown id gives nullopt, which callers must test before use.
std::optional<SpiritProfile> FindSpirit(Db& db, int64_t spiritId) {
    auto st = db.Prepare(
        "SELECT id, name, type, description, location, story FROM spirits WHERE id = ?1");
    st.Bind(1, spiritId);
    if (!st.Step()) return std::nullopt;
    // Filled by position, so the SELECT list and the fields of SpiritProfile must keep the same
    // order.
    return SpiritProfile{st.Int(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4), st.Text(5)};
}

// The absence of a row means FREE, so standings need not be created in advance. The primary key
// allows at most one row per player and spirit, and an id of zero or less skips the query.
std::string SpiritState(Db& db, int64_t playerId, int64_t spiritId) {
    if (playerId <= 0) return "FREE";
    auto st =
        db.Prepare("SELECT state FROM spirit_standing WHERE player_id = ?1 AND spirit_id = ?2");
    st.Bind(1, playerId).Bind(2, spiritId);
    return st.Step() ? st.Text(0) : "FREE";
}

// A claimed id of 0 passes, as does the caller's own. On false the 403 has already been written,
// so the handler should return without sending another answer.
bool IsCaller(Call& call, int64_t claimedPlayerId) {
    if (claimedPlayerId == 0 || claimedPlayerId == call.UserId()) return true;
    call.Error(403, "Можно действовать только от своего имени");
    return false;
}

}  // namespace devserver::spirits
