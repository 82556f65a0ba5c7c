// The object base's geometry: rectangles and what the view is told, the outline and its
// rotation, bounding boxes, hit tests (turned objects by their outline), repainting.
#include "objecttest.h"

#include "model/object/groupinfo.h"
#include "model/object/hyperarray.h"

namespace {

// A 100 x 40 bar centred on (100, 100), turned by the angle.
void TurnBar(CTurnableOb& object, double angle)
{
    // The rectangle is set before the angle, so the rotated bounds first follow the unturned 100 x
    // 40 bar. UpdateRotatedBounds then turns that shape about (100, 100) and makes the rectangle
    // its bounding box.
    object.SetRect(CRect(50, 80, 150, 120));
    object.SetAngle(angle);
    object.UpdateRotatedBounds();
}

TEST(ObjectGeometry, ANewObjectStartsAt0050)
{
    CHyperOb object;
    // The transform does not exist until a geometry call needs it. GetDeviceRect creates it with
    // the default 50 x 50 rectangle and state -1.
    EXPECT_EQ(object.GetTransform(), nullptr);
    CRect rect;
    object.GetDeviceRect(rect, nullptr);
    EXPECT_EQ(rect, CRect(0, 0, 50, 50));
    ASSERT_NE(object.GetTransform(), nullptr);
    EXPECT_EQ(object.GetTransform()->m_state, -1);
    // Hit tests are half-open. With a 50-wide rectangle from 0, x = 49 is inside and x = 50 is
    // outside.
    EXPECT_EQ(object.HitTestPoint(49, 49), HIT_INSIDE);
    EXPECT_EQ(object.HitTestPoint(50, 10), HIT_NOTHING);
}

TEST(ObjectGeometry, SetRectTellsTheViewWhatChangedAndCarriesTheGroup)
{
    struct Case
    {
        const char* name;
        CRect to;
        std::vector<std::string> told;
    };
    // The object starts at (10, 10, 110, 60), which is 100 x 50. "moved" keeps that size at a new
    // corner, "sized" keeps the corner (10, 10), and the third case changes both.
    const Case cases[] = {
        {"moved", CRect(20, 30, 120, 80), {"OnObjectMoved"}},
        {"sized", CRect(10, 10, 200, 90), {"OnObjectSized"}},
        {"moved and sized", CRect(0, 0, 10, 10), {"OnObjectMoved", "OnObjectSized"}},
        {"unchanged", CRect(10, 10, 110, 60), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CObjectStage stage;
        CHyperOb object;
        object.m_name = "Box1";
        object.SetRect(CRect(10, 10, 110, 60));
        object.SetGroupInfo(object.CreateGroupInfo());
        // The group rectangle moves by the same offset as the top-left corner. Moving to (20, 30)
        // is an offset of (10, 20), which gives (15, 25, 310, 320). Sizing from (10, 10) leaves it
        // where it is.
        object.GetGroupInfo()->m_rect = CRect(5, 5, 300, 300);
        // The owner is attached after the first SetRect, so the log holds only what the SetRect
        // under test reports.
        object.SetOwner(&stage.view);
        object.SetRect(c.to);
        EXPECT_EQ(stage.log.Lines(), c.told);
        EXPECT_EQ(CRect(object.GetTransform()->m_rect), c.to);
        EXPECT_EQ(object.GetGroupInfo()->m_rect,
                  CRect(5 + c.to.left - 10, 5 + c.to.top - 10, 300 + c.to.left - 10, 300 + c.to.top - 10));
        // Not turned: the rotated bounds follow the rectangle.
        EXPECT_EQ(CRect(object.GetTransform()->m_rotatedBounds), c.to);
    }
    // An object without a name tells nobody.
    CObjectStage stage;
    CHyperOb unnamed;
    unnamed.SetOwner(&stage.view);
    unnamed.SetRect(CRect(1, 2, 3, 4));
    EXPECT_TRUE(stage.log.Lines().empty());
}

TEST(ObjectGeometry, OutlineAndCentre)
{
    struct Case
    {
        CRect rect;
        CPoint centre;
        CPoint corner; // the outline's first point, relative to the centre
    };
    // The centre is the left and top plus half the width and height, cut to whole units: 10 + 11 /
    // 2 = 15 and 10 + 3 / 2 = 11. The outline is kept relative to that centre.
    const Case cases[] = {
        {CRect(0, 0, 100, 50), CPoint(50, 25), CPoint(-50, -25)},
        {CRect(10, 10, 21, 13), CPoint(15, 11), CPoint(-5, -1)},
        {CRect(-30, -20, -9, 1), CPoint(-20, -10), CPoint(-10, -10)},
    };
    for (const Case& c : cases) {
        CHyperOb object;
        object.SetRect(c.rect);
        EXPECT_EQ(object.BuildOutline(), 5);
        EXPECT_EQ(object.GetCenter(), c.centre);
        const std::vector<CPoint>& outline = object.GetOutlinePoints();
        EXPECT_EQ(outline.front(), c.corner);
        // The outline is symmetric about the centre. For 10..21 the third point is +5, although
        // the right edge lies 6 units from the centre.
        EXPECT_EQ(outline[2], CPoint(-c.corner.x, -c.corner.y));
        // Five points with the first repeated close the outline.
        EXPECT_EQ(outline.back(), outline.front());
    }
}

TEST(ObjectRotation, TurnedOutlineAndItsBoundingBox)
{
    struct Case
    {
        double angle;
        std::vector<CPoint> turned;
        CRect box;
    };
    // Relative to the centre, the first corner is (-50, -20). At 90 degrees it becomes (20, -50),
    // which is (120, 50). At 45 degrees x is 100 - 30 * 0.7071 = 78.79, which becomes 79 after
    // adding 0.5. At -30 degrees the same corner lands at (46.7, 107.68), giving (47, 108).
    const Case cases[] = {
        {90.0,
         {CPoint(120, 50), CPoint(120, 150), CPoint(80, 150), CPoint(80, 50), CPoint(120, 50)},
         CRect(80, 50, 120, 150)},
        {180.0,
         {CPoint(150, 120), CPoint(50, 120), CPoint(50, 80), CPoint(150, 80), CPoint(150, 120)},
         CRect(50, 80, 150, 120)},
        // Each coordinate is placed by adding 0.5 and cutting toward zero.
        {45.0,
         {CPoint(79, 51), CPoint(149, 121), CPoint(121, 149), CPoint(51, 79), CPoint(79, 51)},
         CRect(51, 51, 149, 149)},
        {-30.0,
         {CPoint(47, 108), CPoint(133, 58), CPoint(153, 92), CPoint(67, 142), CPoint(47, 108)},
         CRect(47, 58, 153, 142)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        CTurnableOb object;
        TurnBar(object, c.angle);
        EXPECT_EQ(object.GetRotatedOutline(), c.turned);
        // The rectangle is the turned shape's bounding box; the rotated bounds stay the shape.
        EXPECT_EQ(CRect(object.GetTransform()->m_rect), c.box);
        EXPECT_EQ(CRect(object.GetTransform()->m_rotatedBounds), CRect(50, 80, 150, 120));
        // Updating again turns the same shape: nothing grows.
        object.UpdateRotatedBounds();
        EXPECT_EQ(CRect(object.GetTransform()->m_rect), c.box);
    }
}

TEST(ObjectRotation, WhoTurns)
{
    CHyperOb plain;
    // A plain object takes an angle but never reports itself as turned. Only the turnable class
    // does, and only once its angle is nonzero.
    plain.SetAngle(30.0);
    EXPECT_FALSE(plain.IsRotated());
    EXPECT_TRUE(plain.DrawsUnrotated());
    CTurnableOb turnable;
    EXPECT_FALSE(turnable.IsRotated());
    turnable.SetAngle(30.0);
    EXPECT_TRUE(turnable.IsRotated());
    EXPECT_TRUE(turnable.DrawsUnrotated()); // it resizes turned
    EXPECT_FALSE(turnable.HasOwnShape());
}

TEST(ObjectHitTest, RectangleAndTurnedOutline)
{
    struct Case
    {
        const char* name;
        double angle;
        CPoint point;
        int hit;
    };
    // The left and top edges belong to the object; the right edge does not. Once turned, a point
    // inside the bounding box can still miss the bar. For example, at 45 degrees (145, 55) lies
    // inside the box (51, 51, 149, 149) but off the bar. At 90 degrees the bar spans x 80..120, so
    // x = 60 misses.
    const Case cases[] = {
        {"inside, not turned", 0.0, CPoint(51, 81), HIT_INSIDE},
        {"left edge belongs", 0.0, CPoint(50, 80), HIT_INSIDE},
        {"right edge does not", 0.0, CPoint(150, 100), HIT_NOTHING},
        {"outside", 0.0, CPoint(49, 100), HIT_NOTHING},
        {"turned 45: centre", 45.0, CPoint(100, 100), HIT_INSIDE},
        {"turned 45: a corner of the box, off the bar", 45.0, CPoint(145, 55), HIT_NOTHING},
        {"turned 45: along the bar", 45.0, CPoint(130, 120), HIT_INSIDE},
        {"turned 45: beside the bar", 45.0, CPoint(60, 60), HIT_NOTHING},
        {"turned 90: where the bar was", 90.0, CPoint(60, 100), HIT_NOTHING},
        {"turned 90: where it is now", 90.0, CPoint(100, 60), HIT_INSIDE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTurnableOb object;
        TurnBar(object, c.angle);
        // A turned object is tested against its turned outline, not its rectangle.
        EXPECT_EQ(object.HitTestPoint(c.point.x, c.point.y), c.hit);
    }
}

TEST(ObjectRotation, ResizingATurnedObjectScalesItsShape)
{
    CTurnableOb object;
    TurnBar(object, 90.0); // box (80, 50, 120, 150)
    // Twice as wide: the shape doubles about the new box's centre.
    object.SetRect(CRect(80, 50, 160, 150));
    // The new box centre is (120, 100). The shape is now 200 x 80 about that centre, which gives x
    // 20..220 and y 60..140.
    EXPECT_EQ(CRect(object.GetTransform()->m_rotatedBounds), CRect(20, 60, 220, 140));
    EXPECT_EQ(object.GetAngle(), 90.0);
    // Moved without resizing: the shape moves along.
    object.SetRect(CRect(90, 55, 170, 155));
    // The box moved by (10, 5) at the same size, so the rotated bounds shift by exactly (10, 5).
    EXPECT_EQ(CRect(object.GetTransform()->m_rotatedBounds), CRect(30, 65, 230, 145));
    // From no width at all the shape keeps its size instead of dividing by zero.
    object.GetTransform()->m_rect = CRect(10, 10, 10, 50);
    object.SetRect(CRect(10, 10, 40, 50));
    EXPECT_EQ(CRect(object.GetTransform()->m_rotatedBounds).Size(), CSize(200, 80));
}

TEST(ObjectGeometry, BoundsInDeviceUnits)
{
    struct Case
    {
        const char* name;
        int zoom;
        CRect rect;
        LONG shadow;
        CRect bounds;
    };
    // At zoom 200, (10, 20, 30, 40) doubles to (20, 40, 60, 80). The flat line's y of 20 maps to
    // 40 and is widened to 39..41. At zoom 100, a shadow adds 10 on every side.
    const Case cases[] = {
        {"unscaled", 100, CRect(10, 20, 30, 40), 0, CRect(10, 20, 30, 40)},
        {"doubled", 200, CRect(10, 20, 30, 40), 0, CRect(20, 40, 60, 80)},
        {"a flat line is at least one unit high", 200, CRect(10, 20, 30, 20), 0, CRect(20, 39, 60, 41)},
        {"a shadow widens the bounds by 10", 100, CRect(10, 20, 30, 40), 1, CRect(0, 10, 40, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CObjectStage stage;
        stage.view.m_zoom = c.zoom;
        CTurnableOb object;
        object.SetOwner(&stage.view);
        object.SetRect(c.rect);
        object.m_shadowStyle = c.shadow;
        CDC dc;
        // GetBoundsRect is handed a memory device context made compatible with the screen.
        dc.CreateCompatibleDC(nullptr);
        CRect bounds;
        object.GetBoundsRect(bounds, &dc);
        EXPECT_EQ(bounds, c.bounds);
    }
    // A drawn object that draws no shadow has the plain bounds, whatever its member holds.
    CHyperDrawOb plain;
    plain.m_shadowStyle = 3;
    CRect bounds;
    plain.GetBoundsRect(bounds, nullptr);
    EXPECT_EQ(bounds, CRect(0, 0, 50, 50));
}

TEST(ObjectRepaint, AViewThatPaintsAtOncePaintsTheCollectedArea)
{
    CObjectStage stage;
    CHyperOb object;
    object.SetOwner(&stage.view);
    object.SetRect(CRect(100, 100, 150, 120));
    // SaveRects records the old area before the move, so Invalidate can repaint both areas.
    object.SaveRects();
    object.SetRect(CRect(10, 10, 20, 20));
    // Clearing the log leaves only what Invalidate itself calls.
    stage.log.Clear();
    // The two areas are grown by 3 and joined. (97, 97, 153, 123) and (7, 7, 23, 23) give (7, 7,
    // 153, 123). Afterwards m_lastBounds holds the new rectangle.
    object.Invalidate(1, nullptr);
    // Old area (100..150 grown by 3) and new area (10..20 grown by 3), painted together.
    EXPECT_EQ(stage.log.Lines(), (std::vector<std::string>{"GetDC", "OnPrepareDC", "PaintArea 7 7 153 123",
                                                           "ReleaseDC", "OnObjectInvalidated"}));
    EXPECT_EQ(object.m_lastBounds, CRect(10, 10, 20, 20));
}

TEST(ObjectRepaint, OtherwiseTheAreasAreInvalidated)
{
    CObjectStage stage;
    stage.view.m_liveRepaint = FALSE;
    stage.view.m_zoom = 200;
    CHyperOb object;
    object.SetOwner(&stage.view);
    object.SetRect(CRect(10, 10, 20, 20));
    stage.log.Clear();
    object.Invalidate(0, nullptr);
    // (10, 10, 20, 20) grown by 3 is (7, 7, 23, 23), and doubling at zoom 200 gives (14, 14, 46,
    // 46). Both InvalidateRect calls carry that area, and the view is told once.
    EXPECT_EQ(stage.log.Lines(),
              (std::vector<std::string>{"InvalidateRect 14 14 46 46", "InvalidateRect 14 14 46 46",
                                        "OnObjectInvalidated"}));
    // Without a view nothing is repainted and nothing fails.
    CHyperOb alone;
    // With no owner, Invalidate and OnUpdate must simply return.
    alone.Invalidate(1, nullptr);
    alone.OnUpdate();
}

TEST(ObjectArrays, OwnOrBorrow)
{
    // A static counts the live CCounted objects. The local class can use it without a capture.
    static int alive = 0;
    struct CCounted : CHyperOb
    {
        CCounted() { ++alive; }
        ~CCounted() override { --alive; }
        // These overrides record what the array's broadcasts deliver to each object.
        void OnCommand(UINT id) override { commands.push_back(id); }
        void Invalidate(int recalculate, CDC*) override { invalidated.push_back(recalculate); }
        std::vector<UINT> commands;
        std::vector<int> invalidated;
    };
    {
        CHyperArray array;
        array.Add(new CCounted);
        array.Add(new CCounted);
        // Each call returns how many objects it reached. InvalidateAll hands each object the value
        // 2.
        EXPECT_EQ(array.SendCommand(27136), 2);
        EXPECT_EQ(array.InvalidateAll(), 2);
        EXPECT_EQ(static_cast<CCounted*>(array.GetAt(1))->commands, std::vector<UINT>{27136});
        EXPECT_EQ(static_cast<CCounted*>(array.GetAt(0))->invalidated, std::vector<int>{2});
        EXPECT_EQ(alive, 2);
    }
    EXPECT_EQ(alive, 0); // destroying the array deleted its objects

    CCounted kept;
    {
        CHyperArray borrowed;
        borrowed.Add(&kept);
        borrowed.RemoveAll(); // a borrowed list is emptied, not deleted
    }
    // Only `kept` remains alive, because the borrowed list never deleted it.
    EXPECT_EQ(alive, 1);
    CHyperVBPSArray array;
    array.Add(new CCounted);
    // DeleteAll deletes the objects the list holds and empties it. The count returns to 1, which
    // is `kept` alone.
    array.DeleteAll();
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(alive, 1);
}

TEST(ObjectGeometry, PageScreenAndMeetingRects)
{
    CObjectStage stage;
    stage.view.m_screenOrigin = POINT{300, 200};
    CHyperOb object;
    object.m_name = "Box";
    object.SetOwner(&stage.view);
    object.SetRect(CRect(10, 20, 30, 40));
    CRect screen;
    EXPECT_TRUE(object.GetScreenRect(screen));
    // The screen rectangle is the page rectangle shifted by the screen origin: (10, 20) plus (300,
    // 200) gives (310, 220).
    EXPECT_EQ(screen, CRect(310, 220, 330, 240));
    CRect page;
    EXPECT_TRUE(object.GetPageRect(page));
    EXPECT_EQ(page, CRect(10, 20, 30, 40));
    // Grown by 1, the rectangle meets what touches it.
    EXPECT_TRUE(object.IntersectsRect(CRect(30, 40, 50, 50)));
    EXPECT_FALSE(object.IntersectsRect(CRect(31, 41, 50, 50)));
}

TEST(ObjectGeometry, ReapplyCommandsLeaveTurnedObjectsAlone)
{
    for (double angle : {0.0, 30.0}) {
        SCOPED_TRACE(angle);
        CTurnableOb object;
        object.SetRect(CRect(10, 20, 30, 40));
        object.SetAngle(angle);
        // Rotated bounds unlike the rectangle make any reset visible.
        object.SetRotatedBounds(CRect(0, 0, 5, 5));
        // Without an angle this command sets the rotated bounds back to the rectangle. At 30
        // degrees, (0, 0, 5, 5) stays.
        object.OnCommand(27138);
        EXPECT_EQ(CRect(object.GetTransform()->m_rotatedBounds),
                  angle == 0.0 ? CRect(10, 20, 30, 40) : CRect(0, 0, 5, 5));
    }
}

} // namespace
