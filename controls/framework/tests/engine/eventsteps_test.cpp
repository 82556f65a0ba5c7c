// The controls' events run after the engine's send, never inside it: a label and a grid on a page
// with the engine control on the simulated unit, their events taken by a sink that notes whether
// another thread waited in a send meanwhile and answers every RequestText. The text shown is the
// answer, and each value's RequestText (with the value's own text) comes before its
// ValueChanged, the values in the order the unit gave them.
#include "controlpage.h"

#include "value/dyngridctrl.h"
#include "value/dynlabelctrl.h"

#include "com/bstr.h"
#include "com/dispatch.h"
#include "ui/winuser.h"

#include <string>
#include <utility>
#include <vector>

using namespace enginetest;

namespace {

constexpr const char* kStepsUnit = "device family=1\n"
                                   "word 0x0010 1234\n"
                                   "word 0x5600 100 101 102 103 104 105\n";

// One control's events as they came: the event, and for the watched cell the text it asked.
struct SStepEvent
{
    DISPID id;
    std::string text; // RequestText's
    bool insideSend;
};

// Where a control's events put their text and cell (its arguments, last first), and its events'
// numbers.
struct SStepControl
{
    const char* what;
    const char* progId;
    const IID* events;
    SParams params;
    DISPID requestText, valueChanged;
    int textArgs;  // RequestText's arguments: the text is the last, the cell's column and row before
    WORD address;  // of the watched value
    std::string first;
    std::string (*shown)(IDispatch*);
};

class CStepSink : public CEventSink
{
public:
    CStepSink(const SStepControl& control) : CEventSink(*control.events), m_control(control) {}
    std::vector<SStepEvent> events;

    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        SStepEvent event{id, {}, ::InSendMessage() != FALSE};
        // A grid's events name their cell (column, row): only the first cell's are kept.
        if (m_control.textArgs == 3 && params->cArgs >= 2) {
            const VARIANT& row = params->rgvarg[params->cArgs - 2];
            const VARIANT& col = params->rgvarg[params->cArgs - 1];
            if (row.iVal != 0 || col.iVal != 0)
                return S_OK;
        }
        if (id == m_control.requestText && params->cArgs >= 1 && params->rgvarg[0].vt == (VT_BYREF | VT_VARIANT)) {
            VARIANT* text = params->rgvarg[0].pvarVal;
            if (text->vt == VT_BSTR) {
                event.text = Utf8FromBstr(text->bstrVal);
                VariantClear(text);
                text->vt = VT_BSTR;
                text->bstrVal = BstrFromUtf8((event.text + "!").c_str());
            }
        }
        events.push_back(event);
        return S_OK;
    }

private:
    const SStepControl& m_control;
};

std::string GetText(IDispatch* control, const char* name, std::initializer_list<LONG> indexes = {})
{
    std::vector<VARIANT> args;
    // Invoke takes the arguments last first.
    for (auto index = std::rbegin(indexes); index != std::rend(indexes); ++index) {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_I4;
        arg.lVal = *index;
        args.push_back(arg);
    }
    VARIANT value;
    VariantInit(&value);
    std::string text;
    if (SUCCEEDED(InvokeByName(control, name, DISPATCH_PROPERTYGET, {args.data(), args.size()}, &value)) &&
        value.vt == VT_BSTR)
        text = Utf8FromBstr(value.bstrVal);
    VariantClear(&value);
    return text;
}

std::string LabelText(IDispatch* label)
{
    return GetText(label, "FormattedValue");
}

std::string FirstCellText(IDispatch* grid)
{
    return GetText(grid, "CellFormattedValue", {0, 0});
}

class EventStepsPage : public PageTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenPage(800, 600, kStepsUnit)); }

    CBoxRecorder m_boxes;
};

TEST_F(EventStepsPage, EventsRunAfterTheEnginesSendInOrderAndRequestTextDecidesTheText)
{
    const SStepControl controls[] = {
        {"a label", "PellinX.DynLabelCtrl.1", &DIID_DDynLabelEvents,
         {{"_Version", std::to_string(kPellinxControlVersion)}, {"Type", "3"}, {"Address", "16"}},
         kLabelEventRequestText, kLabelEventValueChanged, 1, 0x0010, "1234", &LabelText},
        // A new grid: its first cell reads 0x5605.
        {"a grid's cell", "PellinX.DynGridCtrl.1", &DIID_DDynGridEvents, {}, kGridEventRequestText,
         kGridEventValueChanged, 3, 0x5605, "105", &FirstCellText},
    };
    CComPtr<IDispatch> engine;
    engine.Attach(PlaceEngine(CRect(0, 0, 20, 20)));
    ASSERT_TRUE(engine);
    for (const SStepControl& c : controls) {
        SCOPED_TRACE(c.what);
        CComPtr<CStepSink> sink(new CStepSink(c));
        CComPtr<IDispatch> control;
        control.Attach(Place(c.progId, c.params, CRect(30, 30, 430, 330)));
        ASSERT_TRUE(control);
        Advise(control, *c.events, static_cast<IDispatch*>(sink.Get()));
        ASSERT_TRUE(PumpUntil([&] { return c.shown(control) == c.first + "!"; })) << c.shown(control);
        m_sim.SetWord(c.address, 77);
        ASSERT_TRUE(PumpUntil([&] { return c.shown(control) == "77!"; })) << c.shown(control);
        // Every event after the send; each value's text asked, then its change told, in order.
        std::vector<std::string> asked;
        for (size_t i = 0; i < sink->events.size(); ++i) {
            const SStepEvent& event = sink->events[i];
            EXPECT_FALSE(event.insideSend) << "event " << event.id << " fired inside the engine's send";
            if (event.id != c.requestText)
                continue;
            // A value shown again (after one gone stale on a slow machine) is asked again.
            if (asked.empty() || asked.back() != event.text)
                asked.push_back(event.text);
            ASSERT_LT(i + 1, sink->events.size());
            EXPECT_EQ(sink->events[i + 1].id, c.valueChanged) << event.text;
        }
        EXPECT_EQ(asked, (std::vector<std::string>{c.first, "77"}));
    }
    EXPECT_TRUE(m_boxes.m_boxes.empty());
}

} // namespace
