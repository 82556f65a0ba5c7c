// A page as a browser makes it, without the viewer: the module's test library registered in a
// private store, an engine control (a socket to the simulated unit, started as its properties
// load) and the data-bound test control on one page, which shows the unit's value, and its
// failure when the unit falls silent.
#include "controlpage.h"

#include "com/dispatch.h"
#include "com/objbase.h"

#include <string>
#include <utility>
#include <vector>

using namespace enginetest;

namespace {

class PellinxPage : public PageTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenPage(400, 200, "device family=1\nword 0x0010 1234 42\n"));
    }
    // Places the class of the ProgID on the page with the page's parameters.
    IDispatch* Place(const char* progId, const SParams& params, int x)
    {
        return PageTest::Place(progId, params, CRect(x, 10, x + 120, 40));
    }
    static LONG Read(IDispatch* control, const char* name)
    {
        VARIANT value;
        VariantInit(&value);
        if (FAILED(InvokeByName(control, name, DISPATCH_PROPERTYGET, {}, &value)) ||
            FAILED(VariantChangeType(&value, &value, 0, VT_I4)))
            return -100;
        return value.lVal;
    }

    CBoxRecorder m_boxes;
};

TEST_F(PellinxPage, TheTestControlShowsTheUnitsValueAndItsFailureWhenTheUnitFallsSilent)
{
    CComPtr<IDispatch> engine;
    engine.Attach(PlaceEngine(CRect(10, 10, 130, 40)));
    CComPtr<IDispatch> value;
    value.Attach(Place("PellinXTest.ValueCtrl.1", {{"Address", "17"}}, 140));
    ASSERT_TRUE(engine && value);
    EXPECT_EQ(Read(value, "Status"), -1);
    EXPECT_EQ(Read(value, "Value"), -1);

    ASSERT_TRUE(PumpUntil([&] { return Read(value, "Status") == 0; })) << Read(value, "Status");
    EXPECT_EQ(Read(value, "Value"), 42);

    m_sim.InjectFault({unitsim::FaultKind::Silence, 0});
    ASSERT_TRUE(PumpUntil([&] { return Read(value, "Status") == 1; }));
    EXPECT_EQ(Read(value, "Value"), 42) << "the last value stays";
    m_sim.ClearFaults();
    ASSERT_TRUE(PumpUntil([&] { return Read(value, "Status") == 0; }));

    EXPECT_EQ(InvokeByName(engine, "Close", DISPATCH_METHOD, {}, nullptr), S_OK);
}

} // namespace
