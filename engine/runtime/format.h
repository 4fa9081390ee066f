#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine {

// Number and date conventions of a culture.
struct Culture {
    std::string name;  // "" for the invariant culture
    std::string decimalSeparator;
    std::string groupSeparator;
    std::string negativeSign;
    std::string percentSymbol;
    // Percent patterns: 'n' is the number, the rest is literal.
    std::string percentPositivePattern;
    std::string percentNegativePattern;
    std::string nanSymbol;
    std::string positiveInfinity;
    std::string negativeInfinity;
    std::string dateSeparator;  // what "/" becomes in date patterns
    std::string timeSeparator;  // what ":" becomes in date patterns
    std::string shortDatePattern;
    std::string longDatePattern;
    std::string shortTimePattern;
    std::string longTimePattern;

    static const Culture& Invariant();
    // Decimal comma, U+00A0 group separator, "50 %" with U+00A0, dd.MM.yyyy dates.
    static const Culture& RuRU();
    // From LC_ALL, else LANG: "ru..." gives ru-RU, anything else the invariant culture.
    static const Culture& Current();
    // For tests; the culture must outlive its use (the built-in ones do).
    static void SetCurrent(const Culture& culture);
};

// A calendar date and time of day, without a time zone.
struct DateTime {
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    static DateTime Now();     // local time
    static DateTime UtcNow();  // UTC
    bool operator==(const DateTime&) const = default;
};

// A malformed composite format string or format item.
class FormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// One argument of Format. Text arguments are held by view: use it only within the call.
class FormatArg {
public:
    enum class Kind { Int, UInt, Double, Float, String, Bool, Char, Date };

    template <class I>
    requires(std::signed_integral<I> && !std::same_as<I, char> && !std::same_as<I, bool>)
        FormatArg(I v)
        : kind_(Kind::Int), bits_(sizeof(I) * 8), i_(v) {}
    template <class U>
    requires(std::unsigned_integral<U> && !std::same_as<U, bool> && !std::same_as<U, char>)
        FormatArg(U v)
        : kind_(Kind::UInt), bits_(sizeof(U) * 8), u_(v) {}
    FormatArg(double v) : kind_(Kind::Double), d_(v) {}
    FormatArg(float v) : kind_(Kind::Float), f_(v) {}
    FormatArg(bool v) : kind_(Kind::Bool), b_(v) {}
    FormatArg(char v) : kind_(Kind::Char), c_(v) {}
    FormatArg(std::string_view v) : kind_(Kind::String), s_(v) {}
    FormatArg(const std::string& v) : kind_(Kind::String), s_(v) {}
    FormatArg(const char* v) : kind_(Kind::String), s_(v ? v : "") {}
    FormatArg(const DateTime& v) : kind_(Kind::Date), t_(v) {}

    Kind kind() const { return kind_; }
    // Appends the argument formatted with `fmt` (the text after ':' in a format item).
    void AppendTo(std::string& out, std::string_view fmt, const Culture& culture) const;

private:
    Kind kind_;
    int bits_ = 64;
    union {
        int64_t i_;
        uint64_t u_;
        double d_;
        float f_;
        bool b_;
        char c_;
    };
    std::string_view s_;
    DateTime t_{};
};

// Composite formatting: "{index[,alignment][:format]}" items, "{{" and "}}" for braces.
// Numbers: F, N, P, D, X/x, G, R with optional precision, and custom patterns of 0 # . , % ;
// and quoted literals. Dates: custom patterns (yyyy MM dd HH hh mm ss fff tt ...) and d, D, t, T,
// g, G, s. Bools read "True"/"False". Throws FormatError on a malformed format.
//
// Rounding: digits are taken from the shortest representation that reads back as the same
// double (the value a reader sees), then halves are rounded away from zero, so 1.005 with F2
// gives "1.01" and 0.125 gives "0.13".
std::string FormatArgs(const Culture& culture, std::string_view format,
                       std::span<const FormatArg> args);

template <class... A>
std::string Format(const Culture& culture, std::string_view format, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return FormatArgs(culture, format, std::span<const FormatArg>(list, sizeof...(A)));
}
template <class... A>
std::string Format(std::string_view format, const A&... args) {
    return Format(Culture::Current(), format, args...);
}

// One value with a format (the part after ':'), as value.ToString(format, culture).
std::string FormatValue(const FormatArg& value, std::string_view format, const Culture& culture);

// Shortest text that reads back as the same value, invariant: "0.1", "100", "1E+15". Negative
// zero is written "0", as in every other format.
std::string ToInvariantString(double value);
std::string ToInvariantString(float value);
std::string ToString(int64_t value);

}  // namespace engine
