/*
 * Lists the active quests for authenticated players, each with the name of the spirit that owns
 * it, in a single read-only query.
 */
#include "server/spirits/spirits.h"

namespace devserver::spirits {
namespace {

using nlohmann::json;

void Active(Call& call) {
    auto lock = call.db.Lock();
    // The inner join leaves out a quest whose owning spirit has no row. The positions read below
    // follow this column order.
    auto st = call.db.Prepare(
        "SELECT q.id, q.title, q.description, q.owner_spirit_id, s.name, q.status FROM quests q "
        "JOIN spirits s ON s.id = q.owner_spirit_id WHERE q.status = 'ACTIVE' ORDER BY q.id");
    json out = json::array();
    while (st.Step()) {
        out.push_back(json{{"id", st.Int(0)},
                           {"title", st.Text(1)},
                           {"description", st.Text(2)},
                           {"ownerSpiritId", st.Int(3)},
                           {"ownerSpiritName", st.Text(4)},
                           {"status", st.Text(5)}});
    }
    call.Json(200, out);
}

}  // namespace

void RegisterQuestRoutes(Api& api) {
    api.Get("/quests/active", Active, Access::User);
}

}  // namespace devserver::spirits
