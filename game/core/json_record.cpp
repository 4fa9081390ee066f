/*
 * Turns JSON values into typed record fields under two policies, one strict and one forgiving. The
 * strict reader parses a text into an object it keeps, and each chained field call looks its key
 * up there, writes the caller's variable or marks the reader as failed. That mark is not cleared
 * by later calls, so one test after the last field covers the whole chain. The forgiving functions
 * work on objects that are already parsed: they call the throwing getters and replace a conversion
 * error with a default.
 */
#include "game/core/json_record.h"

#include <limits>
#include <nlohmann/json.hpp>
#include "engine/runtime/text.h"

namespace Vyr::Core {

// Complete only in this source file; the header forward-declares it, so code that includes the
// header does not depend on nlohmann::json.
struct JsonRecordReader::Impl {
    nlohmann::json object;

    // The value under the key, or null when it is missing or JSON null.
    const nlohmann::json* Find(std::string_view key) const {
        auto it = object.find(key);
        if (it == object.end() || it->is_null()) return nullptr;
        return &*it;
    }
};

JsonRecordReader::JsonRecordReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Impl to
// delete it.
JsonRecordReader::JsonRecordReader(JsonRecordReader&&) noexcept = default;
JsonRecordReader& JsonRecordReader::operator=(JsonRecordReader&&) noexcept = default;
JsonRecordReader::~JsonRecordReader() = default;

std::optional<JsonRecordReader> JsonRecordReader::Parse(std::string_view json) {
    // Records are flat: a text of brackets is refused before it is parsed.
    if (engine::text::JsonNestsTooDeep(json)) return std::nullopt;
    auto impl = std::make_unique<Impl>();
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // which the next test catches together with texts such as "[1]" or "5" that are well formed
    // but no object.
    impl->object = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (impl->object.is_discarded() || !impl->object.is_object()) return std::nullopt;
    return JsonRecordReader(std::move(impl));
}

// There is no conversion: for the value 5 the reader fails and out keeps what it held.
JsonRecordReader& JsonRecordReader::Field(std::string_view key, std::optional<std::string>& out) {
    if (const auto* v = impl_->Find(key)) {
        if (v->is_string())
            out = v->get_ref<const std::string&>();
        else
            ok_ = false;
    }
    return *this;
}

namespace {
// The unsigned case must come first, since nlohmann also calls an unsigned value an integer, and
// one above the signed 64-bit range would turn negative when read as int64. For a 32-bit field
// 3000000000 exceeds 2147483647, so the result is false and out stays untouched. A number written
// as 5.0 is stored as a float and is refused too.
template <class I>
bool ReadInteger(const nlohmann::json& v, I& out) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return false;
        out = static_cast<I>(u);
        return true;
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i < std::numeric_limits<I>::min() || i > std::numeric_limits<I>::max()) return false;
        out = static_cast<I>(i);
        return true;
    }
    return false;
}
}  // namespace

JsonRecordReader& JsonRecordReader::Field(std::string_view key, std::int64_t& out) {
    if (const auto* v = impl_->Find(key))
        if (!ReadInteger(*v, out)) ok_ = false;
    return *this;
}

JsonRecordReader& JsonRecordReader::Field(std::string_view key, std::int32_t& out) {
    if (const auto* v = impl_->Find(key))
        if (!ReadInteger(*v, out)) ok_ = false;
    return *this;
}

// Integers are accepted as well as fractions, so 5 reads as 5.0.
JsonRecordReader& JsonRecordReader::Field(std::string_view key, double& out) {
    if (const auto* v = impl_->Find(key)) {
        if (v->is_number())
            out = v->get<double>();
        else
            ok_ = false;
    }
    return *this;
}

JsonRecordReader& JsonRecordReader::Field(std::string_view key, bool& out) {
    if (const auto* v = impl_->Find(key)) {
        if (v->is_boolean())
            out = v->get<bool>();
        else
            ok_ = false;
    }
    return *this;
}

namespace LenientField {
namespace {
// The empty braces give the default of the getter's own return type: no text, 0 or 0.0. Other
// exceptions, such as a failed allocation, pass through.
template <class F>
auto OrDefault(F&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const JsonConversionError&) {
        return {};
    }
}
}  // namespace

std::optional<std::string> Text(const JsonObject& obj, const char* key) {
    return OrDefault([&] { return JsonUtils::GetString(obj, key); });
}
std::int64_t Long(const JsonObject& obj, const char* key) {
    return OrDefault([&] { return JsonUtils::GetLong(obj, key); });
}
// A number outside 32 bits counts as a failed conversion, so 3000000000 gives 0 and is not cut
// down.
std::int32_t Int(const JsonObject& obj, const char* key) {
    return OrDefault([&] { return JsonUtils::GetInt(obj, key); });
}
double Double(const JsonObject& obj, const char* key) {
    return OrDefault([&] { return JsonUtils::GetDouble(obj, key); });
}
}  // namespace LenientField

}  // namespace Vyr::Core
