// A grid's row headings written one at a time, as a form's script writes each row's: the side
// heading takes each new text's width alone, and measures every row again only when the heading
// that may have been the widest narrowed.
#include "../../framework/tests/fakecontainer.h"

#include "value/dyngridctrl.h"
#include "value/mycug.h"

#include "framework/engine.h"
#include "language.h"

#include "com/dispatch.h"
#include "com/propbag.h"
#include "ui/modal.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace fakecontainer;

namespace {

// Each test hosts one grid in place on its own page window. Any language is accepted and every
// modal loop the grid opens is answered with OK, so no test waits on a user. TearDown undoes this
// setup in the reverse order.
class GridHeadingsTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        SetLanguageChooserForTesting([](LCID) { return TRUE; });
        // The hook that was in force before is kept so that TearDown can put it back.
        m_previousHook = SetModalLoopHook([](const SModalLoop&) -> INT_PTR { return IDOK; });
        ASSERT_TRUE(m_page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr));
        m_page.ShowWindow(SW_SHOW);
        m_site->offerDocument = false;
        m_site->offerProperty = false;
    }
    void TearDown() override
    {
        // The grid is closed and detached from its site while its parent page window still exists.
        // The page window is destroyed only after that.
        if (CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_grid)) {
            object->Close(0);
            object->SetClientSite(nullptr);
        }
        m_page.DestroyWindow();
        SetModalLoopHook(m_previousHook);
        SetLanguageChooserForTesting(nullptr);
        // Comm requests still queued by the grid are deleted here so that none outlives the test.
        // The loop ends when Remove returns null.
        while (CCommRequest* left = GetCommEngine().m_requestQueue.Remove())
            delete left;
    }

    // The site must be set before the property bag is loaded, and the load must come before
    // in-place activation in a 300 by 200 rectangle inside the page. Each parameter is a name and
    // value pair of strings, such as {"RowsNb", "4"}.
    void Host(const std::vector<std::pair<std::string, std::string>>& params)
    {
        CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_grid);
        ASSERT_EQ(object->SetClientSite(m_site.Get()), S_OK);
        CComPtr<IPersistPropertyBag> persist = QueryOf<IPersistPropertyBag>(*m_grid);
        IPropertyBag* bag = CreatePropertyBag(params);
        ASSERT_EQ(persist->Load(bag, nullptr), S_OK);
        // The bag is released as soon as Load has read it.
        bag->Release();
        CRect rect(0, 0, 300, 200);
        ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, m_site.Get(), 0, m_page.m_hWnd, &rect),
                  S_OK);
        ASSERT_TRUE(m_grid->IsCellWindowReady());
    }
    // The heading is written through the RowHeading property put, by name over IDispatch, as a
    // form's script writes it. The index is passed first, then the text. Only the text's BSTR
    // needs freeing, because the index is a plain VT_I4.
    HRESULT PutHeading(LONG row, const std::string& text)
    {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = row;
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = BstrFromUtf8(text);
        CComPtr<IDispatch> dispatch = QueryOf<IDispatch>(*m_grid);
        std::vector<VARIANT> args{index, value};
        const HRESULT hr =
            InvokeByName(dispatch, "RowHeading", DISPATCH_PROPERTYPUT, {args.data(), args.size()}, nullptr);
        VariantClear(&value);
        return hr;
    }
    MyCug& Cug() { return m_grid->GetCellWindow(); }
    // This is the side heading's current width, as the cell window reports it.
    int Side() { return Cug().GetSideHeadingWidth(); }

    ModalLoopHook m_previousHook;
    CWnd m_page;
    CComPtr<CFakeSite> m_site{new CFakeSite};
    SHeld<CDynGridCtrl> m_grid;
};

// A text written behind the grid's back shows whether a put measured every row (the fit widens
// to it) or its own text alone (it does not).
TEST_F(GridHeadingsTest, AHeadingPutMeasuresItsOwnTextUnlessTheWidestNarrowed)
{
    Host({{"RowsNb", "4"}, {"ColumnsNb", "1"}, {"ColWidth0", "200"}});
    const std::string hidden = "a heading written behind the grid's back, longer than any put";
    const int narrow = Side();
    ASSERT_GT(narrow, 0);
    // Column -1 is the side heading. The text is set straight on the cell window, not through
    // RowHeading, so the side width takes no notice of it until every row is measured again.
    Cug().QuickSetText(-1, 3, hidden.c_str());
    const int hiddenWidth = Cug().SideHeadingWidthFor(hidden.c_str());
    // This check makes sure a full measure would widen the fit beyond anything the puts alone
    // could give it.
    ASSERT_GT(hiddenWidth, narrow);

    struct SCase
    {
        const char* what;
        LONG row;
        std::string text;
        bool measuredAll; // the fit then holds the hidden text's width
    };
    const std::string wide = "row one's heading, wider";
    // The cases run in order and each builds on the headings the previous one left. Row 1 widens
    // to `wide`. Row 2 gets "2", which is narrower. Row 1 is given the same text again. Finally
    // row 1 narrows to "1", and since row 1 held the widest put text, every row is measured and
    // the hidden row 3 sets the width.
    const SCase cases[] = {
        {"a wider heading: its width alone", 1, wide, false},
        {"a narrower heading on another row: nothing to measure", 2, "2", false},
        {"the same text again", 1, wide, false},
        {"the widest narrowed: every row measured again", 1, "1", true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(PutHeading(c.row, c.text), S_OK);
        // Until the last case the width stays at `wide`'s width, even after a narrower put on
        // another row.
        const int expected = c.measuredAll ? hiddenWidth : Cug().SideHeadingWidthFor(wide.c_str());
        EXPECT_EQ(Side(), expected);
        // Each put also stores its text on that row's side heading.
        EXPECT_EQ(std::string(Cug().QuickGetText(-1, c.row)), c.text);
    }
}

} // namespace
