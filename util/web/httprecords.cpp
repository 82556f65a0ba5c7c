/*
 * Builds the archived records that requests to the unit's web pages carry, and decodes the pages'
 * replies. CHttpValue owns a VARIANT. The two transfer classes serialize an identifier or a name,
 * then a value. StoreBytes runs a storing archive over a memory file and returns its bytes, and
 * RecordBody turns those bytes into a form body. On the reply side, CReplyReader walks a
 * string_view with a position, and every read goes through Take, which refuses to run past the
 * end. Each Decode function starts a fresh reader on the whole reply.
 */
#include "web/httprecords.h"

#include "archive/exceptions.h"
#include "archive/file.h"
#include "base/textconv.h"
#include "base64.h"
#include "com/bstr.h"
#include "com/variantarchive.h"
#include "exceptions.h"

#include <cstring>
#include <functional>

namespace {

// The Windows tools' narrow text, as the unit's web server sends and reads it.
constexpr UINT kReplyCodePage = CP_1252;

// Copies sizeof(T) bytes in the machine's byte order; callers pass a view of exactly that size
// taken from the reply.
template <class T> T Little(std::string_view bytes)
{
    T value{};
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

} // namespace

CHttpValue::CHttpValue(const VARIANT& value)
{
    // VariantCopy clears its destination first, so the destination must be initialized before the
    // copy.
    VariantInit(&m_value);
    if (FAILED(VariantCopy(&m_value, &value)))
        AfxThrowMemoryException();
}

// Delegates so that a copy and a copy from a raw VARIANT share one deep-copy and failure path.
CHttpValue::CHttpValue(const CHttpValue& other) : CHttpValue(other.m_value) {}

CHttpValue& CHttpValue::operator=(const CHttpValue& other)
{
    // VariantCopy clears the destination before copying, so self-assignment is skipped to keep the
    // value from being cleared before it is read.
    if (this != &other && FAILED(VariantCopy(&m_value, &other.m_value)))
        AfxThrowMemoryException();
    return *this;
}

CHttpValue CHttpValue::Long(LONG value)
{
    CHttpValue result;
    // A default-constructed value is VT_EMPTY, so the type and member can be set without clearing
    // anything.
    result.m_value.vt = VT_I4;
    result.m_value.lVal = value;
    return result;
}

CHttpValue CHttpValue::Float(float value)
{
    CHttpValue result;
    result.m_value.vt = VT_R4;
    result.m_value.fltVal = value;
    return result;
}

CHttpValue CHttpValue::Bool(bool value)
{
    CHttpValue result;
    result.m_value.vt = VT_BOOL;
    result.m_value.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return result;
}

CHttpValue CHttpValue::Text(std::string_view utf8)
{
    CHttpValue result;
    BSTR text = BstrFromUtf8(utf8);
    // A null result from the conversion is treated as out of memory.
    if (!text)
        AfxThrowMemoryException();
    result.m_value.vt = VT_BSTR;
    result.m_value.bstrVal = text;
    return result;
}

CString CHttpValue::GetText() const
{
    if (m_value.vt != VT_BSTR)
        return CString();
    return CString(Utf8FromBstr(m_value.bstrVal).c_str());
}

void CTagValueTransfer::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // Storing and loading must keep the same order; the value goes through the framework's
        // VARIANT archive operators.
        ar << m_dwTagId;
        ar << m_value.Get();
    } else {
        ar >> m_dwTagId;
        ar >> m_value.Get();
    }
}

void CTagValueTransferByName::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_name;
        ar << m_value.Get();
    } else {
        ar >> m_name;
        ar >> m_value.Get();
    }
}

namespace {

std::string StoreBytes(const std::function<void(CArchive&)>& store)
{
    CMemFile file(1024);
    CArchive ar(&file, CArchive::store, 4096);
    store(ar);
    // Close flushes the archive's 4096-byte buffer into the memory file; copying the data before
    // this would lose the bytes still in the buffer.
    ar.Close();
    std::vector<BYTE> bytes = file.CopyData();
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

std::string ArchiveRecord(CObject& record)
{
    return StoreBytes([&](CArchive& ar) { record.Serialize(ar); });
}

std::string RecordBody(const std::string& recordBytes)
{
    // Base64Encode takes an int length, so a size above INT_MAX is refused before the cast.
    if (recordBytes.size() > 0x7FFFFFFF)
        AfxThrowInvalidArgException();
    CString text = Base64Encode(reinterpret_cast<const BYTE*>(recordBytes.data()), int(recordBytes.size()));
    return "data=" + std::string(static_cast<LPCSTR>(text), size_t(text.GetLength()));
}

std::string TagIdListRecord(const std::vector<DWORD>& tagIds)
{
    return StoreBytes([&](CArchive& ar) {
        // WriteCount writes the element count in the framework's count form; the reading side
        // expects that count before the items.
        ar.WriteCount(tagIds.size());
        for (DWORD id : tagIds)
            ar << id;
    });
}

std::string NameListRecord(const std::vector<CString>& names)
{
    return StoreBytes([&](CArchive& ar) {
        ar.WriteCount(names.size());
        for (const CString& name : names)
            ar << name;
    });
}

std::string_view CReplyReader::Take(size_t count)
{
    // Compares against the bytes left rather than adding to the position, so a huge count cannot
    // wrap; a refused read leaves the position unchanged.
    if (count > Left())
        AfxThrowArchiveException(CArchiveException::endOfFile, _T("reply"));
    std::string_view piece = m_bytes.substr(m_position, count);
    m_position += count;
    return piece;
}

DWORD CReplyReader::ReadDword()
{
    return Little<DWORD>(Take(4));
}

CString CReplyReader::ReadReplyString()
{
    if (Left() < 4)
        AfxThrowNotSupportedException();
    // The length is peeked without moving the position; for example, 10 bytes holding a length of
    // 6 read exactly to the end, while a length of 7 throws.
    DWORD length = Little<DWORD>(m_bytes.substr(m_position, 4));
    if (length > Left() - 4)
        AfxThrowNotSupportedException();
    m_position += 4;
    return FromCodePage(Take(length), kReplyCodePage);
}

CHttpValue CReplyReader::ReadArchivedVariant()
{
    const VARTYPE type = Little<WORD>(Take(2));
    CHttpValue result;
    VARIANT& value = result.Get();
    // Signed and unsigned types of one width share a union member, because only the raw bits are
    // copied.
    switch (type) {
    case VT_EMPTY:
    case VT_NULL:
        break;
    case VT_I1:
    case VT_UI1:
        value.bVal = BYTE(Take(1)[0]);
        break;
    case VT_I2:
    case VT_BOOL:
    case VT_UI2:
        value.uiVal = Little<USHORT>(Take(2));
        break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
        value.ulVal = Little<ULONG>(Take(4));
        break;
    case VT_R4:
        value.fltVal = Little<float>(Take(4));
        break;
    case VT_R8:
        value.dblVal = Little<double>(Take(8));
        break;
    case VT_BSTR: {
        // A text arrives as a 32-bit count of UTF-16 units followed by two bytes for each unit.
        DWORD count = Little<DWORD>(Take(4));
        // Checked before anything is allocated: a false count costs nothing.
        if (count > Left() / 2)
            AfxThrowArchiveException(CArchiveException::endOfFile, _T("reply"));
        std::string_view bytes = Take(size_t(count) * 2);
        // The bytes are copied into a u16string, since the reply view may not be aligned for
        // OLECHAR.
        std::u16string units(count, u'\0');
        std::memcpy(units.data(), bytes.data(), bytes.size());
        BSTR text = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(units.data()), count);
        if (!text)
            AfxThrowMemoryException();
        value.bstrVal = text;
        break;
    }
    default:
        // Its width is unknown: every value after it would land on the wrong tag.
        AfxThrowArchiveException(CArchiveException::badSchema, _T("reply"));
    }
    // vt is set only after the value is complete, so a throw leaves the result VT_EMPTY and its
    // destructor has nothing half-read to clear.
    value.vt = type;
    return result;
}

CString CReplyReader::ReadArchivedString()
{
    return ReadArchivedVariant().GetText();
}

std::vector<std::pair<DWORD, CHttpValue>> DecodeTagValues(std::string_view reply)
{
    CReplyReader reader(reply);
    std::vector<std::pair<DWORD, CHttpValue>> values;
    // Every entry takes at least 6 bytes, so the reply's size bounds the loop.
    for (DWORD id = reader.ReadDword(); id != kEndOfTagValues; id = reader.ReadDword()) {
        CHttpValue value = reader.ReadArchivedVariant();
        values.emplace_back(id, std::move(value));
    }
    return values;
}

CHttpValue DecodeValueByName(std::string_view reply)
{
    CReplyReader reader(reply);
    // A first value that is not a text reads as empty too, so it throws like a missing name.
    if (reader.ReadArchivedString().IsEmpty())
        ThrowStringException(_T("The unit returned no value."));
    CHttpValue value = reader.ReadArchivedVariant();
    // The end mark must be present, since reading it throws if the bytes run out; its value is
    // ignored.
    reader.ReadArchivedString(); // the end mark
    return value;
}

CString DecodeReplyString(std::string_view reply)
{
    CReplyReader reader(reply);
    // Any bytes after the string are ignored.
    return reader.ReadReplyString();
}
