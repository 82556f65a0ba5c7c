// The program over the data server: script results formatted by the server's rules, equations
// kept as the server's equations keep them, and a server variable read and written by scripts
// under its script name.
#include "programtest.h"

#include "server/hyperserver.h"

namespace {

// The expected strings pin the formatting rules. 42 with "5" is right-aligned in five columns as "
// 42", and -7 with "-4" is left-aligned as "-7  ". A "$" turns the value into a truth word: 0
// gives "False", and 3 with "6$" gives "  True".
TEST(HyperRuntimeFormats, ScriptResultsTakeTheServersRules)
{
    // The ENU resources are installed before anything is formatted.
    InstallViewerResources("ENU");
    CHyperRuntime runtime;
    // Formatting goes through the interface GetHyperRuntime returns, not through the local runtime
    // object.
    IHyperRuntime& installed = GetHyperRuntime();
    // Each case gives a LONG value, the format text handed to FormatLongValue, and the exact text
    // it must produce.
    struct LongCase
    {
        LONG value;
        const char* format;
        const char* expected;
    } const longs[] = {
        {42, "", "42"},
        {42, "5", "   42"},
        {-7, "-4", "-7  "},
        {0, "$", "False"},
        {3, "6$", "  True"},
        // Form text is no directive: a conversion of its own is refused, the value stays plain.
        {42, "%s", "42"},
        {42, "5n", "42"},
    };
    // Each case starts from an empty text. The failure message carries the value and the quoted
    // format, so a failing case can be told apart.
    for (const LongCase& c : longs) {
        CString text;
        installed.FormatLongValue(c.value, c.format, text);
        EXPECT_EQ(text, c.expected) << c.value << " '" << c.format << "'";
    }
    // With no format, 3.0 keeps its ".0". "8.02" gives two decimals in eight columns ("   12.50"),
    // ".3" pads 12.5 on the right to "12.5  ", and "%n" is refused like "%s", leaving "12.5".
    struct DoubleCase
    {
        double value;
        const char* format;
        const char* expected;
    } const doubles[] = {
        {12.5, "", "12.5"},         {3.0, "", "3.0"},     {12.5, ".3", "12.5  "},
        {12.5, "8.02", "   12.50"}, {12.5, "%n", "12.5"},
    };
    for (const DoubleCase& c : doubles) {
        CString text;
        installed.FormatDoubleValue(c.value, c.format, text);
        EXPECT_EQ(text, c.expected) << c.value << " '" << c.format << "'";
    }
    // The equation keeps its text as given; the model's own answer trims it.
    EXPECT_EQ(installed.MakeEquationText(" -$ "), " -$ ");
    // A null equation yields an empty text.
    EXPECT_EQ(installed.MakeEquationText(nullptr), "");
}

// A view with its program over a real data server; the tank's level is variable 5, "Tank level".
class ServerProgramTest : public ::testing::Test
{
protected:
    // The view is built in the initializer list from log, server and the runtime's run-settings
    // record, so those members must be declared before view, as they are below.
    ServerProgramTest() : view(log, &server, runtime.GetRunSettingsRecord())
    {
        InstallViewerResources("ENU");
        // The folder name carries the process id, so concurrent test processes never share script
        // or compile files. The destructor removes the folder.
        folder = std::filesystem::temp_directory_path() / ("qxprogram-server-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // Scripts and their compiled output both go to the same temporary folder.
        runtime.GetRunSettingsRecord().m_scriptFolder = folder.string().c_str();
        runtime.GetRunSettingsRecord().m_compileFolder = folder.string().c_str();
        page.SetOwner(&view);
        view.m_page = &page;
        // The server gets the new variable under id 5. The fixture keeps the pointer to set and
        // read its value directly.
        level = new CVarDouble;
        server.AddVariable(level, 5, 0, LONGLONG(-1), nullptr);
        // The name holds a space. MakeScriptIdentifier turns it into Tank_level, the name the
        // scripts and the declarations check use.
        server.SetVariableName(5, "Tank level");
        // The program asks for its variables through this callback. A server variable is listed,
        // under its script identifier with its IDispatch, only if its id is below 0x8000, it is a
        // CVarGet, and the view resolves its name.
        view.program.m_listVariables = [this](std::vector<std::pair<CString, IDispatch*>>& variables) {
            for (const auto& [id, variable] : server.GetVariables()) {
                CString name;
                auto* automation = dynamic_cast<CVarGet*>(variable);
                if (id < 0x8000 && automation != nullptr && server.GetVariableName(name, id, &view))
                    variables.push_back(
                        {CHyperServer::MakeScriptIdentifier(name), automation->GetIDispatch(FALSE)});
            }
        };
        // Script errors are collected rather than shown, so a test can assert that none occurred
        // and can print the first one.
        view.program.m_onScriptError = [this](const CScriptErrorReport& report) { errors.push_back(report); };
    }
    ~ServerProgramTest() override
    {
        // The script context goes first, then the named items. Then the object list holding the
        // fixture's own button is emptied, and finally the folder is removed with errors ignored.
        view.program.DestroyScriptContext(FALSE);
        view.program.ReleaseNamedItems();
        view.GetObjectList().RemoveAll();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // A compile failure returns false before any binding. Otherwise the button's and page's event
    // scripts and the declared objects are bound, and only then are scripts started.
    bool StartForm()
    {
        if (!view.program.CompileScripts(TRUE))
            return false;
        button.BindScripts();
        page.BindScripts();
        view.program.BindDeclaredObjects();
        return view.program.StartScripts() != FALSE;
    }

    CHyperRuntime runtime;
    CCallLog log;
    CHyperServer server;
    CHyperViewOb page;
    CProgramView view;
    CTextOb button;
    CVarDouble* level = nullptr;
    std::vector<CScriptErrorReport> errors;
    std::filesystem::path folder;
};

// The page declares ReadLevel, and each button click adds 2. Two clicks take 40.5 to 44.5. A value
// then set directly on the server (-3.25) is what ReadLevel returns.
TEST_F(ServerProgramTest, ScriptsReadAndWriteAServerVariableByItsScriptName)
{
    level->SetDouble(40.5);
    page.m_declarations.SetScriptText("Function ReadLevel()\r\n"
                                      "ReadLevel = Tank_level.Value\r\n"
                                      "End Function");
    button.m_name = "Fill";
    const RECT rect{10, 10, 110, 40};
    button.InitObject(&view, &rect, FALSE);
    view.GetObjectList().Add(&button);
    button.m_click.SetScriptText("Tank_level.Value = Tank_level.Value + 2");
    // On failure the message shows the first reported script error, or nothing when none was
    // reported.
    ASSERT_TRUE(StartForm()) << (errors.empty() ? "" : errors.front().m_text.GetString());
    // The declarations listing must name the variable as Tank_level. The whole listing is printed
    // when it does not.
    EXPECT_NE(view.program.FormatDeclarations().find("Tank_level 0x4001 1\n"), std::string::npos)
        << view.program.FormatDeclarations();
    EXPECT_TRUE(button.OnClick());
    EXPECT_TRUE(button.OnClick());
    EXPECT_DOUBLE_EQ(level->GetDouble(FALSE), 44.5) << "written through the engine";
    // What the server holds is what a script reads, also after another writer.
    level->SetDouble(-3.25);
    // ReadLevel takes no arguments, so the parameter block is left empty.
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(::VbsInvoke(view.program.GetContext(), "ReadLevel", &none, &result), 0);
    // The result is converted in place to a double before the comparison.
    ASSERT_EQ(VariantChangeType(&result, &result, 0, VT_R8), S_OK);
    EXPECT_DOUBLE_EQ(result.dblVal, -3.25);
    VariantClear(&result);
    // No script error was reported at any point during the run.
    EXPECT_TRUE(errors.empty());
}

} // namespace
