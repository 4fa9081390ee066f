// The lenient JSON reader over the backend's answers.
#include "fuzz/fuzz_common.h"
#include "game/core/json_utils.h"

using Vyr::Core::JsonConversionError;
using Vyr::Core::JsonObject;
using Vyr::Core::JsonUtils;

namespace {

void ReadEveryGetter(const JsonObject& o) {
    for (const auto& [key, value] : o) {
        (void)JsonUtils::GetString(o, key);
        try {
            (void)JsonUtils::GetLong(o, key);
        } catch (const JsonConversionError&) {
        }
        try {
            (void)JsonUtils::GetInt(o, key);
        } catch (const JsonConversionError&) {
        }
        try {
            (void)JsonUtils::GetDouble(o, key);
        } catch (const JsonConversionError&) {
        }
        try {
            (void)JsonUtils::GetBool(o, key);
        } catch (const JsonConversionError&) {
        }
        VYR_FUZZ_CHECK(JsonUtils::Get(o, key) == nullptr || !JsonUtils::Get(o, key)->isNull());
    }
}

// Reads every text and key, so that a value left pointing at freed memory shows.
std::size_t Walk(const Vyr::Core::JsonValue& v) {
    std::size_t bytes = 0;
    if (auto s = v.stringValue()) bytes += s->size();
    if (const auto* a = v.arrayValue())
        for (const auto& e : *a) bytes += Walk(e);
    if (const auto* o = v.objectValue())
        for (const auto& [key, value] : *o) bytes += key.size() + Walk(value);
    return bytes;
}

}  // namespace

VYR_FUZZ_ENTRY {
    const std::string_view text = AsText(data, size);
    {
        // A copy of the top value outlives the value it was copied from.
        Vyr::Core::JsonValue top = JsonUtils::ParseValue(text);
        const std::size_t bytes = Walk(top);
        Vyr::Core::JsonValue copy = top;
        top = Vyr::Core::JsonValue();
        VYR_FUZZ_CHECK(Walk(copy) == bytes);
    }
    if (auto o = JsonUtils::ParseObject(text)) {
        ReadEveryGetter(*o);
        std::vector<std::pair<std::string, Vyr::Core::JsonValue>> pairs(o->begin(), o->end());
        (void)JsonUtils::FormatJson(pairs);
        // A change to a copy stays in the copy, and the copy keeps every entry of the original.
        Vyr::Core::JsonObject copy = *o;
        const std::size_t size = o->size();
        const bool had = o->Contains("\x01");
        copy.Set("\x01", Vyr::Core::JsonValue(1));
        VYR_FUZZ_CHECK(o->size() == size && copy.size() == size + (had ? 0 : 1));
        for (const auto& [key, value] : *o)
            VYR_FUZZ_CHECK(key == "\x01" ||
                           (copy.Find(key) && copy.Find(key)->ToText() == value.ToText()));
        o.reset();
        for (const auto& [key, value] : copy) (void)Walk(value);
    }
    if (auto list = JsonUtils::ParseObjectArray(text))
        for (const auto& o : *list) ReadEveryGetter(o);
    (void)JsonUtils::ParseJsonArray(text);
    return 0;
}
