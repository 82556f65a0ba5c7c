// The stock properties of the framework's control class: the colours (OLE_COLOR, system colours
// included) and the font (CFontHolder), with the translation of a colour and the font handle the
// drawing layer makes from a font object. COleControl (olectl.h) keeps them; this header is what
// they are made of.
#ifndef QX_UI_OLESTOCK_H
#define QX_UI_OLESTOCK_H

#include "gdi/dc.h"
#include "gdi/wingdi.h"

#include "com/olefont.h"

#include <string>

typedef DWORD OLE_COLOR;
typedef IFontDisp* LPFONTDISP;

// Stock properties a control keeps: the bits of its state's "_StockProps", in the order their
// values follow in the stream form.
#define STOCKPROP_BACKCOLOR 0x00000001u
#define STOCKPROP_FORECOLOR 0x00000002u
#define STOCKPROP_FONT 0x00000004u
#define STOCKPROP_ALL (STOCKPROP_BACKCOLOR | STOCKPROP_FORECOLOR | STOCKPROP_FONT)

// The colour an OLE_COLOR stands for: 0x80 in the high byte names a system colour by its low
// byte (COLOR_WINDOW ...), 0x00 and 0x02 give an RGB value, 0x01 a palette index. S_OK with the
// colour; E_INVALIDARG for any other high byte or a system colour index beyond the table, and
// for a palette index (there is no palette here); the colour is then black.
QX_EXPORT HRESULT OleTranslateColor(OLE_COLOR color, HPALETTE palette, COLORREF* result);

// What a font object holds, the face as UTF-8.
struct SFontDescription
{
    std::string face;
    LONGLONG size = 0; // points times 10000
    SHORT weight = FW_NORMAL;
    SHORT charset = DEFAULT_CHARSET;
    BOOL italic = FALSE;
    BOOL underline = FALSE;
    BOOL strike = FALSE;
};
// FALSE for no font.
QX_EXPORT BOOL DescribeFont(IFont* font, SFontDescription& description);

// A control's font: a font object of its own (never the container's: a change of the ambient
// font object does not move it) and the font handle made from it for drawing, made again after
// every change.
class QX_EXPORT CFontHolder
{
public:
    CFontHolder() = default;
    ~CFontHolder();
    CFontHolder(const CFontHolder&) = delete;
    CFontHolder& operator=(const CFontHolder&) = delete;

    // A copy of the ambient font when one is given, else a font of the description (null: the
    // default description, 8 points of the drawing layer's default face).
    void InitializeFont(const FONTDESC* desc = nullptr, IDispatch* ambient = nullptr);
    // Takes a copy of the font (any object answering IFont); FALSE, keeping the font held, when
    // it answers no IFont or cannot be copied.
    BOOL SetFont(IUnknown* font);
    // Takes this font object as it is (no copy; one reference added); null releases the font.
    void AttachFont(IFont* font);
    void ReleaseFont();

    // The font object (no reference added), null before InitializeFont.
    IFont* GetFont() const { return m_pFont; }
    // The font's automation object with a reference, or null.
    IFontDisp* GetFontDispatch() const;
    // The font handle for drawing (the holder owns it), null when no font is held.
    HFONT GetFontHandle();
    // The font's description as the drawing layer's LOGFONT (height in pixels of the screen, as
    // a character height); FALSE when no font is held.
    BOOL GetLogFont(LOGFONTA* font) const;
    // Selects the font into the DC; the font selected before (to select back), or null.
    CFont* Select(CDC* dc);

    // Points times 10000 of the default description.
    static constexpr LONGLONG kDefaultSize = 80000;

private:
    IFont* m_pFont = nullptr;
    HFONT m_hFont = nullptr;
};

#endif
