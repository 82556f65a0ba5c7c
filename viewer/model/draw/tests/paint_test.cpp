// The object base painting on a real surface: a turned object drawn as its hatched outline,
// the transparent form as a bare outline, the selection mark, hidden objects, and pen and
// hatch values from a form that no pen or brush can take.
#include "picturefixtures.h"

#include "model/object/drawob.h"

namespace {

// A turnable drawn object that answers its hatch and draws its turned outline, as the drawn
// classes of the form do when turned.
class CHatchedOb : public CHyperDrawOb
{
public:
    BOOL CanRotate() const override { return TRUE; }
    BOOL GetHatchStyle(LONG* hatch) override
    {
        if (hatch != nullptr)
            *hatch = m_hatchStyle;
        return TRUE;
    }
    void Draw(CDC* dc) override
    {
        ++m_draws;
        DrawRotated(dc);
    }
    int m_draws = 0;
};

class PaintTest : public CPictureSurface
{
protected:
    PaintTest() : CPictureSurface(100, 100)
    {
        FillSolidRect(0, 0, 100, 100, kBack);
        m_object.SetRect(CRect(20, 20, 80, 80));
        m_object.SetAngle(45.0);
        m_object.UpdateRotatedBounds();
        m_object.m_foreColor = kRed;
        m_object.m_backColor = kYellow;
        m_object.m_hatchStyle = HS_HORIZONTAL;
    }
    CHatchedOb m_object;
};

TEST_F(PaintTest, ATurnedObjectIsItsHatchedOutline)
{
    ASSERT_TRUE(m_object.IsRotated());
    m_object.Paint(Dc());
    EXPECT_EQ(m_object.m_draws, 1);
    // The corners of the unturned square lie outside the diamond: untouched.
    for (CPoint corner : {CPoint(22, 22), CPoint(77, 22), CPoint(22, 77), CPoint(77, 77)})
        EXPECT_EQ(At(corner.x, corner.y), kBack) << corner.x << "," << corner.y;
    // Inside, every eighth row is a hatch line in the fore colour, the others the back colour.
    int lines = 0;
    for (int y = 42; y < 58; ++y) {
        const COLORREF row = At(44, y);
        EXPECT_TRUE(row == kRed || row == kYellow) << y;
        for (int x = 40; x < 60; ++x)
            EXPECT_EQ(At(x, y), row) << x << "," << y;
        lines += row == kRed;
    }
    EXPECT_EQ(lines, 2);
    // The outline is drawn with the pen in the fore colour from the first point on.
    const CPoint first = m_object.GetRotatedOutline().front();
    EXPECT_EQ(At(first.x, first.y), kRed);
}

TEST_F(PaintTest, ATransparentObjectIsABareOutline)
{
    m_object.m_backColor = COLORREF(-1);
    m_object.Paint(Dc());
    const CPoint first = m_object.GetRotatedOutline().front();
    EXPECT_EQ(At(first.x, first.y), kRed);
    for (int y = 42; y < 58; ++y)
        EXPECT_EQ(At(50, y), kBack) << y;
}

TEST_F(PaintTest, ASelectedObjectIsMarkedAndAHiddenOneNotDrawn)
{
    m_object.m_selected = TRUE;
    m_object.Paint(Dc());
    EXPECT_EQ(m_object.m_draws, 0);
    // The mark covers the object's rectangle: the turned shape's bounding box.
    CRect box;
    m_object.GetDeviceRect(box, Dc());
    EXPECT_EQ(At(box.left, box.top), ::GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(At(box.right - 1, box.bottom - 1), ::GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(At(box.right, box.top), kBack);

    FillSolidRect(0, 0, 100, 100, kBack);
    m_object.m_selected = FALSE;
    m_object.m_visible.SetText(0, "0");
    m_object.Paint(Dc());
    EXPECT_EQ(m_object.m_draws, 0);
    EXPECT_EQ(At(50, 50), kBack);
}

TEST_F(PaintTest, PenAndHatchValuesNoPenOrBrushTakesDrawNothingHarmful)
{
    struct Case
    {
        const char* name;
        LONG penStyle, penWidth, hatch;
    };
    for (const Case& c :
         {Case{"hatch 77", PS_SOLID, 1, 77}, Case{"hatch -1", PS_SOLID, 1, -1},
          Case{"pen style 1234", 1234, 1, HS_CROSS}, Case{"pen 100000 wide", PS_SOLID, 100000, 99},
          Case{"pen -5 wide", PS_DASH, -5, 99}}) {
        FillSolidRect(0, 0, 100, 100, kBack);
        m_object.m_penStyle = c.penStyle;
        m_object.m_penWidth = c.penWidth;
        m_object.m_hatchStyle = c.hatch;
        m_object.Paint(Dc());
        EXPECT_EQ(Dc()->GetBkMode(), OPAQUE) << c.name;
        EXPECT_NE(::GetCurrentObject(m_dc, OBJ_BRUSH), nullptr) << c.name;
    }
}

} // namespace
