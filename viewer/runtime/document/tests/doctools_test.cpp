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

#include "model/viewrecord.h"
#include "objects/btnob.h"
#include "objects/checkob.h"
#include "objects/circleob.h"
#include "objects/comboob.h"
#include "objects/editob.h"
#include "objects/lineob.h"
#include "objects/listboxob.h"
#include "objects/polyob.h"
#include "objects/rectob.h"
#include "objects/sliderob.h"
#include "objects/textob.h"

#include "archive/archive.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// kTemplateId names the document template's string, and kExportBase is the id handed to the
// export; the table below holds strings at the base and at the four ids after it.
enum : UINT { kTemplateId = 700, kExportBase = 710 };

// A resource module that answers only string lookups: every dialog, menu, accelerator table and
// cursor is reported absent. Once registered and made the resource handle, the framework's string
// loads come from m_strings.
class CToolStrings : public IResourceModule
{
public:
    const SDialogTemplate* FindDialog(UINT) const override { return nullptr; }
    const SMenuTemplate* FindMenu(UINT) const override { return nullptr; }
    const std::vector<ACCEL>* FindAccelerators(UINT) const override { return nullptr; }
    bool FindCursor(UINT, QImage&, POINT&) const override { return false; }
    // An id missing from the table answers false and leaves text unchanged.
    bool FindString(UINT id, std::string& text) const override
    {
        auto it = m_strings.find(id);
        if (it == m_strings.end())
            return false;
        text = it->second;
        return true;
    }
    // The template string uses the framework's newline-separated fields: an empty window title,
    // document name and new-file name "Form", filter "Forms (*.zav)" and extension ".zav". The
    // fourth export string's four %s are filled, as the first test expects, with name, path, path
    // and name.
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
    // Dynamic creation lets the document template make the frame from RUNTIME_CLASS.
    DECLARE_DYNCREATE(CFormFrame)
};
IMPLEMENT_DYNCREATE(CFormFrame, CFrameWnd)

class CFormApp : public CWinApp
{
public:
    // One single-document template joins the run document, this frame and the run view, so every
    // OpenDocumentFile call reuses the one document rather than adding another.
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
    // Hex words are looked for only after the first "BEGIN". Text without it makes substr throw
    // std::out_of_range.
    std::istringstream in(text.substr(text.find("BEGIN")));
    std::string token;
    while (in >> token) {
        // Only tokens starting with "0x" count; BEGIN, END and other words are skipped. strtoul
        // stops at a trailing comma.
        if (token.rfind("0x", 0) != 0)
            continue;
        const unsigned long word = std::strtoul(token.c_str(), nullptr, 16);
        // Each word is split low byte first, so "0x4A31" gives 0x31 and then 0x4A.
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

// The application's main window posts the quit message as it goes; left queued, the next test's
// retrieval in this thread would take it whatever its filter.
void DropQuitMessage()
{
    MSG quit;
    // The filter's first and last message are both WM_QUIT, so only quit messages are removed, and
    // every one that is queued goes.
    while (::PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

TEST(DocTools, AFormExportedAsResourceTextOpensAgainFromTheResource)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const fs::path folder = temporary.path().toStdString();
    const char* oldTmp = std::getenv("TMP");
    // The old value is copied at once because setenv may invalidate the pointer getenv returned.
    const std::string savedTmp = oldTmp ? oldTmp : "";
    // TMP points at the test's own folder so that the ~ZAV files the run makes can be counted
    // there.
    setenv("TMP", folder.c_str(), 1);
    CToolStrings strings;
    const HINSTANCE module = RegisterResourceModule(&strings);
    const HINSTANCE oldModule = AfxGetResourceHandle();
    AfxSetResourceHandle(module);

    std::vector<std::string> boxes;
    // Message boxes are recorded and answered OK. Any other modal loop, here the save dialog, gets
    // the target path typed into its name field and is then accepted.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox) {
            boxes.push_back(loop.text);
            return IDOK;
        }
        SetDlgItemTextA(loop.window, kFileDialogName, (folder / "Pump Station.rc").c_str());
        return IDOK;
    });
    {
        // The application lives in its own scope so that its document and frame are gone before
        // the final count of temporary files.
        CFormApp app;
        // A new form in the application's frame, with its run view.
        POSITION position = app.GetFirstDocTemplatePosition();
        // A null path makes a new, empty form document.
        auto* source =
            dynamic_cast<CHyperRunDoc*>(app.GetNextDocTemplate(position)->OpenDocumentFile(nullptr));
        ASSERT_NE(source, nullptr) << (boxes.empty() ? std::string("no box") : boxes[0]);
        ASSERT_NE(source->GetFrameOb(), nullptr);
        source->GetFrameOb()->m_title = "Pumps";
        // The export answers 1 here and also when the dialog is cancelled below, so the boxes and
        // the written file are what tell the two apart.
        EXPECT_EQ(ExportDocumentAsResource(source, kExportBase), 1);
        ASSERT_EQ(boxes.size(), 1u);
        // The expected resource name is IDU_ followed by the file's stem in upper case, with its
        // space kept: "Pump Station" gives "IDU_PUMP STATION".
        const std::string name = "IDU_PUMP STATION";
        EXPECT_EQ(boxes[0], name + " is in " + (folder / "Pump Station.rc").string() + " (" +
                                (folder / "Pump Station.rc").string() + " holds " + name + ")");
        std::ifstream in(folder / "Pump Station.rc");
        std::stringstream text;
        text << in.rdbuf();
        // A match at position 0 means the file begins with the RCDATA header.
        EXPECT_EQ(text.str().rfind(name + " RCDATA\nBEGIN", 0), 0u) << text.str();
        EXPECT_EQ(TemporaryFilesIn(folder), 0u);

        const std::vector<BYTE> bytes = BytesOfRcText(text.str());
        // The bytes are registered under a different name from the one in the script, so the open
        // depends only on the registered resource.
        CBinaryRes::RegisterResource("IDU_PUMPS", bytes);
        CDocument* opened = OpenDocumentFromResource("IDU_PUMPS", source);
        // The one document of the template, read again.
        auto* form = dynamic_cast<CHyperRunDoc*>(opened);
        // The single-document template reads the resource back into the same document object.
        ASSERT_EQ(form, source);
        ASSERT_NE(form->GetFrameOb(), nullptr);
        EXPECT_EQ(form->GetFrameOb()->m_title, CString("Pumps"));
        // The copy lives while the document does.
        EXPECT_EQ(TemporaryFilesIn(folder), 1u);
        // The copy that was read takes the template's ".zav" extension.
        EXPECT_EQ(fs::path(form->GetPathName().GetString()).extension(), ".zav");

        // A resource nobody has: nothing opened, nothing left.
        EXPECT_EQ(OpenDocumentFromResource("IDU_NONE", source), nullptr);
        // Destroying the main window posts WM_QUIT, and DropQuitMessage then removes it.
        if (app.m_pMainWnd != nullptr && app.m_pMainWnd->m_hWnd != nullptr)
            app.m_pMainWnd->DestroyWindow();
        DropQuitMessage();
    }
    EXPECT_EQ(TemporaryFilesIn(folder), 0u);

    // Cancelled: nothing written, nothing asked.
    boxes.clear();
    // Every modal loop, the save dialog included, is cancelled.
    SetModalLoopHook([](const SModalLoop&) -> INT_PTR { return IDCANCEL; });
    // A document made directly, with no application or frame, is still enough for the export to be
    // asked.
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

// A form body as a composer writes it: the frame part, then one view record of the object the
// case makes (placed and named) and a named page.
std::vector<BYTE> ComposeBody(const std::function<CHyperOb*()>& make)
{
    // The frame's name, the frame object and then the view record are written in the same order in
    // which IsReadableFormBody reads them back.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        CHyperFrameOb frame;
        frame.m_name = "Frame1";
        frame.m_title = "Pumps";
        ar << frame.m_name;
        ar.WriteObject(&frame);
        CViewRecord record;
        CHyperOb* object = make();
        object->m_name = "Object1";
        object->EnsureTransform()->m_rect = CRect(20, 30, 140, 70);
        // Placed as the editor places it: its bounds and angle follow the rectangle.
        object->UpdateRotatedBounds();
        record.m_objects.Add(object);
        record.m_page = std::make_unique<CHyperViewOb>();
        record.m_page->m_name = "Page1";
        record.m_userWords[2] = 9;
        record.Write(ar);
        // Close flushes the archive's buffer into the memory file, so the length read below covers
        // the whole body.
        ar.Close();
    }
    const UINT size = UINT(file.GetLength());
    // The length is taken before Detach, which hands over the buffer and empties the file. The
    // buffer is then freed with free, matching the memory file's malloc-based allocation.
    BYTE* data = file.Detach();
    std::vector<BYTE> bytes(data, data + size);
    free(data);
    return bytes;
}

std::vector<BYTE> FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector, which then fails the comparison with
    // the body.
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first byte where two bodies differ, for the message.
std::string FirstDifference(const std::vector<BYTE>& a, const std::vector<BYTE>& b)
{
    size_t at = 0;
    // at ends at the length of the common prefix. For {1,2,3} and {1,2} the message reads "sizes 3
    // and 2, first difference at 2".
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           ", first difference at " + std::to_string(at);
}

TEST(DocTools, AFormBodyReadReadiedAndWrittenAgainIsTheFileByteForByte)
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
    // A box would say why a form did not open.
    std::vector<std::string> boxes;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        boxes.push_back(loop.text);
        return IDOK;
    });

    struct SCase
    {
        const char* kind;
        std::function<CHyperOb*()> make;
    };
    const SCase cases[] = {
        {"rectangle", [] { return new CRectOb; }},    {"line", [] { return new CLineOb; }},
        {"polyline", [] { return new CPolyLineOb; }}, {"circle", [] { return new CCircleOb; }},
        {"text", [] { return new CTextOb; }},         {"button", [] { return new CBtnCtrlOb; }},
        {"check box", [] { return new CCheckOb; }},   {"edit", [] { return new CEditCtrlOb; }},
        {"list box", [] { return new CListBoxOb; }},  {"combo box", [] { return new CComboOb; }},
        {"slider", [] { return new CSliderOb; }},
    };
    {
        CFormApp app;
        POSITION position = app.GetFirstDocTemplatePosition();
        CDocTemplate* formTemplate = app.GetNextDocTemplate(position);
        // Each object kind is composed into a body, written to "<kind>.zav", opened through the
        // template, saved again to a temporary file and compared byte for byte.
        for (const SCase& c : cases) {
            SCOPED_TRACE(c.kind);
            const std::vector<BYTE> body = ComposeBody(c.make);
            const fs::path path = folder / (std::string(c.kind) + ".zav");
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
            auto* form = dynamic_cast<CHyperRunDoc*>(formTemplate->OpenDocumentFile(path.c_str()));
            // (No ASSERT here: the resource module and hook must be put back whatever fails.)
            EXPECT_NE(form, nullptr) << (boxes.empty() ? std::string("no box") : boxes.back());
            auto* view = form ? dynamic_cast<CHyperRunView*>(form->GetRunView()) : nullptr;
            if (view == nullptr)
                continue;
            // Exactly the one composed object must have been read into the view's record.
            EXPECT_EQ(view->m_record.m_objects.GetSize(), 1);
            // A non-empty load report means part of the body was not read as it was written.
            EXPECT_TRUE(form->GetLoadReport().empty()) << form->GetLoadReport();

            const CString written = SaveDocumentToTempFile(form);
            EXPECT_FALSE(written.IsEmpty());
            const std::vector<BYTE> again = FileBytes(written.GetString());
            EXPECT_EQ(again, body) << FirstDifference(again, body);
            // Each saved copy is removed so that later cases do not leave files behind in the
            // folder.
            fs::remove(written.GetString());
        }
        if (app.m_pMainWnd != nullptr && app.m_pMainWnd->m_hWnd != nullptr)
            app.m_pMainWnd->DestroyWindow();
        DropQuitMessage();
    }

    // The hook, resource handle and TMP are put back so that later tests in this process see the
    // earlier state.
    SetModalLoopHook(nullptr);
    AfxSetResourceHandle(oldModule);
    UnregisterResourceModule(module);
    if (oldTmp)
        setenv("TMP", savedTmp.c_str(), 1);
    else
        unsetenv("TMP");
}

} // namespace
