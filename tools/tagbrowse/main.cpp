// tagbrowse: the tag and logged-tag selection controls over a station file, as a designer's
// property page would fill them.
//
//   tagbrowse tags FILE            the tag combo's tree, then its drop-down list
//   tagbrowse logged FILE [NAME]   the same for the logged-tag control; with NAME typed into it,
//                                  the type buttons and the checked one
//   tagbrowse png FILE OUT         the tag combo's tree dialog as a PNG picture
//   tagbrowse resolve FILE NAME TYPE
//                                  a logged tag of NAME and TYPE (0 to 4) resolved through the
//                                  component: `resolved chronology=0|1 analog=0|1 table=N
//                                  address=N type=N`, or `error TEXT` and status 1
//
// Lines: `node DEPTH IMAGE KIND "TEXT" ["COLUMN"]...` in tree order (the station at depth 0, KIND
// 1 for what can be chosen), `list "TEXT"` in list order, `buttons S0 S1 S2 S3 S4` (on or off),
// `checked N` (-1 for none); texts quoted with \" and \\. Status 0; 1 when the component could
// not list the file (what was read is printed, then `error TEXT`); 2 for a bad command line.
// The component of the file's type is found through the registry store, as the controls find it;
// when it is not registered there, standard error says so and names the command that registers
// the stand-in's library, and the status is 1.
#include "../common/toolsupport.h"
#include "../common/registercommand.h"

#include "qxversion.h"

#include "bundleresources.h"
#include "framework/tagbrowserlookup.h"
#include "language.h"
#include "tagbrowser/dataloggingselectctl.h"
#include "tagbrowser/loggedtag.h"
#include "tagbrowser/tagselectctl.h"

#include "tagbrowse/tagbrowser.h"

#include "com/objbase.h"
#include "gdi/pngfile.h"
#include "ui/modal.h"
#include "ui/qtwidget.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr int kFailed = 1;
constexpr int kBadArgument = 2;

// The usage: asked for (--help) on standard output and status 0, else on standard error after
// why the command line was refused.
int Usage(FILE* to = stderr, const std::string& why = {})
{
    if (to != stdout)
        std::fprintf(stderr, "tagbrowse: %s\n", why.c_str());
    std::fputs("usage: tagbrowse tags FILE\n"
               "       tagbrowse logged FILE [NAME]\n"
               "       tagbrowse png FILE OUT\n"
               "       tagbrowse resolve FILE NAME TYPE\n"
               "       tagbrowse --version | --help\n",
               to);
    return to == stdout ? 0 : kBadArgument;
}

std::string Quoted(const CString& text)
{
    std::string out = "\"";
    for (const char* p = text.GetString(); *p; ++p) {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + "\"";
}

void PrintTree(const QMCTreeItemList& list, int depth)
{
    for (const QMCTreeItem* node : list.m_items) {
        std::printf("node %d %d %d %s", depth, node->m_image, node->GetKind(), Quoted(node->m_text).c_str());
        for (const CString& column : node->m_columns)
            std::printf(" %s", Quoted(column).c_str());
        std::printf("\n");
        PrintTree(node->m_children, depth + 1);
    }
}

void PrintList(QMCTreeComboBase& combo)
{
    for (int i = 0; i < combo.List().Count(); ++i)
        std::printf("list %s\n", Quoted(combo.List().Text(i)).c_str());
}

int Finish(const CString& error)
{
    if (error.IsEmpty())
        return 0;
    std::printf("error %s\n", error.GetString());
    std::fprintf(stderr, "tagbrowse: %s\n", error.GetString());
    return kFailed;
}

int Tags(const char* file)
{
    CTagSelectCtl2 combo;
    combo.SetSource(file, "");
    PrintTree(combo.Root(), 0);
    PrintList(combo);
    return Finish(combo.GetLoadError());
}

int Logged(const char* file, const char* name)
{
    CDataLoggingSelectCtl control;
    control.SetSource(file);
    PrintTree(control.Root(), 0);
    PrintList(control);
    if (name) {
        control.List().SetSelection(-1);
        control.List().SetEditText(name);
        control.TextTyped();
        const CDataLoggingSelectCtl::SButtons& buttons = control.Buttons();
        std::printf("buttons");
        for (BOOL enabled : buttons.enabled)
            std::printf(" %s", enabled ? "on" : "off");
        std::printf("\nchecked %d\n", control.GetCheckedType());
    }
    return Finish(control.GetLoadError());
}

// The dialog a designer opens from a page: a combo in a page-like window, its tree shown.
int Picture(const char* file, const char* out)
{
    CWnd page;
    if (!page.CreateEx(0, nullptr, "Page", WS_POPUP | WS_VISIBLE, 0, 0, 320, 120, nullptr, nullptr))
        return Finish("the page could not be made");
    HWND comboWindow =
        CreateWindowExA(0, WC_COMBOBOXA, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN, 10, 10, 200,
                        150, page.m_hWnd, reinterpret_cast<HMENU>(uintptr_t(1001)), nullptr, nullptr);
    CTagSelectCtl2 combo;
    if (!comboWindow || !combo.Initialize(1001, &page))
        return Finish("the combo could not be made");
    combo.SetSource(file, "");
    bool shown = false;
    std::string unwritten; // why the picture could not be written, empty when it was
    ModalLoopHook previous = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::Dialog && loop.window) {
            if (QWidget* widget = WidgetFromHandle(loop.window)) {
                shown = true;
                unwritten = qxgdi::WritePngFile(widget->grab().toImage(), out);
            }
        }
        return IDCANCEL;
    });
    combo.Browse();
    SetModalLoopHook(previous);
    const CString error = combo.GetLoadError();
    page.DestroyWindow();
    if (!error.IsEmpty())
        return Finish(error);
    if (!shown) {
        std::fprintf(stderr, "tagbrowse: the tree dialog did not open: nothing to show\n");
        return kFailed;
    }
    if (!unwritten.empty()) {
        std::fprintf(stderr, "tagbrowse: %s\n", qxtool::CannotWrite(out, unwritten.c_str()).c_str());
        return kFailed;
    }
    return 0;
}

int Resolve(const char* file, const char* name, const char* typeText)
{
    if (std::strlen(typeText) != 1 || typeText[0] < '0' || typeText[0] > '4')
        return Usage(stderr, std::string("bad TYPE: '") + typeText + "', 0 to 4");
    int status = kFailed;
    const CString line = ResolveLoggedTagLine(file, name, typeText[0] - '0', status);
    std::printf("%s\n", line.GetString());
    if (status != 0) {
        const std::string why = line.GetString();
        std::fprintf(stderr, "tagbrowse: %s\n", why.rfind("error ", 0) == 0 ? why.c_str() + 6 : why.c_str());
    }
    return status;
}

// Without the file type's component in the registry store every listing fails with "no tag
// browser": the reason and, for the stand-in's device type, the command that registers it.
bool TagBrowserRegistered(const char* file)
{
    const CString type = StationFileDeviceType(file);
    if (type.IsEmpty())
        return true; // the listing says what the file's name lacks
    const CString progId = GetTagBrowserProgID(type);
    CLSID clsid{};
    if (progId.IsEmpty() || progId[0] == '{' || SUCCEEDED(CLSIDFromProgID(progId.GetString(), &clsid)))
        return true;
    std::printf("error the tag browser %s is not registered\n", progId.GetString());
    std::fprintf(stderr,
                 "tagbrowse: the tag browser %s of the device type %s is not registered; the controls find "
                 "it through the registry store\n",
                 progId.GetString(), type.GetString());
    if (progId == QX_TAGBROWSER_PROGID)
        std::fprintf(stderr, "tagbrowse: register it with: %s\n", qxtool::RegisterCommand("libqxtagbrowse.so").c_str());
    else
        std::fprintf(stderr, "tagbrowse: register the component library of %s with qxregsvr\n", progId.GetString());
    return false;
}

} // namespace

static int ToolMain(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tagbrowse (Quorix) %s\n", QX_VERSION);
        return 0;
    }
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return Usage(stdout);
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != 0)
            return Usage(stderr, std::string("unknown option '") + argv[i] + "'");
    const std::string command = argc > 1 ? argv[1] : "";
    if (command != "tags" && command != "logged" && command != "png" && command != "resolve")
        return Usage(stderr, command.empty() ? "give a command" : "unknown command '" + command + "'");
    if (!((command == "tags" && argc == 3) || (command == "logged" && (argc == 3 || argc == 4)) ||
          (command == "png" && argc == 4) || (command == "resolve" && argc == 5)))
        return Usage(stderr, "wrong number of arguments for " + command);
    if (!TagBrowserRegistered(argv[2]))
        return kFailed;
    if (command == "resolve")
        return Resolve(argv[2], argv[3], argv[4]);
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    LoadLanguageDll(-1);
    if (command == "tags")
        return Tags(argv[2]);
    if (command == "logged")
        return Logged(argv[2], argc == 4 ? argv[3] : nullptr);
    return Picture(argv[2], argv[3]);
}

// Output that never reached standard output is a failure of the run.
int main(int argc, char** argv)
{
    return qxtool::OutputStatus("tagbrowse", ToolMain(argc, argv));
}
