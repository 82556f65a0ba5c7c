// Unit description entries of logged tables: chrono, sampling, alarmtable, logtable, history.
#include "loggedtables.h"
#include "unitline.h"

#include <initializer_list>
#include <span>

namespace unitsim {

namespace {

// Options that only tables in memory take.
const char* const MemoryOptions[] = {"capacity", "bottom", "bank",     "extended",
                                     "top",      "base",   "terminal", "terminals"};
// Options that only history tables take.
const char* const HistoryOptions[] = {"ms", "compress", "refusems", "datatype", "quality", "block"};
// Options that only sampling tables take.
const char* const SamplingOptions[] = {"period", "format", "type", "wave", "min", "max", "cycle", "noise"};

// Same check as the clock's Digits: 'd' needs a digit, other characters match themselves, and the
// length must be equal.
bool LoggedDigits(const std::string& text, const char* pattern)
{
    if (text.size() != std::char_traits<char>::length(pattern))
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (pattern[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != pattern[i])
            return false;
    return true;
}

} // namespace

// A bare calendar form with a T between date and time is converted to seconds and must fit 32 bits
// without sign.
int64_t TimeArgument(const CUnitLine& line, const CToken& token)
{
    const std::string& v = token.value;
    if (!token.quoted && LoggedDigits(v, "dddd-dd-ddTdd:dd:dd")) {
        CClockFields f;
        f.year = std::stoi(v.substr(0, 4));
        f.month = std::stoi(v.substr(5, 2));
        f.day = std::stoi(v.substr(8, 2));
        f.hour = std::stoi(v.substr(11, 2));
        f.minute = std::stoi(v.substr(14, 2));
        f.second = std::stoi(v.substr(17, 2));
        auto seconds = FieldsToSeconds(f);
        if (!seconds || *seconds < 0 || *seconds > 0xFFFFFFFFll)
            line.Fail(v + " is not a date and time from 1970 to 2106");
        return *seconds;
    }
    // Otherwise the token is a plain second count from 0 to 0xFFFFFFFF; the error names the
    // keyword and the key, or "time" when unkeyed.
    return CUnitLine::Integer(token, 0, 0xFFFFFFFFll,
                              line.Keyword() + " " + (token.key.empty() ? "time" : token.key));
}

// 250ms gives 250 and a bare 5 gives 5000; both forms are capped at one day. A lone ms has no
// digits before the suffix and fails as an integer.
uint32_t SpanArgument(const CUnitLine& line, const CToken& token, const char* name)
{
    std::string what = line.Keyword() + " " + name;
    const std::string& v = token.value;
    if (!token.quoted && v.size() > 2 && v.compare(v.size() - 2, 2, "ms") == 0) {
        // An unkeyed, unquoted token holding the part before the ms suffix.
        CToken number{"", v.substr(0, v.size() - 2), false};
        return static_cast<uint32_t>(CUnitLine::Integer(number, 0, 86400000, what));
    }
    return static_cast<uint32_t>(CUnitLine::Integer(token, 0, 86400, what) * 1000);
}

namespace {

// The bare word mixed gives -1. Otherwise the value takes 0 to max, or the fallback when absent.
int NumberOrMixed(const COptions& o, const char* name, int64_t max, int fallback)
{
    const CToken* t = o.Find(name);
    if (t && !t->quoted && t->value == "mixed")
        return -1;
    return static_cast<int>(o.Integer(name, 0, max, fallback));
}

void Table(const CUnitLine& line, CUnitModel& model, CTableKey key, size_t firstOption, bool sampling)
{
    // The store comes from the model's device; with none, no table can be given.
    auto store = StoreOf(model);
    if (!store)
        line.Fail("the unit keeps no logged tables: a device line of family 0, type 0x0101 or families 5 "
                  "to 8 comes first");
    // After the positional arguments, only key= options are allowed.
    line.OnlyKeysFrom(firstOption);
    COptions o(line, firstOption,
               {"count",   "start",    "step",      "seed",   "variable", "variables", "period",
                "format",  "type",     "capacity",  "bottom", "bank",     "extended",  "top",
                "base",    "terminal", "terminals", "ms",     "compress", "refusems",  "datatype",
                "quality", "block",    "wave",      "min",    "max",      "cycle",     "noise"});
    // Tables in memory reject the history options, and history tables reject the memory options.
    bool memory = *store != TableStore::History;
    for (const char* name :
         memory ? std::span<const char* const>(HistoryOptions) : std::span<const char* const>(MemoryOptions))
        if (o.Has(name))
            line.Fail(
                std::string(name) + "= is for " +
                (memory ? "history tables (families 5 to 8)" : "tables in memory (family 0, type 0x0101)"));
    // The options in SamplingOptions fail on any table that is not a sampling table.
    if (!sampling)
        for (const char* name : SamplingOptions)
            if (o.Has(name))
                line.Fail(std::string(name) + "= is for sampling tables");
    if (sampling && o.Has("step"))
        line.Fail("a sampling table takes period=, not step=");
    // Each table key is given once.
    if (model.logged.Find(key))
        line.Fail("the table is given already");

    CTableSpec s;
    s.key = key;
    // count= defaults to 0 records.
    s.count = static_cast<uint32_t>(o.Integer("count", 0, MaxSetupRecords, 0));
    if (const CToken* t = o.Find("start"))
        s.start = TimeArgument(line, *t);
    // Sampling tables read their interval from period=, other tables from step=; both go through
    // SpanArgument.
    if (const CToken* t = o.Find(sampling ? "period" : "step"))
        s.stepMs = SpanArgument(line, *t, sampling ? "period" : "step");
    // seed= defaults to 1 and may go up to 2 to the power 40.
    s.seed = static_cast<uint64_t>(o.Integer("seed", 0, int64_t{1} << 40, 1));
    if (o.Has("variable"))
        s.variable = static_cast<uint16_t>(o.Integer("variable", 0, 0xFFFF, 0));
    if (o.Has("variables"))
        s.variables = static_cast<uint16_t>(o.Integer("variables", 1, 256, 1));
    s.format = static_cast<uint8_t>(o.Integer("format", 0, 3, 2));
    s.valueType = static_cast<uint8_t>(o.Integer("type", 0, 3, 1));
    if (o.Has("wave")) {
        // Choice is called only to check that the wave is sine; its result is not used.
        o.Choice("wave", {"sine"}, 0);
        if (!o.Has("min") || !o.Has("max") || !o.Has("cycle"))
            line.Fail("wave= needs min=, max= and cycle=");
        CSampleWave w;
        // min= and max= accept the signed and unsigned 32-bit ranges.
        w.low = o.Integer("min", INT32_MIN, UINT32_MAX, 0);
        w.high = o.Integer("max", INT32_MIN, UINT32_MAX, 0);
        w.cycleMs = SpanArgument(line, *o.Find("cycle"), "cycle");
        w.noise = o.Integer("noise", 0, UINT32_MAX, 0);
        s.wave = w;
    } else {
        // Without wave=, these options fail.
        for (const char* name : {"min", "max", "cycle", "noise"})
            if (o.Has(name))
                line.Fail(std::string(name) + "= is for a wave (wave=sine)");
    }
    if (o.Has("capacity"))
        s.capacity = static_cast<uint32_t>(o.Integer("capacity", 1, 65535, 1));
    if (o.Has("bottom"))
        s.bottom = static_cast<uint16_t>(o.Integer("bottom", 0, 0xFFFF, 0));
    s.bank = static_cast<uint8_t>(o.Integer("bank", 0, 127, 0));
    s.extended = o.Integer("extended", 0, 1, 0) == 1;
    if (o.Has("top"))
        s.top = static_cast<uint16_t>(o.Integer("top", 0, 0xFFFF, 0));
    // When base= is absent, the spec's own default base stays.
    s.base = static_cast<uint16_t>(o.Integer("base", 0, 0xFFFF, s.base));
    s.terminal = static_cast<uint8_t>(o.Integer("terminal", 0, 255, 0));
    s.terminals = static_cast<uint8_t>(o.Integer("terminals", 1, 255, 1));
    // ms= defaults to 1.
    s.ms = o.Integer("ms", 0, 1, 1) == 1;
    if (o.Has("compress"))
        s.compression = static_cast<Compression>(o.Choice("compress", {"0", "1", "force"}, 0));
    s.refuseMs = o.Integer("refusems", 0, 1, 0) == 1;
    // dataType is set only when datatype= is given, while quality is always set, to 0 when absent.
    if (o.Has("datatype"))
        s.dataType = NumberOrMixed(o, "datatype", 15, 0);
    s.quality = NumberOrMixed(o, "quality", 15, 0);
    if (o.Has("block"))
        s.blockLimit = static_cast<uint8_t>(o.Integer("block", 1, 63, 1));
    std::string error;
    // AddLoggedTable makes the last checks; its message becomes the line's failure.
    if (!AddLoggedTable(model, s, &error))
        line.Fail(error);
}

} // namespace

// The options start after each keyword's positional arguments: at 1 for chrono and sampling, 0 for
// alarmtable, and 2 for logtable and history.
bool ParseLoggedLine(const CUnitLine& line, CUnitModel& model)
{
    const std::string& k = line.Keyword();
    if (k == "chrono") {
        const CToken& which = line.Plain(0, "digital or analog");
        if (which.quoted || (which.value != "digital" && which.value != "analog"))
            line.Fail("digital or analog expected, not '" + Shown(which.value) + "'");
        Table(line, model, which.value == "digital" ? DigitalChrono : AnalogChrono, 1, false);
    } else if (k == "sampling") {
        auto number = CUnitLine::Integer(line.Plain(0, "a table number"), 0, 255, "sampling table");
        Table(line, model, SamplingTable(static_cast<uint16_t>(number)), 1, true);
    } else if (k == "alarmtable") {
        // Alarm tables need the history store.
        if (StoreOf(model) != TableStore::History)
            line.Fail("alarm tables are for units of families 5 to 8");
        Table(line, model, AlarmTable, 0, false);
    } else if (k == "logtable") {
        // Log tables need a device line of family 7 or 8 given earlier.
        if (!model.device || (model.device->family != 7 && model.device->family != 8))
            line.Fail("log tables are for units of families 7 and 8");
        auto kind = CUnitLine::Integer(line.Plain(0, "a log kind"), 0, 255, "log kind");
        auto sub = CUnitLine::Integer(line.Plain(1, "a log sub-kind"), 0, 255, "log sub-kind");
        Table(line, model, LogTable(static_cast<uint8_t>(kind), static_cast<uint8_t>(sub)), 2, false);
    } else if (k == "history") {
        if (StoreOf(model) != TableStore::History)
            line.Fail("history tables are for units of families 5 to 8");
        auto type = CUnitLine::Integer(line.Plain(0, "a table type"), 0, 31, "history type");
        uint16_t address = line.Address(1);
        // A history line of the sampling type is held to the sampling numbers 0 to 255 and is
        // parsed as a sampling table, like sampling N.
        if (type == tabletype::Sampling && address > 255)
            line.Fail("sampling tables are numbered 0-255: use sampling N");
        Table(line, model, CTableKey{static_cast<uint8_t>(type), address}, 2, type == tabletype::Sampling);
    } else {
        // Returning false for other keywords lets the parser try the next family.
        return false;
    }
    return true;
}

} // namespace unitsim
