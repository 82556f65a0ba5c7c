/*
 * Turns the argument tokens of one unitsim input line into checked values (integers, text in the
 * unit's code page, hex bytes, addresses, keyed options) and throws CParseError on the first bad
 * one. Integer, ToUnit and HexBytes throw directly with a caller-named message, while the
 * CUnitLine checks go through Fail, which puts the line's keyword in front. Shown shortens and
 * masks any input echoed in a message.
 */
#include "unitline.h"

#include "base/textconv.h"

#include <algorithm>
#include <charconv>

namespace unitsim {

void FailParse(std::string why)
{
    throw CParseError{std::move(why)};
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Keeps at most 40 characters, turns control bytes and DEL into '?' and adds "..." when cut, so a
// 45-character token shows as its first 40 plus "...".
std::string Shown(std::string_view text)
{
    std::string out;
    for (char c : text.substr(0, 40))
        out += (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) ? c : '?';
    return text.size() > 40 ? out + "..." : out;
}

void CUnitLine::Fail(const std::string& why) const
{
    FailParse(m_keyword + ": " + why);
}

// Takes an optional '-' and then an optional 0x prefix, so "-0x10" gives -16; the magnitude cap of
// 2^40 keeps the negation within int64_t before the range check.
int64_t CUnitLine::Integer(const CToken& token, int64_t min, int64_t max, const std::string& what)
{
    std::string_view s = token.value;
    bool negative = !s.empty() && s.front() == '-';
    if (negative)
        s.remove_prefix(1);
    int base = 10;
    // The size test means a bare "0x" stays base 10 and then fails as trailing text.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (token.quoted || s.empty() || ec != std::errc() || end != s.data() + s.size() ||
        magnitude > (1ull << 40))
        FailParse(what + ": not a number: '" + Shown(token.value) + "'");
    int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (value < min || value > max)
        FailParse(what + ": " + token.value + " is out of range (" + std::to_string(min) + " to " +
                  std::to_string(max) + ")");
    return value;
}

std::string CUnitLine::ToUnit(const std::string& utf8) const
{
    // Converting back must give the same UTF-8; otherwise the input was malformed or held
    // characters the code page lacks.
    std::string bytes = Utf8ToCodePage(utf8, m_codePage);
    if (CodePageToUtf8(bytes, m_codePage) != utf8)
        FailParse("'" + Shown(utf8) + "' is not valid UTF-8 or not all in code page " +
                  std::to_string(m_codePage));
    return bytes;
}

std::string CUnitLine::Text(const CToken& token) const
{
    // A quoted token is taken as it stands, with no code page conversion.
    return token.quoted ? token.value : ToUnit(token.value);
}

// Spaces may only fall between whole bytes: "0A 1b" gives {0x0A, 0x1B}, but "0 A" fails because
// the space comes while a high nibble is pending.
std::vector<uint8_t> CUnitLine::HexBytes(const CToken& token, const std::string& what)
{
    const std::string& hex = token.value;
    std::vector<uint8_t> bytes;
    bool bad = token.quoted;
    int high = -1;
    for (char c : hex) {
        if (c == ' ' && high < 0)
            continue;
        int v = HexDigit(c);
        if (v < 0) {
            bad = true;
            break;
        }
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // An odd digit count, or a non-empty value that is only spaces, fails too; an empty value
    // gives no bytes.
    if (bad || high >= 0 || (bytes.empty() && !hex.empty()))
        FailParse(what + ": '" + Shown(hex) + "' is not hex bytes");
    return bytes;
}

const CToken& CUnitLine::Plain(size_t index, const std::string& what) const
{
    if (!HasPlain(index))
        Fail(what + " expected");
    return m_args[index];
}

uint16_t CUnitLine::Address(size_t index) const
{
    return static_cast<uint16_t>(Integer(Plain(index, "an address"), 0, 65535, m_keyword + " address"));
}

void CUnitLine::NoMoreThan(size_t count) const
{
    if (m_args.size() > count)
        Fail("unexpected '" + Shown(m_args[count].key.empty() ? m_args[count].value : m_args[count].key) +
             "'");
}

void CUnitLine::OnlyKeysFrom(size_t from) const
{
    for (size_t i = from; i < m_args.size(); ++i) {
        if (m_args[i].key.empty())
            Fail("unexpected '" + Shown(m_args[i].value) + "'");
    }
}

void CUnitLine::NoKeys(size_t from) const
{
    for (size_t i = from; i < m_args.size(); ++i) {
        if (!m_args[i].key.empty())
            Fail("unexpected '" + Shown(m_args[i].key) + "='");
    }
}

// Only keyed tokens are checked; the map points into m_args, so its entries last only as long as
// the line.
std::map<std::string, const CToken*> CUnitLine::Options(size_t from,
                                                        std::initializer_list<const char*> known) const
{
    std::map<std::string, const CToken*> options;
    for (size_t i = from; i < m_args.size(); ++i) {
        const CToken& token = m_args[i];
        if (token.key.empty())
            continue;
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return token.key == k; }))
            Fail("unknown option '" + Shown(token.key) + "'");
        if (!options.emplace(token.key, &token).second)
            Fail("'" + token.key + "' given twice");
    }
    return options;
}

// Returns the index of the matching word, or fallback when the option is absent; a quoted value
// never matches, and a mismatch throws with the full word list.
int COptions::Choice(const char* name, std::initializer_list<const char*> words, int fallback) const
{
    const CToken* token = Find(name);
    if (!token)
        return fallback;
    int index = 0;
    std::string list;
    for (const char* word : words) {
        if (!token->quoted && token->value == word)
            return index;
        list += (index ? ", " : "") + std::string(word);
        ++index;
    }
    m_line.Fail(std::string(name) + "= takes " + list + ", not '" + Shown(token->value) + "'");
}

} // namespace unitsim
