// The object base at form start and end and in its events: names, the scripts it binds and
// lists for the script generator, and what its mouse and drag events run.
#include "objecttest.h"

#include "model/smallvalues.h"

namespace {

// Objects with a window of their own (their Click script is captioned Change), and hosted
// data-bound controls, whose own events reach scripts another way.
struct CWindowOb : CHyperOb
{
    // With m_windowBacked set, the script list carries 27258 instead of 27257, and binding names
    // the Click procedure Change.
    CWindowOb() { m_windowBacked = TRUE; }
};
struct CExternalOb : CWindowOb
{
    // Claiming to be an external control drops entry 27257 or 27258 and all six event entries from
    // the list.
    BOOL IsExternalControl() const override { return TRUE; }
};

// Caption and result type are collected in list order, so an extra, missing or reordered entry
// fails the comparison.
std::vector<std::pair<UINT, VARTYPE>> ListOf(CHyperOb& object)
{
    CScriptList list;
    object.GetScriptList(list);
    std::vector<std::pair<UINT, VARTYPE>> entries;
    for (const CScriptListEntry& entry : list)
        entries.emplace_back(entry.captionId, entry.resultType);
    return entries;
}

TEST(ObjectScripts, ScriptListByKindOfObject)
{
    // These six entries end the list of every object that is not an external control.
    const std::vector<std::pair<UINT, VARTYPE>> events = {{27432, VT_VOID}, {27434, VT_VOID},
                                                          {27436, VT_VOID}, {27438, VT_VOID},
                                                          {27466, VT_VOID}, {27468, VT_VOID}};
    auto with = [&](std::vector<std::pair<UINT, VARTYPE>> head, bool withEvents) {
        if (withEvents)
            head.insert(head.end(), events.begin(), events.end());
        return head;
    };
    CHyperOb drawn;
    EXPECT_EQ(
        ListOf(drawn),
        with({{27262, VT_VOID}, {27256, VT_VOID}, {27257, VT_VOID}, {27149, VT_I4}, {27150, VT_I4}}, true));
    CWindowOb windowed;
    EXPECT_EQ(
        ListOf(windowed),
        with({{27262, VT_VOID}, {27256, VT_VOID}, {27258, VT_VOID}, {27149, VT_I4}, {27150, VT_I4}}, true));
    CExternalOb external;
    EXPECT_EQ(ListOf(external),
              with({{27262, VT_VOID}, {27256, VT_VOID}, {27149, VT_I4}, {27150, VT_I4}}, false));
}

TEST(ObjectScripts, BindingNamesTheProceduresAndRemovalResetsThem)
{
    CObjectStage stage;
    CWindowOb object;
    object.m_name = "Level";
    object.m_initialize.SetScriptText("x = 1");
    object.m_click.SetScriptText("y = 2");
    object.m_mouseDown.SetScriptText("z = 3");
    // The server variable is added with the value 1 before BindScripts. Binding can then link
    // m_visible to it, and IsVisible reads it.
    object.m_visible.SetText(0x8002, nullptr); // a variable of the server
    stage.server.Add(0x8002, VARTYPE_LONG)->SetLong(1);
    object.SetOwner(&stage.view);
    // The name is registered with the view before binding, which produces procedure names of the
    // form name_event.
    object.RegisterName(FALSE);
    object.BindScripts();
    EXPECT_EQ(object.m_initialize.m_procedureName, "Level_Initialize");
    EXPECT_EQ(object.m_click.m_procedureName, "Level_Change");
    EXPECT_EQ(object.m_mouseDown.m_procedureName, "Level_MouseDown");
    // The event's arguments are forwarded without their types.
    EXPECT_EQ(object.m_mouseDown.GetDeclaration(IDS_SCRIPT_MOUSEDOWN), "(Button, Shift, X, Y)");
    EXPECT_NE(object.m_visible.m_variable, nullptr);
    EXPECT_TRUE(object.IsVisible());
    EXPECT_EQ(stage.view.FindObjectByName("Level", nullptr), &object);

    // Unregistering removes the name from the view, clears each listed script's owner, and drops
    // the link to the server variable.
    object.RegisterName(TRUE);
    EXPECT_EQ(stage.view.FindObjectByName("Level", nullptr), nullptr);
    for (CBasicRun* script : {&object.m_initialize, &object.m_click, &object.m_visible, &object.m_drop})
        EXPECT_EQ(script->m_owner, nullptr);
    EXPECT_EQ(object.m_visible.m_variable, nullptr);

    // A name that another object took meanwhile stays with that object.
    CHyperOb other;
    other.m_name = "Level";
    other.SetOwner(&stage.view);
    other.RegisterName(FALSE);
    // Unregistering removes the name only while it still maps to this object. Here it maps to
    // `other`, so `other` keeps it.
    object.RegisterName(TRUE);
    EXPECT_EQ(stage.view.FindObjectByName("Level", nullptr), &other);
}

TEST(ObjectNames, UniqueAndShortNames)
{
    CObjectStage stage;
    CHyperOb taken;
    taken.m_name = "Text1";
    taken.SetOwner(&stage.view);
    taken.RegisterName(FALSE);

    struct Case
    {
        const char* name;
        const char* current;
        int n;
        const char* named;
        int returned;
    };
    // "Text1" is already taken. Asked for 1, the object gets Text2 and 3 comes back, the number
    // after the one used. A free 5 gives Text5 and returns 6. A name the object already holds is
    // kept unless another object has it.
    const Case cases[] = {
        {"the first free number", "", 1, "Text2", 3},
        {"a free number is taken as it is", "", 5, "Text5", 6},
        {"a negative number names the base", "", -1, "Text", -1},
        {"an object keeps a name of its own", "Tank", 1, "Tank", 1},
        {"its own taken name is given up", "Text1", 1, "Text2", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHyperOb object;
        object.m_name = c.current;
        object.SetOwner(&stage.view);
        EXPECT_EQ(object.MakeUniqueName("Text", c.n), c.returned);
        EXPECT_EQ(object.m_name, c.named);
    }
    // The base class does not look for others.
    CHyperBaseOb base;
    // The base class appends the number without checking other objects, and returns that number
    // unchanged.
    EXPECT_EQ(base.MakeUniqueName("Text", 1), 1);
    EXPECT_EQ(base.m_name, "Text1");
}

TEST(ObjectNames, ShortClassNamesAndTypeNames)
{
    struct Case
    {
        const char* className;
        const char* shortName;
    };
    // Runtime classes with these names, as the form objects have them.
    static CRuntimeClass text = {"CTextOb", 0, 0, nullptr, nullptr, nullptr};
    static CRuntimeClass border = {"CBorderOb", 0, 0, nullptr, nullptr, nullptr};
    static CRuntimeClass longStem = {"CXyTrendGraphOb", 0, 0, nullptr, nullptr, nullptr};
    static CRuntimeClass twoLower = {"CGenericOcx", 0, 0, nullptr, nullptr, nullptr};
    static CRuntimeClass threeLower = {"CHotSpot", 0, 0, nullptr, nullptr, nullptr};
    static CRuntimeClass noPrefix = {"HyperRt", 0, 0, nullptr, nullptr, nullptr};
    struct CNamed : CHyperOb
    {
        explicit CNamed(CRuntimeClass* runtime) : m_runtime(runtime) {}
        CRuntimeClass* GetRuntimeClass() const override { return m_runtime; }
        CRuntimeClass* m_runtime;
    };
    // A leading C is dropped. A dot goes before a final word of one or two lower-case letters (Ob,
    // Ocx, Rt), but not before Spot. The long XyTrendGraph stem gets no dot either.
    const std::pair<CRuntimeClass*, const char*> cases[] = {
        {&text, "Text.Ob"},         {&border, "Border.Ob"},   {&longStem, "XyTrendGraphOb"},
        {&twoLower, "Generic.Ocx"}, {&threeLower, "HotSpot"}, {&noPrefix, "Hyper.Rt"},
    };
    for (const auto& [runtime, expected] : cases) {
        CNamed object(runtime);
        EXPECT_EQ(object.MakeShortClassName(), expected) << runtime->m_lpszClassName;
    }

    UseTestStrings();
    CHyperBaseOb base;
    EXPECT_EQ(base.GetTypeName(), "Form object");
    EXPECT_EQ(base.GetResourceText(60448), "Text");
    // Id 1 yields the same text as the type name.
    EXPECT_EQ(base.GetResourceText(1), "Form object");
}

struct ObjectEvents : ::testing::Test
{
    ObjectEvents()
    {
        object.m_name = "Valve";
        object.SetOwner(&stage.view);
        // Every mouse and drag script is given text and bound first. The log is then cleared, so
        // each test sees only what its events call.
        for (CBasicRun* script : {&object.m_click, &object.m_dblClick, &object.m_mouseDown,
                                  &object.m_mouseMove, &object.m_mouseUp, &object.m_dragOver, &object.m_drop})
            script->SetScriptText("x = 1");
        object.BindScripts();
        stage.log.Clear();
    }
    CObjectStage stage;
    CHyperOb object;
};

TEST_F(ObjectEvents, MouseEventsRunTheirScriptsWithTheViewsArguments)
{
    // OnClick returns TRUE once a script has run.
    EXPECT_TRUE(object.OnClick());
    object.OnDblClick();
    object.OnMouseDown(1, 4, 10, 20);
    object.OnMouseMove(0, 0, 11, 21);
    object.OnMouseUp(2, 1, 12, 22);
    // Click and DblClick pass no arguments; the mouse events pass four.
    EXPECT_EQ(stage.log.Matching("VbsInvoke"),
              (std::vector<std::string>{"VbsInvoke Valve_Click 0", "VbsInvoke Valve_DblClick 0",
                                        "VbsInvoke Valve_MouseDown 4", "VbsInvoke Valve_MouseMove 4",
                                        "VbsInvoke Valve_MouseUp 4"}));
    // OnMouseDown takes the button, the shift keys, x and y. The view receives them as x, y,
    // button, shift, so (1, 4, 10, 20) is logged as "10 20 1 4".
    EXPECT_EQ(stage.log.Matching("MakeMouseEventArgs "),
              (std::vector<std::string>{"MakeMouseEventArgs 10 20 1 4", "MakeMouseEventArgs 11 21 0 0",
                                        "MakeMouseEventArgs 12 22 2 1"}));
}

TEST_F(ObjectEvents, EmptyScriptsRunNothing)
{
    CHyperOb quiet;
    quiet.m_name = "Quiet";
    quiet.SetOwner(&stage.view);
    // A script that is only a comment counts as empty. No argument building or invoke reaches the
    // log, and both handlers return FALSE.
    quiet.m_click.SetScriptText("' only a comment");
    quiet.BindScripts();
    EXPECT_FALSE(quiet.OnClick());
    quiet.OnMouseDown(1, 0, 0, 0);
    EXPECT_FALSE(quiet.OnDrop(nullptr, 0, 0, 2));
    EXPECT_TRUE(stage.log.Lines().empty());
}

TEST_F(ObjectEvents, DragOverLetsTheScriptChangeTheEffect)
{
    // The stand-in offers any data that is not none; Ctrl (8) copies.
    auto* data = reinterpret_cast<COleDataObject*>(&object);
    struct Case
    {
        const char* name;
        COleDataObject* data;
        DWORD keys;
        LONG scriptSets; // -1: the script leaves the effect
        BOOL accepted;
        LONG seen;
    };
    // `seen` is the effect the script is offered: 2 with data, 1 with Ctrl, and 0 without data.
    // The return value follows what the script leaves. A script that sets 0 refuses even with
    // data, and one that sets 1 accepts even without data.
    const Case cases[] = {
        {"move", data, 0, -1, TRUE, 2},
        {"copy", data, 8, -1, TRUE, 1},
        {"no text", nullptr, 0, -1, FALSE, 0},
        {"the script refuses", data, 0, 0, FALSE, 2},
        {"the script accepts", nullptr, 0, 1, TRUE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stage.log.Clear();
        // The script sees the effect through the object handed with its arguments.
        struct CDragView : CStandInView
        {
            using CStandInView::CStandInView;
            DISPPARAMS* MakeMouseEventArgsEx(CHyperOb* object, COleDataObject* data, int x, int y,
                                             LONG* effect, CLongObject* dragData) override
            {
                // The offered effect is recorded, and the object handed to the script may be given
                // a new value, as a script would do.
                m_seen = effect ? *effect : -1;
                m_holder = dragData;
                // The extra reference keeps the drag object alive after the event, so the test can
                // read it. It is released after the check.
                m_holder->InternalAddRef(); // a script that keeps it
                if (m_set >= 0)
                    dragData->SetValue(m_set);
                return CStandInView::MakeMouseEventArgsEx(object, data, x, y, effect, dragData);
            }
            LONG m_set = -1;
            LONG m_seen = -1;
            CLongObject* m_holder = nullptr;
        } view(stage.log, &stage.server);
        view.m_set = c.scriptSets;
        object.SetOwner(&view);
        // The scripts are bound again under the new owner, so the invoke runs through this view.
        object.BindScripts();
        EXPECT_EQ(object.OnDragOver(c.data, c.keys, 5, 6), c.accepted);
        EXPECT_EQ(view.m_seen, c.seen);
        EXPECT_EQ(stage.log.Matching("VbsInvoke"), std::vector<std::string>{"VbsInvoke Valve_DragOver 4"});
        // After the event the kept object no longer reaches the effect.
        LONG after = 99;
        view.m_holder->GetValue(&after);
        // Even where the script set 1, the kept object now reads 0. It has been cut off from the
        // effect.
        EXPECT_EQ(after, 0);
        view.m_holder->InternalRelease();
        // The object is pointed back at the stage's view before the local view goes away at the
        // end of the iteration.
        object.SetOwner(&stage.view);
    }
}

TEST_F(ObjectEvents, DropRunsItsScript)
{
    EXPECT_TRUE(object.OnDrop(nullptr, 7, 8, 1));
    // OnDrop's x, y and effect, 7 8 1, reach the argument builder in that order.
    EXPECT_EQ(stage.log.Matching("MakeMouseEventArgsEx"),
              std::vector<std::string>{"MakeMouseEventArgsEx 7 8 1"});
    EXPECT_EQ(stage.log.Matching("VbsInvoke"), std::vector<std::string>{"VbsInvoke Valve_Drop 4"});
    // Without a view, events do nothing.
    CHyperOb alone;
    alone.m_drop.SetScriptText("x = 1");
    // Without an owner the drop script was never bound, so both handlers return FALSE even though
    // there is script text.
    EXPECT_FALSE(alone.OnDrop(nullptr, 0, 0, 1));
    EXPECT_FALSE(alone.OnDragOver(nullptr, 0, 0, 0));
}

TEST_F(ObjectEvents, PumpDataRunsItsScript)
{
    object.m_pumpData.SetScriptText("v = 1");
    object.BindScripts();
    stage.log.Clear();
    // The PumpData script is invoked with no arguments, and PumpData returns FALSE here.
    EXPECT_FALSE(object.PumpData(0));
    EXPECT_EQ(stage.log.Matching("VbsInvoke"), std::vector<std::string>{"VbsInvoke Valve_PumpData 0"});
}

} // namespace
