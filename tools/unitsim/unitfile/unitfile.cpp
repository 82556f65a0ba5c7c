/*
 * Turns a unit description, a line-based text, into a CUnitModel. ParseUnitText cuts the text at
 * newlines, drops a trailing carriage return and hands each line to one CParser bound to a fresh
 * model. That model replaces the caller's only after every line has parsed. CParser::Line splits a
 * line into bare words, key=value pairs and quoted texts, and takes the first token as the
 * keyword. It handles the core keywords itself and offers any other to the family parsers in
 * FamilyParsers order. A codepage line changes how quoted texts on later lines are converted, so
 * parser state carries from line to line; failures arrive as CParseError, which the entry points
 * turn into text.
 */
#include "unitfile.h"
#include "../../common/toolsupport.h"

#include "base/textconv.h"
#include "handlers.h"
#include "loggedtables.h"
#include "unitline.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace unitsim {

namespace {

// Bigger than any unit anyone writes by hand; a guard against reading a wrong file whole.
constexpr std::streamoff MaxUnitFileSize = 16 * 1024 * 1024;
// A page's data: five header bytes and the items, within one byte count.
constexpr size_t PageRoom = 255 - 5;
// Sequence numbers from 255 down to 128 address the pages.
constexpr size_t MaxPages = 128;

// The families' parsers, asked in turn for a keyword the core does not know.
constexpr KeywordParser FamilyParsers[] = {
    ParseLogonLine, ParseMaintenanceLine, ParseClockLine, ParseAlarmLine,
    ParseFileLine,  ParseLoggedLine,      ParseWebLine,   ParseWaveLine,
};

// One parser serves a whole text. It keeps the model it fills and the code page chosen so far
// across calls of Line, so lines must be fed in file order.
class CParser
{
public:
    // The model is held by reference and must outlive the parser.
    explicit CParser(CUnitModel& model) : m_model(model) {}

    // Blank lines and lines holding only a comment produce no tokens and change nothing.
    void Line(std::string_view text)
    {
        std::vector<CToken> tokens = Tokenize(text);
        if (tokens.empty())
            return;
        // The keyword must be a bare word, so a first token such as a=b or "text" fails.
        if (!tokens[0].key.empty() || tokens[0].quoted)
            FailParse("a line starts with a keyword");
        std::string keyword = tokens[0].value;
        tokens.erase(tokens.begin());
        // The code page in force goes along with the line for its text helpers.
        CUnitLine line(keyword, std::move(tokens), m_codePage);
        // L() and Args() read through this pointer, so it must be set before any handler runs; it
        // points at a local and means something only during this call.
        m_line = &line;
        // Core keywords are matched first. Anything else goes to the family parsers, where
        // std::none_of stops at the first that returns true, so a family parser must return false
        // for keywords it does not own. A keyword unknown to all of them fails the line.
        if (keyword == "codepage")
            CodePage();
        else if (keyword == "station")
            Station();
        else if (keyword == "bit")
            Values(1);
        else if (keyword == "word")
            Values(16);
        else if (keyword == "long")
            Values(32);
        else if (keyword == "string")
            String();
        else if (keyword == "oscstring")
            OscString();
        else if (keyword == "memory")
            Memory();
        else if (keyword == "list")
            List();
        else if (keyword == "param")
            Param();
        else if (keyword == "ref")
            Reference();
        else if (std::none_of(std::begin(FamilyParsers), std::end(FamilyParsers),
                              [&](KeywordParser parse) { return parse(line, m_model); }))
            FailParse("unknown keyword '" + Shown(keyword) + "'");
        m_line = nullptr;
    }

private:
    // A '#' starts a comment only where a token would start; inside a word it is an ordinary
    // character. Example: list 5 width=8 "Off" # x gives the tokens list, 5, key width with value
    // 8, and quoted Off. The following fail: '=' with no name, key= with nothing after it, a quote
    // inside a bare word or value, and a closing quote followed directly by a non-space.
    std::vector<CToken> Tokenize(std::string_view line)
    {
        std::vector<CToken> tokens;
        size_t i = 0;
        auto space = [&](char c) { return c == ' ' || c == '\t'; };
        for (;;) {
            while (i < line.size() && space(line[i]))
                ++i;
            if (i == line.size() || line[i] == '#')
                return tokens;
            CToken token;
            if (line[i] != '"') {
                size_t start = i;
                while (i < line.size() && !space(line[i]) && line[i] != '=' && line[i] != '"')
                    ++i;
                std::string word(line.substr(start, i - start));
                // A word that ends at '=' becomes the key. Its value is read below, either as a
                // quoted text or as a bare run up to the next space.
                if (i < line.size() && line[i] == '=') {
                    if (word.empty())
                        FailParse("'=' without a name before it");
                    token.key = word;
                    ++i;
                    // A value must follow at once: k= at the line end, or k= 5, fails rather than
                    // giving an empty value.
                    if (i == line.size() || space(line[i]))
                        FailParse("no value after '" + Shown(word) + "='");
                } else if (i < line.size() && line[i] == '"') {
                    FailParse("a quote inside '" + Shown(word) + "'");
                } else {
                    token.value = word;
                    tokens.push_back(std::move(token));
                    // A bare word is complete here; only key= and an opening quote fall through to
                    // the value reading below.
                    continue;
                }
            }
            // Here i is in range: after '=' the check above ensures it, and otherwise line[i] is
            // an opening quote.
            if (line[i] == '"') {
                token.value = Quoted(line, i);
                token.quoted = true;
            } else {
                size_t start = i;
                while (i < line.size() && !space(line[i]) && line[i] != '"')
                    ++i;
                if (i < line.size() && line[i] == '"')
                    FailParse("a quote inside the value of '" + Shown(token.key) + "'");
                token.value = std::string(line.substr(start, i - start));
            }
            // Only a quoted value can stop on something other than a space or the end, so this
            // catches "a"b and k="a"b.
            if (i < line.size() && !space(line[i]))
                FailParse("no space after a quoted text");
            tokens.push_back(std::move(token));
        }
    }

    // The text between quotes at line[i], in the unit's code page; i ends past the closing quote.
    std::string Quoted(std::string_view line, size_t& i)
    {
        // A CUnitLine with no keyword and no tokens serves only for its ToUnit conversion to the
        // current code page.
        CUnitLine convert({}, {}, m_codePage);
        std::string out;
        std::string run; // UTF-8 not yet converted
        ++i;
        for (;;) {
            if (i >= line.size())
                FailParse("no closing quote");
            char c = line[i++];
            if (c == '"')
                break;
            if (c != '\\') {
                run += c;
                continue;
            }
            if (i >= line.size())
                FailParse("no closing quote");
            char e = line[i++];
            if (e == '"' || e == '\\') {
                run += e;
            } else if (e == 'x') {
                // Both digit positions are bounds-checked, so a \x near the line end fails with
                // the hex message instead of reading past the text.
                int high = i < line.size() ? HexDigit(line[i]) : -1;
                int low = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
                if (high < 0 || low < 0)
                    FailParse("\\x needs two hex digits");
                i += 2;
                // A byte given by number is a byte of the unit's code page as it is.
                out += convert.ToUnit(run);
                run.clear();
                // The pending run was converted first, so order is kept: "a\x80b" gives
                // ToUnit("a"), then byte 0x80, then ToUnit("b").
                out += static_cast<char>(high << 4 | low);
            } else {
                FailParse(std::string("unknown escape \\") +
                          (static_cast<unsigned char>(e) >= 0x20 ? e : '?'));
            }
        }
        // Text after the last \x escape is converted here.
        return out + convert.ToUnit(run);
    }

    // L() and Args() are usable only while Line is dispatching; m_line is null at other times.
    const CUnitLine& L() const { return *m_line; }
    const std::vector<CToken>& Args() const { return m_line->Args(); }
    static int64_t Integer(const CToken& token, int64_t min, int64_t max, const std::string& what)
    {
        return CUnitLine::Integer(token, min, max, what);
    }

    // The range check comes first, so a huge or negative number gets the integer error. Only 850,
    // 437 and 1252 then pass. The new page applies to texts on later lines; texts already read
    // stay as they were converted.
    void CodePage()
    {
        auto page = static_cast<UINT>(Integer(L().Plain(0, "a code page"), 0, 65535, "codepage"));
        L().NoMoreThan(1);
        if (page != 850 && page != 437 && page != 1252)
            FailParse("codepage: " + std::to_string(page) + " is not one of 850, 437, 1252");
        m_codePage = page;
    }

    void Station()
    {
        // Station numbers run from 1 to 255; a later station line replaces an earlier one.
        m_model.station = static_cast<uint8_t>(Integer(L().Plain(0, "a station number"), 1, 255, "station"));
        L().NoMoreThan(1);
    }

    // bit, word, long: values at consecutive addresses.
    void Values(int width)
    {
        const std::string& keyword = L().Keyword();
        uint32_t address = L().Address(0);
        L().NoKeys(1);
        if (Args().size() < 2)
            L().Fail("no value");
        // count is the number of value tokens; span is the number of addresses each value takes, 2
        // for a long.
        size_t count = Args().size() - 1;
        size_t span = width == 32 ? 2 : 1;
        // Example: a word line at 0xFFFE with two values ends exactly at 65536 and passes, while a
        // third value fails. A single long at 0xFFFE fills 0xFFFE and 0xFFFF.
        if (address + count * span > 65536)
            L().Fail("the values run past address 0xFFFF");
        for (size_t i = 0; i < count; ++i) {
            const CToken& token = Args()[1 + i];
            std::string what = keyword + " value";
            if (width == 1) {
                m_model.bits[address + i] = static_cast<uint8_t>(Integer(token, 0, 1, what));
            } else if (width == 16) {
                // Words accept -32768 to 65535, and negatives are stored in two's complement, so
                // -1 becomes 0xFFFF.
                m_model.words[address + i] = static_cast<uint16_t>(Integer(token, -32768, 65535, what));
            } else {
                // Longs likewise take the signed and unsigned 32-bit ranges. Each is set at
                // address + 2i, so long 100 1 2 sets addresses 100 and 102.
                auto value = Integer(token, INT32_MIN, UINT32_MAX, what);
                m_model.SetLong(static_cast<uint16_t>(address + 2 * i), static_cast<uint32_t>(value));
            }
        }
    }

    // The limit counts bytes after conversion to the code page. A NUL is refused, although \x00
    // can put one into the text.
    std::string BoundedText(size_t index, size_t maxBytes)
    {
        std::string text = L().Text(L().Plain(index, "a text"));
        if (text.size() > maxBytes)
            L().Fail("the text takes " + std::to_string(text.size()) + " bytes, at most " +
                     std::to_string(maxBytes) + " fit");
        if (text.find('\0') != std::string::npos)
            L().Fail("a text cannot hold a NUL");
        return text;
    }

    void String()
    {
        uint16_t address = L().Address(0);
        std::string text = BoundedText(1, MaxStringBytes);
        L().NoMoreThan(2);
        // Each address holds one string; a second string line for the same address fails instead
        // of replacing the first.
        if (!m_model.strings.emplace(address, text).second)
            FailParse("string: address " + std::to_string(address) + " has a string already");
    }

    void OscString()
    {
        uint16_t address = L().Address(0);
        std::string text = BoundedText(1, MaxOscStringChars);
        L().NoMoreThan(2);
        // PackText reports false when the text would run past 0xFFFF; the address is recorded only
        // after packing succeeds.
        if (!m_model.PackText(address, text))
            FailParse("oscstring: the text runs past address 0xFFFF");
        m_model.oscStrings.insert(address);
    }

    void Memory()
    {
        // -4 to -1 are the areas the wire carries as bytes 0 to 3; -2 is the flash directory.
        auto number = Integer(L().Plain(0, "an area number"), -4, MaxAreaNumber, "memory area");
        if (number == -2)
            FailParse("memory area: -2 is the flash file directory: write it with flash lines");
        // Areas are keyed by the low byte of their number, so -1 becomes 0xFF and -4 becomes 0xFC.
        auto area = static_cast<uint8_t>(number & 0xFF);
        auto offset = static_cast<size_t>(Integer(L().Plain(1, "an offset"), 0, 65535, "memory offset"));
        L().NoKeys(2);
        std::vector<uint8_t> bytes;
        // Each token after the offset must be a bare hex run of even length. Several tokens
        // concatenate, so 0A0B 0C gives three bytes.
        for (size_t i = 2; i < Args().size(); ++i) {
            const std::string& hex = Args()[i].value;
            if (Args()[i].quoted || hex.size() % 2 != 0)
                FailParse("memory: '" + Shown(hex) + "' is not hex bytes");
            for (size_t k = 0; k < hex.size(); k += 2) {
                int high = HexDigit(hex[k]);
                int low = HexDigit(hex[k + 1]);
                if (high < 0 || low < 0)
                    FailParse("memory: '" + Shown(hex) + "' is not hex bytes");
                bytes.push_back(static_cast<uint8_t>(high << 4 | low));
            }
        }
        if (bytes.empty())
            FailParse("memory: no bytes");
        if (offset + bytes.size() > 65536)
            FailParse("memory: the bytes run past offset 0xFFFF");
        auto& data = m_model.areas[area];
        // The area grows with zeros to cover the bytes and never shrinks; an overlapping later
        // line overwrites earlier bytes. Example: memory 3 16 0A0B on an empty area leaves 18
        // bytes, with 0x0A at 16 and 0x0B at 17.
        if (data.size() < offset + bytes.size())
            data.resize(offset + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    // Items are the unkeyed tokens after the address, read as texts in the code page; keyed tokens
    // are the options first=, width= and page=.
    void List()
    {
        uint16_t address = L().Address(0);
        auto options = L().Options(1, {"first", "width", "page"});
        std::vector<std::string> items;
        for (size_t i = 1; i < Args().size(); ++i) {
            if (Args()[i].key.empty())
                items.push_back(L().Text(Args()[i]));
        }
        if (items.empty())
            FailParse("list: no items");
        CChoiceList list;
        if (auto it = options.find("first"); it != options.end())
            list.first = static_cast<uint8_t>(Integer(*it->second, 0, 255, "list first"));
        // longest starts at 1, so the default width is never 0.
        size_t longest = 1;
        for (const auto& item : items)
            longest = std::max(longest, item.size());
        size_t width = longest;
        if (auto it = options.find("width"); it != options.end())
            width = static_cast<size_t>(Integer(*it->second, 1, PageRoom, "list width"));
        if (longest > width)
            FailParse("list: an item is longer than the width " + std::to_string(width));
        // Items per page follow from the 250 bytes a page carries: width 30 gives 8 per page, so
        // 10 items take 2 pages. Without width=, an item longer than 250 bytes gives perPage 0,
        // which is caught next.
        size_t perPage = PageRoom / width;
        if (perPage == 0)
            FailParse("list: width " + std::to_string(width) + " leaves no room for an item");
        // page= may lower the number of items per page but never raise it above what fits.
        if (auto it = options.find("page"); it != options.end())
            perPage =
                static_cast<size_t>(Integer(*it->second, 1, static_cast<int64_t>(perPage), "list page"));
        // This is a ceiling division: 129 items at one per page need 129 pages and fail.
        if ((items.size() + perPage - 1) / perPage > MaxPages)
            FailParse("list: more than " + std::to_string(MaxPages) + " pages");
        list.width = static_cast<uint8_t>(width);
        list.perPage = perPage;
        for (auto& item : items)
            list.items.push_back(item + std::string(width - item.size(), ' '));
        if (!m_model.lists.emplace(address, std::move(list)).second)
            FailParse("list: address " + std::to_string(address) + " has a list already");
    }

    // A bare name from the table maps to its number. Anything else, including a quoted name, goes
    // through the integer check, so type=5 and type=float give the same type.
    static uint8_t TypeByName(const CToken& token)
    {
        static const std::pair<const char*, uint8_t> names[] = {
            {"bool", 8}, {"byte", 24}, {"i16", 1},    {"u16", 2},  {"i32", 3},
            {"u32", 4},  {"float", 5}, {"double", 6}, {"text", 7},
        };
        for (const auto& [name, type] : names) {
            if (token.value == name && !token.quoted)
                return type;
        }
        return static_cast<uint8_t>(Integer(token, 0, 255, "param type"));
    }

    // Writes sizeof(T) bytes, lowest first: the uint16_t 0x1234 gives 34 12.
    template <typename T> static void Little(std::vector<uint8_t>& out, T value)
    {
        for (size_t i = 0; i < sizeof value; ++i)
            out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
    }

    // The whole bare token must parse: 1.5 passes, while 1.5x and a quoted "1.5" fail.
    static double Real(const CToken& token, const std::string& what)
    {
        double value = 0;
        const char* begin = token.value.data();
        const char* end = begin + token.value.size();
        auto [stop, ec] = std::from_chars(begin, end, value);
        if (token.quoted || ec != std::errc() || stop != end)
            FailParse(what + ": not a number: '" + Shown(token.value) + "'");
        return value;
    }

    // A value of the variable's type, as the reply carries it.
    std::vector<uint8_t> Value(uint8_t type, bool analog, const CToken& token, const std::string& what) const
    {
        std::vector<uint8_t> out;
        // A size of 0 means the type carries no value, -1 means a NUL-terminated text, and any
        // other size is a fixed binary value.
        int size = PresentationValueSize(type);
        if (size == 0)
            FailParse(what + ": type " + std::to_string(type) + " carries no value");
        // A text value is its code-page bytes followed by one 0 byte.
        if (size == -1) {
            std::string text = L().Text(token);
            if (text.find('\0') != std::string::npos)
                FailParse(what + ": a text cannot hold a NUL");
            out.assign(text.begin(), text.end());
            out.push_back(0);
            return out;
        }
        // true and false are accepted only for type 8, or for type 0 on a twostate variable;
        // everything else takes numbers.
        bool isBool = type == 8 || (type == 0 && !analog);
        if (isBool && !token.quoted && (token.value == "true" || token.value == "false")) {
            out.push_back(token.value == "true" ? 1 : 0);
            return out;
        }
        // Each case pairs two type numbers that share one encoding. Signed values are written
        // through an unsigned cast, so an i16 of -2 becomes FE FF.
        switch (type) {
        case 0:
        case 8:
        case 24:
            // Type 0 takes 0 to 255 for an analog variable and 0 to 1 for a twostate one.
            out.push_back(static_cast<uint8_t>(Integer(token, 0, isBool ? 1 : 255, what)));
            break;
        case 1:
        case 32:
            Little(out, static_cast<uint16_t>(Integer(token, INT16_MIN, INT16_MAX, what)));
            break;
        case 2:
        case 40:
            Little(out, static_cast<uint16_t>(Integer(token, 0, UINT16_MAX, what)));
            break;
        case 3:
        case 48:
            Little(out, static_cast<uint32_t>(Integer(token, INT32_MIN, INT32_MAX, what)));
            break;
        case 4:
        case 56:
            Little(out, static_cast<uint32_t>(Integer(token, 0, UINT32_MAX, what)));
            break;
        case 5:
        case 64:
            Little(out, std::bit_cast<uint32_t>(static_cast<float>(Real(token, what))));
            break;
        default: // 6, 80
            Little(out, std::bit_cast<uint64_t>(Real(token, what)));
            break;
        }
        return out;
    }

    void Param()
    {
        const CToken& kind = L().Plain(0, "analog or twostate");
        if (kind.quoted || (kind.value != "analog" && kind.value != "twostate"))
            FailParse("param: analog or twostate expected, not '" + Shown(kind.value) + "'");
        // The kind and the address together key the parameters, so one address can hold a set for
        // each kind.
        bool analog = kind.value == "analog";
        uint16_t address = L().Address(1);
        auto options =
            L().Options(2, {"type", "text2", "true", "false", "text4", "decimals", "low", "high", "value"});
        L().OnlyKeysFrom(2);
        auto option = [&](const char* name) -> const CToken* {
            auto it = options.find(name);
            return it == options.end() ? nullptr : it->second;
        };
        // type= is required because Value encodes low=, high= and value= by the type.
        if (!option("type"))
            FailParse("param: type= is missing");
        CPresentation p;
        p.type = TypeByName(*option("type"));
        if (auto* t = option("text2"))
            p.text2 = L().Text(*t);
        if (auto* t = option("text4"))
            p.text4 = L().Text(*t);
        // Comparing the negated lookups is true when exactly one of the pair is given.
        if (!option("true") != !option("false"))
            FailParse("param: true= and false= go together");
        if (option("true"))
            p.states = {L().Text(*option("true")), L().Text(*option("false"))};
        // Every optional text that is set is checked; unset ones come in as null and are skipped.
        for (const std::string* t :
             {p.text2 ? &*p.text2 : nullptr, p.text4 ? &*p.text4 : nullptr,
              p.states ? &p.states->first : nullptr, p.states ? &p.states->second : nullptr}) {
            if (t && t->find('\0') != std::string::npos)
                FailParse("param: a text cannot hold a NUL");
        }
        if (auto* t = option("decimals"))
            p.decimals = static_cast<uint8_t>(Integer(*t, 0, 255, "param decimals"));
        if (!option("low") != !option("high"))
            FailParse("param: low= and high= go together");
        if (option("low"))
            p.limits = {Value(p.type, analog, *option("low"), "param low"),
                        Value(p.type, analog, *option("high"), "param high")};
        if (auto* t = option("value"))
            p.value = Value(p.type, analog, *t, "param value");
        // The size is checked after everything is filled in, so any mix of texts and values over
        // 255 bytes fails.
        if (PresentationReplySize(p) > 255)
            FailParse("param: the parameters take more than one reply (255 bytes)");
        // Each (kind, address) pair takes parameters once.
        if (!m_model.presentations.emplace(std::make_pair(analog, address), std::move(p)).second)
            FailParse("param: the variable has parameters already");
    }

    void Reference()
    {
        auto number =
            static_cast<uint16_t>(Integer(L().Plain(0, "a reference number"), 0, 65535, "ref number"));
        const CToken& kind = L().Plain(1, "bit or word");
        if (kind.quoted || (kind.value != "bit" && kind.value != "word"))
            FailParse("ref: bit or word expected, not '" + Shown(kind.value) + "'");
        CReference reference;
        reference.kind = kind.value == "bit" ? VariableKind::Bit : VariableKind::Word;
        reference.address = L().Address(2);
        L().NoMoreThan(3);
        // Each reference number is defined once.
        if (!m_model.references.emplace(number, reference).second)
            FailParse("ref: reference " + std::to_string(number) + " is defined already");
    }

    // Filled in place as lines are read.
    CUnitModel& m_model;
    // The code page for quoted texts until a codepage line changes it.
    UINT m_codePage = 850;
    // Non-null only while Line is handling a line.
    const CUnitLine* m_line = nullptr;
};

} // namespace

bool ParseUnitText(const std::string& text, CUnitModel& model, std::string* error)
{
    // Parsing into a separate model leaves the caller's model untouched when any line fails.
    CUnitModel fresh;
    CParser parser(fresh);
    size_t lineNumber = 0;
    size_t start = 0;
    try {
        // The <= makes the text after the last newline a line too. Text ending in a newline gives
        // a last empty line, which parses to nothing.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string_view line(text.data() + start, end - start);
            // ReadUnitFile reads in binary, so a CRLF line end keeps its '\r' until it is removed
            // here.
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            // Blank and comment lines are counted too, so the reported number is the line's number
            // in the file, starting at 1.
            ++lineNumber;
            parser.Line(line);
            start = end + 1;
        }
    } catch (const CParseError& e) {
        if (error)
            *error = "line " + std::to_string(lineNumber) + ": " + e.why;
        return false;
    }
    model = std::move(fresh);
    return true;
}

bool ParseUnitLine(std::string_view line, CUnitModel& model, std::string* error)
{
    // A new parser per call: the code page is always the default, and nothing carries over from
    // earlier calls.
    CParser parser(model);
    try {
        parser.Line(line);
    } catch (const CParseError& e) {
        // The reason carries no line-number prefix here, unlike in ParseUnitText.
        if (error)
            *error = e.why;
        return false;
    }
    return true;
}

bool ReadUnitFile(const std::string& path, std::string& text, std::string* error)
{
    // A folder opens as a stream and seeks nowhere: told as what it is, as a missing file is.
    const std::string problem = qxtool::InputFileProblem(path);
    // Binary mode keeps the bytes as they are; ParseUnitText strips '\r' itself.
    std::ifstream in(path, std::ios::binary);
    // The errno text is used only when the path check found nothing but the stream still failed.
    if (!problem.empty() || !in) {
        if (error)
            *error = "cannot read " + path + ": " + (problem.empty() ? std::strerror(errno) : problem);
        return false;
    }
    in.seekg(0, std::ios::end);
    // tellg gives -1 when the position cannot be found; that fails here along with anything over
    // the 16 MiB limit.
    std::streamoff size = in.tellg();
    if (size < 0 || size > MaxUnitFileSize) {
        if (error)
            *error = path + ": not a unit description (too large or unreadable)";
        return false;
    }
    // The stream goes back to the start before the whole of it is copied through rdbuf.
    in.seekg(0);
    std::ostringstream content;
    content << in.rdbuf();
    // Only a stream error counts as a failure; reaching the end is expected.
    if (in.bad()) {
        if (error)
            *error = path + ": read failed";
        return false;
    }
    text = content.str();
    return true;
}

} // namespace unitsim
