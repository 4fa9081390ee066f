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

}  // namespace

VYR_FUZZ_ENTRY {
    const std::string_view text = AsText(data, size);
    (void)JsonUtils::ParseValue(text);
    if (auto o = JsonUtils::ParseObject(text)) {
        ReadEveryGetter(*o);
        std::vector<std::pair<std::string, Vyr::Core::JsonValue>> pairs(o->begin(), o->end());
        (void)JsonUtils::FormatJson(pairs);
    }
    if (auto list = JsonUtils::ParseObjectArray(text))
        for (const auto& o : *list) ReadEveryGetter(o);
    (void)JsonUtils::ParseJsonArray(text);
    return 0;
}
