// Unit description entry of the clock: clock YYYY-MM-DD HH:MM:SS [frozen].
#include "unitline.h"

#include <cstdio>

namespace unitsim {

namespace {

// "YYYY-MM-DD" and "HH:MM:SS", digits exactly where they belong.
bool Digits(const std::string& text, const char* pattern)
{
    // A 'd' in the pattern needs a digit, and any other character must match itself. The lengths
    // must be equal, so a one-digit month fails.
    if (text.size() != std::char_traits<char>::length(pattern))
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (pattern[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != pattern[i])
            return false;
    }
    return true;
}

int Number(const std::string& text, size_t at, size_t digits)
{
    // stoi sees only digits here, because Digits has checked the text before.
    return std::stoi(text.substr(at, digits));
}

void ClockLine(const CUnitLine& line, CUnitModel& model)
{
    const CToken& date = line.Plain(0, "a date (YYYY-MM-DD)");
    const CToken& time = line.Plain(1, "a time (HH:MM:SS)");
    line.NoKeys(2);
    line.NoMoreThan(3);
    bool frozen = false;
    // An optional third word must be the bare word frozen.
    if (line.HasPlain(2)) {
        if (line.Args()[2].quoted || line.Args()[2].value != "frozen")
            line.Fail("frozen expected, not '" + Shown(line.Args()[2].value) + "'");
        frozen = true;
    }
    if (date.quoted || time.quoted || !Digits(date.value, "dddd-dd-dd") || !Digits(time.value, "dd:dd:dd"))
        line.Fail("YYYY-MM-DD HH:MM:SS expected");
    CClockFields f;
    f.year = Number(date.value, 0, 4);
    f.month = Number(date.value, 5, 2);
    f.day = Number(date.value, 8, 2);
    f.hour = Number(time.value, 0, 2);
    f.minute = Number(time.value, 3, 2);
    f.second = Number(time.value, 6, 2);
    // An empty result from FieldsToSeconds, or a year outside 1970 to 2069, rejects the line
    // before the model is touched.
    auto seconds = FieldsToSeconds(f);
    // The wire carries the count as 32 bits without sign, the fields with a two-digit year.
    if (!seconds || f.year < 1970 || f.year > 2069)
        line.Fail(date.value + " " + time.value + " is not a date and time from 1970 to 2069");
    // frozen makes the second argument of SetReading false.
    model.clock.SetReading(*seconds, !frozen);
}

} // namespace

// Returns false for any keyword other than clock.
bool ParseClockLine(const CUnitLine& line, CUnitModel& model)
{
    if (line.Keyword() != "clock")
        return false;
    ClockLine(line, model);
    return true;
}

} // namespace unitsim
