// Labels writing to the simulated unit: the operator's click or a script asks for the new value
// in the dialog that suits the tag (answered here through the modal hook, as an operator would),
// the page's two events may cancel, and the value reaches the unit through the engine.
#include "controlpage.h"

#include "../fakecontainer.h"

#include "value/dynlabelctrl.h"
#include "value/newvaluedlg.h"

#include "framework/valuewrite.h"

#include "com/dispatch.h"
#include "com/dispatcherror.h"
#include "com/objbase.h"
#include "com/ocidl.h"
#include "ui/modal.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace enginetest;
using namespace fakecontainer;

namespace {

// The label's events; RequestUserModification is cancelled when asked.
class CWriteEvents : public CEventSink
{
public:
    CWriteEvents() : CEventSink(DIID_DDynLabelEvents) {}
    std::map<DISPID, int> fired;
    bool cancelUser = false;

    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        ++fired[id];
        if (id == kLabelEventRequestUserModification && params && params->cArgs == 2 && cancelUser) {
            // Arguments come last first: Cancel, then Value.
            VARIANT* cancel = params->rgvarg[0].pvarVal;
            VariantClear(cancel);
            cancel->vt = VT_I4; // any value that converts to true
            cancel->lVal = 1;
        }
        return S_OK;
    }
};

constexpr const char* kLabelWriteUnit = "device family=1\n"
                                        "bit 0x0000 1\n"
                                        "word 0x0010 1234 42\n"
                                        "word 0x0060 1\n"
                                        "list 0x0060 first=1 width=9 Stopped Running Faulty\n"
                                        // Terminal 3 is numeric, shown with two decimals; terminal 4
                                        // numeric without its decimals.
                                        "word 0x0003 12\n"
                                        "word 0xBA03 0x0001\n"
                                        "param analog 0x0003 type=float decimals=2\n"
                                        "word 0xBA04 0x0001\n"
                                        // Terminal 5 is two-state: Stopped or Running, its state in 0x0070.
                                        "oscstring 0x0005 \"Running\"\n"
                                        "word 0xBA05 0x8000\n"
                                        "word 0xC105 2\n"
                                        "string 0xB802 \"Stopped\"\n"
                                        "string 0xB902 \"Running\"\n"
                                        "word 0xC205 0x0070\n"
                                        "word 0x0070 1\n";

std::string ItemText(HWND dialog, int id)
{
    char text[256] = {};
    ::GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

class LabelWrite : public PageTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenPage(800, 400, kLabelWriteUnit));
        m_loopsInsideSends = ModalLoopsInsideSends();
        // The operator: answers each dialog through `answer`, and every message box with OK.
        m_previousHook = SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
            if (loop.kind == EModalKind::MessageBox) {
                m_boxes.push_back(loop.text);
                return IDOK;
            }
            ++m_dialogs;
            if (!m_answer)
                return IDCANCEL;
            m_answer(loop.window);
            ::SendMessageA(loop.window, WM_COMMAND, IDOK, 0);
            return ::IsDialogEnded(loop.window) ? kModalContinue : m_refusedEnd;
        });
    }
    void TearDown() override
    {
        // The engine hands the terminal's answer over in a send: the operator is asked after it.
        EXPECT_EQ(ModalLoopsInsideSends(), m_loopsInsideSends) << "a dialog or box held the engine on the operator";
        SetModalLoopHook(m_previousHook);
        PageTest::TearDown();
    }

    IDispatch* Place(const char* progId, const SParams& params)
    {
        return PageTest::Place(progId, params, NextCell());
    }
    void StartEngine()
    {
        m_engine.Attach(PlaceEngine(NextCell()));
        ASSERT_TRUE(m_engine);
    }
    // A label showing its first value, its events counted into `events`.
    CComPtr<IDispatch> PlaceLabel(SParams params, CWriteEvents* events = nullptr)
    {
        params.insert(params.begin(), {"_Version", std::to_string(kPellinxControlVersion)});
        CComPtr<IDispatch> label;
        label.Attach(Place("PellinX.DynLabelCtrl.1", params));
        if (label && events)
            Advise(label, DIID_DDynLabelEvents, static_cast<IDispatch*>(events));
        EXPECT_TRUE(label && PumpUntil([&] { return Status(label) == 0; }));
        return label;
    }
    static LONG Status(IDispatch* label)
    {
        VARIANT value;
        VariantInit(&value);
        InvokeByName(label, "Status", DISPATCH_PROPERTYGET, {}, &value);
        return value.vt == VT_I4 ? value.lVal : -100;
    }
    static HRESULT Modify(IDispatch* label)
    {
        return InvokeByName(label, "UserModification", DISPATCH_METHOD, {}, nullptr);
    }

    ModalLoopHook m_previousHook;
    unsigned m_loopsInsideSends = 0;
    std::function<void(HWND)> m_answer;
    // How a dialog whose OK refused the entry is ended: as the operator cancels it, or by a host
    // that ends it with IDOK by its code alone (qxhost's forms answered with --answer ok).
    INT_PTR m_refusedEnd = IDCANCEL;
    int m_dialogs = 0;
    std::vector<std::string> m_boxes;
    CComPtr<IDispatch> m_engine;
};

TEST_F(LabelWrite, NumbersReachTheUnitWithinTheTypesAndTheLabelsRange)
{
    StartEngine();
    CComPtr<IDispatch> word = PlaceLabel({{"Type", "3"}, {"Address", "16"}});
    std::string proposed;
    m_answer = [&](HWND dialog) {
        proposed = ItemText(dialog, IDC_NEWVAL_EDIT);
        ::SetDlgItemTextA(dialog, IDC_NEWVAL_EDIT, "4321");
    };
    ASSERT_EQ(Modify(word), S_OK);
    EXPECT_EQ(proposed, "1234");
    EXPECT_EQ(m_sim.Word(0x0010), 4321);
    EXPECT_TRUE(m_boxes.empty());

    // A byte with a range wider than the type: 300 is refused with the type's range, and so is
    // 255.05, a fraction for a whole-number type; 255 is written.
    CComPtr<IDispatch> byte = PlaceLabel(
        {{"Type", "1"}, {"Address", "17"}, {"CheckRange", "1"}, {"RangeMin", "-10"}, {"RangeMax", "300"}});
    for (const char* refused : {"300", "255.05"}) {
        SCOPED_TRACE(refused);
        m_boxes.clear();
        m_answer = [refused](HWND dialog) { ::SetDlgItemTextA(dialog, IDC_NEWVAL_EDIT, refused); };
        ASSERT_EQ(Modify(byte), S_OK);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_sim.Word(0x0011), 42);
    }
    EXPECT_EQ(m_boxes[0], "The value is not written: 255.05 is not a whole number, and the tag holds whole "
                          "numbers only.");
    m_answer = [](HWND dialog) { ::SetDlgItemTextA(dialog, IDC_NEWVAL_EDIT, "255"); };
    ASSERT_EQ(Modify(byte), S_OK);
    EXPECT_EQ(m_sim.Word(0x0011), 255);
}

// A dialog its OK refused, then ended IDOK by the host, holds the value it opened on, which the
// unit may no longer hold: nothing is written.
TEST_F(LabelWrite, ADialogEndedOkWithoutItsOkWritesNothing)
{
    StartEngine();
    m_refusedEnd = IDOK;
    const struct
    {
        const char* what;
        SParams params;
        uint16_t address;
        int item;
        const char* typed;
    } cases[] = {
        {"the number dialog", {{"Type", "3"}, {"Address", "16"}}, 0x0010, IDC_NEWVAL_EDIT, "abc"},
        {"the time dialog", {{"Type", "3"}, {"Address", "17"}, {"Format", "4"}}, 0x0011, IDC_NEWVAL_MINUTES, "99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CComPtr<IDispatch> label = PlaceLabel(c.params);
        m_boxes.clear();
        m_answer = [&](HWND dialog) {
            // The unit's value moves on while the operator types.
            m_sim.SetWord(c.address, 555);
            ::SetDlgItemTextA(dialog, c.item, c.typed);
        };
        ASSERT_EQ(Modify(label), S_OK);
        EXPECT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_sim.Word(c.address), 555);
    }
}

TEST_F(LabelWrite, DigitalAndChoiceLabelsProposeFromTheUnitsState)
{
    StartEngine();
    CComPtr<IDispatch> digital = PlaceLabel({{"Type", "0"}, {"Address", "0"}});
    std::string proposed;
    m_answer = [&](HWND dialog) { proposed = ItemText(dialog, IDC_NEWVAL_LIST); };
    ASSERT_EQ(Modify(digital), S_OK);
    EXPECT_EQ(proposed, "0") << "the opposite of the 1 shown";
    EXPECT_FALSE(m_sim.Bit(0x0000));

    CComPtr<IDispatch> choice = PlaceLabel({{"Type", "6"}, {"Address", "96"}});
    int count = 0;
    m_answer = [&](HWND dialog) {
        proposed = ItemText(dialog, IDC_NEWVAL_LIST);
        count = int(::SendDlgItemMessageA(dialog, IDC_NEWVAL_LIST, CB_GETCOUNT, 0, 0));
        ::SendDlgItemMessageA(dialog, IDC_NEWVAL_LIST, CB_SETCURSEL, 2, 0);
    };
    ASSERT_EQ(Modify(choice), S_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(proposed.substr(0, 7), "Running");
    EXPECT_EQ(m_sim.Word(0x0060), 2);
}

TEST_F(LabelWrite, ThePageTheLevelAndTheModeStopAWrite)
{
    StartEngine();
    CComPtr<CWriteEvents> events(new CWriteEvents);
    CComPtr<IDispatch> word = PlaceLabel({{"Type", "3"}, {"Address", "16"}}, events.Get());
    events->cancelUser = true;
    m_answer = [](HWND dialog) { ::SetDlgItemTextA(dialog, IDC_NEWVAL_EDIT, "7"); };
    ASSERT_EQ(Modify(word), S_OK);
    EXPECT_EQ(events->fired[kLabelEventRequestUserModification], 1);
    EXPECT_EQ(m_dialogs, 0);
    EXPECT_EQ(events->fired[kLabelEventRequestApplyModification], 0);
    EXPECT_EQ(m_sim.Word(0x0010), 1234);

    // Above the access level, a script's write is refused as the click is, told as the level, not as
    // a unit out of reach (a stored level no access level reaches: as such); a level below 0 is
    // reached by any access level, as its text would say.
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 9;
    VARIANT args[] = {value};
    struct SLevelCase
    {
        const char* level;
        bool written;
        std::string said;
    };
    const SLevelCase levels[] = {
        {"3", false, "The value is not written: it needs access level 3, and the access level is "},
        {"200", false, "The value is not written: it was stored with write level 200, which no access level reaches."},
        {"-1", true, ""},
        {"-2147483648", true, ""}};
    for (const SLevelCase& c : levels) {
        SCOPED_TRACE(c.level);
        m_sim.SetWord(0x0011, 42);
        CComPtr<IDispatch> guarded = PlaceLabel({{"Type", "3"}, {"Address", "17"}, {"WriteLevelReq", c.level}});
        EXCEPINFO error{};
        const HRESULT hr = InvokeByName(guarded, "Value", DISPATCH_PROPERTYPUT, args, nullptr, &error);
        EXPECT_EQ(m_sim.Word(0x0011), c.written ? 9 : 42);
        if (c.written) {
            EXPECT_EQ(hr, S_OK) << Utf8FromBstr(error.bstrDescription);
        } else {
            EXPECT_EQ(hr, DISP_E_EXCEPTION);
            EXPECT_EQ(error.scode, HRESULT(0x800A0046));
            const std::string said = Utf8FromBstr(error.bstrDescription);
            EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
        }
        ClearExcepInfo(&error);
    }

    // Loaded without communication, the label never reads: the value put is shown all the same.
    CComPtr<IDispatch> stored;
    stored.Attach(Place("PellinX.DynLabelCtrl.1", {{"_Version", std::to_string(kPellinxControlVersion)},
                                                   {"Type", "3"},
                                                   {"Address", "16"},
                                                   {"DoCommunication", "0"}}));
    ASSERT_TRUE(stored);
    ASSERT_EQ(InvokeByName(stored, "Value", DISPATCH_PROPERTYPUT, args, nullptr), S_OK);
    VARIANT text;
    VariantInit(&text);
    InvokeByName(stored, "FormattedValue", DISPATCH_PROPERTYGET, {}, &text);
    EXPECT_EQ(text.vt == VT_BSTR ? Utf8FromBstr(text.bstrVal) : std::string(), "9");
    VariantClear(&text);
    EXPECT_EQ(Status(stored), 0);

    // Without communication the value is only shown.
    CComPtr<IDispatch> quiet = PlaceLabel({{"Type", "3"}, {"Address", "16"}});
    VARIANT off;
    VariantInit(&off);
    off.vt = VT_BOOL;
    off.boolVal = VARIANT_FALSE;
    VARIANT offArgs[] = {off};
    ASSERT_EQ(InvokeByName(quiet, "DoCommunication", DISPATCH_PROPERTYPUT, offArgs, nullptr), S_OK);
    ASSERT_EQ(InvokeByName(quiet, "Value", DISPATCH_PROPERTYPUT, args, nullptr), S_OK);
    VARIANT shown;
    VariantInit(&shown);
    InvokeByName(quiet, "Value", DISPATCH_PROPERTYGET, {}, &shown);
    ASSERT_TRUE(SUCCEEDED(VariantChangeType(&shown, &shown, 0, VT_I4)));
    EXPECT_EQ(shown.lVal, 9);
    EXPECT_EQ(m_sim.Word(0x0010), 1234);
}

// An engineer-format label asks the unit about its terminal first: a numeric one is written as
// a text with the unit's decimals, a two-state one as a state in the terminal's own register.
TEST_F(LabelWrite, EngineerFormatWritesFollowTheUnitsTerminal)
{
    StartEngine();
    CComPtr<IDispatch> numeric = PlaceLabel({{"Format", "9"},
                                             {"Type", "3"},
                                             {"Address", "3"},
                                             {"CheckRange", "1"},
                                             {"RangeMin", "0"},
                                             {"RangeMax", "50"}});
    std::string proposed;
    m_answer = [&](HWND dialog) {
        proposed = ItemText(dialog, IDC_NEWVAL_EDIT);
        // Above the label's range: refused, and the operator corrects the entry.
        ::SetDlgItemTextA(dialog, IDC_NEWVAL_EDIT, "51");
        ::SendMessageA(dialog, WM_COMMAND, IDOK, 0);
        ::SetDlgItemTextA(dialog, IDC_NEWVAL_EDIT, "7.5");
    };
    ASSERT_EQ(Modify(numeric), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return m_sim.Word(0x0003) != 12; })) << "nothing written";
    EXPECT_EQ(proposed.substr(0, 2), "12");
    EXPECT_EQ(m_boxes, std::vector<std::string>{"Please enter a number between 0 and 50."});
    // "7.50" as the unit keeps a text, two characters a word.
    EXPECT_EQ(m_sim.Word(0x0003), 0x372E);
    EXPECT_EQ(m_sim.Word(0x0004), 0x3530);
    EXPECT_EQ(m_sim.Word(0x0005) >> 8, 0);

    // Showing the on text, it proposes the off state and writes it to the terminal's register.
    m_sim.SetWord(0x0005, 0x5275); // "Ru"
    CComPtr<IDispatch> twoState = PlaceLabel({{"Format", "9"}, {"Type", "7"}, {"Address", "5"}});
    const int dialogsBefore = m_dialogs;
    m_answer = [&](HWND dialog) { proposed = ItemText(dialog, IDC_NEWVAL_LIST); };
    ASSERT_EQ(Modify(twoState), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return m_dialogs > dialogsBefore; }));
    ASSERT_TRUE(PumpUntil([&] { return m_sim.Word(0x0070) == 0; }));
    EXPECT_EQ(proposed.substr(0, 7), "Stopped");
    EXPECT_EQ(m_sim.Word(0x0005), 0x5275) << "the label's own register is not where a state goes";
}

// A value of more decimals than the terminal's two would reach the unit as another: the operator
// is told what would have been written, and nothing is.
TEST_F(LabelWrite, AnEngineerFormatValueItsTerminalsDecimalsDoNotHoldIsNotWritten)
{
    StartEngine();
    CComPtr<IDispatch> label = PlaceLabel({{"Format", "9"}, {"Type", "3"}, {"Address", "3"}});
    m_answer = [](HWND dialog) { ::SetDlgItemTextA(dialog, IDC_NEWVAL_EDIT, "7.125"); };
    ASSERT_EQ(Modify(label), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return !m_boxes.empty(); }));
    EXPECT_EQ(m_boxes,
              std::vector<std::string>{"The value is not written: its terminal takes 2 decimals, and "
                                       "7.125 would be written as 7.12. Type a value with at most 2 "
                                       "decimals."});
    EXPECT_EQ(m_sim.Word(0x0003), 12);
}

// Terminal 4 is numeric but the unit gives no decimals for it: nothing is written rather than a
// value rounded to a whole number, and no dialog asks for one.
TEST_F(LabelWrite, AnEngineerFormatTerminalWithoutItsDecimalsIsNotWritten)
{
    StartEngine();
    CComPtr<IDispatch> label = PlaceLabel({{"Format", "9"}, {"Type", "3"}, {"Address", "4"}});
    m_answer = [](HWND dialog) { ::SetDlgItemTextA(dialog, IDC_NEWVAL_EDIT, "1"); };
    ASSERT_EQ(Modify(label), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return !m_boxes.empty(); }));
    EXPECT_EQ(m_boxes, std::vector<std::string>{"The request to the unit failed."});
    EXPECT_EQ(m_dialogs, 0);
    EXPECT_EQ(m_sim.Word(0x0004), 0);
}

// In HTTP mode the unit's web server takes the write: a wide string goes with its length first
// and cut to it, a text on a number's label goes as a number.
TEST(LabelWriteHttp, TheWebServerGetsTheWideStringCutAndTheTextAsANumber)
{
    SetLanguageChooserForTesting([](LCID) { return TRUE; });
    CWnd page;
    ASSERT_TRUE(page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
    unitsim::CUnitSim sim;
    unitsim::CUnitSimOptions options;
    options.httpPort = 0;
    options.unitText = "station 1\n"
                       "word 0x00 5\n"
                       "word 0x10 1234\n"
                       "string 0x300 \"AB\"\n"
                       "webtag NORTH.SETPOINT 0x10 word\n"
                       "webtag NORTH.NAME 0x300 string\n";
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    CCommEngine& engine = GetCommEngine();
    engine.SetHttpMode(CString(("127.0.0.1:" + std::to_string(sim.HttpPort())).c_str()), "NORTH");
    CComPtr<CFakeSite> site(new CFakeSite);
    site->offerDocument = false;
    site->offerProperty = false;
    std::vector<CDynLabelCtrl*> labels;
    auto place = [&](const SParams& params) -> CDynLabelCtrl& {
        auto* label = new CDynLabelCtrl;
        labels.push_back(label);
        CComPtr<IOleObject> object = QueryOf<IOleObject>(*label);
        EXPECT_EQ(object->SetClientSite(site.Get()), S_OK);
        CComPtr<IPersistPropertyBag> persist = QueryOf<IPersistPropertyBag>(*label);
        IPropertyBag* bag = CreatePropertyBag(params);
        EXPECT_EQ(persist->Load(bag, nullptr), S_OK);
        bag->Release();
        CRect rect(0, 0, 120, 24);
        EXPECT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site.Get(), 0, page.m_hWnd, &rect), S_OK);
        return *label;
    };
    CDynLabelCtrl& wide =
        place({{"TagId", "66304"}, {"Format", "10"}, {"CheckLength", "1"}, {"LengthMax", "4"}});
    CDynLabelCtrl& number = place({{"TagId", "65552"}, {"Type", "3"}});

    // A label bound by address, and one bound by name before a reply named its tag, know no
    // tag of the unit's: nothing is sent (tag id 0 would be a register nobody chose), and the
    // script that put the value is told so.
    CDynLabelCtrl& byAddress = place({{"TagId", "0"}, {"Address", "0"}, {"Type", "3"}});
    CDynLabelCtrl& byName = place({{"TagId", "4294967295"}, {"TagName", "SETPOINT"}, {"Type", "3"}});
    VARIANT refused;
    VariantInit(&refused);
    refused.vt = VT_I4;
    refused.lVal = 55;
    sim.ClearHttpLog();
    for (CDynLabelCtrl* label : {&byAddress, &byName}) {
        try {
            label->SetValueProperty(refused);
            ADD_FAILURE() << "a write with nowhere to go answered success";
        } catch (const CDispatchErrorException& e) {
            // The words are the module's bundle's (qxhost's page test reads them).
            EXPECT_EQ(e.m_scode, CTL_E_DEVICEUNAVAILABLE);
        }
    }
    ASSERT_TRUE(WaitForValueWrites(20000));
    for (const auto& record : sim.HttpLog())
        EXPECT_EQ(record.target.find("settagvalue"), std::string::npos) << record.target;
    EXPECT_EQ(sim.Word(0x00), 5);
    EXPECT_EQ(sim.Word(0x10), 1234);

    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = BstrFromUtf8("ABCDEF");
    EXPECT_EQ(wide.SetValueProperty(text), S_OK);
    VariantClear(&text);
    text.vt = VT_BSTR;
    text.bstrVal = BstrFromUtf8("77");
    EXPECT_EQ(number.SetValueProperty(text), S_OK);
    VariantClear(&text);
    ASSERT_TRUE(WaitForValueWrites(20000));
    EXPECT_EQ(sim.String(0x300), std::string("\x04"
                                             "ABCD"));
    EXPECT_EQ(sim.Word(0x10), 77);

    for (CDynLabelCtrl* label : labels) {
        if (CComPtr<IOleObject> object = QueryOf<IOleObject>(*label)) {
            object->Close(0);
            object->SetClientSite(nullptr);
        }
        label->InternalRelease();
    }
    engine.SetCommPort("COM2");
    page.DestroyWindow();
    sim.Stop();
    SetLanguageChooserForTesting(nullptr);
}

} // namespace
