// Pictures: the record with and without its tag, the layouts drawn on a surface (corner,
// centred, stretched, own size), a turned picture with a transparent colour, fitting to the
// picture and the layout lock, and the Bitmap property through the confined picture loader.
#include "drawnfixtures.h"

#include "objects/bitmapob.h"

#include "archive/file.h"
#include "kernel/testing/tempdir.h"

#include <fstream>

namespace {

constexpr COLORREF kMagenta = RGB(255, 0, 255);

// A picture of one colour with a square of another in the middle.
Bytes Framed(int size, uint32_t outer, uint32_t inner, int margin)
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool in = x >= margin && y >= margin && x < size - margin && y < size - margin;
            pixels.push_back(in ? inner : outer);
        }
    return Bmp24(size, size, pixels);
}

Bytes BitmapRecord(bool tagged, const Bytes& block, DWORD layout = 6)
{
    CRecordBuilder b;
    ObjectShare(b, RECT{10, 10, 110, 60});
    if (tagged)
        b.Tag(0);
    b.Dword(0x00ABCDEF);
    PictureRecord(b, block, 0x0000FF00);
    return b.Dword(layout);
}

TEST(BitmapRecord, ReadWithAndWithoutItsTag)
{
    const Bytes block = Halves(4, 2);
    for (bool tagged : {true, false}) {
        SCOPED_TRACE(tagged ? "tagged" : "no tag");
        const Bytes bytes = BitmapRecord(tagged, block);
        CBitmapOb bitmap;
        LoadRecord(bytes, bitmap);
        EXPECT_EQ(bitmap.m_backColor, COLORREF(0x00ABCDEF));
        EXPECT_EQ(bitmap.m_layout, 6);
        EXPECT_EQ(bitmap.m_picture.m_kind, CExtDib::kindEmbedded);
        EXPECT_EQ(bitmap.m_picture.m_transparent, COLORREF(0x0000FF00));
        EXPECT_EQ(bitmap.m_picture.GetSize(), CSize(4, 2));
        // Always stored behind its tag.
        EXPECT_EQ(Hex(StoreRecord(bitmap)), Hex(BitmapRecord(true, block)));
        CBitmapOb cut;
        ExpectCutsEndInEndOfFile(bytes, RecordLoader(cut));
    }
}

// A picture object in a stand-in view, drawn on a grey surface.
class BitmapDrawTest : public CDrawSurface
{
protected:
    BitmapDrawTest()
    {
        m_bitmap.SetOwner(&m_stage.view);
        m_bitmap.SetRect(CRect(20, 20, 120, 70));
    }
    void Load(const Bytes& block, DWORD transparent = 0xFFFFFFFF)
    {
        CRecordBuilder b;
        PictureRecord(b, block, transparent);
        LoadRecord(b, m_bitmap.m_picture);
    }
    void Draw()
    {
        Clear(kGrey);
        SetZoom(100);
        m_bitmap.Paint(Dc());
    }
    static constexpr COLORREF kGrey = RGB(128, 128, 128);
    CObjectStage m_stage;
    CBitmapOb m_bitmap;
};

TEST_F(BitmapDrawTest, Layouts)
{
    Load(Halves(10, 10));
    struct Case
    {
        LONG layout;
        CPoint red, blue;
        CPoint grey[2];
    };
    // The object is (20, 20) to (120, 70).
    for (const Case& c : {Case{0, {20, 20}, {29, 29}, {{30, 20}, {20, 30}}},
                          Case{2, {110, 60}, {119, 69}, {{109, 69}, {119, 59}}},
                          Case{6, {65, 40}, {74, 49}, {{64, 45}, {70, 39}}},
                          Case{255, {65, 40}, {74, 49}, {{75, 45}, {70, 50}}},
                          Case{8, {20, 20}, {119, 69}, {{19, 40}, {120, 40}}}}) {
        SCOPED_TRACE("layout " + std::to_string(c.layout));
        m_bitmap.m_layout = c.layout;
        m_stage.view.m_layoutLocked = TRUE;
        Draw();
        EXPECT_EQ(At(c.red.x, c.red.y), kRed);
        EXPECT_EQ(At(c.blue.x, c.blue.y), kBlue);
        for (CPoint p : c.grey)
            EXPECT_EQ(At(p.x, p.y), kGrey) << p.x << "," << p.y;
    }
    // Stretched: the halves meet in the middle of the object.
    m_bitmap.m_layout = 8;
    Draw();
    EXPECT_EQ(At(68, 45), kRed);
    EXPECT_EQ(At(71, 45), kBlue);
}

TEST_F(BitmapDrawTest, AtEachZoomAndPrinted)
{
    Load(Halves(10, 10));
    m_bitmap.m_layout = CBitmapOb::LayoutTopLeft;
    m_stage.view.m_layoutLocked = TRUE;
    // The picture (20, 20) to (30, 30) in logical units.
    for (int zoom : {100, 75, 50}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        Clear(kGrey);
        m_stage.view.m_zoom = zoom;
        SetZoom(zoom);
        m_bitmap.Paint(Dc());
        auto d = [zoom](int v) { return v * zoom / 100; };
        EXPECT_EQ(At(d(20), d(20)), kRed);
        EXPECT_EQ(At(d(30) - 1, d(30) - 1), kBlue);
        EXPECT_EQ(At(d(30) + 1, d(25)), kGrey);
        EXPECT_EQ(At(d(20) - 1, d(25)), kGrey);
    }
    // On screen the transparent colour shows what lies below; a printer gets the picture whole.
    // A changed picture is taken at the next invalidation.
    Load(Framed(10, 0x00FF00, 0xFF00FF, 3), kMagenta);
    m_stage.view.m_zoom = 100;
    m_bitmap.Invalidate(1, nullptr);
    Draw();
    EXPECT_EQ(At(25, 25), kGrey);
    EXPECT_EQ(At(20, 20), kGreen);
    SetPrinting(TRUE);
    Draw();
    SetPrinting(FALSE);
    EXPECT_EQ(At(25, 25), kMagenta);
    EXPECT_EQ(At(20, 20), kGreen);
}

TEST_F(BitmapDrawTest, ALargerPictureIsCutAtTheRightAndBottom)
{
    Load(Halves(300, 100));
    for (LONG layout : {0, 2}) {
        SCOPED_TRACE("layout " + std::to_string(layout));
        m_bitmap.m_layout = layout;
        Draw();
        // The limited size is the object's: the picture's top-left part fills it.
        EXPECT_EQ(At(20, 20), kRed);
        EXPECT_EQ(At(119, 69), kRed);
        EXPECT_EQ(At(120, 45), kGrey);
        EXPECT_EQ(At(60, 70), kGrey);
    }
}

TEST_F(BitmapDrawTest, OwnSizeFitsTheObjectUnlessTheLayoutIsLocked)
{
    Load(Halves(10, 8));
    m_bitmap.m_layout = CBitmapOb::LayoutCentred;
    m_bitmap.Invalidate(1, nullptr);
    EXPECT_EQ(m_bitmap.EnsureTransform()->m_rect, CRect(20, 20, 120, 70));

    m_bitmap.m_layout = CBitmapOb::LayoutOwnSize;
    m_stage.view.m_layoutLocked = TRUE;
    m_bitmap.Invalidate(1, nullptr);
    EXPECT_EQ(m_bitmap.EnsureTransform()->m_rect, CRect(20, 20, 120, 70));

    m_stage.view.m_layoutLocked = FALSE;
    m_bitmap.Invalidate(1, nullptr);
    EXPECT_EQ(m_bitmap.EnsureTransform()->m_rect, CRect(20, 20, 30, 28));
}

TEST_F(BitmapDrawTest, ATurnedPictureShowsTheBackgroundThroughItsKeyColour)
{
    // Green with a magenta middle, magenta the transparent colour.
    Load(Framed(40, 0x00FF00, 0xFF00FF, 12), kMagenta);
    m_bitmap.m_layout = 8;
    m_bitmap.SetRect(CRect(40, 40, 80, 80));
    m_bitmap.SetAngle(45.0);
    m_bitmap.UpdateRotatedBounds();
    ASSERT_TRUE(m_bitmap.IsRotated());
    Draw();
    // The middle is the key colour: the background shows; the green frame is turned with the
    // object, and outside the diamond the background is left.
    EXPECT_EQ(At(60, 60), kGrey);
    EXPECT_EQ(At(60, 35), kGreen);
    EXPECT_EQ(At(35, 60), kGreen);
    const CRect box = m_bitmap.EnsureTransform()->m_rect;
    EXPECT_EQ(At(box.left + 1, box.top + 1), kGrey);
    EXPECT_EQ(At(box.right - 2, box.bottom - 2), kGrey);

    // Without a key colour the middle is drawn.
    m_bitmap.m_picture.m_transparent = CLR_INVALID;
    Draw();
    EXPECT_EQ(At(60, 60), kMagenta);
}

TEST(BitmapProperty, LoadsOnlyUnderTheFormsFolder)
{
    CObjectStage stage;
    qxtesting::CTempDir forms{"qxbitmapob"};
    ASSERT_FALSE(forms.Path().empty());
    stage.runtime.m_settings.m_formsFolder = forms.Path().c_str();
    {
        const Bytes block = Halves(6, 4);
        std::ofstream(forms.Path() + "/tank.bmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    }
    CBitmapOb bitmap;
    bitmap.SetOwner(&stage.view);
    // An embedded picture has no name to give.
    {
        CRecordBuilder b;
        PictureRecord(b, Halves(2, 2));
        LoadRecord(b, bitmap.m_picture);
    }
    VARIANT v = CallByName(bitmap, "Bitmap", DISPATCH_PROPERTYGET);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(v.bstrVal), "");
    VariantClear(&v);

    CallByName(bitmap, "Bitmap", DISPATCH_PROPERTYPUT, {Text("tank.bmp")});
    EXPECT_EQ(bitmap.m_picture.m_kind, CExtDib::kindFile);
    EXPECT_EQ(bitmap.m_picture.GetSize(), CSize(6, 4));
    v = CallByName(bitmap, "Bitmap", DISPATCH_PROPERTYGET);
    EXPECT_EQ(Utf8FromBstr(v.bstrVal), "tank.bmp");
    VariantClear(&v);

    // A name that leaves the folder loads nothing: the picture stays.
    for (const char* name : {"../tank.bmp", "/etc/passwd", "C:\\tank.bmp", "NUL.bmp"}) {
        CallByName(bitmap, "Bitmap", DISPATCH_PROPERTYPUT, {Text(name)});
        EXPECT_EQ(bitmap.m_picture.m_name, "tank.bmp") << name;
        EXPECT_EQ(bitmap.m_picture.GetSize(), CSize(6, 4)) << name;
    }

    // Empty empties the picture.
    CallByName(bitmap, "Bitmap", DISPATCH_PROPERTYPUT, {Text("")});
    EXPECT_EQ(bitmap.m_picture.m_kind, CExtDib::kindNone);
    EXPECT_EQ(bitmap.m_picture.GetDataSize(), 0u);
    v = CallByName(bitmap, "Bitmap", DISPATCH_PROPERTYGET);
    EXPECT_EQ(Utf8FromBstr(v.bstrVal), "");
    VariantClear(&v);

    CallByName(bitmap, "TransparentColor", DISPATCH_PROPERTYPUT, {Long(0x00FF00FF)});
    EXPECT_EQ(bitmap.m_picture.m_transparent, COLORREF(0x00FF00FF));
    CallByName(bitmap, "Layout", DISPATCH_PROPERTYPUT, {Long(8)});
    EXPECT_EQ(bitmap.m_layout, 8);
    // A picture handed over is copied; anything else is left.
    CExtDib handed;
    {
        CRecordBuilder b;
        PictureRecord(b, Halves(8, 2));
        LoadRecord(b, handed);
    }
    bitmap.TakePicture(&handed);
    EXPECT_EQ(bitmap.m_picture.GetSize(), CSize(8, 2));
    CBasicRun other;
    bitmap.TakePicture(&other);
    EXPECT_EQ(bitmap.m_picture.GetSize(), CSize(8, 2));
    // A picture offers no colours, font or pen.
    COLORREF colour = 0;
    LONG width = 0;
    EXPECT_FALSE(bitmap.GetBackColor(colour));
    EXPECT_FALSE(bitmap.GetForeColor(colour));
    EXPECT_FALSE(bitmap.GetPenWidth(&width));
}

} // namespace
