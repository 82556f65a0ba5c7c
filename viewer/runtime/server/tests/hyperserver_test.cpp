// The server's registry: relative ids, ownership, names, local lists of a view, commands.
#include "testserver.h"

#include "model/frameob.h"
#include "model/standin/standin.h"
#include "model/viewob.h"

#include <gtest/gtest.h>

namespace {

// Fixture giving every test its own CTestServer; SetUp installs the resource strings that the
// server's text forms read, before any test body runs.
class ServerTest : public ::testing::Test
{
protected:
    void SetUp() override { InstallServerStrings(); }

    CTestServer m_server;
};

TEST_F(ServerTest, RelativeIdsAddTheirLowByteToTheBase)
{
    auto* fixed = AddTo<CVarLong>(m_server, 0x13);
    auto* temporary = AddTo<CVarLong>(m_server, 0x8013);
    // Each case pairs an id and a base with the variable that FindVariable must return. An id with
    // high byte 0xFF takes its low byte added to the base: 0xFF03 on 0x8010 gives 0x8013, the
    // temporary variable, and 0xFF13 on 0 gives 0x13, the fixed one. Other ids ignore the base, so
    // 0x8013 on 0x1234 still finds the temporary variable. Id 0, 0xFF00 on base 0, 0xFF04 on
    // 0x8010 (the unused 0x8014) and 0x10013 (above 16 bits) all find nothing.
    struct Case
    {
        UINT id;
        UINT base;
        IVarGet* expected;
    } const cases[] = {
        {0xFF03, 0x8010, temporary}, {0xFF13, 0, fixed},   {0x8013, 0x1234, temporary}, {0x13, 0x8000, fixed},
        {0, 0x13, nullptr},          {0xFF00, 0, nullptr}, {0xFF04, 0x8010, nullptr},   {0x10013, 0, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_server.FindVariable(c.id, c.base), c.expected) << std::hex << c.id << " " << c.base;
}

TEST_F(ServerTest, AddVariableOverAUsedIdLetsTheOldOneGo)
{
    // Run under the leak checker: the replaced variable must not be lost.
    auto* first = AddTo<CVarLong>(m_server, 5);
    first->SetLong(1);
    // A CVarString added under id 5 takes the place of the CVarLong. The list still has one entry,
    // so the old variable was dropped from the registry, not kept beside the new one.
    auto* second = AddTo<CVarString>(m_server, 5);
    EXPECT_EQ(m_server.FindVariable(5, 0), second);
    EXPECT_EQ(m_server.GetVariables().size(), 1u);
    // Registered again under another id, a variable leaves its first id.
    m_server.AddVariable(second, 6, 0, LONGLONG(-1), nullptr);
    EXPECT_EQ(m_server.FindVariable(5, 0), nullptr);
    EXPECT_EQ(m_server.FindVariable(6, 0), second);
    EXPECT_EQ(second->GetVarID(), 6);
    // The same variable under its own id again changes nothing.
    m_server.AddVariable(second, 6, 0, LONGLONG(-1), nullptr);
    EXPECT_EQ(m_server.FindVariable(6, 0), second);
    // An id out of range is refused, and the variable is not lost either.
    m_server.AddVariable(new CVarLong, 0, 0, LONGLONG(-1), nullptr);
    m_server.AddVariable(new CVarLong, 0x10000, 0, LONGLONG(-1), nullptr);
    EXPECT_EQ(m_server.GetVariables().size(), 1u);
}

TEST_F(ServerTest, AddVariableGivesServerIdGroupPeriodAndCallback)
{
    auto permission = [](IHyperServer*) { return 1; };
    auto* variable = new CVarDouble;
    // The cast reaches the interface's overload, which takes two period arguments. The permission
    // lambda answers 1, so CanUseGUI below reports TRUE, and a period of (-1, -1) comes back as a
    // validity of -1.
    static_cast<IHyperServer&>(m_server).AddVariable(variable, 0x8001, 0x80000000u, -1, -1, permission);
    EXPECT_EQ(variable->GetServer(), &m_server);
    EXPECT_EQ(variable->GetVarID(), 0x8001);
    EXPECT_EQ(variable->GetStoreMask(), 0x80000000u);
    EXPECT_EQ(variable->GetValidity(), -1);
    EXPECT_TRUE(variable->CanUseGUI());
    auto* timed = new CVarDouble;
    static_cast<IHyperServer&>(m_server).AddVariable(timed, 2, 1, 5000, 0, nullptr);
    EXPECT_EQ(timed->GetValidity(), 5000);
    // (5000, 0) gives 5000 and (0, 1) gives 0x100000000. This fits the first period argument
    // filling the low 32 bits of the validity and the second filling the high 32 bits.
    static_cast<IHyperServer&>(m_server).AddVariable(timed, 2, 1, 0, 1, nullptr);
    EXPECT_EQ(timed->GetValidity(), 0x100000000LL);
}

TEST_F(ServerTest, RemoveVariableDropsTheNameOfGroupZeroOnly)
{
    AddTo<CVarLong>(m_server, 1);
    // Id 2 is registered in group 4, id 1 in group 0. After both are removed, only the name of id
    // 1 is gone, and "Kept" can still be read for id 2.
    AddTo<CVarLong>(m_server, 2, 4);
    m_server.SetVariableName(1, "Level");
    m_server.SetVariableName(2, "Kept");
    m_server.RemoveVariable(1);
    m_server.RemoveVariable(2);
    // Id 3 was never registered; removing it is still called.
    m_server.RemoveVariable(3);
    EXPECT_EQ(m_server.FindVariable(1, 0), nullptr);
    EXPECT_EQ(m_server.FindVariable(2, 0), nullptr);
    CString name;
    EXPECT_FALSE(m_server.GetCommandName(1, name));
    EXPECT_TRUE(m_server.GetCommandName(2, name));
    EXPECT_STREQ(name, "Kept");
}

TEST_F(ServerTest, AVariableAScriptHoldsOutlivesItsRemoval)
{
    auto* variable = AddTo<CVarLong>(m_server, 1);
    // GetIDispatch(TRUE) hands out a reference that the test releases at its end. Through the
    // removal below, that reference keeps the object usable.
    IDispatch* dispatch = variable->GetIDispatch(TRUE);
    m_server.RemoveVariable(1);
    // The script's reference keeps it; it no longer asks the server.
    EXPECT_EQ(variable->GetServer(), nullptr);
    variable->SetLong(3);
    EXPECT_EQ(variable->GetLong(FALSE), 3);
    EXPECT_EQ(variable->GetChangeAge(), -1);
    dispatch->Release();
}

TEST_F(ServerTest, CreateVariableByType)
{
    struct Case
    {
        int type;
        const CRuntimeClass* expected;
    } const cases[] = {
        {VARTYPE_BOOL, RUNTIME_CLASS(CVarBool)},
        {VARTYPE_DOUBLE, RUNTIME_CLASS(CVarDouble)},
        {VARTYPE_DWORD, RUNTIME_CLASS(CVarDword)},
        {VARTYPE_LONG, RUNTIME_CLASS(CVarLong)},
        {VARTYPE_STRING, RUNTIME_CLASS(CVarString)},
        {VARTYPE_BINARY, nullptr},
        {0, nullptr},
        {3, nullptr},
        {-1, nullptr},
    };
    // Binary, 0, 3 and -1 have no class here, so CreateVariable must return null for them.
    for (const Case& c : cases) {
        CLocalOb entry;
        entry.m_type = c.type;
        BOOL init = FALSE;
        IVarGet* variable = static_cast<IHyperServer&>(m_server).CreateVariable(nullptr, entry, init);
        // dynamic_cast turns a null result into null, so a failed creation is compared as a null
        // runtime class.
        auto* own = dynamic_cast<CVarGet*>(variable);
        EXPECT_EQ(own ? own->GetRuntimeClass() : nullptr, c.expected) << c.type;
        EXPECT_EQ(variable == nullptr ? 0 : variable->GetType(), c.expected ? c.type : 0) << c.type;
        // The variable was never registered, so the test deletes it itself; deleting null does
        // nothing.
        delete variable;
    }
}

TEST_F(ServerTest, MakeScriptIdentifier)
{
    // The cases show the rules. Each run of blanks or punctuation becomes one underscore ("a - b"
    // to "a_b"). Leading underscores and brackets are dropped ("_x" to "x", "[[x]]" to "x"). A
    // trailing '>' still leaves "in_". An existing "__" is kept, a leading digit is kept, and
    // non-ASCII bytes are dropped ("dj"). A name made only of symbols gives an empty string.
    struct Case
    {
        const char* name;
        const char* identifier;
    } const cases[] = {
        {"Tank level", "Tank_level"},
        {"a - b", "a_b"},
        {"_x", "x"},
        {"[Pump 1]", "Pump_1"},
        {"[[x]]", "x"},
        {"<in>", "in_"},
        {"a  b", "a_b"},
        {"a__b", "a__b"},
        {"d\xC3\xA9j\xC3\xA0", "dj"},
        {"", ""},
        {"%$#", ""},
        {"9 lives", "9_lives"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(CHyperServer::MakeScriptIdentifier(c.name), c.identifier) << c.name;
}

TEST_F(ServerTest, NamesOfFixedIds)
{
    // This table replaces the fixture's strings. Id 42 has no registered name, so its name comes
    // from the resource string numbered 42; 43 has neither a name nor a string.
    auto table = std::make_shared<CResourceStringTable>();
    table->Add(26624, "---");
    table->Add(42, "Resource name");
    SetResourceStringTable(table);
    // The name is set without a variable on id 7, so names are kept apart from the variables
    // themselves.
    m_server.SetVariableName(7, "Registered");
    CString name;
    EXPECT_TRUE(m_server.GetVariableName(name, 7, nullptr));
    EXPECT_STREQ(name, "Registered");
    EXPECT_TRUE(m_server.GetVariableName(name, 42, nullptr));
    EXPECT_STREQ(name, "Resource name");
    EXPECT_FALSE(m_server.GetVariableName(name, 43, nullptr));
    // A temporary id needs a view.
    EXPECT_FALSE(m_server.GetVariableName(name, 0x8001, nullptr));
    m_server.GetVariableDisplayName(name, 0x8001, nullptr);
    EXPECT_STREQ(name, "");
    // Setting an empty name clears it, so GetCommandName then fails.
    m_server.SetVariableName(7, "");
    EXPECT_FALSE(m_server.GetCommandName(7, name));
}

// A view whose frame holds a local list bound to the server.
class LocalListTest : public ServerTest
{
protected:
    // The view and the page point at each other before the four entries (ids 0 to 3) go into the
    // frame's local list.
    void SetUp() override
    {
        ServerTest::SetUp();
        m_view.m_page = &m_page;
        m_page.SetOwner(&m_view);
        Add(0, VARTYPE_LONG, "Count", "2");
        Add(1, VARTYPE_LONG, "First id", "300");
        Add(2, VARTYPE_STRING, "Label", "x");
        Add(3, VARTYPE_DOUBLE, "Level", "1.5");
    }
    // TearDown also runs after a failed ASSERT, so the bound variables are always unbound.
    void TearDown() override { m_view.GetFrameOb()->UnbindLocalLists(); }

    void Add(LONG id, LONG type, const char* name, const char* value)
    {
        // The entry is handed to the frame's list and is not freed here.
        auto* entry = new CLocalOb;
        entry->m_id = id;
        entry->m_type = type;
        entry->m_name = name;
        entry->m_value = value;
        m_view.GetFrameOb()->m_localLists.Add(entry);
    }

    CCallLog m_log;
    CStandInView m_view{m_log, &m_server};
    CHyperViewOb m_page;
};

TEST_F(LocalListTest, ALocalListBindsThroughTheServer)
{
    ASSERT_TRUE(m_view.GetFrameOb()->BindLocalLists(&m_view, FALSE));
    const UINT base = m_page.GetVariableBase();
    // The first bound page gets base 0x8001. Relative id 0xFF02 then resolves to 0x8003, entry 2,
    // the string "x" with the local store mask.
    EXPECT_EQ(base, 0x8001u);
    IVarGet* label = m_server.FindVariable(0xFF02, base);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetType(), VARTYPE_STRING);
    CString text;
    label->GetText(text, "");
    EXPECT_STREQ(text, "x");
    EXPECT_TRUE(label->CanUseGUI());
    EXPECT_EQ(label->GetStoreMask(), kLocalStoreMask);

    // Names of temporary ids come from the view's list.
    struct Case
    {
        UINT id;
        BOOL found;
        const char* name;
    } const cases[] = {
        {0xFF01, TRUE, "First id"}, {base + 3, TRUE, "Level"}, {base + 4, FALSE, ""},
        {0xFF09, FALSE, ""},        {0x8000, FALSE, ""},
    };
    for (const Case& c : cases) {
        CString name;
        EXPECT_EQ(m_server.GetVariableName(name, c.id, &m_view), c.found) << std::hex << c.id;
        if (c.found) {
            EXPECT_STREQ(name, c.name) << std::hex << c.id;
        }
    }

    // VariableFor checks the entry's type when asked.
    EXPECT_EQ(m_server.VariableFor(&m_view, 3, VARTYPE_DOUBLE), m_server.FindVariable(base + 3, 0));
    EXPECT_EQ(m_server.VariableFor(&m_view, 3, VARTYPE_LONG), nullptr);
    EXPECT_EQ(m_server.VariableFor(&m_view, 3, -1), m_server.FindVariable(base + 3, 0));
    EXPECT_EQ(m_server.VariableFor(&m_view, 300, -1), nullptr);
    // With no page on the view there is no base, so even entry 3 cannot be found.
    m_view.m_page = nullptr;
    EXPECT_EQ(m_server.VariableFor(&m_view, 3, -1), nullptr);
    m_view.m_page = &m_page;

    m_view.GetFrameOb()->UnbindLocalLists();
    EXPECT_EQ(m_server.FindVariable(0xFF02, base), nullptr);
    // An empty registry after unbinding shows that binding added only the variables that unbinding
    // removes.
    EXPECT_EQ(m_server.GetVariables().size(), 0u);
}

// ---- Commands

int g_commandCalls = 0;
// Globals let the plain-function command record what it was called with.
CHyperBaseOb* g_commandObject = nullptr;

int CountingCommand(CHyperServer*, CHyperBaseOb* object)
{
    ++g_commandCalls;
    g_commandObject = object;
    // 17 is an arbitrary answer, so the test can see that RunCommand passes the command's result
    // through.
    return 17;
}

TEST_F(ServerTest, CommandsRunByTheirIds)
{
    g_commandCalls = 0;
    m_server.RegisterCommand(100, CountingCommand);
    CHyperViewOb object;
    EXPECT_EQ(m_server.RunCommand(100, &object), 17);
    EXPECT_EQ(g_commandObject, &object);
    EXPECT_EQ(m_server.RunCommand(0, &object), 0);
    EXPECT_EQ(m_server.RunCommand(101, &object), 0);
    // 0x10064 has 100 in its low 16 bits but still finds nothing, so ids are not cut to 16 bits.
    // The call count of 1 confirms that none of the three misses called the command.
    EXPECT_EQ(m_server.RunCommand(0x10064, &object), 0);
    EXPECT_EQ(g_commandCalls, 1);
    // Registering null for id 100 removes the command, and the id then answers 0.
    m_server.RegisterCommand(100, nullptr);
    EXPECT_EQ(m_server.RunCommand(100, &object), 0);
    // Print and replay are there from the start; without a view both do nothing.
    EXPECT_EQ(m_server.RunCommand(ID_SERVER_PRINT, nullptr), 0);
    EXPECT_EQ(m_server.RunCommand(ID_SERVER_REPLAY, nullptr), 0);
}

// A server that counts how deep it is locked.
class CCountingServer : public CTestServer
{
public:
    // Lock and Unlock only count, so a test can read how deep the lock is while a callback runs.
    void Lock() override { ++m_depth; }
    void Unlock() override { --m_depth; }
    int m_depth = 0;
};

// The callbacks are captureless lambdas converted to function pointers, so they reach the server
// through this global.
CCountingServer* g_counting = nullptr;

TEST_F(ServerTest, CallbacksRunUnderTheLock)
{
    CCountingServer server;
    g_counting = &server;
    // 11 means the depth was 1 during the call, and it is back at 0 afterwards.
    EXPECT_EQ(server.ExecuteCallback([](IHyperServer*) { return 10 + g_counting->m_depth; }), 11);
    EXPECT_EQ(server.m_depth, 0);
    EXPECT_EQ(server.ExecuteCallback(nullptr), 0);
    // The exception passes through ExecuteCallback, and the depth check after it shows the lock
    // was released on that path too.
    EXPECT_THROW(server.ExecuteCallback([](IHyperServer*) -> int { throw CNotSupportedException(); }),
                 CNotSupportedException);
    EXPECT_EQ(server.m_depth, 0);
    g_counting = nullptr;
}

TEST_F(ServerTest, TemporaryIdsStartWithTheTwoFixedEntries)
{
    CTempIDObArray& ids = m_server.GetTempIDArray();
    ASSERT_EQ(ids.GetSize(), 2);
    // A fresh server's temporary-id array already holds two entries, starting at 0x8000 and
    // 0xFFFF.
    EXPECT_EQ(ids.GetEntry(0)->m_first, 0x8000);
    EXPECT_EQ(ids.GetEntry(1)->m_first, 0xFFFF);
}

} // namespace
