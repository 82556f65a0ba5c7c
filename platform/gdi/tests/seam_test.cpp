// The window layer's entry: a DC over a window's image, with an origin and a clip.
#include "gditest.h"

#include <cstring>

namespace {

// CreateSurfaceDC shifts device coordinates by the origin and clips in device coordinates, so
// device (0,0) lands on image (10,5) and only device x 0..7 can be drawn.
TEST(SurfaceDc, OriginAndClipPlaceEveryDrawing)
{
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(0xFFFFFFFF);
    // Device (0,0) at image (10,5); only device x < 8 may be touched.
    HDC dc = CreateSurfaceDC(&image, POINT{10, 5}, QRegion(0, 0, 8, 100));
    ASSERT_NE(dc, nullptr);
    // FromHandle returns the same temporary wrapper each time it is asked about this DC.
    CDC* cdc = CDC::FromHandle(dc);
    ASSERT_NE(cdc, nullptr);
    EXPECT_EQ(cdc->GetSafeHdc(), dc);
    EXPECT_EQ(CDC::FromHandle(dc), cdc) << "one temporary wrapper per DC";

    // The fill is 20 by 4 at device (0,0). Clipping cuts it to device x 0..7, which is image x
    // 10..17 on rows 5..8.
    cdc->FillSolidRect(0, 0, 20, 4, RGB(255, 0, 0));
    EXPECT_EQ(image.pixel(10, 5), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(17, 8), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(18, 5), qRgb(255, 255, 255)) << "clipped at device x 8";
    EXPECT_EQ(image.pixel(9, 5), qRgb(255, 255, 255)) << "left of the origin";
    EXPECT_EQ(image.pixel(10, 9), qRgb(255, 255, 255)) << "bottom edge exclusive";
    EXPECT_TRUE(DeleteDC(dc));
    // Once the DC is deleted, FromHandle no longer knows its handle.
    EXPECT_EQ(CDC::FromHandle(dc), nullptr);
}

TEST(SurfaceDc, RefusesWhatItCannotDrawOn)
{
    // An indexed image, a null pointer and a null image all yield no DC.
    QImage indexed(8, 8, QImage::Format_Indexed8);
    EXPECT_EQ(CreateSurfaceDC(&indexed, POINT{0, 0}, QRegion()), nullptr);
    EXPECT_EQ(CreateSurfaceDC(nullptr, POINT{0, 0}, QRegion()), nullptr);
    QImage null;
    EXPECT_EQ(CreateSurfaceDC(&null, POINT{0, 0}, QRegion()), nullptr);
}

TEST(SurfaceDc, FollowsTheImageWhenItIsResized)
{
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(0xFFFFFFFF);
    HDC dc = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
    // The DC draws on the image object it was given, so replacing that object with a larger image
    // is followed: (22,22) could not exist in the old 10 by 10 image.
    image = QImage(30, 30, QImage::Format_RGB32);
    image.fill(0xFFFFFFFF);
    RECT r{20, 20, 25, 25};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(image.pixel(22, 22), qRgb(0, 0, 0));
    DeleteDC(dc);
}

TEST(CdcWrapper, AttachDetachAndDestructionOwnTheHandle)
{
    QImage image(8, 8, QImage::Format_RGB32);
    HDC dc = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
    {
        CDC wrapper;
        // While attached, this wrapper is what FromHandle returns. Detach hands the handle back
        // and empties the wrapper, after which FromHandle gives some other wrapper.
        EXPECT_TRUE(wrapper.Attach(dc));
        EXPECT_EQ(CDC::FromHandle(dc), &wrapper) << "the attached wrapper is the permanent one";
        EXPECT_EQ(wrapper.Detach(), dc);
        EXPECT_EQ(wrapper.GetSafeHdc(), nullptr);
        EXPECT_NE(CDC::FromHandle(dc), &wrapper);
    }
    // A nonzero object type means the handle is still live.
    EXPECT_NE(GetObjectType(dc), 0u) << "a detached wrapper leaves the DC alive";
    {
        CDC owner;
        // The owner's destructor deletes the attached DC. The handle is then dead, so a second
        // DeleteDC fails.
        owner.Attach(dc);
    }
    EXPECT_EQ(GetObjectType(dc), 0u) << "an attached wrapper deletes its DC";
    EXPECT_FALSE(DeleteDC(dc));
}

class SeamDrawing : public SurfaceTest
{
};

TEST_F(SeamDrawing, StockObjectsSelectAndComeBack)
{
    CDC* dc = CDC::FromHandle(m_dc);
    // SelectStockObject returns the previous object as a wrapper. A fresh DC starts with the black
    // pen and the white brush.
    CGdiObject* oldPen = dc->SelectStockObject(NULL_PEN);
    ASSERT_NE(oldPen, nullptr);
    EXPECT_EQ(oldPen->m_hObject, GetStockObject(BLACK_PEN)) << "a new DC draws with the black pen";
    CGdiObject* oldBrush = dc->SelectStockObject(BLACK_BRUSH);
    EXPECT_EQ(oldBrush->m_hObject, GetStockObject(WHITE_BRUSH));
    // Putting the old pen back returns the NULL_PEN that was selected in its place.
    EXPECT_EQ(dc->SelectObject(oldPen)->m_hObject, GetStockObject(NULL_PEN));
    EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_PEN))) << "stock objects are never deleted";
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), DWORD(OBJ_PEN));
}

TEST_F(SeamDrawing, SaveAndRestoreBringBackSelectionAndAttributes)
{
    CDC* dc = CDC::FromHandle(m_dc);
    dc->SetTextColor(RGB(1, 2, 3));
    // Save levels count from 1. Restoring level 1 also discards level 2, so the stack is empty
    // afterwards and both -1 and 0 fail.
    int level = dc->SaveDC();
    EXPECT_EQ(level, 1);
    dc->SelectStockObject(WHITE_PEN);
    dc->SetTextColor(RGB(9, 9, 9));
    dc->SetBkMode(TRANSPARENT);
    EXPECT_EQ(dc->SaveDC(), 2);
    EXPECT_TRUE(dc->RestoreDC(level)) << "restoring an older level drops the newer ones";
    EXPECT_EQ(dc->GetTextColor(), RGB(1, 2, 3));
    EXPECT_EQ(dc->GetBkMode(), OPAQUE);
    EXPECT_EQ(GetCurrentObject(m_dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_FALSE(dc->RestoreDC(-1)) << "nothing saved any more";
    EXPECT_FALSE(dc->RestoreDC(0));
}

TEST_F(SeamDrawing, LineToLeavesOutTheLastPixel)
{
    CDC* dc = CDC::FromHandle(m_dc);
    // The line covers x 2..9. The current position ends on (10,3), so the next segment begins by
    // drawing that pixel.
    dc->MoveTo(2, 3);
    dc->LineTo(10, 3);
    EXPECT_EQ(At(2, 3), RGB(0, 0, 0));
    EXPECT_EQ(At(9, 3), RGB(0, 0, 0));
    EXPECT_EQ(At(10, 3), RGB(255, 255, 255));
    EXPECT_EQ(dc->GetCurrentPosition(), CPoint(10, 3));
    dc->LineTo(10, 8);
    EXPECT_EQ(At(10, 3), RGB(0, 0, 0)) << "the next segment starts on it";
    EXPECT_EQ(At(10, 7), RGB(0, 0, 0));
    EXPECT_EQ(At(10, 8), RGB(255, 255, 255));
}

TEST_F(SeamDrawing, FillRectTakesBrushesAndSystemColourIndices)
{
    CDC* dc = CDC::FromHandle(m_dc);
    CBrush red(RGB(255, 0, 0));
    CRect rect(1, 1, 4, 4);
    dc->FillRect(&rect, &red);
    EXPECT_EQ(At(1, 1), RGB(255, 0, 0));
    EXPECT_EQ(At(3, 3), RGB(255, 0, 0));
    EXPECT_EQ(At(4, 4), RGB(255, 255, 255));
    RECT face{5, 5, 7, 7};
    // A brush argument may instead be a system colour index plus one, and then the fill uses
    // GetSysColor of that index.
    FillRect(m_dc, &face, reinterpret_cast<HBRUSH>(uintptr_t(COLOR_BTNFACE + 1)));
    EXPECT_EQ(At(5, 5), GetSysColor(COLOR_BTNFACE));
}

TEST_F(SeamDrawing, FillSolidRectLeavesTheBackgroundColourSet)
{
    CDC* dc = CDC::FromHandle(m_dc);
    // FillSolidRect leaves its colour as the DC's background colour rather than restoring the old
    // one.
    dc->FillSolidRect(CRect(0, 0, 2, 2), RGB(0, 128, 0));
    EXPECT_EQ(At(1, 1), RGB(0, 128, 0));
    EXPECT_EQ(dc->GetBkColor(), RGB(0, 128, 0));
}

TEST_F(SeamDrawing, TextOutDrawsInTheTextColourOverAnOpaqueCell)
{
    CDC* dc = CDC::FromHandle(m_dc);
    dc->SetTextColor(RGB(0, 0, 255));
    dc->SetBkColor(RGB(255, 255, 0));
    // In the default OPAQUE mode the whole text cell is filled with the background colour, and the
    // glyph is drawn over it in the text colour.
    dc->TextOut(2, 2, "W", 1);
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32(m_dc, "W", 1, &extent));
    EXPECT_GT(extent.cx, 4);
    EXPECT_GT(extent.cy, 8);
    EXPECT_EQ(At(2, 2), RGB(255, 255, 0)) << "the cell's corner is background";
    EXPECT_EQ(At(2 + extent.cx, 2), RGB(255, 255, 255)) << "nothing right of the cell";
    int blue = 0;
    for (int y = 2; y < 2 + extent.cy; ++y) {
        // Counting the blue pixels inside the cell checks that a glyph was drawn without depending
        // on its exact shape.
        for (int x = 2; x < 2 + extent.cx; ++x) blue += At(x, y) == RGB(0, 0, 255);
    }
    EXPECT_GT(blue, 4) << "the glyph is drawn";
    dc->SetBkMode(TRANSPARENT);
    // In TRANSPARENT mode the cell is not filled, so its corner pixel stays white.
    dc->TextOut(30, 30, "W", 1);
    EXPECT_EQ(At(30, 30), RGB(255, 255, 255)) << "a transparent cell leaves the background";
}

} // namespace

namespace {

TEST(Wrappers, LetGoOfAHandleDeletedUnderThem)
{
    QImage image(8, 8, QImage::Format_RGB32);
    HDC dc = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
    {
        CPen pen(PS_SOLID, 3, RGB(1, 2, 3));
        // The pen is selected and then deleted through its raw handle. Deletion clears the
        // wrapper's handle and removes it from FromHandle's map, even though the DC still holds
        // the pen.
        SelectObject(dc, pen);
        HGDIOBJ handle = pen.m_hObject;
        // Deleted behind the wrapper's back while the DC still holds the pen.
        EXPECT_TRUE(DeleteObject(handle));
        EXPECT_EQ(pen.m_hObject, nullptr) << "the wrapper no longer names a dead handle";
        EXPECT_EQ(CGdiObject::FromHandle(handle), nullptr);
    }
    SelectObject(dc, GetStockObject(BLACK_PEN)); // the DC lets go of the pen last
    {
        CDC wrapper;
        wrapper.Attach(dc);
        // Deleting the DC under an attached wrapper empties m_hDC, so the wrapper's destructor has
        // nothing left to delete.
        EXPECT_TRUE(DeleteDC(dc));
        EXPECT_EQ(wrapper.m_hDC, nullptr);
    }
}

} // namespace
