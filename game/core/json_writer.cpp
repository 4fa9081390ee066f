/*
 * Builds JSON text by appending to one string, with string escaping and number formatting that do
 * not depend on the locale. Scalars other than strings pass through Raw, while strings, Raw and
 * opening brackets share BeforeValue, which settles the comma. Two flags carry the state between
 * calls: one says that the next sibling needs a comma, the other that a key is waiting for its
 * value. Number texts are built from the shortest round-trip digits, which are either printed
 * directly or rounded to a fixed count of decimals. Nesting is not tracked, so the caller must
 * balance brackets and follow each key with one value.
 */
#include "game/core/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Vyr::Core {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned char c) {
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

// Shortest round-trip digits of a finite, non-zero magnitude: "12345" and the decimal exponent
// of the first digit (1.2345e3 gives 3).
template <class F>
void ShortestDigits(F magnitude, std::string& digits, int& exponent) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    size_t e = s.find('e');
    digits.clear();
    for (size_t i = 0; i < e; ++i)
        if (s[i] != '.') digits += s[i];
    exponent = 0;
    // from_chars rejects a leading plus sign, which to_chars writes for exponents of zero or more,
    // so it is stepped over; a minus is accepted.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// Zero is handled before the digits are taken, and the sign of negative zero is kept.
template <class F>
std::string ShortestText(F value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    char buf[512];
    if (std::trunc(value) == value) {
        // Integral: plain digits, never an exponent.
        auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
        return std::string(buf, r.ptr);
    }
    std::string digits;
    int exponent = 0;
    ShortestDigits(std::fabs(value), digits, exponent);
    std::string out = value < 0 ? "-" : "";
    // 0.00001 has exponent -5 and stays in fixed form; 0.00000015 has exponent -7 and goes on to
    // be written as 1.5E-07.
    if (exponent >= -5) {
        auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
        return std::string(buf, r.ptr);
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1);
    }
    // The exponent is always negative here, since values too large for a fraction left through the
    // integral branch. It is padded to at least two digits.
    out += "E-";
    int e = -exponent;
    if (e < 10) out += '0';
    char eb[8];
    auto r = std::to_chars(eb, eb + sizeof eb, e);
    out.append(eb, r.ptr);
    return out;
}

}  // namespace

// Copies unescaped runs in one piece and writes only the special characters one by one. The text
// must not point into the output string, which may reallocate while it grows.
void AppendEscapedJson(std::string& out, std::string_view text, JsonEscape flavour) {
    size_t plainFrom = 0;
    auto flush = [&](size_t upTo) {
        out.append(text.data() + plainFrom, upTo - plainFrom);
        // The next run starts after the special character, so a case that appends nothing drops
        // it.
        plainFrom = upTo + 1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        // The unsigned type keeps UTF-8 bytes from 0x80 up out of the control character range, so
        // they are copied unchanged.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        flush(i);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                if (flavour == JsonEscape::Market)
                    AppendUnicodeEscape(out, c);
                else
                    out += "\\n";
                break;
            case '\r':
                if (flavour == JsonEscape::Full)
                    out += "\\r";
                else if (flavour == JsonEscape::Market)
                    AppendUnicodeEscape(out, c);
                break;  // Chat drops carriage returns
            case '\t':
                if (flavour == JsonEscape::Full)
                    out += "\\t";
                else
                    AppendUnicodeEscape(out, c);
                break;
            default:
                AppendUnicodeEscape(out, c);
                break;
        }
    }
    out.append(text.data() + plainFrom, text.size() - plainFrom);
}

std::string EscapeJson(std::string_view text, JsonEscape flavour) {
    std::string out;
    out.reserve(text.size() + 8);
    AppendEscapedJson(out, text, flavour);
    return out;
}

std::string ShortestNumberText(double value) {
    return ShortestText(value);
}
std::string ShortestNumberText(float value) {
    return ShortestText(value);
}

// Rounds the decimal digits as text instead of scaling the double, so binary error cannot tip a
// half. For 1.005 with 2 decimals the digits are 1005, the first three are kept, and the dropped 5
// raises 100 to 101, giving 1.01.
std::string FixedNumberText(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    std::string digits = "0";
    int pointPos = 1;  // digits before the decimal point
    if (value != 0) {
        int exponent = 0;
        ShortestDigits(std::fabs(value), digits, exponent);
        pointPos = exponent + 1;
        if (pointPos <= 0) {
            // Leading zeros leave one digit before the point: 0.05 has digits 5 and pointPos -1,
            // so two zeros make 005, read as 0.05.
            digits.insert(0, static_cast<size_t>(1 - pointPos), '0');
            pointPos = 1;
        }
    }
    size_t keep = static_cast<size_t>(pointPos + decimals);
    if (digits.size() < keep) digits.append(keep - digits.size(), '0');
    if (digits.size() > keep) {
        bool up = digits[keep] >= '5';
        digits.resize(keep);
        // The carry runs leftwards through nines and stops at the first other digit.
        if (up) {
            size_t i = keep;
            while (i > 0) {
                --i;
                if (digits[i] == '9') {
                    digits[i] = '0';
                    continue;
                }
                ++digits[i];
                break;
            }
            // Every kept digit was a nine, so the number gains a place: 9.99 with 1 decimal goes
            // from 99 to 00, then to 100 with two digits before the point, giving 10.0.
            if (i == 0 && digits[0] == '0') {
                digits.insert(digits.begin(), '1');
                ++pointPos;
            }
        }
    }
    std::string intPart = digits.substr(0, static_cast<size_t>(pointPos));
    size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
    std::string frac = digits.substr(static_cast<size_t>(pointPos));
    // A negative value that rounds to zero loses its sign: -0.001 with 2 decimals gives 0.00.
    bool zero = intPart == "0" && frac.find_first_not_of('0') == std::string::npos;
    std::string out = (value < 0 && !zero) ? "-" : "";
    out += intPart;
    if (decimals > 0) {
        out += '.';
        out += frac;
    }
    return out;
}

// A value right after a key takes no comma, as Key has already written the one before the pair;
// this also uses up the key flag.
void JsonWriter::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (needComma_) out_ += ',';
}

JsonWriter& JsonWriter::Open(char bracket) {
    BeforeValue();
    out_ += bracket;
    // The first item inside the new container must not be preceded by a comma.
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
    out_ += bracket;
    // The closed container is itself a finished value, so whatever follows it in the parent needs
    // a comma.
    needComma_ = true;
    return *this;
}

JsonWriter& JsonWriter::BeginObject() {
    return Open('{');
}

JsonWriter& JsonWriter::EndObject() {
    return Close('}');
}

JsonWriter& JsonWriter::BeginArray() {
    return Open('[');
}

JsonWriter& JsonWriter::EndArray() {
    return Close(']');
}

// Keys are always escaped with the Full flavour, whatever flavour the writer was given for its
// texts.
JsonWriter& JsonWriter::Key(std::string_view key) {
    if (needComma_) out_ += ',';
    out_ += '"';
    AppendEscapedJson(out_, key, JsonEscape::Full);
    out_ += "\":";
    afterKey_ = true;
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
    return String(text, flavour_);
}

JsonWriter& JsonWriter::String(std::string_view text, JsonEscape flavour) {
    BeforeValue();
    out_ += '"';
    AppendEscapedJson(out_, text, flavour);
    out_ += '"';
    needComma_ = true;
    return *this;
}

JsonWriter& JsonWriter::Int(std::int64_t value) {
    // The longest 64-bit values, signed or unsigned, take 20 characters, so the conversion cannot
    // run out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return Raw(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

JsonWriter& JsonWriter::UInt(std::uint64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return Raw(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

JsonWriter& JsonWriter::Number(double value) {
    if (!std::isfinite(value)) return Null();
    return Raw(ShortestNumberText(value));
}

JsonWriter& JsonWriter::Number(float value) {
    if (!std::isfinite(value)) return Null();
    return Raw(ShortestNumberText(value));
}

JsonWriter& JsonWriter::Fixed(double value, int decimals) {
    // This check has to come first, because FixedNumberText would return NaN or Infinity, which
    // are not JSON.
    if (!std::isfinite(value)) return Null();
    return Raw(FixedNumberText(value, decimals));
}

JsonWriter& JsonWriter::Bool(bool value) {
    return Raw(value ? "true" : "false");
}

JsonWriter& JsonWriter::Null() {
    return Raw("null");
}

// The text goes in unchecked and counts as exactly one value for the commas.
JsonWriter& JsonWriter::Raw(std::string_view json) {
    BeforeValue();
    out_ += json;
    needComma_ = true;
    return *this;
}

}  // namespace Vyr::Core
