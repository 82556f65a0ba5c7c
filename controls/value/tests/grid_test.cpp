// The grid control on its own: its columns' rules, its stored state at the versions that changed
// it, the checks of its properties, the fit of rows and columns, and editing by keys with the
// events an operator's entry fires.
#include "../../framework/tests/fakecontainer.h"

#include "value/dyngridctrl.h"
#include "value/dyngridrequests.h"
#include "value/labelformat.h"
#include "value/mycug.h"
#include "value/terminalvalue.h"
#include "value/valueconvert.h"
#include "value/writelevel.h"

#include "framework/engine.h"
#include "framework/httpcommrecords.h"
#include "framework/httpcycle.h"
#include "framework/modulehelpers.h"
#include "language.h"
#include "resstring.h"

#include "base/timebase.h"
#include "com/dispatch.h"
#include "com/ocidl.h"
#include "com/propbag.h"
#include "ui/modal.h"
#include "ui/wnd.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace fakecontainer;

namespace {

using SParams = std::vector<std::pair<std::string, std::string>>;

// Records the events; RequestApplyModification answers Cancel as asked.
class CGridEvents : public CComObjectRoot<IDispatch>
{
public:
    // How many times each dispid fired; std::map::operator[] gives 0 for an event that never
    // fired, so tests can read any count directly.
    std::map<DISPID, int> fired;
    // The Value argument of each RequestApplyModification, converted to a long, in the order they
    // came.
    std::vector<LONG> applied;
    // Written back through the event's Cancel argument, so a test can make the grid refuse the
    // write.
    bool cancelApply = false;

    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        ++fired[id];
        // Only RequestApplyModification with exactly four arguments is answered; every other event
        // is only counted.
        if (id == kGridEventRequestApplyModification && params && params->cArgs == 4) {
            // Arguments come last first: Cancel, Value, row, Column.
            VARIANT number;
            VariantInit(&number);
            // DISPPARAMS holds the arguments in reverse, so rgvarg[1] is Value and rgvarg[0] is
            // Cancel. Both are read through pvarVal, as by-reference variants. A Value that does
            // not convert to VT_I4 is not recorded, though the event still counts.
            if (SUCCEEDED(VariantChangeType(&number, params->rgvarg[1].pvarVal, 0, VT_I4)))
                applied.push_back(number.lVal);
            VARIANT* cancel = params->rgvarg[0].pvarVal;
            cancel->vt = VT_BOOL;
            // VARIANT_TRUE is -1, the OLE boolean true, not TRUE.
            cancel->boolVal = cancelApply ? VARIANT_TRUE : VARIANT_FALSE;
        }
        return S_OK;
    }

protected:
    HRESULT QueryOtherInterface(REFIID iid, void** object) override
    {
        // Hands out the sink's IDispatch for DIID_DDynGridEvents, the interface Host advises on,
        // and sends any other IID to the base.
        if (!IsEqualIID(iid, DIID_DDynGridEvents))
            return CComObjectRoot::QueryOtherInterface(iid, object);
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
};

// The major version goes in the high word: kVersion(7, 4) is 0x00070004, 458756, which is how it
// is written, in decimal, as the _Version key.
constexpr DWORD kVersion(int major, int minor)
{
    return DWORD(major) << 16 | DWORD(minor);
}

// A BSTR argument that the test gives back.
struct SText
{
    // Owns a BSTR made from UTF-8 and frees it on destruction; the conversion lets a temporary
    // SText be passed where a BSTR is taken, valid for the full expression.
    explicit SText(const char* text) : bstr(BstrFromUtf8(text)) {}
    ~SText() { SysFreeString(bstr); }
    operator BSTR() const { return bstr; }
    BSTR bstr;
};

// Reads one key from a property bag as text. It returns false when the key is missing or does not
// convert to a string, and leaves `text` unchanged then.
bool ReadBag(IPropertyBag* bag, const char* name, std::string& text)
{
    VARIANT value;
    VariantInit(&value);
    BSTR key = BstrFromUtf8(name);
    const HRESULT hr = bag->Read(key, &value, nullptr);
    SysFreeString(key);
    // The conversion runs in place, so a number saved as a long reads back as its decimal text.
    if (FAILED(hr) || FAILED(VariantChangeType(&value, &value, 0, VT_BSTR)))
        return false;
    text = Utf8FromBstr(value.bstrVal);
    VariantClear(&value);
    return true;
}

class GridTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Any LCID is accepted, and every modal loop is recorded by type and text and answered
        // IDOK at once, so message boxes never wait for a user.
        SetLanguageChooserForTesting([](LCID) { return TRUE; });
        m_previousHook = SetModalLoopHook([](const SModalLoop& loop) -> INT_PTR {
            s_boxes.push_back(loop.type);
            s_boxTexts.push_back(loop.text);
            return IDOK;
        });
        // The recorded boxes are static and shared by all tests, so they are emptied at each
        // start.
        s_boxes.clear();
        s_boxTexts.clear();
        // A visible 400 by 300 top-level window; Host activates the grid in place inside it.
        ASSERT_TRUE(
            m_page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr));
        m_page.ShowWindow(SW_SHOW);
        m_site->offerDocument = false;
        m_site->offerProperty = false;
        // Requests left on the shared engine's queue by an earlier test are removed and deleted,
        // so checks that drain the queue see only this test's requests.
        while (CCommRequest* left = GetCommEngine().m_requestQueue.Remove())
            delete left;
    }
    void TearDown() override
    {
        // The sink is unadvised before the control is closed and its site dropped, then the global
        // hook, language chooser and access level are put back for the next test.
        if (m_point)
            m_point->Unadvise(m_cookie);
        m_point.Release();
        if (CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_grid))
            object->Close(0);
        if (CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_grid))
            object->SetClientSite(nullptr);
        m_page.DestroyWindow();
        SetModalLoopHook(m_previousHook);
        SetLanguageChooserForTesting(nullptr);
        GetCommEngine().SetAccessLevel(1);
        while (CCommRequest* left = GetCommEngine().m_requestQueue.Remove())
            delete left;
    }

    // A fresh control in place of the one there.
    void Renew()
    {
        // The current control is torn down as in TearDown and the test's reference released. A new
        // CDynGridCtrl then goes into m_grid and a new sink replaces the old one, so counts and
        // applied values start empty.
        if (m_point) {
            m_point->Unadvise(m_cookie);
            m_point.Release();
        }
        if (CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_grid)) {
            object->Close(0);
            object->SetClientSite(nullptr);
        }
        m_grid->InternalRelease();
        m_grid.object = new CDynGridCtrl;
        m_events = new CGridEvents;
    }
    HRESULT Load(const SParams& params)
    {
        // The fake site is set before loading. The load's HRESULT is returned rather than
        // asserted, so the budget tests can expect E_OUTOFMEMORY from a grid that is never
        // activated.
        CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_grid);
        EXPECT_EQ(object->SetClientSite(m_site.Get()), S_OK);
        CComPtr<IPersistPropertyBag> persist = QueryOf<IPersistPropertyBag>(*m_grid);
        IPropertyBag* bag = CreatePropertyBag(params);
        const HRESULT hr = persist->Load(bag, nullptr);
        bag->Release();
        return hr;
    }
    void Host(const SParams& params)
    {
        // In-place activation in a 300 by 200 rectangle of the page creates the grid's window and
        // cell window, and the sink is then advised. Tests that send window messages or read Text
        // need Host, not just Load.
        ASSERT_EQ(Load(params), S_OK);
        CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_grid);
        CRect rect(0, 0, 300, 200);
        ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, m_site.Get(), 0, m_page.m_hWnd, &rect),
                  S_OK);
        ASSERT_TRUE(m_grid->m_hWnd);
        ASSERT_TRUE(m_grid->IsCellWindowReady());
        CComPtr<IConnectionPointContainer> container = QueryOf<IConnectionPointContainer>(*m_grid);
        ASSERT_EQ(container->FindConnectionPoint(DIID_DDynGridEvents, &m_point), S_OK);
        ASSERT_EQ(m_point->Advise(static_cast<IDispatch*>(m_events.Get()), &m_cookie), S_OK);
    }
    std::map<std::string, std::string> Save(std::initializer_list<const char*> names)
    {
        CComPtr<IPersistPropertyBag> persist = QueryOf<IPersistPropertyBag>(*m_grid);
        IPropertyBag* bag = CreatePropertyBag();
        // Saved with both the clear-dirty and save-all flags TRUE. Only the named keys are read
        // back, and a key missing from the bag is missing from the map, so count() tells whether
        // it was saved.
        EXPECT_EQ(persist->Save(bag, TRUE, TRUE), S_OK);
        std::map<std::string, std::string> saved;
        for (const char* name : names) {
            std::string text;
            if (ReadBag(bag, name, text))
                saved[name] = text;
        }
        bag->Release();
        return saved;
    }

    HRESULT Invoke(const char* name, WORD flags, std::vector<VARIANT> args, VARIANT* result = nullptr)
    {
        CComPtr<IDispatch> dispatch = QueryOf<IDispatch>(*m_grid);
        // The arguments go in the order the callers give them, indexes first and the value last,
        // as PutCell and GetCell build them.
        return InvokeByName(dispatch, name, flags, {args.data(), args.size()}, result);
    }
    // A VT_I4 variant, which needs no VariantClear.
    static VARIANT Long(LONG number)
    {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = number;
        return value;
    }
    HRESULT PutCell(const char* name, int col, int row, LONG number)
    {
        return Invoke(name, DISPATCH_PROPERTYPUT, {Long(col), Long(row), Long(number)});
    }
    LONG GetCell(const char* name, int col, int row)
    {
        VARIANT value;
        VariantInit(&value);
        // -100000 stands for a failed get or a result that does not convert to a long, so a
        // failure shows as a mismatched value.
        if (FAILED(Invoke(name, DISPATCH_PROPERTYGET, {Long(col), Long(row)}, &value)) ||
            FAILED(VariantChangeType(&value, &value, 0, VT_I4)))
            return -100000;
        return value.lVal;
    }
    HRESULT Put(const char* name, LONG number) { return Invoke(name, DISPATCH_PROPERTYPUT, {Long(number)}); }
    LONG Get(const char* name)
    {
        VARIANT value;
        VariantInit(&value);
        // The same sentinel as GetCell, for a property without indexes.
        if (FAILED(Invoke(name, DISPATCH_PROPERTYGET, {}, &value)) ||
            FAILED(VariantChangeType(&value, &value, 0, VT_I4)))
            return -100000;
        return value.lVal;
    }
    CColumn* Column(int index) { return m_grid->GetColumnCollection()->GetColumn(index); }
    // The text the cell window shows; column -1 is the row heading, as
    // RowHeadingsUseTheCheckedFormatter reads it.
    std::string Text(int col, long row) { return m_grid->GetCellWindow().QuickGetText(col, row); }

    // One poll cycle of word registers: collect, then a batch from `first` with the values.
    void PollWords(WORD first, std::vector<DWORD> values)
    {
        // The tags are collected first, as in a cycle, and the sets are then dropped.
        PolledTagSets sets;
        ::SendMessageA(m_grid->m_hWnd, WM_COMM_COLLECTTAGS, reinterpret_cast<WPARAM>(&sets), 0);
        // A successful batch of group 1 with one value per register: PollWords(0x5600, {10, 11})
        // gives 0x5600 the value 10 and 0x5601 the value 11. The caller may pass no more values
        // than block->values holds.
        auto block = std::make_unique<PolledValuesBlock>();
        block->firstAddress = first;
        block->count = WORD(values.size());
        block->group = 1;
        block->success = 1;
        std::copy(values.begin(), values.end(), block->values);
        ::SendMessageA(m_grid->m_hWnd, WM_COMM_POLLEDVALUES, reinterpret_cast<WPARAM>(block.get()), 0);
    }

    // Static, because the hook at SetUp is a lambda without captures and can reach only statics.
    static inline std::vector<UINT> s_boxes;
    static inline std::vector<std::string> s_boxTexts;
    ModalLoopHook m_previousHook;
    CWnd m_page;
    CComPtr<CFakeSite> m_site{new CFakeSite};
    // Renew replaces the control held here and the sink in m_events; the site and page stay for
    // the whole test.
    SHeld<CDynGridCtrl> m_grid;
    CComPtr<CGridEvents> m_events{new CGridEvents};
    CComPtr<IConnectionPoint> m_point;
    // The cookie Advise returned, which Unadvise needs in Renew and TearDown.
    DWORD m_cookie = 0;
};

// ---- A new grid and its stored state

TEST_F(GridTest, NewGridReadsTheWordsFrom5605Down)
{
    Host({});
    // Without keys the grid has one column of six rows.
    ASSERT_EQ(m_grid->GetColumnCollection()->GetSize(), 1);
    ASSERT_EQ(m_grid->GetCellColumnCount(), 1);
    // Row r reads register 0x5605 - r as a word (type 3) and shows "?" until a poll reaches it.
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(GetCell("CellAddress", 0, row), 0x5605 - row) << row;
        EXPECT_EQ(GetCell("CellType", 0, row), 3) << row;
        EXPECT_EQ(Text(0, row), "?") << row;
    }
    // Each register's value lands in its own row.
    PollWords(0x5600, {10, 11, 12, 13, 14, 15});
    // Registers 0x5600 to 0x5605 carry 10 to 15, so row 0 (0x5605) shows 15 and row 5 (0x5600)
    // shows 10.
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(Text(0, row), std::to_string(15 - row)) << row;
    // Six StatusChanged events, one for each cell.
    EXPECT_EQ(m_events->fired[kGridEventStatusChanged], 6);
}

TEST_F(GridTest, StoredStateLoadsAtTheVersionsThatChangedIt)
{
    struct SCase
    {
        const char* what;
        DWORD version;
        SParams params;
        std::function<void(GridTest&)> check;
    };
    // Two rows and two columns of words, at 100 with a step of 1 and at 200 with a step of 2.
    const SParams twoColumns = {
        {"RowsNb", "2"},   {"ColumnsNb", "2"}, {"ColAddress0", "100"},        {"ColAddress1", "200"},
        {"ColType0", "3"}, {"ColType1", "3"},  {"ColAddressIncrement0", "1"}, {"ColAddressIncrement1", "2"}};
    auto with = [&](SParams more) {
        SParams all = twoColumns;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const SCase cases[] = {
        {"2.0: no indirect key, no ambient flags, no appearance", kVersion(2, 0),
         with({{"ColIndirect0", "1"}, {"UseAmbientBackColor", "1"}, {"Appearance", "1"}}),
         [](GridTest& t) {
             EXPECT_FALSE(t.Column(0)->m_template.indirect);
             EXPECT_EQ(t.Get("Appearance"), 0);
             // Column 1, row 1 is 200 + 2 = 202: its step counts even at 2.0.
             EXPECT_EQ(t.GetCell("CellAddress", 1, 1), 202);
         }},
        {"7.1: the ambient flags and indirect are read", kVersion(7, 1),
         with({{"ColIndirect0", "1"}, {"UseAmbientForeColor", "1"}}),
         [](GridTest& t) {
             EXPECT_TRUE(t.Column(0)->m_template.indirect);
             // A get of a true boolean property reads -1.
             EXPECT_EQ(t.GetCell("CellIndirect", 0, 1), -1);
         }},
        {"7.4: a length per column", kVersion(7, 4),
         with({{"CheckLength0", "1"}, {"LengthMax0", "7"}, {"CheckLength1", "1"}, {"LengthMax1", "3"}}),
         [](GridTest& t) {
             EXPECT_EQ(t.Column(0)->m_template.lengthMax, 7);
             EXPECT_EQ(t.Column(1)->m_template.lengthMax, 3);
         }},
        {"7.4: one unindexed length (older files) reaches every column", kVersion(7, 4),
         with({{"CheckLength", "1"}, {"LengthMax", "5"}}),
         [](GridTest& t) {
             EXPECT_TRUE(t.Column(0)->m_template.checkLength);
             EXPECT_EQ(t.Column(0)->m_template.lengthMax, 5);
             // The unindexed length reaches column 1 too, though it names no column.
             EXPECT_EQ(t.Column(1)->m_template.lengthMax, 5);
         }},
        {"7.3: no length keys before 7.4", kVersion(7, 3), with({{"CheckLength0", "1"}, {"LengthMax0", "7"}}),
         [](GridTest& t) { EXPECT_FALSE(t.Column(0)->m_template.checkLength); }},
        {"8.0: the appearance is read", kVersion(8, 0), with({{"Appearance", "1"}}),
         [](GridTest& t) { EXPECT_EQ(t.Get("Appearance"), 1); }},
        {"range keys only with a write level", kVersion(8, 23),
         with({{"ColCheckRange0", "1"},
               {"ColRangeMax0", "7"},
               {"ColWriteLevelReq1", "2"},
               {"ColCheckRange1", "1"},
               {"ColRangeMax1", "9"}}),
         [](GridTest& t) {
             EXPECT_FALSE(t.Column(0)->m_template.checkRange);
             // Column 0 has no write level, so its range keys are ignored and rangeMax stays 100;
             // column 1 has level 2, so its own keys are read.
             EXPECT_EQ(t.Column(0)->m_template.rangeMax, 100);
             EXPECT_TRUE(t.Column(1)->m_template.checkRange);
             EXPECT_EQ(t.GetCell("CellRangeMax", 1, 0), 9);
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh control, so nothing from the previous case is carried over.
        Renew();
        SParams params = c.params;
        // The case's version is added as the _Version key, in decimal.
        params.emplace_back("_Version", std::to_string(c.version));
        Host(params);
        c.check(*this);
    }
}

// A stored grid past what the grids may hold is refused whole, nothing of it built and nothing
// of the budget kept: by its counts before its columns are made, or by its columns' texts once
// their keys are read.
TEST_F(GridTest, AStoredGridPastTheBudgetIsRefusedWhole)
{
    // 4000 characters repeated over up to 32767 rows, as a format or a heading: the two text cases
    // are refused through their texts alone.
    const std::string longFormat(4000, 'x');
    const struct
    {
        const char* what;
        SParams params;
    } cases[] = {
        {"30000 rows of 40 columns", {{"RowsNb", "30000"}, {"ColumnsNb", "40"}}},
        {"32767 rows of a column formatted with 4000 characters",
         {{"RowsNb", "32767"}, {"ColumnsNb", "1"}, {"ColFormatString0", longFormat + "%d"}}},
        {"32767 rows of 7 columns headed by 4000 characters",
         {{"RowsNb", "32767"}, {"ColumnsNb", "7"}, {"RowHeadingFormatString", longFormat + "%d"}}},
    };
    // Taken once, so each refused load is checked to leave the process total exactly where it was.
    const long long before = CDynGridCtrl::BytesReservedByGrids();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Renew();
        // Loaded without activation. A refusal leaves the default six rows and no column at all.
        EXPECT_EQ(Load(c.params), E_OUTOFMEMORY);
        EXPECT_EQ(m_grid->GetRowCount(), 6);
        EXPECT_EQ(m_grid->GetColumnCollection()->GetSize(), 0);
        EXPECT_EQ(CDynGridCtrl::BytesReservedByGrids(), before);
    }
}

// One grid at the largest a grid stores its rows, 32,767 by 7 columns, fits; the grids of a
// process hold their share of one budget: a grid stored past what the others leave is refused
// whole (out of memory), as is a RowsNb put, an added column or a longer text that would pass it;
// a grid that goes gives its share back.
TEST_F(GridTest, TheGridsOfAProcessShareOneBudget)
{
    const long long before = CDynGridCtrl::BytesReservedByGrids();
    // Loads another control through the same site, then detaches the site, so it holds its share
    // of the budget without ever being activated.
    auto loadOther = [&](CDynGridCtrl& other, const SParams& params) {
        CComPtr<IOleObject> object = QueryOf<IOleObject>(other);
        EXPECT_EQ(object->SetClientSite(m_site.Get()), S_OK);
        CComPtr<IPersistPropertyBag> persist = QueryOf<IPersistPropertyBag>(other);
        IPropertyBag* bag = CreatePropertyBag(params);
        const HRESULT hr = persist->Load(bag, nullptr);
        bag->Release();
        object->SetClientSite(nullptr);
        return hr;
    };
    auto* largest = new CDynGridCtrl;
    // The largest grid stored, 32767 rows of 7 columns, loads; once released, the total is back at
    // `before`.
    EXPECT_EQ(loadOther(*largest, {{"RowsNb", "32767"}, {"ColumnsNb", "7"}}), S_OK);
    largest->InternalRelease();
    EXPECT_EQ(CDynGridCtrl::BytesReservedByGrids(), before);

    Host({{"RowsNb", "6"}});
    // Grids of 3000 rows by 10 columns until one is refused, which keeps nothing.
    std::vector<CDynGridCtrl*> others;
    // 3000 by 10 grids are loaded until one is refused; the refused one must keep nothing. The
    // bound of 100 stops the loop if the budget never runs out.
    for (;;) {
        auto* other = new CDynGridCtrl;
        const long long held = CDynGridCtrl::BytesReservedByGrids();
        const HRESULT hr = loadOther(*other, {{"RowsNb", "3000"}, {"ColumnsNb", "10"}});
        if (hr != S_OK) {
            EXPECT_EQ(hr, E_OUTOFMEMORY);
            EXPECT_EQ(CDynGridCtrl::BytesReservedByGrids(), held);
            other->InternalRelease();
            break;
        }
        others.push_back(other);
        ASSERT_LT(others.size(), 100u);
    }
    // What the budget still allows once every accepted grid holds its share.
    const long long left = kGridMaxBytes - CDynGridCtrl::BytesReservedByGrids();
    ASSERT_GE(left, 0);

    // The hosted grid's rows, an added column and a longer text past what is left: refused, the
    // grid as it was.
    ASSERT_GT(m_grid->GridBytes(32767) - m_grid->GetReservedBytes(), left);
    EXPECT_EQ(Put("RowsNb", 32767), E_OUTOFMEMORY);
    EXPECT_EQ(m_grid->GetRowCount(), 6);
    EXPECT_EQ(m_grid->GetCellCount(), 6);
    // A text of left / 2 + 1 characters, used as a format, a heading and a row heading format,
    // each of which must be refused.
    const std::string longText(size_t(left / 2 + 1), 'x');
    auto* column = new CColumn;
    column->m_template.formatString = longText.c_str();
    // Add throws CMemoryException; the column is still the test's to release, and the grid keeps
    // one column in the collection and in the cells.
    EXPECT_THROW(m_grid->GetColumnCollection()->Add(column), CMemoryException);
    column->ExternalRelease();
    EXPECT_EQ(m_grid->GetColumnCollection()->GetSize(), 1);
    EXPECT_EQ(m_grid->GetCellColumnCount(), 1);
    // A refused format leaves both the column's template and its existing cells at "%d".
    EXPECT_THROW(Column(0)->SetFormatString(SText(longText.c_str())), CMemoryException);
    EXPECT_EQ(std::string(Column(0)->m_template.formatString.GetString()), "%d");
    EXPECT_EQ(std::string(m_grid->FindCell(0, 5)->formatString.GetString()), "%d");
    EXPECT_THROW(Column(0)->SetHeading(SText(longText.c_str())), CMemoryException);
    EXPECT_TRUE(Column(0)->m_heading.IsEmpty());
    VARIANT headings;
    VariantInit(&headings);
    headings.vt = VT_BSTR;
    headings.bstrVal = BstrFromUtf8((longText + "%d").c_str());
    // Through dispatch the refusal is E_OUTOFMEMORY, and row 5's heading still reads "5".
    EXPECT_EQ(Invoke("RowHeadingFormatString", DISPATCH_PROPERTYPUT, {headings}), E_OUTOFMEMORY);
    VariantClear(&headings);
    EXPECT_EQ(m_grid->GetCellWindow().QuickGetText(-1, 5), std::string("5"));

    // Once the others have gone, they fit; fewer rows give their share back.
    for (CDynGridCtrl* other : others)
        other->InternalRelease();
    EXPECT_EQ(Put("RowsNb", 16), S_OK);
    EXPECT_EQ(m_grid->GetCellCount(), 16);
    EXPECT_EQ(m_grid->GetReservedBytes(), m_grid->GridBytes(16));
    EXPECT_EQ(CDynGridCtrl::BytesReservedByGrids(), before + m_grid->GridBytes(16));
}

TEST_F(GridTest, SavedKeysFollowTheColumnRules)
{
    Host({{"RowsNb", "2"}, {"ColumnsNb", "2"}, {"ColAddress0", "100"}, {"ColAddress1", "200"}});
    CColumn* first = Column(0);
    CColumn* second = Column(1);
    // Bound by id without a viewer: saved as bound by name and address.
    first->m_tagId = 77;
    first->m_tagName = "NORTH.LEVEL";
    // Only column 1 gets a write level, a range and a length check and its own format, so its
    // range, back colour and length keys are written; column 0's are not, nor the unindexed
    // CheckLength.
    second->m_template.writeLevel = 1;
    second->m_template.checkRange = TRUE;
    second->m_template.rangeMax = 50;
    second->m_useDefaultFormat = FALSE;
    second->m_template.checkLength = TRUE;
    second->m_template.lengthMax = 12;
    const auto saved = Save({"ColTagId0", "ColTagName0", "ColAddress0", "ColRangeMax0", "ColBackColor0",
                             "ColRangeMax1", "ColBackColor1", "CheckLength1", "LengthMax1", "CheckLength0",
                             "LengthMax0", "CheckLength", "ColumnsNb"});
    EXPECT_EQ(saved.at("ColTagId0"), "0");
    EXPECT_EQ(saved.at("ColTagName0"), "NORTH.LEVEL");
    EXPECT_EQ(saved.at("ColAddress0"), "100");
    EXPECT_EQ(saved.count("ColRangeMax0"), 0u);
    EXPECT_EQ(saved.count("ColBackColor0"), 0u);
    EXPECT_EQ(saved.at("ColRangeMax1"), "50");
    EXPECT_EQ(saved.count("ColBackColor1"), 1u);
    // The boolean is saved as -1, its true as a variant, then read back as text.
    EXPECT_EQ(saved.at("CheckLength1"), "-1");
    EXPECT_EQ(saved.at("LengthMax1"), "12");
    EXPECT_EQ(saved.count("LengthMax0"), 0u);
    EXPECT_EQ(saved.count("CheckLength"), 0u);
    EXPECT_EQ(saved.at("ColumnsNb"), "2");
    // The tag id itself stays.
    EXPECT_EQ(first->m_tagId, 77u);
}

// ---- Columns

TEST_F(GridTest, ColumnRules)
{
    struct SCase
    {
        const char* what;
        std::function<void(CColumn&)> change;
        std::function<void(GridTest&, CColumn&)> check;
    };
    // Each case renews and hosts a default grid, then changes column 0.
    const SCase cases[] = {
        {"TagName \"\" leaves the binding and the cells",
         [](CColumn& c) {
             c.m_tagId = 9;
             // An empty name leaves the tag id at 9 and the cells' address at 0x5605.
             c.SetTagName(SText(""));
         },
         [](GridTest& t, CColumn& c) {
             EXPECT_EQ(c.m_tagId, 9u);
             EXPECT_EQ(t.GetCell("CellAddress", 0, 0), 0x5605);
         }},
        {"Type changes what new cells get, without a rebuild", [](CColumn& c) { c.SetType(2); },
         [](GridTest& t, CColumn& c) {
             // SetType alone does not rebuild, so the cell keeps type 3; the heading change that
             // follows rebuilds, and the cell then has type 2.
             EXPECT_EQ(t.GetCell("CellType", 0, 0), 3);
             c.SetHeading(SText("Level"));
             EXPECT_EQ(t.GetCell("CellType", 0, 0), 2);
         }},
        {"Format 9 clears Indirect",
         [](CColumn& c) {
             // Format 9 and Indirect exclude each other, and whichever is set last wins; the next
             // case sets them in the other order.
             c.SetIndirect(VARIANT_TRUE);
             c.SetFormat(9);
         },
         [](GridTest&, CColumn& c) { EXPECT_FALSE(c.m_template.indirect); }},
        {"Indirect while the format is 9 makes the format 0",
         [](CColumn& c) {
             c.SetFormat(9);
             c.SetIndirect(VARIANT_TRUE);
         },
         [](GridTest&, CColumn& c) { EXPECT_EQ(c.m_template.format, 0); }},
        {"an address the label's put refuses is refused",
         [](CColumn& c) {
             // One past 16 bits (0x15605) and -2 both throw, and the template and the cells keep
             // 0x5605.
             EXPECT_THROW(c.SetAddress(0x15605), CException);
             EXPECT_THROW(c.SetAddress(-2), CException);
         },
         [](GridTest& t, CColumn& c) {
             EXPECT_EQ(c.m_template.address, 0x5605u);
             EXPECT_EQ(t.GetCell("CellAddress", 0, 0), 0x5605);
         }},
        {"65535 is register 0xFFFF, as the label's", [](CColumn& c) { c.SetAddress(65535); },
         [](GridTest& t, CColumn& c) {
             EXPECT_EQ(t.GetCell("CellAddress", 0, 0), 0xFFFF);
             LONG address = 0;
             c.GetAddress(&address);
             EXPECT_EQ(address, 65535);
         }},
        {"-1 makes cells that read nothing", [](CColumn& c) { c.SetAddress(-1); },
         [](GridTest& t, CColumn& c) {
             LONG address = 0;
             c.GetAddress(&address);
             EXPECT_EQ(address, -1) << "not register 0xFFFF";
             EXPECT_EQ(t.m_grid->FindCell(0, 0)->address, kGridCellUnbound);
             EXPECT_EQ(t.Text(0, 0), "?");
         }},
        {"a new address rebuilds the cells", [](CColumn& c) { c.SetAddress(0x100); },
         [](GridTest& t, CColumn&) {
             // Row r reads the address minus r: row 5 of 0x100 is 0xFB, not yet polled.
             EXPECT_EQ(t.GetCell("CellAddress", 0, 0), 0x100);
             EXPECT_EQ(t.GetCell("CellAddress", 0, 5), 0xFB);
             EXPECT_EQ(t.Text(0, 5), "?");
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        Renew();
        Host({});
        CColumn& column = *Column(0);
        c.change(column);
        c.check(*this, column);
    }
}

// A column's stored address is held to the label's rule: one past 16 bits reads nothing (its low
// bits would be another register, shown as good) until a put gives it a register.
TEST_F(GridTest, AStoredColumnAddressPast16BitsReadsNothingUntilAPutMendsIt)
{
    Host({{"RowsNb", "1"},
          {"ColumnsNb", "2"},
          {"ColAddress0", "65616"},
          {"ColType0", "3"},
          {"ColAddress1", "81"},
          {"ColType1", "3"}});
    // 65616 is 0x10050. Its low 16 bits, 0x0050, are not taken as the register, so the cell stays
    // unbound while the get reports 65616.
    EXPECT_EQ(m_grid->FindCell(0, 0)->address, kGridCellUnbound);
    LONG address = 0;
    Column(0)->GetAddress(&address);
    EXPECT_EQ(address, 65616) << "told as stored, not as register 0x0050";
    // 0x0050 carries 1234 and 0x0051 carries 5: the unbound column 0 stays "?" while column 1, at
    // 81 (0x51), shows 5.
    PollWords(0x0050, {1234, 5});
    EXPECT_EQ(Text(0, 0), "?");
    EXPECT_EQ(Text(1, 0), "5");
    // A put gives the column register 0x0050, and the next poll shows 1234.
    Column(0)->SetAddress(0x0050);
    PollWords(0x0050, {1234, 5});
    EXPECT_EQ(Text(0, 0), "1234");
}

// A stored length the puts refuse, where it counts, reads nothing in the column's cells ("?"),
// kept as stored; the column beside it reads.
TEST_F(GridTest, AStoredColumnLengthThePutsRefuseReadsNothing)
{
    const struct
    {
        const char* what;
        SParams column;
    } cases[] = {
        {"a wide string of 70000 registers",
         {{"ColFormat0", "10"}, {"CheckLength0", "1"}, {"LengthMax0", "70000"}}},
        {"a wide string of 247 registers",
         {{"ColFormat0", "10"}, {"CheckLength0", "1"}, {"LengthMax0", "247"}}},
        {"a dialog limit of 0", {{"CheckLength0", "1"}, {"LengthMax0", "0"}}},
    };
    // 70000 and 247 lie past the 246 that PropertyChecks accepts for a length, and 0 below its 1;
    // each is kept as stored, but column 0's cell reads nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Renew();
        // Column 0 at 80 (0x50) and column 1 at 81, one row of words each; the case's keys come
        // after.
        SParams params = {{"RowsNb", "1"},   {"ColumnsNb", "2"},    {"ColAddress0", "80"},
                          {"ColType0", "3"}, {"ColAddress1", "81"}, {"ColType1", "3"}};
        params.insert(params.end(), c.column.begin(), c.column.end());
        Host(params);
        EXPECT_EQ(m_grid->FindCell(0, 0)->address, kGridCellUnbound);
        LONG length = 0;
        Column(0)->GetLengthMax(&length);
        // back() is the case's LengthMax key, so the get must return the stored text as a number.
        EXPECT_EQ(std::to_string(length), c.column.back().second) << "kept as stored";
        PollWords(0x0050, {1234, 5});
        EXPECT_EQ(Text(0, 0), "?");
        EXPECT_EQ(Text(1, 0), "5");
    }
}

// Nor is a stored address that is no number, or a binding that gives none outside the viewer:
// a name saved by name only without its station file, a tag of the viewer's document. Their
// cells read nothing rather than the template's 0x5600; a put of a register mends them.
TEST_F(GridTest, StoredColumnBindingsThatGiveNoRegisterReadNothing)
{
    const struct
    {
        const char* what;
        SParams column;
        // For the inputs that are no decimal number within 32 bits it is 0x80000000, for "-1" it
        // is -1, and for the two tag bindings 0x5600.
        LONG told; // the column's Address get
    } cases[] = {
        {"letters", {{"ColAddress0", "abc"}}, LONG(0x80000000)},
        {"a fraction", {{"ColAddress0", "80.7"}}, LONG(0x80000000)},
        {"hexadecimal", {{"ColAddress0", "0x50"}}, LONG(0x80000000)},
        {"nothing", {{"ColAddress0", ""}}, LONG(0x80000000)},
        {"past 32 bits", {{"ColAddress0", "4294967376"}}, LONG(0x80000000)},
        {"-1", {{"ColAddress0", "-1"}}, -1},
        {"by name only, no station file", {{"ColTagId0", "4294967295"}, {"ColTagName0", "Level"}}, 0x5600},
        {"a tag of the viewer's document", {{"ColTagId0", "5"}}, 0x5600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Renew();
        SParams params = {{"RowsNb", "1"}, {"ColumnsNb", "1"}, {"ColType0", "3"}};
        params.insert(params.end(), c.column.begin(), c.column.end());
        Host(params);
        EXPECT_EQ(m_grid->FindCell(0, 0)->address, kGridCellUnbound);
        LONG address = 0;
        Column(0)->GetAddress(&address);
        EXPECT_EQ(address, c.told);
        PolledTagSets sets;
        // The collection answers 0 for this grid, whose one cell is unbound.
        EXPECT_EQ(::SendMessageA(m_grid->m_hWnd, WM_COMM_COLLECTTAGS, reinterpret_cast<WPARAM>(&sets), 0), 0)
            << "0x5600 is read for nobody";
        // A value at 0x5600, the template's register, does not reach the unbound cell.
        PollWords(0x5600, {999});
        EXPECT_EQ(Text(0, 0), "?");
        Column(0)->SetAddress(0x0050);
        PollWords(0x0050, {1234});
        EXPECT_EQ(Text(0, 0), "1234");
    }
}

// A cell put to -1 reads nothing and shows it: "?", not its register's last value.
TEST_F(GridTest, ACellPutToNoRegisterShowsAQuestionMark)
{
    Host({{"RowsNb", "1"}, {"ColumnsNb", "1"}, {"ColType0", "3"}, {"ColAddress0", "80"}});
    PollWords(0x0050, {1234});
    ASSERT_EQ(Text(0, 0), "1234");
    // The count before the put, so exactly one more StatusChanged can be checked.
    const int told = m_events->fired[kGridEventStatusChanged];
    EXPECT_EQ(PutCell("CellAddress", 0, 0, -1), S_OK);
    EXPECT_EQ(Text(0, 0), "?");
    EXPECT_EQ(m_grid->FindCell(0, 0)->status, kGridCellNoValue);
    EXPECT_EQ(m_events->fired[kGridEventStatusChanged], told + 1) << "its value is gone";
    // The old register no longer reaches the cell; only a put of 80 binds it again.
    PollWords(0x0050, {1234});
    EXPECT_EQ(Text(0, 0), "?");
    EXPECT_EQ(PutCell("CellAddress", 0, 0, 80), S_OK);
    PollWords(0x0050, {1234});
    EXPECT_EQ(Text(0, 0), "1234");
}

TEST_F(GridTest, ColumnRefusesNegativeWidthAndUnknownType)
{
    Host({});
    CColumn& column = *Column(0);
    // Both puts throw and leave width 40 and type 3.
    EXPECT_THROW(column.SetWidth(-1), CException);
    EXPECT_THROW(column.SetType(9), CException);
    EXPECT_EQ(column.m_width, 40);
    EXPECT_EQ(column.m_template.type, 3);
}

TEST_F(GridTest, DetachedColumnOnlyKeepsItsValues)
{
    CComPtr<IDispatch> made;
    // A column outside any grid accepts its setters, but asking its index throws, since no
    // collection holds it.
    auto* column = new CColumn;
    column->SetFormat(2);
    column->SetHeading(SText("Free"));
    EXPECT_EQ(column->m_template.format, 2);
    EXPECT_THROW(column->GetColumnIndex(), CColumnException);
    // Releases the test's reference to the free column.
    column->ExternalRelease();
}

TEST_F(GridTest, UnresolvedTagKeepsColumnsAligned)
{
    Host({});
    // A station file that does not exist, so the tag name below cannot be resolved.
    m_grid->SetStationText("missing.quorix");
    auto* unknown = new CColumn;
    unknown->m_tagName = "NO.SUCH.TAG";
    m_grid->GetColumnCollection()->Add(unknown);
    unknown->ExternalRelease();
    auto* known = new CColumn;
    known->m_template.address = 0x200;
    m_grid->GetColumnCollection()->Add(known);
    known->ExternalRelease();
    // The unresolved column still gets its own cell column, unbound, so the one after it stays
    // aligned at index 2.
    ASSERT_EQ(m_grid->GetCellColumnCount(), 3);
    ASSERT_EQ(m_grid->GetCellWindow().GetNumberCols(), 3);
    EXPECT_EQ(m_grid->FindCell(1, 0)->address, kGridCellUnbound);
    EXPECT_EQ(GetCell("CellAddress", 2, 0), 0x200);
    // Removing the unresolved one takes its own cells, not its neighbour's.
    m_grid->GetColumnCollection()->RemoveAt(1);
    EXPECT_EQ(GetCell("CellAddress", 1, 0), 0x200);
}

// ---- Properties

TEST_F(GridTest, PropertyChecks)
{
    // One grid for all cases, run in order, so later cases see earlier effects: the CellLengthMax
    // checks on cell (0,5) read the 246 the first one put.
    Host({});
    struct SCase
    {
        const char* what;
        std::function<HRESULT(GridTest&)> put;
        bool accepted;
        std::function<void(GridTest&)> check;
    };
    const SCase cases[] = {
        {"CellType 8 is a word of format 10", [](GridTest& t) { return t.PutCell("CellType", 0, 1, 8); },
         true,
         [](GridTest& t) {
             // Type 8 is stored as a word (3) with format 10.
             EXPECT_EQ(t.GetCell("CellType", 0, 1), 3);
             EXPECT_EQ(t.GetCell("CellFormat", 0, 1), 10);
         }},
        {"CellType 9 is refused", [](GridTest& t) { return t.PutCell("CellType", 0, 2, 9); }, false,
         [](GridTest& t) { EXPECT_EQ(t.GetCell("CellType", 0, 2), 3); }},
        {"a cell past the rows is refused", [](GridTest& t) { return t.PutCell("CellType", 0, 6, 2); }, false,
         [](GridTest&) {}},
        {"a cell past the columns is refused", [](GridTest& t) { return t.PutCell("CellRangeMax", 1, 0, 2); },
         false, [](GridTest&) {}},
        {"Alignment 1 is refused", [](GridTest& t) { return t.Put("Alignment", 1); }, false,
         [](GridTest& t) { EXPECT_EQ(t.Get("DefaultHAlignment"), 1); }},
        {"Alignment 6 is the centre", [](GridTest& t) { return t.Put("Alignment", 6); }, true,
         [](GridTest& t) {
             EXPECT_EQ(t.Get("DefaultHAlignment"), 1);
             EXPECT_EQ(t.Get("Alignment"), 6);
         }},
        {"Alignment 2 is the right", [](GridTest& t) { return t.Put("Alignment", 2); }, true,
         [](GridTest& t) { EXPECT_EQ(t.Get("DefaultHAlignment"), 2); }},
        {"DefaultVAlignment 3 is refused", [](GridTest& t) { return t.Put("DefaultVAlignment", 3); }, false,
         [](GridTest& t) { EXPECT_EQ(t.Get("DefaultVAlignment"), 1); }},
        {"Appearance 2 is refused", [](GridTest& t) { return t.Put("Appearance", 2); }, false,
         [](GridTest& t) { EXPECT_EQ(t.Get("Appearance"), 0); }},
        {"RowsNb -1 is refused", [](GridTest& t) { return t.Put("RowsNb", -1); }, false,
         [](GridTest& t) { EXPECT_EQ(t.Get("RowsNb"), 6); }},
        // A register is 16 bits: 70000 would read 4464.
        {"CellAddress 70000 is refused", [](GridTest& t) { return t.PutCell("CellAddress", 0, 3, 70000); },
         false, [](GridTest& t) { EXPECT_EQ(t.GetCell("CellAddress", 0, 3), 0x5602); }},
        {"CellAddress -2 is refused", [](GridTest& t) { return t.PutCell("CellAddress", 0, 3, -2); }, false,
         [](GridTest& t) { EXPECT_EQ(t.GetCell("CellAddress", 0, 3), 0x5602); }},
        {"CellAddress 65535 is a register", [](GridTest& t) { return t.PutCell("CellAddress", 0, 3, 65535); },
         true, [](GridTest& t) { EXPECT_EQ(t.GetCell("CellAddress", 0, 3), 65535); }},
        {"CellAddress -1 reads nothing", [](GridTest& t) { return t.PutCell("CellAddress", 0, 4, -1); }, true,
         [](GridTest& t) { EXPECT_FALSE(t.m_grid->FindCell(0, 4)->IsBound()); }},
        // A text's length as the property pages keep it: 1 to 246.
        {"CellLengthMax 246 is taken", [](GridTest& t) { return t.PutCell("CellLengthMax", 0, 5, 246); },
         true, [](GridTest& t) { EXPECT_EQ(t.GetCell("CellLengthMax", 0, 5), 246); }},
        {"CellLengthMax 247 is refused", [](GridTest& t) { return t.PutCell("CellLengthMax", 0, 5, 247); },
         false, [](GridTest& t) { EXPECT_EQ(t.GetCell("CellLengthMax", 0, 5), 246); }},
        {"CellLengthMax 0 is refused", [](GridTest& t) { return t.PutCell("CellLengthMax", 0, 5, 0); }, false,
         [](GridTest& t) { EXPECT_EQ(t.GetCell("CellLengthMax", 0, 5), 246); }},
        {"a column's LengthMax 70000 is refused",
         [](GridTest& t) {
             // SetLengthMax refuses by throwing, which is turned into the property error so this
             // case reads like the others; lengthMax stays 1.
             try {
                 return t.Column(0)->SetLengthMax(70000);
             } catch (CException&) {
                 return HRESULT(CTL_E_INVALIDPROPERTYVALUE);
             }
         },
         false, [](GridTest& t) { EXPECT_EQ(t.Column(0)->m_template.lengthMax, 1); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const HRESULT hr = c.put(*this);
        // On a mismatch the HRESULT is printed in hex.
        EXPECT_EQ(SUCCEEDED(hr), c.accepted) << std::hex << hr;
        c.check(*this);
    }
}

// A refusal reaches a script as the invalid property value (380) with the module's text for it,
// the column's as the grid's own.
TEST_F(GridTest, RefusalsReachAScriptAsAnInvalidValueWithItsText)
{
    Host({});
    const std::string text = LoadResString(IDS_GRID_INVALID_VALUE).GetString();
    ASSERT_FALSE(text.empty());
    struct SCase
    {
        const char* what;
        bool column;
        const char* name;
        std::vector<LONG> args; // the indexes, then the value
    };
    const SCase cases[] = {
        {"the grid's Alignment 1", false, "Alignment", {1}},
        {"the grid's CellType 9", false, "CellType", {0, 2, 9}},
        {"the grid's RowsNb -1", false, "RowsNb", {-1}},
        {"a column's Width -1", true, "Width", {-1}},
        {"a column's Type 9", true, "Type", {9}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A column's dispatch comes from GetIDispatch(FALSE) and the grid's from QueryOf; the
        // refusal must look the same from either.
        IDispatch* dispatch = c.column ? Column(0)->GetIDispatch(FALSE) : QueryOf<IDispatch>(*m_grid).Get();
        ASSERT_TRUE(dispatch);
        std::vector<VARIANT> args;
        for (LONG arg : c.args)
            args.push_back(Long(arg));
        // Zero-initialised, so a description the call does not fill reads as empty.
        EXCEPINFO info{};
        EXPECT_EQ(
            InvokeByName(dispatch, c.name, DISPATCH_PROPERTYPUT, {args.data(), args.size()}, nullptr, &info),
            DISP_E_EXCEPTION);
        // Error 380 in the FACILITY_CONTROL form, with the module's text; ClearExcepInfo frees the
        // strings the call filled.
        EXPECT_EQ(info.scode, HRESULT(0x800A017C));
        EXPECT_EQ(info.bstrDescription ? Utf8FromBstr(info.bstrDescription) : std::string(), text);
        ClearExcepInfo(&info);
    }
    // None of the refused puts changed the column.
    EXPECT_EQ(Column(0)->m_width, 40);
    EXPECT_EQ(Column(0)->m_template.type, 3);
}

// A script writes True and False to a boolean property as texts, as it does to the label's.
TEST_F(GridTest, BooleanPropertiesTakeTheTextsTrueAndFalse)
{
    Host({});
    struct SCase
    {
        bool column;
        const char* name;
        std::vector<LONG> indexes;
    };
    const SCase cases[] = {
        {false, "WatermarkBorder", {}},    {false, "PollVisible", {}},        {false, "RowTopBorder", {1}},
        {false, "CellLeftBorder", {0, 1}}, {false, "CellCheckRange", {0, 1}}, {false, "CellIndirect", {0, 2}},
        {true, "CheckRange", {}},          {true, "DoPolling", {}},
    };
    auto text = [](const char* words) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = BstrFromUtf8(words);
        return value;
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        IDispatch* dispatch = c.column ? Column(0)->GetIDispatch(FALSE) : QueryOf<IDispatch>(*m_grid).Get();
        ASSERT_TRUE(dispatch);
        // The indexes first, then the text as a BSTR, which is freed after the call.
        auto put = [&](const char* words) {
            std::vector<VARIANT> args;
            for (LONG index : c.indexes)
                args.push_back(Long(index));
            args.push_back(text(words));
            const HRESULT hr =
                InvokeByName(dispatch, c.name, DISPATCH_PROPERTYPUT, {args.data(), args.size()}, nullptr);
            VariantClear(&args.back());
            return hr;
        };
        auto get = [&] {
            std::vector<VARIANT> args;
            for (LONG index : c.indexes)
                args.push_back(Long(index));
            VARIANT value;
            VariantInit(&value);
            if (FAILED(InvokeByName(dispatch, c.name, DISPATCH_PROPERTYGET, {args.data(), args.size()},
                                    &value)) ||
                FAILED(VariantChangeType(&value, &value, 0, VT_I4)))
                return LONG(-100000);
            return value.lVal;
        };
        // "True" reads back as -1 and "false" as 0, so the case of the text does not matter here.
        EXPECT_EQ(put("True"), S_OK);
        EXPECT_EQ(get(), -1);
        EXPECT_EQ(put("false"), S_OK);
        EXPECT_EQ(get(), 0);
        // A text that is no truth value is refused and changes nothing.
        EXPECT_EQ(put("maybe"), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(get(), 0);
    }
}

// The viewer is told a column's registers with the address class and count the label gives for
// the same tag.
TEST_F(GridTest, UsedAddressesAreToldAsTheLabelTellsThem)
{
    Host({});
    struct SCase
    {
        const char* what;
        DWORD type;
        DWORD format;
        LONG lengthMax;
        LONG addressClass;
        LONG count;
    };
    const SCase cases[] = {
        {"a word", 3, 0, 0, 1, 1},         {"a long", 4, 0, 0, 2, 1},
        {"a text tag", 12, 0, 0, 1, 1},    {"a text tag of a length", 12, 0, 16, 1, 1},
        {"a wide string", 3, 10, 8, 1, 8},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The template is changed directly, without a rebuild; the used addresses of all six cells
        // follow it.
        CColumn& column = *Column(0);
        column.m_template.type = int(c.type);
        column.m_template.format = int(c.format);
        column.m_template.lengthMax = c.lengthMax;
        CComPtr<UsedQuorixData::IUsedQuorixData> used = QueryOf<UsedQuorixData::IUsedQuorixData>(*m_grid);
        ASSERT_TRUE(used);
        LONG count = 0;
        EXPECT_EQ(used->GetUsedAddressCount(&count), S_OK);
        ASSERT_EQ(count, 6);
        // The call fills one referenced IUnknown per cell; each is released once queried for
        // IUsedAddress.
        std::vector<IUnknown*> items(size_t(count), nullptr);
        ASSERT_EQ(used->GetUsedAddresses(&count, items.data()), S_OK);
        ASSERT_EQ(count, 6);
        for (IUnknown* item : items) {
            ASSERT_TRUE(item);
            CComPtr<UsedQuorixData::IUsedAddress> address;
            ComQuery(item, &address);
            item->Release();
            ASSERT_TRUE(address);
            LONG value = -1;
            address->GetValue2(&value);
            // Class and count as the table gives them: a long is class 2 with a count of 1, and a
            // wide string of length 8 counts 8 registers.
            EXPECT_EQ(value, c.addressClass);
            address->GetCount(&value);
            EXPECT_EQ(value, c.count);
        }
    }
}

TEST_F(GridTest, RowsGoneAndBackAreReadAgain)
{
    Host({});
    PollWords(0x5600, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(Text(0, 0), "6");
    // 0 rows removes every cell, so FindCell gives null and the cell window has no row.
    ASSERT_EQ(Put("RowsNb", 0), S_OK);
    EXPECT_EQ(m_grid->FindCell(0, 0), nullptr);
    EXPECT_EQ(m_grid->GetCellWindow().GetNumberRows(), 0);
    ASSERT_EQ(Put("RowsNb", 3), S_OK);
    // The rows come back from the template, unpolled, at 0x5605 - row.
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Text(0, row), "?") << row;
        EXPECT_EQ(GetCell("CellAddress", 0, row), 0x5605 - row);
    }
    PollWords(0x5600, {1, 2, 3, 4, 5, 6});
    // Row 2 is 0x5603, which carries 4 in this batch.
    EXPECT_EQ(Text(0, 2), "4");
}

TEST_F(GridTest, RebuildDoesNotStopThePolling)
{
    // Without string cells no request fetch ever lifts the suspension: the next collection does.
    Host({});
    // The heading change rebuilds the cells and suspends the grid.
    Column(0)->SetHeading(SText("Again"));
    ASSERT_TRUE(m_grid->IsSuspended());
    PollWords(0x5600, {1, 2, 3, 4, 5, 6});
    EXPECT_FALSE(m_grid->IsSuspended());
    EXPECT_EQ(Text(0, 0), "6");
}

TEST_F(GridTest, EngineStopShowsQuestionMarks)
{
    Host({});
    PollWords(0x5600, {1, 2, 3, 4, 5, 6});
    m_events->fired.clear();
    ::SendMessageA(m_grid->m_hWnd, WM_COMM_STOPPED, 0, 0);
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(Text(0, row), "?");
    EXPECT_EQ(m_events->fired[kGridEventStatusChanged], 6);
}

TEST_F(GridTest, ANotANumberIsShownOnceAndNotAgainAtEachPoll)
{
    // Two float cells, registers 1000 and 1002; polled as 32-bit values.
    Host({{"RowsNb", "2"},
          {"ColumnsNb", "1"},
          {"ColAddress0", "1000"},
          {"ColType0", "5"},
          {"ColAddressIncrement0", "2"}});
    // fired is cleared just before the values are sent, so the counts are those of one cycle.
    auto poll = [&](float first, float second) {
        PolledTagSets sets;
        ::SendMessageA(m_grid->m_hWnd, WM_COMM_COLLECTTAGS, reinterpret_cast<WPARAM>(&sets), 0);
        auto block = std::make_unique<PolledValuesBlock>();
        block->firstAddress = 1000;
        // Four registers in group 2: two floats, at 1000 and 1002.
        block->count = 4;
        block->group = 2;
        block->success = 1;
        std::memcpy(&block->values[0], &first, sizeof first);
        std::memcpy(&block->values[1], &second, sizeof second);
        m_events->fired.clear();
        ::SendMessageA(m_grid->m_hWnd, WM_COMM_POLLEDVALUES, reinterpret_cast<WPARAM>(block.get()), 0);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float otherNan = -std::numeric_limits<float>::quiet_NaN();
    struct SCase
    {
        const char* what;
        float first, second;
        int changed; // ValueChanged events of the cycle
    };
    // The cases run in sequence, each against the state the previous one left. The first cycle
    // changes both cells, which start with nothing; a NaN after a NaN, of either sign, counts as
    // no change.
    const SCase cases[] = {
        {"a NaN where nothing was shown", nan, 1.5f, 2},
        {"the same NaN again", nan, 1.5f, 0},
        {"a NaN of other bits", otherNan, 1.5f, 0},
        {"a number in place of the NaN", 2.5f, 1.5f, 1},
        {"a NaN in place of the number", nan, 1.5f, 1},
        {"the second cell becomes NaN", nan, nan, 1},
        {"both stay NaN", nan, nan, 0},
    };
    // The text of the first NaN shown; every later NaN must show the same text and a number must
    // not.
    std::string nanText;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        poll(c.first, c.second);
        EXPECT_EQ(m_events->fired[kGridEventValueChanged], c.changed);
        EXPECT_EQ(m_events->fired[kGridEventRequestText], c.changed);
        EXPECT_NE(Text(0, 0), "?");
        if (std::isnan(c.first)) {
            if (nanText.empty())
                nanText = Text(0, 0);
            EXPECT_EQ(Text(0, 0), nanText);
        } else {
            EXPECT_NE(Text(0, 0), nanText);
        }
        EXPECT_EQ(Text(0, 1) == nanText, std::isnan(c.second));
    }
}

TEST_F(GridTest, RowHeadingsUseTheCheckedFormatter)
{
    Host({});
    struct SCase
    {
        const char* format;
        LONG base;
        const char* first;
    };
    // The format, the base and row 0's heading: "R%03d" at base 5 gives "R005".
    for (const SCase& c : {SCase{"%d", 0, "0"}, SCase{"R%03d", 5, "R005"}, SCase{"%s%s%n", 7, "?? 7"}}) {
        SCOPED_TRACE(c.format);
        VARIANT text;
        VariantInit(&text);
        text.vt = VT_BSTR;
        text.bstrVal = BstrFromUtf8(c.format);
        ASSERT_EQ(Invoke("RowHeadingFormatString", DISPATCH_PROPERTYPUT, {text}), S_OK);
        VariantClear(&text);
        ASSERT_EQ(Put("RowHeadingBase", c.base), S_OK);
        EXPECT_EQ(Text(-1, 0), c.first);
    }
}

// The side heading is fitted to its texts when they change (the headings written again, a
// heading put, fewer rows), and only then: a column added or a size change measures none of
// them, so that a grid of many long headings does not measure every row at each.
TEST_F(GridTest, TheSideHeadingIsMeasuredWhenItsTextsChangeAndOnlyThen)
{
    // Columns wider than the grid: the side heading keeps the width its texts give it.
    Host({{"RowsNb", "3"}, {"ColumnsNb", "2"}, {"ColWidth0", "200"}, {"ColWidth1", "200"}});
    MyCug& cug = m_grid->GetCellWindow();
    // The width that the default headings give.
    const int narrow = cug.GetSideHeadingWidth();
    ASSERT_GT(narrow, 0);
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = BstrFromUtf8("row one, with a long heading");
    ASSERT_EQ(Invoke("RowHeading", DISPATCH_PROPERTYPUT, {Long(1), text}), S_OK);
    VariantClear(&text);
    const int wide = cug.GetSideHeadingWidth();
    EXPECT_GT(wide, narrow);

    // Written behind the grid's back: a fit that measured again would widen to it.
    cug.QuickSetText(-1, 0, "a heading far longer than any other the grid has written");
    auto* added = new CColumn;
    added->m_width = 200;
    m_grid->GetColumnCollection()->Add(added);
    added->ExternalRelease();
    EXPECT_EQ(cug.GetSideHeadingWidth(), wide) << "a column added measures no heading";
    m_grid->MoveWindow(0, 0, 280, 190);
    EXPECT_EQ(cug.GetSideHeadingWidth(), wide) << "nor does a size change";

    // The headings written again: measured again.
    text.vt = VT_BSTR;
    text.bstrVal = BstrFromUtf8("%d");
    // Rewriting all headings with "%d" drops both long texts, row 1's and the one written behind
    // the grid, back to the narrow width.
    ASSERT_EQ(Invoke("RowHeadingFormatString", DISPATCH_PROPERTYPUT, {text}), S_OK);
    VariantClear(&text);
    EXPECT_EQ(cug.GetSideHeadingWidth(), narrow);
    // A long heading on the last row, then one row fewer: measured again without it.
    text.vt = VT_BSTR;
    text.bstrVal = BstrFromUtf8("row two, with a long heading");
    ASSERT_EQ(Invoke("RowHeading", DISPATCH_PROPERTYPUT, {Long(2), text}), S_OK);
    VariantClear(&text);
    EXPECT_GT(cug.GetSideHeadingWidth(), narrow);
    // Row 2 and its long heading go, and the width shrinks back.
    ASSERT_EQ(Put("RowsNb", 2), S_OK);
    EXPECT_EQ(cug.GetSideHeadingWidth(), narrow);
}

TEST_F(GridTest, PollVisibleReadsOnlyTheRowsInView)
{
    Host({{"RowsNb", "200"},
          {"ColumnsNb", "1"},
          {"ColAddress0", "1000"},
          {"ColType0", "3"},
          {"ColAddressIncrement0", "1"}});
    // The word registers one collection cycle would read.
    auto collected = [&] {
        PolledTagSets sets;
        ::SendMessageA(m_grid->m_hWnd, WM_COMM_COLLECTTAGS, reinterpret_cast<WPARAM>(&sets), 0);
        const CAddressSet& words = sets.sets[PolledTagSets::kWords];
        return std::set<WORD>(words.begin(), words.end());
    };
    MyCug& cug = m_grid->GetCellWindow();
    // The last row in view, which must be short of 199 for the scroll to mean anything.
    const long bottom = cug.GetBottomRow();
    ASSERT_LT(bottom, 199);
    std::set<WORD> words = collected();
    EXPECT_EQ(*words.begin(), 1000);
    // Only rows 0 to bottom are read: registers 1000 to 1000 + bottom, one each.
    EXPECT_EQ(*words.rbegin(), 1000 + bottom);
    EXPECT_EQ(words.size(), size_t(bottom + 1));
    // Scrolled: the next cycle reads the rows now in view.
    cug.SetTopRow(100);
    words = collected();
    EXPECT_EQ(*words.begin(), 1100);
    ASSERT_EQ(Put("PollVisible", 0), S_OK);
    // With PollVisible off, all 200 rows are read.
    EXPECT_EQ(collected().size(), 200u);
}

TEST_F(GridTest, EachKindOfCellHasOneMask)
{
    GetCommEngine().SetAccessLevel(3);
    Host({});
    struct SCase
    {
        const char* what;
        LONG type;
        LONG format;
        BOOL checkLength;
        LONG lengthMax;
        std::string mask;
    };
    // Only the checked strings get a mask, one '&' per character allowed; 100000 is held to 246
    // characters.
    const SCase cases[] = {
        // No digit mask: it dropped what it did not take and the rest was written; a number is
        // read whole on Enter instead.
        {"a word", kAddressWord, 0, FALSE, 1, ""},
        {"a byte", kAddressByte, 0, FALSE, 1, ""},
        {"a float", kAddressFloat, 0, FALSE, 1, ""},
        {"a text tag", kAddressTextTag, 0, FALSE, 1, ""},
        {"a checked string", kAddressString, 0, TRUE, 5, "&&&&&"},
        {"an unchecked string", kAddressString, 0, FALSE, 5, ""},
        {"a checked wide string", kAddressWord, kFormatStringWide, TRUE, 3, "&&&"},
        {"a mask longer than allowed", kAddressString, 0, TRUE, 100000, std::string(246, '&')},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCell* cell = m_grid->FindCell(0, 0);
        // A write level on cell (0,0) before ConfigureCellEditing, under access level 3.
        cell->writeLevel = 1;
        cell->checkLength = c.checkLength;
        cell->lengthMax = c.lengthMax;
        m_grid->ConfigureCellEditing(0, 0, c.type, c.format);
        // As the editor gets it: the cell's own mask after the fetch notification.
        CUGCell kit;
        m_grid->GetCellWindow().GetCellIndirect(0, 0, &kit);
        EXPECT_EQ(std::string(kit.GetMask()), c.mask);
    }
}

TEST_F(GridTest, DigitalCellsOfferTheirTwoTexts)
{
    GetCommEngine().SetAccessLevel(3);
    Host({});
    struct SCase
    {
        LONG format;
        const char* formatString;
        const char* items;
    };
    // "Closed/ Open" splits at the slash, the space after it dropped; a text without a slash gives
    // way to the module's off and on texts.
    const SCase cases[] = {
        {0, "%d", "0\n1\n"},
        {1, "Closed/ Open", "Closed\nOpen\n"},
        // A custom format that does not split gives the texts for 0 and 1 (the module's strings,
        // whichever bundle the run found).
        {1, "Closed", nullptr},
    };
    const std::string texts = std::string(LoadResString(IDS_OFF_TEXT).GetString()) + "\n" +
                              LoadResString(IDS_ON_TEXT).GetString() + "\n";
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.formatString);
        CCell* cell = m_grid->FindCell(0, 0);
        cell->writeLevel = 1;
        cell->formatString = c.formatString;
        m_grid->ConfigureCellEditing(0, 0, kAddressDigital, c.format);
        CUGCell kit;
        m_grid->GetCellWindow().GetCell(0, 0, &kit);
        EXPECT_EQ(kit.GetCellType(), UG_CELLTYPE_DROPLIST);
        EXPECT_EQ(std::string(kit.GetListItems()), c.items ? std::string(c.items) : texts);
        // Whatever the texts, the cell keeps two choices.
        EXPECT_EQ(m_grid->FindCell(0, 0)->choices.size(), 2u);
    }
}

TEST_F(GridTest, StringCellsTravelInOneRequestAndAFailureMarksOnlyItsCell)
{
    Host({{"RowsNb", "2"},
          {"ColumnsNb", "1"},
          {"ColAddress0", "512"},
          {"ColType0", "7"},
          {"ColAddressIncrement0", "16"}});
    // Type 7 at 512 with a step of 16 gives two string requests, at 512 and 528, in one multi
    // request that the test now owns and deletes at the end.
    auto* request = reinterpret_cast<CCommRequest*>(::SendMessageA(m_grid->m_hWnd, WM_COMM_GETREQUEST, 0, 0));
    auto* multi = dynamic_cast<CMultiCommRequest*>(request);
    ASSERT_TRUE(multi);
    ASSERT_EQ(multi->m_requests.size(), 2u);
    auto* first = static_cast<CDynGridReadRequest*>(multi->m_requests[0].get());
    auto* second = static_cast<CDynGridReadRequest*>(multi->m_requests[1].get());
    EXPECT_EQ(first->m_address, 512);
    EXPECT_EQ(second->m_address, 528);
    // The first gets a text and the second an error, so only row 1 is marked "?".
    first->m_text = "North";
    second->m_error = 1;
    ::SendMessageA(m_grid->m_hWnd, WM_COMM_REQUESTDONE, reinterpret_cast<WPARAM>(request), 0);
    EXPECT_EQ(Text(0, 0), "North");
    EXPECT_EQ(Text(0, 1), "?");
    // A result for a row that is gone since is dropped.
    ASSERT_EQ(Put("RowsNb", 1), S_OK);
    second->m_error = 0;
    second->m_text = "late";
    ::SendMessageA(m_grid->m_hWnd, WM_COMM_REQUESTDONE, reinterpret_cast<WPARAM>(request), 0);
    EXPECT_EQ(Text(0, 0), "North");
    delete request;
}

// ---- The HTTP cycle

TEST_F(GridTest, HttpCycleAsksOneKeyPerColumnAndShowsValuesByRegister)
{
    // The column is bound by name only (id 4294967295) with a step of 2, so rows 0 to 2 are
    // registers 16, 18 and 20.
    Host({{"RowsNb", "3"},
          {"ColumnsNb", "1"},
          {"ColTagId0", "4294967295"},
          {"ColTagName0", "LEVEL"},
          {"ColType0", "3"},
          {"ColAddress0", "16"},
          {"ColAddressIncrement0", "2"}});
    // Every row is asked, not only those in view.
    ASSERT_EQ(Put("PollVisible", 0), S_OK);
    CHttpCycleContext context;
    context.m_station = "NORTH";
    OVN::COrvaneCommRequest request(OVN::kNoExchangeId, 0);
    ::SendMessageA(m_grid->m_hWnd, WM_COMM_HTTPVALUE, reinterpret_cast<WPARAM>(&context),
                   reinterpret_cast<LPARAM>(&request));
    // One key per column: the station's name joined to the tag's, a count of 3 rows, kind 2, from
    // 0.
    ASSERT_EQ(request.m_nameKeys.size(), 1u);
    const OVN::NameKey& key = *request.m_nameKeys.begin();
    EXPECT_EQ(key.name, "NORTH.LEVEL");
    EXPECT_EQ(key.count, 3);
    EXPECT_EQ(key.kind, 2);
    EXPECT_EQ(key.start, 0);

    OVN::CSorvikCommResponse reply(3, 1);
    auto describe = [&](DWORD id, const char* name, WORD address) {
        OVN::TagDescription description;
        description.id = id;
        description.name = name;
        description.isRegister = true;
        description.address = address;
        reply.m_descriptions[id] = description;
    };
    auto value = [&](DWORD id, LONG number) {
        OVN::TagValueRecord record;
        record.id = id;
        record.value = CHttpValue::Long(number);
        reply.m_values[id] = record;
    };
    // Values are matched by the described register within the station: 16 and 18 reach rows 0 and
    // 1, while SOUTH's 20 does not reach row 2, which keeps no tag id.
    describe(0x10010, "NORTH.LEVEL", 16);
    describe(0x10012, "NORTH.LEVEL2", 18);
    // Another station's register 20 is not row 2's.
    describe(0x20014, "SOUTH.X", 20);
    value(0x10010, 7);
    value(0x10012, 8);
    value(0x20014, 9);
    ::SendMessageA(m_grid->m_hWnd, WM_COMM_HTTPVALUES, reinterpret_cast<WPARAM>(&context),
                   reinterpret_cast<LPARAM>(&reply));
    EXPECT_EQ(Text(0, 0), "7");
    EXPECT_EQ(Text(0, 1), "8");
    EXPECT_EQ(Text(0, 2), "?");
    EXPECT_EQ(m_grid->FindCell(0, 1)->httpTagId, 0x10012u);
    EXPECT_EQ(m_grid->FindCell(0, 2)->httpTagId, kGridNoHttpTag);
}

// The mouse over a cell: after a rest the tip shows the time stamp of that cell's value, and
// moving on to a cell without one changes the shown tip at once (string 5508).
TEST_F(GridTest, TheTipShowsTheTimeOfTheValueUnderTheMouse)
{
    Host({});
    const uint64_t stamp = 133500000000000000ull; // a FILETIME of 2024
    // Only cell (0,1) has a time stamp.
    m_grid->FindCell(0, 1)->timeStamp = stamp;
    MyCug& cug = m_grid->GetCellWindow();
    CToolTipCtrl& tip = m_grid->GetToolTip();
    ASSERT_TRUE(tip.m_hWnd);
    auto moveTo = [&](int col, long row) {
        RECT rect{};
        ASSERT_EQ(cug.GetCellRect(col, row, &rect), UG_SUCCESS);
        cug.SendMessage(WM_MOUSEMOVE, 0,
                        MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
    };
    auto shown = [&] {
        char text[256] = {};
        tip.GetWindowText(text, sizeof text);
        return std::string(text);
    };
    moveTo(0, 1);
    // The tip comes after a rest, so messages and Qt events are pumped for up to 5 seconds until
    // it shows.
    const uint64_t deadline = GetTickCount64() + 5000;
    while (!tip.IsWindowVisible() && GetTickCount64() < deadline) {
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_TRUE(tip.IsWindowVisible());
    EXPECT_EQ(shown(), std::string(FormatValueTime(stamp).GetString()));
    // Moving to a cell without a stamp changes the text at once, while the tip stays visible.
    moveTo(0, 0);
    EXPECT_TRUE(tip.IsWindowVisible());
    EXPECT_EQ(shown(), std::string(LoadResString(IDS_GRID_NO_TIME_STAMP).GetString()));
    // A press hides it.
    cug.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_FALSE(tip.IsWindowVisible());
}

// ---- Fit

TEST(GridFit, RowsAndColumnsFillTheWindowAndNeverShrink)
{
    struct SRowCase
    {
        int available;
        long rows;
        int cellHeight;
        int expected;
    };
    // Available height, rows, cell height, result: 280 over 6 rows of 20 gives 40, 150 over 2
    // gives 50, 100 over 6 stays at 20, and a cell height of 0 stays 0.
    for (const SRowCase& c : {SRowCase{140, 6, 20, 20}, SRowCase{280, 6, 20, 40}, SRowCase{100, 6, 20, 20},
                              SRowCase{150, 2, 20, 50}, SRowCase{1000, 1, 0, 0}}) {
        EXPECT_EQ(GridFitRowHeight(c.available, c.rows, c.cellHeight), c.expected)
            << c.available << " " << c.rows << " " << c.cellHeight;
    }
    struct SColumnCase
    {
        int available;
        int side;
        std::vector<int> widths;
        std::vector<int> expected;
        int expectedSide;
    };
    // When stretched, the columns and side heading add up to one pixel less than available: 80 +
    // 80 + 39 is 199 of 200, and 120 + 90 + 90 is 300 of 301.
    const SColumnCase cases[] = {
        // Wider than needed: stretched, the side heading takes the rest less one pixel.
        {200, 20, {40, 40}, {80, 80}, 39},
        {301, 30, {40, 30}, {120, 90}, 90},
        // Narrower: nothing shrinks, the side heading keeps its width.
        {50, 20, {40, 40}, {40, 40}, 20},
    };
    for (const SColumnCase& c : cases) {
        int side = c.side;
        EXPECT_EQ(GridFitColumnWidths(c.available, side, c.widths), c.expected) << c.available;
        EXPECT_EQ(side, c.expectedSide) << c.available;
    }
}

TEST(GridValues, WhenAValueCountsAsTheSame)
{
    auto real = [](VARTYPE vt, double number) {
        VARIANT value;
        VariantInit(&value);
        value.vt = vt;
        if (vt == VT_R4)
            value.fltVal = float(number);
        else
            value.dblVal = number;
        return value;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct SCase
    {
        const char* what;
        VARIANT a, b;
        bool same;
    };
    // Any two NaNs of the same type match, whatever their sign, and 0 matches -0; a float and a
    // double never match, nor does an empty variant.
    const SCase cases[] = {
        {"float NaN, NaN", real(VT_R4, nan), real(VT_R4, nan), true},
        {"float NaN, negative NaN", real(VT_R4, nan), real(VT_R4, -nan), true},
        {"float NaN, 0", real(VT_R4, nan), real(VT_R4, 0), false},
        {"float 0, NaN", real(VT_R4, 0), real(VT_R4, nan), false},
        {"double NaN, NaN", real(VT_R8, nan), real(VT_R8, nan), true},
        {"double NaN, 1", real(VT_R8, nan), real(VT_R8, 1), false},
        {"double 0, -0", real(VT_R8, 0.0), real(VT_R8, -0.0), true},
        {"NaN as float and as double", real(VT_R4, nan), real(VT_R8, nan), false},
        {"NaN and nothing", real(VT_R4, nan), VARIANT{}, false},
    };
    for (const SCase& c : cases) {
        // Both orders are checked, so the comparison must give the same answer either way round.
        EXPECT_EQ(SameTagValue(c.a, c.b), c.same) << c.what;
        EXPECT_EQ(SameTagValue(c.b, c.a), c.same) << c.what;
    }
}

// ---- Editing by keys

class GridEditTest : public GridTest
{
public:
    void SetUp() override
    {
        GridTest::SetUp();
        // Access 3 against a write level of 2 on every row, with the range checked, so each cell
        // can be edited.
        GetCommEngine().SetAccessLevel(3);
        Host({});
        for (int row = 0; row < 6; ++row) {
            ASSERT_EQ(PutCell("CellWriteLevelReq", 0, row, 2), S_OK);
            ASSERT_EQ(PutCell("CellCheckRange", 0, row, -1), S_OK);
        }
        PollWords(0x5600, {10, 11, 12, 13, 14, 15});
        // Row 1 is register 0x5604, showing 14.
        cug().GotoCell(0, 1);
    }
    MyCug& cug() { return m_grid->GetCellWindow(); }
    // Keys go to whichever window has focus, the grid or its editor once it opens; lParam 1 is a
    // repeat count of one.
    static void Key(UINT key) { ::SendMessageA(::GetFocus(), WM_KEYDOWN, key, 1); }
    static void Type(const std::string& text)
    {
        for (char c : text)
            ::SendMessageA(::GetFocus(), WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1);
    }
    static void Pump()
    {
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
    // An item picked from a cell's list as the kit does it: the list opens with the kit cell's
    // items, then the item is chosen; what the pick answered.
    int Pick(int col, long row, const std::string& item)
    {
        CUGCell kit;
        cug().GetCell(col, row, &kit);
        std::vector<std::string> items;
        std::string listed = kit.GetListItems();
        // The kit's items end in '\n', so the split yields each item without an empty one at the
        // end.
        for (size_t at = listed.find('\n'); at != std::string::npos; at = listed.find('\n')) {
            items.push_back(listed.substr(0, at));
            listed.erase(0, at + 1);
        }
        // START may empty the list, as it does below the write level; the pick then answers FALSE
        // without SELECT.
        cug().OnCellTypeNotify(UG_CELLTYPE_DROPLIST, col, row, UG_DROPLIST_START,
                               reinterpret_cast<LONG_PTR>(&items));
        // A list left empty does not open.
        if (items.empty())
            return FALSE;
        return cug().OnCellTypeNotify(UG_CELLTYPE_DROPLIST, col, row, UG_DROPLIST_SELECT,
                                      reinterpret_cast<LONG_PTR>(&item));
    }
    void StartWithEnter()
    {
        cug().SetFocus();
        Key(VK_RETURN);
        ASSERT_TRUE(cug().IsEditing());
    }
    void StartEditRefused()
    {
        cug().SetFocus();
        Key(VK_RETURN);
        EXPECT_FALSE(cug().IsEditing());
    }
    // A float read at its register (a batch of floats).
    void PollFloat(WORD address, float number)
    {
        PolledTagSets sets;
        ::SendMessageA(m_grid->m_hWnd, WM_COMM_COLLECTTAGS, reinterpret_cast<WPARAM>(&sets), 0);
        auto block = std::make_unique<PolledValuesBlock>();
        block->firstAddress = address;
        // Two registers of group 2, one float.
        block->count = 2;
        block->group = 2;
        block->success = 1;
        std::memcpy(&block->values[0], &number, sizeof number);
        ::SendMessageA(m_grid->m_hWnd, WM_COMM_POLLEDVALUES, reinterpret_cast<WPARAM>(block.get()), 0);
    }
};

TEST_F(GridEditTest, EnterDigitsEnterAppliesTheEntry)
{
    StartWithEnter();
    Type("42");
    Key(VK_RETURN);
    Pump();
    EXPECT_FALSE(cug().IsEditing());
    // Exactly one RequestApplyModification, carrying 42, and the editor closed.
    EXPECT_EQ(m_events->applied, std::vector<LONG>{42});
}

TEST_F(GridEditTest, EditsEndedOtherwiseWriteNothingAndReadAgain)
{
    struct SCase
    {
        const char* what;
        std::function<void(GridEditTest&)> end;
    };
    const SCase cases[] = {
        {"Escape", [](GridEditTest&) { Key(VK_ESCAPE); }},
        {"a click on another cell, after typing",
         [](GridEditTest& t) {
             Type("7");
             t.cug().SetFocus();
         }},
        {"a click on another cell, without a key", [](GridEditTest& t) { t.cug().SetFocus(); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_events->applied.clear();
        cug().GotoCell(0, 1);
        StartWithEnter();
        c.end(*this);
        Pump();
        EXPECT_FALSE(cug().IsEditing());
        EXPECT_TRUE(m_events->applied.empty());
        // The edit marks the cell to be shown again from the unit.
        EXPECT_EQ(m_grid->FindCell(0, 1)->refreshDue.load(), 1);
        // The next poll shows the unit's value again.
        PollWords(0x5600, {10, 11, 12, 13, 14, 15});
        // Row 1 is 0x5604 again, 14, not what was typed.
        EXPECT_EQ(Text(0, 1), "14");
    }
}

TEST_F(GridEditTest, RangeAndNumberRefusalsKeepTheEditorOpen)
{
    struct SCase
    {
        const char* typed;
        bool applied;
        LONG value;
    };
    // An entry reads whole or not at all: "12abc" is no 12, "7.5" no whole number.
    const SCase cases[] = {{"100", true, 100},  {"101", false, 0}, {"abc", false, 0},
                           {"12abc", false, 0}, {"7.5", false, 0}, {" 42 ", true, 42}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.typed);
        m_events->applied.clear();
        s_boxes.clear();
        cug().GotoCell(0, 1);
        StartWithEnter();
        // "abc" does not pass the digit mask: put as it would be pasted.
        cug().GetEditCtrl()->SetWindowText(c.typed);
        Key(VK_RETURN);
        Pump();
        if (c.applied) {
            EXPECT_EQ(m_events->applied, std::vector<LONG>{c.value});
        } else {
            EXPECT_TRUE(m_events->applied.empty());
            // A refusal shows one box and leaves the editor open, and Escape closes it.
            EXPECT_EQ(s_boxes.size(), 1u);
            EXPECT_TRUE(cug().IsEditing());
            Key(VK_ESCAPE);
            Pump();
        }
        EXPECT_FALSE(cug().IsEditing());
    }
}

TEST_F(GridEditTest, CancelInRequestApplyModificationBlocksTheWrite)
{
    m_events->cancelApply = true;
    StartWithEnter();
    Type("42");
    s_boxes.clear();
    Key(VK_RETURN);
    Pump();
    // The event still carries 42; it is the Cancel answer that stops the write.
    EXPECT_EQ(m_events->applied, std::vector<LONG>{42});
    // Refused: no write (its failure box would show) and the editor stays.
    EXPECT_TRUE(s_boxes.empty());
    EXPECT_TRUE(cug().IsEditing());
    Key(VK_ESCAPE);
    Pump();
}

TEST_F(GridEditTest, CancelInRequestApplyModificationBlocksAChosenItem)
{
    // Cell (0,1) becomes a digital drop list, its items 0 and 1.
    m_grid->ConfigureCellEditing(0, 1, kAddressDigital, 0);
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "applied");
        m_events->cancelApply = cancel;
        m_events->applied.clear();
        s_boxes.clear();
        Pick(0, 1, "1");
        EXPECT_EQ(m_events->applied, std::vector<LONG>{1});
        // Without a unit the write fails and says so: a box only when it was tried.
        EXPECT_EQ(s_boxes.empty(), cancel);
    }
    // An item that is not among the choices does nothing.
    m_events->applied.clear();
    // "7" is not among the cell's choices, so no event fires.
    Pick(0, 1, "7");
    EXPECT_TRUE(m_events->applied.empty());
}

// The operator's level drops (another control's logon told the engine, the grid not yet): a
// list still configured offers nothing and a chosen item is not written; a script's Cellvalue
// is refused as a label's Value is. When the grid is told, its lists are taken back.
TEST_F(GridEditTest, BelowTheWriteLevelNoListOrScriptWrites)
{
    // The module's texts, as a script meets them.
    ASSERT_TRUE(LoadLanguageDll(1033));
    for (const LONG type : {LONG(kAddressDigital), LONG(kAddressChoice)}) {
        SCOPED_TRACE(type);
        GetCommEngine().SetAccessLevel(3);
        m_grid->ConfigureCellEditing(0, 1, type, 0);
        // The lists are configured at level 3 and the level dropped to 1 behind the grid, which is
        // not told.
        m_grid->FindCell(0, 1)->choices = {"0", "1"};
        GetCommEngine().SetAccessLevel(1);
        m_events->fired.clear();
        m_events->applied.clear();
        s_boxes.clear();
        std::vector<std::string> items = {"0", "1"};
        cug().OnCellTypeNotify(UG_CELLTYPE_DROPLIST, 0, 1, UG_DROPLIST_START,
                               reinterpret_cast<LONG_PTR>(&items));
        // START empties the items, so the list opens on nothing.
        EXPECT_TRUE(items.empty());
        const std::string item = "1";
        EXPECT_FALSE(cug().OnCellTypeNotify(UG_CELLTYPE_DROPLIST, 0, 1, UG_DROPLIST_SELECT,
                                            reinterpret_cast<LONG_PTR>(&item)));
        VARIANT args[] = {Long(0), Long(1), Long(1)};
        EXCEPINFO error{};
        CComPtr<IDispatch> dispatch = QueryOf<IDispatch>(*m_grid);
        EXPECT_EQ(InvokeByName(dispatch, "Cellvalue", DISPATCH_PROPERTYPUT, {args, 3}, nullptr, &error),
                  DISP_E_EXCEPTION);
        // The script's put is refused with its own error code, and its text names the cell's level
        // 2 and the operator's 1.
        EXPECT_EQ(error.scode, HRESULT(0x800A0046));
        // The script learns it was the level (the cell's 2 above the operator's 1), not a unit
        // out of reach.
        const std::string refused = FormatResourceMessage(IDS_WRITE_LEVEL_REFUSED, 2L, 1L).GetString();
        EXPECT_NE(refused.find(" 2, "), std::string::npos) << refused;
        EXPECT_EQ(error.bstrDescription ? Utf8FromBstr(error.bstrDescription) : std::string(), refused);
        ClearExcepInfo(&error);
        // Neither modification event, and no write tried (without a unit it would fail with a box).
        EXPECT_EQ(m_events->fired[kGridEventRequestUserModification], 0);
        EXPECT_EQ(m_events->fired[kGridEventRequestApplyModification], 0);
        EXPECT_TRUE(s_boxes.empty());

        CUGCell kit;
        // Only when the grid is told the level does the cell stop being a list; at 3 it is one
        // again.
        m_grid->SetAccessLevel(1);
        cug().GetCell(0, 1, &kit);
        EXPECT_EQ(kit.GetCellType(), UG_CELLTYPE_NORMAL);
        m_grid->SetAccessLevel(3);
        cug().GetCell(0, 1, &kit);
        EXPECT_EQ(kit.GetCellType(), UG_CELLTYPE_DROPLIST);
    }
}

// An EngineerFormat cell asks the unit about its terminal once it is writable (the form loads
// before the operator logs on), and is edited only with the answer: a numeric terminal with its
// decimals, a two-state one as the list of its two states.
TEST_F(GridEditTest, AnEngineerFormatCellIsEditedOnlyWithItsTerminalsAnswer)
{
    // Drains the shared queue, keeping the terminal requests (owned by `found`) and deleting the
    // rest.
    auto terminalRequests = [] {
        std::vector<std::unique_ptr<CDynGridTerminalCommRequest>> found;
        while (CCommRequest* request = GetCommEngine().m_requestQueue.Remove()) {
            if (auto* terminal = dynamic_cast<CDynGridTerminalCommRequest*>(request))
                found.emplace_back(terminal);
            else
                delete request;
        }
        return found;
    };
    // An engineer-format cell's register is its terminal's number: one of the unit's terminals.
    ASSERT_EQ(PutCell("CellAddress", 0, 1, 0x0004), S_OK);
    // Configured and asked at level 1, so no request goes out yet.
    m_grid->SetAccessLevel(1);
    m_grid->ConfigureCellEditing(0, 1, kAddressFloat, kEngineerFormat);
    m_grid->RequestTerminalInfo(0, 1);
    EXPECT_TRUE(terminalRequests().empty()) << "asked while not writable";
    // Raising the level asks once for terminal 4, and raising it again asks nothing more.
    m_grid->SetAccessLevel(3);
    auto asked = terminalRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]->m_address, 0x0004);
    m_grid->SetAccessLevel(3);
    EXPECT_TRUE(terminalRequests().empty()) << "asked twice";

    // Before the answer: box 257, no edit.
    s_boxes.clear();
    StartEditRefused();
    // Before the answer, Enter shows one exclamation box and no editor.
    EXPECT_EQ(s_boxes, std::vector<UINT>{MB_OK | MB_ICONEXCLAMATION});

    // A numeric terminal of one decimal: the editor shows the value with it.
    // Each answer read over the engine's connection as it is (its execution marks it so).
    CDynGridTerminalCommRequest& answer = *asked[0];
    answer.m_decimals = 1;
    answer.m_ownerControl = m_grid.object;
    // Marked as read over the engine's current connection before OnResult, as each answer here is.
    GetCommEngine().MarkConnection(answer.m_readOver);
    answer.OnResult();
    EXPECT_EQ(m_grid->FindCell(0, 1)->terminalDecimals, 1);
    PollFloat(0x0004, 12.25f);
    StartWithEnter();
    CString shown;
    cug().GetEditCtrl()->GetWindowText(shown);
    // The float 12.25 is shown with the terminal's one decimal, "12.2", and no mask is set.
    EXPECT_EQ(std::string(shown.GetString()), "12.2");
    EXPECT_EQ(static_cast<CUGMaskedEdit*>(cug().GetEditCtrl())->GetMask(), "");
    // A value of more decimals than the terminal's is not written as another: the operator is
    // told what would be, and the entry stays for another.
    cug().GetEditCtrl()->SetWindowText("12.25");
    s_boxTexts.clear();
    Key(VK_RETURN);
    Pump();
    // 12.25 has more decimals than the terminal's one; the box tells what would be written and the
    // editor stays open.
    EXPECT_EQ(s_boxTexts,
              std::vector<std::string>{
                  FormatResourceMessage(IDS_TERMINAL_DECIMALS_REFUSED, 1L, "12.25", "12.2").Str()});
    EXPECT_TRUE(cug().IsEditing());
    Key(VK_ESCAPE);
    Pump();

    // Bound anew before the answer came: the answer for the old terminal is not the cell's.
    ASSERT_EQ(PutCell("CellAddress", 0, 1, 0x0015), S_OK);
    auto again = terminalRequests();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]->m_address, 0x0015);
    // The first answer, which came after the cell was rebound to 0x0015, does not make the
    // terminal known.
    answer.OnResult();
    EXPECT_FALSE(m_grid->FindCell(0, 1)->TerminalKnown());

    // A two-state terminal: its two texts as the list.
    CDynGridTerminalCommRequest& twoState = *again[0];
    twoState.m_textsKind = 1;
    std::strcpy(twoState.m_stateText1, "Stopped");
    std::strcpy(twoState.m_stateText2, "Running");
    twoState.m_digitalRegister = 0x0070;
    twoState.m_ownerControl = m_grid.object;
    GetCommEngine().MarkConnection(twoState.m_readOver);
    twoState.OnResult();
    const CCell& cell = *m_grid->FindCell(0, 1);
    EXPECT_TRUE(cell.TerminalKnown());
    EXPECT_EQ(cell.terminalValue, 0x0070);
    CUGCell kit;
    cug().GetCell(0, 1, &kit);
    EXPECT_EQ(kit.GetCellType(), UG_CELLTYPE_DROPLIST);
    // The two state texts, in order, are the cell's list.
    EXPECT_EQ(std::string(kit.GetListItems()), "Stopped\nRunning\n");

    // The engine now talks to another station: what the first said of the terminal is not the
    // second's. Its list opens on nothing, the operator told there is no terminal known, the
    // cell is no list any more and the unit is asked again; once it logs on there, as well.
    const DWORD station = GetCommEngine().GetSlaveAddress();
    // The engine now talks to a station 6 away, so what the first one said no longer holds.
    GetCommEngine().SetSlaveAddress(station + 6);
    s_boxes.clear();
    m_events->applied.clear();
    EXPECT_FALSE(Pick(0, 1, "Running"));
    EXPECT_EQ(s_boxes, std::vector<UINT>{MB_OK | MB_ICONEXCLAMATION});
    EXPECT_TRUE(m_events->applied.empty());
    EXPECT_FALSE(m_grid->FindCell(0, 1)->TerminalKnown());
    cug().GetCell(0, 1, &kit);
    EXPECT_EQ(kit.GetCellType(), UG_CELLTYPE_NORMAL);
    auto moved = terminalRequests();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0]->m_address, 0x0015);
    // A count of -1: the terminal count the first station gave is not kept either.
    EXPECT_EQ(moved[0]->m_channelCount, -1) << "the count of terminals is the first station's too";
    moved[0]->m_textsKind = 1;
    std::strcpy(moved[0]->m_stateText1, "Off");
    std::strcpy(moved[0]->m_stateText2, "On");
    moved[0]->m_digitalRegister = 0x0071;
    moved[0]->m_ownerControl = m_grid.object;
    GetCommEngine().MarkConnection(moved[0]->m_readOver);
    moved[0]->OnResult();
    EXPECT_EQ(m_grid->FindCell(0, 1)->terminalValue, 0x0071);
    GetCommEngine().SetSlaveAddress(station);
    m_grid->SetAccessLevel(3);
    // Back at the first station, raising the level finds the terminal unknown and asks again.
    EXPECT_FALSE(m_grid->FindCell(0, 1)->TerminalKnown()) << "back at the first station: asked again";
    auto back = terminalRequests();
    ASSERT_EQ(back.size(), 1u);
    back[0]->m_ownerControl = m_grid.object;
    GetCommEngine().MarkConnection(back[0]->m_readOver);
    back[0]->OnResult();

    // A failed request is asked again when the cell next becomes writable.
    ASSERT_EQ(PutCell("CellAddress", 0, 1, 0x0016), S_OK);
    auto failing = terminalRequests();
    ASSERT_EQ(failing.size(), 1u);
    failing[0]->m_error = kRequestCommError;
    failing[0]->m_ownerControl = m_grid.object;
    // A request that failed leaves the terminal unknown, and the next raise of the level asks once
    // more.
    failing[0]->OnResult();
    EXPECT_FALSE(m_grid->FindCell(0, 1)->TerminalKnown());
    m_grid->SetAccessLevel(3);
    EXPECT_EQ(terminalRequests().size(), 1u);
}

TEST_F(GridEditTest, NoEditWithoutWriteLevelOrAccess)
{
    // Row 2 has level 0 and row 1 level 2 under access 1; Enter opens no editor on either.
    ASSERT_EQ(PutCell("CellWriteLevelReq", 0, 2, 0), S_OK);
    cug().GotoCell(0, 2);
    cug().SetFocus();
    Key(VK_RETURN);
    EXPECT_FALSE(cug().IsEditing());
    GetCommEngine().SetAccessLevel(1);
    cug().GotoCell(0, 1);
    cug().SetFocus();
    Key(VK_RETURN);
    EXPECT_FALSE(cug().IsEditing());
}

} // namespace
