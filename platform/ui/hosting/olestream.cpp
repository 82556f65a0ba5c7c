// The stream form of a control's state: the archive exchange, the file over a stream, and the
// control's stream, memory and storage persistence.
#include "ui/olestream.h"

#include "base/textconv.h"
#include "base/trace.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

COleControl* OuterOfStream(CCmdTarget* outer)
{
    return static_cast<COleControl*>(outer);
}

// Every malformed value met while loading ends here as a badSchema archive exception.
// LoadStateFrom catches it and puts the control back to its defaults.
[[noreturn]] void ThrowBadData()
{
    AfxThrowArchiveException(CArchiveException::badSchema);
}

// Text as the archive keeps it: the 8-bit form when the text is all Windows-1252, else the wide
// form, so that no character is lost.
void WriteText(CArchive& ar, const CString& text)
{
    // The text is tried through Windows-1252 and back. If the UTF-8 comes back the same, the
    // narrow form loses nothing and is written; otherwise the wide form is written. For example,
    // "café" comes back unchanged and is stored narrow, while text with a character outside the
    // code page fails the comparison and is stored wide.
    const std::string utf8(text.GetString());
    if (CodePageToUtf8(Utf8ToCodePage(utf8, 1252), 1252) == utf8)
        ar << text;
    else
        ar << CStringW(text);
}

CString ReadText(CArchive& ar)
{
    bool wide = false;
    // ReadStringLength reports the length in characters and whether the stored string is wide. A
    // wide string's bytes are twice its length, so 1000 wide characters count as 2000 bytes
    // against kMaxPropertyTextBytes.
    const DWORD_PTR length = ar.ReadStringLength(&wide);
    const ULONGLONG bytes = ULONGLONG(length) * (wide ? 2 : 1);
    if (bytes > kMaxPropertyTextBytes)
        ThrowBadData();
    // Wide text is read as 16-bit units one at a time, then converted from UTF-16 to the UTF-8
    // that the CString holds.
    if (wide) {
        std::u16string units(size_t(length), u'\0');
        for (char16_t& unit : units) {
            WORD value = 0;
            ar >> value;
            unit = char16_t(value);
        }
        return CString(Utf16ToUtf8(units).c_str());
    }
    // Narrow text was written in Windows-1252, so it is read exactly and converted back to UTF-8.
    // A zero length skips the read and gives an empty string.
    std::string raw(size_t(length), '\0');
    if (length)
        ar.ReadExact(raw.data(), UINT(length));
    return CString(CodePageToUtf8(raw, 1252).c_str());
}

} // namespace

// ---- CArchivePropExchange -----------------------------------------------------------------

CArchivePropExchange::CArchivePropExchange(CArchive& ar) : m_ar(ar)
{
    m_bLoading = ar.IsLoading();
}

// The archive holds only the values, with no names or defaults, in the order that DoPropExchange
// asks for them. Loading therefore relies on the same calls in the same order as saving. A null
// value returns FALSE and leaves the archive untouched.
BOOL CArchivePropExchange::ExchangeProp(LPCSTR, VARTYPE vt, void* value, const void*)
{
    if (!value)
        return FALSE;
    if (m_bLoading) {
        switch (vt) {
        // A BOOL is kept as a LONG of 1 or 0. On load, any nonzero LONG becomes TRUE.
        case VT_BOOL: {
            LONG flag = 0;
            m_ar >> flag;
            *static_cast<BOOL*>(value) = flag != 0;
            break;
        }
        case VT_I2:
            m_ar >> *static_cast<short*>(value);
            break;
        case VT_I4:
            m_ar >> *static_cast<LONG*>(value);
            break;
        case VT_UI4: {
            DWORD number = 0;
            m_ar >> number;
            *static_cast<ULONG*>(value) = number;
            break;
        }
        // NaN and infinities are rejected as bad data, so every loaded float or double property is
        // finite.
        case VT_R4: {
            float number = 0;
            m_ar >> number;
            if (!std::isfinite(number))
                ThrowBadData();
            *static_cast<float*>(value) = number;
            break;
        }
        case VT_R8: {
            double number = 0;
            m_ar >> number;
            if (!std::isfinite(number))
                ThrowBadData();
            *static_cast<double*>(value) = number;
            break;
        }
        case VT_BSTR:
            *static_cast<CString*>(value) = ReadText(m_ar);
            break;
        default:
            // A property of a type the form does not have: its bytes are unknown.
            ThrowBadData();
        }
        return TRUE;
    }
    // On save, a type with no stored form writes nothing and returns FALSE, whereas loading such a
    // type throws.
    switch (vt) {
    case VT_BOOL:
        m_ar << LONG(*static_cast<const BOOL*>(value) ? 1 : 0);
        break;
    case VT_I2:
        m_ar << *static_cast<const short*>(value);
        break;
    case VT_I4:
        m_ar << *static_cast<const LONG*>(value);
        break;
    case VT_UI4:
        m_ar << DWORD(*static_cast<const ULONG*>(value));
        break;
    case VT_R4:
        m_ar << *static_cast<const float*>(value);
        break;
    case VT_R8:
        m_ar << *static_cast<const double*>(value);
        break;
    case VT_BSTR:
        WriteText(m_ar, *static_cast<const CString*>(value));
        break;
    default:
        return FALSE;
    }
    return TRUE;
}

// A blob is stored as a DWORD byte count followed by the bytes. On load, the count is checked
// against kMaxPropertyBlobBytes and against what the archive still holds before anything is
// allocated. The result replaces value only after every byte has been read, so a failed read
// leaves value as it was.
BOOL CArchivePropExchange::ExchangeBlobProp(LPCSTR, std::vector<BYTE>& value, const std::vector<BYTE>*)
{
    if (m_bLoading) {
        DWORD size = 0;
        m_ar >> size;
        if (size > kMaxPropertyBlobBytes)
            ThrowBadData();
        m_ar.CheckAvailable(size);
        std::vector<BYTE> bytes(size);
        if (size)
            m_ar.ReadExact(bytes.data(), size);
        value = std::move(bytes);
        return TRUE;
    }
    // A blob over the limit is refused before anything is written, so a save never produces data
    // that loading would reject.
    if (value.size() > kMaxPropertyBlobBytes)
        AfxThrowArchiveException(CArchiveException::genericException);
    m_ar << DWORD(value.size());
    if (!value.empty())
        m_ar.Write(value.data(), UINT(value.size()));
    return TRUE;
}

// The font form: version BYTE (1), charset WORD, style BYTE (0x02 italic, 0x04 underline, 0x08
// strike-out), weight WORD, size DWORD (points times 10000), face length BYTE, face (Windows-1252).
namespace {

constexpr BYTE kFontItalic = 0x02;
constexpr BYTE kFontUnderline = 0x04;
constexpr BYTE kFontStrike = 0x08;

} // namespace

// The version byte is checked before the other fields are read, because the layout after it is
// known only for kStreamFontVersion.
BOOL CArchivePropExchange::ExchangeFontProp(LPCSTR, CFontHolder& font, const FONTDESC* defaultDesc,
                                            IFontDisp* ambient)
{
    if (m_bLoading) {
        BYTE version = 0;
        WORD charset = 0;
        BYTE style = 0;
        WORD weight = 0;
        DWORD size = 0;
        BYTE faceLength = 0;
        m_ar >> version;
        if (version != kStreamFontVersion)
            ThrowBadData();
        m_ar >> charset >> style >> weight >> size >> faceLength;
        std::string face(faceLength, '\0');
        if (faceLength)
            m_ar.ReadExact(face.data(), faceLength);
        // These checks come after the face is read so that the archive position stays consistent.
        // The charset is stored as a WORD but saved from a single byte, so a value above 0xFF
        // cannot come from a save.
        if (weight > 1000 || size == 0 || charset > 0xFF)
            ThrowBadData();
        // The BSTR built from the Windows-1252 face is freed as soon as OleCreateFontIndirect
        // returns, whether or not creation succeeded.
        BSTR name = BstrFromUtf8(CodePageToUtf8(face, 1252).c_str());
        FONTDESC desc{sizeof(FONTDESC),
                      name,
                      {},
                      SHORT(weight),
                      SHORT(charset),
                      (style & kFontItalic) != 0,
                      (style & kFontUnderline) != 0,
                      (style & kFontStrike) != 0};
        // cySize is a CY, whose int64 is points times 10000, which is the stored unit. For
        // example, 12 pt is stored and set as 120000.
        desc.cySize.int64 = size;
        IFont* loaded = nullptr;
        const HRESULT hr = OleCreateFontIndirect(&desc, IID_IFont, reinterpret_cast<void**>(&loaded));
        SysFreeString(name);
        if (FAILED(hr) || !loaded)
            ThrowBadData();
        // The holder attaches the new font, and then the reference obtained from creation is
        // released.
        font.AttachFont(loaded);
        loaded->Release();
        return TRUE;
    }
    // A holder with no font yet is first given one from the default description and the ambient
    // font, so the full form is always written.
    if (!font.GetFont())
        font.InitializeFont(defaultDesc, ambient);
    SFontDescription held;
    if (!DescribeFont(font.GetFont(), held))
        AfxThrowArchiveException(CArchiveException::genericException);
    // The face length is stored in one byte, so the Windows-1252 face is cut to at most 255 bytes.
    std::string face = Utf8ToCodePage(held.face, 1252);
    if (face.size() > 0xFF)
        face.resize(0xFF);
    const BYTE style = BYTE((held.italic ? kFontItalic : 0) | (held.underline ? kFontUnderline : 0) |
                            (held.strike ? kFontStrike : 0));
    // The font object keeps sizes positive; a size past 32 bits is held at the largest.
    const DWORD storedSize = held.size > LONGLONG(0xFFFFFFFF) ? 0xFFFFFFFFu : DWORD(held.size);
    const SHORT charset = held.charset;
    const SHORT weight = held.weight;
    m_ar << kStreamFontVersion << WORD(BYTE(charset)) << style << WORD(weight) << storedSize
         << BYTE(face.size());
    if (!face.empty())
        m_ar.Write(face.data(), UINT(face.size()));
    return TRUE;
}

// ---- CStreamFile --------------------------------------------------------------------------

UINT CStreamFile::Read(void* buffer, UINT count)
{
    ULONG got = 0;
    // A short read is normal at the end of the stream. A failed read, or a reported count above
    // what was asked for, is a hardIO exception.
    if (FAILED(m_stream->Read(buffer, count, &got)) || got > count)
        AfxThrowFileException(CFileException::hardIO);
    return UINT(got);
}

void CStreamFile::Write(const void* buffer, UINT count)
{
    ULONG written = 0;
    const HRESULT hr = m_stream->Write(buffer, count, &written);
    // STG_E_MEDIUMFULL is itself a failure code, so it is tested before the general failure check.
    // A full medium and a successful but short write both become diskFull; every other failure
    // becomes hardIO.
    if (hr == STG_E_MEDIUMFULL || (SUCCEEDED(hr) && written != count))
        AfxThrowFileException(CFileException::diskFull);
    if (FAILED(hr))
        AfxThrowFileException(CFileException::hardIO);
}

ULONGLONG CStreamFile::Seek(LONGLONG offset, UINT from)
{
    LARGE_INTEGER move{offset};
    ULARGE_INTEGER position{};
    if (FAILED(m_stream->Seek(move, from, &position)))
        AfxThrowFileException(CFileException::badSeek);
    return position.QuadPart;
}

ULONGLONG CStreamFile::GetPosition() const
{
    // The current position is found by seeking zero bytes from the current position.
    LARGE_INTEGER none{0};
    ULARGE_INTEGER position{};
    if (FAILED(m_stream->Seek(none, STREAM_SEEK_CUR, &position)))
        AfxThrowFileException(CFileException::badSeek);
    return position.QuadPart;
}

ULONGLONG CStreamFile::GetLength() const
{
    STATSTG stat{};
    // STATFLAG_NONAME means Stat returns no name string, so nothing needs freeing afterwards.
    if (FAILED(m_stream->Stat(&stat, STATFLAG_NONAME)))
        AfxThrowFileException(CFileException::genericException);
    return stat.cbSize.QuadPart;
}

void CStreamFile::SetLength(ULONGLONG newLength)
{
    if (FAILED(m_stream->SetSize(ULARGE_INTEGER{newLength})))
        AfxThrowFileException(CFileException::diskFull);
}

// ---- The control's state in the stream form ----------------------------------------------

HRESULT COleControl::LoadStateFrom(CFile& file, const char* what)
{
    // The start is kept so that a failed load can rewind the file to where the state began. If
    // GetPosition itself throws, start stays 0.
    ULONGLONG start = 0;
    try {
        start = file.GetPosition();
        // The ready state is set to loading before any property is read.
        InternalSetReadyState(READYSTATE_LOADING);
        CArchive ar(&file, CArchive::load);
        CArchivePropExchange px(ar);
        DoPropExchange(&px);
        // The archive is closed inside the try so that errors raised while closing also take the
        // fallback path.
        ar.Close();
    } catch (const CException& e) {
        Trace("ui", "control state from %s did not read (%s): the control stands at its defaults", what,
              e.GetErrorText().GetString());
        try {
            file.Seek(LONGLONG(start), CFile::begin);
            OnResetState();
        } catch (const CException&) {
            Trace("ui", "control defaults after a failed load did not all set");
        }
        m_bInitialized = TRUE;
        SetModifiedFlag(FALSE);
        return S_FALSE;
    }
    m_bInitialized = TRUE;
    SetModifiedFlag(FALSE);
    return S_OK;
}

// Exceptions are not caught here; SaveToBytes catches them and turns them into an HRESULT.
void COleControl::SaveStateTo(CFile& file)
{
    CArchive ar(&file, CArchive::store);
    CArchivePropExchange px(ar);
    DoPropExchange(&px);
    ar.Close();
}

namespace {

// The state in memory first, so that a failure leaves nothing half written in the container's
// stream or memory.
HRESULT SaveToBytes(COleControl* control, std::vector<BYTE>& bytes, void (COleControl::*save)(CFile&))
{
    // The whole state is written to a memory file first. The bytes are copied out only after the
    // save member function returns, and any exception becomes an HRESULT from
    // HResultFromException.
    try {
        CMemFile memory;
        (control->*save)(memory);
        bytes = memory.CopyData();
        return S_OK;
    } catch (const CException& e) {
        const HRESULT hr = HResultFromException(e);
        Trace("ui", "control state not saved (0x%08X)", unsigned(hr));
        return hr;
    }
}

} // namespace

HRESULT COleControl::LoadStream(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    // The stream is wrapped at its current position, and reading starts from there.
    CStreamFile file(stream);
    return LoadStateFrom(file, "a stream");
}

HRESULT COleControl::SaveStream(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    std::vector<BYTE> bytes;
    HRESULT hr = SaveToBytes(this, bytes, &COleControl::SaveStateTo);
    if (FAILED(hr))
        return hr;
    ULONG written = 0;
    // The state is written to the caller's stream with a single Write call.
    hr = stream->Write(bytes.data(), ULONG(bytes.size()), &written);
    if (FAILED(hr))
        return hr;
    // A short write returns STG_E_MEDIUMFULL. The dirty flag is cleared only after a full write,
    // and only when the caller asks for it.
    if (written != bytes.size())
        return STG_E_MEDIUMFULL;
    if (clearDirty)
        SetModifiedFlag(FALSE);
    return S_OK;
}

HRESULT COleControl::XPersistStreamInit::Load(IStream* stream)
{
    return OuterOfStream(m_outer)->LoadStream(stream);
}

HRESULT COleControl::XPersistStreamInit::Save(IStream* stream, BOOL clearDirty)
{
    return OuterOfStream(m_outer)->SaveStream(stream, clearDirty);
}

HRESULT COleControl::XPersistStreamInit::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    std::vector<BYTE> bytes;
    // The size is measured by serializing the whole state, so it is exact rather than an upper
    // bound. The size is set to 0 when the save fails.
    const HRESULT hr = SaveToBytes(OuterOfStream(m_outer), bytes, &COleControl::SaveStateTo);
    size->QuadPart = SUCCEEDED(hr) ? bytes.size() : 0;
    return hr;
}

HRESULT COleControl::XPersistMemory::Load(void* memory, ULONG size)
{
    if (!memory)
        return E_POINTER;
    // The memory file reads directly from the caller's buffer of size bytes.
    CMemFile file(static_cast<BYTE*>(memory), UINT(size));
    return OuterOfStream(m_outer)->LoadStateFrom(file, "memory");
}

HRESULT COleControl::XPersistMemory::Save(void* memory, BOOL clearDirty, ULONG size)
{
    if (!memory)
        return E_POINTER;
    std::vector<BYTE> bytes;
    const HRESULT hr = SaveToBytes(OuterOfStream(m_outer), bytes, &COleControl::SaveStateTo);
    if (FAILED(hr))
        return hr;
    // If the state does not fit in size bytes, nothing is copied and STG_E_MEDIUMFULL is returned.
    if (bytes.size() > size)
        return STG_E_MEDIUMFULL;
    std::memcpy(memory, bytes.data(), bytes.size());
    if (clearDirty)
        OuterOfStream(m_outer)->SetModifiedFlag(FALSE);
    return S_OK;
}

HRESULT COleControl::XPersistMemory::GetSizeMax(ULONG* size)
{
    if (!size)
        return E_POINTER;
    std::vector<BYTE> bytes;
    const HRESULT hr = SaveToBytes(OuterOfStream(m_outer), bytes, &COleControl::SaveStateTo);
    *size = SUCCEEDED(hr) ? ULONG(bytes.size()) : 0;
    return hr;
}

// In a storage the state is its "Contents" stream.
HRESULT COleControl::XPersistStorage::Load(IStorage* storage)
{
    if (!storage)
        return E_POINTER;
    IStream* stream = nullptr;
    // The state is read from the storage's "Contents" stream, opened read-only and exclusive. A
    // failure to open it, for example when the stream is missing, is returned unchanged.
    const HRESULT hr =
        storage->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    if (FAILED(hr))
        return hr;
    // The stream is released whatever the load returned.
    const HRESULT loaded = OuterOfStream(m_outer)->LoadStream(stream);
    stream->Release();
    return loaded;
}

HRESULT COleControl::XPersistStorage::Save(IStorage* storage, BOOL)
{
    if (!storage)
        return E_POINTER;
    IStream* stream = nullptr;
    // STGM_CREATE replaces any existing "Contents" stream. The unnamed BOOL is ignored, and the
    // dirty flag is always cleared after a full save.
    const HRESULT hr = storage->CreateStream(u"Contents", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                             0, 0, &stream);
    if (FAILED(hr))
        return hr;
    const HRESULT saved = OuterOfStream(m_outer)->SaveStream(stream, TRUE);
    stream->Release();
    return saved;
}
