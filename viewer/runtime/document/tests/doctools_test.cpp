// A form document exported as resource-script text through the save dialog, that text turned
// back into the resource, and the form opened again from it; the temporary files gone after.
#include "binaryres.h"
#include "doctools.h"
#include "hyperrundoc.h"
#include "hyperrunview.h"

#include "archive/file.h"
#include "ui/filedialog.h"
#include "ui/frame.h"
#include "ui/modal.h"
#include "ui/resources.h"
#include "ui/winthread.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum : UINT { kTemplateId = 700, kExportBase = 710 };

class CToolStrings : public IResourceModule
{
public:
    const SDialogTemplate* FindDialog(UINT) const override { return nullptr; }
    const SMenuTemplate* FindMenu(UINT) const override { return nullptr; }
    const std::vector<ACCEL>* FindAccelerators(UINT) const override { return nullptr; }
    bool FindCursor(UINT, QImage&, POINT&) const override { return false; }
    bool FindString(UINT id, std::string& text) const override
    {
        auto it = m_strings.find(id);
        if (it == m_strings.end())
            return false;
        text = it->second;
        return true;
    }
    std::map<UINT, std::string> m_strings = {
        {kTemplateId, "\nForm\nForm\nForms (*.zav)\n.zav"},
        {kExportBase, "rc"},
        {kExportBase + 1, "form.rc"},
        {kExportBase + 2, "Resource scripts (*.rc)|*.rc||"},
        {kExportBase + 3, "%s is in %s (%s holds %s)"},
        {kExportBase + 4, "The form could not be exported."},
    };
};

// The framework's frame window cannot be made by its class: a program's own can.
class CFormFrame : public CFrameWnd
{
    DECLARE_DYNCREATE(CFormFrame)
};
IMPLEMENT_DYNCREATE(CFormFrame, CFrameWnd)

class CFormApp : public CWinApp
{
public:
    CFormApp() : CWinApp("FormTools")
    {
        AddDocTemplate(new CSingleDocTemplate(kTemplateId, RUNTIME_CLASS(CHyperRunDoc),
                                              RUNTIME_CLASS(CFormFrame), RUNTIME_CLASS(CHyperRunView)));
    }
};

// The words of resource-script text back into the bytes they hold (an odd length's padding
// byte stays: the archive ignores what follows the body).
std::vector<BYTE> BytesOfRcText(const std::string& text)
{
    std::vector<BYTE> bytes;
    std::istringstream in(text.substr(text.find("BEGIN")));
    std::string token;
    while (in >> token) {
        if (token.rfind("0x", 0) != 0)
            continue;
        const unsigned long word = std::strtoul(token.c_str(), nullptr, 16);
        bytes.push_back(BYTE(word & 0xFF));
        bytes.push_back(BYTE(word >> 8));
    }
    return bytes;
}

size_t TemporaryFilesIn(const fs::path& folder)
{
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().filename().string().rfind("~ZAV", 0) == 0 ? 1 : 0;
    return count;
}

TEST(DocTools, AFormExportedAsResourceTextOpensAgainFromTheResource)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const fs::path folder = temporary.path().toStdString();
    const char* oldTmp = std::getenv("TMP");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    setenv("TMP", folder.c_str(), 1);
    CToolStrings strings;
    const HINSTANCE module = RegisterResourceModule(&strings);
    const HINSTANCE oldModule = AfxGetResourceHandle();
    AfxSetResourceHandle(module);

    std::vector<std::string> boxes;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox) {
            boxes.push_back(loop.text);
            return IDOK;
        }
        SetDlgItemTextA(loop.window, kFileDialogName, (folder / "Pump Station.rc").c_str());
        return IDOK;
    });
    {
        CFormApp app;
        // A new form in the application's frame, with its run view.
        POSITION position = app.GetFirstDocTemplatePosition();
        auto* source =
            dynamic_cast<CHyperRunDoc*>(app.GetNextDocTemplate(position)->OpenDocumentFile(nullptr));
        ASSERT_NE(source, nullptr) << (boxes.empty() ? std::string("no box") : boxes[0]);
        ASSERT_NE(source->GetFrameOb(), nullptr);
        source->GetFrameOb()->m_title = "Pumps";
        EXPECT_EQ(ExportDocumentAsResource(source, kExportBase), 1);
        ASSERT_EQ(boxes.size(), 1u);
        const std::string name = "IDU_PUMP STATION";
        EXPECT_EQ(boxes[0], name + " is in " + (folder / "Pump Station.rc").string() + " (" +
                                (folder / "Pump Station.rc").string() + " holds " + name + ")");
        std::ifstream in(folder / "Pump Station.rc");
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str().rfind(name + " RCDATA\nBEGIN", 0), 0u) << text.str();
        EXPECT_EQ(TemporaryFilesIn(folder), 0u);

        const std::vector<BYTE> bytes = BytesOfRcText(text.str());
        CBinaryRes::RegisterResource("IDU_PUMPS", bytes);
        CDocument* opened = OpenDocumentFromResource("IDU_PUMPS", source);
        // The one document of the template, read again.
        auto* form = dynamic_cast<CHyperRunDoc*>(opened);
        ASSERT_EQ(form, source);
        ASSERT_NE(form->GetFrameOb(), nullptr);
        EXPECT_EQ(form->GetFrameOb()->m_title, CString("Pumps"));
        // The copy lives while the document does.
        EXPECT_EQ(TemporaryFilesIn(folder), 1u);
        EXPECT_EQ(fs::path(form->GetPathName().GetString()).extension(), ".zav");

        // A resource nobody has: nothing opened, nothing left.
        EXPECT_EQ(OpenDocumentFromResource("IDU_NONE", source), nullptr);
        if (app.m_pMainWnd != nullptr && app.m_pMainWnd->m_hWnd != nullptr)
            app.m_pMainWnd->DestroyWindow();
    }
    EXPECT_EQ(TemporaryFilesIn(folder), 0u);

    // Cancelled: nothing written, nothing asked.
    boxes.clear();
    SetModalLoopHook([](const SModalLoop&) -> INT_PTR { return IDCANCEL; });
    CHyperRunDoc other;
    ASSERT_TRUE(other.CreateFrameOb());
    EXPECT_EQ(ExportDocumentAsResource(&other, kExportBase), 1);
    EXPECT_TRUE(boxes.empty());

    SetModalLoopHook(nullptr);
    AfxSetResourceHandle(oldModule);
    UnregisterResourceModule(module);
    if (oldTmp)
        setenv("TMP", savedTmp.c_str(), 1);
    else
        unsetenv("TMP");
}

} // namespace
