/*
 * Formats Unix seconds as a UTC time such as 1970-01-01T00:00:00Z, using integer arithmetic alone,
 * without the C library's time functions or any shared state.
 */
#include "server/items/clock.h"

#include <charconv>

namespace devserver::items {

namespace {

// Pads with zeros on the left up to width; a longer value is written in full, not cut.
void Append(std::string& out, int64_t value, int width) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    for (int pad = width - static_cast<int>(end - buf); pad > 0; --pad) out.push_back('0');
    out.append(buf, end);
}

}  // namespace

std::string IsoTime(int64_t unixSeconds) {
    int64_t days = unixSeconds / 86400;
    int64_t secs = unixSeconds % 86400;
    // Division rounds toward zero, so times before 1970 need a step back: -1 gives day 0 and
    // second -1, corrected to day -1 and second 86399, which is 1969-12-31T23:59:59Z.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Civil date from a day count (Howard Hinnant's days_from_civil, inverted).
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March here, which puts the leap day last. For day 0 of 1970 doy is 306, so
    // mp is 10, giving January 1, and the year goes up by one.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    std::string out;
    out.reserve(20);
    Append(out, year, 4);
    out.push_back('-');
    Append(out, month, 2);
    out.push_back('-');
    Append(out, day, 2);
    out.push_back('T');
    Append(out, secs / 3600, 2);
    out.push_back(':');
    Append(out, secs / 60 % 60, 2);
    out.push_back(':');
    Append(out, secs % 60, 2);
    out.push_back('Z');
    return out;
}

}  // namespace devserver::items
