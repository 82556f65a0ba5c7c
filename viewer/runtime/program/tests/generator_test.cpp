// The generated program: its text byte for byte with its blocks, procedure headings and their
// argument lists, what is left out (blank and unusable names, comment-only scripts), the order of
// declarations, and the location of a program line.
#include "programtest.h"

#include "model/object/groupinfo.h"
#include "model/smallvalues.h"

#include "binaryres.h"

#include <algorithm>
#include <span>

namespace {

// Five lines of shared declarations, written as an editor might leave them: trailing blanks,
// LF only, no line end at the end.
const char kDeclareFile[] = "' Shared declarations   \n"
                            "Dim Shared1\t\n"
                            "\n"
                            "' end\r\n"
                            "Const Limit = 10";

const char kDeclareText[] = "' Shared declarations\r\n"
                            "Dim Shared1\r\n"
                            "\r\n"
                            "' end\r\n"
                            "Const Limit = 10\r\n";

class GeneratorTest : public ProgramTest
{
protected:
    // The form of the worked example: Page1 declares Counter; Button1 counts its clicks and is
    // enabled while fewer than ten.
    CTextOb& MakeWorkedExample()
    {
        WriteDeclarations(kDeclareFile);
        page.m_declarations.SetScriptText("Dim Counter");
        CTextOb& button = AddText("Button1");
        button.m_click.SetScriptText("Counter = Counter + 1");
        button.m_enable.SetScriptText("Retn = (Counter < 10)");
        return button;
    }

    std::string Generate()
    {
        std::string text;
        EXPECT_TRUE(view.program.GenerateProgram(text));
        return text;
    }
};

TEST_F(GeneratorTest, WorkedExampleByteForByteWithItsBlocks)
{
    MakeWorkedExample();
    const std::string expected = std::string(kDeclareText) + "Dim Counter\r\n"
                                                             "Sub Button1_Click()\r\n"
                                                             "Dim This : Set This = Button1\r\n"
                                                             "Counter = Counter + 1\r\n"
                                                             "End Sub \r\n"
                                                             "\r\n"
                                                             "Function Button1_Enable()\r\n"
                                                             "Dim This : Set This = Button1\r\n"
                                                             "Retn = (Counter < 10)\r\n"
                                                             "Button1_Enable = Retn\r\n"
                                                             "End Function \r\n"
                                                             "\r\n";
    EXPECT_EQ(Generate(), expected);
    EXPECT_EQ(view.program.FormatBlocks(), "0 -1 27368 0 - -\n"
                                           "0 4 27366 0 - -\n"
                                           "5 5 27367 0 Page1 General\n"
                                           "6 10 27365 2 Button1 Click\n"
                                           "11 16 27365 2 Button1 Enable\n");
    const CodeBlock& page = view.program.GetCodeBlocks()[2];
    EXPECT_EQ(page.m_eventId, UINT(IDS_SCRIPT_DECLARATIONS));
    EXPECT_EQ(view.program.GetCodeBlocks()[4].m_eventId, UINT(IDS_SCRIPT_ENABLE));
}

TEST_F(GeneratorTest, WithoutDeclareFileTheBuiltInDeclarationsAreUsed)
{
    page.m_declarations.SetScriptText("Dim Counter");
    const std::string text = Generate();
    std::span<const BYTE> builtin;
    ASSERT_TRUE(CBinaryRes::FindResource(HVW_IDU_VBSDECLS, builtin));
    const std::string declarations(reinterpret_cast<const char*>(builtin.data()), builtin.size());
    EXPECT_EQ(text, declarations + "Dim Counter\r\n");
    const LONG lines = LONG(std::count(declarations.begin(), declarations.end(), '\n'));
    EXPECT_EQ(view.program.GetCodeBlocks()[1].m_lastLine, lines - 1);
    EXPECT_EQ(view.program.GetCodeBlocks()[2].m_firstLine, lines);
}

// Each event slot of a text object with its heading: the captions name the procedures, the
// declarations (string caption + 1, "ByVal" and "As" types taken out) are the argument lists
// of the blocks the view builds.
TEST_F(GeneratorTest, HeadingsCarryTheArgumentListsOfTheEventBlocks)
{
    CTextOb& lamp = AddText("Lamp");
    struct Case
    {
        CBasicRun CHyperOb::*slot;
        const char* heading;
    } const cases[] = {
        {&CHyperOb::m_initialize, "Sub Lamp_Initialize()"},
        {&CHyperOb::m_pumpData, "Sub Lamp_PumpData()"},
        {&CHyperOb::m_click, "Sub Lamp_Click()"},
        {&CHyperOb::m_enable, "Function Lamp_Enable()"},
        {&CHyperOb::m_visible, "Function Lamp_Visible()"},
        {&CHyperOb::m_dblClick, "Sub Lamp_DblClick()"},
        {&CHyperOb::m_mouseDown, "Sub Lamp_MouseDown(Button, Shift, X, Y)"},
        {&CHyperOb::m_mouseMove, "Sub Lamp_MouseMove(Button, Shift, X, Y)"},
        {&CHyperOb::m_mouseUp, "Sub Lamp_MouseUp(Button, Shift, X, Y)"},
        {&CHyperOb::m_dragOver, "Sub Lamp_DragOver(Text, Effect, Button, Shift, X, Y)"},
        {&CHyperOb::m_drop, "Sub Lamp_Drop(Text, Effect, Button, Shift, X, Y)"},
    };
    for (const Case& c : cases)
        (lamp.*c.slot).SetScriptText("x = 1");
    const std::string text = Generate();
    size_t at = 0;
    for (const Case& c : cases) {
        const size_t found =
            text.find(std::string(c.heading) + "\r\nDim This : Set This = Lamp\r\nx = 1\r\n", at);
        EXPECT_NE(found, std::string::npos) << c.heading;
        if (found != std::string::npos)
            at = found;
    }
    // A declaration of the file's own: typed arguments become a plain list.
    lamp.m_mouseDown.m_declaration = "(ByVal X As Single, ByVal Y As Single)";
    EXPECT_NE(Generate().find("Sub Lamp_MouseDown(X, Y)\r\n"), std::string::npos);
}

TEST_F(GeneratorTest, ProcedureNames)
{
    struct Case
    {
        const char* object;
        const char* caption;
        int index;
        const char* name;
    } const cases[] = {
        {"Button1", "Click", 0, "Button1_Click"},
        {"Button1", "Click", 2, "Button1_Click_2"},
        {"Button1", "Ctl_Value Changed", 0, "Button1_Ctl_ValueChanged"},
        // A caption of nothing an identifier takes: the object's name alone.
        {"Button1", "!?-", 0, "Button1"},
        {"Button1", "", 0, "Button1"},
        // Without a usable name there is no procedure, and the script stays unbound.
        {"", "Click", 0, ""},
        {"   ", "Click", 0, ""},
        {"' note", "Click", 0, ""},
        {"My Button", "Click", 0, ""},
        {"Button1()\r\nMsgBox 1\r\nSub X", "Click", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CScriptProgram::MakeProcedureName(c.object, c.caption, c.index, "_"), c.name)
            << "\"" << c.object << "\" " << c.caption;
}

TEST_F(GeneratorTest, BlankNamesAndCommentOnlyScriptsGiveNoProcedure)
{
    struct Case
    {
        const char* object;
        const char* script;
    } const cases[] = {
        {"", "Counter = 1"},          {"  \t", "Counter = 1"},
        {"Two Words", "Counter = 1"}, {"Quiet", "' only a comment\r\n   \r\n\t' and another"},
        {"Empty", " \r\n\r\n "},
    };
    for (const Case& c : cases)
        AddText(c.object).m_click.SetScriptText(c.script);
    page.m_declarations.SetScriptText("' nothing but a note\r\n");
    const std::string text = Generate();
    EXPECT_EQ(text.find("Sub "), std::string::npos) << text;
    EXPECT_EQ(view.program.GetCodeBlocks().size(), 2u) << view.program.FormatBlocks();
    // Of the objects only the usable names are declared.
    EXPECT_EQ(view.program.FormatDeclarations(), "View 1 1\n"
                                                 "Quiet 1 0\n"
                                                 "Empty 1 0\n"
                                                 "Page1 1 1\n"
                                                 "Frame1 1 1\n");
}

TEST_F(GeneratorTest, DeclarationOrder)
{
    view.GetFrameOb()->m_name = "Frame1";
    auto* local = new CLocalOb;
    local->m_id = 0;
    local->m_type = VARTYPE_LONG;
    local->m_name = "Speed";
    view.GetFrameOb()->m_localLists.Add(local);
    AddText("Tank");
    CTextOb& grouped = AddText("Valve");
    grouped.m_groupIndex = 3;
    grouped.SetGroupInfo(new CGroupInfo);
    grouped.GetGroupInfo()->m_code = "Valves";
    view.program.m_listVariables = [](std::vector<std::pair<CString, IDispatch*>>& variables) {
        variables.push_back({"[Tank level]", nullptr});
    };
    view.program.m_addNamedItems = [](std::vector<TBizObElem>& items) {
        static CLongObject station;
        TBizObElem item;
        item.m_name = "DefaultStation";
        item.m_object = &station;
        items.push_back(item);
        return TRUE;
    };
    Generate();
    EXPECT_EQ(view.program.FormatDeclarations(), "Tanklevel 0x4001 1\n"
                                                 "Speed 0x4001 1\n"
                                                 "View 1 1\n"
                                                 "Tank 1 0\n"
                                                 "Valve 1 0\n"
                                                 "Page1 1 1\n"
                                                 "Frame1 1 1\n"
                                                 "Valves 1 1\n"
                                                 "DefaultStation 0x8001 1\n");
    // Script switch A leaves the server's variables out.
    Settings().m_scriptSwitchA = TRUE;
    Generate();
    EXPECT_EQ(view.program.FormatDeclarations().rfind("Speed 0x4001 1\n", 0), 0u);
    Settings().m_scriptSwitchA = FALSE;
}

TEST_F(GeneratorTest, ALineIsLocatedInTheBlockThatHoldsIt)
{
    MakeWorkedExample();
    Generate();
    struct Case
    {
        LONG line; // from 1
        const char* object;
        const char* event;
        LONG lineInBlock;
        const char* text;
    } const cases[] = {
        {1, "", "", 1, "Shared declarations, line 1"},
        {5, "", "", 5, "Shared declarations, line 5"},
        {6, "Page1", "General", 1, "General code, line 1"},
        // The heading and This line the runtime writes are no lines of the author's: on them an
        // error is on the first.
        {7, "Button1", "Click", 1, "Button1, event Click, line 1"},
        {8, "Button1", "Click", 1, "Button1, event Click, line 1"},
        {9, "Button1", "Click", 1, "Button1, event Click, line 1"},
        // End Sub: the line after the author's last.
        {10, "Button1", "Click", 2, "Button1, event Click, line 2"},
        {14, "Button1", "Enable", 1, "Button1, event Enable, line 1"},
        {17, "Button1", "Enable", 4, "Button1, event Enable, line 4"},
        // In no block: the last block.
        {40, "Button1", "Enable", 27, "Button1, event Enable, line 27"},
    };
    for (const Case& c : cases) {
        CString text;
        LONG lineInBlock = -1;
        const CodeBlock* block = view.program.FindCodeBlock(c.line, text, lineInBlock);
        ASSERT_NE(block, nullptr) << c.line;
        EXPECT_EQ(block->m_objectName, c.object) << c.line;
        EXPECT_EQ(block->m_eventName, c.event) << c.line;
        EXPECT_EQ(lineInBlock, c.lineInBlock) << c.line;
        EXPECT_EQ(text, c.text) << c.line;
    }
}

TEST_F(GeneratorTest, WithoutBlocksAnErrorHasNoLocation)
{
    CString text;
    LONG lineInBlock = -1;
    EXPECT_EQ(view.program.FindCodeBlock(3, text, lineInBlock), nullptr);
    EXPECT_EQ(text, "---");
    EXPECT_EQ(lineInBlock, 0);
}

} // namespace
