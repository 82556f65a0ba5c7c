// The grid control on a page with an engine control on the simulated unit: a new grid shows the
// unit's words from 0x5605 down to 0x5600, string cells come through the engine's requests, and
// every cell shows "?" once the engine stops.
#include "enginetest.h"

#include "unitsim.h"

#include "value/dyngridctrl.h"

#include "com/dispatch.h"
#include "com/objbase.h"
#include "com/ocidl.h"
#include "com/propbag.h"
#include "kernel/testing/tempdir.h"
#include "ui/olecontrol.h"
#include "ui/wnd.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace enginetest;

namespace {

using SParams = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kUnit = "device family=1\n"
                              "word 0x5600 100 101 102 103 104 105\n"
                              "oscstring 0x0200 \"Pump station north\"\n";

class GridPage : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_store = new qxtesting::CTempDir("qx-pellinx-grids");
        setenv("QX_REGISTRY_DIR", s_store->Path().c_str(), 1);
        s_registered = true;
        for (const char* library : {QX_MULTIPELLIN_LIBRARY, QX_PELLINXTEST_LIBRARY}) {
            const std::string command = std::string(QX_REGSVR) + " '" + library + "' >/dev/null";
            s_registered = s_registered && std::system(command.c_str()) == 0;
        }
    }
    static void TearDownTestSuite()
    {
        unsetenv("QX_REGISTRY_DIR");
        delete s_store;
        s_store = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_registered);
        ASSERT_TRUE(
            m_page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr));
        unitsim::CUnitSimOptions options;
        options.unitText = kUnit;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }
    void TearDown() override
    {
        for (auto& [site, wnd] : m_controls) {
            site->DestroyControl();
            site->InternalRelease();
            delete wnd;
        }
        m_controls.clear();
        m_page.DestroyWindow();
        m_sim.Stop();
    }

    IDispatch* Place(const char* progId, const SParams& params, const CRect& rect)
    {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << progId;
        auto* site = new COleControlSite(&m_page);
        auto* wnd = new CWnd;
        IPropertyBag* bag = CreatePropertyBag(params);
        const HRESULT hr = site->CreateControl(wnd, clsid, progId, WS_CHILD | WS_VISIBLE, rect,
                                               UINT(0x7000 + m_controls.size()), bag);
        bag->Release();
        EXPECT_EQ(hr, S_OK) << progId;
        m_controls.emplace_back(site, wnd);
        IDispatch* dispatch = nullptr;
        if (SUCCEEDED(hr))
            ComQuery(site->GetControlUnknown(), &dispatch);
        return dispatch;
    }
    void StartEngine()
    {
        const std::string port = "127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort());
        m_engine.Attach(Place("PellinX.CommEngineCtrl.1",
                              {{"CommPort", port}, {"BaudRate", "0"}, {"AutoStart", "1"}},
                              CRect(0, 0, 20, 20)));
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
        if (SUCCEEDED(InvokeByName(grid, "CellFormattedValue", DISPATCH_PROPERTYGET, {args, 2}, &value)) &&
            value.vt == VT_BSTR)
            text = Utf8FromBstr(value.bstrVal);
        VariantClear(&value);
        return text;
    }

    static inline qxtesting::CTempDir* s_store = nullptr;
    static inline bool s_registered = false;
    CWnd m_page;
    unitsim::CUnitSim m_sim;
    CBoxRecorder m_boxes;
    CComPtr<IDispatch> m_engine;
    std::vector<std::pair<COleControlSite*, CWnd*>> m_controls;
};

TEST_F(GridPage, NewGridShowsTheWordsFrom5605DownAndQuestionMarksAfterTheEngineStops)
{
    StartEngine();
    CComPtr<IDispatch> grid;
    grid.Attach(Place("PellinX.DynGridCtrl.1", {}, CRect(30, 30, 430, 330)));
    ASSERT_TRUE(grid);
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(Cell(grid, 0, row), "?") << row;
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
    added.pdispVal = column.Get();
    ASSERT_EQ(InvokeByName(columns, "Add", DISPATCH_METHOD, {&added, 1}, nullptr), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Cell(grid, 1, 0) == "Pump station north"; })) << Cell(grid, 1, 0);
    // The word column still reads after the rebuild.
    EXPECT_EQ(Cell(grid, 0, 0), "105");

    ASSERT_EQ(InvokeByName(m_engine, "Close", DISPATCH_METHOD, {}, nullptr), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Cell(grid, 0, 0) == "?"; }));
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(Cell(grid, 0, row), "?") << row;
}

} // namespace
