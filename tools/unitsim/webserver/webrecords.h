/* The records of the unit's record pages, read and written from the unit's side: the POST body
 * ("data=" and the Base64 of an archived record, taken as it is), the requests' fields and the
 * replies' strings and values. Written apart from the viewer's encoders, so that a test of the
 * viewer against these pages checks both ends. Pure: the fuzz target feeds it anything. */
#ifndef QX_UNITSIM_WEBRECORDS_H
#define QX_UNITSIM_WEBRECORDS_H

#include "httpreader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace unitsim {

// A record that does not read: its page answers 400 with the reason.
struct CWebRecordError
{
    std::string why;
};

// The value types a record carries.
enum : uint16_t {
    kVtEmpty = 0,
    kVtNull = 1,
    kVtI2 = 2,
    kVtI4 = 3,
    kVtR4 = 4,
    kVtR8 = 5,
    kVtBstr = 8,
    kVtBool = 11,
    kVtI1 = 16,
    kVtUi1 = 17,
    kVtUi2 = 18,
    kVtUi4 = 19,
    kVtInt = 22,
    kVtUint = 23,
};

// One value: its type and what it holds (integers signed as their type is, texts in UTF-8).
struct CWebValue
{
    uint16_t vt = kVtEmpty;
    int64_t integer = 0;
    double real = 0;
    std::string text;

    bool IsNumber() const { return vt != kVtEmpty && vt != kVtNull && vt != kVtBstr; }
    double Number() const { return vt == kVtR4 || vt == kVtR8 ? real : double(integer); }
};

// The record's bytes of a POST: the content type must be a form's, the body "data=" and
// Base64 (the standard alphabet, "=" padding; nothing else). Throws CWebRecordError.
std::string PostedRecord(const CHttpMessage& request);

// Reads a record's fields; every length is checked against the bytes left. Throws
// CWebRecordError for a field cut short, a type it does not know, or (Finish) bytes left over.
class CWebRecordReader
{
public:
    explicit CWebRecordReader(std::string bytes) : m_bytes(std::move(bytes)) {}

    uint8_t Byte();
    uint16_t Word();
    uint32_t Dword();
    // A count: a WORD, or 0xFFFF and a DWORD.
    uint32_t Count();
    // A narrow string of the Windows tools (code page 1252), as UTF-8.
    std::string NarrowString();
    // A value in the archive's form: a VT_BSTR's length counts bytes.
    CWebValue Variant();
    size_t Left() const { return m_bytes.size() - m_position; }
    void Finish() const;

private:
    std::string_view Take(size_t count);

    std::string m_bytes;
    size_t m_position = 0;
};

// Writes a reply's fields.
class CWebReplyWriter
{
public:
    void Byte(uint8_t value);
    void Word(uint16_t value);
    void Dword(uint32_t value);
    void Float(float value);
    // A narrow string of the archive: its length prefix, then code page 1252 (from UTF-8).
    void NarrowString(std::string_view utf8);
    // A value in the archive's form (a VT_BSTR's length counts bytes), as records carry it;
    // `vt` as Variant's.
    void ArchiveVariant(const CWebValue& value, std::optional<uint16_t> vt = std::nullopt);
    // A 32-bit byte length, then the text in code page 1252 (from UTF-8).
    void ReplyString(std::string_view utf8);
    // A value in the reply's form: a VT_BSTR's length counts characters. `vt` replaces the
    // value's type (its bytes stay those of its own type) when given.
    void Variant(const CWebValue& value, std::optional<uint16_t> vt = std::nullopt);
    std::string& Bytes() { return m_bytes; }

private:
    std::string m_bytes;
};

} // namespace unitsim

#endif
