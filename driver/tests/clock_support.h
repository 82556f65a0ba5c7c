// Helpers of the clock and alert tests: a fixed local time zone for one test (Paris, whose
// daylight saving changes on the last Sundays of March and October), and hex frames.
#pragma once

#include "framing_support.h"
#include "tags_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace clocktest {

using Bytes = std::vector<uint8_t>;
using framingtest::Hex;
using framingtest::ToHex;

// The zone's rules from the system's database, or the same rules written out where it is missing.
inline const char* ParisZone()
{
    struct stat info;
    return stat("/usr/share/zoneinfo/Europe/Paris", &info) == 0 ? "Europe/Paris"
                                                                : "CET-1CEST,M3.5.0,M10.5.0/3";
}

// Sets TZ for the life of the object and restores the previous zone after.
class CLocalZone
{
public:
    explicit CLocalZone(const char* zone)
    {
        if (const char* old = getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~CLocalZone()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    CLocalZone(const CLocalZone&) = delete;
    CLocalZone& operator=(const CLocalZone&) = delete;

private:
    std::optional<std::string> m_old;
};

// Times of the tests, seconds since 1970 UTC, and what Paris's clocks showed then.
constexpr int64_t kBeforeSpringChange = 1711845000; // 2024-03-31 00:30 UTC, 01:30 CET
constexpr int64_t kAfterSpringChange = 1711848600;  // 2024-03-31 01:30 UTC, 03:30 CEST
constexpr int64_t kSummerNoon = 1729936800;         // 2024-10-26 10:00 UTC, 12:00 CEST
constexpr int64_t kWinterNoon = 1730026800;         // 2024-10-27 11:00 UTC, 12:00 CET
constexpr int64_t kJanuary2024Noon = 1705316400;    // 2024-01-15 11:00 UTC, 12:00 CET
constexpr int64_t kJune2069Noon = 3137306400;       // 2069-06-01 10:00 UTC, 12:00 CEST
constexpr int64_t kJanuary1970Noon = 1249200;       // 1970-01-15 11:00 UTC, 12:00 CET

inline std::string Hexes(const std::vector<Bytes>& frames)
{
    std::string text;
    for (const Bytes& frame : frames)
        text += ToHex(frame) + "\n";
    return text;
}

} // namespace clocktest
