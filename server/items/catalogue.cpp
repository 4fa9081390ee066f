/*
 * Reads item rows from the database and writes them as JSON, either as a full record or as a short
 * reference added to another record.
 */
#include "server/items/catalogue.h"

namespace devserver::items {

nlohmann::json ItemJson(const Stmt& row, int col) {
    nlohmann::json j;
    j["id"] = row.Int(col);
    j["code"] = row.Text(col + 1);
    j["name"] = row.Text(col + 2);
    j["description"] = row.Text(col + 3);
    j["icon"] = row.Text(col + 4);
    j["rarity"] = row.Text(col + 5);
    const std::string effect = row.Text(col + 6);
    // An empty effect text becomes JSON null, not an empty string.
    j["effectType"] = effect.empty() ? nlohmann::json() : nlohmann::json(effect);
    j["effectValue"] = row.Real(col + 7);
    j["effectDurationSec"] = row.Int(col + 8);
    return j;
}

std::optional<ItemRef> FindItem(Db& db, int64_t itemId) {
    Stmt s = db.Prepare("SELECT id, code, name, icon, description FROM items WHERE id = ?1");
    s.Bind(1, itemId);
    if (!s.Step()) return std::nullopt;
    // Fields are filled by position, so the SELECT must keep the order of ItemRef, where icon
    // precedes description.
    return ItemRef{s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4)};
}

// Other keys already in out are kept; the description is left out.
void PutItemRef(nlohmann::json& out, const ItemRef& item) {
    out["itemId"] = item.id;
    out["itemCode"] = item.code;
    out["itemName"] = item.name;
    out["icon"] = item.icon;
}

}  // namespace devserver::items
