// The record reader and the list reader over the backend's answers: any text is read or refused
// without harm, and a refused record never half-fills a list.
#include "fuzz/fuzz_common.h"
#include "game/core/json_record.h"

using namespace Vyr::Core;

namespace {
struct Item {
    std::int64_t Id = 0;
    std::int64_t ItemId = 0;
    std::optional<std::string> ItemCode, ItemName, Icon;
    double Price = 0;
};
Item ParseItem(const JsonObject& o) {
    Item r;
    r.Id = JsonUtils::GetLong(o, "id");
    ReadItemFields(o, r);
    r.Price = JsonUtils::GetDouble(o, "price");
    return r;
}
}  // namespace

VYR_FUZZ_ENTRY {
    const std::string_view text = AsText(data, size);
    if (auto reader = JsonRecordReader::Parse(text)) {
        std::int64_t id = 0;
        std::int32_t small = 0;
        double price = 0;
        bool flag = false;
        std::optional<std::string> name;
        reader->Field("id", id)
            .Field("quantity", small)
            .Field("price", price)
            .Field("active", flag)
            .Field("name", name);
        (void)reader->ok();
    }
    if (auto list = ReadRecordList<Item>(text, &ParseItem))
        for (const Item& i : *list) (void)i.ItemCode;
    if (auto o = JsonUtils::ParseObject(text)) {
        (void)LenientField::Long(*o, "id");
        (void)LenientField::Text(*o, "name");
        (void)LenientField::Double(*o, "x");
    }
    return 0;
}
