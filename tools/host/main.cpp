// qxhost [OPTIONS] DOCUMENT: the container that stands in for a browser. It hosts the viewer
// control "Dellora.OrvaneView.1" in a window on a page of its own, gives it DOCUMENT (a form's
// URL, a path, or a unit's address host:port, whose start page it opens) and shows it; with
// --png it runs headless until the form is ready and writes the control's pixels.
#include "../common/toolsupport.h"
#include "hostedprint.h"
#include "hostloop.h"
#include "hostpage.h"
#include "pageinput.h"
#include "pagemode.h"
#include "qxversion.h"

#include "../../util/glimmarviewdoc.h"

#include "ui/modal.h"
#include "ui/olecontrol.h"
#include "ui/olectl.h"
#include "ui/winhook.h"
#include "ui/winthread.h"

#include "base/modalobserver.h"
#include "base/timebase.h"
#include "base/trace.h"
#include "com/objbase.h"
#include "com/variant.h"

#include <QApplication>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char kViewerProgId[] = "Dellora.OrvaneView.1";
constexpr DISPID kDocumentPathDispid = 1;
// What the viewer's document worker posts back to its view when a message (the connection's
// open, the logon) completed: the host watches for it to know communication has settled.
constexpr UINT kCommMessageComplete = 0x8005;
constexpr UINT kControlId = 1;
// How long a logon may follow the connection's open before the form counts as settled without.
constexpr uint64_t kLogonWaitMs = 5000;
// The status of a form that read nothing: its connection did not open, or its unit answered
// none of what the form asked (the page mode's too).
constexpr int kReadNothingStatus = 5;
// The viewer's menu commands that hand the connection to its worker (on/off, reload): what
// follows is awaited until the worker completed a message, however long a loaded machine makes
// it wait before it starts.
constexpr INT_PTR kMenuCommOnOff = 32808;
constexpr INT_PTR kMenuReload = 32780;

const char kUsage[] =
    "usage: qxhost [OPTIONS] DOCUMENT\n"
    "       qxhost --page FILE [--run-ms N] [--png FILE] [--print NAME.PROP] [--call NAME.METHOD]\n"
    "                          [--properties NAME] [--events] [--answer ok|cancel] [--size WxH]\n"
    "       qxhost --version | --help\n"
    "  DOCUMENT            a form's URL (http, https, file), a path, or a unit's address host:port\n"
    "  --param NAME=VALUE  a parameter of the control (DOCUMENT is DocumentPath)\n"
    "  --location URL      the page's address (default: the document's; a path's file:// URL)\n"
    "  --no-page           no page around the control\n"
    "  --cookie TEXT       the page's cookie\n"
    "  --border VALUE      the border attribute of the page's \"Orvane\" element\n"
    "  --size WxH          the control's size (800x600)\n"
    "  --png FILE          headless: wait until ready, settle, act, write the control's pixels\n"
    "  --settle MS         quiet time before the picture and after each click or step (500)\n"
    "  --click X,Y         with --png, a click at control coordinates (repeatable)\n"
    "  --rclick X,Y        a right click there, in the order of the clicks (repeatable)\n"
    "  --answer ok|cancel  what boxes and dialogs are answered (cancel)\n"
    "  --input FILE        with --png, steps run after the clicks: click|dblclick|rclick X Y,\n"
    "                      drag X1 Y1 X2 Y2, key NAME [shift] [ctrl], type TEXT, wait MS, close;\n"
    "                      and answers to the form's dialogs (dialog ID ACTION... [hold]) and\n"
    "                      menus (menu ID [hold]), each the next one shown; box hold: the next\n"
    "                      message box stays up while the steps not yet run run, then takes\n"
    "                      --answer (a held dialog or menu then takes its answer)\n"
    "  --events            print readystate N, navigate URL, box TEXT, dialog ID, menu ID TEXT,\n"
    "                      modal on|off, beep\n"
    "  --print CLASS.PROP  with --png: CLASS.PROP=VALUE of the form's first control of that class\n"
    "  --timeout MS        how long to wait for ready (20000)\n"
    "Status: 0; 1 no control or no picture written; 2 usage; 3 not ready in time; 4 a --print\n"
    "that found nothing or a key step with no window to take it; 5 with --png, the form did not\n"
    "load, or it read nothing: its connection did not open or its unit answered none of what it\n"
    "asked (the reason printed), when nothing else failed.\n";

struct SOptions
{
    std::string document;
    std::vector<std::pair<std::string, std::string>> params;
    std::optional<std::string> location;
    bool noPage = false;
    std::string cookie;
    std::optional<std::string> border;
    int width = 800;
    int height = 600;
    std::string png;
    DWORD settle = 500;
    // --click and --rclick as steps, in the order given; the first as given, for a refusal.
    std::vector<qxhost::SInputStep> clicks;
    std::string firstClick;
    bool answerOk = false;
    bool answerGiven = false;
    bool events = false;
    DWORD timeout = 20000;
    std::vector<std::string> prints;
    std::string input;
};

bool ParseNumber(const std::string& text, long low, long high, long& value)
{
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

bool ParsePair(const std::string& text, char separator, long low, long high, long& first, long& second)
{
    const size_t at = text.find(separator);
    return at != std::string::npos && ParseNumber(text.substr(0, at), low, high, first) &&
           ParseNumber(text.substr(at + 1), low, high, second);
}

// FALSE with a message for a usage error.
bool ParseOptions(int argc, char** argv, SOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string text;
        long a = 0, b = 0;
        if (arg == "--no-page") {
            options.noPage = true;
        } else if (arg == "--events") {
            options.events = true;
        } else if (arg == "--param") {
            if (!value(text))
                return false;
            const size_t equals = text.find('=');
            if (equals == 0 || equals == std::string::npos) {
                error = "--param takes NAME=VALUE";
                return false;
            }
            options.params.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        } else if (arg == "--location") {
            if (!value(text))
                return false;
            options.location = text;
        } else if (arg == "--cookie") {
            if (!value(options.cookie))
                return false;
        } else if (arg == "--border") {
            if (!value(text))
                return false;
            options.border = text;
        } else if (arg == "--size") {
            if (!value(text))
                return false;
            if (!ParsePair(text, 'x', 1, 8192, a, b)) {
                error = "--size takes WxH, each 1 to 8192";
                return false;
            }
            options.width = int(a);
            options.height = int(b);
        } else if (arg == "--png") {
            if (!value(options.png))
                return false;
        } else if (arg == "--input") {
            if (!value(options.input))
                return false;
        } else if (arg == "--print") {
            std::string className, property;
            if (!value(text))
                return false;
            if (!qxhost::SplitClassProperty(text, className, property)) {
                error = "--print takes CLASS.PROP";
                return false;
            }
            options.prints.push_back(text);
        } else if (arg == "--settle" || arg == "--timeout") {
            if (!value(text))
                return false;
            if (!ParseNumber(text, 0, 3600000, a)) {
                error = arg + " takes milliseconds";
                return false;
            }
            (arg == "--settle" ? options.settle : options.timeout) = DWORD(a);
        } else if (arg == "--click" || arg == "--rclick") {
            if (!value(text))
                return false;
            if (!ParsePair(text, ',', 0, 8191, a, b)) {
                error = arg + " takes X,Y";
                return false;
            }
            qxhost::SInputStep click;
            click.kind = arg == "--rclick" ? qxhost::EInputKind::RClick : qxhost::EInputKind::Click;
            click.x = a;
            click.y = b;
            options.clicks.push_back(click);
            if (options.firstClick.empty())
                options.firstClick = arg;
        } else if (arg == "--answer") {
            if (!value(text))
                return false;
            if (text != "ok" && text != "cancel") {
                error = "--answer takes ok or cancel";
                return false;
            }
            options.answerOk = text == "ok";
            options.answerGiven = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else if (options.document.empty()) {
            options.document = arg;
        } else {
            error = "one document only";
            return false;
        }
    }
    if (options.document.empty()) {
        error = "no document";
        return false;
    }
    return true;
}

// What only a run with --png makes (a print of the control, a click, an input file's action
// step) is refused without it: the window would run on with it never made. Empty when nothing
// asks for it.
std::string NeedsPng(const SOptions& options, const std::vector<qxhost::SInputStep>& actions)
{
    if (!options.png.empty())
        return {};
    if (!options.prints.empty())
        return "--print needs --png";
    if (!options.clicks.empty())
        return options.firstClick + " needs --png";
    if (!actions.empty())
        return options.input + ": line " + std::to_string(actions.front().line) +
               ": steps other than answers need --png";
    return {};
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    return text.size() >= length && std::equal(prefix, prefix + length, text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    const size_t length = std::strlen(suffix);
    return text.size() >= length &&
           std::equal(suffix, suffix + length, text.end() - long(length), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool IsWebUrl(const std::string& text)
{
    return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

// host:port, as a user names a unit: no folder, a port of digits.
bool IsUnitAddress(const std::string& text)
{
    const size_t colon = text.rfind(':');
    long port = 0;
    return colon != std::string::npos && colon > 0 && text.find('/') == std::string::npos &&
           ParseNumber(text.substr(colon + 1), 1, 65535, port);
}

// The document as the control is given it, and the address a page around it would have.
// A local file's address: its path with what a URL would read otherwise (%, #, ?, blanks,
// controls, bytes above 0x7E) as %XX.
std::string FileUrl(const std::string& path)
{
    std::string url = "file://";
    for (const unsigned char c : path) {
        if (c <= 0x20 || c >= 0x7F || c == '%' || c == '#' || c == '?') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", unsigned(c));
            url += escaped;
        } else {
            url += char(c);
        }
    }
    return url;
}

// The control's DocumentPath and the page's address. A page without an address counts as a
// remote one, which reaches no file: a form of a local file is opened by a page beside it.
void ResolveDocument(const std::string& document, std::string& path, std::string& pageUrl)
{
    if (IsWebUrl(document) || StartsWithNoCase(document, "file://")) {
        path = document;
        pageUrl = document;
    } else if (IsUnitAddress(document)) {
        path = "http://" + document + "/";
        pageUrl = path;
    } else {
        std::error_code ignored;
        path = std::filesystem::absolute(document, ignored).lexically_normal().string();
        pageUrl = FileUrl(path);
    }
}

// The window's title: the form's name, the last part of its path or address (a unit's start
// page: the unit's address).
std::string WindowTitle(const std::string& document)
{
    std::string name;
    if (IsWebUrl(document) || StartsWithNoCase(document, "file://")) {
        name = document.substr(0, document.find_first_of("?#"));
        name.erase(0, name.find("://") + 3);
        while (name.size() > 1 && name.back() == '/')
            name.pop_back();
        name.erase(0, name.rfind('/') + 1);
    } else {
        name = std::filesystem::path(document).filename().string();
    }
    return (name.empty() ? document : name) + " - qxhost";
}

// A form's address as a page's open gives it: the forms the viewer opens.
bool IsFormUrl(const std::string& url)
{
    std::string bare = url.substr(0, url.find_first_of("?#"));
    return EndsWithNoCase(bare, ".dfn") || EndsWithNoCase(bare, ".svk") || EndsWithNoCase(bare, "/");
}

void PrintEvent(const SOptions& options, const std::string& line)
{
    if (!options.events)
        return;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// With --events, each item of a popup menu about to show: `menu ID TEXT` (separators and
// submenus left out).
void PrintMenu(const SOptions& options, HMENU menu)
{
    const int count = menu ? GetMenuItemCount(menu) : 0;
    for (int i = 0; i < count; ++i) {
        const UINT id = GetMenuItemID(menu, i);
        if (id == 0 || id == UINT(-1))
            continue;
        char text[256] = {};
        GetMenuStringA(menu, UINT(i), text, int(sizeof text), MF_BYPOSITION);
        PrintEvent(options, "menu " + std::to_string(id) + " " + text);
    }
}

// The host's window: the control fills it; it reports the control's ready state and the
// control's modal dialogs (the site disables it while one is up).
class CHostFrame : public qxhost::CInputFrame
{
public:
    explicit CHostFrame(const SOptions& options) : m_options(options) {}

    LONG readyState = -1;
    COleControlSite* site = nullptr;

    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override
    {
        if (code != int(CN_EVENT))
            return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
        auto* event = static_cast<AFX_EVENT*>(extra);
        if (event->m_dispid == DISPID_READYSTATECHANGE && event->m_pDispParams->cArgs == 1) {
            VARIANT state;
            VariantInit(&state);
            if (SUCCEEDED(VariantChangeType(&state, &event->m_pDispParams->rgvarg[0], 0, VT_I4))) {
                readyState = state.lVal;
                PrintEvent(m_options, "readystate " + std::to_string(readyState));
            }
            VariantClear(&state);
        }
        return TRUE;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_ENABLE:
            PrintEvent(m_options, wParam ? "modal off" : "modal on");
            break;
        case WM_SETFOCUS:
            // The frame's focus is its page's, as a browser keeps it: activated again (a box the
            // control showed has gone, the window layer having taken the focus with the disabled
            // frame), it hands it back to the control, so the operator's keys reach the form.
            if (site && site->GetWindow() && ::IsWindowEnabled(site->GetWindow())) {
                ::SetFocus(site->GetWindow());
                return 0;
            }
            break;
        case WM_SIZE:
            if (site && site->GetWindow())
                site->SetRect(CRect(0, 0, LOWORD(lParam), HIWORD(lParam)));
            break;
        default:
            break;
        }
        return CInputFrame::WindowProc(message, wParam, lParam);
    }

private:
    const SOptions& m_options;
};

// The viewer tells that a form did not download or did not open in a box with a stop or warning
// icon that names the form's address. Until the form settled, the first such box is the load's
// failure; the control's ready state says complete either way.
bool g_loading = true;
std::string g_loadFailure;
std::string g_formAddress;

bool IsLoadFailureBox(const SModalLoop& loop)
{
    const UINT icon = loop.type & MB_ICONMASK;
    return loop.kind == EModalKind::MessageBox && (icon == MB_ICONSTOP || icon == MB_ICONEXCLAMATION) &&
           !g_formAddress.empty() && loop.text.find(g_formAddress) != std::string::npos;
}

// A box's text on one line.
std::string OneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// An input's dialog answer named what its dialog has not: the run ends with 4.
bool g_answerMissing = false;

// Completions of the viewer's communication messages seen on this thread, and when.
int g_completions = 0;
uint64_t g_lastCompletion = 0;
// With a menu command that reaches the worker answered: the completions seen at the answer.
int g_completionsAtCommand = -1;
HHOOK g_hook = nullptr;

LRESULT WatchMessages(int code, WPARAM wParam, LPARAM lParam)
{
    if (code >= 0 && wParam == PM_REMOVE) {
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        if (msg && msg->message == kCommMessageComplete) {
            ++g_completions;
            g_lastCompletion = GetTickCount64();
        }
    }
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

// What a form that asked its unit something read, as the viewer control tells it: empty when the
// unit answered (or nothing was asked), else why it read nothing. What may still be answered (an
// open, a logon under way, a logon retry due) is awaited until the deadline: the driver ends each
// within its time-out, so the verdict waits for those events, never for a time of its own. A unit
// still awaited then, asked long enough before, read nothing in all the run gave it.
std::string FormReadNothing(CHostFrame& frame, uint64_t deadline)
{
    LONG state = kUnitNotAsked;
    std::string why;
    const auto asked = [&] {
        if (frame.closed || !frame.site ||
            !qxhost::AskUnitAnswers(frame.site->GetControlUnknown(), state, why))
            state = kUnitNotAsked;
        return state != kUnitAwaited;
    };
    qxhost::PumpUntil(asked, deadline);
    if (state == kUnitNotConnected)
        return "the form's connection did not open: " + why;
    if (state == kUnitSilent || (state == kUnitAwaited && !why.empty()))
        return "the form read nothing: " + why;
    return {};
}

HRESULT PutDocumentPath(IUnknown* control, const std::string& path)
{
    CComPtr<IDispatch> dispatch;
    if (!control || FAILED(control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
        return E_NOINTERFACE;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = BstrFromUtf8(path);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    const HRESULT hr = dispatch->Invoke(kDocumentPathDispid, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params,
                                        nullptr, nullptr, nullptr);
    VariantClear(&value);
    return hr;
}

int HostMain(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("qxhost (Quorix) %s\n", QX_VERSION);
        return 0;
    }
    if (qxtool::HelpAsked(argc, argv, kUsage))
        return 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--page") == 0)
            return qxhost::RunPageMode(argc, argv);
    }
    // --help anywhere, as the page mode takes it.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    SOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "qxhost: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    // The input file's dialog and menu answers, each taken by the next one shown, and its actions,
    // run after the clicks once the form settled.
    std::vector<qxhost::SInputStep> answers;
    std::vector<qxhost::SInputStep> actions = options.clicks;
    if (!options.input.empty()) {
        std::string text;
        std::vector<qxhost::SInputStep> steps;
        if (!qxhost::ReadBoundedFile(options.input, text))
            return 1;
        if (!qxhost::ParseInputFile(text, steps, error, qxhost::EInputHost::Form)) {
            std::fprintf(stderr, "qxhost: %s: %s\n", options.input.c_str(), error.c_str());
            return 2;
        }
        for (qxhost::SInputStep& step : steps) {
            const bool answer = step.kind == qxhost::EInputKind::Dialog ||
                                step.kind == qxhost::EInputKind::Menu ||
                                step.kind == qxhost::EInputKind::HoldBox;
            (answer ? answers : actions).push_back(std::move(step));
        }
    }
    if (const std::string missing = NeedsPng(options, actions); !missing.empty()) {
        std::fprintf(stderr, "qxhost: %s\n%s", missing.c_str(), kUsage);
        return 2;
    }
    const bool headless = !options.png.empty();

    std::string documentPath;
    std::string pageUrl;
    ResolveDocument(options.document, documentPath, pageUrl);
    // A folder given as the form reaches the viewer as a file whose read fails ("Seek failed"):
    // told as every tool tells a folder it was to read.
    if (!IsWebUrl(options.document) && !StartsWithNoCase(options.document, "file://") &&
        !IsUnitAddress(options.document) && std::filesystem::is_directory(documentPath)) {
        std::fprintf(stderr, "qxhost: the form did not load: cannot read %s: %s\n", options.document.c_str(),
                     std::strerror(EISDIR));
        return 5;
    }
    // A link file opens as the page itself: the control takes the page's address.
    const bool linkFile = EndsWithNoCase(documentPath.substr(0, documentPath.find_first_of("?#")), ".svk");
    std::vector<std::pair<std::string, std::string>> params = options.params;
    if (!linkFile)
        params.emplace_back("DocumentPath", documentPath);
    if (options.location)
        pageUrl = *options.location;
    g_formAddress = linkFile ? pageUrl : documentPath;

    if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(kViewerProgId, &clsid))) {
        std::fprintf(stderr, "qxhost: the viewer control %s is not registered (qxregsvr liborvaneview.so)\n",
                     kViewerProgId);
        return 1;
    }

    // What the page's window is asked; a form the page opens is loaded once the call returned.
    std::optional<std::string> pendingForm;
    // The script's entry that asked for it: a box its download tells counts among its boxes.
    CModalLoopToken pendingAsker;
    qxhost::SPageSettings page{pageUrl, options.cookie, options.border, options.answerOk};
    qxhost::CHostWindow* window = nullptr;
    if (!options.noPage) {
        window = qxhost::CreateHostPage(page, [&](const std::string& kind, const std::string& text) {
            if (kind == "alert" || kind == "confirm") {
                PrintEvent(options, "box " + text);
                return;
            }
            PrintEvent(options, "navigate " + text);
            if (kind == "open" && IsFormUrl(text)) {
                pendingForm = text;
                pendingAsker = TakeModalLoopToken();
            }
        });
    }

    // A key or click the form refuses is answered by a beep, as on a page.
    if (options.events)
        SetMessageBeepHandler([](UINT) {
            std::printf("beep\n");
            std::fflush(stdout);
        });
    // The first lines of the boxes shown, for a wait that ends on one.
    std::set<std::string> seenBoxes;
    // Runs the action steps not yet run; a held box runs them inside its loop.
    std::function<void()> runActions;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        // What follows an answer (the logon after its prompt) is awaited as after a completion.
        g_lastCompletion = GetTickCount64();
        if (loop.kind == EModalKind::MessageBox) {
            PrintEvent(options, "box " + loop.text);
            seenBoxes.insert("box " + loop.text.substr(0, loop.text.find('\n')));
            auto hold = std::find_if(answers.begin(), answers.end(), [](const qxhost::SInputStep& step) {
                return step.kind == qxhost::EInputKind::HoldBox;
            });
            if (hold != answers.end() && runActions) {
                answers.erase(hold);
                runActions();
                PrintEvent(options, "box answered");
                // What the answer brings is awaited from the answer on, not from the box.
                g_lastCompletion = GetTickCount64();
            }
        }
        if (g_loading && g_loadFailure.empty() && IsLoadFailureBox(loop))
            g_loadFailure = OneLine(loop.text);
        if (loop.kind == EModalKind::Dialog) {
            const UINT id = qxhost::DialogTemplateId(loop.window);
            PrintEvent(options, "dialog " + std::to_string(id));
            auto answer = std::find_if(answers.begin(), answers.end(), [&](const qxhost::SInputStep& step) {
                return step.kind == qxhost::EInputKind::Dialog && step.number == long(id);
            });
            if (answer != answers.end()) {
                const std::vector<qxhost::SDialogAction> actions = std::move(answer->actions);
                const bool hold = answer->hold;
                const int line = answer->line;
                answers.erase(answer);
                // Held: the action steps not yet run run while the dialog is up, then its answer.
                if (hold && runActions) {
                    runActions();
                    PrintEvent(options, "dialog answered");
                    g_lastCompletion = GetTickCount64();
                    if (!::IsWindow(loop.window))
                        return IDCANCEL;
                }
                std::string missing;
                const bool ended = qxhost::AnswerDialog(loop.window, actions, &missing);
                if (!missing.empty()) {
                    qxhost::TellMissing(options.input, line, "dialog " + std::to_string(id) + " has " + missing);
                    g_answerMissing = true;
                }
                if (ended)
                    return kModalContinue;
                // Its own actions left it up: answered as its operator answers it.
                if (hold && runActions)
                    return qxhost::AnswerHeldDialog(loop, options.answerOk);
            }
        }
        if (loop.kind == EModalKind::Menu) {
            PrintMenu(options, loop.menu);
            auto answer = std::find_if(answers.begin(), answers.end(), [](const qxhost::SInputStep& step) {
                return step.kind == qxhost::EInputKind::Menu;
            });
            if (answer != answers.end()) {
                INT_PTR command = INT_PTR(answer->number);
                const bool hold = answer->hold;
                // A command the menu does not offer is not handed to its owner: none is chosen.
                if (const std::string missing = qxhost::MissingInMenu(loop.menu, UINT(command)); !missing.empty()) {
                    qxhost::TellMissing(options.input, answer->line, "the menu has " + missing);
                    g_answerMissing = true;
                    command = 0;
                }
                answers.erase(answer);
                if (hold && runActions) {
                    runActions();
                    PrintEvent(options, "menu answered");
                    g_lastCompletion = GetTickCount64();
                }
                if (command == kMenuCommOnOff || command == kMenuReload)
                    g_completionsAtCommand = g_completions;
                return command;
            }
        }
        if (!headless && !options.answerGiven)
            return kModalContinue;
        // A dialog still up is answered as its operator answers it, by its own OK or Cancel: an
        // end code alone would leave it holding what it opened on, its OK's check never run.
        if (loop.kind == EModalKind::Dialog)
            return qxhost::AnswerHeldDialog(loop, options.answerOk);
        return qxhost::DefaultModalAnswer(loop, options.answerOk);
    });
    g_hook = SetWindowsHookExA(WH_GETMESSAGE, &WatchMessages, nullptr, GetCurrentThreadId());

    int status = 0;
    CHostFrame frame(options);
    RECT outer{0, 0, options.width, options.height};
    // Shown headless too: the offscreen platform draws it, and a hidden window's children are not drawn.
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    AdjustWindowRectEx(&outer, style, FALSE, 0);
    CWnd control;
    if (!frame.CreateEx(0, nullptr, WindowTitle(g_formAddress).c_str(), style, 0, 0, outer.right - outer.left,
                        outer.bottom - outer.top, nullptr, nullptr)) {
        std::fprintf(stderr, "qxhost: no window\n");
        status = 1;
    } else {
        frame.site = new COleControlSite(&frame);
        if (window) {
            IOleContainer* container = qxhost::HostPageContainer(window);
            frame.site->SetContainer(container);
            if (container)
                container->Release();
        }
        IPropertyBag* bag = CreatePropertyBag(params);
        const HRESULT hr =
            frame.site->CreateControl(&control, clsid, "viewer", WS_CHILD | WS_VISIBLE,
                                      CRect(0, 0, options.width, options.height), kControlId, bag);
        if (bag)
            bag->Release();
        if (FAILED(hr)) {
            std::fprintf(stderr, "qxhost: the viewer control could not be made (0x%08x)\n", unsigned(hr));
            frame.site->InternalRelease();
            frame.site = nullptr;
            status = 1;
        }
    }

    auto loadPending = [&] {
        if (pendingForm && frame.site) {
            const std::string form = *std::exchange(pendingForm, std::nullopt);
            frame.SetWindowText(WindowTitle(form).c_str());
            CModalLoopAskerScope asked(std::exchange(pendingAsker, CModalLoopToken()));
            PutDocumentPath(frame.site->GetControlUnknown(), form);
        }
    };
    // Quiet: settle ms passed since the later of start and the last completed message. Once
    // communication started (the open completed) the logon follows: with only the open seen,
    // quiet takes at least kLogonWaitMs, so that a slow logon is not taken for none.
    auto settle = [&](uint64_t deadline) {
        const uint64_t start = GetTickCount64();
        const bool settled = qxhost::PumpUntil(
            [&] {
                if (frame.closed)
                    return true;
                if (g_completionsAtCommand >= 0 && g_completions <= g_completionsAtCommand)
                    return false;
                // A form the page's open loads (a link clicked, a script's open) is what the
                // step started too: awaited until it is in, however long its download takes.
                if (pendingForm || frame.readyState != READYSTATE_COMPLETE)
                    return false;
                const uint64_t since = std::max(start, g_lastCompletion);
                const uint64_t quiet =
                    g_completions == 1 ? std::max<uint64_t>(options.settle, kLogonWaitMs) : options.settle;
                return GetTickCount64() - since >= quiet;
            },
            deadline, loadPending);
        g_completionsAtCommand = -1;
        return settled;
    };

    // Each action settles as the form did: what it started (a write, a reload) is awaited.
    qxhost::CInputSender input(frame, [&] { return settle(GetTickCount64() + options.timeout); });
    // A key step with no window to take it is told; the steps go on, the picture is written.
    bool keyless = false;
    // A close step ended the run as a user's close does: no picture.
    bool closedByStep = false;
    size_t nextAction = 0;
    std::function<void(const qxhost::SInputStep&, const std::string&)> runAction;
    // A hold's line: the next step is held open, the steps after it (up to a `hold end`) run
    // inside its wait.
    int holdLine = 0;
    int heldDepth = 0;
    runActions = [&] {
        while (headless && status == 0 && nextAction < actions.size() && !frame.closed) {
            const size_t i = nextAction++;
            const qxhost::SInputStep& step = actions[i];
            if (step.kind == qxhost::EInputKind::Hold) {
                holdLine = step.line;
                continue;
            }
            if (step.kind == qxhost::EInputKind::HoldEnd) {
                if (heldDepth > 0)
                    return;
                continue;
            }
            const std::string which = step.line ? options.input + ": line " + std::to_string(step.line)
                                                : "click " + std::to_string(i + 1);
            const int held = std::exchange(holdLine, 0);
            const auto inside = [&] {
                ++heldDepth;
                runActions();
                --heldDepth;
            };
            if (held && !frame.RunHeld([&] { runAction(step, which); }, inside, options.events)) {
                std::fprintf(stderr, "qxhost: %s: line %d: the step held never waited\n",
                             options.input.c_str(), held);
                status = status ? status : 4;
            } else if (!held) {
                runAction(step, which);
            }
        }
    };
    runAction = [&](const qxhost::SInputStep& step, const std::string& which) {
        {
            HWND control = frame.site->GetWindow();
            bool settled = true;
            switch (step.kind) {
            case qxhost::EInputKind::Wait:
                qxhost::PumpUntil(
                    [&] { return frame.closed || (!step.text.empty() && seenBoxes.count(step.text) != 0); },
                    GetTickCount64() + uint64_t(step.number), loadPending);
                break;
            case qxhost::EInputKind::Close:
                closedByStep = true;
                frame.PostMessage(WM_CLOSE, 0, 0);
                settled = qxhost::PumpUntil([&] { return frame.closed; }, GetTickCount64() + options.timeout);
                break;
            case qxhost::EInputKind::Key:
            case qxhost::EInputKind::Type:
                if (!input.KeyTarget()) {
                    std::fprintf(stderr, "qxhost: %s: no window has the focus and nothing was clicked\n",
                                 which.c_str());
                    keyless = true;
                    break;
                }
                settled = input.Keys(step);
                break;
            case qxhost::EInputKind::Drag:
                settled = input.Drag(control, POINT{LONG(step.x), LONG(step.y)},
                                     POINT{LONG(step.x2), LONG(step.y2)});
                break;
            default:
                settled = input.Click(control, POINT{LONG(step.x), LONG(step.y)}, step.kind);
                break;
            }
            if (!settled && !frame.closed) {
                std::fprintf(stderr, "qxhost: the form did not settle after %s\n", which.c_str());
                status = 3;
            }
        }
    };

    if (status == 0 && headless) {
        const uint64_t deadline = GetTickCount64() + options.timeout;
        if (!qxhost::PumpUntil([&] { return frame.closed || frame.readyState == READYSTATE_COMPLETE; },
                               deadline, loadPending) ||
            !settle(deadline)) {
            std::fprintf(stderr, "qxhost: the form was not ready within %lu ms\n",
                         static_cast<unsigned long>(options.timeout));
            status = 3;
        }
        // Boxes after this are the form's own doing (a click, a script), not its load.
        g_loading = false;
        runActions();
        if (status == 0 && !closedByStep) {
            const std::string why =
                qxhost::SaveWindowPicture(frame.site ? frame.site->GetWindow() : nullptr, options.png);
            if (!why.empty()) {
                std::fprintf(stderr, "qxhost: cannot write %s: %s\n", options.png.c_str(), why.c_str());
                status = 1;
            }
            for (const std::string& request : options.prints) {
                std::string why;
                if (qxhost::PrintHostedProperty(frame.site->GetWindow(), request, why))
                    continue;
                std::fflush(stdout);
                std::fprintf(stderr, "qxhost: %s could not be read%s\n", request.c_str(), why.c_str());
                if (status == 0)
                    status = 4;
            }
            if (keyless && status == 0)
                status = 4;
            // The picture shows what the viewer shows of a failed load; the status tells it.
            if (!g_loadFailure.empty()) {
                std::fprintf(stderr, "qxhost: the form did not load: %s\n", g_loadFailure.c_str());
                status = 5;
            } else if (const std::string nothing = FormReadNothing(frame, GetTickCount64() + options.timeout);
                       !nothing.empty()) {
                // A form that shows nothing of its unit ran for nothing: the run says so.
                std::fflush(stdout);
                std::fprintf(stderr, "qxhost: %s\n", nothing.c_str());
                status = status ? status : kReadNothingStatus;
            }
            std::fflush(stdout);
        }
    } else if (status == 0) {
        qxhost::PumpUntil([&] { return frame.closed; }, 0, loadPending);
    }
    if (g_answerMissing && status == 0)
        status = 4;
    qxhost::TellUnusedAnswers(options.input, answers);

    if (frame.site) {
        frame.site->DestroyControl();
        frame.site->InternalRelease();
        frame.site = nullptr;
    }
    if (frame.m_hWnd)
        frame.DestroyWindow();
    // What the control left for its loop (a view closed under its script goes there) runs, as a
    // browser's loop runs it.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    qxhost::ReleaseHostPage(window);
    if (g_hook)
        UnhookWindowsHookEx(g_hook);
    SetModalLoopHook(nullptr);
    SetMessageBeepHandler(nullptr);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    return qxtool::OutputStatus("qxhost", HostMain(argc, argv));
}
