// The program in the engine with form objects of viewer/objects on the stand-in view: events
// call their procedures through the runtime, mouse and drag procedures take the view's blocks,
// names are bound once, errors are located, and the view's automation reaches every part.
#include "programtest.h"

#include "model/object/groupinfo.h"

#include <sys/stat.h>

namespace {

// The page code gives every script a shared Counter and Log, plus a GetLog function the tests call
// to read Log. Every located error is collected in errors rather than shown.
class EngineTest : public ProgramTest
{
protected:
    EngineTest()
    {
        // A log the scripts write and the test reads.
        page.m_declarations.SetScriptText("Dim Counter, Log\r\n"
                                          "Function GetLog()\r\n"
                                          "GetLog = Log\r\n"
                                          "End Function");
        // The handler stores each report, so tests can check the object, event and line it names.
        view.program.m_onScriptError = [this](const CScriptErrorReport& report) { errors.push_back(report); };
    }

    std::vector<CScriptErrorReport> errors;
};

// Enable's script returns Retn. After nine clicks Counter is 9 and the button stays enabled; the
// tenth makes Counter 10, so Counter < 10 is False and the button turns disabled. The procedure
// name joins the object's name, "_" and the event's caption.
TEST_F(EngineTest, TenClicksDisableTheButton)
{
    CTextOb& button = AddText("Button1");
    button.m_click.SetScriptText("Counter = Counter + 1");
    button.m_enable.SetScriptText("Retn = (Counter < 10)");
    ASSERT_TRUE(StartForm());
    EXPECT_EQ(button.m_click.m_procedureName, "Button1_Click");
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(button.OnClick());
    EXPECT_TRUE(button.IsEnabled()) << "nine clicks";
    EXPECT_TRUE(button.OnClick());
    // Call runs the named procedure directly and gives its result as text.
    EXPECT_EQ(Call("Button1_Enable"), "False");
    EXPECT_FALSE(button.IsEnabled());
    EXPECT_TRUE(errors.empty());
    // No error occurred, so the form was never closed.
    EXPECT_TRUE(log.Matching("CloseForm").empty());
}

// Each handler appends "event(arguments) " to Log, so the final string shows the order of calls
// and each argument each procedure received.
TEST_F(EngineTest, MouseAndDragProceduresTakeTheirBlocks)
{
    CTextOb& target = AddText("Target");
    const char* record = "Log = Log & \"%s(\" & %s & \") \"";
    auto script = [&](const char* event, const char* arguments) {
        CString text;
        text.Format(record, event, arguments);
        return text;
    };
    const char* mouse = "Button & \",\" & Shift & \",\" & X & \",\" & Y";
    target.m_mouseDown.SetScriptText(script("down", mouse));
    target.m_mouseMove.SetScriptText(script("move", mouse));
    target.m_mouseUp.SetScriptText(script("up", mouse));
    target.m_dragOver.SetScriptText(script("over",
                                           "Text & \",\" & Effect.Value & \",\" & Button & \",\" & Shift & "
                                           "\",\" & X & \",\" & Y") +
                                    "\r\nEffect.Value = 1");
    target.m_drop.SetScriptText(
        script("drop", "Text & \",\" & Effect & \",\" & Button & \",\" & X & \",\" & Y"));
    ASSERT_TRUE(StartForm());

    // Arguments reach the script in the order Button, Shift, X, Y: the call (1, 4, 12, 34) logs
    // down(1,4,12,34).
    target.OnMouseDown(1, 4, 12, 34);
    target.OnMouseMove(0, 8, 13, 35);
    target.OnMouseUp(2, 12, 14, 36);
    // The drag's button and shift come from the view rather than from the call, so the log shows 3
    // and 2 beside X 20 and Y 21. OnDragOver returns TRUE because the script sets Effect.Value to
    // 1.
    view.dragButton = 3;
    view.dragShift = 2;
    EXPECT_TRUE(target.OnDragOver(nullptr, 0, 20, 21)) << "the script's effect counts";
    view.dropText = "pump 4";
    // The dropped text comes from the view; the call's last argument, 1, reaches the script as
    // Effect.
    EXPECT_TRUE(target.OnDrop(nullptr, 22, 23, 1));
    EXPECT_EQ(Call("GetLog"), "down(1,4,12,34) move(0,8,13,35) up(2,12,14,36) over(dropped,2,3,2,20,21) "
                              "drop(pump 4,1,3,22,23) ");
    // The message is built only when the check fails, and then errors holds at least one report,
    // so front is valid.
    EXPECT_TRUE(errors.empty()) << errors.front().m_text.GetString();
}

TEST_F(EngineTest, AnErrorNamesItsObjectEventAndLine)
{
    CTextOb& pump = AddText("Pump");
    pump.m_click.SetScriptText("Counter = 1\r\nCounter = Counter / 0");
    ASSERT_TRUE(StartForm());
    EXPECT_TRUE(pump.OnClick());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].m_objectName, "Pump");
    EXPECT_EQ(errors[0].m_eventName, "Click");
    EXPECT_EQ(errors[0].m_eventId, UINT(IDS_SCRIPT_CLICK));
    EXPECT_EQ(errors[0].m_lineInBlock, 2) << "the author's second line";
    EXPECT_EQ(std::string(errors[0].m_text.GetString()).rfind("Pump, event Click, line 2\n", 0), 0u)
        << errors[0].m_text.GetString();
    // The failed event ends the form.
    EXPECT_EQ(log.Matching("CloseForm").size(), 1u);
}

// A parse error in the page code makes CompileScripts return FALSE after the error was reported,
// located in the page's General block at its second line.
TEST_F(EngineTest, ACompileErrorInThePageCodeIsLocatedThere)
{
    page.m_declarations.SetScriptText("Dim Counter\r\nCounter = (2 *");
    EXPECT_FALSE(view.program.CompileScripts(TRUE));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].m_objectName, "Page1");
    EXPECT_EQ(errors[0].m_eventName, "General");
    EXPECT_EQ(errors[0].m_lineInBlock, 2);
}

// A blank name and a name with a space get no procedure, so their clicks run nothing, report no
// error and leave the form running.
TEST_F(EngineTest, AnObjectWithoutANameDoesNothing)
{
    CTextOb& unnamed = AddText("");
    unnamed.m_click.SetScriptText("Counter = 99");
    CTextOb& spaced = AddText("Two Words");
    spaced.m_click.SetScriptText("Counter = 98");
    ASSERT_TRUE(StartForm());
    EXPECT_TRUE(unnamed.m_click.m_procedureName.IsEmpty());
    EXPECT_TRUE(unnamed.OnClick());
    EXPECT_TRUE(spaced.OnClick());
    EXPECT_EQ(Call("GetLog"), "");
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(log.Matching("CloseForm").empty()) << "the form goes on";
}

// Two separate group objects share the code "Valves"; binding both must leave one entry, the later
// one, in the map.
TEST_F(EngineTest, ANameBoundTwiceHoldsOneReference)
{
    // Two members of one group declare the group's name twice.
    CTextOb& first = AddText("Inlet");
    CTextOb& second = AddText("Outlet");
    auto* group = new CGroupInfo;
    group->m_code = "Valves";
    first.m_groupIndex = 1;
    first.SetGroupInfo(group);
    second.m_groupIndex = 1;
    auto* copy = new CGroupInfo;
    copy->m_code = "Valves";
    second.SetGroupInfo(copy);
    // The counts before start show that binding adds exactly one reference to the kept interface
    // and none to the replaced one.
    const LONG before = group->RefCount();
    const LONG copyBefore = copy->RefCount();
    ASSERT_TRUE(StartForm());
    const auto& bound = view.program.GetDeclarationMap();
    ASSERT_EQ(bound.count("Valves"), 1u);
    EXPECT_EQ(bound.at("Valves"), copy->GetIDispatch(FALSE)) << "the later binding replaces the earlier";
    EXPECT_EQ(group->RefCount(), before) << "the replaced interface is let go";
    EXPECT_EQ(copy->RefCount(), copyBefore + 1);
    // Dropping the context without making a new one releases the map's reference and empties the
    // map.
    view.program.DestroyScriptContext(FALSE);
    EXPECT_EQ(copy->RefCount(), copyBefore);
    EXPECT_TRUE(view.program.GetDeclarationMap().empty());
}

TEST_F(EngineTest, ScriptsReachThePartsAsPropertiesOfTheView)
{
    // View is the view's named item; each part is reached as its property, by name.
    AddText("Label1").m_click.SetScriptText("Log = Log & View.Label1.Code & \"/\" & View.Page1.Code");
    ASSERT_TRUE(StartForm());
    EXPECT_TRUE(objects[0]->OnClick());
    EXPECT_EQ(Call("GetLog"), "Label1/Page1");
}

// The view's automation holds every named part, beyond any fixed number, and only while the
// form runs.
TEST_F(EngineTest, TheViewsAutomationHasNoFixedLimit)
{
    // Five thousand objects exceed any small fixed table.
    for (int i = 0; i < 5000; ++i)
        AddText(("O" + std::to_string(i)).c_str());
    IDispatch* automation = view.program.GetViewDispatch();
    std::u16string name = u"O4999";
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    // Before the form runs, the automation answers no name.
    EXPECT_EQ(automation->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME) << "not running";
    ASSERT_TRUE(StartForm());
    ASSERT_EQ(automation->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    // The page and frame take ids 1 and 2, and object i takes 3 + i, so O4999 gets 5002.
    EXPECT_EQ(id, 2 + 4999 + 1) << "page, frame, then the objects";
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(automation->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_DISPATCH);
    EXPECT_EQ(result.pdispVal, objects.back()->GetObjectDispatch(FALSE));
    VariantClear(&result);
    // A renamed object answers under its new name.
    objects.back()->m_name = "Renamed";
    name = u"Renamed";
    names[0] = name.data();
    EXPECT_EQ(automation->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    view.program.DestroyScriptContext(FALSE);
    // After the context is dropped, the automation answers no name again.
    EXPECT_EQ(automation->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
}

TEST_F(EngineTest, TheCompileFileGoesToThePrivateFolderAndTheProgramComesFromMemory)
{
    AddText("Button1").m_click.SetScriptText("Counter = Counter + 1");
    // With m_compile set, starting the form writes COMPILE.BAS into the fixture's folder with
    // owner-only permissions.
    Settings().m_compile = TRUE;
    const auto compileFile = folder / "COMPILE.BAS";
    ASSERT_TRUE(StartForm());
    Settings().m_compile = FALSE;
    FILE* file = std::fopen(compileFile.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Reads at most 8192 bytes, so the comparison assumes the test's program is no longer than
    // that.
    std::string written(size_t(8192), '\0');
    written.resize(std::fread(written.data(), 1, written.size(), file));
    std::fclose(file);
    EXPECT_EQ(written, view.program.GetProgramText());
    struct stat info
    {
    };
    ASSERT_EQ(stat(compileFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists("COMPILE.BAS")) << "nothing in the current folder";
}

} // namespace
