// CExtDib: the picture of a form object. Its bits are stored in the form file (kinds 1 and 2),
// or it names a file read when the form loads (kind 3), or a bitmap of the resource module
// ("*" and an identifier or a name). It may have a transparent colour, and it is drawn at its
// own size, stretched or tiled.
#ifndef QX_MODEL_DRAW_EXTDIB_H
#define QX_MODEL_DRAW_EXTDIB_H

#include "model/draw/dib.h"

// String ids of the resource module: the message for a picture file that cannot be read (one
// insert: the name) and the bitmap shown for an empty picture.
constexpr UINT IDS_PICTURE_UNREADABLE = 26650;
constexpr UINT IDB_PICTURE_PLACEHOLDER = 27915;

// Bitmaps of the resource module, by number (name null) or by name; the caller deletes the
// bitmap. Until a loader is set, none is found (the placeholder is then a built-in one).
typedef HBITMAP (*PICTURERESOURCEPROC)(UINT id, LPCTSTR name);
void SetPictureResourceLoader(PICTURERESOURCEPROC loader);
HBITMAP LoadPictureResource(UINT id, LPCTSTR name);

// Where the message of a picture that cannot be read goes (the window layer's message box);
// until a handler is set it is traced.
typedef void (*PICTUREMESSAGEPROC)(LPCTSTR text);
void SetPictureMessageHandler(PICTUREMESSAGEPROC handler);

class CExtDib : public CDib
{
    DECLARE_SERIAL(CExtDib)
public:
    enum : WORD { kindNone = 0, kindEmbedded = 1, kindEmbedded2 = 2, kindFile = 3 };

    // Empty, kind 0, no name, no transparent colour; reads PNG, JPEG and GIF files through
    // the loader hook.
    CExtDib();
    ~CExtDib() override;

    // Record: version tag 0, kind (WORD), name (archive string), a reserved BYTE 0, the
    // transparent colour (DWORD; read only behind a tag), and for kinds 1 and 2 the picture's
    // record. A kind-3 record reads its file at once (no message); a file that cannot be read
    // leaves the picture empty and the kind and name as recorded.
    void Serialize(CArchive& ar) override;
    // An empty picture gives the placeholder bitmap.
    CBitmap* CreateDDB(CDC* dc, CSize& size) override;
    BOOL HasColourKey() const override { return m_transparent != CLR_INVALID; }

    // Reads the picture named: "*" and digits a resource bitmap by number, "*" and a name by
    // name; any other name a file under the forms folder (confined, see picturepath.h). FALSE
    // when the resource or the file cannot be had (nothing changes), and, with showError set,
    // when the file is no readable picture (the message is shown; the picture is empty).
    // Otherwise TRUE: kind and name become the given ones, and a transparent colour the file
    // reported (icons, transparent pixels) becomes the picture's when it is one of the 16
    // candidates.
    virtual BOOL LoadPicture(LPCTSTR name, WORD kind, BOOL showError);
    // Kind, name, transparent colour, hooks, and for kinds other than 0 the picture.
    virtual void CopyFrom(const CExtDib& other);
    // Kind, name (exact) and transparent colour equal, and for kinds other than 0 the same bytes.
    virtual BOOL IsEqual(const CExtDib& other) const;
    virtual BOOL IsDifferent(const CExtDib& other) const { return !IsEqual(other); }

    // Draws the picture held by pictureDC (size s) at p in the size d: copied, stretched, or over
    // the tile rectangle in tiles of the picture on a grid of multiples of s (offset by d without
    // a transparent colour), cut at the rectangle's edges; pixels of the transparent colour k
    // (CLR_INVALID: none) leave the target as it was, except on a printer, which gets the
    // picture opaque.
    static void DrawTiled(CDC* pictureDC, CPoint p, CSize s, CSize d, COLORREF k, CDC* target,
                          const CRect* tile);
    static void DrawTiledAtSize(CDC* pictureDC, CPoint p, CSize s, COLORREF k, CDC* target, const CRect* tile)
    {
        DrawTiled(pictureDC, p, s, s, k, target, tile);
    }

    WORD m_kind = kindNone;
    CString m_name;
    COLORREF m_transparent = CLR_INVALID;
};

// The placeholder of an empty picture: the resource module's, else a built-in 32 x 32 one.
HBITMAP MakePlaceholderBitmap();

#endif
