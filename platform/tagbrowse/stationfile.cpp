/*
 * Turns a line-based station file into a CStationData: ReadStationText reads one bounded regular
 * file, and ParseStationFile splits the text at newlines and feeds each line to CParser. CParser
 * checks each line's bytes, tokenizes it into plain words, key=value options and quoted texts, and
 * dispatches by its first word, keeping the innermost open group in m_current with group 0
 * standing for the station. Any failure throws CParseError, which ParseStationFile alone catches
 * and turns into one "line N:" message. After the last line Finish checks what spans the file and
 * builds the two sorted indexes that TagsNamed and LoggedTagsOf binary-search.
 */
#include "stationfile.h"

#include "base/textconv.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace tagbrowse {

namespace {

struct CParseError
{
    // The message without its line number, which ParseStationFile adds.
    std::string why;
};

[[noreturn]] void Fail(std::string why)
{
    throw CParseError{std::move(why)};
}

// A name or a text for a message: cut, and without control characters.
std::string Shown(std::string_view text)
{
    std::string out;
    // Control bytes become '?' one for one, so out is shorter than text only when it was cut;
    // bytes of 0x80 and above are kept.
    for (char c : text.substr(0, Utf8CutLength(text, 40)))
        out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    if (out.size() < text.size())
        out += "...";
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a non-hex character; callers check it.
    return -1;
}

struct CToken
{
    std::string key; // before '=', empty for a plain token
    std::string value;
    // A quoted value is never taken as a number or a keyword, even when its text would read as
    // one.
    bool quoted = false;
};

bool IsSpace(char c)
{
    // No '\n': lines are already split; '\r' counts as space so that CRLF line endings pass.
    return c == ' ' || c == '\t' || c == '\r';
}

// The text between quotes at line[i]; i ends past the closing quote. \xHH is the Windows-1252
// character of that byte, so that the text stays UTF-8.
std::string Quoted(std::string_view line, size_t& i)
{
    std::string out;
    // Past the opening quote.
    ++i;
    for (;;) {
        if (i >= line.size())
            Fail("no closing quote");
        char c = line[i++];
        if (c == '"')
            return out;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= line.size())
            Fail("no closing quote");
        char e = line[i++];
        if (e == '"' || e == '\\') {
            out += e;
        } else if (e == 'x') {
            // Both digits are bounds-checked before either is read, so a text ending in "\x4"
            // fails instead of reading past the line.
            int high = i < line.size() ? HexDigit(line[i]) : -1;
            int low = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
            if (high < 0 || low < 0)
                Fail("\\x needs two hex digits");
            i += 2;
            // For "\xE9", high is 14 and low is 9, giving byte 0xE9, which the conversion turns
            // into a two-byte UTF-8 sequence.
            const char byte = static_cast<char>(high << 4 | low);
            if (byte == 0)
                Fail("\\x00 in a text");
            out += CodePageToUtf8(std::string_view(&byte, 1), CP_1252);
        } else {
            Fail(std::string("unknown escape \\") + (static_cast<unsigned char>(e) >= 0x20 ? e : '?'));
        }
    }
}

std::vector<CToken> Tokenize(std::string_view line)
{
    std::vector<CToken> tokens;
    size_t i = 0;
    for (;;) {
        while (i < line.size() && IsSpace(line[i]))
            ++i;
        // A '#' starts a comment only where a token would start; inside a word such as a#b it is
        // part of the word.
        if (i == line.size() || line[i] == '#')
            return tokens;
        CToken token;
        // An unquoted word ends at space, '=' or a quote; followed by '=' it becomes a key and the
        // value is read below, else it is a plain token.
        if (line[i] != '"') {
            const size_t start = i;
            while (i < line.size() && !IsSpace(line[i]) && line[i] != '=' && line[i] != '"')
                ++i;
            std::string word(line.substr(start, i - start));
            if (i < line.size() && line[i] == '=') {
                if (word.empty())
                    Fail("'=' without a name before it");
                token.key = word;
                ++i;
                // An empty value must be written as key="".
                if (i == line.size() || IsSpace(line[i]))
                    Fail("no value after '" + Shown(word) + "='");
            } else if (i < line.size() && line[i] == '"') {
                Fail("a quote inside '" + Shown(word) + "'");
            } else {
                token.value = std::move(word);
                tokens.push_back(std::move(token));
                continue;
            }
        }
        if (line[i] == '"') {
            token.value = Quoted(line, i);
            token.quoted = true;
            // A closing quote must be followed by space or the end, so "a"b fails.
            if (i < line.size() && !IsSpace(line[i]))
                Fail("no space after a quoted text");
        } else {
            const size_t start = i;
            while (i < line.size() && !IsSpace(line[i]) && line[i] != '"')
                ++i;
            // The value may contain '=': a=b=c gives key a with value "b=c".
            if (i < line.size() && line[i] == '"')
                Fail("a quote inside the value of '" + Shown(token.key) + "'");
            token.value = std::string(line.substr(start, i - start));
        }
        tokens.push_back(std::move(token));
    }
}

// A number, decimal (with '-') or 0x hexadecimal, within [min, max].
int64_t Integer(const CToken& token, int64_t min, int64_t max, const std::string& what)
{
    std::string_view text = token.value;
    bool negative = false;
    // Only an unquoted token can be negative; the sign is read before the 0x prefix, so "-0x10"
    // gives -16.
    if (!token.quoted && !text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    // "0x" alone has no digits after the prefix, stays decimal and fails on 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (token.quoted || text.empty())
        Fail(what + " is not a number");
    uint64_t value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0 || digit >= base)
            Fail(what + " is not a number: '" + Shown(token.value) + "'");
        value = value * base + digit;
        // Stops accumulating past 2^40, well above every range asked for, so the value cannot
        // overflow before the range check and its negation below fits int64_t.
        if (value > (uint64_t(1) << 40))
            Fail(what + " out of range");
    }
    const int64_t signedValue = negative ? -int64_t(value) : int64_t(value);
    if (signedValue < min || signedValue > max)
        Fail(what + " out of range: " + Shown(token.value));
    return signedValue;
}

std::string Text(const CToken& token, const std::string& what, bool allowEmpty)
{
    if (token.value.empty() && !allowEmpty)
        Fail(what + " is empty");
    // The length limit applies to unquoted values as well as quoted ones.
    if (token.value.size() > kMaxTextBytes)
        Fail(what + " longer than " + std::to_string(kMaxTextBytes) + " bytes");
    return token.value;
}

char FoldCase(char c)
{
    // ASCII letters only; other bytes compare as they are.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The order of the name index: bytes with ASCII case ignored, so that its equal names are
// SameName's.
bool NameLess(std::string_view a, std::string_view b)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // Compared as unsigned, so bytes of 0x80 and above sort after ASCII; "Ab" comes before
        // "aC" since b is below c.
        const unsigned char x = FoldCase(a[i]), y = FoldCase(b[i]);
        if (x != y)
            return x < y;
    }
    // When one name is a prefix of the other, the shorter sorts first.
    return a.size() < b.size();
}

class CParser
{
public:
    explicit CParser(CStationData& data) : m_data(data) {}

    void Line(std::string_view text)
    {
        // The length check comes before the round-trip conversion, which would otherwise run on
        // any size of line.
        if (text.size() > kMaxLineBytes)
            Fail("line longer than " + std::to_string(kMaxLineBytes) + " bytes");
        // Text that does not come back unchanged through UTF-16 is refused.
        if (Utf16ToUtf8(Utf8ToUtf16(text)) != text)
            Fail("not UTF-8 text");
        // Tab and carriage return pass; every other byte below 0x20 fails, checked on the raw line
        // before escapes are read.
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x20 && !IsSpace(c))
                Fail("a control character");
        std::vector<CToken> tokens = Tokenize(text);
        if (tokens.empty())
            return;
        // The keyword must be a plain unquoted word.
        if (!tokens[0].key.empty() || tokens[0].quoted)
            Fail("a line starts with a keyword");
        m_keyword = tokens[0].value;
        tokens.erase(tokens.begin());
        m_args = std::move(tokens);
        // Blank and comment lines before the station entry pass, since they return above.
        if (!m_stationSeen && m_keyword != "station")
            Fail("the first entry is not 'station'");
        if (m_keyword == "station")
            Station();
        else if (m_keyword == "group")
            Group();
        else if (m_keyword == "end")
            End();
        else if (m_keyword == "tag")
            Tag();
        else if (m_keyword == "logged")
            Logged();
        else
            Fail("unknown keyword '" + Shown(m_keyword) + "'");
    }

    // Checks what only the whole file shows; the line number of the failure is in line.
    void Finish(size_t& line)
    {
        if (!m_stationSeen)
            Fail("no 'station' entry");
        // A non-zero current group is still open; the line reported is where the innermost one
        // began.
        if (m_current != 0) {
            line = m_groupLines.back();
            Fail("group '" + Shown(m_data.groups[m_current].name) + "' has no 'end'");
        }
        // Built before the sources are resolved, since FindTag searches this index.
        IndexTagNames();
        for (size_t i = 0; i < m_data.logged.size(); ++i) {
            // A source may name a tag anywhere in the file, before or after its logged entry.
            const int source = FindTag(m_sources[i]);
            if (source < 0) {
                line = m_loggedLines[i];
                Fail("logged: no tag '" + Shown(m_sources[i]) + "'");
            }
            m_data.logged[i].sourceTag = source;
        }
        std::vector<int>& bySource = m_data.loggedBySource;
        bySource.resize(m_data.logged.size());
        for (size_t i = 0; i < bySource.size(); ++i)
            bySource[i] = static_cast<int>(i);
        // Stable, so logged entries of one source keep their file order in the span LoggedTagsOf
        // returns.
        std::stable_sort(bySource.begin(), bySource.end(), [&](int a, int b) {
            return m_data.logged[size_t(a)].sourceTag < m_data.logged[size_t(b)].sourceTag;
        });
    }

private:
    void IndexTagNames()
    {
        std::vector<int>& index = m_data.tagsByName;
        index.resize(m_data.tags.size());
        for (size_t i = 0; i < index.size(); ++i)
            index[i] = static_cast<int>(i);
        // Stable: equal names keep their file order.
        std::stable_sort(index.begin(), index.end(),
                         [&](int a, int b) { return NameLess(m_data.tags[a].name, m_data.tags[b].name); });
    }

    const CToken& Plain(size_t index, const char* what) const
    {
        // A positional argument must be a token without a key; a quoted one is accepted.
        if (index >= m_args.size() || !m_args[index].key.empty())
            Fail(m_keyword + ": " + what + " missing");
        return m_args[index];
    }

    // Options from index `from` on: key=value, every key at most once and one of `known`.
    std::map<std::string, const CToken*> Options(size_t from, std::initializer_list<const char*> known) const
    {
        std::map<std::string, const CToken*> options;
        for (size_t i = from; i < m_args.size(); ++i) {
            const CToken& token = m_args[i];
            if (token.key.empty())
                Fail(m_keyword + ": unexpected '" + Shown(token.value) + "'");
            bool isKnown = false;
            // A token passes when its key equals any of the known names.
            for (const char* name : known)
                isKnown = isKnown || token.key == name;
            if (!isKnown)
                Fail(m_keyword + ": unknown option '" + Shown(token.key) + "'");
            // emplace fails for a key already present, which is how a repeated option is found.
            if (!options.emplace(token.key, &token).second)
                Fail(m_keyword + ": '" + Shown(token.key) + "' given twice");
        }
        return options;
    }

    static const CToken* Find(const std::map<std::string, const CToken*>& options, const char* name)
    {
        auto it = options.find(name);
        return it == options.end() ? nullptr : it->second;
    }

    std::optional<LONG> OptionalInteger(const std::map<std::string, const CToken*>& options, const char* name,
                                        int64_t min, int64_t max) const
    {
        if (const CToken* token = Find(options, name))
            return static_cast<LONG>(Integer(*token, min, max, m_keyword + " " + name));
        return std::nullopt;
    }

    std::optional<std::string> OptionalText(const std::map<std::string, const CToken*>& options,
                                            const char* name) const
    {
        // An optional text may be empty, unlike a name.
        if (const CToken* token = Find(options, name))
            return Text(*token, m_keyword + " " + name, true);
        return std::nullopt;
    }

    const CToken& Required(const std::map<std::string, const CToken*>& options, const char* name) const
    {
        const CToken* token = Find(options, name);
        if (!token)
            Fail(m_keyword + ": " + name + "= missing");
        return *token;
    }

    void CountEntry()
    {
        // Groups, tags and logged entries count; the station and 'end' lines do not.
        if (++m_entries > kMaxEntries)
            Fail("more than " + std::to_string(kMaxEntries) + " entries");
    }

    int FindTag(const std::string& name) const
    {
        const std::span<const int> named = TagsNamed(m_data, name);
        // Names can repeat; the first in file order wins, since the index is stable-sorted.
        return named.empty() ? -1 : named.front();
    }

    void Station()
    {
        if (m_stationSeen)
            Fail("a second 'station'");
        m_stationSeen = true;
        CStationEntry& station = m_data.station;
        station.name = Text(Plain(0, "name"), "station name", false);
        auto options = Options(1, {"slave", "second", "id", "text1", "text2"});
        station.slave = OptionalInteger(options, "slave", 0, 255);
        station.second = OptionalInteger(options, "second", 0, 255);
        station.id = OptionalInteger(options, "id", INT32_MIN, INT32_MAX);
        station.text1 = OptionalText(options, "text1");
        station.text2 = OptionalText(options, "text2");
        // The station becomes group 0 under its own name, with parent -1, and is the group open
        // from here on.
        m_data.groups.push_back(CGroupEntry{station.name, -1, {}});
        m_current = 0;
    }

    void Group()
    {
        CountEntry();
        std::string name = Text(Plain(0, "name"), "group name", false);
        // With no known options, any token after the name fails, a plain one as unexpected and a
        // keyed one as unknown.
        Options(1, {});
        // The count of open groups is the current depth; with kMaxGroupDepth groups open, one more
        // fails.
        if (m_groupLines.size() >= kMaxGroupDepth)
            Fail("groups nested deeper than " + std::to_string(kMaxGroupDepth));
        // ChangeGroup enters a group by its name: a second one of that name could not be reached.
        for (const CGroupEntry::CMember& member : m_data.groups[m_current].members)
            if (member.isGroup && SameName(m_data.groups[member.index].name, name))
                Fail("a second group '" + Shown(name) + "' in one group");
        // The new group's index is its position in groups, recorded as a member of the group that
        // encloses it.
        const int index = static_cast<int>(m_data.groups.size());
        m_data.groups.push_back(CGroupEntry{std::move(name), m_current, {}});
        m_data.groups[m_current].members.push_back({true, index});
        m_current = index;
        m_groupLines.push_back(m_lineNumber);
    }

    void End()
    {
        Options(0, {});
        if (m_current == 0)
            Fail("'end' without a group");
        // Back to the enclosing group; group 0 is never closed, since End refuses it above.
        m_current = m_data.groups[m_current].parent;
        m_groupLines.pop_back();
    }

    void Tag()
    {
        CountEntry();
        CTagEntry tag;
        tag.name = Text(Plain(0, "name"), "tag name", false);
        auto options = Options(1, {"address", "type", "description", "terminal", "textlength"});
        // An address of -1 is accepted alongside 0 to 0xFFFF.
        tag.address = static_cast<LONG>(Integer(Required(options, "address"), -1, 0xFFFF, "tag address"));
        tag.type = static_cast<LONG>(Integer(Required(options, "type"), 0, 0xFFFF, "tag type"));
        tag.description = OptionalText(options, "description");
        tag.terminal = OptionalInteger(options, "terminal", 0, 0xFFFF - 0xC600);
        tag.textLength = OptionalInteger(options, "textlength", 0, 0xFFFF);
        tag.group = m_current;
        // The member records the tag's index before the tag is appended, which is its position
        // afterward.
        m_data.groups[m_current].members.push_back({false, static_cast<int>(m_data.tags.size())});
        m_data.tags.push_back(std::move(tag));
    }

    void Logged()
    {
        CountEntry();
        CLoggedEntry logged;
        auto options = Options(0, {"flags", "source", "table", "status", "text"});
        logged.flags = static_cast<DWORD>(Integer(Required(options, "flags"), 0, 0xFFFFFFFF, "logged flags"));
        std::string source = Text(Required(options, "source"), "logged source", false);
        // An absent table is -1 and an absent status 0.
        logged.table = OptionalInteger(options, "table", -1, INT32_MAX).value_or(-1);
        logged.status =
            static_cast<SHORT>(OptionalInteger(options, "status", INT16_MIN, INT16_MAX).value_or(0));
        logged.text = OptionalText(options, "text");
        m_data.logged.push_back(std::move(logged));
        // The source name waits for Finish, since its tag may come later; m_sources[i] and
        // m_loggedLines[i] pair with logged[i].
        m_sources.push_back(std::move(source));
        m_loggedLines.push_back(m_lineNumber);
    }

public:
    // Public so that ParseStationFile can count lines and set the line a Finish failure names.
    size_t m_lineNumber = 0;

private:
    CStationData& m_data;
    std::string m_keyword;
    std::vector<CToken> m_args;
    bool m_stationSeen = false;
    // Index in groups of the innermost open group; 0 is the station.
    int m_current = 0;
    size_t m_entries = 0;
    std::vector<size_t> m_groupLines; // line of each open group
    std::vector<std::string> m_sources;
    std::vector<size_t> m_loggedLines;
};

} // namespace

// Equal exactly where NameLess finds neither name before the other, so the names the index groups
// together are the names this matches.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

std::span<const int> TagsNamed(const CStationData& data, std::string_view name)
{
    // An empty name matches no tag.
    if (name.empty())
        return {};
    const std::vector<int>& index = data.tagsByName;
    const auto first =
        std::lower_bound(index.begin(), index.end(), name, [&](int tag, std::string_view wanted) {
            return NameLess(data.tags[size_t(tag)].name, wanted);
        });
    const auto last = std::upper_bound(first, index.end(), name, [&](std::string_view wanted, int tag) {
        return NameLess(wanted, data.tags[size_t(tag)].name);
    });
    // The span points into data.tagsByName and holds only while data lives unchanged.
    return {first, last};
}

std::span<const int> LoggedTagsOf(const CStationData& data, int sourceTag)
{
    const std::vector<int>& index = data.loggedBySource;
    // Same bounds over loggedBySource: the logged entries whose source is sourceTag, in file
    // order.
    const auto first = std::lower_bound(index.begin(), index.end(), sourceTag, [&](int logged, int tag) {
        return data.logged[size_t(logged)].sourceTag < tag;
    });
    const auto last = std::upper_bound(first, index.end(), sourceTag, [&](int tag, int logged) {
        return tag < data.logged[size_t(logged)].sourceTag;
    });
    return {first, last};
}

bool ParseStationFile(std::string_view text, CStationData& data, std::string& error)
{
    // Reset first; on failure data keeps whatever was parsed before the failing line.
    data = CStationData{};
    CParser parser(data);
    try {
        if (text.size() > kMaxStationFileBytes)
            Fail("larger than " + std::to_string(kMaxStationFileBytes) + " bytes");
        // A byte order mark of an editor is no entry.
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);
        size_t start = 0;
        while (start < text.size()) {
            // Each '\n' ends a line and text after the last one is a last line; "a\nb\n" gives two
            // lines, since the loop stops at the end of the text.
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            ++parser.m_lineNumber;
            parser.Line(text.substr(start, end - start));
            start = end + 1;
        }
        size_t line = parser.m_lineNumber + 1;
        try {
            parser.Finish(line);
        } catch (const CParseError&) {
            parser.m_lineNumber = line;
            throw;
        }
    } catch (const CParseError& failure) {
        // Thrown from Line, the message carries the line being read; from Finish, the line set
        // above.
        error = "line " + std::to_string(parser.m_lineNumber) + ": " + failure.why;
        return false;
    }
    return true;
}

bool ReadStationText(const std::string& path, std::string& text, struct stat& info, std::string& error)
{
    text.clear();
    // A form names the file: a pipe or a device must not hold the reader, so only a regular file
    // is read, opened without waiting.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    info = {};
    // fstat of the open descriptor checks the file actually read, and gives the caller the stat
    // data the cache stamps its entry with.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!ok) {
        error = "'" + path + "' is not a regular file";
    } else if (size_t(info.st_size) > kMaxStationFileBytes) {
        error = "'" + path + "' is larger than " + std::to_string(kMaxStationFileBytes) + " bytes";
        ok = false;
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            // A read interrupted by a signal is retried.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = "cannot read '" + path + "': " + std::strerror(errno);
                ok = false;
                break;
            }
            if (got == 0)
                break;
            text.append(buffer, size_t(got));
            // The file may grow while it is read.
            if (text.size() > kMaxStationFileBytes) {
                error = "'" + path + "' is larger than " + std::to_string(kMaxStationFileBytes) + " bytes";
                ok = false;
                break;
            }
        }
    }
    // Closed on every path once the open succeeded.
    close(fd);
    return ok;
}

bool ReadStationFile(const std::string& path, CStationData& data, std::string& error)
{
    std::string text;
    struct stat info
    {
    };
    // Parsed only when the read succeeded; error holds the reason of whichever step failed.
    return ReadStationText(path, text, info, error) && ParseStationFile(text, data, error);
}

} // namespace tagbrowse
