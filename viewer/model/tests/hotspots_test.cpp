// Hot spots: where a bitmap lands on its object, what hits it, the order of answers, and a
// bitmap that the module does not have.
#include "objecttest.h"

namespace {

// Mouse messages, as the window layer numbers them.
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;

// The module's bitmaps for these tests: 100 is 16 x 16, 101 is 8 x 4; no other exists.
HBITMAP TestBitmaps(UINT id)
{
    if (id == 100)
        return CreateBitmap(16, 16, 1, 32, nullptr);
    if (id == 101)
        return CreateBitmap(8, 4, 1, 32, nullptr);
    return nullptr;
}

// Notes the hot spots that reach it.
struct CSpotted : CHyperOb
{
    CSpotted()
    {
        SetRect(CRect(100, 100, 300, 200));
        SetModuleBitmapLoader(&TestBitmaps);
    }
    ~CSpotted() override { SetModuleBitmapLoader(nullptr); }
    BOOL OnHotSpot(UINT commandId, CHotSpotOb*, int x, int y, UINT message) override
    {
        hits.push_back({commandId, x, y, message});
        return TRUE;
    }
    struct SHit
    {
        UINT command;
        int x, y;
        UINT message;
        bool operator==(const SHit&) const = default;
    };
    std::vector<SHit> hits;
};

TEST(HotSpots, PlacedByPositionCodeAndOffsets)
{
    struct Case
    {
        int code;
        int dx, dy;
        CPoint at;
    };
    // A 16 x 16 bitmap on (100, 100, 300, 200).
    const Case cases[] = {
        {0, 0, 0, CPoint(100, 100)}, {1, 0, 0, CPoint(192, 100)}, {2, 0, 0, CPoint(284, 100)},
        {3, 0, 0, CPoint(100, 184)}, {4, 0, 3, CPoint(192, 181)}, {5, 2, 3, CPoint(282, 181)},
        {6, 5, 0, CPoint(105, 142)}, {7, 0, 0, CPoint(192, 142)}, {8, 0, 0, CPoint(284, 142)},
        {1, 4, 2, CPoint(196, 102)}, {9, 4, 2, CPoint(100, 100)}, // beyond the codes: the corner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CSpotted object;
        auto* spot = new CHotSpotOb(100, c.code, c.dx, c.dy, WM_LBUTTONDOWN, &object);
        object.GetHotSpots().Add(spot);
        object.UpdateHotSpots();
        EXPECT_EQ(spot->GetRect(), CRect(c.at, CSize(16, 16)));
    }
}

TEST(HotSpots, HitsActingAndOrder)
{
    CSpotted object;
    auto* first = new CHotSpotOb(100, 8, 0, 0, WM_LBUTTONDOWN, &object);  // (284, 142) 16 x 16
    auto* second = new CHotSpotOb(101, 8, 0, 0, WM_LBUTTONDOWN, &object); // (292, 148) 8 x 4
    object.GetHotSpots().Add(first);
    object.GetHotSpots().Add(second);
    object.UpdateHotSpots();
    CHotSpotArray& spots = object.GetHotSpots();
    // Both ends of each side belong to the hot spot.
    EXPECT_EQ(spots.HitTest(300, 158, WM_LBUTTONDOWN, FALSE), 1);
    EXPECT_EQ(spots.HitTest(284, 142, WM_LBUTTONDOWN, FALSE), 1);
    EXPECT_EQ(spots.HitTest(301, 150, WM_LBUTTONDOWN, FALSE), 0);
    EXPECT_EQ(spots.HitTest(290, 159, WM_LBUTTONDOWN, FALSE), 0);
    EXPECT_TRUE(object.hits.empty());
    EXPECT_EQ(object.HitTestHotSpots(290, 150, WM_MOUSEMOVE, 0), HIT_HOTSPOT);
    EXPECT_EQ(object.HitTestHotSpots(10, 10, WM_MOUSEMOVE, 0), 0);
    EXPECT_TRUE(object.hits.empty());
    // Overlapping: the one added first answers, and with act the owner gets its command.
    EXPECT_EQ(spots.HitTest(294, 150, WM_LBUTTONUP, TRUE), TRUE);
    EXPECT_EQ(object.hits, (std::vector<CSpotted::SHit>{{100, 294, 150, WM_LBUTTONUP}}));
}

TEST(HotSpots, AMissingBitmapMakesAnEmptyHotSpot)
{
    CSpotted object;
    auto* spot = new CHotSpotOb(555, 8, 0, 0, WM_LBUTTONDOWN, &object);
    object.GetHotSpots().Add(spot);
    object.UpdateHotSpots();
    EXPECT_FALSE(spot->HasBitmap());
    EXPECT_EQ(spot->m_size, CSize(0, 0));
    EXPECT_EQ(spot->GetRect(), CRect(100, 100, 100, 100));
    EXPECT_EQ(spot->HitTest(100, 100, WM_LBUTTONDOWN, TRUE), 0);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    spot->Draw(&dc); // draws nothing, fails nothing
    EXPECT_TRUE(object.hits.empty());
}

TEST(HotSpots, AWholeObjectHotSpotFollowsItsOwner)
{
    CSpotted object;
    auto* spot = new CHotSpotOb(WM_LBUTTONUP, &object);
    object.GetHotSpots().Add(spot);
    EXPECT_EQ(spot->m_commandId, -1);
    EXPECT_EQ(spot->m_size, CSize(200, 100));
    object.SetRect(CRect(0, 0, 50, 50));
    object.UpdateHotSpots();
    // It keeps the size it was made with.
    EXPECT_EQ(spot->GetRect(), CRect(0, 0, 200, 100));
    EXPECT_EQ(spot->HitTest(150, 80, WM_LBUTTONUP, TRUE), TRUE);
    EXPECT_EQ(object.hits, (std::vector<CSpotted::SHit>{{UINT(-1), 150, 80, WM_LBUTTONUP}}));
}

} // namespace
