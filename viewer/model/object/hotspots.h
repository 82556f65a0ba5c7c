// Hot spots: small clickable areas of a form object. A bitmap hot spot shows a bitmap of the
// module's resources at one of nine places on the object (a help or zoom button); a
// whole-object hot spot covers the object itself. The object draws them after itself and asks
// them first when the mouse hits it; a hit hands the hot spot's command to the object's
// OnHotSpot.
#ifndef QX_MODEL_OBJECT_HOTSPOTS_H
#define QX_MODEL_OBJECT_HOTSPOTS_H

#include "archive/collections.h"
#include "gdi/dc.h"
#include "gdi/gdiobj.h"
#include "gdi/geometry.h"

class CHyperOb;

// Where the module's bitmap resources come from: the viewer module installs its loader; until
// then (and for an id it does not know) there is no bitmap. The caller owns what it returns.
typedef HBITMAP (*BITMAPLOADERPROC)(UINT id);
void SetModuleBitmapLoader(BITMAPLOADERPROC loader);
HBITMAP LoadModuleBitmap(UINT id);

class CHotSpotOb : public CObject
{
    DECLARE_DYNAMIC(CHotSpotOb)
public:
    // Places on the owner's rectangle: horizontal by code % 3 (left, centre, right), vertical by
    // code / 3 (top, bottom, middle).
    enum {
        TopLeft = 0,
        TopCentre,
        TopRight,
        BottomLeft,
        BottomCentre,
        BottomRight,
        MiddleLeft,
        Centre,
        MiddleRight,
    };

    // A bitmap hot spot: the bitmap resource of the command id, placed by the position code
    // and offsets (device units) at the first Reposition. A missing bitmap makes a hot spot of
    // size 0 that draws nothing and is never hit.
    CHotSpotOb(UINT commandId, int position, int offsetX, int offsetY, UINT message, CHyperOb* owner);
    // A whole-object hot spot: command -1, the size of the owner's rectangle now.
    CHotSpotOb(UINT message, CHyperOb* owner);
    ~CHotSpotOb() override;

    // Copies the bitmap to the position; a whole-object hot spot draws nothing.
    virtual void Draw(CDC* dc);
    // A point from the position to position + size, both ends included, hits. With act, a hit
    // answers the owner's OnHotSpot; without, 1. No hit: 0.
    virtual int HitTest(int x, int y, UINT message, BOOL act);
    // Follows the owner's rectangle.
    virtual void Reposition();
    virtual CRect GetRect() const;

    BOOL HasBitmap() const { return m_bitmap.GetSafeHandle() != nullptr; }

    CHyperOb* m_owner; // not owned
    // For a bitmap hot spot also the bitmap's resource id; -1 for a whole-object one.
    LONG m_commandId;
    int m_position;
    int m_offsetX;
    int m_offsetY;
    // The mouse message it was made for; the owner's OnHotSpot gets the actual one.
    UINT m_message;
    CSize m_size;
    CPoint m_point;

private:
    CDC m_memoryDC;
    CBitmap m_bitmap;
    HGDIOBJ m_previousBitmap = nullptr;
};

// Owned hot spots in drawing and hit-test order.
class CHotSpotArray : public CObArray
{
    DECLARE_DYNAMIC(CHotSpotArray)
public:
    CHotSpotArray();
    ~CHotSpotArray() override;
    CHotSpotArray(const CHotSpotArray&) = delete;
    CHotSpotArray& operator=(const CHotSpotArray&) = delete;

    CHotSpotOb* GetHotSpot(INT_PTR index) const { return static_cast<CHotSpotOb*>(GetAt(index)); }

    virtual void DrawAll(CDC* dc);
    // The first non-zero answer of the hot spots in order; 0 when none answers.
    virtual int HitTest(int x, int y, UINT message, BOOL act);
    virtual void RepositionAll();
    // Deletes every hot spot and empties the array.
    virtual void RemoveAll();
};

#endif
