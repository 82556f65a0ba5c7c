// The records exchanged with a unit's web server: what a POST carries (archived, then Base64
// after "data=") and how its replies are read. Shared by every writer of tag values over HTTP,
// the viewer's messages and the control module's write alike, so that both send the same bytes.
//
// Replies are outside input: every length and count in them is checked against the bytes that
// are there before it is used, and a value of a type the reader does not know ends the read
// with an error, since the bytes after it could no longer be told apart.
#ifndef QX_WEB_HTTPRECORDS_H
#define QX_WEB_HTTPRECORDS_H

#include "archive/archive.h"
#include "archive/cstring.h"
#include "archive/object.h"
#include "com/variant.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The pages of the unit's web server.
inline constexpr const char kSetTagValuePage[] = "/system/settagvalue.bin";
inline constexpr const char kSetTagValueByNamePage[] = "/system/settagvaluebyname.bin";
inline constexpr const char kCurrentTagValuesPage[] = "/system/currenttagvalues.bin";
inline constexpr const char kCurrentTagValuesByNamePage[] = "/system/currenttagvaluesbyname.bin";
inline constexpr const char kGetDefaultStationPage[] = "/system/getdefaultstation.bin";
inline constexpr const char kDownloadDbPage[] = "/system/downloaddb.bin";
inline constexpr const char kCallStationPage[] = "/system/callstation.bin";

// Ends a currenttagvalues reply.
constexpr DWORD kEndOfTagValues = 0xFFFFFFFFu;

// A VARIANT that owns its value (cleared on destruction, deep-copied).
class CHttpValue
{
public:
    CHttpValue() { VariantInit(&m_value); }
    explicit CHttpValue(const VARIANT& value);
    CHttpValue(const CHttpValue& other);
    CHttpValue& operator=(const CHttpValue& other);
    ~CHttpValue() { VariantClear(&m_value); }

    static CHttpValue Long(LONG value);
    static CHttpValue Float(float value);
    static CHttpValue Bool(bool value);
    static CHttpValue Text(std::string_view utf8);

    VARIANT& Get() { return m_value; }
    const VARIANT& Get() const { return m_value; }
    VARTYPE Type() const { return m_value.vt; }
    // A VT_BSTR's text as UTF-8; empty for any other type.
    CString GetText() const;

private:
    VARIANT m_value;
};

// The write of one value by the tag's identifier in the form.
class CTagValueTransfer : public CObject
{
public:
    CTagValueTransfer() = default;
    CTagValueTransfer(DWORD tagId, const CHttpValue& value) : m_dwTagId(tagId), m_value(value) {}

    // The identifier, then the value in the framework's archive form of a VARIANT.
    void Serialize(CArchive& ar) override;

    DWORD m_dwTagId = 0;
    CHttpValue m_value;
};

// The write of one value by its full name, "STATION.TAG".
class CTagValueTransferByName : public CObject
{
public:
    CTagValueTransferByName() = default;
    CTagValueTransferByName(const CString& name, const CHttpValue& value) : m_name(name), m_value(value) {}

    // The name as an archived narrow string, then the value as CTagValueTransfer's.
    void Serialize(CArchive& ar) override;

    CString m_name;
    CHttpValue m_value;
};

// The bytes of an object as a storing archive writes them.
std::string ArchiveRecord(CObject& record);
// The body of a POST: "data=" and the Base64 of the record's bytes, as it is (no URL encoding:
// the units read "+", "/" and "=" so).
std::string RecordBody(const std::string& recordBytes);
// Bodies of the two read pages: a count, then the identifiers (or the names).
std::string TagIdListRecord(const std::vector<DWORD>& tagIds);
std::string NameListRecord(const std::vector<CString>& names);

// Reads a reply's bytes. A read past the end throws CArchiveException endOfFile, except the
// reply string's, which throws CNotSupportedException as the readers of the pages expect.
class CReplyReader
{
public:
    explicit CReplyReader(std::string_view bytes) : m_bytes(bytes) {}

    size_t Left() const { return m_bytes.size() - m_position; }
    bool AtEnd() const { return Left() == 0; }

    DWORD ReadDword();
    // A 32-bit byte length and that many bytes of text in the Windows code page; UTF-8 here.
    CString ReadReplyString();
    // One value: the VARTYPE, then its bytes. A type that is not one of the reply's value types
    // throws CArchiveException badSchema; a text longer than the bytes left, endOfFile.
    CHttpValue ReadArchivedVariant();
    // One value's text; empty when it is not a text.
    CString ReadArchivedString();

private:
    std::string_view Take(size_t count);

    std::string_view m_bytes;
    size_t m_position = 0;
};

// A currenttagvalues reply: the identifiers and values up to the end mark. An identifier may
// come more than once; the last value counts for the caller.
std::vector<std::pair<DWORD, CHttpValue>> DecodeTagValues(std::string_view reply);
// A currenttagvaluesbyname reply: the value of the first name. An empty first name (the unit
// has no such tag) throws CStringException.
CHttpValue DecodeValueByName(std::string_view reply);
// A reply string's text (the write pages', downloaddb's, callstation's, getdefaultstation's).
CString DecodeReplyString(std::string_view reply);

#endif
