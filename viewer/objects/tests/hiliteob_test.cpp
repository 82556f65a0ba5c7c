// Highlights: the record, creation by class name, what they paint over the page and the
// objects beneath them at each zoom, the bound on highlights stacked over one another, and
// automation.
#include "drawnfixtures.h"
#include "indicatorrecords.h"

#include "objects/borderob.h"
#include "objects/hiliteob.h"
#include "objects/rectob.h"

#include "archive/file.h"

#include "gdi/wingdi.h"

#include <memory>

namespace {

// Builds only the object share, as every record here starts, and measures it. The untagged test
// below uses it to expect the share plus 8 bytes once stored: the version tag and the colour
// DWORD.
size_t ShareLength()
{
    CRecordBuilder b;
    return IndicatorObjectShare(b, RECT{10, 20, 110, 70}).Data().size();
}

TEST(HiliteRecord, ReadsTheColourWithOrWithoutTheTag)
{
    CRecordBuilder tagged;
    // The current layout: the object share, then tag version 0, then the colour DWORD.
    IndicatorObjectShare(tagged, RECT{10, 20, 110, 70}).Tag(0).Dword(9);
    CHiliteOb hilite;
    LoadRecord(tagged, hilite);
    EXPECT_EQ(hilite.m_hiliteColor, 9);
    // The writer gives back the input byte for byte, so it always writes the tagged layout.
    EXPECT_EQ(Hex(StoreRecord(hilite)), Hex(tagged));
    // Every truncated prefix of the record must fail with end of file rather than load a partial
    // highlight.
    ExpectCutsEndInEndOfFile(tagged, RecordLoader(hilite));

    // An older record has the colour right after the object's share.
    CRecordBuilder untagged;
    IndicatorObjectShare(untagged, RECT{10, 20, 110, 70}).Dword(5);
    CHiliteOb old;
    // Starts at 99, so a callback that never reaches the assignment cannot pass the zero check.
    size_t left = 99;
    LoadWith(untagged, [&](CArchive& ar) {
        old.Serialize(ar);
        // Zero bytes left shows that the reader took the colour without a tag and read nothing
        // past it.
        left = size_t(ar.GetBytesLeft());
    });
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(old.m_hiliteColor, 5);
    // Stored with the tag, which then reads back to the same bytes.
    const Bytes stored = StoreRecord(old);
    EXPECT_EQ(stored.size(), ShareLength() + 8);
    CHiliteOb again;
    LoadRecord(stored, again);
    EXPECT_EQ(again.m_hiliteColor, 5);
    // A second round trip shows that the tagged form is stable once written.
    EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
}

TEST(ShapeObjects, AreMadeByClassNameAndCopiedWhole)
{
    CRecordBuilder hilite, frame;
    IndicatorObjectShare(hilite, RECT{1, 2, 30, 40}).Tag(0).Dword(9);
    IndicatorObjectShare(frame, RECT{1, 2, 30, 40})
        .Tag(0)
        .Dword(0x00C0FFEE)
        .Dword(0x00123456)
        .Int(3)
        .Dword(2)
        .String("Pump")
        .Dword(2)
        .Dword(0x00654321);
    FontRecord(frame, "Courier New").Dword(0x00ABCDEF);
    struct Case
    {
        const char* name;
        const CRuntimeClass* runtimeClass;
        const Bytes& record;
    };
    for (const Case& c : {Case{"CHiliteOb", RUNTIME_CLASS(CHiliteOb), hilite},
                          Case{"CRectOb", RUNTIME_CLASS(CRectOb), frame}}) {
        SCOPED_TRACE(c.name);
        CRecordBuilder whole;
        // The class-name entry lets ReadObject create the object by name, and the raw record
        // follows as its body.
        whole.NewClass(0, c.name).Raw(c.record);
        std::unique_ptr<CObject> read;
        // Both classes must load through the CHyperOb base. The unique_ptr owns whatever
        // ReadObject creates.
        LoadWith(whole, [&](CArchive& ar) { read.reset(ar.ReadObject(RUNTIME_CLASS(CHyperOb))); });
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetRuntimeClass(), c.runtimeClass);
        auto* object = static_cast<CHyperOb*>(read.get());
        EXPECT_EQ(Hex(StoreRecord(*object)), Hex(c.record));
        // Clone returns a new object that the unique_ptr owns. The copy must store the same bytes
        // as the source.
        std::unique_ptr<CHyperOb> copy(object->Clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetRuntimeClass(), c.runtimeClass);
        EXPECT_EQ(Hex(StoreRecord(*copy)), Hex(c.record));
    }
}

TEST(Hilite, HasNoColoursOrFontOfItsOwnAndIsTransparent)
{
    CHiliteOb hilite;
    // Preset so that the check further down shows the getters left it untouched when they returned
    // FALSE.
    COLORREF colour = 0x00123456;
    LOGFONT font{};
    EXPECT_FALSE(hilite.GetForeColor(colour));
    EXPECT_FALSE(hilite.GetBackColor(colour));
    EXPECT_FALSE(hilite.CopyLogFont(font, TRUE));
    EXPECT_EQ(colour, COLORREF(0x00123456));
    EXPECT_TRUE(hilite.IsTransparent());
    EXPECT_EQ(hilite.m_hiliteColor, CHiliteOb::HiliteYellow);
}

// A highlight at the head of a stand-in view's list, over a blue and a red box that follow it.
class HiliteDrawTest : public CDrawSurface
{
protected:
    HiliteDrawTest()
    {
        // The highlight spans x 20..120 and y 20..60. Both boxes lie inside it, and with pen width
        // 0 only their fill shows.
        m_hilite.SetRect(CRect(20, 20, 120, 60));
        m_blue.SetRect(CRect(30, 30, 50, 50));
        m_blue.m_backColor = kBlue;
        m_blue.m_penWidth = 0;
        m_red.SetRect(CRect(80, 30, 100, 50));
        m_red.m_backColor = kRed;
        m_red.m_penWidth = 0;
        // List order matters. Only objects after the highlight are painted beneath it, as the
        // reordering test shows.
        for (CHyperOb* object : {static_cast<CHyperOb*>(&m_hilite), static_cast<CHyperOb*>(&m_blue),
                                 static_cast<CHyperOb*>(&m_red)}) {
            object->SetOwner(&m_stage.view);
            m_stage.view.GetObjectList().Add(object);
        }
    }
    // Empties the view's list while the three members it points at still exist. Members are
    // destroyed only after this body runs.
    ~HiliteDrawTest() override { m_stage.view.GetObjectList().RemoveAll(); }
    void Draw(int zoom = 100)
    {
        // The view's zoom and the surface's zoom are set together, so the object's scaling matches
        // the pixels read back.
        m_stage.view.m_zoom = zoom;
        SetZoom(zoom);
        m_hilite.Paint(Dc());
    }
    CObjectStage m_stage;
    CHiliteOb m_hilite;
    CBorderOb m_blue;
    CBorderOb m_red;
};

TEST_F(HiliteDrawTest, RemovesItsChannelFromThePageAndTheObjectsBeneath)
{
    struct Case
    {
        LONG hilite;
        COLORREF overWhite, overBlue, overRed;
    };
    // Each case gives the colour expected over the white page, the blue box and the red box. In
    // the last case the red channel goes: white becomes cyan, the red box black, the blue box
    // stays.
    for (const Case& c : {Case{13, kYellow, kBlack, kRed}, Case{9, RGB(255, 0, 255), kBlue, kRed},
                          Case{5, RGB(0, 255, 255), kBlue, kBlack}}) {
        for (int zoom : {100, 50, 125}) {
            SCOPED_TRACE("highlight " + std::to_string(c.hilite) + " zoom " + std::to_string(zoom));
            // What the surface held before does not show: the page is painted again.
            Clear(RGB(10, 200, 10));
            m_hilite.m_hiliteColor = c.hilite;
            Draw(zoom);
            // Converts page units to pixels. At 50 %, (40, 40) is read at pixel (20, 20).
            auto at = [&](int x, int y) { return At(x * zoom / 100, y * zoom / 100); };
            EXPECT_EQ(at(25, 25), c.overWhite);
            EXPECT_EQ(at(40, 40), c.overBlue);
            EXPECT_EQ(at(90, 40), c.overRed);
            // Inside the highlight but clear of both boxes, so the page colour shows again.
            EXPECT_EQ(at(115, 55), c.overWhite);
            // Outside the highlight nothing is drawn.
            EXPECT_EQ(at(125, 40), RGB(10, 200, 10));
            // Right of the highlight and below it: the green preset must survive.
            EXPECT_EQ(at(40, 65), RGB(10, 200, 10));
        }
    }
}

TEST_F(HiliteDrawTest, OnlyTheObjectsAfterItAreRepainted)
{
    // An object before the highlight in the list lies on top of it: it is not painted beneath.
    m_stage.view.GetObjectList().RemoveAll();
    // Blue now comes before the highlight, so it must not be repainted beneath it.
    for (CHyperOb* object :
         {static_cast<CHyperOb*>(&m_blue), static_cast<CHyperOb*>(&m_hilite), static_cast<CHyperOb*>(&m_red)})
        m_stage.view.GetObjectList().Add(object);
    Draw();
    EXPECT_EQ(At(40, 40), kYellow);
    EXPECT_EQ(At(90, 40), kRed);
    // Exactly one repaint, starting at index 2, which is the red box's place in the list.
    EXPECT_EQ(m_stage.log.Matching("PaintObjectsFrom").size(), 1u);
    EXPECT_EQ(m_stage.log.Matching("PaintObjectsFrom 2").size(), 1u);
}

TEST_F(HiliteDrawTest, NothingIsPrintedAndAnUnknownColourLeavesThePageAsItIs)
{
    // When printing, the page keeps its white and no background repaint is logged.
    SetPrinting(TRUE);
    Draw();
    EXPECT_EQ(At(25, 25), kWhite);
    EXPECT_TRUE(m_stage.log.Matching("PaintBackground").empty());
    SetPrinting(FALSE);

    // Colour 7 is none of the cases above, and the page and boxes come out as if unhighlighted.
    m_hilite.m_hiliteColor = 7;
    Clear(RGB(10, 200, 10));
    Draw();
    EXPECT_EQ(At(25, 25), kWhite);
    EXPECT_EQ(At(40, 40), kBlue);
}

TEST(HiliteDraw, AViewThatAsksForPlainHighlightsGetsAFill)
{
    struct CPlainView : CStandInView
    {
        using CStandInView::CStandInView;
        // A view answering TRUE gets a flat fill instead of a repaint of the page and the objects.
        BOOL UsesPlainHighlight() override { return TRUE; }
    };
    CObjectStage stage;
    CPlainView view(stage.log, &stage.server);
    view.m_page = &stage.page;
    CHiliteOb hilite;
    hilite.SetOwner(&view);
    hilite.SetRect(CRect(10, 10, 30, 30));
    hilite.m_hiliteColor = 9;
    QImage image(40, 40, QImage::Format_RGB32);
    // Opaque blue. Inside the highlight, (20, 20), the fill turns it magenta with colour 9.
    // Outside, (5, 5), it stays blue.
    image.fill(0xFF0000FF);
    HDC handle = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
    hilite.Paint(CDC::FromHandle(handle));
    DeleteDC(handle);
    EXPECT_EQ(image.pixel(20, 20), qRgb(255, 0, 255));
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 255));
    EXPECT_TRUE(stage.log.Matching("PaintBackground").empty());
}

TEST(HiliteDraw, HighlightsStackedOverOneAnotherPaintABoundedNumberOfPictures)
{
    CObjectStage stage;
    std::vector<std::unique_ptr<CHiliteOb>> stack;
    // Forty highlights on one rectangle, each after the first in the list. Painting the first
    // would repaint the rest, and they repaint in turn, so the count must stay within
    // kMaxPictures.
    for (int i = 0; i < 40; ++i) {
        stack.push_back(std::make_unique<CHiliteOb>());
        stack.back()->SetOwner(&stage.view);
        stack.back()->SetRect(CRect(0, 0, 30, 30));
        stage.view.GetObjectList().Add(stack.back().get());
    }
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(0xFFFFFFFF);
    HDC handle = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
    stack.front()->Paint(CDC::FromHandle(handle));
    DeleteDC(handle);
    // Emptied before the vector frees the highlights the list points at.
    stage.view.GetObjectList().RemoveAll();
    // The default colour over white gives yellow, as in the drawing cases.
    EXPECT_EQ(image.pixel(10, 10), qRgb(255, 255, 0));
    EXPECT_LE(stage.log.Matching("PaintObjectsFrom").size(), size_t(CHiliteOb::kMaxPictures));
}

TEST(HiliteDispatch, HiliteColorById)
{
    CObjectStage stage;
    CHiliteOb hilite;
    hilite.SetOwner(&stage.view);
    VARIANT arg = Long(9);
    DISPID named = DISPID_PROPERTYPUT;
    // A property put carries one argument, named DISPID_PROPERTYPUT, as IDispatch requires.
    DISPPARAMS params{&arg, &named, 1, 1};
    EXPECT_EQ(hilite.GetIDispatch(FALSE)->Invoke(CHiliteOb::DISPID_HILITECOLOR, IID_NULL, 0,
                                                 DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(hilite.m_hiliteColor, 9);
    // Reading back by name checks that the name and the id reach the same property, returned as a
    // VT_I4.
    const VARIANT v = CallByName(hilite, "HiliteColor", DISPATCH_PROPERTYGET);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 9);
}

} // namespace
