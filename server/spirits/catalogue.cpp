/*
 * Serves the public catalogue of spirits: the list, the photos, and a single record as JSON for
 * other code. The list and the single record share one column list and one row mapper, so they
 * have the same shape. The photo address in a record depends on the same file lookup that the
 * photo route uses, so a record offers a photo only when one was found on disk.
 */
#include <filesystem>

#include "server/core/log.h"
#include "server/core/static_files.h"
#include "server/spirits/spirits.h"

namespace devserver::spirits {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

#ifndef VYR_PORTRAIT_DIR
#define VYR_PORTRAIT_DIR ""
#endif

// A spirit's photo is a file "photos/spirit_<id>.png" (or .jpg) in the data folder, else its
// portrait "Spirit_<id>.png" among the game's portraits.
std::optional<fs::path> PhotoFile(const Options& opts, int64_t spiritId) {
    const std::string id = Num(static_cast<long long>(spiritId));
    std::error_code ec;
    // The order decides when both files exist: spirit 7 with a .png and a .jpg gets the .png.
    // Either one wins over the portrait.
    for (const char* ext : {".png", ".jpg"}) {
        auto path = SafeJoin(fs::path(opts.dataDir) / "photos", "spirit_" + id + ext);
        if (path && fs::is_regular_file(*path, ec)) return path;
    }
    // The option, when set, replaces the folder compiled in; the two are not searched one after
    // the other.
    const fs::path portraits =
        opts.portraitDir.empty() ? fs::path(VYR_PORTRAIT_DIR) : fs::path(opts.portraitDir);
    if (portraits.empty()) return std::nullopt;
    auto path = SafeJoin(portraits, "Spirit_" + id + ".png");
    if (path && fs::is_regular_file(*path, ec)) return path;
    return std::nullopt;
}

// Reads columns by position, so the indexes must follow kColumns: 0 is id, 7 is height_meters, 13
// is model_prefab_name. A column inserted in the middle shifts all those after it. photoUrl looks
// at the disk for each row and is an empty string when no file is found, else a path such as
// "/spirits/7/photo", without the API prefix.
json RecordFromRow(const Stmt& st, const Options& opts) {
    const int64_t id = st.Int(0);
    return json{
        {"id", id},
        {"name", st.Text(1)},
        {"type", st.Text(2)},
        {"description", st.Text(3)},
        {"location", st.Text(4)},
        {"state", st.Text(5)},
        {"story", st.Text(6)},
        {"photoUrl", PhotoFile(opts, id) ? "/spirits/" + Num(static_cast<long long>(id)) + "/photo"
                                         : std::string()},
        {"heightMeters", st.Real(7)},
        {"opacity", st.Real(8)},
        {"glowColor", st.Text(9)},
        {"glowIntensity", st.Real(10)},
        {"modelBundleUrl", st.Text(11)},
        {"modelHash", st.Text(12)},
        {"modelPrefabName", st.Text(13)}};
}

// Ends without a space, so the clauses appended to it start with one.
constexpr const char* kColumns =
    "SELECT id, name, type, description, location, state, story, height_meters, opacity, "
    "glow_color, glow_intensity, model_bundle_url, model_hash, model_prefab_name FROM spirits";

void List(Call& call) {
    // Held until the last row is read, since the statement runs on the shared connection.
    auto lock = call.db.Lock();
    auto st = call.db.Prepare(std::string(kColumns) + " ORDER BY id");
    json out = json::array();
    while (st.Step()) out.push_back(RecordFromRow(st, call.opts));
    call.Json(200, out);
}

// Works from files alone and takes no database lock, so a photo on disk is served even if no
// spirit has that id.
void Photo(Call& call) {
    auto id = call.PathId(1);
    if (!id) return;
    auto path = PhotoFile(call.opts, *id);
    if (!path) return call.Error(404, "Нет фото");
    ServeFile(call.res, *path);
    // ServeFile writes to the raw response, not through Call, so the call has to be told that it
    // has its answer.
    call.MarkAnswered();
}

}  // namespace

// Takes no lock, unlike List, so the caller must hold the database lock. An unknown id gives a
// JSON null, not an error.
json SpiritJson(Db& db, const Options& opts, int64_t spiritId) {
    auto st = db.Prepare(std::string(kColumns) + " WHERE id = ?1");
    st.Bind(1, spiritId);
    if (!st.Step()) return nullptr;
    return RecordFromRow(st, opts);
}

void RegisterCatalogueRoutes(Api& api) {
    // The catalogue is public content: the client asks without a token when none came in time.
    api.Get("/spirits", List, Access::Public);
    // The captured digits are what Photo reads with PathId(1).
    api.Get(R"(/spirits/(\d+)/photo)", Photo, Access::Public);
}

}  // namespace devserver::spirits
