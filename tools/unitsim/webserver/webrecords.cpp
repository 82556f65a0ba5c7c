/*
 * Decodes a record page's POST body and reads and writes the fields of records and replies,
 * copying each number's bytes in the host's order. PostedRecord checks the content type, strips
 * "data=" and strictly Base64-decodes the rest. CWebRecordReader walks those bytes through Take,
 * which throws CWebRecordError via Fail when a field runs past the end, so each reader method
 * returns a whole field or throws. CWebReplyWriter appends fields to one byte string that the page
 * takes as its body. Narrow strings travel in code page 1252, and values' texts in UTF-16.
 */
#include "webrecords.h"

#include "base/textconv.h"

#include <cctype>
#include <cstring>

namespace unitsim {

namespace {

constexpr unsigned kWindowsCodePage = 1252;

[[noreturn]] void Fail(std::string why)
{
    throw CWebRecordError{std::move(why)};
}

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::string DecodeBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        Fail("the Base64 text is not whole groups of four");
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // '=' is accepted only in the third or fourth place of the last group. After it, any
            // other character fails, so "TW=A" is refused.
            if (c == '=' && last && k >= 2) {
                values[k] = 0;
                ++padding;
                continue;
            }
            if (padding)
                Fail("'=' inside the Base64 text");
            values[k] = Base64Value(c);
            if (values[k] < 0)
                Fail("a character outside Base64 in the body");
        }
        // Four 6-bit values make 24 bits, and padding drops trailing bytes: "TWE=" gives 19, 22,
        // 4, 0 with one pad, which decodes to "Ma".
        uint32_t group = uint32_t(values[0]) << 18 | uint32_t(values[1]) << 12 | uint32_t(values[2]) << 6 |
                         uint32_t(values[3]);
        bytes += char(group >> 16);
        if (padding < 2)
            bytes += char(group >> 8);
        if (padding < 1)
            bytes += char(group);
    }
    return bytes;
}

std::string LowerCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

template <class T> T Little(std::string_view bytes)
{
    T value{};
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

template <class T> void PutLittle(std::string& out, T value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

} // namespace

std::string PostedRecord(const CHttpMessage& request)
{
    const std::string* type = request.Header("content-type");
    if (!type)
        Fail("no content type");
    std::string_view media = *type;
    // Parameters after ';' and trailing blanks are dropped, and the comparison ignores case, so
    // "Application/X-WWW-Form-Urlencoded; charset=utf-8" passes.
    media = media.substr(0, media.find(';'));
    while (!media.empty() && (media.back() == ' ' || media.back() == '\t'))
        media.remove_suffix(1);
    if (LowerCase(media) != "application/x-www-form-urlencoded")
        Fail("content type " + *type + " is not a form's");
    std::string_view body = request.body;
    // The body must start exactly with "data=". No other form field may come first.
    if (!body.starts_with("data="))
        Fail("the body has no data=");
    // As it is: the viewer sends "+", "/" and "=" unencoded.
    return DecodeBase64(body.substr(5));
}

std::string_view CWebRecordReader::Take(size_t count)
{
    // Comparing with Left before advancing keeps the position from ever passing the end. The
    // returned view lives as long as the reader.
    if (count > Left())
        Fail("the record is cut short");
    std::string_view piece = std::string_view(m_bytes).substr(m_position, count);
    m_position += count;
    return piece;
}

uint8_t CWebRecordReader::Byte()
{
    return Little<uint8_t>(Take(1));
}

uint16_t CWebRecordReader::Word()
{
    return Little<uint16_t>(Take(2));
}

uint32_t CWebRecordReader::Dword()
{
    return Little<uint32_t>(Take(4));
}

uint32_t CWebRecordReader::Count()
{
    uint16_t count = Little<uint16_t>(Take(2));
    // 0xFFFF escapes to a following DWORD: FFFF then 70000 reads as 70000.
    return count == 0xFFFF ? Dword() : count;
}

std::string CWebRecordReader::NarrowString()
{
    uint32_t length = uint8_t(Take(1)[0]);
    // A length byte of 0xFF escapes to a WORD. A WORD of 0xFFFE marks a wide string, which is
    // refused, and 0xFFFF escapes again to a DWORD.
    if (length == 0xFF) {
        length = Little<uint16_t>(Take(2));
        if (length == 0xFFFE)
            Fail("a wide string where a narrow one belongs");
        if (length == 0xFFFF)
            length = Dword();
    }
    return CodePageToUtf8(Take(length), kWindowsCodePage);
}

CWebValue CWebRecordReader::Variant()
{
    CWebValue value;
    value.vt = Little<uint16_t>(Take(2));
    switch (value.vt) {
    case kVtEmpty:
    case kVtNull:
        break;
    case kVtI1:
        value.integer = Little<int8_t>(Take(1));
        break;
    case kVtUi1:
        value.integer = Little<uint8_t>(Take(1));
        break;
    case kVtI2:
        value.integer = Little<int16_t>(Take(2));
        break;
    case kVtBool:
        // Any nonzero bool reads as 1.
        value.integer = Little<int16_t>(Take(2)) != 0 ? 1 : 0;
        break;
    case kVtUi2:
        value.integer = Little<uint16_t>(Take(2));
        break;
    case kVtI4:
    case kVtInt:
        value.integer = Little<int32_t>(Take(4));
        break;
    case kVtUi4:
    case kVtUint:
        value.integer = Little<uint32_t>(Take(4));
        break;
    case kVtR4:
        value.real = Little<float>(Take(4));
        break;
    case kVtR8:
        value.real = Little<double>(Take(8));
        break;
    case kVtBstr: {
        uint32_t bytes = Dword();
        // The length counts bytes of UTF-16 units, so it must be even.
        if (bytes % 2)
            Fail("a text of an odd number of bytes");
        std::string_view units = Take(bytes);
        std::u16string text(bytes / 2, u'\0');
        std::memcpy(text.data(), units.data(), bytes);
        value.text = Utf16ToUtf8(text);
        break;
    }
    default:
        // Types not listed, such as 7, are refused rather than skipped, since their width is
        // unknown.
        Fail("a value of type " + std::to_string(value.vt) + " the unit does not take");
    }
    return value;
}

void CWebRecordReader::Finish() const
{
    if (Left() != 0)
        Fail(std::to_string(Left()) + " bytes left over after the record");
}

void CWebReplyWriter::Byte(uint8_t value)
{
    PutLittle(m_bytes, value);
}

void CWebReplyWriter::Word(uint16_t value)
{
    PutLittle(m_bytes, value);
}

void CWebReplyWriter::Dword(uint32_t value)
{
    PutLittle(m_bytes, value);
}

void CWebReplyWriter::Float(float value)
{
    PutLittle(m_bytes, value);
}

void CWebReplyWriter::NarrowString(std::string_view utf8)
{
    std::string bytes = Utf8ToCodePage(utf8, kWindowsCodePage);
    // Mirrors the reader: below 0xFF a single byte, below 0xFFFE 0xFF and a WORD, otherwise 0xFF,
    // 0xFFFF and a DWORD. So 254 bytes take one length byte, 255 bytes take FF plus a WORD, and
    // 0xFFFE is never written as a length.
    if (bytes.size() < 0xFF) {
        Byte(uint8_t(bytes.size()));
    } else if (bytes.size() < 0xFFFE) {
        Byte(0xFF);
        Word(uint16_t(bytes.size()));
    } else {
        Byte(0xFF);
        Word(0xFFFF);
        Dword(uint32_t(bytes.size()));
    }
    m_bytes += bytes;
}

void CWebReplyWriter::ArchiveVariant(const CWebValue& value, std::optional<uint16_t> vt)
{
    if (value.vt != kVtBstr) {
        Variant(value, vt);
        return;
    }
    std::u16string text = Utf8ToUtf16(value.text);
    Word(vt.value_or(kVtBstr));
    // Unlike Variant, this length counts bytes: "ab" gives 4.
    Dword(uint32_t(text.size() * 2));
    m_bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

void CWebReplyWriter::ReplyString(std::string_view utf8)
{
    std::string bytes = Utf8ToCodePage(utf8, kWindowsCodePage);
    Dword(uint32_t(bytes.size()));
    m_bytes += bytes;
}

void CWebReplyWriter::Variant(const CWebValue& value, std::optional<uint16_t> vt)
{
    // The written type may be the override, but the payload always follows the value's own type.
    PutLittle(m_bytes, vt.value_or(value.vt));
    switch (value.vt) {
    case kVtI1:
    case kVtUi1:
        m_bytes += char(value.integer);
        break;
    case kVtI2:
    case kVtUi2:
        PutLittle(m_bytes, uint16_t(value.integer));
        break;
    case kVtBool:
        // A bool goes out as 0xFFFF or 0.
        PutLittle(m_bytes, uint16_t(value.integer ? 0xFFFF : 0));
        break;
    case kVtI4:
    case kVtUi4:
    case kVtInt:
    case kVtUint:
        PutLittle(m_bytes, uint32_t(value.integer));
        break;
    case kVtR4:
        PutLittle(m_bytes, float(value.real));
        break;
    case kVtR8:
        PutLittle(m_bytes, value.real);
        break;
    case kVtBstr: {
        std::u16string text = Utf8ToUtf16(value.text);
        // This length counts UTF-16 units, not bytes: "ab" gives 2.
        Dword(uint32_t(text.size()));
        m_bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        break;
    }
    default:
        // Empty, null and unknown types write only their type.
        break;
    }
}

} // namespace unitsim
