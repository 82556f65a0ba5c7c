/* The OLE font object: a font as a component, what a container hands a control as its ambient
 * font and a control keeps as its font property. It holds a description only (face, size in
 * points, weight, style, character set); the drawing layer makes the real font from it. */
#ifndef QX_COM_OLEFONT_H
#define QX_COM_OLEFONT_H

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/variant.h"

#ifdef __cplusplus

DEFINE_GUID(IID_IFont, 0xBEF6E002, 0xA874, 0x101A, 0x8B, 0xBA, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB);
DEFINE_GUID(IID_IFontDisp, 0xBEF6E003, 0xA874, 0x101A, 0x8B, 0xBA, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB);

/* Dispids of the font's properties through IFontDisp. */
#define DISPID_FONT_NAME 0
#define DISPID_FONT_SIZE 2
#define DISPID_FONT_BOLD 3
#define DISPID_FONT_ITAL 4
#define DISPID_FONT_UNDER 5
#define DISPID_FONT_STRIKE 6
#define DISPID_FONT_WEIGHT 7
#define DISPID_FONT_CHARSET 8

/* A face name longer than this is refused (E_INVALIDARG). */
constexpr UINT kMaxFontNameLength = 255;

typedef struct tagFONTDESC
{
    UINT cbSizeofstruct; /* sizeof(FONTDESC) */
    LPOLESTR lpstrName;  /* null: the empty face, which the drawing layer takes as its default */
    CY cySize;           /* points times 10000 */
    SHORT sWeight;       /* 0 to 1000; 700 bold, 400 normal */
    SHORT sCharset;
    BOOL fItalic;
    BOOL fUnderline;
    BOOL fStrikethrough;
} FONTDESC, *LPFONTDESC;

struct IFont : public IUnknown
{
    QX_INTERFACE(IFont, IUnknown, IID_IFont)

    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    /* Points times 10000; a size that is not positive is refused (E_INVALIDARG). */
    virtual HRESULT get_Size(CY* size) = 0;
    virtual HRESULT put_Size(CY size) = 0;
    /* Bold is a weight above 550; setting it makes the weight 700, clearing it 400. */
    virtual HRESULT get_Bold(BOOL* bold) = 0;
    virtual HRESULT put_Bold(BOOL bold) = 0;
    virtual HRESULT get_Italic(BOOL* italic) = 0;
    virtual HRESULT put_Italic(BOOL italic) = 0;
    virtual HRESULT get_Underline(BOOL* underline) = 0;
    virtual HRESULT put_Underline(BOOL underline) = 0;
    virtual HRESULT get_Strikethrough(BOOL* strike) = 0;
    virtual HRESULT put_Strikethrough(BOOL strike) = 0;
    /* 0 to 1000, else E_INVALIDARG. */
    virtual HRESULT get_Weight(SHORT* weight) = 0;
    virtual HRESULT put_Weight(SHORT weight) = 0;
    virtual HRESULT get_Charset(SHORT* charset) = 0;
    virtual HRESULT put_Charset(SHORT charset) = 0;
    /* A new font object with the same description, one reference for the caller. */
    virtual HRESULT Clone(IFont** font) = 0;
    /* S_OK when the other font has the same description, S_FALSE otherwise. */
    virtual HRESULT IsEqual(IFont* other) = 0;
};

/* The font's automation: Name, Size (points, as a double), Bold, Italic, Underline,
 * Strikethrough, Weight, Charset under the DISPID_FONT_ ids. */
struct IFontDisp : public IDispatch
{
    QX_INTERFACE(IFontDisp, IDispatch, IID_IFontDisp)
};

/* A font object from the description, answering iid (IID_IFont, IID_IFontDisp, IID_IDispatch),
 * one reference for the caller. E_INVALIDARG for a description the object refuses (a wrong
 * cbSizeofstruct, a size that is not positive, a weight beyond 1000, a name too long). */
QX_EXPORT HRESULT OleCreateFontIndirect(const FONTDESC* desc, REFIID iid, void** font);

#endif

#endif
