// The stock properties of the framework's control class: colours, the font and their automation.
#include "ui/olectl.h"

#include "base/textconv.h"
#include "base/trace.h"

#include <cstring>

namespace {

// The last system colour index the drawing layer knows (COLOR_MENUBAR).
constexpr UINT kLastSystemColor = 30;

} // namespace

HRESULT OleTranslateColor(OLE_COLOR color, HPALETTE, COLORREF* result)
{
    COLORREF translated = 0;
    HRESULT hr = S_OK;
    // The high byte picks the kind: 0x00 and 0x02 carry an RGB value in the low 24 bits, and 0x80
    // a system colour index, so 0x80000005 gives GetSysColor(5). Anything else fails.
    switch (color >> 24) {
    case 0x00:
    case 0x02:
        translated = color & 0x00FFFFFFu;
        break;
    case 0x80:
        // All 24 low bits are checked, so 0x80000105 fails instead of being masked down to index
        // 5.
        if ((color & 0x00FFFFFFu) <= kLastSystemColor)
            translated = GetSysColor(int(color & 0xFF));
        else
            hr = E_INVALIDARG;
        break;
    default:
        hr = E_INVALIDARG;
        break;
    }
    // The result is written even on failure, as 0.
    if (result)
        *result = translated;
    return hr;
}

// ---- CFontHolder ---------------------------------------------------------------------------

CFontHolder::~CFontHolder()
{
    ReleaseFont();
}

void CFontHolder::ReleaseFont()
{
    if (m_hFont) {
        ::DeleteObject(m_hFont);
        m_hFont = nullptr;
    }
    if (m_pFont) {
        m_pFont->Release();
        m_pFont = nullptr;
    }
}

void CFontHolder::AttachFont(IFont* font)
{
    // The new font is AddRef'd before ReleaseFont, so attaching the font already held does not
    // free it.
    if (font)
        font->AddRef();
    ReleaseFont();
    m_pFont = font;
}

BOOL CFontHolder::SetFont(IUnknown* font)
{
    if (!font)
        return FALSE;
    IFont* source = nullptr;
    if (FAILED(font->QueryInterface(IID_IFont, reinterpret_cast<void**>(&source))) || !source)
        return FALSE;
    IFont* copy = nullptr;
    // The holder keeps a clone, so later changes to the caller's font object do not reach it.
    const HRESULT hr = source->Clone(&copy);
    source->Release();
    if (FAILED(hr) || !copy)
        return FALSE;
    AttachFont(copy);
    // AttachFont took its own reference; this drops the one Clone returned.
    copy->Release();
    return TRUE;
}

void CFontHolder::InitializeFont(const FONTDESC* desc, IDispatch* ambient)
{
    // The ambient font wins, then desc. A failing desc falls back to the normal-weight default,
    // and if every attempt fails the held font is kept.
    if (ambient && SetFont(ambient))
        return;
    FONTDESC fallback{sizeof(FONTDESC), nullptr, {}, FW_NORMAL, DEFAULT_CHARSET, FALSE, FALSE, FALSE};
    fallback.cySize.int64 = kDefaultSize;
    IFont* font = nullptr;
    if (FAILED(OleCreateFontIndirect(desc ? desc : &fallback, IID_IFont, reinterpret_cast<void**>(&font))) &&
        (!desc || FAILED(OleCreateFontIndirect(&fallback, IID_IFont, reinterpret_cast<void**>(&font)))))
        return;
    AttachFont(font);
    // AttachFont added its own reference; this releases the one creation returned.
    font->Release();
}

IFontDisp* CFontHolder::GetFontDispatch() const
{
    IFontDisp* dispatch = nullptr;
    if (m_pFont)
        m_pFont->QueryInterface(IID_IFontDisp, reinterpret_cast<void**>(&dispatch));
    return dispatch;
}

BOOL DescribeFont(IFont* font, SFontDescription& description)
{
    if (!font)
        return FALSE;
    CY size{};
    BSTR name = nullptr;
    font->get_Size(&size);
    font->get_Weight(&description.weight);
    font->get_Charset(&description.charset);
    font->get_Italic(&description.italic);
    font->get_Underline(&description.underline);
    font->get_Strikethrough(&description.strike);
    font->get_Name(&name);
    // Size arrives as a CY, so 12 points are 120000.
    description.size = size.int64;
    description.face = Utf8FromBstr(name);
    SysFreeString(name);
    return TRUE;
}

BOOL CFontHolder::GetLogFont(LOGFONTA* font) const
{
    SFontDescription description;
    if (!font || !DescribeFont(m_pFont, description))
        return FALSE;
    std::memset(font, 0, sizeof *font);
    // A character height in pixels of the screen (96 per inch, 72 points per inch), rounded.
    const LONGLONG pixels = (description.size * 96 + 36 * 10000) / (72 * 10000);
    font->lfHeight = -LONG(pixels > 0 ? (pixels < 0x7FFF ? pixels : 0x7FFF) : 1);
    font->lfWeight = description.weight;
    font->lfCharSet = BYTE(description.charset);
    font->lfItalic = description.italic ? 1 : 0;
    font->lfUnderline = description.underline ? 1 : 0;
    font->lfStrikeOut = description.strike ? 1 : 0;
    CopyUtf8(font->lfFaceName, sizeof font->lfFaceName, description.face);
    return TRUE;
}

HFONT CFontHolder::GetFontHandle()
{
    // The handle is created once and cached until ReleaseFont deletes it, which happens whenever a
    // new font is attached.
    if (!m_hFont) {
        LOGFONTA logFont;
        if (GetLogFont(&logFont))
            m_hFont = ::CreateFontIndirectA(&logFont);
    }
    return m_hFont;
}

CFont* CFontHolder::Select(CDC* dc)
{
    HFONT font = GetFontHandle();
    if (!dc || !font)
        return nullptr;
    // This returns the font the DC held before, for the caller to select back.
    return CFont::FromHandle(static_cast<HFONT>(dc->SelectObject(HGDIOBJ(font))));
}

// ---- The control's stock properties --------------------------------------------------------

COLORREF COleControl::TranslateColor(OLE_COLOR color, HPALETTE palette) const
{
    COLORREF result = 0;
    // An invalid colour yields black, as OleTranslateColor leaves 0.
    if (FAILED(OleTranslateColor(color, palette, &result)))
        Trace("ui", "colour 0x%08X is none: black", unsigned(color));
    return result;
}

void COleControl::SetBackColor(OLE_COLOR color)
{
    m_clrBackColor = color;
    // The control is marked modified before the change handler runs, and the default handler
    // repaints.
    SetModifiedFlag();
    OnBackColorChanged();
}

void COleControl::SetForeColor(OLE_COLOR color)
{
    m_clrForeColor = color;
    SetModifiedFlag();
    OnForeColorChanged();
}

LPFONTDISP COleControl::GetFont()
{
    return m_font.GetFontDispatch();
}

void COleControl::SetFont(LPFONTDISP font)
{
    // A null font, or one that is not an IFont, falls back to the ambient font, or to the default
    // when there is none.
    if (!font || !m_font.SetFont(font)) {
        IFontDisp* ambient = AmbientFont();
        m_font.InitializeFont(nullptr, ambient);
        if (ambient)
            ambient->Release();
    }
    SetModifiedFlag();
    OnFontChanged();
}

CFont* COleControl::SelectStockFont(CDC* dc)
{
    // The default font is created on first use.
    if (!m_font.GetFont())
        m_font.InitializeFont();
    return m_font.Select(dc);
}

void COleControl::OnBackColorChanged()
{
    InvalidateControl();
}

void COleControl::OnForeColorChanged()
{
    InvalidateControl();
}

void COleControl::OnFontChanged()
{
    InvalidateControl();
}

HRESULT COleControl::GetBackColorProperty(LONG* color)
{
    *color = LONG(m_clrBackColor);
    return S_OK;
}

HRESULT COleControl::PutBackColorProperty(LONG color)
{
    SetBackColor(OLE_COLOR(color));
    return S_OK;
}

HRESULT COleControl::GetForeColorProperty(LONG* color)
{
    *color = LONG(m_clrForeColor);
    return S_OK;
}

HRESULT COleControl::PutForeColorProperty(LONG color)
{
    SetForeColor(OLE_COLOR(color));
    return S_OK;
}

HRESULT COleControl::GetFontProperty(IFontDisp** font)
{
    *font = GetFont();
    return *font ? S_OK : E_FAIL;
}

HRESULT COleControl::PutFontProperty(IDispatch* font)
{
    IFont* checked = nullptr;
    // A non-font object is rejected before anything changes. Null is accepted and resets the font
    // as SetFont does.
    if (font && FAILED(font->QueryInterface(IID_IFont, reinterpret_cast<void**>(&checked))))
        return E_INVALIDARG;
    if (checked)
        checked->Release();
    SetFont(static_cast<LPFONTDISP>(font));
    return S_OK;
}

void COleControl::GetStockDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = COleControl;
    static const CDispatchMember s_backColor[] = {
        DispGet<T, &T::GetBackColorProperty>("BackColor", DISPID_BACKCOLOR),
        DispPut<T, &T::PutBackColorProperty>("BackColor", DISPID_BACKCOLOR),
    };
    static const CDispatchMember s_foreColor[] = {
        DispGet<T, &T::GetForeColorProperty>("ForeColor", DISPID_FORECOLOR),
        DispPut<T, &T::PutForeColorProperty>("ForeColor", DISPID_FORECOLOR),
    };
    static const CDispatchMember s_font[] = {
        DispGet<T, &T::GetFontProperty>("Font", DISPID_FONT),
        DispPut<T, &T::PutFontProperty>("Font", DISPID_FONT),
    };
    // Only the stock properties enabled in m_dwStockProps get dispatch entries. The member tables
    // are static and shared by every control.
    if (m_dwStockProps & STOCKPROP_BACKCOLOR)
        parts.push_back(DispatchMapPart<T>(s_backColor));
    if (m_dwStockProps & STOCKPROP_FORECOLOR)
        parts.push_back(DispatchMapPart<T>(s_foreColor));
    if (m_dwStockProps & STOCKPROP_FONT)
        parts.push_back(DispatchMapPart<T>(s_font));
}
