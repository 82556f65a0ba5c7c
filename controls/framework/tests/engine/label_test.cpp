// Labels on a page as a browser makes it: the module's test library registered in a private
// store, an engine control on the simulated unit's Modbus/TCP endpoint and labels of every kind
// of tag, which show the unit's values through the engine's poll batch and requests, and "?"
// with status 1 when the unit falls silent.
#include "controlpage.h"

#include "value/dynlabelctrl.h"

#include "com/dispatch.h"
#include "com/objbase.h"
#include "com/ocidl.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace enginetest;

namespace {

// Counts the label's events by dispatch identifier.
class CLabelEvents : public CEventSink
{
public:
    // The sink listens on the label's event interface.
    CLabelEvents() : CEventSink(DIID_DDynLabelEvents) {}
    // Reading an id that never fired inserts it with a count of 0, so a test can check a count
    // without first checking for the key.
    std::map<DISPID, int> fired;

    // Every event is counted by its id alone, whatever its arguments, and each call returns S_OK.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        ++fired[id];
        return S_OK;
    }
};

// Words 0x10, 0x11 and 0x12 hold 1234, 42 and -5, read as word, byte and int. 0x50 holds 17, the
// address 0x11. The words at 0x300 end in a 0 register, so the 67 after it is never part of the
// text.
constexpr const char* kLabelUnit = "device family=1\n"
                                   "bit 0x0000 1 0 1\n"
                                   "word 0x0010 1234 42 -5\n"
                                   "word 0x0018 65408\n"
                                   "long 0x0020 305419896\n"
                                   "long 0x0030 1069547520\n"
                                   "long 0x0034 4294967295\n"
                                   "word 0x0050 17\n"
                                   "oscstring 0x0200 \"Pump station north\"\n"
                                   "word 0x0300 65 66 0 67\n";

class LabelPage : public PageTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenPage(800, 400, kLabelUnit)); }

    IDispatch* Place(const char* progId, const SParams& params)
    {
        return PageTest::Place(progId, params, NextCell());
    }
    // Attach takes over the reference PlaceEngine returns, with no extra AddRef.
    void StartEngine()
    {
        m_engine.Attach(PlaceEngine(NextCell()));
        ASSERT_TRUE(m_engine);
    }
    // A label with its events counted into `events`.
    CComPtr<IDispatch> PlaceLabel(const SParams& params, CLabelEvents* events = nullptr)
    {
        CComPtr<IDispatch> label;
        label.Attach(Place("PellinX.DynLabelCtrl.1", params));
        if (label && events)
            Advise(label, DIID_DDynLabelEvents, static_cast<IDispatch*>(events));
        return label;
    }
    // The VARIANT starts empty. If the property get fails it stays VT_EMPTY, and the helpers below
    // turn that into their fallback values.
    static VARIANT Get(IDispatch* control, const char* name)
    {
        VARIANT value;
        VariantInit(&value);
        InvokeByName(control, name, DISPATCH_PROPERTYGET, {}, &value);
        return value;
    }
    static LONG Status(IDispatch* label)
    {
        VARIANT value = Get(label, "Status");
        // -100 is no status the labels report, so a failed read cannot be taken for 0, 1 or 2.
        return value.vt == VT_I4 ? value.lVal : -100;
    }
    static double Number(IDispatch* label)
    {
        VARIANT value = Get(label, "Value");
        // The conversion is made in place. A value that will not become a double gives -99999,
        // which no case expects.
        if (FAILED(VariantChangeType(&value, &value, 0, VT_R8)))
            return -99999;
        return value.dblVal;
    }
    static std::string Text(IDispatch* label, const char* name)
    {
        VARIANT value = Get(label, name);
        std::string text;
        if (SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BSTR)))
            text = Utf8FromBstr(value.bstrVal);
        // The BSTR made by the conversion is freed here, after its text has been copied into the
        // std::string.
        VariantClear(&value);
        return text;
    }

    CBoxRecorder m_boxes;
    CComPtr<IDispatch> m_engine;
};

TEST_F(LabelPage, LabelsOfEveryPolledTypeShowTheUnitsValuesAndFailWhenTheUnitDropsTheLink)
{
    struct SCase
    {
        const char* what;
        int type;
        int address;
        double value;
    };
    // Type is the label's type code, and address its register. Value is what Value reads as a
    // double: 1.5 comes from the float bits 0x3FC00000, and -128 from the signed low byte of
    // 0xFF80.
    const SCase cases[] = {
        {"a bit", 0, 0x0000, -1},           // VT_BOOL true
        {"a word", 3, 0x0010, 1234},        //
        {"a byte", 1, 0x0011, 42},          //
        {"an int", 2, 0x0012, -5},          //
        {"a signed byte", 9, 0x0018, -128}, // the low byte of 0xFF80
        {"a long", 4, 0x0020, 305419896},   //
        {"a float", 5, 0x0030, 1.5},        // 0x3FC00000
        {"a dword", 10, 0x0034, 4294967295.0},
    };
    // The engine control is placed before the labels, so each label has an engine when it loads.
    StartEngine();
    std::vector<CComPtr<IDispatch>> labels;
    std::vector<CComPtr<CLabelEvents>> events;
    for (const SCase& c : cases) {
        // Each label gets its own sink. The vector's CComPtr keeps every sink alive for as long as
        // its label can fire.
        events.emplace_back(new CLabelEvents);
        labels.push_back(PlaceLabel({{"_Version", std::to_string(kPellinxControlVersion)},
                                     {"Type", std::to_string(c.type)},
                                     {"Address", std::to_string(c.address)}},
                                    events.back().Get()));
        ASSERT_TRUE(labels.back()) << c.what;
        // Before the first value arrives, each label reports status 2 and shows "?".
        EXPECT_EQ(Status(labels.back()), 2) << c.what << ": no value yet";
        EXPECT_EQ(Text(labels.back(), "FormattedValue"), "?") << c.what;
    }
    // The test waits until every label has its first value, status 0.
    ASSERT_TRUE(PumpUntil([&] {
        for (auto& label : labels) {
            if (Status(label) != 0)
                return false;
        }
        return true;
    }));
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_DOUBLE_EQ(Number(labels[i]), cases[i].value) << cases[i].what;
        EXPECT_GE(events[i]->fired[kLabelEventValueChanged], 1) << cases[i].what;
        // Initialization fires exactly once per label, while the value-change event may fire more
        // than once.
        EXPECT_EQ(events[i]->fired[kLabelEventInitialization], 1) << cases[i].what;
    }

    // The unit drops the connection, and every label must go to status 1.
    m_sim.InjectFault({unitsim::FaultKind::DropConnection, 0});
    ASSERT_TRUE(PumpUntil([&] {
        for (auto& label : labels) {
            if (Status(label) != 1)
                return false;
        }
        return true;
    })) <<
        [&] {
            std::string statuses;
            for (auto& label : labels)
                statuses += std::to_string(Status(label)) + " ";
            return statuses;
        }();
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(Text(labels[i], "FormattedValue"), "?") << cases[i].what;
        // Two or more changes: one for the first value, one for the failure.
        EXPECT_GE(events[i]->fired[kLabelEventCommStateChanged], 2)
            << cases[i].what << ": the value and the failure";
    }
    m_sim.ClearFaults();
    // After the faults are cleared, the word label at index 1 reads again and shows 1234.
    ASSERT_TRUE(PumpUntil([&] { return Status(labels[1]) == 0; }));
    EXPECT_DOUBLE_EQ(Number(labels[1]), 1234);
}

TEST_F(LabelPage, TextsAreReadByRequestAndAnIndirectLabelThroughItsPointer)
{
    StartEngine();
    const SParams version = {{"_Version", std::to_string(kPellinxControlVersion)}};
    // Every parameter list starts with the control version, followed by the case's own parameters.
    auto with = [&](SParams more) {
        SParams all = version;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // 512 is 0x200, the address where the unit's text lies.
    CComPtr<IDispatch> text = PlaceLabel(with({{"Type", "7"}, {"Address", "512"}}));
    // 768 is 0x300, the words that hold 65, 66, 0, 67. Format 10 with a checked length of at most
    // 8 reads them as a wide string.
    CComPtr<IDispatch> wide = PlaceLabel(with(
        {{"Type", "3"}, {"Format", "10"}, {"Address", "768"}, {"CheckLength", "1"}, {"LengthMax", "8"}}));
    // The register 0x0050 holds 17: the address of the byte 42.
    CComPtr<IDispatch> indirect = PlaceLabel(with({{"Type", "3"}, {"Address", "80"}, {"Indirect", "1"}}));
    ASSERT_TRUE(text && wide && indirect);
    ASSERT_TRUE(PumpUntil([&] { return Status(text) == 0 && Status(wide) == 0 && Status(indirect) == 0; }))
        << Status(text) << " " << Status(wide) << " " << Status(indirect);
    EXPECT_EQ(Text(text, "Value"), "Pump station north");
    // The text stops at the register holding 0, so it is "AB" and not "AB" plus a further
    // character.
    EXPECT_EQ(Text(wide, "Value"), "AB") << "the text ends at the register holding 0";
    // The value is read through the pointer at 0x50, so the label shows 42 and not 17.
    EXPECT_DOUBLE_EQ(Number(indirect), 42);
}

} // namespace
