#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/core/json_utils.h"

namespace Vyr::Core {

// How an answer's records are read: one rule per kind of answer, for a value of the wrong type
// (a text where a number belongs, a fraction for an integer, ...). A missing or null key always
// leaves the field at its default.
//
// - A single record the game acts on (the session, the profile, a sent message):
//   JsonRecordReader. A wrong type fails the record, and the answer reads as an error.
// - A list of records the player acts on (items, spawns, listings, orders, trades): each record
//   through the JsonUtils getters in a Parse function, the list through ReadRecordList. A wrong
//   type in any record fails the whole list: the screen says it could not load, never shows a
//   half list.
// - Content that is only shown (the spirit catalogue and cards): LenientField. A wrong type
//   gives that field its default; the other fields stand.
//
// Every text is first checked for nesting (engine::text::kJsonDepthLimit for the record reader,
// JsonUtils::kMaxDepth for the lists).

// Reads one JSON object into a small fixed record by field name: the JSON keys are the field
// names, a key that is missing (or null) leaves the field as it was, unknown keys are ignored,
// and a value of the wrong type (a text for a number, a fraction or an out-of-range number for an
// integer, a number for a text, ...) fails the whole record.
//
//   auto reader = JsonRecordReader::Parse(text);
//   if (!reader || !reader->Field("id", rec.id).Field("name", rec.name).ok()) return std::nullopt;
class JsonRecordReader {
public:
    // Null when the text is not one well-formed JSON object.
    static std::optional<JsonRecordReader> Parse(std::string_view json);

    JsonRecordReader(JsonRecordReader&&) noexcept;
    JsonRecordReader& operator=(JsonRecordReader&&) noexcept;
    ~JsonRecordReader();

    JsonRecordReader& Field(std::string_view key, std::optional<std::string>& out);
    JsonRecordReader& Field(std::string_view key, std::int64_t& out);
    JsonRecordReader& Field(std::string_view key, std::int32_t& out);
    JsonRecordReader& Field(std::string_view key, double& out);
    JsonRecordReader& Field(std::string_view key, bool& out);

    // False once any field had a value of the wrong type.
    bool ok() const { return ok_; }

private:
    struct Impl;
    explicit JsonRecordReader(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
    bool ok_ = true;
};

// Every record of an array answer, or none when a value in any of them cannot be converted. An
// answer that is not an array gives no records.
template <class Record, class Parse>
std::optional<std::vector<Record>> ReadRecordList(std::string_view answer, Parse parse) {
    std::vector<Record> out;
    try {
        if (auto list = JsonUtils::ParseObjectArray(answer)) {
            out.reserve(list->size());
            for (const JsonObject& obj : *list) out.push_back(parse(obj));
        }
    } catch (const JsonConversionError&) {
        return std::nullopt;
    }
    return out;
}

// The item a record is about, as listings, orders, trades, spawns, effects and returns carry it:
// "itemId", "itemCode", "itemName" and "icon" into the fields of those names. Throws
// JsonConversionError as the getters do.
template <class Record>
void ReadItemFields(const JsonObject& o, Record& r) {
    r.ItemId = JsonUtils::GetLong(o, "itemId");
    r.ItemCode = JsonUtils::GetString(o, "itemCode");
    r.ItemName = JsonUtils::GetString(o, "itemName");
    r.Icon = JsonUtils::GetString(o, "icon");
}

// Field readers for content records whose fields are independent: a value that cannot be
// converted gives the field's default instead of failing the record.
namespace LenientField {
std::optional<std::string> Text(const JsonObject& obj, const char* key);
std::int64_t Long(const JsonObject& obj, const char* key);
std::int32_t Int(const JsonObject& obj, const char* key);
double Double(const JsonObject& obj, const char* key);
}  // namespace LenientField

}  // namespace Vyr::Core
