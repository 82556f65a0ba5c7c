// The running unit's commands on its logged tables, clock and alarms.
#include "simcommands.h"

#include "loggedentries.h"
#include "unitline.h"
#include "unitsim.h"

#include <bit>
#include <cstdio>
#include <vector>

namespace unitsim {

namespace {

// Words of a command line; NAME=VALUE words become options. Quotes are not taken: the lines
// that carry texts (alarm) go to the unit-description parser whole.
std::vector<CToken> Words(std::string_view line)
{
    // Words are split on spaces and tabs with empty pieces skipped: "at=100" becomes key "at" with
    // value "100", while "=x" has '=' at position 0 and stays a plain word.
    std::vector<CToken> words;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find_first_of(" \t", at);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > at) {
            std::string word(line.substr(at, end - at));
            CToken token;
            size_t eq = word.find('=');
            if (eq != std::string::npos && eq > 0) {
                token.key = word.substr(0, eq);
                token.value = word.substr(eq + 1);
            } else {
                token.value = word;
            }
            words.push_back(std::move(token));
        }
        at = end + 1;
    }
    return words;
}

bool IsWord(const CToken& token, const char* word)
{
    // Only a plain (key-less) word matches, so "digital=1" is never taken as the word "digital".
    return token.key.empty() && token.value == word;
}

// KEY: digital, analog, sampling N, history TYPE ADDRESS (and alarms for append); the
// number of words it took.
size_t TableKey(const CUnitLine& line, size_t at, bool alarms, CTableKey& key)
{
    // Plain fails with this description when the table word is missing, so a bare "records" is
    // refused with the list of table forms.
    const CToken& word = line.Plain(at, "a table (digital, analog, sampling N, history TYPE ADDRESS)");
    if (IsWord(word, "digital")) {
        key = DigitalChrono;
        return 1;
    }
    if (IsWord(word, "analog")) {
        key = AnalogChrono;
        return 1;
    }
    if (alarms && IsWord(word, "alarms")) {
        key = AlarmTable;
        return 1;
    }
    if (IsWord(word, "sampling")) {
        // The number is limited to 0-255 here, which is the range TableName relies on to print a
        // sampling table back as "sampling N".
        key = SamplingTable(static_cast<uint16_t>(
            CUnitLine::Integer(line.Plain(at + 1, "a table number"), 0, 255, "sampling table")));
        return 2;
    }
    if (IsWord(word, "history")) {
        auto type = CUnitLine::Integer(line.Plain(at + 1, "a table type"), 0, 31, "history type");
        // "history 3 0x0100" takes three words: the type from the second, checked to 0-31, and the
        // address from the third.
        key = CTableKey{static_cast<uint8_t>(type), line.Address(at + 2)};
        return 3;
    }
    line.Fail("no table '" + Shown(word.value) + "' (digital, analog, sampling N, history TYPE ADDRESS)");
}

std::string TableName(CTableKey key)
{
    if (key == DigitalChrono)
        return "digital";
    if (key == AnalogChrono)
        return "analog";
    // A sampling key whose address is above 255 cannot come from TableKey and is printed in the
    // general history form.
    if (key.type == tabletype::Sampling && key.address <= 255)
        return "sampling " + std::to_string(key.address);
    return "history " + std::to_string(key.type) + " " + std::to_string(key.address);
}

void Records(CUnitSim& sim, const CUnitLine& line, std::string& out)
{
    CTableKey key;
    size_t used = TableKey(line, 0, false, key);
    // After the table words nothing else is allowed, so "records digital 5" is refused.
    line.NoMoreThan(used);
    if (key.type == tabletype::Alarm || key.type == tabletype::Log)
        line.Fail("alarm and log tables hold no values");
    std::optional<CLoggedTable> table = sim.LoggedTable(key);
    if (!table)
        line.Fail("the unit has no table " + TableName(key));
    // Each held record is printed as one line, and the final "records N" line gives the count,
    // which lets a reader know the listing is complete.
    std::vector<CLoggedRecord> held = table->Held();
    for (const CLoggedRecord& r : held)
        out += RecordLine(*table, r) + "\n";
    out += "records " + std::to_string(held.size()) + "\n";
}

void Append(CUnitSim& sim, const CUnitLine& line, std::string& out)
{
    CTableKey key;
    size_t used = TableKey(line, 0, true, key);
    CAppendSpec asked;
    // The count is the plain word right after the table words: in "append sampling 2 10
    // step=500ms" TableKey uses 2 words, so the count is 10 and the options start at index 3.
    asked.count = static_cast<size_t>(
        CUnitLine::Integer(line.Plain(used, "a count"), 0, MaxSetupRecords, "append count"));
    line.OnlyKeysFrom(used + 1);
    COptions o(line, used + 1, {"at", "step", "id"});
    if (const CToken* t = o.Find("at"))
        asked.atMs = TimeArgument(line, *t) * 1000;
    if (const CToken* t = o.Find("step"))
        asked.spacingMs = SpanArgument(line, *t, "step");
    // The variable is set only when id= is given; otherwise the spec's own default stays in place.
    if (o.Has("id"))
        asked.variable = static_cast<uint16_t>(o.Integer("id", 0, 65535, 0));
    std::string why;
    if (!sim.AppendLogged(key, asked, &why))
        line.Fail(why);
    out += "appended " + std::to_string(asked.count) + " to " + TableName(key) + "\n";
}

// clock TIME [frozen]: TIME as a table's start= (the host's time); or the unit description's
// own form, YYYY-MM-DD HH:MM:SS, the unit's reading.
void SetClock(CUnitSim& sim, const CUnitLine& line, std::string_view text, std::string& out)
{
    const CToken& first =
        line.Plain(0, "a time (seconds since 1970, YYYY-MM-DDTHH:MM:SS or YYYY-MM-DD HH:MM:SS)");
    // A ten-character word with '-' at index 4, followed by a plain word containing ':', is the
    // description's "YYYY-MM-DD HH:MM:SS" form, and the whole original text goes to the unit's
    // line parser as a clock line.
    if (first.value.size() == 10 && first.value.find('-') == 4 && line.HasPlain(1) &&
        line.Args()[1].value.find(':') != std::string::npos) {
        std::string why;
        if (!sim.RunUnitLine(std::string(text), &why))
            throw CParseError{why};
    } else {
        line.NoKeys(1);
        line.NoMoreThan(2);
        bool frozen = false;
        if (line.HasPlain(1)) {
            if (!IsWord(line.Args()[1], "frozen"))
                line.Fail("frozen expected, not '" + Shown(line.Args()[1].value) + "'");
            frozen = true;
        }
        int64_t time = TimeArgument(line, first);
        // Times beyond 32 bits are refused rather than truncated into a different clock value.
        if (time > 0xFFFFFFFFll)
            line.Fail("the clock counts 32 bits of seconds");
        // The second argument is true unless "frozen" was given.
        sim.SetClock(time, !frozen);
    }
    // The reply reads the clock back from the unit, so it shows the value the unit accepted in
    // both forms.
    out += "clock " + std::to_string(sim.Clock()) + "\n";
}

void Acks(CUnitSim& sim, const CUnitLine& line, std::string& out)
{
    // "acks" takes no arguments; each recorded acknowledgement write is listed, followed by the
    // total.
    line.NoMoreThan(0);
    std::vector<CAckWrite> acks = sim.Acks();
    char text[32];
    for (const CAckWrite& a : acks) {
        std::snprintf(text, sizeof text, "ack 0x%04X %u\n", unsigned(a.address), unsigned(a.index));
        out += text;
    }
    out += "acks " + std::to_string(acks.size()) + "\n";
}

void AppendAlarms(CUnitSim& sim, const CUnitLine& line, std::string& out)
{
    // The count sits at index 1 because index 0 is the word "alarms"; RunUnitCommand sends only
    // lines of exactly these two words here.
    auto count =
        static_cast<size_t>(CUnitLine::Integer(line.Plain(1, "a count"), 0, MaxSetupRecords, "append count"));
    line.NoMoreThan(2);
    std::string why;
    if (!sim.AppendAlarms(count, &why))
        line.Fail(why);
    out += "appended " + std::to_string(count) + " to alarms\n";
}

void PanelAcknowledge(CUnitSim& sim, const CUnitLine& line, std::string& out)
{
    auto index =
        static_cast<uint16_t>(CUnitLine::Integer(line.Plain(0, "an alarm index"), 0, 65535, "acknowledge"));
    line.NoMoreThan(1);
    std::string why;
    if (!sim.AcknowledgeAlarm(index, &why))
        line.Fail(why);
    out += "acknowledged " + std::to_string(index) + "\n";
}

// alarm ..., alarmring ...: the unit description's lines, taken by the running unit.
void AlarmLine(CUnitSim& sim, const std::string& keyword, std::string_view text, std::string& out)
{
    std::string why;
    // The original text, quotes included, is passed whole because Words does not handle quoted
    // texts; a refusal is raised as a CParseError so RunUnitCommand reports it like any other.
    if (!sim.RunUnitLine(std::string(text), &why))
        throw CParseError{why};
    out += keyword + " set\n";
}

char Kind(const CLoggedTable& t, const CLoggedRecord& r)
{
    // History records carry their own data type, 1-3 signed and 4 float; sampling tables take it
    // from the table's format, 2 signed and 3 float when SamplingIsReal agrees; anything else
    // prints as unsigned.
    if (t.store == TableStore::History) {
        switch (r.dataType) {
        case 1:
        case 2:
        case 3:
            return 's';
        case 4:
            return 'f';
        default:
            return 'u';
        }
    }
    if (t.spec.key.type != tabletype::Sampling)
        return 'u';
    if (t.spec.format == 2)
        return 's';
    return t.spec.format == 3 && SamplingIsReal(t) ? 'f' : 'u';
}

} // namespace

std::string RecordLine(const CLoggedTable& table, const CLoggedRecord& r)
{
    char kind = Kind(table, r);
    char value[64];
    if (kind == 's')
        std::snprintf(value, sizeof value, "%d", static_cast<int32_t>(r.value));
    else if (kind == 'f')
        std::snprintf(value, sizeof value, "%.9g", double(std::bit_cast<float>(r.value)));
    else
        std::snprintf(value, sizeof value, "%u", unsigned(r.value));
    // The line reads "record TIME MS ID KIND VALUE", with KIND the one letter from Kind.
    return "record " + std::to_string(r.time) + " " + std::to_string(r.ms) + " " + std::to_string(r.id) +
           " " + kind + " " + value;
}

CommandOutcome RunUnitCommand(CUnitSim& sim, std::string_view text, std::string& out, std::string& error)
{
    std::vector<CToken> words = Words(text);
    // A first word that has a key, such as "x=1", cannot be one of these commands, so the line is
    // left for RunCommand to report.
    if (words.empty() || !words[0].key.empty())
        return CommandOutcome::NotMine;
    std::string keyword = words[0].value;
    words.erase(words.begin());
    // Code page 850 is given because the command words carry no quoted texts to convert.
    CUnitLine line(keyword, std::move(words), 850);
    std::string produced;
    try {
        if (keyword == "records")
            Records(sim, line, produced);
        else if (keyword == "append" && line.HasPlain(0) && IsWord(line.Args()[0], "alarms") &&
                 line.HasPlain(1) && line.Args().size() == 2)
            AppendAlarms(sim, line, produced);
        else if (keyword == "append")
            Append(sim, line, produced);
        else if (keyword == "acks")
            Acks(sim, line, produced);
        else if (keyword == "acknowledge")
            PanelAcknowledge(sim, line, produced);
        else if (keyword == "alarm" || keyword == "alarmring")
            AlarmLine(sim, keyword, text, produced);
        else if (keyword == "clock")
            SetClock(sim, line, text, produced);
        else
            return CommandOutcome::NotMine;
    } catch (const CParseError& e) {
        error = e.why;
        return CommandOutcome::Refused;
    }
    // Output is collected in `produced` and added only on success, so a command refused partway
    // leaves `out` unchanged.
    out += produced;
    return CommandOutcome::Done;
}

} // namespace unitsim
