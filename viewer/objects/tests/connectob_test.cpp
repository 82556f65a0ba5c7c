// Connectors: the records of both classes in each form, creation by class name, the caption and
// the arrowheads by name on the same id, the ends tied to anchors moving only the end points, the
// caption at the middle of the path (none on a path of no length) and hits on it.
#include "connectrecords.h"
#include "drawnfixtures.h"
#include "tiestest.h"

#include "objects/connectob.h"

#include "archive/file.h"
#include "model/viewob.h"

#include <memory>
#include <set>

namespace {

// ---- Records

TEST(ConnectRecord, EachFormReadsItsFieldsAndStoresBackTheSame)
{
    struct Case
    {
        const char* name;
        bool caption;
        SConnectFields fields;
        bool current; // stored as given
    };
    SConnectFields noTies;
    noTies.startTie = nullptr;
    SConnectFields noConnectTag;
    noConnectTag.connectVersion = -1;
    SConnectFields noCaptionTag;
    noCaptionTag.captionVersion = -1;
    for (const Case& c :
         {Case{"bare", false, {}, true}, Case{"bare without ties", false, noTies, true},
          Case{"bare without its tag", false, noConnectTag, false}, Case{"with caption", true, {}, true},
          Case{"caption without its tag", true, noCaptionTag, false}}) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = ConnectRecord(c.caption, c.fields);
        std::unique_ptr<CConnectL0> conn(c.caption ? new CConnectOb : new CConnectL0);
        size_t left = 99;
        LoadWith(bytes, [&](CArchive& ar) {
            conn->Serialize(ar);
            left = size_t(ar.GetBytesLeft());
        });
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(conn->GetOutlinePoints(), (std::vector<CPoint>{{-50, -25}, {50, -25}, {50, 25}}));
        EXPECT_EQ(conn->m_arrowhead, 3);
        EXPECT_EQ(bool(conn->m_ties.HasStartTie()), c.fields.startTie != nullptr);
        EXPECT_FALSE(conn->m_ties.HasEndTie());
        EXPECT_EQ(conn->m_anchorColour, c.fields.connectVersion >= 0 ? COLORREF(0x00FF8000) : COLORREF(-1));
        if (auto* ob = dynamic_cast<CConnectOb*>(conn.get())) {
            const bool tagged = c.fields.captionVersion >= 0;
            EXPECT_EQ(ob->m_text, CString(tagged ? "Feed line" : ""));
            EXPECT_EQ(ob->m_alignment, tagged ? 2 : 6);
            EXPECT_EQ(ob->m_foreColor, COLORREF(0x00123456));
            if (tagged) {
                EXPECT_EQ(ob->m_font.m_logFont.lfHeight, -16);
            }
        }
        const Bytes stored = StoreRecord(*conn);
        if (c.current) {
            EXPECT_EQ(Hex(stored), Hex(bytes));
        }
        std::unique_ptr<CConnectL0> again(c.caption ? new CConnectOb : new CConnectL0);
        LoadRecord(stored, *again);
        EXPECT_EQ(Hex(StoreRecord(*again)), Hex(stored));
    }
}

TEST(ConnectRecord, EveryCutEndsInEndOfFile)
{
    // A cut at or inside an optional tag leaves a whole record of the older form.
    const size_t bare = ConnectRecord(false).size();
    auto within = [](size_t tag) { return std::set<size_t>{tag, tag + 1, tag + 2, tag + 3}; };
    CConnectL0 conn;
    ExpectCutsEndInEndOfFile(ConnectRecord(false), RecordLoader(conn), within(bare - 8));
    std::set<size_t> complete = within(bare - 8);
    complete.merge(within(bare));
    CConnectOb caption;
    ExpectCutsEndInEndOfFile(ConnectRecord(true), RecordLoader(caption), complete);
}

TEST(ConnectObjects, AreMadeByClassNameAndCopiedWhole)
{
    for (const char* name : {"CConnectL0", "CConnectOb"}) {
        SCOPED_TRACE(name);
        const bool caption = std::string(name) == "CConnectOb";
        CRecordBuilder b;
        b.NewClass(0, name);
        const Bytes body = ConnectRecord(caption);
        Bytes bytes = b;
        bytes.insert(bytes.end(), body.begin(), body.end());
        std::unique_ptr<CObject> read;
        LoadWith(bytes, [&](CArchive& ar) { read.reset(ar.ReadObject(RUNTIME_CLASS(CHyperOb))); });
        ASSERT_NE(read, nullptr);
        EXPECT_STREQ(read->GetRuntimeClass()->m_lpszClassName, name);
        auto* conn = static_cast<CConnectL0*>(read.get());
        EXPECT_EQ(conn->GetSnapTies(), &conn->m_ties);
        std::unique_ptr<CHyperOb> copy(conn->Clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetRuntimeClass(), read->GetRuntimeClass());
        EXPECT_EQ(Hex(StoreRecord(*copy)), Hex(body));
    }
    UseTestStrings();
    CConnectL0 conn;
    EXPECT_EQ(conn.GetTypeName(), conn.GetResourceText(IDS_TYPE_CONNECTOB));
}

// ---- Automation

TEST(ConnectDispatch, ArrowheadAndTextShareAnIdEachOnItsOwnLevel)
{
    CObjectStage stage;
    CConnectOb conn;
    Place(stage, conn, "Conn1", CRect(kConnectRect));
    CallByName(conn, "Arrowhead", DISPATCH_PROPERTYPUT, {Long(2)});
    EXPECT_EQ(conn.m_arrowhead, 2);
    EXPECT_EQ(conn.m_text, CString());
    CallByName(conn, "Text", DISPATCH_PROPERTYPUT, {Text("Return")});
    EXPECT_EQ(conn.m_text, CString("Return"));
    EXPECT_EQ(conn.m_arrowhead, 2);
    EXPECT_EQ(CallByName(conn, "Arrowhead", DISPATCH_PROPERTYGET).lVal, 2);
    VARIANT text = CallByName(conn, "Text", DISPATCH_PROPERTYGET);
    ASSERT_EQ(text.vt, VT_BSTR);
    EXPECT_EQ(CString(text.bstrVal), CString("Return"));
    VariantClear(&text);
    // The caption is also the default value.
    VARIANT value{};
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(conn.GetIDispatch(FALSE)->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value,
                                               nullptr, nullptr),
              S_OK);
    ASSERT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(CString(value.bstrVal), CString("Return"));
    VariantClear(&value);
    // The bare connector has no caption: its Text is not a member.
    CConnectL0 bare;
    Place(stage, bare, "Conn2", CRect(kConnectRect));
    EXPECT_EQ(CallByName(bare, "Text", DISPATCH_PROPERTYGET).vt, VT_ERROR);
    CallByName(bare, "Arrowhead", DISPATCH_PROPERTYPUT, {Long(1)});
    EXPECT_EQ(bare.m_arrowhead, 1);
}

// ---- Ties and layout

TEST(ConnectTies, EndsAreTheFirstAndLastPointsAndOnlyTheyMove)
{
    CConnectL0 conn;
    conn.SetPoints({{10, 20}, {60, 20}, {60, 70}, {110, 70}});
    conn.UpdateRectFromPoints(FALSE);
    CPoint first, second;
    conn.m_ties.GetEndPoints(first, second, TRUE, nullptr, nullptr);
    EXPECT_EQ(first, CPoint(10, 20));
    EXPECT_EQ(second, CPoint(110, 70));
    EXPECT_TRUE(conn.m_ties.SetEndPoints(CPoint(0, 0), CPoint(200, 90), 0, 0));
    EXPECT_EQ(conn.GetPoint(0), CPoint(0, 0));
    EXPECT_EQ(conn.GetPoint(1), CPoint(60, 20));
    EXPECT_EQ(conn.GetPoint(2), CPoint(60, 70));
    EXPECT_EQ(conn.GetPoint(3), CPoint(200, 90));
    EXPECT_EQ(CRect(conn.GetTransform()->m_rect), CRect(0, 0, 200, 90));
    // Without points there is nothing to move.
    CConnectL0 empty;
    EXPECT_TRUE(empty.m_ties.SetEndPoints(CPoint(1, 1), CPoint(2, 2), 0, 0));
    EXPECT_EQ(empty.GetPointCount(), 0);
}

TEST(ConnectTies, FollowingATiedObjectMovesOnlyThatEndAndRepaintsTheCaption)
{
    CObjectStage stage;
    CAnchoredOb tank;
    Place(stage, tank, "Tank", CRect(200, 0, 300, 50));
    tank.AddAnchor(4, REF_MIDDLELEFT);
    CConnectOb conn;
    conn.SetPoints({{0, 0}, {50, 0}, {50, 25}, {200, 25}});
    conn.UpdateRectFromPoints(FALSE);
    Place(stage, conn, "Conn1", CRect(conn.GetTransform()->m_rect));
    conn.m_text = "Feed";
    conn.m_ties.m_ties[1] = {"Tank", 4};

    tank.SetRect(CRect(300, 100, 400, 150));
    stage.log.Clear();
    ASSERT_TRUE(conn.m_ties.FollowObject("Tank", &tank.m_anchors));
    EXPECT_EQ(conn.GetPoint(0), CPoint(0, 0));
    EXPECT_EQ(conn.GetPoint(1), CPoint(50, 0));
    EXPECT_EQ(conn.GetPoint(2), CPoint(50, 25));
    EXPECT_EQ(conn.GetPoint(3), CPoint(300, 125));
    EXPECT_EQ(CRect(conn.GetTransform()->m_rect), CRect(0, 0, 300, 125));
    // The caption moved with the path and its repaint rectangle was invalidated.
    ASSERT_FALSE(conn.m_captionRect.IsRectEmpty());
    const CRect& r = conn.m_repaintRect;
    EXPECT_FALSE(stage.log
                     .Matching("InvalidateRect " + std::to_string(r.left) + " " + std::to_string(r.top) +
                               " " + std::to_string(r.right) + " " + std::to_string(r.bottom))
                     .empty());
}

TEST(ConnectTies, ANewRectangleRefitsThePointsExceptWhileTheViewLoads)
{
    for (bool loading : {false, true}) {
        SCOPED_TRACE(loading);
        CObjectStage stage;
        CConnectL0 conn;
        conn.SetPoints({{0, 0}, {100, 0}, {100, 50}});
        conn.UpdateRectFromPoints(FALSE);
        Place(stage, conn, "Conn1", CRect(conn.GetTransform()->m_rect));
        stage.view.m_loading = loading;
        conn.SetRect(CRect(0, 0, 200, 100));
        conn.UpdateRotatedBounds();
        // Loading, the points keep their places relative to the new centre.
        EXPECT_EQ(conn.GetPoint(2), loading ? CPoint(150, 75) : CPoint(200, 100));
    }
}

// A connector as a design view that places free objects would have it: free for editing while
// the view is in its edit state and the connector is not grouped. The run view has no such
// objects (every object of it answers FALSE).
class CFreeConnectOb : public CConnectOb
{
public:
    BOOL IsFreeInDesign() override
    {
        IHyperRunView* view = GetOwner();
        return view == nullptr || (view->IsEditMode() && m_groupIndex < 0);
    }
};

// A tank with anchor 4 at the middle of its left edge, (200, 25), and a connector whose last
// point, (195, 30), lies within reach of it (the snap box of 16 grown by 1: 191 to 208).
struct SSnapStage : CObjectStage
{
    explicit SSnapStage(CConnectOb& connector) : conn(connector)
    {
        Place(*this, tank, "Tank", CRect(200, 0, 300, 50));
        anchor = tank.AddAnchor(4, REF_MIDDLELEFT);
        conn.SetPoints({{0, 0}, {50, 0}, {50, 30}, {195, 30}});
        conn.UpdateRectFromPoints(FALSE);
        Place(*this, conn, "Conn1", CRect(conn.GetTransform()->m_rect));
    }
    // The connector's rectangle changes (here: moved by dx), as an edit or a script moves it.
    void Reshape(int dx = 0)
    {
        CRect rect(conn.GetTransform()->m_rect);
        rect.OffsetRect(dx, 0);
        log.Clear();
        conn.SetRect(rect);
        conn.UpdateRotatedBounds();
    }
    CAnchoredOb tank;
    CAnchorOb* anchor = nullptr;
    CConnectOb& conn;
};

TEST(ConnectSnap, AnEndSnapsOnlyWhileTheConnectorIsFreeForEditing)
{
    struct Case
    {
        const char* name;
        bool free;    // a connector that a design view places freely
        bool edit;    // the view in its edit state
        bool loading; // the view loading its objects
        bool grouped;
        bool snaps;
    };
    for (const Case& c : {Case{"run view", false, false, false, false, false},
                          Case{"run view in its edit state", false, true, false, false, false},
                          Case{"free connector, view running", true, false, false, false, false},
                          Case{"free connector, view editing", true, true, false, false, true},
                          Case{"free connector while the view loads", true, true, true, false, false},
                          Case{"free connector in a group", true, true, false, true, false}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CConnectOb> conn(c.free ? new CFreeConnectOb : new CConnectOb);
        SSnapStage stage(*conn);
        stage.view.m_editMode = c.edit;
        stage.view.m_loading = c.loading;
        conn->m_groupIndex = c.grouped ? 2 : -1;
        stage.Reshape();
        EXPECT_EQ(conn->GetPoint(0), CPoint(0, 0));
        EXPECT_EQ(conn->GetPoint(1), CPoint(50, 0));
        EXPECT_EQ(conn->GetPoint(2), CPoint(50, 30));
        if (c.snaps) {
            // The last point lies on the anchor; the points between stay; the tie is counted and
            // the view told (the other end's index, 0, and the anchor).
            EXPECT_EQ(conn->GetPoint(3), CPoint(200, 25));
            EXPECT_EQ(CRect(conn->GetTransform()->m_rect), CRect(0, 0, 200, 30));
            EXPECT_EQ(conn->m_ties.m_ties[1].m_object, CString("Tank"));
            EXPECT_EQ(conn->m_ties.m_ties[1].m_anchorId, 4);
            EXPECT_EQ(stage.anchor->m_endTies, 1);
            EXPECT_EQ(stage.log.Matching("OnTieMade"), (std::vector<std::string>{"OnTieMade 0 4"}));
        } else {
            EXPECT_EQ(conn->GetPoint(3), CPoint(195, 30));
            EXPECT_FALSE(conn->m_ties.HasEndTie());
            EXPECT_EQ(stage.anchor->m_endTies, 0);
            EXPECT_TRUE(stage.log.Matching("OnTie").empty());
        }
        EXPECT_FALSE(conn->m_ties.HasStartTie());
    }
}

TEST(ConnectSnap, MovedOutOfReachAFreeConnectorLetsGoWhileARunningOneKeepsItsTie)
{
    for (bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "editing" : "running");
        CFreeConnectOb conn;
        SSnapStage stage(conn);
        stage.view.m_editMode = edit;
        conn.m_ties.m_ties[1] = {"Tank", 4};
        stage.anchor->m_endTies = 1;
        stage.Reshape(-100);
        // The whole path moved with its rectangle.
        EXPECT_EQ(conn.GetPoint(0), CPoint(-100, 0));
        EXPECT_EQ(conn.GetPoint(3), CPoint(95, 30));
        EXPECT_EQ(conn.m_ties.HasEndTie(), !edit);
        EXPECT_EQ(stage.anchor->m_endTies, edit ? 0 : 1);
        EXPECT_EQ(stage.log.Matching("OnTieBroken"),
                  edit ? std::vector<std::string>{"OnTieBroken 0 4"} : std::vector<std::string>{});
        // A tie that is kept still moves the end with the tank.
        stage.tank.SetRect(CRect(300, 100, 400, 150));
        conn.m_ties.FollowObject("Tank", &stage.tank.m_anchors);
        EXPECT_EQ(conn.GetPoint(3), edit ? CPoint(95, 30) : CPoint(300, 125));
    }
}

// A connector of absolute points with a caption in a stage.
struct SCaptionStage : CObjectStage
{
    void Make(std::vector<CPoint> points, const char* text)
    {
        conn.SetPoints(points);
        conn.UpdateRectFromPoints(FALSE);
        Place(*this, conn, "Conn1", CRect(conn.GetTransform()->m_rect));
        conn.m_text = text;
        conn.m_penWidth = 1;
        conn.m_foreColor = RGB(0, 0, 0);
    }
    CConnectOb conn;
};

TEST(ConnectCaption, SitsAtTheMiddleOfThePath)
{
    struct Case
    {
        const char* name;
        std::vector<CPoint> points;
        CPoint middle;
    };
    for (const Case& c : {Case{"one segment", {{0, 0}, {200, 100}}, {100, 50}},
                          // Lengths 100, 200, 300: half is 150, passed on the second segment.
                          Case{"three segments", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {100, 50}},
                          Case{"the first segment passes half", {{0, 0}, {300, 0}, {300, 10}}, {150, 0}}}) {
        SCOPED_TRACE(c.name);
        SCaptionStage stage;
        stage.Make(c.points, "Flow");
        stage.conn.LayoutCaption(nullptr);
        const CRect caption = stage.conn.m_captionRect;
        ASSERT_FALSE(caption.IsRectEmpty());
        EXPECT_LE(std::abs(caption.CenterPoint().x - c.middle.x), 1);
        EXPECT_LE(std::abs(caption.CenterPoint().y - c.middle.y), 1);
        EXPECT_EQ(stage.conn.m_repaintRect.left, caption.left - 30);
        EXPECT_EQ(stage.conn.m_repaintRect.right, caption.right + 30);
        EXPECT_LT(stage.conn.m_repaintRect.top, caption.top);
        // Hit anywhere on the caption, also outside the rectangle of the path.
        EXPECT_EQ(stage.conn.HitTestPoint(caption.left, caption.top), HIT_INSIDE);
        CRect bounds;
        stage.conn.GetBoundsRect(bounds, nullptr);
        EXPECT_TRUE(bounds.PtInRect(caption.TopLeft()));
    }
}

TEST(ConnectCaption, NoneForABlankCaptionOrAPathOfNoLength)
{
    struct Case
    {
        const char* name;
        std::vector<CPoint> points;
        const char* text;
    };
    for (const Case& c : {Case{"blank caption", {{0, 0}, {200, 100}}, "  \r\n' a comment\r\n"},
                          Case{"all points equal", {{50, 50}, {50, 50}, {50, 50}}, "Flow"},
                          Case{"one point", {{50, 50}}, "Flow"}, Case{"no points", {}, "Flow"}}) {
        SCOPED_TRACE(c.name);
        SCaptionStage stage;
        if (c.points.empty())
            Place(stage, stage.conn, "Conn1", CRect(kConnectRect));
        else
            stage.Make(c.points, c.text);
        stage.conn.m_text = c.text;
        stage.conn.m_captionRect = CRect(1, 2, 3, 4);
        stage.conn.LayoutCaption(nullptr);
        EXPECT_TRUE(stage.conn.m_captionRect.IsRectEmpty());
        stage.conn.Invalidate(1, nullptr);
        EXPECT_TRUE(stage.conn.m_captionRect.IsRectEmpty());
    }
}

TEST(ConnectHit, NeverOutsideTheRectangleEvenNearThePath)
{
    CObjectStage stage;
    CConnectL0 conn;
    conn.SetPoints({{0, 0}, {100, 0}, {100, 100}});
    conn.UpdateRectFromPoints(FALSE);
    Place(stage, conn, "Conn1", CRect(conn.GetTransform()->m_rect));
    EXPECT_EQ(conn.HitTestPoint(50, 0), HIT_INSIDE);
    EXPECT_EQ(conn.HitTestPoint(50, 2), HIT_INSIDE);
    EXPECT_EQ(conn.HitTestPoint(50, 50), HIT_NOTHING) << "inside the rectangle, off the path";
    EXPECT_EQ(conn.HitTestPoint(50, -2), HIT_NOTHING) << "near the path, outside the rectangle";
}

// ---- Drawing

class ConnectDrawTest : public CDrawSurface
{
protected:
    ConnectDrawTest()
    {
        m_stage.page.m_color = kGreen;
        m_conn.m_foreColor = RGB(0, 0, 0);
        m_conn.m_penWidth = 1;
        m_conn.m_text = "MMMM";
    }
    void Draw(std::vector<CPoint> points, int zoom = 100)
    {
        m_conn.SetPoints(points);
        m_conn.UpdateRectFromPoints(FALSE);
        if (m_conn.GetOwner() == nullptr)
            Place(m_stage, m_conn, "Conn1", CRect(m_conn.GetTransform()->m_rect));
        Clear();
        m_stage.view.m_zoom = zoom;
        SetZoom(zoom);
        m_conn.Paint(Dc());
    }
    int Count(const CRect& area, COLORREF colour)
    {
        int count = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                count += At(x, y) == colour ? 1 : 0;
        return count;
    }
    static constexpr COLORREF kGreen = RGB(0, 160, 0);
    CObjectStage m_stage;
    CConnectOb m_conn;
};

TEST_F(ConnectDrawTest, TheCaptionIsDrawnOnThePageColourAtTheMiddle)
{
    Draw({{10, 120}, {150, 120}, {150, 40}});
    const CRect caption = m_conn.m_captionRect;
    ASSERT_FALSE(caption.IsRectEmpty());
    // Lengths 140 and 220: half is 110, on the first segment, centred at (80, 120).
    EXPECT_LE(std::abs(caption.CenterPoint().x - 80), 1);
    EXPECT_LE(std::abs(caption.CenterPoint().y - 120), 1);
    EXPECT_GT(Count(caption, kGreen), 0) << "the page colour behind the text";
    EXPECT_GT(Count(caption, RGB(0, 0, 0)), 0) << "the text";
    EXPECT_EQ(At(150, 80), RGB(0, 0, 0)) << "the path";
    EXPECT_EQ(At(100, 60), RGB(255, 255, 255));

    // At 50 % the caption lands on the same place, shrunk, with the text still on it.
    Draw({{10, 120}, {150, 120}, {150, 40}}, 50);
    const CRect half(caption.left / 2, caption.top / 2, caption.right / 2, caption.bottom / 2);
    EXPECT_GT(Count(half, kGreen), 0);
    EXPECT_GT(Count(half, RGB(0, 0, 0)), 0);
    EXPECT_EQ(Count(CRect(0, 0, 30, 30), kGreen), 0);

    // A disabled connector writes its caption in the grey text colour.
    m_conn.m_enable.SetScriptText("0");
    Draw({{10, 120}, {150, 120}, {150, 40}});
    EXPECT_GT(Count(caption, ::GetSysColor(COLOR_GRAYTEXT)), 0);
}

TEST_F(ConnectDrawTest, APathOfNoLengthDrawsNoCaption)
{
    Draw({{80, 80}, {80, 80}, {80, 80}});
    EXPECT_TRUE(m_conn.m_captionRect.IsRectEmpty());
    EXPECT_EQ(Count(CRect(0, 0, 160, 160), kGreen), 0);
}

} // namespace
