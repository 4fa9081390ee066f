/*
 * Turns numbers, dates and simple values into text under a culture's separators and symbols, and
 * fills templates such as "{0,8:F2}". A number first becomes a Decimal, a digit string with a
 * power of ten, and rounding and layout then work on those digits, so no binary arithmetic
 * disturbs them. FormatArgs parses a template and hands each item to FormatArg::AppendTo, which
 * writes D and X integers itself and sends other numbers to FormatDecimal and dates to FormatDate.
 * A numeric format of one letter and up to two digits is standard; any other non-empty one is a
 * custom pattern. Formats the parsers reject raise FormatError.
 */
#include "engine/runtime/format.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "engine/runtime/text.h"

namespace engine {

// Cultures

namespace {

Culture MakeInvariant() {
    Culture c;
    c.name = "";
    c.decimalSeparator = ".";
    c.groupSeparator = ",";
    c.negativeSign = "-";
    c.percentSymbol = "%";
    c.percentPositivePattern = "n %";
    c.percentNegativePattern = "-n %";
    c.nanSymbol = "NaN";
    c.positiveInfinity = "Infinity";
    c.negativeInfinity = "-Infinity";
    c.dateSeparator = "/";
    c.timeSeparator = ":";
    c.shortDatePattern = "MM/dd/yyyy";
    c.shortTimePattern = "HH:mm";
    c.longTimePattern = "HH:mm:ss";
    return c;
}

// The group separator and the gap before the percent sign are no-break spaces, so a number is not
// split across lines. Code that searches the output for a plain space will not find one there.
Culture MakeRu() {
    const std::string nbsp = "\u00A0";
    Culture c;
    c.name = "ru-RU";
    c.decimalSeparator = ",";
    c.groupSeparator = nbsp;
    c.negativeSign = "-";
    c.percentSymbol = "%";
    c.percentPositivePattern = "n" + nbsp + "%";
    c.percentNegativePattern = "-n" + nbsp + "%";
    c.nanSymbol = "не число";
    c.positiveInfinity = "∞";
    c.negativeInfinity = "-∞";
    c.dateSeparator = ".";
    c.timeSeparator = ":";
    c.shortDatePattern = "dd.MM.yyyy";
    c.shortTimePattern = "H:mm";
    c.longTimePattern = "H:mm:ss";
    return c;
}

// Null means that no culture has been set, and Culture::Current then falls back to the one
// detected from the environment.
std::atomic<const Culture*> g_current{nullptr};

// Detection runs once, on first use, and later changes to the environment go unnoticed. LC_ALL
// wins over LANG, and an empty LC_ALL counts as unset. A value such as "ru_RU.UTF-8" selects the
// Russian culture; anything else, or no value, selects the invariant one.
const Culture& SystemCulture() {
    static const Culture* detected = [] {
        const char* locale = std::getenv("LC_ALL");
        if (!locale || !*locale) locale = std::getenv("LANG");
        std::string name = locale ? text::ToLowerInvariant(locale) : std::string();
        return name.starts_with("ru") ? &Culture::RuRU() : &Culture::Invariant();
    }();
    return *detected;
}

}  // namespace

const Culture& Culture::Invariant() {
    static const Culture c = MakeInvariant();
    return c;
}

const Culture& Culture::RuRU() {
    static const Culture c = MakeRu();
    return c;
}

const Culture& Culture::Current() {
    const Culture* c = g_current.load(std::memory_order_acquire);
    return c ? *c : SystemCulture();
}

// Keeps only the address, so the culture must outlive every later use of Current; the two built-in
// ones are static and do. The release store pairs with the acquire load in Current, so that
// another thread which sees the pointer also sees the filled-in fields.
void Culture::SetCurrent(const Culture& culture) {
    g_current.store(&culture, std::memory_order_release);
}

namespace {

// The system clock's time now, broken down by `toCalendar` (localtime_r or gmtime_r).
DateTime ClockNow(std::tm* (*toCalendar)(const std::time_t*, std::tm*)) {
    using namespace std::chrono;
    // The clock is read once, so that the calendar fields and the milliseconds come from the same
    // instant. Two readings could straddle a second boundary.
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    toCalendar(&t, &tm);
    // The remainder is negative for a time before 1970, hence the shift by 1000 below: -250
    // becomes 750.
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // std::tm counts years from 1900 and months from 0, while DateTime holds the calendar values.
    return {tm.tm_year + 1900,
            tm.tm_mon + 1,
            tm.tm_mday,
            tm.tm_hour,
            tm.tm_min,
            tm.tm_sec,
            static_cast<int>(ms < 0 ? ms + 1000 : ms)};
}

}  // namespace

DateTime DateTime::Now() {
    return ClockNow(localtime_r);
}

DateTime DateTime::UtcNow() {
    return ClockNow(gmtime_r);
}

namespace {

// A decimal number: 0.d × 10^exp, digits without leading or trailing zeros (empty for zero).
struct Decimal {
    bool negative = false;
    // 1234.5 is held as d "12345" with exp 4, and 0.05 as d "5" with exp -1. So exp is the number
    // of digits before the decimal point, and a negative exp counts the zeros right after it.
    std::string d;
    int exp = 0;
    bool zero() const { return d.empty(); }
};

// Restores the form that the other functions rely on. Dropping a leading zero moves the point, so
// exp falls with it: "0012" with exp 4 becomes "12" with exp 2. Trailing zeros go without touching
// exp. All zeros become the empty string with exp 0, whatever exp was before.
void Normalize(Decimal& v) {
    size_t lead = v.d.find_first_not_of('0');
    if (lead == std::string::npos) {
        v.d.clear();
        v.exp = 0;
        return;
    }
    v.d.erase(0, lead);
    v.exp -= static_cast<int>(lead);
    v.d.erase(v.d.find_last_not_of('0') + 1);
}

// From to_chars' scientific output "d.ddde±XX".
Decimal FromScientific(std::string_view s, bool negative) {
    Decimal v;
    v.negative = negative;
    size_t e = s.find('e');
    std::string_view mant = s.substr(0, e);
    for (char ch : mant)
        if (ch != '.') v.d.push_back(ch);
    int exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view ex = s.substr(e + 1);
        // std::from_chars does not accept a leading plus sign; without this step "+03" would leave
        // the exponent at 0.
        if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
        std::from_chars(ex.data(), ex.data() + ex.size(), exponent);
    }
    // The scientific form has one digit before the point and Decimal has none, so the exponent
    // goes up by one: "1.2345e+03" gives d "12345" and exp 4.
    v.exp = exponent + 1;
    Normalize(v);
    return v;
}

// std::to_chars without a precision gives the shortest digits that read back as the same double,
// and rounding later starts from these digits. 2.675 therefore rounds to 2.68 at two places,
// although the stored binary value lies slightly below 2.675.
Decimal FromDouble(double x) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
    return FromScientific(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), x < 0);
}

Decimal FromFloat(float x) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
    return FromScientific(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), x < 0);
}

Decimal FromUnsigned(uint64_t u, bool negative) {
    Decimal v;
    v.negative = negative;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, u);
    v.d.assign(buf, r.ptr);
    // An integer has all its digits before the point, so exp is the digit count, taken before
    // Normalize strips trailing zeros: 1200 becomes d "12" with exp 4.
    v.exp = static_cast<int>(v.d.size());
    Normalize(v);
    return v;
}

// Keeps the first `keep` digits, rounding half away from zero.
void RoundAt(Decimal& v, int keep) {
    if (keep >= static_cast<int>(v.d.size())) return;
    // A negative count means that the first digit lies beyond the place after the last one kept,
    // so the value is under half a unit and becomes zero: 0.05 to no decimals gives a count of -1.
    if (keep < 0) {
        v.d.clear();
        v.exp = 0;
        return;
    }
    // Only the first dropped digit decides. With a count of 0 it can still round up: 0.5 to no
    // decimals has d "5", keeps nothing, and the carry below makes it "1" with exp 1, which is 1.
    bool up = v.d[static_cast<size_t>(keep)] >= '5';
    v.d.resize(static_cast<size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && v.d[static_cast<size_t>(i)] == '9') v.d[static_cast<size_t>(i--)] = '0';
        if (i < 0) {
            // The carry ran through every kept digit. 9.96 to one decimal keeps "99", which turns
            // to "00", then "100" with exp raised to 2; Normalize trims that to "1", which reads
            // as 10.
            v.d.insert(v.d.begin(), '1');
            v.exp += 1;
        } else {
            v.d[static_cast<size_t>(i)]++;
        }
    }
    Normalize(v);
}

// The digits to keep are those before the point plus the wanted decimals. For 1234.567 with two
// decimals that is 4 + 2 = 6, which leaves "123457".
void RoundFraction(Decimal& v, int fractionDigits) {
    if (!v.zero()) RoundAt(v, v.exp + fractionDigits);
}

// Returns an empty string for a value below 1, and the caller decides whether a "0" stands there.
// Zeros that Normalize stripped are put back: "12" with exp 4 gives "1200".
std::string IntegerDigits(const Decimal& v) {
    if (v.exp <= 0) return {};
    std::string out = v.d.substr(0, std::min(static_cast<size_t>(v.exp), v.d.size()));
    if (static_cast<size_t>(v.exp) > v.d.size())
        out.append(static_cast<size_t>(v.exp) - v.d.size(), '0');
    return out;
}

// Cuts without rounding, so callers run RoundFraction first. Positions outside the stored digits
// read as zero: 0.05 has exp -1, so its first place is index -1 and gives '0', and the next is
// index 0 and gives '5'.
std::string FractionDigits(const Decimal& v, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        int p = v.exp + i;
        out.push_back(p < 0 || p >= static_cast<int>(v.d.size()) ? '0'
                                                                 : v.d[static_cast<size_t>(p)]);
    }
    return out;
}

std::string Group(const std::string& digits, const std::string& separator) {
    std::string out;
    size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[i]);
        // Counting the digits still to come groups from the right without reversing the string: in
        // "1234567" six remain after the 1 and three after the 4, giving 1,234,567.
        size_t left = n - 1 - i;
        if (left > 0 && left % 3 == 0) out += separator;
    }
    return out;
}

// The magnitude in fixed notation.
std::string Fixed(const Decimal& v, int fractionDigits, bool grouping, const Culture& c) {
    // The sign is left to the caller, since the percent patterns place it themselves.
    std::string integer = IntegerDigits(v);
    if (integer.empty()) integer = "0";
    std::string out = grouping ? Group(integer, c.groupSeparator) : integer;
    if (fractionDigits > 0) out += c.decimalSeparator + FractionDigits(v, fractionDigits);
    return out;
}

std::string ExponentText(int e, int minDigits, bool plusSign) {
    std::string out = e < 0 ? "-" : (plusSign ? "+" : "");
    std::string digits = std::to_string(std::abs(e));
    if (static_cast<int>(digits.size()) < minDigits)
        out.append(static_cast<size_t>(minDigits) - digits.size(), '0');
    return out + digits;
}

// "G": shortest (precision 0) or `precision` significant digits; scientific beyond threshold.
std::string General(Decimal v, int precision, int threshold, char expChar, const Culture& c) {
    if (precision > 0) {
        // Rounding must come before the exponent test, because a carry can raise exp: 99.9 with
        // precision 2 becomes 100, whose exp 3 exceeds 2, and is written as 1E+02.
        RoundAt(v, precision);
        threshold = precision;
    }
    if (v.zero()) return "0";
    std::string sign = v.negative ? c.negativeSign : "";
    // Small values stay fixed down to 0.0001, which has exp -3, while 0.00001 becomes 1E-05. At
    // the upper end, with threshold 15, a 15-digit integer stays fixed and 1E+15, which has exp
    // 16, does not.
    if (v.exp > threshold || v.exp < -3) {
        std::string out = sign + v.d.substr(0, 1);
        if (v.d.size() > 1) out += c.decimalSeparator + v.d.substr(1);
        return out + expChar + ExponentText(v.exp - 1, 2, true);
    }
    std::string integer = IntegerDigits(v);
    std::string out = sign + (integer.empty() ? "0" : integer);
    // Digits are left over after the integer part. With a negative exp the zeros behind the point
    // must be written out: 0.05 has exp -1 and gives "0" + "5".
    if (v.exp < static_cast<int>(v.d.size())) {
        std::string frac = v.exp < 0 ? std::string(static_cast<size_t>(-v.exp), '0') + v.d
                                     : v.d.substr(static_cast<size_t>(v.exp));
        out += c.decimalSeparator + frac;
    }
    return out;
}

std::string Scientific(Decimal v, int precision, char expChar, const Culture& c) {
    // One digit stands before the point, so precision + 1 digits are kept. 1234.5 with precision 2
    // becomes 1.23E+003; zero has no digits and is padded to 0.00E+000.
    RoundAt(v, precision + 1);
    std::string sign = v.negative && !v.zero() ? c.negativeSign : "";
    std::string digits = v.zero() ? std::string() : v.d;
    digits.resize(static_cast<size_t>(precision) + 1, '0');
    std::string out = sign + digits.substr(0, 1);
    if (precision > 0) out += c.decimalSeparator + digits.substr(1);
    return out + expChar + ExponentText(v.zero() ? 0 : v.exp - 1, 3, true);
}

// Puts the number in place of each 'n' and copies the rest, so "-n %" with 12.50 gives "-12.50 %".
// The inserted text is not scanned again.
std::string ApplyPattern(const std::string& pattern, const std::string& number) {
    std::string out;
    for (char ch : pattern) {
        if (ch == 'n')
            out += number;
        else
            out.push_back(ch);
    }
    return out;
}

// Accepts one ASCII letter with up to two digits: "F2" gives 'F' and 2, and "F" gives 'F' and -1,
// which stands for no precision given. The letter itself is not checked, so an unsupported one is
// reported later instead of being read as a custom pattern. The outputs change only on success.
bool IsStandard(std::string_view fmt, char& letter, int& precision) {
    if (fmt.empty() || fmt.size() > 3) return false;
    char l = fmt[0];
    if (!((l >= 'A' && l <= 'Z') || (l >= 'a' && l <= 'z'))) return false;
    int p = -1;
    if (fmt.size() > 1) {
        p = 0;
        for (char ch : fmt.substr(1)) {
            if (ch < '0' || ch > '9') return false;
            p = p * 10 + (ch - '0');
        }
    }
    letter = l;
    precision = p;
    return true;
}

// Custom numeric patterns: 0 # . , % ; with quoted and escaped literals.
std::string CustomNumber(Decimal v, std::string_view format, const Culture& c) {
    // Split into sections at unquoted ';'.
    std::vector<std::string_view> sections;
    {
        size_t start = 0;
        char quote = 0;
        for (size_t i = 0; i < format.size(); ++i) {
            char ch = format[i];
            if (quote) {
                if (ch == quote) quote = 0;
            } else if (ch == '\\') {
                ++i;
            } else if (ch == '\'' || ch == '"') {
                quote = ch;
            } else if (ch == ';') {
                sections.push_back(format.substr(start, i - start));
                start = i + 1;
            }
        }
        sections.push_back(format.substr(start));
    }
    std::string_view section = sections[0];
    bool signFromSection = false;
    // The section is chosen from the value before rounding, and an empty one falls back to the
    // first. With "0.0;(0.0)" the value -2.5 prints as (2.5): the negative section brings its own
    // marking, so no minus sign is added. With "0.00;;none" the value 0.001 still uses the first
    // section and prints 0.00.
    if (v.negative && !v.zero() && sections.size() >= 2 && !sections[1].empty()) {
        section = sections[1];
        signFromSection = true;
    } else if (v.zero() && sections.size() >= 3 && !sections[2].empty()) {
        section = sections[2];
    }

    // Analyse the placeholders.
    int intPlaceholders = 0, firstIntZero = -1, fracPlaceholders = 0, lastFracZero = -1;
    int percents = 0, scale = 0;
    bool seenPoint = false, grouping = false, pendingCommas = false;
    int commasRun = 0;
    for (size_t i = 0; i < section.size(); ++i) {
        char ch = section[i];
        if (ch == '\\') {
            ++i;
            continue;
        }
        if (ch == '\'' || ch == '"') {
            size_t end = section.find(ch, i + 1);
            i = end == std::string_view::npos ? section.size() : end;
            continue;
        }
        if (ch == '0' || ch == '#') {
            // A comma counts as grouping only once another integer placeholder follows it, as in
            // "#,##0". Until then it is pending, because commas at the end of the integer part
            // scale the number instead.
            if (pendingCommas && intPlaceholders > 0 && !seenPoint) grouping = true;
            pendingCommas = false;
            commasRun = 0;
            if (seenPoint) {
                if (ch == '0') lastFracZero = fracPlaceholders;
                ++fracPlaceholders;
            } else {
                if (ch == '0' && firstIntZero < 0) firstIntZero = intPlaceholders;
                ++intPlaceholders;
            }
        } else if (ch == ',' && !seenPoint) {
            pendingCommas = true;
            ++commasRun;
        } else {
            if (ch == '.' && !seenPoint) {
                seenPoint = true;
                // Commas right before the point divide by 1000 each.
                if (pendingCommas && intPlaceholders > 0) scale += commasRun;
            } else if (ch == '%') {
                ++percents;
            }
            pendingCommas = false;
            commasRun = 0;
        }
    }
    // The same scaling for a section without a decimal point: "0,," prints 12345678 as 12.
    if (pendingCommas && intPlaceholders > 0 && !seenPoint) scale += commasRun;

    // Scaling only moves the point, and it must precede rounding so that the places are counted on
    // the number as shown: 0.256 with "0%" becomes 25.6, then 26%. Zero is skipped because its exp
    // has to stay 0.
    if (!v.zero()) v.exp += 2 * percents - 3 * scale;
    RoundFraction(v, fracPlaceholders);

    // The first '0' and every integer placeholder after it force a digit: "#00" gives 3 - 1 = 2,
    // so 7 prints as 07. With '#' alone the minimum is 0 and a zero value shows no integer digit.
    int minInt = firstIntZero < 0 ? 0 : intPlaceholders - firstIntZero;
    std::string integer = IntegerDigits(v);
    if (static_cast<int>(integer.size()) < minInt)
        integer.insert(0, static_cast<size_t>(minInt) - integer.size(), '0');
    // Places up to the last '0' are kept, and zeros after it are trimmed. "0.0##" keeps at least
    // one, so 2 prints as 2.0 and 1.25 as 1.25.
    int minFrac = lastFracZero + 1;
    std::string frac = FractionDigits(v, fracPlaceholders);
    while (static_cast<int>(frac.size()) > minFrac && frac.back() == '0') frac.pop_back();

    std::string out;
    // The sign goes ahead of the whole section, literals included: -5 with "$0" prints as -$5. The
    // test comes after rounding, so -0.001 with "0.00" has no sign.
    if (v.negative && !v.zero() && !signFromSection) out += c.negativeSign;
    int intSeen = 0, fracSeen = 0;
    int len = static_cast<int>(integer.size());
    bool inFraction = false;
    auto emitDigit = [&](int index) {
        out.push_back(integer[static_cast<size_t>(index)]);
        int left = len - 1 - index;
        if (grouping && left > 0 && left % 3 == 0) out += c.groupSeparator;
    };
    for (size_t i = 0; i < section.size(); ++i) {
        char ch = section[i];
        if (ch == '\\') {
            if (i + 1 < section.size()) out.push_back(section[++i]);
            continue;
        }
        if (ch == '\'' || ch == '"') {
            size_t end = section.find(ch, i + 1);
            // A quote left open takes the rest of the section as literal text, in step with the
            // analysis loop above. Both loops must skip the same characters, or the placeholder
            // counts would not fit the output.
            if (end == std::string_view::npos) end = section.size();
            out.append(section.substr(i + 1, end - i - 1));
            i = end;
            continue;
        }
        if ((ch == '0' || ch == '#') && !inFraction) {
            // Digits are right-aligned to the placeholders; the first one takes any excess.
            int k = intSeen++;
            // Negative when there are fewer digits than placeholders, and the leading '#' places
            // then print nothing. When positive it is the excess: 11 digits in "000-0000" give 4,
            // so the first placeholder prints five digits and the result has the form
            // 1555123-4567.
            int offset = len - intPlaceholders;
            if (k == 0)
                for (int j = 0; j < offset; ++j) emitDigit(j);
            int index = k + offset;
            if (index >= 0 && index < len) emitDigit(index);
        } else if ((ch == '0' || ch == '#') && inFraction) {
            int k = fracSeen++;
            if (k < static_cast<int>(frac.size())) out.push_back(frac[static_cast<size_t>(k)]);
        } else if (ch == '.') {
            if (!inFraction) {
                inFraction = true;
                if (intPlaceholders == 0 && intSeen == 0) {
                    // No integer placeholders: the integer digits still show.
                    for (int j = 0; j < len; ++j) emitDigit(j);
                }
                // When trimming has removed the whole fraction, the separator goes too: 3 with
                // "0.##" prints as 3.
                if (!frac.empty()) out += c.decimalSeparator;
            }
        } else if (ch == ',') {
            // Grouping and scaling markers produce no text.
        } else if (ch == '%') {
            out += c.percentSymbol;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::string FormatDecimal(const Decimal& value, std::string_view fmt, const Culture& c,
                          int shortestThreshold, bool integral) {
    char letter = 0;
    int precision = -1;
    if (fmt.empty()) {
        letter = 'G';
    } else if (!IsStandard(fmt, letter, precision)) {
        return CustomNumber(value, fmt, c);
    }
    Decimal v = value;
    // Called with the rounded value, so that a negative number which rounds to zero, such as
    // -0.001 with F2, prints as 0.00 without a sign.
    auto sign = [&](const Decimal& r) { return r.negative && !r.zero() ? c.negativeSign : ""; };
    switch (letter) {
        case 'F':
        case 'f':
        case 'N':
        case 'n': {
            int digits = precision < 0 ? 2 : std::min(precision, 100);
            RoundFraction(v, digits);
            return sign(v) + Fixed(v, digits, letter == 'N' || letter == 'n', c);
        }
        case 'P':
        case 'p': {
            int digits = precision < 0 ? 2 : std::min(precision, 100);
            // Multiplies by 100 before rounding: 0.1234 with P1 becomes 12.34 and then 12.3. Zero
            // must keep exp 0.
            if (!v.zero()) v.exp += 2;
            RoundFraction(v, digits);
            std::string number = Fixed(v, digits, true, c);
            return ApplyPattern(
                v.negative && !v.zero() ? c.percentNegativePattern : c.percentPositivePattern,
                number);
        }
        case 'E':
        case 'e':
            return Scientific(v, precision < 0 ? 6 : std::min(precision, 100), letter, c);
        case 'G':
        case 'g':
        case 'R':
        case 'r':
            // Integers without a positive precision print in full and never turn to scientific
            // notation, however many digits they have.
            if (integral && precision <= 0) {
                RoundFraction(v, 0);
                return sign(v) + Fixed(v, 0, false, c);
            }
            // R ignores any precision and uses the shortest digits. The exponent letter follows
            // the case of G, and R in either case writes 'E'.
            return General(v, letter == 'R' || letter == 'r' ? 0 : std::max(precision, 0),
                           shortestThreshold, letter == 'g' ? 'e' : 'E', c);
        default:
            throw FormatError("Format specifier '" + std::string(fmt) + "' is not supported");
    }
}

// The width is a minimum: a longer number is kept whole, so a year of 2024 with width 3 stays
// 2024.
std::string Pad(int value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return digits;
}

std::string FormatDate(const DateTime& t, std::string_view fmt, const Culture& c);

std::string CustomDate(const DateTime& t, std::string_view f, const Culture& c) {
    std::string out;
    for (size_t i = 0; i < f.size();) {
        char ch = f[i];
        // The length of a run of equal characters selects the form, as with "d" and "dd". Cases
        // that break move on by the whole run; those that continue have already set i, because
        // quotes, escapes and '%' do not work in runs.
        size_t run = 1;
        while (i + run < f.size() && f[i + run] == ch) ++run;
        int n = static_cast<int>(run);
        switch (ch) {
            case 'y':
                // One or two letters give the year within the century, so 2005 is 5 for "y" and 05
                // for "yy". From three letters on, the count is the minimum width of the full
                // year.
                if (n <= 2)
                    out += n == 1 ? std::to_string(t.year % 100) : Pad(t.year % 100, 2);
                else
                    out += Pad(t.year, n);
                break;
            case 'M':
                if (n > 2) throw FormatError("Month names are not supported");
                out += n == 1 ? std::to_string(t.month) : Pad(t.month, 2);
                break;
            case 'd':
                if (n > 2) throw FormatError("Day names are not supported");
                out += n == 1 ? std::to_string(t.day) : Pad(t.day, 2);
                break;
            case 'H':
                out += Pad(t.hour, std::min(n, 2));
                break;
            case 'h': {
                // On the 12-hour clock both 0 and 12 read as 12, and 13 reads as 1.
                int h = t.hour % 12 == 0 ? 12 : t.hour % 12;
                out += Pad(h, std::min(n, 2));
                break;
            }
            case 'm':
                out += Pad(t.minute, std::min(n, 2));
                break;
            case 's':
                out += Pad(t.second, std::min(n, 2));
                break;
            case 'f':
            case 'F': {
                if (n > 7) throw FormatError("Too many fraction-of-second digits");
                // Seven digits are built from the milliseconds and then cut, not rounded: 7 ms
                // gives "0070000", so "ff" prints 00 and "fff" prints 007.
                std::string digits = Pad(t.millisecond, 3) + "0000";
                digits.resize(static_cast<size_t>(n));
                if (ch == 'F') {
                    while (!digits.empty() && digits.back() == '0') digits.pop_back();
                    // An empty fraction takes its decimal point with it.
                    if (digits.empty() && !out.empty() && out.back() == '.') out.pop_back();
                }
                out += digits;
                break;
            }
            case 't': {
                std::string designator = t.hour < 12 ? "AM" : "PM";
                out += n == 1 ? designator.substr(0, 1) : designator;
                break;
            }
            case ':':
                for (size_t k = 0; k < run; ++k) out += c.timeSeparator;
                break;
            case '/':
                for (size_t k = 0; k < run; ++k) out += c.dateSeparator;
                break;
            case '\'':
            case '"': {
                size_t end = i + 1;
                std::string literal;
                while (end < f.size() && f[end] != ch) {
                    if (f[end] == '\\' && end + 1 < f.size()) ++end;
                    literal.push_back(f[end++]);
                }
                if (end >= f.size()) throw FormatError("Unterminated quote in date format");
                out += literal;
                i = end + 1;
                continue;
            }
            case '\\':
                if (i + 1 >= f.size()) throw FormatError("Trailing backslash in date format");
                out.push_back(f[i + 1]);
                i += 2;
                continue;
            case '%':
                i += 1;  // "%d": the one-letter custom specifier
                continue;
            case 'z':
            case 'K':
            case 'g':
                // These are refused outright; the default case would otherwise copy them into the
                // output as plain letters.
                throw FormatError("Date format specifier '" + std::string(1, ch) +
                                  "' is not supported");
            default:
                out.append(run, ch);
                break;
        }
        i += run;
    }
    return out;
}

std::string FormatDate(const DateTime& t, std::string_view fmt, const Culture& c) {
    // A single character is always a standard format, so a lone custom specifier has to be written
    // with a percent sign: "d" is the short date, and "%d" is the day number.
    if (fmt.empty()) fmt = "G";
    if (fmt.size() == 1) {
        switch (fmt[0]) {
            case 'd':
                return CustomDate(t, c.shortDatePattern, c);
            case 't':
                return CustomDate(t, c.shortTimePattern, c);
            case 'T':
                return CustomDate(t, c.longTimePattern, c);
            case 'g':
                return CustomDate(t, c.shortDatePattern + " " + c.shortTimePattern, c);
            case 'G':
                return CustomDate(t, c.shortDatePattern + " " + c.longTimePattern, c);
            case 's':
                // The separators are quoted here and in the formats below because a bare ':' would
                // be replaced by the culture's own. This keeps the text the same under every
                // culture.
                return CustomDate(t, "yyyy'-'MM'-'dd'T'HH':'mm':'ss", c);
            case 'u':
                // The Z is literal text and nothing is converted: the fields print as they stand,
                // so the caller passes a UTC time.
                return CustomDate(t, "yyyy'-'MM'-'dd HH':'mm':'ss'Z'", c);
            case 'o':
            case 'O':
                return CustomDate(t, "yyyy'-'MM'-'dd'T'HH':'mm':'ss'.'fffffff", c);
            default:
                throw FormatError("Date format '" + std::string(fmt) + "' is not supported");
        }
    }
    return CustomDate(t, fmt, c);
}

std::string Hex(uint64_t u, bool upper, int minDigits) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, u, 16);
    std::string digits(buf, r.ptr);
    if (upper)
        for (char& ch : digits)
            if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
    // The comparison is made as int, so the -1 that stands for no precision adds no padding.
    if (static_cast<int>(digits.size()) < minDigits)
        digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
    return digits;
}

// Expects a value that is not finite: anything that is neither NaN nor negative is taken for
// positive infinity.
std::string SpecialDouble(double d, const Culture& c) {
    if (std::isnan(d)) return c.nanSymbol;
    return d < 0 ? c.negativeInfinity : c.positiveInfinity;
}

}  // namespace

void FormatArg::AppendTo(std::string& out, std::string_view fmt, const Culture& c) const {
    switch (kind_) {
        case Kind::String:
            out.append(s_);
            return;
        case Kind::Bool:
            out += b_ ? "True" : "False";
            return;
        case Kind::Char:
            out.push_back(c_);
            return;
        case Kind::Date:
            out += FormatDate(t_, fmt, c);
            return;
        case Kind::Int:
        case Kind::UInt: {
            bool negative = kind_ == Kind::Int && i_ < 0;
            // Negation is done in unsigned arithmetic, because the smallest int64_t has no
            // positive counterpart and negating it as signed would overflow.
            uint64_t magnitude = kind_ == Kind::Int ? (negative ? 0 - static_cast<uint64_t>(i_)
                                                                : static_cast<uint64_t>(i_))
                                                    : u_;
            char letter = 0;
            int precision = -1;
            if (IsStandard(fmt, letter, precision)) {
                if (letter == 'D' || letter == 'd') {
                    std::string digits = std::to_string(magnitude);
                    if (static_cast<int>(digits.size()) < precision)
                        digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
                    out += (negative ? c.negativeSign : "") + digits;
                    return;
                }
                if (letter == 'X' || letter == 'x') {
                    uint64_t bits = kind_ == Kind::Int ? static_cast<uint64_t>(i_) : u_;
                    // Sign extension has filled the upper bits of a narrow negative value; the
                    // mask cuts them off, so a 32-bit -1 prints as FFFFFFFF. A width of 64 is left
                    // out because shifting by the full width is undefined.
                    if (bits_ < 64) bits &= (uint64_t{1} << bits_) - 1;  // two's complement width
                    out += Hex(bits, letter == 'X', precision);
                    return;
                }
            }
            out += FormatDecimal(FromUnsigned(magnitude, negative), fmt, c, 15, true);
            return;
        }
        case Kind::Double:
        case Kind::Float: {
            double d = kind_ == Kind::Double ? d_ : static_cast<double>(f_);
            // Has to come before the conversion to Decimal, which expects digits, while
            // std::to_chars writes words for these values. The format is ignored here, even an
            // unsupported one.
            if (!std::isfinite(d)) {
                out += SpecialDouble(d, c);
                return;
            }
            char letter = 0;
            int precision = -1;
            if (IsStandard(fmt, letter, precision) &&
                (letter == 'D' || letter == 'd' || letter == 'X' || letter == 'x'))
                throw FormatError("Format '" + std::string(fmt) + "' needs an integer");
            Decimal v = kind_ == Kind::Double ? FromDouble(d_) : FromFloat(f_);
            // Negative zero reads as zero.
            if (v.zero()) v.negative = false;
            out += FormatDecimal(v, fmt, c, kind_ == Kind::Double ? 15 : 7, false);
            return;
        }
    }
}

std::string FormatValue(const FormatArg& value, std::string_view format, const Culture& culture) {
    std::string out;
    value.AppendTo(out, format, culture);
    return out;
}

std::string FormatArgs(const Culture& culture, std::string_view f,
                       std::span<const FormatArg> args) {
    std::string out;
    out.reserve(f.size() + 16 * args.size());
    size_t i = 0;
    const size_t n = f.size();
    // Always throws, so the parsing code after a call can rely on the condition it checked.
    auto fail = [&](const char* why) {
        throw FormatError(std::string(why) + " in format \"" + std::string(f) + "\"");
    };
    auto skipSpaces = [&] {
        while (i < n && f[i] == ' ') ++i;
    };
    while (i < n) {
        char ch = f[i];
        if (ch == '}') {
            if (i + 1 < n && f[i + 1] == '}') {
                out.push_back('}');
                i += 2;
                continue;
            }
            fail("Unescaped '}'");
        }
        if (ch != '{') {
            out.push_back(ch);
            ++i;
            continue;
        }
        if (i + 1 < n && f[i + 1] == '{') {
            out.push_back('{');
            i += 2;
            continue;
        }
        ++i;
        skipSpaces();
        if (i >= n || f[i] < '0' || f[i] > '9') fail("Missing argument index");
        size_t index = 0;
        while (i < n && f[i] >= '0' && f[i] <= '9') {
            index = index * 10 + static_cast<size_t>(f[i] - '0');
            // Checked after each digit, so a long run of digits cannot overflow the index. The
            // alignment below is limited in the same way, which also bounds the padding a template
            // can ask for.
            if (index > 1000000) fail("Argument index too large");
            ++i;
        }
        skipSpaces();
        int width = 0;
        if (i < n && f[i] == ',') {
            ++i;
            skipSpaces();
            bool left = false;
            if (i < n && f[i] == '-') {
                left = true;
                ++i;
            }
            if (i >= n || f[i] < '0' || f[i] > '9') fail("Missing alignment");
            while (i < n && f[i] >= '0' && f[i] <= '9') {
                width = width * 10 + (f[i] - '0');
                if (width > 100000) fail("Alignment too large");
                ++i;
            }
            // The sign carries the side: "{0,5}" pads on the left and "{0,-5}" on the right.
            if (left) width = -width;
            skipSpaces();
        }
        std::string_view fmt;
        if (i < n && f[i] == ':') {
            size_t start = ++i;
            while (i < n && f[i] != '}') ++i;
            fmt = f.substr(start, i - start);
        }
        if (i >= n || f[i] != '}') fail("Unterminated format item");
        ++i;
        if (index >= args.size()) fail("Argument index out of range");
        // The item is built apart from the output because its length must be known before any left
        // padding is written.
        std::string item;
        args[index].AppendTo(item, fmt, culture);
        // Width is not counted in bytes: a Cyrillic letter takes two bytes in UTF-8, and counting
        // those would leave Russian text short of padding. Text longer than the width is kept
        // whole.
        size_t units = text::Utf16Length(item);
        size_t w = static_cast<size_t>(std::abs(width));
        if (units < w) {
            if (width > 0) out.append(w - units, ' ');
            out += item;
            if (width < 0) out.append(w - units, ' ');
        } else {
            out += item;
        }
    }
    return out;
}

// Gives the shortest digits that read back as the same double, with a point as separator whatever
// the current culture is. Large and small values take an exponent, such as 1E+15, and NaN and the
// infinities come out as words, so a reader must accept those forms.
std::string ToInvariantString(double value) {
    return FormatValue(value, "R", Culture::Invariant());
}
// Uses the float's own shortest digits and a threshold of 7 integer digits, so 16777216 is written
// as 1.6777216E+07.
std::string ToInvariantString(float value) {
    return FormatValue(value, "R", Culture::Invariant());
}
// Bypasses the cultures entirely: plain digits with an ASCII minus and no grouping. The buffer has
// ample room, as an int64_t needs at most 20 characters.
std::string ToString(int64_t value) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

}  // namespace engine
