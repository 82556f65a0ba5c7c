// Texts: the records of CTextOb and CTextRt in each version and their legacy layouts, drawing
// (wrapped, aligned, turned, grey when disabled, at each zoom), growing to fit, the bound text's
// update pass on the stand-in, and automation.
#include "drawnfixtures.h"

#include "objects/textob.h"

#include "model/geometry.h"

#include "gdi/wingdi.h"
#include "resstring.h"

#include <algorithm>
#include <climits>

namespace {

// Resource strings looked up by number. The texts the tests expect, such as "<empty>", "Value",
// "Text" and "Bound text", appear here.
const SResourceString kStrings[] = {
    {26624, "<empty>"},
    {26625, "<none>"},
    {26634, "Value"},
    {27149, "Enable"},
    {60446, "Form object\nAny object placed on a form"},
    {60448, "Text\nA text object"},
    {60449, "Bound text\nA text showing a value"},
};

void UseTextStrings()
{
    // Installs this table as the built-in resource strings. Fixtures and tests call it before
    // building objects whose defaults or names are checked against these texts.
    SetBuiltinResourceStrings(kStrings, std::size(kStrings));
}

// Writes a text share onto b in this order: an optional tag, the text, the alignment, colours for
// some layouts, the font and the escapement. It returns b, so a caller can return the finished
// record straight away.
CRecordBuilder& TextShare(CRecordBuilder& b, int version, const char* text = "Hello", DWORD alignment = 2,
                          LONG escapement = 450)
{
    // A negative version writes no tag, which gives the untagged layout.
    if (version >= 0)
        b.Tag(version);
    b.String(text).Dword(alignment);
    // Only the untagged and version 0 layouts carry colours. A version 1 share leaves them out, so
    // after loading, the fore colour is not one written here.
    if (version <= 0)
        b.Dword(0x00112233).Dword(0x00445566); // fore, back
    // The face and height written here are what the round-trip test reads back from the loaded
    // font.
    FontRecord(b, "Courier New", -16);
    // The escapement closes the share. The loader puts it in lfEscapement, where the test expects
    // 450.
    return b.Int(escapement);
}

// One layout to load: a label for the trace, whether a bordered share precedes the text share, and
// the text share's version (-1 for no tag).
struct STextCase
{
    const char* name;
    bool borderShare;
    int textVersion;
};

// Builds a whole text record: the object share over a 120 by 40 rectangle, the bordered share when
// asked for, then the text share.
Bytes TextRecord(const STextCase& c)
{
    CRecordBuilder b;
    ObjectShare(b, RECT{0, 0, 120, 40});
    if (c.borderShare)
        BorderShare(b);
    return TextShare(b, c.textVersion);
}

TEST(TextRecord, EveryVersionAndLegacyLayout)
{
    // Without the bordered share (an old file) the text's tag is read as the bordered one's and
    // given back.
    for (const STextCase& c : {STextCase{"version 1", true, 1}, STextCase{"version 0", true, 0},
                               STextCase{"no tag", true, -1}, STextCase{"no bordered share", false, 0}}) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = TextRecord(c);
        CTextOb text;
        LoadRecord(bytes, text);
        EXPECT_EQ(text.m_text, "Hello");
        EXPECT_EQ(text.m_alignment, 2);
        EXPECT_STREQ(text.m_font.m_logFont.lfFaceName, "Courier New");
        EXPECT_EQ(text.m_font.m_logFont.lfHeight, -16);
        EXPECT_EQ(text.m_font.m_logFont.lfEscapement, 450);
        // Colours come from the text share only for versions 0 and below. For version 1 the fore
        // colour is 0x00123456, which TextShare does not write.
        if (c.textVersion <= 0) {
            EXPECT_EQ(text.m_foreColor, COLORREF(0x00112233));
            EXPECT_EQ(text.m_backColor, COLORREF(0x00445566));
        } else {
            EXPECT_EQ(text.m_foreColor, COLORREF(0x00123456));
        }
        // The pen width comes from the bordered share, which gives 3. Without that share it stays
        // at 0, the same as a new text.
        EXPECT_EQ(text.m_penWidth, c.borderShare ? 3 : 0);
        // Storing writes the current layout, so only a version 1 record can match its input byte
        // for byte.
        const Bytes stored = StoreRecord(text);
        if (c.textVersion == 1) {
            EXPECT_EQ(Hex(stored), Hex(bytes));
        }
        // Whatever layout was read, loading the stored bytes and storing them again must give the
        // same bytes.
        CTextOb again;
        LoadRecord(stored, again);
        EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));

        // Every cut, within any share, ends in end of file.
        CTextOb cut;
        ExpectCutsEndInEndOfFile(bytes, RecordLoader(cut));
    }
}

// A bound text record: the full version 1 text record, then the bound share. That share is an
// optional tag, the value (a run record from version 1 on, only its kind before that) and the
// format string.
Bytes BoundRecord(int version, LONG kind = 0xFF05)
{
    CRecordBuilder b;
    ObjectShare(b, RECT{0, 0, 120, 40});
    BorderShare(b);
    TextShare(b, 1);
    if (version >= 0)
        b.Tag(version);
    // The version 0 layout carries the kind alone, yet the test still expects the value text "$"
    // after loading it.
    if (version >= 1)
        RunRecord(b, kind, "$");
    else
        b.Dword(DWORD(kind));
    // The format string closes the record.
    return b.String("%.1f");
}

TEST(TextRecord, BoundTextInEachVersion)
{
    for (int version : {1, 0}) {
        SCOPED_TRACE("version " + std::to_string(version));
        const Bytes bytes = BoundRecord(version);
        CTextRt text;
        LoadRecord(bytes, text);
        EXPECT_EQ(text.m_value.m_kind, 0xFF05);
        EXPECT_EQ(text.m_value.m_text, "$");
        EXPECT_EQ(text.m_format, "%.1f");
        EXPECT_EQ(text.m_text, "Hello");
        const Bytes stored = StoreRecord(text);
        if (version == 1) {
            EXPECT_EQ(Hex(stored), Hex(bytes));
        } else {
            // A version 0 record is stored as version 1, the same bytes BoundRecord(1) builds from
            // the same kind.
            EXPECT_EQ(Hex(stored), Hex(BoundRecord(1)));
        }
        CTextRt cut;
        ExpectCutsEndInEndOfFile(bytes, RecordLoader(cut));
    }
}

TEST(TextObject, NewObjectsAndTheirNames)
{
    UseTextStrings();
    CTextOb text;
    // The defaults of a new text: "?" centred with alignment 6 and no pen. A new bound text takes
    // "Value" from the table and a value of kind 26625 with text "$".
    EXPECT_EQ(text.m_text, "?");
    EXPECT_EQ(text.m_alignment, 6);
    EXPECT_EQ(text.m_penWidth, 0);
    EXPECT_EQ(text.GetTypeName(), "Text");
    CTextRt bound;
    EXPECT_EQ(bound.m_text, "Value");
    EXPECT_EQ(bound.m_value.m_kind, 26625);
    EXPECT_EQ(bound.m_value.m_text, "$");
    EXPECT_EQ(bound.GetTypeName(), "Bound text");
    // Alignment 1, or anything but 0 and 2, is centred.
    for (LONG alignment : {1, 6, 7, -1})
        EXPECT_EQ((text.m_alignment = alignment, text.GetDrawTextAlign()), UINT(DT_CENTER)) << alignment;
    text.m_alignment = 0;
    EXPECT_EQ(text.GetDrawTextAlign(), UINT(DT_LEFT));
    text.m_alignment = 2;
    EXPECT_EQ(text.GetDrawTextAlign(), UINT(DT_RIGHT));
    // A text of more than one line cannot turn.
    EXPECT_TRUE(text.CanRotate());
    text.m_text = "two\nlines";
    EXPECT_FALSE(text.CanRotate());
}

// The box around the pixels that are not the background, within a rectangle.
CRect InkBox(const QImage& image, const CRect& within, COLORREF background, int* count = nullptr)
{
    // Starts inside out, so the first ink pixel sets all four edges.
    CRect box(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    int n = 0;
    for (int y = within.top; y < within.bottom; ++y) {
        for (int x = within.left; x < within.right; ++x) {
            QRgb p = image.pixel(x, y);
            // Rebuilds a COLORREF from the channels so that alpha plays no part in the comparison.
            if (RGB(qRed(p), qGreen(p), qBlue(p)) == background)
                continue;
            ++n;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            // The +1 makes right and bottom exclusive as in CRect: a single pixel at (5, 7) gives
            // (5, 7, 6, 8).
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    if (count)
        *count = n;
    // Returns an empty rectangle instead of the inside-out start when nothing was found.
    return n ? box : CRect();
}

// A 240 by 160 surface with a red text of 16-pixel height whose rectangle is (20, 20, 220, 100).
// The text is owned by the stage's view, which supplies the zoom.
class TextDrawTest : public CDrawSurface
{
protected:
    TextDrawTest() : CDrawSurface(240, 160)
    {
        UseTextStrings();
        m_text.SetOwner(&m_stage.view);
        m_text.SetRect(CRect(20, 20, 220, 100));
        m_text.m_foreColor = kRed;
        m_text.m_font.m_logFont.lfHeight = -16;
        m_text.m_font.SetFaceName("DejaVu Sans");
    }
    // Sets the zoom on both the view and the surface, so that the object's placement and the
    // device context agree.
    void Draw(int zoom = 100)
    {
        m_stage.view.m_zoom = zoom;
        SetZoom(zoom);
        m_text.Paint(Dc());
    }
    // Measures the ink over the whole surface against white.
    CRect Ink(int* count = nullptr) { return InkBox(m_image, CRect(0, 0, 240, 160), kWhite, count); }
    CObjectStage m_stage;
    CTextOb m_text;
};

TEST_F(TextDrawTest, AlignedAndCentredVertically)
{
    m_text.m_text = "Pump";
    struct Case
    {
        LONG alignment;
        const char* name;
    };
    // Alignment 1 is included to show that any value other than 0 and 2 centres the text, the same
    // as 6.
    for (const Case& c : {Case{0, "left"}, Case{2, "right"}, Case{6, "centre"}, Case{1, "other"}}) {
        SCOPED_TRACE(c.name);
        Clear();
        m_text.m_alignment = c.alignment;
        Draw();
        const CRect ink = Ink();
        ASSERT_FALSE(ink.IsRectEmpty());
        // The text area is the rectangle less the pen width + 1 on each side: 21 to 219.
        if (c.alignment == 0) {
            // Left-aligned ink must start within 3 pixels of the area's left edge at 21.
            EXPECT_LE(ink.left, 24);
        } else if (c.alignment == 2) {
            EXPECT_GE(ink.right, 216);
        } else {
            // Centred means the gaps on the left and right differ by at most 4 pixels. For
            // example, ink from 90 to 150 gives gaps of 69 and 69.
            EXPECT_LE(std::abs((ink.left - 21) - (219 - ink.right)), 4) << ink.left << " " << ink.right;
        }
        // The text is centred vertically for every alignment, with a tolerance of 6 pixels.
        EXPECT_LE(std::abs((ink.top - 21) - (99 - ink.bottom)), 6) << ink.top << " " << ink.bottom;
        // After painting, work rectangle 0 holds the text area and rectangle 1 overlaps the drawn
        // ink.
        EXPECT_EQ(m_text.m_workRects[0], CRect(21, 21, 219, 99));
        EXPECT_TRUE(CRect().IntersectRect(&m_text.m_workRects[1], &ink));
    }
}

TEST_F(TextDrawTest, WrappedWithinItsRectangle)
{
    m_text.m_alignment = 0;
    m_text.m_text = "Pump one";
    Draw();
    // The height of a single line, to compare with the wrapped text.
    const int oneLine = Ink().Height();
    Clear();
    m_text.m_text = "Pump one Pump two Pump three Pump four Pump five Pump six";
    Draw();
    const CRect ink = Ink();
    // More than twice one line's height means the long text wrapped onto three or more lines.
    EXPECT_GT(ink.Height(), 2 * oneLine);
    EXPECT_GE(ink.left, 21);
    EXPECT_LE(ink.right, 219);
}

TEST_F(TextDrawTest, GreyWhenDisabled)
{
    m_text.m_text = "Pump";
    // Counts pixels whose red channel exceeds green by more than 60, which are the pixels of the
    // red text.
    auto reddish = [this] {
        int n = 0;
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 240; ++x) {
                QRgb p = m_image.pixel(x, y);
                n += qRed(p) > qGreen(p) + 60;
            }
        return n;
    };
    Draw();
    EXPECT_GT(reddish(), 0);
    Clear();
    // A constant enable of "0" disables the text. It still draws, as the ink count shows, but
    // without any reddish pixel.
    m_text.m_enable.SetText(BASICRUN_CONSTANT, "0");
    Draw();
    int count = 0;
    Ink(&count);
    EXPECT_GT(count, 0);
    EXPECT_EQ(reddish(), 0);
}

TEST_F(TextDrawTest, TurnedWithItsObject)
{
    m_text.m_text = "Pump station";
    Draw();
    const CRect level = Ink();
    Clear();
    m_text.SetAngle(45.0);
    // UpdateRotatedBounds must follow SetAngle before IsRotated reports the turn and Paint draws
    // it.
    m_text.UpdateRotatedBounds();
    ASSERT_TRUE(m_text.IsRotated());
    Draw();
    const CRect turned = Ink();
    ASSERT_FALSE(turned.IsRectEmpty());
    // At 45 degrees a single wide line covers far more height than it does level.
    EXPECT_GT(turned.Height(), level.Height() * 2);
    // Painting with a turnable face marks the font as scalable.
    EXPECT_TRUE(m_text.m_scalableFont);
}

TEST_F(TextDrawTest, ARasterFaceStaysLevel)
{
    m_text.m_font.SetFaceName("MS Sans Serif");
    m_text.m_text = "Pump station";
    Draw();
    // The test can only hold when the drawing layer reports this face as not scalable, so
    // otherwise it is skipped.
    if (m_text.m_scalableFont) {
        GTEST_SKIP() << "the drawing layer reports MS Sans Serif as a vector face";
    }
    const CRect level = Ink();
    // A face that is not scalable cannot turn, so setting the angle leaves the drawn height
    // unchanged.
    EXPECT_FALSE(m_text.CanRotate());
    m_text.SetAngle(45.0);
    m_text.UpdateRotatedBounds();
    Clear();
    Draw();
    EXPECT_EQ(Ink().Height(), level.Height());
}

TEST_F(TextDrawTest, DrawnAtEachZoom)
{
    m_text.m_text = "Pump";
    for (int zoom : {100, 75, 50}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        Clear();
        Draw(zoom);
        int count = 0;
        const CRect ink = Ink(&count);
        EXPECT_GT(count, 0);
        // Within the text area as the zoom places it.
        EXPECT_GE(ink.left, 21 * zoom / 100);
        EXPECT_LE(ink.right, 219 * zoom / 100 + 1);
        EXPECT_GE(ink.top, 21 * zoom / 100);
        EXPECT_LE(ink.bottom, 99 * zoom / 100 + 1);
    }
}

TEST_F(TextDrawTest, PenWidthsAndRectanglesAtTheirLimits)
{
    // The text area stays within the coordinates' limit and only the part the surface shows
    // goes off screen.
    m_text.m_text = "Pump";
    const CRect huge(-kCoordinateLimit, -kCoordinateLimit, kCoordinateLimit, kCoordinateLimit);
    // Crosses extreme pen widths with both a huge and an ordinary rectangle. The test passes as
    // long as painting at each zoom and invalidating complete without failing.
    for (LONG width : {LONG(INT_MIN), -1000, 0, LONG(INT_MAX)}) {
        for (const CRect& rect : {huge, CRect(20, 20, 220, 100)}) {
            SCOPED_TRACE(std::to_string(width));
            m_text.SetRect(rect);
            m_text.m_penWidth = width;
            for (int zoom : {100, 50}) {
                Clear();
                Draw(zoom);
            }
            // Invalidate also runs the grow-to-fit step, so that step is exercised with the
            // extreme values too.
            m_text.Invalidate(1, nullptr);
        }
    }
}

TEST_F(TextDrawTest, GrowsDownToFitItsTextOnlyWhenFree)
{
    m_text.SetRect(CRect(20, 20, 80, 30));
    m_text.m_text = "Pump one Pump two Pump three";
    // Invalidate is what grows the rectangle. The top stays at 20 while the bottom moves down
    // until the wrapped lines fit in the 60-pixel width.
    m_text.Invalidate(1, nullptr);
    const CRect grown = m_text.EnsureTransform()->m_rect;
    EXPECT_EQ(grown.top, 20);
    EXPECT_GT(grown.bottom, 60);
    // It never shrinks.
    m_text.m_text = "Pump";
    m_text.Invalidate(1, nullptr);
    EXPECT_EQ(m_text.EnsureTransform()->m_rect, grown);

    // Grouped or turned: no growing.
    for (int kind : {0, 1}) {
        CTextOb other;
        other.SetOwner(&m_stage.view);
        other.SetRect(CRect(20, 20, 80, 30));
        other.m_text = "Pump one Pump two Pump three";
        if (kind == 0) {
            // A nonzero group index marks the text as grouped.
            other.m_groupIndex = 1;
        } else {
            other.SetAngle(30.0);
            other.UpdateRotatedBounds();
        }
        // The height is taken before Invalidate, so any growth would show in the comparison.
        const CRect before = other.EnsureTransform()->m_rect;
        other.Invalidate(1, nullptr);
        EXPECT_EQ(other.EnsureTransform()->m_rect.Height(), before.Height()) << kind;
    }
}

// A bound text following a relative variable on a frame whose base is 100.
class BoundTextTest : public ::testing::Test
{
protected:
    BoundTextTest()
    {
        UseTextStrings();
        // The frame's base is set before the variable is added and the scripts are bound.
        m_stage.view.GetFrameOb()->SetVariableBase(100);
        m_variable = m_stage.server.Add(105, 16);
        m_text.SetOwner(&m_stage.view);
        m_text.m_value.SetText(0xFF05, "$");
        // Binding comes after SetOwner and SetText. The first test checks that it finds the
        // variable added under 105.
        m_text.BindScripts();
    }
    CObjectStage m_stage;
    CStandInVariable* m_variable = nullptr;
    CTextRt m_text;
};

TEST_F(BoundTextTest, FollowsItsVariableAndRepaintsOnlyOnChange)
{
    EXPECT_EQ(m_text.m_value.m_variable, m_variable);
    m_variable->SetString("12.5 bar");
    // PumpData returns true only when the shown text changed, so a second pass with the same value
    // returns false.
    EXPECT_TRUE(m_text.PumpData(0));
    EXPECT_EQ(m_text.m_text, "12.5 bar");
    EXPECT_FALSE(m_text.PumpData(0));
    // Empty shows string 26624, once.
    m_variable->SetString("");
    EXPECT_TRUE(m_text.PumpData(0));
    EXPECT_EQ(m_text.m_text, "<empty>");
    EXPECT_FALSE(m_text.PumpData(0));
    m_variable->SetString("13");
    EXPECT_TRUE(m_text.PumpData(0));
    EXPECT_EQ(m_text.m_text, "13");
    // Text from a script is not taken: the text comes only from the value.
    m_text.SetText("other");
    EXPECT_EQ(m_text.m_text, "13");
}

TEST_F(BoundTextTest, TheViewsUpdatePassRepaintsItOnlyWhenItsTextChanges)
{
    m_text.m_name = "Value";
    m_text.SetRect(CRect(10, 10, 110, 40));
    // The text joins the view's list so that the view's own pass reaches it. It is removed at the
    // end, so the list does not keep a pointer to the fixture's member.
    m_stage.view.GetObjectList().Add(&m_text);
    // Counts the log lines for the text's name set above.
    auto repaints = [this] { return m_stage.log.Matching("Repaint Value").size(); };
    m_variable->SetString("Open");
    m_stage.view.PumpData(0);
    EXPECT_EQ(repaints(), 1u);
    EXPECT_EQ(m_text.m_text, "Open");
    m_stage.view.PumpData(0);
    EXPECT_EQ(repaints(), 1u);
    m_variable->SetString("");
    m_stage.view.PumpData(0);
    // Two passes after one change still add only one repaint.
    m_stage.view.PumpData(0);
    EXPECT_EQ(repaints(), 2u);
    EXPECT_EQ(m_text.m_text, "<empty>");
    m_stage.view.GetObjectList().RemoveAll();
}

TEST_F(BoundTextTest, TheFormatGoesToTheVariableAndTheBindingEndsWithTheForm)
{
    m_stage.server.Get(105)->m_type = 2;
    m_variable->SetDouble(2.5);
    m_text.m_format = "%.2f";
    m_text.PumpData(0);
    // The pass asks the server for the text exactly once, passing the variable number and the
    // format string.
    EXPECT_EQ(m_stage.log.Matching("GetText").size(), 1u);
    EXPECT_EQ(m_stage.log.Matching("GetText")[0], "GetText 105 %.2f");

    CScriptList list;
    m_text.GetScriptList(list);
    ASSERT_FALSE(list.empty());
    // The value script is the last entry, with caption 27189 and a VARIANT result.
    EXPECT_EQ(list.back().script, &m_text.m_value);
    EXPECT_EQ(list.back().captionId, 27189u);
    EXPECT_EQ(list.back().resultType, VT_VARIANT);

    // RegisterName(TRUE) ends the binding and clears the value's variable.
    m_text.RegisterName(TRUE);
    EXPECT_EQ(m_text.m_value.m_variable, nullptr);
    // Unbound, an empty value shows string 26624.
    EXPECT_TRUE(m_text.PumpData(0));
    EXPECT_EQ(m_text.m_text, "<empty>");
}

// Reuses the text surface; each test builds its own bound text on it.
class BoundTextDrawTest : public TextDrawTest
{
};

TEST_F(BoundTextDrawTest, ATransparentBoundTextErasesWithThePageColour)
{
    CTextRt bound;
    bound.SetOwner(&m_stage.view);
    bound.SetRect(CRect(20, 20, 220, 100));
    bound.m_value.SetText(BASICRUN_CONSTANT, "Run");
    // The page is cleared to dark blue, so the erase colour can be told apart from white.
    Clear(RGB(0, 0, 80));
    SetZoom(100);
    bound.Paint(Dc());
    COLORREF page = 0;
    // GetBackColor writes the page colour. A transparent bound text erases with it, keeps a back
    // colour of -1, and leaves both work rectangles empty.
    bound.GetBackColor(page);
    EXPECT_EQ(At(30, 30), page);
    EXPECT_EQ(bound.m_backColor, COLORREF(-1));
    EXPECT_TRUE(bound.m_workRects[0].IsRectEmpty());
    EXPECT_TRUE(bound.m_workRects[1].IsRectEmpty());
}

TEST_F(BoundTextDrawTest, ItsBackColourComesBackWhenTheEnableScriptFails)
{
    CTextRt bound;
    bound.m_name = "Value";
    bound.SetOwner(&m_stage.view);
    bound.SetRect(CRect(20, 20, 220, 100));
    bound.m_enable.SetScriptText("Enable = Level > 3");
    bound.BindScripts();
    // Makes the script named after the object and "_Enable" fail, so Paint throws while evaluating
    // the enable.
    m_stage.runtime.SetFailure("Value_Enable");
    SetZoom(100);
    EXPECT_THROW(bound.Paint(Dc()), CNotSupportedException);
    // Even when Paint throws, the back colour is restored to -1.
    EXPECT_EQ(bound.m_backColor, COLORREF(-1));
}

TEST(TextDispatch, PropertiesByName)
{
    CObjectStage stage;
    UseTextStrings();
    CTextRt text;
    text.SetOwner(&stage.view);
    CallByName(text, "Alignment", DISPATCH_PROPERTYPUT, {Long(2)});
    EXPECT_EQ(text.m_alignment, 2);
    CallByName(text, "Orientation", DISPATCH_PROPERTYPUT, {Long(900)});
    // The Orientation property reads and writes the font's escapement.
    EXPECT_EQ(text.m_font.m_logFont.lfEscapement, 900);
    VARIANT v = CallByName(text, "Orientation", DISPATCH_PROPERTYGET);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 900);
    CallByName(text, "Format", DISPATCH_PROPERTYPUT, {Text("%d")});
    EXPECT_EQ(text.m_format, "%d");
    CallByName(text, "Text", DISPATCH_PROPERTYPUT, {Text("Tank")});
    v = CallByName(text, "Text", DISPATCH_PROPERTYGET);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(v.bstrVal), "Tank");
    VariantClear(&v);
    // The text is the object's default value.
    VARIANT value;
    VariantInit(&value);
    // A call with no arguments and no named arguments.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Invoking DISPID_VALUE as a property get returns the text set through "Text" above.
    ASSERT_EQ(text.GetIDispatch(FALSE)->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value,
                                               nullptr, nullptr),
              S_OK);
    ASSERT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(value.bstrVal), "Tank");
    VariantClear(&value);
}

} // namespace
