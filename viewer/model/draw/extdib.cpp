// CExtDib: its record, the loading of named pictures and the placeholder.
#include "model/draw/extdib.h"
#include "model/draw/picturefile.h"
#include "model/draw/picturepath.h"
#include "model/services/runtime.h"
#include "model/versioninfo.h"
#include "resstring.h"

#include "base/trace.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

IMPLEMENT_SERIAL(CExtDib, CDib, 0)

namespace {

// Both hooks start null; the setters store them and their users load them atomically.
std::atomic<PICTURERESOURCEPROC> g_resourceLoader{nullptr};
std::atomic<PICTUREMESSAGEPROC> g_messageHandler{nullptr};

void ShowPictureMessage(const CString& text)
{
    // Without a handler, the message goes to the "model" trace instead.
    if (PICTUREMESSAGEPROC handler = g_messageHandler.load())
        handler(text);
    else
        Trace("model", "%s", text.GetString());
}

// A resource reference after its "*": digits name a number, anything else a name.
HBITMAP LoadReferencedResource(const char* reference)
{
    // A leading digit means a decimal id; strtoul stops at the first non-digit, so "12ab" gives
    // 12. A number above 0xFFFF finds nothing, and a name such as "logo" is looked up as a name.
    if (std::isdigit(static_cast<unsigned char>(*reference))) {
        const unsigned long id = std::strtoul(reference, nullptr, 10);
        return id <= 0xFFFF ? LoadPictureResource(UINT(id), nullptr) : nullptr;
    }
    return LoadPictureResource(0, reference);
}

} // namespace

void SetPictureResourceLoader(PICTURERESOURCEPROC loader)
{
    g_resourceLoader = loader;
}

HBITMAP LoadPictureResource(UINT id, LPCTSTR name)
{
    PICTURERESOURCEPROC loader = g_resourceLoader.load();
    return loader != nullptr ? loader(id, name) : nullptr;
}

void SetPictureMessageHandler(PICTUREMESSAGEPROC handler)
{
    g_messageHandler = handler;
}

HBITMAP MakePlaceholderBitmap()
{
    // The resource module's placeholder is used when the loader provides one.
    if (HBITMAP resource = LoadPictureResource(IDB_PICTURE_PLACEHOLDER, nullptr))
        return resource;
    // A grey square with a dark frame and a cross: "no picture here".
    constexpr int kSide = 32;
    HBITMAP bitmap = ::CreateBitmap(kSide, kSide, 1, 32, nullptr);
    CDC dc;
    // If the bitmap or the DC cannot be made, the bitmap (possibly null) is returned undrawn.
    if (bitmap == nullptr || !dc.CreateCompatibleDC(nullptr))
        return bitmap;
    // The original bitmap is selected back before returning, since a bitmap can be selected into
    // only one DC at a time.
    HGDIOBJ original = ::SelectObject(dc.m_hDC, bitmap);
    CRect all(0, 0, kSide, kSide);
    dc.FillSolidRect(&all, RGB(192, 192, 192));
    dc.Draw3dRect(&all, RGB(128, 128, 128), RGB(128, 128, 128));
    CPen pen(PS_SOLID, 1, RGB(128, 0, 0));
    CPen* oldPen = dc.SelectObject(&pen);
    dc.MoveTo(4, 4);
    dc.LineTo(kSide - 4, kSide - 4);
    dc.MoveTo(kSide - 5, 4);
    dc.LineTo(3, kSide - 4);
    dc.SelectObject(oldPen);
    ::SelectObject(dc.m_hDC, original);
    return bitmap;
}

CExtDib::CExtDib()
{
    SetLoader(ReadPictureFile);
}

CExtDib::~CExtDib() = default;

void CExtDib::Serialize(CArchive& ar)
{
    CVersionInfo version(ar, this, 0);
    if (ar.IsStoring()) {
        version.WriteTag();
        // The reserved BYTE is always written as 0; the transparent colour is written as a DWORD,
        // CLR_INVALID when there is none.
        ar << m_kind << m_name << BYTE(0) << DWORD(m_transparent);
        if (m_kind == kindEmbedded || m_kind == kindEmbedded2)
            CDib::Serialize(ar);
        return;
    }
    // An untagged record carries no transparent colour, so m_transparent keeps the value it had.
    const BOOL tagged = version.ReadTag();
    BYTE reserved = 0;
    ar >> m_kind >> m_name >> reserved;
    if (tagged) {
        DWORD transparent = 0;
        ar >> transparent;
        m_transparent = transparent;
    }
    if (m_kind == kindEmbedded || m_kind == kindEmbedded2)
        CDib::Serialize(ar);
    else if (m_kind == kindFile)
        LoadPicture(m_name, m_kind, FALSE);
}

BOOL CExtDib::LoadPicture(LPCTSTR name, WORD kind, BOOL showError)
{
    if (name == nullptr)
        return FALSE;
    const CString given(name);
    COLORREF reported = CLR_INVALID;
    // A leading '*' names a resource bitmap, and the rest of the name is the reference.
    if (given.GetLength() > 0 && given[0] == '*') {
        HBITMAP bitmap = LoadReferencedResource(given.GetString() + 1);
        if (bitmap == nullptr)
            return FALSE;
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        const BOOL made = CreateFromBitmap(&dc, CBitmap::FromHandle(bitmap), 0, FALSE);
        ::DeleteObject(bitmap);
        if (!made)
            return FALSE;
    } else {
        CString path;
        CFile file;
        // An unresolvable name or a file that cannot be opened returns before anything changes.
        if (!ResolvePictureName(GetHyperRuntime().GetRunSettings().m_formsFolder, given, path) ||
            !file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) {
            Trace("model", "picture \"%s\" not found under the forms folder", given.GetString());
            return FALSE;
        }
        // Only with showError does a read failure return FALSE; otherwise the code goes on to set
        // kind and name below.
        if (!LoadFromFile(file, &reported) && showError) {
            CString message = FormatResourceString(IDS_PICTURE_UNREADABLE, given);
            if (message.IsEmpty())
                message = "The picture " + given + " cannot be read.";
            ShowPictureMessage(message);
            return FALSE;
        }
    }
    // reported stays CLR_INVALID for resource bitmaps, so only a file can set the colour, and only
    // when IsKeyColourCandidate accepts it.
    if (reported != CLR_INVALID && IsKeyColourCandidate(reported))
        m_transparent = reported;
    m_kind = kind;
    m_name = given;
    return TRUE;
}

void CExtDib::CopyFrom(const CExtDib& other)
{
    // Copying from itself would free the picture before copying it.
    if (&other == this)
        return;
    Free();
    m_kind = other.m_kind;
    m_name = other.m_name;
    m_transparent = other.m_transparent;
    // For kind 0 only the fields and hooks are copied, and the picture stays freed.
    if (m_kind != kindNone)
        CDib::CopyFrom(other);
    SetLoader(other.GetLoader());
    SetCompressor(other.m_compressor);
}

BOOL CExtDib::IsEqual(const CExtDib& other) const
{
    if (m_kind != other.m_kind || m_name != other.m_name || m_transparent != other.m_transparent)
        return FALSE;
    if (m_kind == kindNone)
        return TRUE;
    // Blocks compare by size, then byte by byte; two empty blocks are equal without memcmp.
    return GetDataSize() == other.GetDataSize() &&
           (GetDataSize() == 0 || std::memcmp(GetBlock(), other.GetBlock(), GetDataSize()) == 0);
}

CBitmap* CExtDib::CreateDDB(CDC* dc, CSize& size)
{
    if (GetDataSize() != 0)
        return CDib::CreateDDB(dc, size);
    size = CSize(0, 0);
    if (dc == nullptr)
        return nullptr;
    HBITMAP placeholder = MakePlaceholderBitmap();
    // The placeholder is selected into the given DC. The returned CBitmap wraps the bitmap it
    // replaced, so the caller can select that one back.
    HGDIOBJ previous = placeholder != nullptr ? ::SelectObject(dc->m_hDC, placeholder) : nullptr;
    // When the selection fails, the placeholder is deleted and size stays 0 × 0.
    if (previous == nullptr) {
        if (placeholder != nullptr)
            ::DeleteObject(placeholder);
        return nullptr;
    }
    BITMAP bm{};
    ::GetObjectA(placeholder, sizeof bm, &bm);
    // The placeholder's own size: 32 × 32 for the built-in one.
    size = CSize(bm.bmWidth, bm.bmHeight);
    return CBitmap::FromHandle(static_cast<HBITMAP>(previous));
}
