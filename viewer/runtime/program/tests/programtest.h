// A stand-in run view that owns a script program, as the runtime's view will: its script context
// is the program's, its procedure names are the program's, and its drag events hand scripts the
// argument block of the run view (Text, Effect, Button, Shift, X, Y). Forms are made of form
// objects of viewer/objects; texts come from the viewer's English bundle.
#ifndef QX_PROGRAM_TESTS_PROGRAMTEST_H
#define QX_PROGRAM_TESTS_PROGRAMTEST_H

#include "hyperruntime.h"
#include "scriptprogram.h"

#include "model/services/viewpasses.h"

#include "model/smallvalues.h"
#include "model/standin/standin.h"
#include "model/viewob.h"
#include "objects/textob.h"
#include "objects/viewerbundle.h"

#include "com/bstr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

class CProgramView : public CStandInView
{
public:
    CProgramView(CCallLog& log, IHyperServer* server, CRunSettingsRecord& settings)
        : CStandInView(log, server), program(*this, settings)
    {
    }

    CVbsContext* GetScriptContext() override { return program.GetContext(); }
    CString MakeProcedureName(LPCTSTR objectName, LPCTSTR caption, int index, LPCTSTR separator) override
    {
        return CScriptProgram::MakeProcedureName(objectName, caption, index, separator);
    }
    // The drag block of the run view, last argument first: Y, X, Shift, Button, the effect (the
    // holder's interface, else the value by reference), the dropped text.
    DISPPARAMS* MakeMouseEventArgsEx(CHyperOb*, COleDataObject*, int x, int y, LONG* effect,
                                     CLongObject* holder) override
    {
        return MakeEventArgBlock(dragButton, dragShift, x, y, TRUE, effect, holder, dropText.c_str());
    }
    DROPEFFECT IsDropAcceptable(COleDataObject*, DWORD) override { return 2; }

    CScriptProgram program;
    std::string dropText = "dropped";
    LONG dragButton = 1;
    LONG dragShift = 0;
};

// A page (Page1), the view with its program, and text objects made on demand, in list order.
class ProgramTest : public ::testing::Test
{
protected:
    ProgramTest() : view(log, &server, runtime.GetRunSettingsRecord())
    {
        InstallViewerResources("ENU");
        folder = std::filesystem::temp_directory_path() /
                 ("qxprogram-" + std::to_string(::getpid()) + "-" + std::to_string(++s_folders));
        std::filesystem::create_directories(folder);
        // No DECLARE.BAS unless a test writes one.
        Settings().m_scriptFolder = folder.string().c_str();
        Settings().m_compileFolder = folder.string().c_str();
        // Named by its type name: Page1.
        page.SetOwner(&view);
        view.m_page = &page;
    }
    ~ProgramTest() override
    {
        view.program.DestroyScriptContext(FALSE);
        view.GetObjectList().RemoveAll();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    CRunSettingsRecord& Settings() { return runtime.GetRunSettingsRecord(); }

    CTextOb& AddText(const char* name)
    {
        objects.push_back(std::make_unique<CTextOb>());
        CTextOb& object = *objects.back();
        object.m_name = name;
        const RECT rect{10, 10, 110, 40};
        object.InitObject(&view, &rect, FALSE);
        view.GetObjectList().Add(&object);
        return object;
    }

    void WriteDeclarations(const std::string& text)
    {
        FILE* file = std::fopen((folder / "DECLARE.BAS").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }

    // StartRun's share: the program, the objects' scripts bound, the names, the global code.
    bool StartForm()
    {
        if (!view.program.CompileScripts(TRUE))
            return false;
        for (auto& object : objects)
            object->BindScripts();
        page.BindScripts();
        view.program.BindDeclaredObjects();
        return view.program.StartScripts() != FALSE;
    }

    // What a procedure of the program answers, as text (a Boolean as True or False); "<failed>"
    // when the call fails.
    std::string Call(const char* procedure)
    {
        DISPPARAMS none{};
        VARIANT result;
        VariantInit(&result);
        if (::VbsInvoke(view.program.GetContext(), procedure, &none, &result) != 0)
            return "<failed>";
        VARIANT text;
        VariantInit(&text);
        std::string answer = "<" + std::to_string(result.vt) + ">";
        if (result.vt == VT_BOOL)
            answer = result.boolVal ? "True" : "False";
        else if (SUCCEEDED(VariantChangeType(&text, &result, 0, VT_BSTR)))
            answer = Utf8FromBstr(text.bstrVal);
        VariantClear(&text);
        VariantClear(&result);
        return answer;
    }

    CHyperRuntime runtime;
    CCallLog log;
    CStandInServer server{log};
    CHyperViewOb page;
    CProgramView view;
    std::vector<std::unique_ptr<CTextOb>> objects;
    std::filesystem::path folder;
    static inline int s_folders = 0;
};

#endif
