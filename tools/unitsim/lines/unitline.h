/* One line of a unit description, taken apart: the keyword and its arguments, with the checks
 * every keyword's parser shares. The core parser (unitfile.cpp) cuts the text into lines and
 * tokens; each family of entries has a parser of its own that reads the lines it knows. */
#ifndef QX_UNITSIM_UNITLINE_H
#define QX_UNITSIM_UNITLINE_H

#include "base/wintypes.h"
#include "unitmodel.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace unitsim {

// Thrown by a parser; the core parser adds "line N: " and refuses the whole text.
struct CParseError
{
    std::string why;
};

[[noreturn]] void FailParse(std::string why);

struct CToken
{
    std::string key;   // before '=', empty for a plain token
    std::string value; // text tokens in quotes are already in the unit's code page
    bool quoted = false;
};

// Printable form of a token for messages.
std::string Shown(std::string_view text);
// 0-15 for a hex digit, else -1.
int HexDigit(char c);

class CUnitLine
{
public:
    CUnitLine(std::string keyword, std::vector<CToken> args, UINT codePage)
        : m_keyword(std::move(keyword)), m_args(std::move(args)), m_codePage(codePage)
    {
    }

    const std::string& Keyword() const { return m_keyword; }
    const std::vector<CToken>& Args() const { return m_args; }
    UINT CodePage() const { return m_codePage; }

    // Fails with the keyword in front of `why`.
    [[noreturn]] void Fail(const std::string& why) const;

    // A number, decimal or 0x hex, within [min, max]; `what` names it in the message.
    static int64_t Integer(const CToken& token, int64_t min, int64_t max, const std::string& what);
    // A text argument in the unit's code page: quoted texts are converted already.
    std::string Text(const CToken& token) const;
    // UTF-8 into the unit's code page; fails for a character the code page lacks.
    std::string ToUnit(const std::string& utf8) const;
    // Hex bytes "01 02" or "0102" in one token.
    static std::vector<uint8_t> HexBytes(const CToken& token, const std::string& what);

    // The plain (key-less) argument at index; fails when it is missing.
    const CToken& Plain(size_t index, const std::string& what) const;
    bool HasPlain(size_t index) const { return index < m_args.size() && m_args[index].key.empty(); }
    uint16_t Address(size_t index) const;
    void NoMoreThan(size_t count) const;
    void OnlyKeysFrom(size_t from) const;
    void NoKeys(size_t from) const;
    // Options of a line as key=value; every key at most once and one of `known`.
    std::map<std::string, const CToken*> Options(size_t from, std::initializer_list<const char*> known) const;

private:
    std::string m_keyword;
    std::vector<CToken> m_args;
    UINT m_codePage;
};

// The options of a line, looked up by name.
class COptions
{
public:
    COptions(const CUnitLine& line, size_t from, std::initializer_list<const char*> known)
        : m_line(line), m_options(line.Options(from, known))
    {
    }
    const CToken* Find(const char* name) const
    {
        auto it = m_options.find(name);
        return it == m_options.end() ? nullptr : it->second;
    }
    bool Has(const char* name) const { return Find(name) != nullptr; }
    int64_t Integer(const char* name, int64_t min, int64_t max, int64_t fallback) const
    {
        const CToken* token = Find(name);
        return token ? CUnitLine::Integer(*token, min, max, m_line.Keyword() + " " + name) : fallback;
    }
    // One of `words` (plain, unquoted); its index, or `fallback` when the option is absent.
    int Choice(const char* name, std::initializer_list<const char*> words, int fallback) const;

private:
    const CUnitLine& m_line;
    std::map<std::string, const CToken*> m_options;
};

// Seconds since 1970, or YYYY-MM-DDTHH:MM:SS in UTC (a table's start=, a command's at=).
int64_t TimeArgument(const CUnitLine& line, const CToken& token);
// Seconds, or milliseconds with "ms" after the number (step=, period=).
uint32_t SpanArgument(const CUnitLine& line, const CToken& token, const char* name);

// A family's parser: true when the line's keyword is one of its own (and then it is read
// whole, or a CParseError is thrown); false for a keyword it does not know.
using KeywordParser = bool (*)(const CUnitLine& line, CUnitModel& model);

bool ParseLogonLine(const CUnitLine& line, CUnitModel& model);       // device, user, secured, line
bool ParseMaintenanceLine(const CUnitLine& line, CUnitModel& model); // loader, loaderfail, flash
bool ParseClockLine(const CUnitLine& line, CUnitModel& model);       // clock
bool ParseAlarmLine(const CUnitLine& line, CUnitModel& model);       // alarmring, alarm
bool ParseFileLine(const CUnitLine& line, CUnitModel& model);        // file, filefail
bool ParseWebLine(const CUnitLine& line,
                  CUnitModel& model); // forms, startform, webtag, defaultstation, remote
bool ParseWaveLine(const CUnitLine& line, CUnitModel& model); // wave

} // namespace unitsim

#endif
