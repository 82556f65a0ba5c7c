// The server's own commands: the print post and the replay of recorded variables.
#include "testserver.h"

#include "model/frameob.h"
#include "model/standin/standin.h"
#include "model/viewob.h"

#include "ui/winuser.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Each recorded array is configured with this as its callback. It answers 1 for any server.
int AlwaysOne(IHyperServer*)
{
    return 1;
}

// A view whose page asks the commands, with a local list that describes the recording.
class CommandTest : public ::testing::Test
{
protected:
    // The page and the view point at each other. ReplayCommand and PrintCommand reach the view
    // only through the page's owner, and VariableFor needs the view's page for the variable base.
    void SetUp() override
    {
        InstallServerStrings();
        m_view.m_page = &m_page;
        m_page.SetOwner(&m_view);
    }
    // Unbinding comes first, so the local entries let go of their variables while the server is
    // still alive.
    void TearDown() override
    {
        m_view.GetFrameOb()->UnbindLocalLists();
        // Window puts each new window at the front, so a child is destroyed before its parent
        // destroys it.
        for (HWND window : m_windows)
            DestroyWindow(window);
    }

    // The entry's id is the index relative to the view's base, as ReplayCommand reads it: index 0
    // holds the count, and 1 onwards hold the ids of the recorded variables. The value is text
    // that binding turns into the variable's value.
    void AddLocal(LONG id, LONG type, const char* value)
    {
        auto* entry = new CLocalOb;
        entry->m_id = id;
        entry->m_type = type;
        entry->m_value = value;
        m_view.GetFrameOb()->m_localLists.Add(entry);
    }
    // Each SetDouble through the array records a sample. The last call goes to CVarDouble
    // directly, so the current value changes without a sample: {1, 2, 3, 4, 5} leaves 5 samples
    // and the value 99.
    CVarDoubleArray* Recorded(UINT id, std::vector<double> values, double current)
    {
        auto* array = AddTo<CVarDoubleArray>(m_server, id);
        array->Configure(100, 0, AlwaysOne);
        for (double value : values)
            array->SetDouble(value);
        array->CVarDouble::SetDouble(current);
        return array;
    }
    HWND Window(HWND parent)
    {
        HWND window = CreateWindowExA(0, "STATIC", "", parent ? WS_CHILD : 0, 0, 0, 50, 50, parent, nullptr,
                                      nullptr, nullptr);
        if (window)
            m_windows.insert(m_windows.begin(), window);
        return window;
    }

    CTestServer m_server;
    CCallLog m_log;
    CStandInView m_view{m_log, &m_server};
    CHyperViewOb m_page;
    std::vector<HWND> m_windows;
};

TEST_F(CommandTest, PrintPostsTheFrameworksPrintCommandToTheViewsParent)
{
    HWND parent = Window(nullptr);
    ASSERT_NE(parent, nullptr);
    m_view.m_window = Window(parent);
    ASSERT_NE(m_view.m_window, nullptr);
    // No script entry asked for the print, so the message is posted at once and can be peeked
    // straight away.
    EXPECT_EQ(m_server.RunCommand(ID_SERVER_PRINT, &m_page), 1);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, parent, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(msg.wParam, WPARAM(kIdFilePrint));
    EXPECT_EQ(msg.lParam, 0);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    // Without a window, or a window without a parent, nothing is posted.
    m_view.m_window = parent;
    EXPECT_EQ(m_server.RunCommand(ID_SERVER_PRINT, &m_page), 0);
    m_view.m_window = nullptr;
    EXPECT_EQ(m_server.RunCommand(ID_SERVER_PRINT, &m_page), 0);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE));
}

TEST_F(CommandTest, ReplayOfUnequalArraysEndsThemTogether)
{
    AddLocal(0, VARTYPE_LONG, "4");
    AddLocal(1, VARTYPE_LONG, "100");
    AddLocal(2, VARTYPE_LONG, "101");
    AddLocal(3, VARTYPE_LONG, "100"); // listed twice: replayed once
    AddLocal(4, VARTYPE_LONG, "102"); // not recorded: left out
    ASSERT_TRUE(m_view.GetFrameOb()->BindLocalLists(&m_view, FALSE));
    CVarDoubleArray* a = Recorded(100, {1, 2, 3, 4, 5}, 99);
    CVarDoubleArray* b = Recorded(101, {10, 20, 30}, 77);
    AddTo<CVarLong>(m_server, 102)->SetLong(5);
    m_view.m_window = Window(nullptr);

    std::vector<std::pair<double, double>> pumped;
    m_log.SetWatcher([&](const std::string& line) {
        if (line.rfind("PumpData", 0) == 0)
            pumped.emplace_back(a->GetDouble(FALSE), b->GetDouble(FALSE));
    });
    EXPECT_EQ(m_server.RunCommand(ID_SERVER_REPLAY, &m_page), 1);
    m_log.SetWatcher(nullptr);
    // Id 102 is a CVarLong, not an array, so only a and b are recorded. The shortest record has 3
    // samples, so a skips its oldest two (1 and 2) and both records end on their last sample.
    EXPECT_EQ(pumped, (std::vector<std::pair<double, double>>{{3, 10}, {4, 20}, {5, 30}}));
    EXPECT_EQ(m_log.Matching("PumpData"), (std::vector<std::string>(3, "PumpData 1")));
    // The values come back; the samples stay.
    EXPECT_EQ(a->GetDouble(FALSE), 99);
    EXPECT_EQ(b->GetDouble(FALSE), 77);
    EXPECT_EQ(a->GetSamples().size(), 5u);
}

// A count of 0 or less answers 0. So does a double at index 0, because VariableFor asks for a long
// and finds none there.
TEST_F(CommandTest, ReplayNeedsACountOfRecordedVariables)
{
    struct Case
    {
        LONG type;
        const char* count;
        int result;
    } const cases[] = {
        {VARTYPE_LONG, "0", 0},
        {VARTYPE_LONG, "-3", 0},
        {VARTYPE_DOUBLE, "1", 0}, // the count must be a long
        {VARTYPE_LONG, "1000000", 1},
    };
    for (const Case& c : cases) {
        // Each case rebuilds the local list from nothing, so the entries of the case before do not
        // stay bound.
        m_view.GetFrameOb()->UnbindLocalLists();
        m_view.GetFrameOb()->m_localLists.RemoveAll();
        AddLocal(0, c.type, c.count);
        AddLocal(1, VARTYPE_LONG, "100");
        ASSERT_TRUE(m_view.GetFrameOb()->BindLocalLists(&m_view, FALSE));
        CVarDoubleArray* a = Recorded(100, {1, 2}, 5);
        m_log.Clear();
        EXPECT_EQ(m_server.RunCommand(ID_SERVER_REPLAY, &m_page), c.result) << c.count;
        EXPECT_EQ(m_log.Matching("PumpData").size(), c.result ? 2u : 0u) << c.count;
        EXPECT_EQ(a->GetDouble(FALSE), 5) << c.count;
    }
}

} // namespace
