#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Vyr::Core {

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

}  // namespace Vyr::Core
