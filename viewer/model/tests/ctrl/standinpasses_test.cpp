// The stand-in view's passes over its objects: the record's exchange and stores, the update
// pass and its repaints, clearing, the GUI event, a user's change, and painting with the view's
// mapping.
#include "ctrltest.h"

#include "ui/dialog.h"

#include <memory>

namespace {

// A window-backed object with a plain child window, whose exchange answers what the test says
// and notes the order of the calls.
class CExchangeOb : public CHyperCtrl
{
public:
    // Fails when the object has no owner view or parent window; otherwise it creates a plain
    // visible child at the object's place, with an id the view allocates. m_wnd is set only after
    // Create succeeds, so a failed create leaves the object without a window.
    BOOL CreateWnd(DWORD, DWORD) override
    {
        IHyperRunView* view = GetOwner();
        CWnd* parent = GetParentWnd();
        if (view == nullptr || parent == nullptr)
            return FALSE;
        auto window = std::make_unique<CWnd>();
        if (!window->Create(nullptr, "", WS_CHILD | WS_VISIBLE, GetWindowPlace(), parent,
                            view->AllocateControlId(this)))
            return FALSE;
        m_wnd = std::move(window);
        return TRUE;
    }
    // Notes the call before anything else, so the order still shows when this throws. With
    // m_failByException it throws a user exception; otherwise m_valid set to FALSE turns a
    // successful base exchange into a failure.
    BOOL ExchangeData(CDataExchange* dx) override
    {
        m_calls->push_back("exchange " + std::string(m_name));
        if (m_failByException)
            AfxThrowUserException();
        return CHyperCtrl::ExchangeData(dx) && m_valid;
    }
    // On a save it returns m_mask as the groups this object wants stored; on a load it returns 0.
    // Either way it notes "save" or "load" with the name.
    LONG RefreshState(CDataExchange* dx) override
    {
        m_calls->push_back(std::string(dx->m_bSaveAndValidate ? "save " : "load ") + std::string(m_name));
        return dx->m_bSaveAndValidate ? m_mask : 0;
    }

    std::vector<std::string>* m_calls = nullptr;
    BOOL m_valid = TRUE;
    BOOL m_failByException = FALSE;
    LONG m_mask = 0;
};

// A drawn object whose update pass and clearing answer what the test says; it paints its
// rectangle in its colour.
class CPumpedOb : public CHyperOb
{
public:
    // m_changed is what the view reads to decide whether this object needs a repaint; the flag is
    // noted so tests can check it is passed through unchanged.
    BOOL PumpData(int flag) override
    {
        m_calls->push_back("pump " + std::string(m_name) + " " + std::to_string(flag));
        return m_changed;
    }
    // m_cleared is returned as whether this object had anything to clear.
    BOOL ClearData() override
    {
        m_calls->push_back("clear " + std::string(m_name));
        return m_cleared;
    }
    void BindScripts() override
    {
        m_calls->push_back("bind " + std::string(m_name));
        CHyperOb::BindScripts();
    }
    void Draw(CDC* dc) override
    {
        CRect rect;
        GetDeviceRect(rect, nullptr); // logical: the DC's mapping zooms
        dc->FillSolidRect(&rect, m_colour);
    }

    std::vector<std::string>* m_calls = nullptr;
    BOOL m_changed = FALSE;
    BOOL m_cleared = FALSE;
    COLORREF m_colour = RGB(0, 0, 0);
};

class StandInPasses : public ::testing::Test
{
protected:
    // Only exchanged objects registered their names (in AddExchanged), so only they unregister;
    // pumped objects never registered.
    ~StandInPasses() override
    {
        for (auto& object : m_exchanged)
            object->RegisterName(TRUE);
    }

    // The steps run in this order: init against the view, add to its list, register the name, then
    // create the window. The returned reference stays valid after later pushes because the
    // unique_ptr's heap object does not move.
    CExchangeOb& AddExchanged(const char* name, LONG mask)
    {
        auto object = std::make_unique<CExchangeOb>();
        object->m_name = name;
        object->m_calls = &m_calls;
        object->m_mask = mask;
        object->InitObject(&stage.view, nullptr, FALSE);
        stage.view.GetObjectList().Add(object.get());
        object->RegisterName(FALSE);
        EXPECT_TRUE(object->CreateCtrlWindow());
        m_exchanged.push_back(std::move(object));
        return *m_exchanged.back();
    }

    // Unlike AddExchanged, this registers no name and creates no window, so these objects take
    // part only in drawing, updating, clearing and binding.
    CPumpedOb& AddPumped(const char* name, const RECT& rect, COLORREF colour = RGB(0, 0, 0))
    {
        auto object = std::make_unique<CPumpedOb>();
        object->m_name = name;
        object->m_calls = &m_calls;
        object->m_colour = colour;
        object->InitObject(&stage.view, &rect, FALSE);
        stage.view.GetObjectList().Add(object.get());
        m_pumped.push_back(std::move(object));
        return *m_pumped.back();
    }

    CCtrlStage stage;
    std::vector<std::string> m_calls;
    std::vector<std::unique_ptr<CExchangeOb>> m_exchanged;
    std::vector<std::unique_ptr<CPumpedOb>> m_pumped;
};

// The masks 0x4, 0x5 and 0 ask for groups 1 and 4, and both A and B ask for 4. Each group is still
// stored once, in ascending bit order, and only after every object has exchanged.
TEST_F(StandInPasses, RecordExchangesLastToFirstThenStoresEachGroupOnceInBitOrder)
{
    AddExchanged("A", 0x4);
    AddExchanged("B", 0x1 | 0x4);
    AddExchanged("C", 0);
    stage.view.m_modified = TRUE;
    stage.log.Clear();
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_EQ(m_calls, (std::vector<std::string>{"exchange C", "exchange B", "exchange A", "save C", "save B",
                                                 "save A"}));
    EXPECT_EQ(stage.log.Matching("StoreGroup"),
              (std::vector<std::string>{"StoreGroup 1 0", "StoreGroup 4 0"}));
    EXPECT_EQ(stage.log.Matching("GUIEvent"), std::vector<std::string>{"GUIEvent 0"})
        << "what was written is pulled again";
    EXPECT_FALSE(stage.view.IsModified());
    EXPECT_EQ(stage.server.m_lockDepth, 0);
}

TEST_F(StandInPasses, RecordWithoutStoreMasksStoresNothing)
{
    AddExchanged("A", 0);
    AddExchanged("B", -1); // an object's error counts as nothing written
    stage.log.Clear();
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_TRUE(stage.log.Matching("StoreGroup").empty());
    EXPECT_TRUE(stage.log.Matching("GUIEvent").empty());
}

// The first round fails through m_valid being FALSE; the second keeps m_valid TRUE but throws.
// Each round uses new names because the first round's objects stay registered until the fixture
// ends.
TEST_F(StandInPasses, AFailedExchangeWritesNothing)
{
    for (bool exception : {false, true}) {
        SCOPED_TRACE(exception ? "validation failure" : "FALSE");
        StandInPasses::m_calls.clear();
        CExchangeOb& first = AddExchanged(exception ? "D" : "A", 0x1);
        CExchangeOb& second = AddExchanged(exception ? "E" : "B", 0x2);
        (void)first;
        second.m_valid = exception;
        second.m_failByException = exception;
        stage.view.m_modified = TRUE;
        stage.log.Clear();
        EXPECT_FALSE(stage.view.Record(TRUE));
        // rfind with position 0 matches only at the start, so this checks that no call is a save.
        for (const std::string& call : m_calls)
            EXPECT_EQ(call.rfind("save", 0), std::string::npos) << call;
        EXPECT_TRUE(stage.log.Matching("StoreGroup").empty());
        EXPECT_TRUE(stage.view.IsModified());
        EXPECT_EQ(stage.server.m_lockDepth, 0);
        EXPECT_FALSE(stage.view.IsBusy());
        // This empties the view's list so the next round sees only its own objects; the objects
        // are still owned by m_exchanged.
        stage.view.GetObjectList().RemoveAll();
    }
}

// Disabled A is neither exchanged nor saved, so only B's group 2 is stored.
TEST_F(StandInPasses, DisabledWindowsTakeNoPartAndLoadingBindsAgain)
{
    CExchangeOb& a = AddExchanged("A", 0x1);
    AddExchanged("B", 0x2);
    ::EnableWindow(a.GetCtrlWindow()->m_hWnd, FALSE);
    stage.log.Clear();
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_EQ(m_calls, (std::vector<std::string>{"exchange B", "save B"}));
    EXPECT_EQ(stage.log.Matching("StoreGroup"), std::vector<std::string>{"StoreGroup 2 0"});
    // The record's GUI event enabled it again.
    ::EnableWindow(a.GetCtrlWindow()->m_hWnd, FALSE);
    m_calls.clear();
    // The load pass also skips the disabled window: only B is loaded.
    EXPECT_TRUE(stage.view.DoDataExchange(FALSE));
    EXPECT_EQ(m_calls, std::vector<std::string>{"load B"});
}

// Each row gives AutoRecord and busy, then whether a record and store happen and whether the view
// ends modified. AutoRecord 1 records, 2 and 0 only mark the view, and a busy view runs no script
// and marks nothing.
TEST_F(StandInPasses, ObjectChangedRunsTheChangeScriptThenRecordsOrMarks)
{
    struct Case
    {
        LONG autoRecord;
        BOOL busy;
        bool records;
        bool modified;
    };
    const Case cases[] = {
        {1, FALSE, true, false}, {2, FALSE, false, true}, {0, FALSE, false, true}, {1, TRUE, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("AutoRecord " + std::to_string(c.autoRecord) + (c.busy ? " busy" : ""));
        CExchangeOb& object = AddExchanged("Edit1", 0x8);
        object.m_click.SetScriptText("Beep");
        object.BindScripts();
        stage.page.m_autoRecord = c.autoRecord;
        stage.view.m_modified = FALSE;
        stage.view.m_busy = c.busy;
        stage.log.Clear();
        stage.view.OnObjectChanged(&object);
        EXPECT_EQ(stage.log.Matching("RunScript").size(), c.busy ? 0u : 1u);
        EXPECT_EQ(stage.log.Matching("Record").size(), c.records ? 1u : 0u);
        EXPECT_EQ(stage.log.Matching("StoreGroup").size(), c.records ? 1u : 0u);
        EXPECT_EQ(bool(stage.view.IsModified()), c.modified);
        stage.view.m_busy = FALSE;
        stage.view.GetObjectList().RemoveAll();
    }
}

// Objects are asked last to first. Only Top and Bottom get repainted: Still did not change,
// Outside lies beyond the 400x300 client area, and Hidden's visibility is the constant 0. The
// repaints come in list order, not in the order the objects were asked.
TEST_F(StandInPasses, PumpDataAsksLastToFirstAndRepaintsWhatChangedInTheClientArea)
{
    AddPumped("Top", {10, 10, 50, 50}).m_changed = TRUE;
    AddPumped("Still", {10, 10, 50, 50});
    AddPumped("Outside", {500, 500, 550, 550}).m_changed = TRUE;
    CPumpedOb& hidden = AddPumped("Hidden", {10, 10, 50, 50});
    hidden.m_changed = TRUE;
    hidden.m_visible.SetText(BASICRUN_CONSTANT, "0");
    AddPumped("Bottom", {20, 20, 60, 60}).m_changed = TRUE;
    stage.view.m_clientRect = CRect(0, 0, 400, 300);
    stage.log.Clear();
    EXPECT_TRUE(stage.view.PumpData(1));
    EXPECT_EQ(m_calls, (std::vector<std::string>{"pump Bottom 1", "pump Hidden 1", "pump Outside 1",
                                                 "pump Still 1", "pump Top 1"}));
    EXPECT_EQ(stage.log.Matching("Repaint"), (std::vector<std::string>{"Repaint Top", "Repaint Bottom"}));
    EXPECT_EQ(stage.server.m_lockDepth, 0);

    // Suspended: nothing is asked; without live repainting nothing is drawn.
    m_calls.clear();
    // While updates are suspended, PumpData returns FALSE without asking any object.
    stage.view.m_updateSuspended = TRUE;
    EXPECT_FALSE(stage.view.PumpData(0));
    EXPECT_TRUE(m_calls.empty());
    stage.view.m_updateSuspended = FALSE;
    stage.view.m_liveRepaint = FALSE;
    stage.log.Clear();
    stage.view.PumpData(0);
    EXPECT_EQ(m_calls.size(), 5u);
    EXPECT_TRUE(stage.log.Matching("Repaint").empty());
}

// With A cleared and B not, ClearData returns TRUE and invalidates once; with neither cleared it
// returns FALSE.
TEST_F(StandInPasses, ClearDataAndGUIEventWalkTheListInOrder)
{
    AddPumped("A", {0, 0, 10, 10}).m_cleared = TRUE;
    AddPumped("B", {0, 0, 10, 10});
    stage.view.m_liveRepaint = FALSE; // repaints are invalidations then
    stage.log.Clear();
    EXPECT_TRUE(stage.view.ClearData());
    EXPECT_EQ(m_calls, (std::vector<std::string>{"clear A", "clear B"}));
    EXPECT_EQ(stage.log.Matching("InvalidateRect").size(), 1u);
    m_calls.clear();
    m_pumped[0]->m_cleared = FALSE;
    EXPECT_FALSE(stage.view.ClearData());

    m_calls.clear();
    stage.view.GUIEvent(0);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"bind A", "bind B"}));
    EXPECT_FALSE(stage.view.IsBusy());
    EXPECT_EQ(stage.server.m_lockDepth, 0);
    m_calls.clear();
    // In edit mode the GUI event binds no scripts.
    stage.view.m_editMode = TRUE;
    stage.view.GUIEvent(0);
    EXPECT_TRUE(m_calls.empty());
}

// Red and Blue overlap on (20..40, 20..40), so (30,30) shows which one is painted last.
TEST_F(StandInPasses, PaintingDrawsTheFirstObjectOnTopThroughTheZoom)
{
    AddPumped("Red", {10, 10, 40, 40}, RGB(255, 0, 0));
    AddPumped("Blue", {20, 20, 60, 60}, RGB(0, 0, 255));
    for (int zoom : {100, 50, 200}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        stage.view.m_zoom = zoom;
        CSurface surface(200, 200);
        stage.view.OnPrepareDC(&surface.dc, nullptr);
        stage.view.PaintObjectsFrom(&surface.dc, CRect(0, 0, 1000, 1000), 0);
        // This maps a logical point to a pixel through the zoom; at 50, (30,30) is read at
        // (15,15), and at 200 at (60,60).
        auto at = [&](int x, int y) { return surface.Pixel(x * zoom / 100, y * zoom / 100); };
        EXPECT_EQ(at(30, 30), qRgb(255, 0, 0)) << "the first object lies on top";
        EXPECT_EQ(at(50, 50), qRgb(0, 0, 255));
        EXPECT_EQ(at(70, 70), qRgb(255, 255, 255));
    }
    // From an index on, and only what meets the area.
    stage.view.m_zoom = 100;
    CSurface surface(100, 100);
    stage.view.OnPrepareDC(&surface.dc, nullptr);
    // Starting at index 1 skips Red, so Blue shows at (30,30).
    stage.view.PaintObjectsFrom(&surface.dc, CRect(0, 0, 100, 100), 1);
    EXPECT_EQ(surface.Pixel(30, 30), qRgb(0, 0, 255));
    CSurface apart(100, 100);
    // The area (70..100) meets neither object, so nothing is painted on this fresh surface.
    stage.view.PaintObjectsFrom(&apart.dc, CRect(70, 70, 100, 100), 0);
    EXPECT_EQ(apart.Pixel(30, 30), qRgb(255, 255, 255));
    // The background is white with a page, nothing without.
    CSurface grey(20, 20);
    grey.image.fill(qRgb(128, 128, 128));
    // With a page, the area is filled white and the call returns TRUE.
    EXPECT_TRUE(stage.view.PaintBackground(&grey.dc, CRect(0, 0, 10, 10)));
    EXPECT_EQ(grey.Pixel(5, 5), qRgb(255, 255, 255));
    stage.view.m_page = nullptr;
    EXPECT_FALSE(stage.view.PaintBackground(&grey.dc, CRect(10, 10, 20, 20)));
    EXPECT_EQ(grey.Pixel(15, 15), qRgb(128, 128, 128));
    // The page pointer is restored for any later use of the fixture's view.
    stage.view.m_page = &stage.page;
}

// Red covers 10..20. At scale 2 that becomes 20..40, so the pixel checks run at 30, 42 and 18. NaN
// and -3 behave as scale 1.
TEST_F(StandInPasses, PrintingMapsAFormUnitToAScreenPixelTimesTheScale)
{
    AddPumped("Red", {10, 10, 20, 20}, RGB(255, 0, 0));
    for (double scale : {1.0, 2.0, std::nan(""), -3.0, 1e300}) {
        SCOPED_TRACE(scale);
        stage.page.m_printScale = scale;
        CSurface surface(100, 100);
        surface.dc.m_bPrinting = TRUE;
        stage.view.OnPrepareDC(&surface.dc, nullptr);
        stage.view.PaintObjectsFrom(&surface.dc, CRect(0, 0, 100, 100), 0);
        // The surface's pixels per inch are the screen's: a unit is a pixel times the scale, and
        // a scale that is no usable number counts as 1.
        const int factor = scale == 2.0 ? 2 : 1;
        // At 1e300 the rectangle lands off the surface, so (15,15) stays white.
        if (scale == 1e300) {
            EXPECT_EQ(surface.Pixel(15, 15), qRgb(255, 255, 255));
            continue;
        }
        EXPECT_EQ(surface.Pixel(15 * factor, 15 * factor), qRgb(255, 0, 0));
        EXPECT_EQ(surface.Pixel(21 * factor, 21 * factor), qRgb(255, 255, 255));
        EXPECT_EQ(surface.Pixel(9 * factor, 9 * factor), qRgb(255, 255, 255));
    }
    // The scale is put back to 1 so the page is left as it was found.
    stage.page.m_printScale = 1.0;
}

} // namespace
