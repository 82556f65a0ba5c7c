// Actions: their records composed field by field, type switching, the links a page opens (and
// those it must not), the set point's input and target checks, and the station call and
// database download against the simulated unit's web server.
#include "control/action.h"
#include "control/basedoc.h"
#include "control/setpointaction.h"
#include "control/stationcall.h"

#include "comm/commmanager.h"
#include "web/httprequests.h"
#include "comm/station.h"
#include "comm/tag.h"

#include "recordbuilder.h"
#include "worker/workertest.h"

#include "resstring.h"
#include "unitsim.h"

#include "archive/exceptions.h"
#include "ui/modal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace workertest;
using namespace std::chrono_literals;

namespace {

// Texts of the viewer's strings used by these tests, installed in SetUp. The expected boxes follow
// from them: "Call %1: %2" with SOUTH and the unit's "line busy" gives "Call SOUTH: line busy",
// and a status of 500 nested as %2 gives "Call NORTH: Status 500".
const SResourceString kStrings[] = {
    {IDS_LINK_REFUSED, "Cannot open %1"},
    {IDS_SETPOINT_NO_TAG, "No tag%1"},
    {IDS_HTTP_STATUS, "Status %1"},
    {IDS_CALL_FAILED, "Call %1: %2"},
    {IDS_DISCONNECT_FAILED, "Hang up %1: %2"},
    {IDS_DOWNLOAD_FAILED, "Download %1: %2"},
    {IDS_SETPOINT_TITLE, "New value"},
    {IDS_SETPOINT_CONFIRM, "Write %new_value%?"},
};

// Host page with a fixed protocol, host and path, which the hyperlink action resolves destinations
// against. It records each navigation instead of performing it.
class CPage : public IHostPage
{
public:
    CPage(const char* protocol, const char* host, const char* path)
        : m_protocol(protocol), m_host(host), m_path(path)
    {
    }
    CString GetProtocol() override { return m_protocol; }
    CString GetHost() override { return m_host; }
    CString GetPathname() override { return m_path; }
    void Navigate(const CString& url, const CString& target) override
    {
        m_opened.push_back(std::string(url) + " " + std::string(target));
    }

    CString m_protocol, m_host, m_path;
    std::vector<std::string> m_opened;
};

// Document with nothing added, so the set point tests can fill its stations and tags and attach it
// to archives.
class CTestDoc : public CBaseGlimmarDoc
{
};

// Action site whose view window, worker thread, document and page are set by each test. Controls
// are never created.
class CSite : public IActionSite
{
public:
    HWND GetViewWindow() override { return m_window; }
    void PostMsg(CThreadMsg* message) override
    {
        // With a worker set, the message goes to that thread. Without one, the site takes
        // ownership in m_posted, so tests can inspect what an action posted; clearing the vector
        // deletes it.
        if (m_thread != nullptr)
            m_thread->PostMsg(message);
        else
            m_posted.emplace_back(message);
    }
    CBaseGlimmarDoc* GetDocument() override { return m_document; }
    IHostPage* GetHostPage() override { return m_page; }
    CWnd* CreateControl(const GUID&, const RECT&, const std::vector<BYTE>&) override { return nullptr; }

    HWND m_window = nullptr;
    // Null in the set point tests and in WithoutAThreadTheClickDoesNothing, so the posted message
    // stays in m_posted.
    CComThread* m_thread = nullptr;
    CBaseGlimmarDoc* m_document = nullptr;
    IHostPage* m_page = nullptr;
    // Owns every message posted while no thread is set.
    std::vector<std::unique_ptr<CThreadMsg>> m_posted;
};

// Answers boxes with OK and menus with a chosen command, and keeps what they showed.
class CModalAnswers
{
public:
    // Installs a modal loop hook for the lifetime of this object and keeps the hook it replaced.
    // Instances must therefore be destroyed in reverse order of creation, which the block scoping
    // in the tests ensures.
    CModalAnswers()
    {
        m_previous = SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
            // Message boxes are recorded by their text and answered OK, so tests can compare
            // exactly what the user would have seen.
            if (loop.kind == EModalKind::MessageBox) {
                m_boxes.push_back(loop.text);
                return IDOK;
            }
            if (loop.kind == EModalKind::Menu) {
                // Menus are counted and their item count kept. The default choice of 0 reads as
                // nothing picked, while choice 2 picks the second entry in the discrete input
                // test.
                ++m_menus;
                m_menuItems = GetMenuItemCount(loop.menu);
                return m_menuChoice;
            }
            // Any other modal loop is cancelled.
            return IDCANCEL;
        });
    }
    // Restores the hook that was active before this object was built.
    ~CModalAnswers() { SetModalLoopHook(m_previous); }

    std::vector<std::string> m_boxes;
    int m_menus = 0;
    int m_menuItems = 0;
    INT_PTR m_menuChoice = 0;

private:
    ModalLoopHook m_previous;
};

class ActionTest : public ::testing::Test
{
protected:
    // Each test starts with this file's strings and ends with none, so formatted texts never leak
    // between tests.
    void SetUp() override { SetBuiltinResourceStrings(kStrings, std::size(kStrings)); }
    void TearDown() override { SetBuiltinResourceStrings(nullptr, 0); }
};

// ---- Records

TEST_F(ActionTest, RecordsPerType)
{
    // One record per action type, loaded into a fresh action and checked by its own lambda where
    // one is given.
    struct CCase
    {
        const char* title;
        Bytes record;
        int type;
        std::function<void(CGMActionProperties*)> check;
        // Cuts inside an optional version tag read as an older record without one.
        std::set<size_t> complete = {};
    };
    const CCase cases[] = {
        {"none: nothing after the type", CRecordBuilder().Tag(1).Dword(0), CGMAction::typeNone, nullptr},
        {"hyperlink",
         CRecordBuilder().Tag(1).Dword(1).NewClass(1, "CGMHyperlinkProperties").Tag(0).String("b.htm"),
         CGMAction::typeHyperlink,
         [](CGMActionProperties* p) {
             EXPECT_EQ(static_cast<CGMHyperlinkProperties*>(p)->m_destination, "b.htm");
         },
         {37, 38, 39}},
        {"station call",
         CRecordBuilder().Tag(1).Dword(3).NewClass(1, "CGMStationCallProperties").String("NORTH"),
         CGMAction::typeStationCall,
         [](CGMActionProperties* p) {
             EXPECT_EQ(static_cast<CGMStationCallProperties*>(p)->m_stationName, "NORTH");
         }},
        {"disconnect",
         CRecordBuilder().Tag(1).Dword(4).NewClass(1, "CGMStationDisconnectProperties").String("NORTH"),
         CGMAction::typeStationDisconnect, nullptr},
        {"download", CRecordBuilder().Tag(1).Dword(6).NewClass(1, "CDBDownloadProperties").String("SOUTH"),
         CGMAction::typeDbDownload, nullptr},
        {"recipe",
         CRecordBuilder().Tag(1).Dword(5).NewClass(1, "CGMRecipeProperties").Dword(3).Byte(1).Byte(2).Byte(3),
         CGMAction::typeRecipe,
         [](CGMActionProperties* p) {
             EXPECT_EQ(static_cast<CGMRecipeProperties*>(p)->m_state, (std::vector<BYTE>{1, 2, 3}));
         }},
        {"set point by name, outside a document",
         CRecordBuilder()
             .Tag(1)
             .Dword(2)
             .NewClass(1, "CGMSetPointProperties")
             .Tag(1)
             .Dword(kInputTrue)
             .String("Title")
             .String("Text")
             .Dword(100)
             .Dword(DWORD(-5))
             .Dword(9)
             .Dword(1)
             .String("Sure?")
             .Dword(7)
             .Dword(1)
             .String("__12*2")
             .Dword(2)
             .String("Low")
             .Dword(1)
             .String("High")
             .Dword(2),
         CGMAction::typeSetPoint,
         [](CGMActionProperties* p) {
             const SSetPoint& s = static_cast<CGMSetPointProperties*>(p)->m_setPoint;
             EXPECT_EQ(s.m_inputType, DWORD(kInputTrue));
             EXPECT_EQ(s.m_title, "Title");
             EXPECT_EQ(s.m_description, "Text");
             EXPECT_EQ(s.m_maximum, 100);
             EXPECT_EQ(s.m_minimum, -5);
             EXPECT_EQ(s.m_kept, 9);
             EXPECT_EQ(s.m_confirm, 1u);
             EXPECT_EQ(s.m_message, "Sure?");
             EXPECT_EQ(s.m_initial, 7);
             EXPECT_EQ(s.m_showInitial, 1u);
             EXPECT_EQ(s.m_formula, "__12*2");
             EXPECT_EQ(s.m_inputs, (std::vector<CDiscInput>{{"Low", 1}, {"High", 2}}));
         }},
    };
    // Each record must load to the expected type, store back to the identical bytes, and fail
    // cleanly when truncated at any point except the positions listed in complete.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.title);
        CGMAction action;
        LoadRecord(c.record, action);
        EXPECT_EQ(action.GetType(), c.type);
        if (c.check) {
            // A check needs the selected properties, so a null selection stops this case before
            // the cast.
            ASSERT_NE(action.GetSelected(), nullptr);
            c.check(action.GetSelected());
        }
        // Round trip: storing the loaded action must reproduce the input byte for byte, including
        // the class name and version tag.
        EXPECT_EQ(Hex(StoreRecord(action)), Hex(c.record));
        ExpectCutsEndInEndOfFile(c.record, RecordLoader(action), c.complete);
    }
}

// Inside a form document the set point record carries two extra dwords before the input type: the
// station id (1 here), and a target of 0xFFFFFFFF meaning the target is named. The tag name itself
// is the string stored after the properties.
TEST_F(ActionTest, ASetPointRecordInAFormDocumentCarriesItsIdsAndItsTagName)
{
    const Bytes record = CRecordBuilder()
                             .Tag(1)
                             .Dword(2)
                             .NewClass(1, "CGMSetPointProperties")
                             .Tag(1)
                             .Dword(1)          // station
                             .Dword(0xFFFFFFFF) // target by name
                             .Dword(kInputInvert)
                             .String("")
                             .String("")
                             .Dword(10)
                             .Dword(0)
                             .Dword(0)
                             .Dword(0)
                             .String("")
                             .Dword(0)
                             .Dword(0)
                             .String("")
                             .Dword(0)
                             .String("RUN"); // the action's extra
    CTestDoc document;
    CGMAction action;
    // The document is attached to the archive before Serialize, because the layout with station
    // and target dwords is the one read inside a document.
    LoadWith(record, [&](CArchive& ar) {
        ar.m_pDocument = &document;
        action.Serialize(ar);
    });
    ASSERT_EQ(action.GetType(), CGMAction::typeSetPoint);
    const SSetPoint& s = static_cast<CGMSetPointProperties*>(action.GetSelected())->m_setPoint;
    EXPECT_EQ(s.m_stationId, 1u);
    EXPECT_TRUE(s.IsByName());
    EXPECT_EQ(s.m_tagName, "RUN");
    EXPECT_EQ(s.m_maximum, 10);
}

// A refused record must throw with the listed cause and must not disturb the action: its type and
// its hyperlink destination stay as set before the load.
TEST_F(ActionTest, RefusedRecordsLeaveTheActionAsItWas)
{
    struct CCase
    {
        const char* title;
        Bytes record;
        int cause;
    };
    // Types 0 to 6 appear in RecordsPerType, so 7 is out of range. A class name must match the
    // type. The two huge counts must be refused as a generic error rather than allocated.
    const CCase cases[] = {
        {"a type beyond the table", CRecordBuilder().Tag(1).Dword(7).NewClass(1, "CGMHyperlinkProperties"),
         CArchiveException::badClass},
        {"the class of another type",
         CRecordBuilder().Tag(1).Dword(3).NewClass(1, "CGMHyperlinkProperties").Tag(0).String("x"),
         CArchiveException::badClass},
        {"a class that is no properties", CRecordBuilder().Tag(1).Dword(1).NewClass(1, "CStationList"),
         CArchiveException::badClass},
        {"no properties at all", CRecordBuilder().Tag(1).Dword(1).Word(0), CArchiveException::badClass},
        {"too many discrete inputs",
         CRecordBuilder()
             .Tag(1)
             .Dword(2)
             .NewClass(1, "CGMSetPointProperties")
             .Tag(1)
             .Dword(0)
             .String("")
             .String("")
             .Dword(0)
             .Dword(0)
             .Dword(0)
             .Dword(0)
             .String("")
             .Dword(0)
             .Dword(0)
             .String("")
             .Dword(0x10000000),
         CArchiveException::genericException},
        {"a control state larger than any",
         CRecordBuilder().Tag(1).Dword(5).NewClass(1, "CGMRecipeProperties").Dword(0x7FFFFFFF),
         CArchiveException::genericException},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.title);
        CGMAction action;
        // The action is preset to a known hyperlink so that any partial change by a failed load
        // would show.
        action.SetType(CGMAction::typeHyperlink);
        static_cast<CGMHyperlinkProperties*>(action.GetSelected())->m_destination = "kept.htm";
        EXPECT_EQ(LoadCause(c.record, RecordLoader(action)), c.cause);
        ASSERT_EQ(action.GetType(), CGMAction::typeHyperlink);
        EXPECT_EQ(static_cast<CGMHyperlinkProperties*>(action.GetSelected())->m_destination, "kept.htm");
    }
}

// Each type keeps its own properties slot. Switching away and back returns the same settings, and
// Assign copies all slots, not only the selected one.
TEST_F(ActionTest, SwitchingTypesKeepsEachTypesSettingsAndAssignCopiesThem)
{
    CGMAction action;
    action.SetType(CGMAction::typeHyperlink);
    static_cast<CGMHyperlinkProperties*>(action.GetSelected())->m_destination = "a.htm";
    action.SetType(CGMAction::typeSetPoint);
    static_cast<CGMSetPointProperties*>(action.GetSelected())->m_setPoint.m_formula = "1+1";
    // A new set point slot starts with the title from the string IDS_SETPOINT_TITLE.
    EXPECT_EQ(static_cast<CGMSetPointProperties*>(action.GetSelected())->m_setPoint.m_title, "New value");
    action.SetType(CGMAction::typeNone);
    EXPECT_EQ(action.GetSelected(), nullptr);
    // With no type there is no selection, and a click is left unhandled.
    EXPECT_FALSE(action.Run(0, 0, WM_LBUTTONDOWN));
    action.SetType(CGMAction::typeHyperlink);
    EXPECT_EQ(static_cast<CGMHyperlinkProperties*>(action.GetSelected())->m_destination, "a.htm");

    CGMAction copy;
    copy.Assign(action);
    EXPECT_EQ(copy.GetType(), CGMAction::typeHyperlink);
    // The set point slot was copied too, although the copy's selected type is the hyperlink.
    ASSERT_NE(copy.GetSlot(CGMAction::typeSetPoint), nullptr);
    EXPECT_EQ(
        static_cast<CGMSetPointProperties*>(copy.GetSlot(CGMAction::typeSetPoint))->m_setPoint.m_formula,
        "1+1");
    // The copied properties point back at the copy, not at the action they were copied from.
    EXPECT_EQ(copy.GetSelected()->m_action, &copy);
    EXPECT_TRUE(copy.GetSelected()->IsEqual(*action.GetSelected()));
}

// ---- Links

TEST_F(ActionTest, TheLinksAPageOpens)
{
    // Each case pairs a page and a destination with the single navigation expected, or with none
    // when the link is refused.
    struct CCase
    {
        const char* title;
        CPage page;
        const char* destination;
        const char* opened; // empty: refused with the message
    };
    // A numeric host gets the destination resolved under the page's folder, even for a rooted
    // name: /top.htm becomes /forms/top.htm. A port makes the host non-numeric, so the name passes
    // unchanged. Spaces are percent-encoded, backslashes become slashes, and dot segments are
    // resolved. Script, data, empty and blank destinations are refused.
    const CCase cases[] = {
        {"a numeric host: the page's folder",
         {"http:", "10.0.0.7", "/forms/main.htm"},
         "b.htm",
         "http://10.0.0.7/forms/b.htm _self"},
        {"a numeric host and a rooted name",
         {"http:", "10.0.0.7", "/forms/main.htm"},
         "/top.htm",
         "http://10.0.0.7/forms/top.htm _self"},
        {"a host with a port is no number",
         {"http:", "10.0.0.7:8080", "/forms/main.htm"},
         "/top.htm",
         "/top.htm _self"},
        {"a named host: as it is", {"http:", "unit.plant", "/forms/main.htm"}, "b.htm", "b.htm _self"},
        {"a full address",
         {"http:", "10.0.0.7", "/forms/main.htm"},
         "https://other/x y.htm",
         "https://other/x%20y.htm _self"},
        {"backslashes on an http page",
         {"http:", "10.0.0.7", "/forms/main.htm"},
         "sub\\c.htm",
         "http://10.0.0.7/forms/sub/c.htm _self"},
        {"dots resolved",
         {"http:", "10.0.0.7", "/forms/main.htm"},
         "../up/./d.htm",
         "http://10.0.0.7/up/d.htm _self"},
        {"a file page",
         {"file:", "", "/home/op/main.htm"},
         "file:///home/op/b.htm",
         "file:///home/op/b.htm _self"},
        {"javascript", {"http:", "10.0.0.7", "/forms/main.htm"}, "javascript:alert(1)", ""},
        {"javascript in capitals", {"http:", "unit", "/"}, "JavaScript:alert(1)", ""},
        {"another scheme", {"http:", "unit", "/"}, "data:text/html,<b>x</b>", ""},
        {"empty", {"http:", "10.0.0.7", "/forms/main.htm"}, "", ""},
        {"blanks only", {"http:", "10.0.0.7", "/forms/main.htm"}, "   ", ""},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.title);
        CModalAnswers answers;
        // A copy per case, so each page's navigation log starts empty.
        CPage page = c.page;
        CSite site;
        site.m_page = &page;
        CGMAction action;
        action.SetSite(&site);
        action.SetType(CGMAction::typeHyperlink);
        static_cast<CGMHyperlinkProperties*>(action.GetSelected())->m_destination = c.destination;
        // A refused link still counts as a handled click; the refusal shows as a message box
        // instead of a navigation.
        EXPECT_TRUE(action.Run(5, 5, WM_LBUTTONDOWN));
        if (*c.opened) {
            EXPECT_EQ(page.m_opened, std::vector<std::string>{c.opened});
            EXPECT_TRUE(answers.m_boxes.empty());
        } else {
            EXPECT_TRUE(page.m_opened.empty());
            // The refusal text is IDS_LINK_REFUSED with the raw destination, e.g. "Cannot open
            // javascript:alert(1)".
            EXPECT_EQ(answers.m_boxes, std::vector<std::string>{std::string("Cannot open ") + c.destination});
        }
        // Only a left click or a command opens it.
        EXPECT_FALSE(action.Run(5, 5, WM_RBUTTONDOWN));
    }
}

// ---- Set point input

class SetPointActionTest : public ActionTest
{
protected:
    // One default station with four tags, ids 20 to 23. In the tests below, tag 20 posts integer
    // values, 21 floating values and 22 text. Tag 23 has no name and is flagged unavailable.
    void SetUp() override
    {
        ActionTest::SetUp();
        CStation* station = m_document.m_stations.CreateDefaultStation();
        m_document.m_tags.AddTag(station, "Word", 0x10, 1, kNumericTag, 20);
        m_document.m_tags.AddTag(station, "Float", 0x20, 4, kNumericTag, 21);
        m_document.m_tags.AddTag(station, "Text", 0x30, 5, kNumericTag, 22, 10);
        m_document.m_tags.AddTag(station, "", 0x40, 1, kNumericTag, 23)->m_unavailable = 1;
        m_site.m_document = &m_document;
        m_action.SetSite(&m_site);
        m_action.SetType(CGMAction::typeSetPoint);
    }
    SSetPoint& SetPoint() { return static_cast<CGMSetPointProperties*>(m_action.GetSelected())->m_setPoint; }
    // Last posted message as a set point request, or null when nothing was posted or it is of
    // another kind.
    CMsgPrepareSetPoint* Posted()
    {
        return m_site.m_posted.empty() ? nullptr
                                       : dynamic_cast<CMsgPrepareSetPoint*>(m_site.m_posted.back().get());
    }

    CTestDoc m_document;
    CSite m_site;
    CGMAction m_action;
};

// Three discrete inputs offered as a menu. Choice 2 picks "Seven", whose value 7 is posted as an
// integer for tag 20 and as the bit pattern of 7.0f for tag 21.
TEST_F(SetPointActionTest, DiscreteInputsOfferTheirListAndPostThePickedValue)
{
    SetPoint().m_inputType = kInputDiscrete;
    SetPoint().m_inputs = {{"One", 1}, {"Seven", 7}, {"Nine", 9}};
    struct CCase
    {
        DWORD tag;
        INT_PTR choice;
        DWORD mode;
        DWORD value;
    };
    // The floating mode carries the float's bits in the DWORD m_userInput, so the expected value
    // is 7.0f copied bit for bit.
    float seven = 7.0f;
    DWORD sevenBits;
    memcpy(&sevenBits, &seven, 4);
    for (const CCase& c : {CCase{20, 2, CMsgPrepareSetPoint::integer, 7},
                           CCase{21, 2, CMsgPrepareSetPoint::floating, sevenBits}}) {
        SCOPED_TRACE(c.tag);
        // Each case starts with no posted message, so Posted() sees only this click's request.
        m_site.m_posted.clear();
        SetPoint().m_tagId = c.tag;
        CModalAnswers answers;
        answers.m_menuChoice = c.choice;
        EXPECT_TRUE(m_action.Run(10, 10, WM_LBUTTONDOWN));
        // The menu lists every configured input, all three.
        EXPECT_EQ(answers.m_menuItems, 3);
        ASSERT_NE(Posted(), nullptr);
        EXPECT_EQ(Posted()->m_mode, c.mode);
        EXPECT_EQ(Posted()->m_userInput, c.value);
    }
    // Nothing picked: nothing posted, the click handled.
    m_site.m_posted.clear();
    // Default choice 0: the menu was shown once, and the click is handled without posting.
    CModalAnswers answers;
    EXPECT_TRUE(m_action.Run(10, 10, WM_LBUTTONDOWN));
    EXPECT_EQ(answers.m_menus, 1);
    EXPECT_TRUE(m_site.m_posted.empty());
}

// On the text tag the formula's text itself is written, unevaluated, in text mode.
TEST_F(SetPointActionTest, NoInputOnATextTagWritesTheFormulaText)
{
    SetPoint().m_tagId = 22;
    SetPoint().m_formula = "Pump 3";
    EXPECT_TRUE(m_action.Run(0, 0, WM_LBUTTONDOWN));
    ASSERT_NE(Posted(), nullptr);
    EXPECT_EQ(Posted()->m_mode, DWORD(CMsgPrepareSetPoint::text));
    EXPECT_EQ(Posted()->m_textInput, "Pump 3");
}

// Tag 99 does not exist and tag 23 is unavailable. Both refuse the click with a box from
// IDS_SETPOINT_NO_TAG and post nothing.
TEST_F(SetPointActionTest, AnUnknownOrUnavailableTargetPostsNothing)
{
    struct CCase
    {
        DWORD tag;
        const char* box;
    };
    for (const CCase& c : {CCase{99, "No tag"}, CCase{23, "No tag: 40"}}) {
        CModalAnswers answers;
        SetPoint().m_tagId = c.tag;
        EXPECT_FALSE(m_action.Run(0, 0, WM_LBUTTONDOWN));
        EXPECT_EQ(answers.m_boxes, std::vector<std::string>{c.box});
        EXPECT_TRUE(m_site.m_posted.empty());
    }
}

// A record without a version tag keeps its formula as names. Loading it with the document compiles
// each name to its tag id: Float is 21 and Word is 20, so "PLANT.Float*2+Word" becomes
// "__21*2+__20".
TEST_F(SetPointActionTest, AnOldRecordHasItsFormulaCompiled)
{
    const Bytes record = CRecordBuilder()
                             .Dword(1)
                             .Dword(20)
                             .Dword(kInputNone)
                             .String("")
                             .String("")
                             .Dword(0)
                             .Dword(0)
                             .Dword(0)
                             .Dword(0)
                             .String("")
                             .Dword(0)
                             .Dword(0)
                             .String("PLANT.Float*2+Word")
                             .Dword(0);
    CGMSetPointProperties properties;
    LoadWith(record, [&](CArchive& ar) {
        ar.m_pDocument = &m_document;
        properties.Serialize(ar);
    });
    EXPECT_EQ(properties.m_setPoint.m_formula, "__21*2+__20");
}

// ---- Station calls against the unit's web server

class StationCallTest : public ActionTest
{
protected:
    // The simulated unit knows NORTH and SOUTH, and SOUTH answers with the error "line busy". Its
    // HTTP port is read back after Start, and the active connection's address is set to it before
    // any message is made, because a message takes the address when it is constructed.
    void SetUp() override
    {
        ActionTest::SetUp();
        unitsim::CUnitSimOptions options;
        options.unitText = "station 3\nremote NORTH\nremote SOUTH error=\"line busy\"\n";
        options.httpPort = 0;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
        ComManagerInstance().m_active.m_address = ("127.0.0.1:" + std::to_string(m_sim.HttpPort())).c_str();
        m_thread = std::make_unique<CComThread>();
        m_site.m_window = m_window.Handle();
        m_site.m_thread = m_thread.get();
    }
    // The worker is destroyed before the simulator stops, so no request is still running against a
    // server that is gone.
    void TearDown() override
    {
        m_thread.reset();
        m_sim.Stop();
        ActionTest::TearDown();
    }
    // Runs one action of the given type on the station. It then pumps until the completion window
    // has seen one more completion than before and returns the boxes shown meanwhile. The answers
    // object stays alive while pumping, so boxes raised by the completion are caught.
    std::vector<std::string> Click(int type, const char* station)
    {
        CModalAnswers answers;
        CGMAction action;
        action.SetSite(&m_site);
        action.SetType(type);
        // The same cast is used for the call, disconnect and download types.
        static_cast<CGMStationCallProperties*>(action.GetSelected())->m_stationName = station;
        EXPECT_TRUE(action.Run(0, 0, WM_LBUTTONDOWN));
        EXPECT_TRUE(PumpUntil([&] { return m_window.m_completions > m_seen; }));
        // Remembers the count, so the next click waits for its own completion.
        m_seen = m_window.m_completions;
        return answers.m_boxes;
    }
    // Waits up to five seconds for a request to be logged, then returns the last request's target,
    // or an empty string when none arrived.
    std::string LastTarget() const
    {
        EXPECT_TRUE(m_sim.WaitForHttpRequests(1, 5000ms));
        const auto log = m_sim.HttpLog();
        return log.empty() ? std::string() : log.back().target;
    }

    unitsim::CUnitSim m_sim;
    CCompletionWindow m_window;
    std::unique_ptr<CComThread> m_thread;
    CSite m_site;
    int m_seen = 0;
};

TEST_F(StationCallTest, EachActionAsksItsPage)
{
    struct CCase
    {
        int type;
        const char* station;
        const char* target;
        std::vector<std::string> boxes;
    };
    // Calling and hanging up share one page, and hanging up adds disconnect=1. The download uses
    // its own page. The station name is URL-encoded, so "A&B" becomes "A%26B".
    const CCase cases[] = {
        {CGMAction::typeStationCall, "NORTH", "/system/callstation.bin?station=NORTH", {}},
        {CGMAction::typeStationDisconnect, "NORTH", "/system/callstation.bin?station=NORTH&disconnect=1", {}},
        {CGMAction::typeDbDownload, "NORTH", "/system/downloaddb.bin?station=NORTH", {}},
        {CGMAction::typeStationCall,
         "SOUTH",
         "/system/callstation.bin?station=SOUTH",
         {"Call SOUTH: line busy"}},
        {CGMAction::typeDbDownload, "A&B", "/system/downloaddb.bin?station=A%26B", {}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.target);
        const auto boxes = Click(c.type, c.station);
        EXPECT_EQ(LastTarget(), c.target);
        // The unit's own words for a station it does not know are its own.
        if (c.station[0] == 'A') {
            // Only the count is checked, because the text of the box comes from the unit.
            EXPECT_EQ(boxes.size(), 1u);
        } else {
            EXPECT_EQ(boxes, c.boxes);
        }
    }
}

// The injected status 500 is formatted with IDS_HTTP_STATUS and placed as %2 in the failure string
// of the action that was clicked.
TEST_F(StationCallTest, AStatus500IsReportedWithItsAction)
{
    struct CCase
    {
        int type;
        const char* page;
        const char* box;
    };
    const CCase cases[] = {
        {CGMAction::typeStationCall, "/system/callstation.bin", "Call NORTH: Status 500"},
        {CGMAction::typeStationDisconnect, "/system/callstation.bin", "Hang up NORTH: Status 500"},
        {CGMAction::typeDbDownload, "/system/downloaddb.bin", "Download NORTH: Status 500"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.box);
        // The fault targets only the page of the action under test.
        unitsim::CHttpFault fault;
        fault.path = c.page;
        fault.kind = unitsim::HttpFaultKind::Status;
        fault.status = 500;
        m_sim.InjectHttpFault(fault);
        EXPECT_EQ(Click(c.type, "NORTH"), std::vector<std::string>{c.box});
    }
}

// Without a worker the site keeps the message, so the click is handled but no request reaches the
// unit.
TEST_F(StationCallTest, WithoutAThreadTheClickDoesNothing)
{
    m_site.m_thread = nullptr;
    CGMAction action;
    action.SetSite(&m_site);
    action.SetType(CGMAction::typeStationCall);
    EXPECT_TRUE(action.Run(0, 0, WM_LBUTTONDOWN));
    m_site.m_posted.clear(); // what a document without a worker deletes
    EXPECT_TRUE(m_sim.HttpLog().empty());
}

} // namespace
