// The grid control on a page with an engine control on the simulated unit: a new grid shows the
// unit's words from 0x5605 down to 0x5600, string cells come through the engine's requests, and
// every cell shows "?" once the engine stops.
#include "controlpage.h"

#include "value/dyngridctrl.h"

#include "com/dispatch.h"
#include "com/objbase.h"
#include "com/ocidl.h"

#include <string>
#include <utility>
#include <vector>

using namespace enginetest;

namespace {

// Places an engine control and a grid on a page backed by a simulated unit, then drives the grid
// only through its dispatch interface. It reads cells with CellFormattedValue, adds a string
// column through Columns.Add, and closes the engine. Each stage waits with PumpUntil because cells
// fill in as the engine's answers arrive. In this unit, the word line puts 100 to 105 at 0x5600 to
// 0x5605, and the string sits at 0x0200.
constexpr const char* kUnit = "device family=1\n"
                              "word 0x5600 100 101 102 103 104 105\n"
                              "oscstring 0x0200 \"Pump station north\"\n";

class GridPage : public PageTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenPage(800, 600, kUnit)); }
    void StartEngine()
    {
        // Attach takes over the reference PlaceEngine returns, so m_engine releases it when the
        // fixture goes away.
        m_engine.Attach(PlaceEngine(CRect(0, 0, 20, 20)));
        ASSERT_TRUE(m_engine);
    }
    static std::string Cell(IDispatch* grid, int col, int row)
    {
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[0].vt = VT_I4;
        args[0].lVal = col;
        args[1].vt = VT_I4;
        args[1].lVal = row;
        VARIANT value;
        VariantInit(&value);
        std::string text;
        // A failed call or a non-string result yields an empty string, which never matches an
        // expected text, so a PumpUntil keeps waiting.
        if (SUCCEEDED(InvokeByName(grid, "CellFormattedValue", DISPATCH_PROPERTYGET, {args, 2}, &value)) &&
            value.vt == VT_BSTR)
            text = Utf8FromBstr(value.bstrVal);
        VariantClear(&value);
        return text;
    }

    CBoxRecorder m_boxes;
    CComPtr<IDispatch> m_engine;
};

TEST_F(GridPage, NewGridShowsTheWordsFrom5605DownAndQuestionMarksAfterTheEngineStops)
{
    StartEngine();
    CComPtr<IDispatch> grid;
    grid.Attach(Place("PellinX.DynGridCtrl.1", {}, CRect(30, 30, 430, 330)));
    ASSERT_TRUE(grid);
    // Right after placing, before any message is pumped, every one of the six rows shows "?".
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(Cell(grid, 0, row), "?") << row;
    // Rows run downward from 0x5605, so row r shows 105 - r: row 0 shows 105 and row 5 shows 100.
    ASSERT_TRUE(PumpUntil([&] { return Cell(grid, 0, 5) == "100" && Cell(grid, 0, 0) == "105"; }))
        << Cell(grid, 0, 0) << " " << Cell(grid, 0, 5);
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(Cell(grid, 0, row), std::to_string(105 - row)) << row;

    // A string column beside it comes through the engine's requests.
    CComPtr<IDispatch> columns;
    {
        VARIANT value;
        VariantInit(&value);
        ASSERT_EQ(InvokeByName(grid, "Columns", DISPATCH_PROPERTYGET, {}, &value), S_OK);
        ASSERT_EQ(value.vt, VT_DISPATCH);
        // Attach takes the reference out of the returned VARIANT, which is therefore not cleared.
        columns.Attach(value.pdispVal);
    }
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID("PellinX.GridColumn", &clsid), S_OK);
    CComPtr<IDispatch> column;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&column)),
              S_OK);
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 0x0200;
    ASSERT_EQ(InvokeByName(column, "Address", DISPATCH_PROPERTYPUT, {&number, 1}, nullptr), S_OK);
    number.lVal = 7;
    ASSERT_EQ(InvokeByName(column, "Type", DISPATCH_PROPERTYPUT, {&number, 1}, nullptr), S_OK);
    VARIANT added;
    VariantInit(&added);
    added.vt = VT_DISPATCH;
    // The VARIANT borrows column's pointer without AddRef and is never cleared, so column stays
    // the only owner.
    added.pdispVal = column.Get();
    ASSERT_EQ(InvokeByName(columns, "Add", DISPATCH_METHOD, {&added, 1}, nullptr), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Cell(grid, 1, 0) == "Pump station north"; })) << Cell(grid, 1, 0);
    // The word column still reads after the rebuild.
    EXPECT_EQ(Cell(grid, 0, 0), "105");

    ASSERT_EQ(InvokeByName(m_engine, "Close", DISPATCH_METHOD, {}, nullptr), S_OK);
    // After Close, the cells turn to "?" only as messages are pumped, so the test waits on row 0
    // before checking every row.
    ASSERT_TRUE(PumpUntil([&] { return Cell(grid, 0, 0) == "?"; }));
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(Cell(grid, 0, row), "?") << row;
}

} // namespace
