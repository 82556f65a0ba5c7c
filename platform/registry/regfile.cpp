/*
 * Reads and writes the registry store's text form, a header line followed by [key] lines and value
 * lines. ParseRegText first normalizes the encoding: a UTF-16LE file with its byte order mark is
 * converted, and a UTF-8 mark is dropped. It then refuses NUL bytes and a last line without a line
 * end, and hands the lines to CParser. CParser checks the header, tracks the current key and fills
 * a CRegNode tree, with errors carrying the line number. FormatRegText walks the tree depth first
 * and picks a quoted, dword: or hex form for each value. String types are kept as bytes: in hex
 * they travel as UTF-16LE, and bytes that are not UTF-8 are carried as units 0xDC80 to 0xDCFF, so
 * any byte string writes and reads back the same.
 */
#include "registry/regfile.h"

#include "base/textconv.h"
#include "registry/registry.h"

#include <algorithm>
#include <cstdio>

namespace {

// Only blanks and tabs count as space; Run strips a line's '\r' separately.
std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s)
{
    return TrimRight(TrimLeft(s));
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

// 1 to maxDigits hex digits, nothing else.
bool ParseHex(std::string_view s, size_t maxDigits, DWORD& value)
{
    // Shifts in 4 bits per digit, so "1F" gives 0x1F. At most 8 digits fit a DWORD without
    // overflow, and callers pass 2 for a byte.
    if (s.empty() || s.size() > maxDigits)
        return false;
    value = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0)
            return false;
        value = (value << 4) | DWORD(d);
    }
    return true;
}

} // namespace

// The lead byte fixes how many continuation bytes follow: 110xxxxx takes 1, 1110xxxx takes 2 and
// 11110xxx takes 3. A lone continuation byte, or any byte from 0xF8 up, is refused. An empty
// string is valid.
bool IsValidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        char32_t c = 0;
        if ((b & 0xE0) == 0xC0) {
            extra = 1;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            c = b & 0x07;
        } else {
            return false;
        }
        // Needs all continuation bytes after position i: a final "\xC3" leaves 1 byte, which is
        // not more than the 1 extra byte needed, so it is refused.
        if (s.size() - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (t & 0x3F);
        }
        // Refuses longer encodings of small values (C0 80 decodes to 0 with one extra byte),
        // surrogate code points, and values above U+10FFFF.
        bool overlong = (extra == 1 && c < 0x80) || (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000);
        if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return false;
        i += extra + 1;
    }
    return true;
}

namespace {

// Little-endian UTF-16 bytes, as the hex forms of string types hold them.
std::vector<BYTE> Utf16LeBytes(std::u16string_view wide)
{
    // Low byte first: U+0041 becomes 41 00.
    std::vector<BYTE> bytes;
    bytes.reserve(wide.size() * 2);
    for (char16_t u : wide) {
        bytes.push_back(BYTE(u & 0xFF));
        bytes.push_back(BYTE(u >> 8));
    }
    return bytes;
}

// A trailing odd byte is dropped; both callers check for an even size first.
std::u16string Utf16FromLeBytes(const std::vector<BYTE>& bytes)
{
    std::u16string wide;
    wide.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        wide.push_back(char16_t(bytes[i] | (bytes[i + 1] << 8)));
    return wide;
}

// The length of the valid UTF-8 sequence at s[i], 0 when the byte there starts none.
size_t Utf8SequenceAt(std::string_view s, size_t i)
{
    // Tries prefixes of 1 to 4 bytes and returns the first valid one. C3 A9 fails at length 1 and
    // passes at 2, giving 2. A truncated sequence or a bad lead byte gives 0.
    size_t end = i;
    while (end < s.size() && end - i < 4) {
        ++end;
        if (IsValidUtf8(s.substr(i, end - i)))
            return end - i;
    }
    return 0;
}

// A quoted name or string starting at s[0] == '"'; rest gets what follows the closing quote.
bool ParseQuoted(std::string_view s, std::string& out, std::string_view& rest)
{
    out.clear();
    size_t i = 1;
    while (i < s.size()) {
        char c = s[i];
        if (c == '"') {
            rest = s.substr(i + 1);
            return true;
        }
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out += s[i + 1];
            i += 2;
            continue;
        }
        out += c;
        ++i;
    }
    return false;
}

constexpr char kNoHeader[] = "the first line is not \"Windows Registry Editor Version 5.00\"";

class CParser
{
public:
    CParser(const std::vector<CRegRootName>& roots, CRegNode& root, CRegParseError& error,
            const CRegParseOptions& options)
        : m_roots(roots), m_root(root), m_error(error), m_options(options)
    {
    }

    // Splits on '\n' and drops one '\r' per line; a text ending in '\n' yields no empty last line.
    // m_line is 1-based and is set before each line, so Fail reports the line. Blank and ';' lines
    // are skipped even before the header.
    bool Run(std::string_view text)
    {
        std::vector<std::string_view> lines;
        while (!text.empty()) {
            size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lines.push_back(line);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        }
        bool header = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            m_line = i + 1;
            std::string_view line = Trim(lines[i]);
            if (line.empty() || line[0] == ';')
                continue;
            if (!header) {
                if (!SameName(line, kRegHeader)) {
                    if (line == "REGEDIT4")
                        return Fail("REGEDIT4 files are not read: export as version 5.00 (UTF-8)");
                    return Fail(kNoHeader);
                }
                header = true;
                continue;
            }
            if (line[0] == '[') {
                if (!KeyLine(line))
                    return false;
                continue;
            }
            if (line[0] != '"' && line[0] != '@')
                return Fail("a line that is neither a [key], a value nor a ; comment");
            // Hex data may go on over the following lines, each ending in a backslash.
            std::string joined(line);
            // Joins continuation lines: the trailing blanks and backslash are cut and the next
            // line is appended without its leading blanks, so "hex:01,\" followed by "  02"
            // becomes "hex:01,02". i moves past the joined lines, while m_line keeps the value's
            // first line for errors.
            while (TrimRight(joined).size() > 0 && TrimRight(joined).back() == '\\' &&
                   !EndsInString(joined) && i + 1 < lines.size()) {
                joined = std::string(TrimRight(joined));
                joined.pop_back();
                joined += TrimLeft(lines[++i]);
            }
            if (!ValueLine(joined))
                return false;
        }
        if (!header && m_options.needHeader) {
            m_line = 1;
            return Fail(kNoHeader);
        }
        return true;
    }

private:
    // A value line whose data is a quoted string never continues (a path may end in '\').
    static bool EndsInString(std::string_view line)
    {
        std::string name;
        std::string_view rest;
        // An unclosed name or a missing '=' returns false, so the line is joined and ValueLine
        // then reports the real fault.
        if (line[0] == '"') {
            if (!ParseQuoted(line, name, rest))
                return false;
        } else {
            rest = line.substr(1);
        }
        rest = TrimLeft(rest);
        if (rest.empty() || rest[0] != '=')
            return false;
        rest = TrimLeft(rest.substr(1));
        return !rest.empty() && rest[0] == '"';
    }

    // Records the current line with the reason, and always returns false so callers can return its
    // result.
    bool Fail(std::string reason)
    {
        m_error.line = m_line;
        m_error.reason = std::move(reason);
        return false;
    }

    bool KeyLine(std::string_view line)
    {
        // The ']' must be the line's last character; a leading '-' inside the brackets makes the
        // line a delete.
        size_t close = line.rfind(']');
        if (close == std::string_view::npos || close != line.size() - 1)
            return Fail("a [key] line without its closing bracket");
        std::string_view path = line.substr(1, close - 1);
        bool remove = !path.empty() && path[0] == '-';
        if (remove)
            path.remove_prefix(1);
        // "HKCU\\A\\B" splits into HKCU, A and B. An empty path yields a single empty part.
        std::vector<std::string_view> parts;
        while (true) {
            size_t sep = path.find('\\');
            parts.push_back(path.substr(0, sep));
            if (sep == std::string_view::npos)
                break;
            path = path.substr(sep + 1);
        }
        if (parts.size() > 1 && parts.back().empty())
            parts.pop_back(); // a trailing backslash names the same key
        const CRegRootName* root = nullptr;
        // There is no break, so when two roots match, the later one in the list is used.
        for (const CRegRootName& r : m_roots) {
            if (SameName(parts[0], r.name))
                root = &r;
        }
        if (!root) {
            // Another file's key (a caller checked the text against every root first).
            if (m_options.skipOtherRoots) {
                m_current = nullptr;
                m_deleted = remove;
                m_skipping = true;
                return true;
            }
            return Fail("the key \"" + std::string(parts[0]) + "\" does not belong in this file");
        }
        m_skipping = false;
        // Any key line under one of this file's roots counts, deletes included.
        if (m_options.touched)
            *m_options.touched = true;
        if (remove && parts.size() == 1 && m_options.refuseRootDelete)
            return Fail("a whole root key cannot be deleted");
        // The full path is the root's prefix plus the parts: with a root whose prefix is
        // {Software, Classes}, "HKCR\\Foo" becomes Software, Classes, Foo. The depth limit counts
        // the prefix too.
        std::vector<std::string> full = root->prefix;
        for (size_t k = 1; k < parts.size(); ++k) {
            if (parts[k].empty())
                return Fail("a key path with an empty part");
            if (parts[k].size() > QX_REG_MAX_KEY_NAME)
                return Fail("a key name longer than 255 bytes");
            full.emplace_back(parts[k]);
        }
        if (full.size() > kMaxKeyDepth)
            return Fail("keys nested too deep");
        // After a delete, m_current is null, so a following value fails as "a value under a [-key]
        // line". Deleting a root without a prefix clears the whole tree. A key that does not exist
        // is not an error.
        if (remove) {
            m_current = nullptr;
            m_deleted = true;
            if (full.empty()) {
                m_root.m_values.clear();
                m_root.m_children.clear();
                return true;
            }
            std::vector<std::string> parent(full.begin(), full.end() - 1);
            if (CRegNode* p = m_root.Find(parent))
                p->RemoveChild(full.back());
            return true;
        }
        // ChildOrNew creates every missing key on the path, so a key line with no values still
        // creates its key.
        CRegNode* node = &m_root;
        for (const std::string& part : full)
            node = &node->ChildOrNew(part);
        m_current = node;
        m_deleted = false;
        return true;
    }

    bool ValueLine(std::string_view line)
    {
        std::string name;
        std::string_view rest;
        // '@' is the default value, whose name is empty.
        if (line[0] == '@') {
            rest = line.substr(1);
        } else if (!ParseQuoted(line, name, rest)) {
            return Fail("a value name without its closing quote");
        }
        if (name.size() > QX_REG_MAX_VALUE_NAME)
            return Fail("a value name longer than 16383 bytes");
        if (!IsValidUtf8(name))
            return Fail("a value name that is not UTF-8");
        rest = TrimLeft(rest);
        if (rest.empty() || rest[0] != '=')
            return Fail("a value without '='");
        rest = Trim(rest.substr(1));
        // This check comes after the syntax checks, so a malformed value under another file's key
        // still fails.
        if (!m_current && m_skipping)
            return true; // a value of a key that another file takes
        if (!m_current)
            return Fail(m_deleted ? "a value under a [-key] line" : "a value before the first [key] line");
        // "-" as the data deletes the value.
        if (rest == "-") {
            m_current->RemoveValue(name);
            return true;
        }
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
        if (!ValueData(rest, type, data))
            return false;
        if (data.size() > QX_REG_MAX_DATA)
            return Fail("value data larger than the store accepts");
        m_current->SetValue(name, type, std::move(data));
        return true;
    }

    // A quoted string becomes REG_SZ with a terminating zero ("ab" gives 61 62 00). The dword:
    // prefix takes up to 8 hex digits stored little-endian, so dword:0000012c gives 2c 01 00 00.
    // The hex form defaults to REG_BINARY, and hex(n) reads n into type directly. Hex data of
    // string types must be UTF-16LE: it is converted back to the store's bytes, and a lone
    // surrogate outside 0xDC80 to 0xDCFF is refused.
    bool ValueData(std::string_view rest, DWORD& type, std::vector<BYTE>& data)
    {
        if (!rest.empty() && rest[0] == '"') {
            std::string text;
            std::string_view after;
            if (!ParseQuoted(rest, text, after))
                return Fail("a string without its closing quote");
            if (!Trim(after).empty())
                return Fail("text after a closing quote");
            if (!IsValidUtf8(text))
                return Fail("a string that is not UTF-8");
            type = REG_SZ;
            data.assign(text.begin(), text.end());
            data.push_back(0);
            return true;
        }
        if (rest.size() >= 6 && SameName(rest.substr(0, 6), "dword:")) {
            DWORD v = 0;
            if (!ParseHex(Trim(rest.substr(6)), 8, v))
                return Fail("dword: needs 1 to 8 hex digits");
            type = REG_DWORD;
            data = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
            return true;
        }
        if (rest.size() >= 3 && SameName(rest.substr(0, 3), "hex")) {
            std::string_view after = rest.substr(3);
            type = REG_BINARY;
            if (!after.empty() && after[0] == '(') {
                size_t close = after.find(')');
                if (close == std::string_view::npos || !ParseHex(after.substr(1, close - 1), 8, type))
                    return Fail("hex( needs a hex type number and ')'");
                after = after.substr(close + 1);
            }
            if (after.empty() || after[0] != ':')
                return Fail("hex data without ':'");
            if (!HexBytes(after.substr(1), data))
                return false;
            if (IsStringType(type)) {
                if (data.size() % 2 != 0)
                    return Fail("string data in hex must be UTF-16: an even number of bytes");
                std::string bytes;
                if (!Utf16ToStringBytes(Utf16FromLeBytes(data), bytes))
                    return Fail("string data in hex with a lone surrogate");
                data.assign(bytes.begin(), bytes.end());
            }
            return true;
        }
        return Fail("value data that is not \"text\", dword: or hex:");
    }

    // One trailing comma is allowed, and an empty list yields no bytes, so "hex:" is valid. Each
    // byte has 1 or 2 hex digits with blanks around it: "1" gives 0x01.
    bool HexBytes(std::string_view list, std::vector<BYTE>& data)
    {
        list = Trim(list);
        if (!list.empty() && list.back() == ',')
            list.remove_suffix(1);
        if (Trim(list).empty())
            return true;
        while (true) {
            size_t comma = list.find(',');
            DWORD b = 0;
            if (!ParseHex(Trim(list.substr(0, comma)), 2, b))
                return Fail("hex data must be bytes of two hex digits separated by commas");
            data.push_back(BYTE(b));
            if (comma == std::string_view::npos)
                return true;
            list = list.substr(comma + 1);
        }
    }

    const std::vector<CRegRootName>& m_roots;
    CRegNode& m_root;
    CRegParseError& m_error;
    const CRegParseOptions& m_options;
    // The key that values go to: null before the first key line, after a delete, and while
    // skipping.
    CRegNode* m_current = nullptr;
    // Picks the error message for a value with no current key.
    bool m_deleted = false;
    bool m_skipping = false;
    size_t m_line = 0;
};

// The inverse of ParseQuoted: only backslash and quote get a backslash.
void AppendEscaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
}

// A REG_SZ that reads back the same from "name"="text".
bool QuotedForm(const std::vector<BYTE>& data)
{
    if (data.empty() || data.back() != 0)
        return false;
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size() - 1);
    if (text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
        return false;
    return IsValidUtf8(text);
}

void AppendHex(std::string& out, size_t lineStart, const std::vector<BYTE>& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
        if (i + 1 == bytes.size())
            break;
        out += ',';
        // Breaks after a comma once the line passes 76 characters, continuing with a backslash, a
        // line end and two blanks. lineStart then points at the start of the new line; on the
        // first line, the count includes the value's name.
        if (out.size() - lineStart > 76) {
            out += "\\\n  ";
            lineStart = out.size() - 2;
        }
    }
}

void AppendValue(std::string& out, const CRegValue& value)
{
    size_t lineStart = out.size();
    if (value.name.empty()) {
        out += '@';
    } else {
        out += '"';
        AppendEscaped(out, value.name);
        out += '"';
    }
    out += '=';
    if (value.type == REG_SZ && QuotedForm(value.data)) {
        out += '"';
        AppendEscaped(
            out, std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
        out += "\"\n";
        return;
    }
    // Only exactly 4 bytes are written as a dword, with %08x: 300 becomes dword:0000012c. Any
    // other size goes to hex(4).
    if (value.type == REG_DWORD && value.data.size() == 4) {
        char text[16];
        DWORD v = DWORD(value.data[0]) | (DWORD(value.data[1]) << 8) | (DWORD(value.data[2]) << 16) |
                  (DWORD(value.data[3]) << 24);
        std::snprintf(text, sizeof text, "dword:%08x\n", v);
        out += text;
        return;
    }
    if (value.type == REG_BINARY) {
        out += "hex:";
    } else {
        char text[24];
        std::snprintf(text, sizeof text, "hex(%x):", value.type);
        out += text;
    }
    // String types are written as UTF-16LE, so bytes that are not UTF-8 travel as units 0xDC80 to
    // 0xDCFF and come back unchanged.
    if (IsStringType(value.type)) {
        std::string_view text(reinterpret_cast<const char*>(value.data.data()), value.data.size());
        AppendHex(out, lineStart, Utf16LeBytes(StringBytesToUtf16(text)));
    } else {
        AppendHex(out, lineStart, value.data);
    }
    out += '\n';
}

void AppendKey(std::string& out, const CRegNode& node, const std::string& path, bool keyLine)
{
    // The root is written only when asked or when it has values. Every child is written with its
    // key line, so keys without values survive a round trip.
    if (keyLine || !node.m_values.empty()) {
        out += "\n[";
        out += path;
        out += "]\n";
        for (const CRegValue& v : node.m_values)
            AppendValue(out, v);
    }
    for (const auto& [folded, child] : node.m_children)
        AppendKey(out, *child, path + "\\" + child->m_name, true);
}

} // namespace

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// A valid UTF-8 sequence is converted as it stands. A byte that starts none becomes 0xDC00 | byte:
// 0xFF becomes U+DCFF. Bytes below 0x80 are always valid, so mapped units fall in 0xDC80 to
// 0xDCFF, the range Utf16ToStringBytes turns back into bytes.
std::u16string StringBytesToUtf16(std::string_view bytes)
{
    std::u16string wide;
    wide.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t length = Utf8SequenceAt(bytes, i);
        if (length == 0) {
            wide.push_back(char16_t(0xDC00 | static_cast<unsigned char>(bytes[i])));
            ++i;
            continue;
        }
        wide += Utf8ToUtf16(bytes.substr(i, length));
        i += length;
    }
    return wide;
}

bool Utf16ToStringBytes(std::u16string_view text, std::string& bytes)
{
    bytes.clear();
    bytes.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char16_t u = text[i];
        bool high = u >= 0xD800 && u <= 0xDBFF;
        // A proper surrogate pair is converted as one character.
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            bytes += Utf16ToUtf8(text.substr(i, 2));
            i += 2;
            continue;
        }
        if (u >= 0xDC80 && u <= 0xDCFF) {
            bytes += char(u & 0xFF);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            return false;
        } else {
            bytes += Utf16ToUtf8(text.substr(i, 1));
        }
        ++i;
    }
    return true;
}

bool ParseRegText(std::string_view text, const std::vector<CRegRootName>& roots, CRegNode& root,
                  CRegParseError& error)
{
    // Uses default options.
    return ParseRegText(text, roots, root, error, CRegParseOptions{});
}

bool ParseRegText(std::string_view text, const std::vector<CRegRootName>& roots, CRegNode& root,
                  CRegParseError& error, const CRegParseOptions& options)
{
    // A file saved by an editor as UTF-16 (with its byte order mark) reads as well.
    std::string converted;
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
        static_cast<unsigned char>(text[1]) == 0xFE) {
        if (text.size() % 2 != 0) {
            error = {0, "a UTF-16 file with an odd number of bytes"};
            return false;
        }
        std::vector<BYTE> bytes(text.begin() + 2, text.end());
        converted = Utf16ToUtf8(Utf16FromLeBytes(bytes));
        text = converted;
    } else if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    if (text.find('\0') != std::string_view::npos) {
        error = {0, "a NUL byte in a text file"};
        return false;
    }
    // Every line the store writes ends in a line feed. A last line without one was cut short
    // (a full disk, a copy that stopped): "dword:0000" or "hex:01,02," still parses, with
    // another value, which the next write would make permanent.
    if (!text.empty() && text.back() != '\n') {
        error = {size_t(std::count(text.begin(), text.end(), '\n')) + 1,
                 "the last line has no line end: the file may have been cut short"};
        return false;
    }
    CParser parser(roots, root, error, options);
    return parser.Run(text);
}

// Starts with the header line. Each key block opens with a blank line, and every line ends in
// '\n', as ParseRegText requires.
std::string FormatRegText(const CRegNode& root, std::string_view rootName, bool rootKeyLine)
{
    std::string out = kRegHeader;
    out += '\n';
    AppendKey(out, root, std::string(rootName), rootKeyLine);
    return out;
}
