// qxhost --page: a page of controls as a browser places them (pagemode.h).
#include "pagemode.h"
#include "hostloop.h"
#include "pageinput.h"

#include "../../util/glimmarviewdoc.h"

#include "gridctl/ugmessages.h"

#include "ui/commctrl.h"
#include "ui/dialog.h"
#include "ui/help.h"
#include "ui/listview.h"
#include "ui/modal.h"
#include "ui/olecontrol.h"
#include "ui/olectl.h"
#include "ui/propframe.h"
#include "ui/shell.h"
#include "ui/tabctrl.h"

#include "base/textorigin.h"
#include "base/timebase.h"
#include "base/trace.h"
#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/objbase.h"
#include "com/propbag.h"
#include "com/variant.h"
#include "kernel/sync.h"

#include <QApplication>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace qxhost {

namespace {

// A page decides these counts: bounded, so that no page file exhausts the host.
constexpr size_t kMaxControls = 64;
constexpr size_t kMaxParams = 256;
constexpr size_t kMaxLine = 4096;
constexpr long kMaxCoordinate = 8192;
constexpr UINT kFirstControlId = 0x7000;
// How long a mouse resting on a cell waits for its tip (the tip comes after half a second).
constexpr uint64_t kTipWaitMs = 5000;
constexpr uint64_t kCloseWaitMs = 20000;
// The control module's engine tells a connection that did not open in boxes of its strings: why
// the port did not open (its name, the code and the driver's text for it), and, when the engine
// control started it, that the connection could not be opened (alone when the port sharing
// server itself could not be made).
constexpr UINT kEnginePortFailedId = 272;
constexpr UINT kEngineOpenFailedId = 262;
// The status of a page that read nothing: its engine did not connect, or its unit answered
// none of its reads.
constexpr int kReadNothingStatus = 5;

bool ParseLong(const std::string& text, long low, long high, long& value)
{
    if (text.empty() || text.size() > 9)
        return false;
    const size_t digits = text[0] == '-' ? 1 : 0;
    if (digits == text.size() || !std::all_of(text.begin() + long(digits), text.end(), ::isdigit))
        return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

bool IsName(const std::string& text)
{
    return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
    });
}

struct SOptions
{
    std::string page;
    long runMs = -1;
    std::string png;
    std::vector<SMemberRequest> prints;
    std::vector<std::string> calls;
    std::vector<SMemberRequest> sets;
    std::string input;
    std::vector<SEventAnswer> eventAnswers;
    std::string properties;
    bool events = false;
    bool answerOk = false;
    bool help = false; // --help: the usage, nothing run
    int width = 800;
    int height = 600;
};

const char kUsage[] =
    "usage: qxhost --page FILE [OPTIONS]\n"
    "  --run-ms N          run N ms, then end\n"
    "  --png FILE          write the page's pixels (the property frame's with --properties)\n"
    "  --set NAME.PROP=VALUE  put the property after loading (repeatable, in order)\n"
    "  --input FILE        run the file's steps after loading\n"
    "  --on NAME.EVENT ARG=VALUE  the event's by-reference argument takes VALUE\n"
    "  --print NAME.PROP   print NAME.PROP=VALUE at the end (repeatable; NAME.PROP(I,J) indexed)\n"
    "  --call NAME.METHOD  call the method at the end, print NAME.METHOD=RESULT (repeatable)\n"
    "  --properties NAME   show the control's property frame\n"
    "  --events            print event NAME EVENT, box TEXT, beep and help\n"
    "  --answer ok|cancel  what boxes and dialogs are answered (cancel)\n"
    "  --size WxH          the page's size (800x600)\n"
    "  --help              this usage, nothing run (status 0)\n"
    "Status: 0; 1 a file not read, a control not made or no picture written; 2 usage, a bad\n"
    "page or input file, an option naming a control the page has not; 4 a put, call, print or step\n"
    "that failed, an --on answer its event had no argument for; 5 the page read nothing: its\n"
    "engine did not connect or its unit answered nothing (the reason printed), when nothing else\n"
    "failed.\n";

bool ParseOptions(int argc, char** argv, SOptions& options, std::string& error)
{
    // --help anywhere is the usage asked for, whatever else the line holds.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            options.help = true;
            return true;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--events") {
            options.events = true;
            continue;
        }
        // An option known or not is told as that wherever it stands, the last one too.
        static const char* const valued[] = {"--page", "--run-ms", "--png",        "--print",  "--set", "--call",
                                             "--input", "--on",    "--properties", "--answer", "--size"};
        if (std::find(std::begin(valued), std::end(valued), arg) == std::end(valued)) {
            error = "unknown option " + arg;
            return false;
        }
        if (!value(text)) {
            error = arg + " takes a value";
            return false;
        }
        long number = 0;
        if (arg == "--page") {
            options.page = text;
        } else if (arg == "--run-ms") {
            if (!ParseLong(text, 0, 86400000, number)) {
                error = "--run-ms takes 0 to 86400000";
                return false;
            }
            options.runMs = number;
        } else if (arg == "--png") {
            options.png = text;
        } else if (arg == "--print" || arg == "--set") {
            SMemberRequest request;
            if (arg == "--set" ? !ParseSetArgument(text, request, error)
                               : !ParseMemberRequest(text, false, request, error)) {
                error = arg + ": " + error;
                return false;
            }
            (arg == "--print" ? options.prints : options.sets).push_back(std::move(request));
        } else if (arg == "--call") {
            if (text.find('.') == std::string::npos) {
                error = arg + " takes NAME.MEMBER";
                return false;
            }
            options.calls.push_back(text);
        } else if (arg == "--input") {
            options.input = text;
        } else if (arg == "--on") {
            SEventAnswer answer;
            if (i + 1 >= argc || !ParseEventAnswer(text, argv[i + 1], answer, error)) {
                if (error.empty())
                    error = "--on takes NAME.EVENT ARG=VALUE";
                return false;
            }
            ++i;
            options.eventAnswers.push_back(std::move(answer));
        } else if (arg == "--properties") {
            options.properties = text;
        } else if (arg == "--answer") {
            if (text != "ok" && text != "cancel") {
                error = "--answer takes ok or cancel";
                return false;
            }
            options.answerOk = text == "ok";
        } else if (arg == "--size") {
            const size_t x = text.find('x');
            long w = 0, h = 0;
            if (x == std::string::npos || !ParseLong(text.substr(0, x), 1, kMaxCoordinate, w) ||
                !ParseLong(text.substr(x + 1), 1, kMaxCoordinate, h)) {
                error = "--size takes WxH, each 1 to 8192";
                return false;
            }
            options.width = int(w);
            options.height = int(h);
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (options.page.empty()) {
        error = "no page file";
        return false;
    }
    return true;
}

// A put, call or add the page refused, said on standard error as the run's reason for status 4
// (its line on standard output stays for scripts that read it).
void StepFailed(const std::string& what, HRESULT hr, const std::string& said)
{
    std::fprintf(stderr, "qxhost: %s%s\n", what.c_str(), RefusalReason(hr, said).c_str());
}

// A put or call the page refused: its line, why (the control's text, else the component layer's
// words) and the run's reason on standard error.
void TellRefused(const std::string& step, const std::string& text, HRESULT hr, std::string said)
{
    if (said.empty())
        said = ComponentRefusalText(hr);
    std::printf("error %s 0x%08X\n", text.c_str(), unsigned(hr));
    if (!said.empty())
        std::printf("errortext %s %s\n", text.c_str(), said.c_str());
    std::fflush(stdout);
    StepFailed("the " + step + " of " + text + " failed", hr, said);
}

// A command-line or input-file value as a VARIANT: a whole number that fits 32 bits is VT_I4,
// another number VT_R8, a quoted text the text without its quotes, anything else the text.
void MakeArgument(const std::string& text, VARIANT& value)
{
    VariantInit(&value);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        value.vt = VT_BSTR;
        value.bstrVal = BstrFromUtf8(text.substr(1, text.size() - 2));
        return;
    }
    const char* first = text.data();
    const char* last = first + text.size();
    long long whole = 0;
    auto integer = std::from_chars(first, last, whole);
    if (!text.empty() && integer.ec == std::errc() && integer.ptr == last && whole >= INT32_MIN &&
        whole <= INT32_MAX) {
        value.vt = VT_I4;
        value.lVal = LONG(whole);
        return;
    }
    double real = 0;
    auto number = std::from_chars(first, last, real);
    if (!text.empty() && number.ec == std::errc() && number.ptr == last && std::isfinite(real)) {
        value.vt = VT_R8;
        value.dblVal = real;
        return;
    }
    value.vt = VT_BSTR;
    value.bstrVal = BstrFromUtf8(text);
}

// Gives a by-reference argument the value, changed to the argument's type; FALSE when it cannot.
bool AssignByReference(VARIANT& target, const std::string& text)
{
    if (!(target.vt & VT_BYREF) || !target.byref)
        return false;
    const VARTYPE type = VARTYPE(target.vt & ~VT_BYREF);
    VARIANT given;
    MakeArgument(text, given);
    bool done = false;
    if (type == VT_VARIANT) {
        done = SUCCEEDED(VariantClear(target.pvarVal)) && SUCCEEDED(VariantCopy(target.pvarVal, &given));
    } else {
        VARIANT changed;
        VariantInit(&changed);
        if (SUCCEEDED(VariantChangeType(&changed, &given, 0, type))) {
            if (type == VT_BSTR) {
                SysFreeString(*target.pbstrVal);
                *target.pbstrVal = changed.bstrVal;
                changed.vt = VT_EMPTY;
                done = true;
            } else {
                size_t size = 0;
                switch (type) {
                case VT_I1:
                case VT_UI1:
                    size = 1;
                    break;
                case VT_I2:
                case VT_UI2:
                case VT_BOOL:
                    size = 2;
                    break;
                case VT_I4:
                case VT_UI4:
                case VT_INT:
                case VT_UINT:
                case VT_R4:
                case VT_ERROR:
                    size = 4;
                    break;
                case VT_I8:
                case VT_UI8:
                case VT_R8:
                case VT_DATE:
                case VT_CY:
                    size = 8;
                    break;
                default:
                    break;
                }
                if (size) {
                    std::memcpy(target.byref, &changed.llVal, size);
                    done = true;
                }
            }
        }
        VariantClear(&changed);
    }
    VariantClear(&given);
    return done;
}

// The page's window: ambient properties for its controls, their events.
class CPageFrame : public CInputFrame
{
public:
    CPageFrame(const SPageFile& page, bool events, const std::vector<SEventAnswer>& answers)
        : m_page(page), m_events(events), m_answers(answers)
    {
    }

    std::map<UINT, std::string> names;
    std::set<std::string> seen; // "NAME EVENT" of each event fired
    std::map<std::string, long> fired; // how often each "NAME EVENT" fired
    bool answerUnfit = false; // an --on answer its event had no argument for

    BOOL OnAmbientProperty(COleControlSite* site, DISPID id, VARIANT* value) override
    {
        if (id == DISPID_AMBIENT_USERMODE) {
            value->vt = VT_BOOL;
            value->boolVal = m_page.userMode ? VARIANT_TRUE : VARIANT_FALSE;
            return TRUE;
        }
        if (id == DISPID_AMBIENT_LOCALEID) {
            value->vt = VT_I4;
            value->lVal = LONG(m_page.locale);
            return TRUE;
        }
        return CWnd::OnAmbientProperty(site, id, value);
    }

    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override
    {
        if (code != int(CN_EVENT))
            return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
        auto* event = static_cast<AFX_EVENT*>(extra);
        auto name = names.find(id);
        if (name == names.end())
            return TRUE;
        seen.insert(name->second + " " + EventName(event->m_dispid));
        ++fired[name->second + " " + EventName(event->m_dispid)];
        if (m_events) {
            std::printf("event %s %s\n", name->second.c_str(), EventName(event->m_dispid).c_str());
            std::fflush(stdout);
        }
        DISPPARAMS* params = event->m_pDispParams;
        for (const SEventAnswer& answer : m_answers) {
            if (answer.control != name->second || answer.dispid != event->m_dispid || !params)
                continue;
            // The arguments arrive last first.
            VARIANT* target = nullptr;
            for (UINT i = 0; i < params->cArgs && !target; ++i) {
                VARIANT& arg = params->rgvarg[params->cArgs - 1 - i];
                if (answer.position ? int(i) + 1 == answer.position : (arg.vt & VT_BYREF) != 0)
                    target = &arg;
            }
            // The controls describe no event's arguments, so this is known only once it fires: the
            // run fails, as a step naming what is not there does.
            if (!target || !AssignByReference(*target, answer.value)) {
                std::fprintf(stderr, "qxhost: event %s %s has no such by-reference argument for %s\n",
                             name->second.c_str(), EventName(event->m_dispid).c_str(), answer.value.c_str());
                answerUnfit = true;
            }
        }
        return TRUE;
    }

private:
    const SPageFile& m_page;
    bool m_events;
    const std::vector<SEventAnswer>& m_answers;
};

struct SPlaced
{
    std::string name;
    COleControlSite* site = nullptr;
    std::unique_ptr<CWnd> wnd;
};

// Whether the unit the page's engine asked answered none of it, long enough to tell (the
// engine's word, through any of the page's data-bound controls: one engine serves them all),
// and why.
bool UnitSilent(std::vector<SPlaced>& placed, std::string& why)
{
    for (SPlaced& entry : placed) {
        LONG state = kUnitNotAsked;
        if (AskUnitAnswers(entry.site->GetControlUnknown(), state, why))
            return state == kUnitSilent;
    }
    return false;
}

std::string Text(VARIANT& value)
{
    if (value.vt == VT_EMPTY)
        return std::string();
    if (FAILED(VariantChangeType(&value, &value, 0, VT_BSTR)))
        return "?";
    return Utf8FromBstr(value.bstrVal);
}

// The grid component's window in a control's windows; null when it has none.
HWND GridWindowIn(HWND window, int depth = 0)
{
    if (!window || depth > 16)
        return nullptr;
    if (SendMessageA(window, UGM_QUERYCELL, 0, 0))
        return window;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (HWND grid = GridWindowIn(child, depth + 1))
            return grid;
    }
    return nullptr;
}

// The first report list inside a control's window (a history table's rows), else null.
HWND ListWindowIn(HWND window, int depth = 0)
{
    if (!window || depth > 16)
        return nullptr;
    char name[64] = {};
    GetClassNameA(window, name, int(sizeof name));
    if (strcasecmp(name, WC_LISTVIEWA) == 0)
        return window;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (HWND list = ListWindowIn(child, depth + 1))
            return list;
    }
    return nullptr;
}

// What a list shows in column `column` of row `row` (-1: the column's heading): the text of the
// sub-item the column stands for, as the list draws it. False for a cell the list has not.
bool ListCellText(HWND list, int column, long row, std::string& text)
{
    char heading[512] = {};
    LVCOLUMNA asked{};
    asked.mask = LVCF_TEXT | LVCF_SUBITEM;
    asked.pszText = heading;
    asked.cchTextMax = int(sizeof heading);
    if (!SendMessageA(list, LVM_GETCOLUMNA, WPARAM(column), LPARAM(&asked)))
        return false;
    if (row < 0) {
        text = heading;
        return true;
    }
    if (row >= long(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)))
        return false;
    text = ListViewItemText(list, int(row), asked.iSubItem);
    return true;
}

// A tooltip of the thread on show: what a user sees where the mouse rests. A tooltip is a
// top-level window owned by the page's frame, so the tip is the page's, not a control's; null
// when none shows.
HWND ShownToolTip()
{
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM lParam) -> BOOL {
            char name[64] = {};
            GetClassNameA(window, name, int(sizeof name));
            if (strcasecmp(name, TOOLTIPS_CLASSA) != 0 || !IsWindowVisible(window))
                return TRUE;
            *reinterpret_cast<HWND*>(lParam) = window;
            return FALSE;
        },
        LPARAM(&found));
    return found;
}

// The page the property frame shows: its visible child that is a property page.
HWND ShownFramePage(HWND frame)
{
    for (HWND child = GetWindow(frame, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        CWnd* object = CWnd::FromHandlePermanent(child);
        if (object && object->IsKindOf(RUNTIME_CLASS(COlePropertyPage)) && IsWindowVisible(child))
            return child;
    }
    return nullptr;
}

// What a frame step's action names that the frame has not: a page past its tabs, an item or a
// list's entry the page it shows has not (hostloop's MissingInDialog); empty when it is there.
std::string MissingInFrame(HWND frame, const SDialogAction& action)
{
    if (action.kind == SDialogAction::Page) {
        const LRESULT pages = SendMessageA(GetDlgItem(frame, kPropFrameTabId), TCM_GETITEMCOUNT, 0, 0);
        if (action.number >= long(pages))
            return "the property frame has no page " + std::to_string(action.number) + " (it has " +
                   std::to_string(pages) + ")";
        return {};
    }
    if (action.kind == SDialogAction::Apply || action.kind == SDialogAction::Help ||
        action.kind == SDialogAction::Ok || action.kind == SDialogAction::Cancel)
        return {};
    HWND page = ShownFramePage(frame);
    if (!page)
        return "the property frame shows no page";
    const LRESULT shown = SendMessageA(GetDlgItem(frame, kPropFrameTabId), TCM_GETCURSEL, 0, 0);
    const std::string missing = MissingInDialog(page, action);
    return missing.empty() ? missing : "the property frame's page " + std::to_string(shown) + " has " + missing;
}

// Carries out a frame step: pages chosen by their tab, Apply, OK and Cancel on the frame, the
// other actions on the page it shows. TRUE when the frame ended by them. An action naming what
// the frame has not ends the step there, the frame cancelled (nothing not yet applied is
// stored), and `missing` takes the reason.
bool AnswerFrame(HWND frame, const std::vector<SDialogAction>& actions, std::string& missing)
{
    for (const SDialogAction& action : actions) {
        if (!IsWindow(frame) || IsDialogEnded(frame))
            return true;
        if (std::string what = MissingInFrame(frame, action); !what.empty()) {
            missing = std::move(what);
            SDialogAction cancel;
            cancel.kind = SDialogAction::Cancel;
            return AnswerDialog(frame, {cancel});
        }
        switch (action.kind) {
        case SDialogAction::Page: {
            HWND tab = GetDlgItem(frame, kPropFrameTabId);
            SendMessageA(tab, TCM_SETCURSEL, WPARAM(action.number), 0);
            NMHDR header{tab, UINT_PTR(kPropFrameTabId), UINT(TCN_SELCHANGE)};
            SendMessageA(frame, WM_NOTIFY, WPARAM(kPropFrameTabId), LPARAM(&header));
            break;
        }
        case SDialogAction::Apply:
            SendMessageA(frame, WM_COMMAND, MAKEWPARAM(kPropFrameApplyId, BN_CLICKED),
                         LPARAM(GetDlgItem(frame, kPropFrameApplyId)));
            break;
        case SDialogAction::Help:
            // Clicked as a user clicks it: a button the frame does not offer does nothing.
            SendMessageA(GetDlgItem(frame, IDHELP), BM_CLICK, 0, 0);
            break;
        case SDialogAction::Ok:
        case SDialogAction::Cancel:
            AnswerDialog(frame, {action});
            break;
        default:
            if (HWND page = ShownFramePage(frame))
                AnswerDialog(page, {action});
            break;
        }
    }
    return !IsWindow(frame) || IsDialogEnded(frame);
}

// Every way a run names a control (an option before anything runs, an input file's step as it
// runs) asks here. A page's controls are its file's, so a name it has not is told as that: a put
// or call went on to blame a member of no object. Empty when the page has the control, or for
// no name.
std::string NoSuchControl(const SPageFile& page, const std::string& name)
{
    if (name.empty())
        return {};
    for (const SPageControl& control : page.controls) {
        if (control.name == name)
            return {};
    }
    return "the page has no control " + name;
}

// The controls the options name, each with the option as given: one the page has not is
// refused before anything runs (it would never apply). FALSE when one was.
bool OptionsNameTheirControls(const SPageFile& page, const SOptions& options)
{
    std::vector<std::pair<std::string, std::string>> named;
    for (const SEventAnswer& answer : options.eventAnswers)
        named.emplace_back("--on " + answer.control + "." + EventName(answer.dispid), answer.control);
    for (const SMemberRequest& request : options.sets)
        named.emplace_back("--set " + request.text, request.control);
    for (const std::string& request : options.calls)
        named.emplace_back("--call " + request, request.substr(0, request.find('.')));
    for (const SMemberRequest& request : options.prints)
        named.emplace_back("--print " + request.text, request.control);
    if (!options.properties.empty())
        named.emplace_back("--properties " + options.properties, options.properties);
    bool all = true;
    for (const auto& [option, control] : named) {
        if (const std::string missing = NoSuchControl(page, control); !missing.empty()) {
            std::fprintf(stderr, "qxhost: %s: %s\n", option.c_str(), missing.c_str());
            all = false;
        }
    }
    return all;
}

// What the control left of its params as it loaded: each key no property read (a misspelt
// key, or one its other keys make it ignore), each value its property could not take as its
// type, and a key given twice. The page still runs; the control's default stands in for each.
void ReportUnreadParams(const SPageControl& control, IPropertyBag* bag)
{
    auto value = [&](const std::string& key) {
        std::string last;
        for (const auto& [name, text] : control.params) {
            if (strcasecmp(name.c_str(), key.c_str()) == 0)
                last = text;
        }
        return last;
    };
    for (size_t i = 0; i < control.params.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (strcasecmp(control.params[i].first.c_str(), control.params[j].first.c_str()) == 0) {
                std::fprintf(stderr, "qxhost: %s: param %s given twice: the last is taken\n",
                             control.name.c_str(), control.params[i].first.c_str());
                break;
            }
        }
    }
    SBagReadReport report;
    if (!GetBagReadReport(bag, report))
        return;
    for (const std::string& key : report.unread)
        std::fprintf(stderr, "qxhost: %s: param %s is read by no property of %s\n", control.name.c_str(),
                     key.c_str(), control.progId.c_str());
    for (const std::string& key : report.refused)
        std::fprintf(stderr, "qxhost: %s: param %s %s is not of the type %s reads: not taken\n",
                     control.name.c_str(), key.c_str(), value(key).c_str(), control.progId.c_str());
}

} // namespace

bool ParsePageFile(const std::string& text, SPageFile& page, std::string& error)
{
    page = SPageFile();
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        if (line.size() > kMaxLine)
            return fail("too long");
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword) || keyword[0] == '#')
            continue;
        if (keyword == "control") {
            SPageControl control;
            std::string coordinates[4];
            if (!(words >> control.name >> control.progId >> coordinates[0] >> coordinates[1] >>
                  coordinates[2] >> coordinates[3]))
                return fail("control NAME PROGID X Y W H");
            long v[4];
            for (int i = 0; i < 4; ++i) {
                if (!ParseLong(coordinates[i], i < 2 ? 0 : 1, kMaxCoordinate, v[i]))
                    return fail("a coordinate or size out of 0 to 8192");
            }
            if (!IsName(control.name) || !IsName(control.progId))
                return fail("a name of letters, digits, '_' and '.'");
            for (const SPageControl& other : page.controls) {
                if (other.name == control.name)
                    return fail("the name " + control.name + " twice");
            }
            if (page.controls.size() >= kMaxControls)
                return fail("more than 64 controls");
            control.x = int(v[0]);
            control.y = int(v[1]);
            control.width = int(v[2]);
            control.height = int(v[3]);
            page.controls.push_back(std::move(control));
        } else if (keyword == "param") {
            std::string key;
            if (!(words >> key))
                return fail("param KEY VALUE");
            if (page.controls.empty())
                return fail("a param before any control");
            std::string value;
            std::getline(words >> std::ws, value);
            auto& params = page.controls.back().params;
            if (params.size() >= kMaxParams)
                return fail("more than 256 params");
            params.emplace_back(key, value);
        } else if (keyword == "usermode") {
            std::string value;
            if (!(words >> value) || (value != "0" && value != "1"))
                return fail("usermode 0|1");
            page.userMode = value == "1";
        } else if (keyword == "locale") {
            std::string value;
            long locale = 0;
            if (!(words >> value) || !ParseLong(value, 0, 0xFFFF, locale))
                return fail("locale ID (0 to 65535)");
            page.locale = static_cast<unsigned long>(locale);
        } else {
            return fail("unknown " + keyword);
        }
    }
    return true;
}

int RunPageMode(int argc, char** argv)
{
    SOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "qxhost: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string text;
    if (!ReadBoundedFile(options.page, text))
        return 1;
    SPageFile page;
    if (!ParsePageFile(text, page, error)) {
        std::fprintf(stderr, "qxhost: %s: %s\n", options.page.c_str(), error.c_str());
        return 2;
    }
    std::vector<SInputStep> steps;
    if (!options.input.empty()) {
        std::string input;
        if (!ReadBoundedFile(options.input, input))
            return 1;
        if (!ParseInputFile(input, steps, error)) {
            std::fprintf(stderr, "qxhost: %s: %s\n", options.input.c_str(), error.c_str());
            return 2;
        }
    }
    if (!OptionsNameTheirControls(page, options))
        return 2;

    const bool headless = !options.png.empty() || options.runMs >= 0;
    if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::string framePng;
    bool framePngFailed = false;
    bool frameOpening = false;
    // The input's answers waiting for their dialog, box or menu, in the order given.
    std::vector<SInputStep> answers;
    auto takeAnswer = [&](EInputKind kind, long id, SInputStep& answer) {
        for (auto it = answers.begin(); it != answers.end(); ++it) {
            if (it->kind == kind && (kind == EInputKind::Menu || it->number == id)) {
                answer = std::move(*it);
                answers.erase(it);
                return true;
            }
        }
        return false;
    };
    // What the engine said when its connection did not open: its reason, else its plain word.
    std::string enginePortFailure;
    std::string engineOpenFailure;
    SetResourceTextWatch(true);
    // A click an operator may not make is answered by a beep: the run shows it.
    if (options.events)
        SetMessageBeepHandler([](UINT) {
            std::printf("beep\n");
            std::fflush(stdout);
        });
    // The page's help viewer, as the viewer module is in its processes: what a page's help asks
    // (a property frame's Help) is told, and a help file of the machine opened in a window.
    const HelpHandler previousHelp =
        SetHelpHandler([events = options.events, headless](const std::string& file, UINT command, ULONG_PTR data) {
            if (events) {
                if (command == HELP_CONTEXT)
                    std::printf("help 0x%llX", static_cast<unsigned long long>(data));
                else
                    std::printf("help command %u", command);
                std::printf(file.empty() ? "\n" : " %s\n", file.c_str());
                std::fflush(stdout);
            }
            return headless || OpenFileWithDesktopOpener(file);
        });
    // Runs the steps not yet run; a held dialog runs them inside its loop.
    std::function<void()> runRemaining;
    // How deep the steps run inside holds: a `hold end` ends the innermost.
    int heldDepth = 0;
    // An answer named what its dialog or the property frame has not: the run ends with 4.
    bool answerMissing = false;
    std::set<std::string> shownDialogs; // "dialog ID" of each dialog, "box ID" of each box shown, for a wait
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        SInputStep answer;
        if (loop.kind == EModalKind::MessageBox) {
            UINT id = 0;
            const bool known = FindResourceTextId(loop.text.c_str(), id);
            if (known)
                shownDialogs.insert("box " + std::to_string(id));
            if (options.events) {
                std::printf(known ? "box [%u] %s\n" : "box %.0u%s\n", id, loop.text.c_str());
                std::fflush(stdout);
            }
            if (known && id == kEnginePortFailedId && enginePortFailure.empty())
                enginePortFailure = loop.text;
            if (known && id == kEngineOpenFailedId && engineOpenFailure.empty())
                engineOpenFailure = loop.text;
            if (known && takeAnswer(EInputKind::MsgBox, long(id), answer)) {
                // Held: the steps up to a `hold end` run inside it first, as while an operator
                // leaves it up.
                if (answer.hold && runRemaining) {
                    ++heldDepth;
                    runRemaining();
                    --heldDepth;
                    std::printf("box %u answered\n", id);
                    std::fflush(stdout);
                }
                return INT_PTR(answer.answer);
            }
        }
        const bool frame = loop.kind == EModalKind::Dialog && frameOpening;
        if (frame) {
            // The property frame: the input's frame step, then its picture, then Cancel drops
            // what was not applied.
            frameOpening = false;
            if (takeAnswer(EInputKind::Dialog, kPropertyFrameId, answer)) {
                std::string missing;
                const bool ended = AnswerFrame(loop.window, answer.actions, missing);
                if (!missing.empty()) {
                    TellMissing(options.input, answer.line, missing);
                    answerMissing = true;
                }
                if (ended)
                    return kModalContinue;
                if (framePng.empty())
                    return IDCANCEL;
            }
        }
        if (loop.kind == EModalKind::Dialog && !framePng.empty()) {
            const std::string why = SaveWindowPicture(loop.window, framePng);
            if (!why.empty()) {
                std::fprintf(stderr, "qxhost: cannot write %s: %s\n", framePng.c_str(), why.c_str());
                framePngFailed = true;
            }
            framePng.clear();
            return IDCANCEL;
        }
        if (loop.kind == EModalKind::Dialog) {
            const UINT id = DialogTemplateId(loop.window);
            shownDialogs.insert("dialog " + std::to_string(id));
            if (options.events || !options.input.empty()) {
                std::printf("dialog %u\n", id);
                std::fflush(stdout);
            }
            if (takeAnswer(EInputKind::Dialog, long(id), answer)) {
                std::string missing;
                const bool ended = AnswerDialog(loop.window, answer.actions, &missing);
                if (!missing.empty()) {
                    TellMissing(options.input, answer.line, "dialog " + std::to_string(id) + " has " + missing);
                    answerMissing = true;
                }
                if (ended)
                    return kModalContinue;
                if (answer.hold && runRemaining) {
                    runRemaining();
                    std::printf("dialog %u answered\n", id);
                    std::fflush(stdout);
                    if (!IsWindow(loop.window) || IsDialogEnded(loop.window))
                        return kModalContinue;
                    // Answered as its operator answers it: by its own button.
                    if (headless)
                        return AnswerHeldDialog(loop, options.answerOk);
                }
            }
        }
        if (loop.kind == EModalKind::Menu && takeAnswer(EInputKind::Menu, 0, answer)) {
            // A command the menu does not offer is not handed to its owner: none is chosen.
            if (const std::string missing = MissingInMenu(loop.menu, UINT(answer.number)); !missing.empty()) {
                TellMissing(options.input, answer.line, "the menu has " + missing);
                answerMissing = true;
                return 0;
            }
            return INT_PTR(answer.number);
        }
        if (!headless)
            return kModalContinue;
        // A dialog still up is answered as its operator answers it, by its own OK or Cancel: an
        // end code alone would leave it holding what it opened on, its OK's check never run.
        if (loop.kind == EModalKind::Dialog && !frame)
            return AnswerHeldDialog(loop, options.answerOk);
        return DefaultModalAnswer(loop, options.answerOk);
    });

    int status = 0;
    CPageFrame frame(page, options.events, options.eventAnswers);
    RECT outer{0, 0, options.width, options.height};
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    AdjustWindowRectEx(&outer, style, FALSE, 0);
    std::vector<SPlaced> placed;
    // Named by the page's file, as a browser names its window by the page.
    const std::string title = std::filesystem::path(options.page).filename().string() + " - qxhost";
    if (!frame.CreateEx(0, nullptr, title.c_str(), style, 0, 0, outer.right - outer.left,
                        outer.bottom - outer.top, nullptr, nullptr)) {
        std::fprintf(stderr, "qxhost: no window\n");
        status = 1;
    }
    for (size_t i = 0; status == 0 && i < page.controls.size(); ++i) {
        const SPageControl& control = page.controls[i];
        CLSID clsid{};
        if (FAILED(CLSIDFromProgID(control.progId.c_str(), &clsid))) {
            std::fprintf(stderr, "qxhost: %s is not registered\n", control.progId.c_str());
            status = 1;
            break;
        }
        SPlaced entry{control.name, new COleControlSite(&frame), std::make_unique<CWnd>()};
        const UINT id = kFirstControlId + UINT(i);
        frame.names[id] = control.name;
        IPropertyBag* bag = CreatePropertyBag(control.params);
        const HRESULT hr = entry.site->CreateControl(
            entry.wnd.get(), clsid, control.name.c_str(), WS_CHILD | WS_VISIBLE,
            CRect(control.x, control.y, control.x + control.width, control.y + control.height), id, bag);
        if (SUCCEEDED(hr))
            ReportUnreadParams(control, bag);
        if (bag)
            bag->Release();
        if (FAILED(hr)) {
            std::fprintf(stderr, "qxhost: %s could not be made (0x%08x)\n", control.name.c_str(),
                         unsigned(hr));
            entry.site->InternalRelease();
            status = 1;
            break;
        }
        placed.push_back(std::move(entry));
    }
    auto find = [&](const std::string& name) -> SPlaced* {
        for (SPlaced& entry : placed) {
            if (entry.name == name)
                return &entry;
        }
        return nullptr;
    };
    // The control's dispatch; null when there is none.
    auto dispatchOf = [&](const std::string& name) -> IDispatch* {
        SPlaced* entry = find(name);
        IDispatch* dispatch = nullptr;
        if (!entry || !entry->site->GetControlUnknown() ||
            FAILED(ComQuery(entry->site->GetControlUnknown(), &dispatch)))
            return nullptr;
        return dispatch;
    };
    // A get (indexes as arguments) or a put (the value last).
    auto invoke = [&](const SMemberRequest& request, WORD flags, VARIANT* result, EXCEPINFO* error = nullptr) {
        CComPtr<IDispatch> dispatch;
        dispatch.Attach(dispatchOf(request.control));
        if (!dispatch)
            return DISP_E_UNKNOWNNAME;
        std::vector<VARIANT> args(request.indexes.size() + (request.hasValue ? 1 : 0));
        for (size_t i = 0; i < request.indexes.size(); ++i)
            MakeArgument(request.indexes[i], args[i]);
        if (request.hasValue)
            MakeArgument(request.value, args.back());
        const HRESULT hr =
            InvokeByName(dispatch.Get(), request.member.c_str(), flags, std::span<VARIANT>(args), result, error);
        for (VARIANT& arg : args)
            VariantClear(&arg);
        return hr;
    };
    auto put = [&](const SMemberRequest& request) {
        EXCEPINFO error{};
        std::string said;
        const HRESULT hr = TakeRefusal(invoke(request, DISPATCH_PROPERTYPUT, nullptr, &error), error, said);
        if (FAILED(hr)) {
            TellRefused("put", request.text, hr, said);
            status = status ? status : 4;
        }
    };
    // Waits until what was posted before has been handled (a dialog it brought up included).
    auto drain = [&] { frame.Drain(); };
    CInputSender input(frame);
    // Why the step that could not run did not, where it is more than "no control or window".
    std::string stepWhy;
    auto runStep = [&](const SInputStep& step) {
        switch (step.kind) {
        case EInputKind::Wait: {
            // A wait on a control's event or a grid's cell names a control: one the page has not,
            // or a cell of no grid, is no step (it would only wait out its time).
            if (step.cellShown) {
                SPlaced* entry = find(step.control);
                if (!entry || (!GridWindowIn(entry->site->GetWindow()) && !ListWindowIn(entry->site->GetWindow()))) {
                    if (entry)
                        stepWhy = step.control + " is no grid";
                    return false;
                }
            } else if (const std::string name = step.text.substr(0, step.text.find(' '));
                       !name.empty() && name != "dialog" && name != "box" && !find(name)) {
                return false;
            }
            const long until = step.times ? frame.fired[step.text] + step.times : 0;
            // A cell shows a value: neither empty nor the "?" of one not (or no longer) read.
            auto cellShown = [&] {
                SPlaced* entry = find(step.control);
                HWND grid = entry ? GridWindowIn(entry->site->GetWindow()) : nullptr;
                if (HWND list = entry && !grid ? ListWindowIn(entry->site->GetWindow()) : nullptr) {
                    std::string text;
                    return ListCellText(list, int(step.x), step.y, text) && !text.empty() &&
                           (step.text.empty() || step.text == text);
                }
                SUGCellQuery query;
                query.col = int(step.x);
                query.row = step.y;
                return grid && SendMessageA(grid, UGM_QUERYCELL, 0, LPARAM(&query)) && query.text[0] &&
                       std::strcmp(query.text, "?") != 0 && (step.text.empty() || step.text == query.text);
            };
            PumpUntil(
                [&] {
                    return frame.closed || (step.cellShown && cellShown()) || (until && frame.fired[step.text] >= until) ||
                           (!until && !step.cellShown && !step.text.empty() &&
                            (frame.seen.count(step.text) || shownDialogs.count(step.text)));
                },
                GetTickCount64() + uint64_t(step.number));
            return true;
        }
        case EInputKind::Access:
            for (SPlaced& entry : placed) {
                CComPtr<IGMEComponent> component;
                if (entry.site->GetControlUnknown() &&
                    SUCCEEDED(ComQuery(entry.site->GetControlUnknown(), &component)) && component)
                    component->SetAccessLevel(SHORT(step.number));
            }
            drain();
            return true;
        case EInputKind::Click:
        case EInputKind::DblClick:
        case EInputKind::RClick:
        case EInputKind::Drag: {
            SPlaced* entry = find(step.control);
            if (!entry || !entry->site->GetWindow())
                return false;
            const POINT at{LONG(step.x), LONG(step.y)};
            if (step.kind == EInputKind::Drag)
                input.Drag(entry->site->GetWindow(), at, POINT{LONG(step.x2), LONG(step.y2)});
            else
                input.Click(entry->site->GetWindow(), at, step.kind);
            return true;
        }
        case EInputKind::Cell:
        case EInputKind::ClickCell:
        case EInputKind::DblClickCell:
        case EInputKind::HoverCell: {
            SPlaced* entry = find(step.control);
            HWND grid = entry ? GridWindowIn(entry->site->GetWindow()) : nullptr;
            SUGCellQuery query;
            query.col = int(step.x);
            query.row = step.y;
            if (!grid && step.kind == EInputKind::Cell && entry) {
                // A table of rows is read as its operator reads it: under each column's heading.
                std::string text;
                HWND list = ListWindowIn(entry->site->GetWindow());
                if (list && !ListCellText(list, int(step.x), step.y, text))
                    return false;
                if (list) {
                    std::printf("cell %s %ld %ld %s\n", step.control.c_str(), step.x, step.y, text.c_str());
                    std::fflush(stdout);
                    return true;
                }
            }
            if (!grid) {
                if (entry)
                    stepWhy = step.control + " is no grid";
                return false;
            }
            if (step.kind == EInputKind::Cell) {
                SendMessageA(grid, UGM_GOTOCELL, WPARAM(step.x), LPARAM(step.y));
                drain();
                if (!SendMessageA(grid, UGM_QUERYCELL, 0, LPARAM(&query)))
                    return false;
                std::printf("cell %s %ld %ld %s\n", step.control.c_str(), step.x, step.y, query.text);
                std::fflush(stdout);
                return true;
            }
            if (!SendMessageA(grid, UGM_QUERYCELL, 0, LPARAM(&query)) || !query.inView)
                return false;
            const POINT middle{(query.rect.left + query.rect.right) / 2, (query.rect.top + query.rect.bottom) / 2};
            if (step.kind == EInputKind::HoverCell) {
                // The mouse rests there: the tip the control's tooltip then shows, within 5 s.
                POINT screen = middle;
                ClientToScreen(grid, &screen);
                SetCursorPos(screen.x, screen.y);
                input.Post(grid, {{WM_MOUSEMOVE, 0}}, MAKELPARAM(middle.x, middle.y));
                HWND tip = nullptr;
                PumpUntil([&] { return frame.closed || (tip = ShownToolTip()) != nullptr; },
                          GetTickCount64() + kTipWaitMs);
                if (!tip)
                    return false;
                char text[1024] = {};
                GetWindowTextA(tip, text, int(sizeof text));
                std::printf("tip %s %ld %ld %s\n", step.control.c_str(), step.x, step.y, text);
                std::fflush(stdout);
                return true;
            }
            input.Click(grid, middle,
                        step.kind == EInputKind::ClickCell ? EInputKind::Click : EInputKind::DblClick);
            return true;
        }
        case EInputKind::Key:
        case EInputKind::Type:
            return input.Keys(step);
        case EInputKind::Set:
            put(step.set);
            drain();
            return true;
        case EInputKind::Add: {
            if (!find(step.set.control))
                return false;
            // The collection, the new object with its properties, then the collection's Add; a
            // refusal names what refused it (the class, the property) in its object's own words.
            VARIANT collection;
            VariantInit(&collection);
            EXCEPINFO error{};
            std::string said;
            HRESULT hr = TakeRefusal(invoke(step.set, DISPATCH_PROPERTYGET, &collection, &error), error, said);
            if (SUCCEEDED(hr) && (collection.vt != VT_DISPATCH || !collection.pdispVal)) {
                hr = DISP_E_TYPEMISMATCH;
                said = step.set.text + " is no collection";
            }
            CLSID clsid{};
            CComPtr<IDispatch> object;
            if (SUCCEEDED(hr) && FAILED(hr = CLSIDFromProgID(step.text.c_str(), &clsid)))
                said = step.text + " names no registered class";
            if (SUCCEEDED(hr) && FAILED(hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                                              object.ReleaseAndGetVoidAddress())))
                said = "no " + step.text + " could be made";
            for (size_t i = 0; SUCCEEDED(hr) && i < step.properties.size(); ++i) {
                const auto& [name, text] = step.properties[i];
                VARIANT value;
                MakeArgument(text, value);
                hr = TakeRefusal(InvokeByName(object.Get(), name.c_str(), DISPATCH_PROPERTYPUT,
                                              std::span<VARIANT>(&value, 1), nullptr, &error),
                                 error, said);
                VariantClear(&value);
                if (FAILED(hr)) {
                    const std::string why = said.empty() ? ComponentRefusalText(hr) : said;
                    said = name + "=" + text + " refused" + (why.empty() ? why : ": " + why);
                }
            }
            if (SUCCEEDED(hr)) {
                VARIANT added;
                VariantInit(&added);
                added.vt = VT_DISPATCH;
                added.pdispVal = object.Get();
                hr = TakeRefusal(InvokeByName(collection.pdispVal, "Add", DISPATCH_METHOD,
                                              std::span<VARIANT>(&added, 1), nullptr, &error),
                                 error, said);
            }
            VariantClear(&collection);
            if (FAILED(hr)) {
                if (said.empty())
                    said = ComponentRefusalText(hr);
                std::printf("error add %s 0x%08X\n", step.set.text.c_str(), unsigned(hr));
                if (!said.empty())
                    std::printf("errortext add %s %s\n", step.set.text.c_str(), said.c_str());
                std::fflush(stdout);
                StepFailed("the add to " + step.set.text + " failed", hr, said);
                status = status ? status : 4;
            }
            drain();
            return true;
        }
        case EInputKind::Dialog:
        case EInputKind::MsgBox:
        case EInputKind::Menu:
            answers.push_back(step);
            return true;
        case EInputKind::Close:
            // As a user closes the page's window: what is up on it (a held dialog) goes with it.
            frame.PostMessage(WM_CLOSE, 0, 0);
            PumpUntil([&] { return frame.closed; }, GetTickCount64() + kCloseWaitMs);
            return frame.closed;
        case EInputKind::Call: {
            if (!find(step.set.control))
                return false;
            // Each member on the way read, as a script reads grid.Columns before its Remove.
            CComPtr<IDispatch> object;
            object.Attach(dispatchOf(step.set.control));
            HRESULT hr = object ? S_OK : DISP_E_UNKNOWNNAME;
            for (size_t i = 0; SUCCEEDED(hr) && i < step.path.size(); ++i) {
                VARIANT next;
                VariantInit(&next);
                hr = InvokeByName(object.Get(), step.path[i].c_str(), DISPATCH_PROPERTYGET, {}, &next);
                if (SUCCEEDED(hr) && (next.vt != VT_DISPATCH || !next.pdispVal))
                    hr = DISP_E_TYPEMISMATCH;
                if (SUCCEEDED(hr)) {
                    object = next.pdispVal;
                }
                VariantClear(&next);
            }
            std::vector<VARIANT> args(step.set.indexes.size());
            for (size_t i = 0; i < args.size(); ++i)
                MakeArgument(step.set.indexes[i], args[i]);
            VARIANT result;
            VariantInit(&result);
            EXCEPINFO error{};
            if (SUCCEEDED(hr))
                hr = InvokeByName(object.Get(), step.set.member.c_str(), DISPATCH_METHOD,
                                  std::span<VARIANT>(args), &result, &error);
            for (VARIANT& arg : args)
                VariantClear(&arg);
            std::string said;
            hr = TakeRefusal(hr, error, said);
            if (FAILED(hr)) {
                TellRefused("call", step.set.text, hr, said);
                status = status ? status : 4;
            } else {
                std::printf("call %s=%s\n", step.set.text.c_str(), Text(result).c_str());
            }
            std::fflush(stdout);
            VariantClear(&result);
            drain();
            return true;
        }
        case EInputKind::HoldBox:
        case EInputKind::Hold:
        case EInputKind::HoldEnd:
            // A form's step, which the parser refuses on a page; a hold is the step loop's.
            break;
        }
        return false;
    };

    for (const SMemberRequest& request : status == 0 ? options.sets : std::vector<SMemberRequest>())
        put(request);
    size_t nextStep = 0;
    // A hold's line: the next step is held open, the steps after it (up to a `hold end`) run
    // inside its wait.
    int holdLine = 0;
    runRemaining = [&] {
        while (nextStep < steps.size()) {
            const SInputStep& step = steps[nextStep++];
            if (status != 0 && status != 4)
                break;
            if (frame.closed)
                break;
            if (const std::string missing = NoSuchControl(page, StepControl(step)); !missing.empty()) {
                TellMissing(options.input, step.line, missing);
                status = status ? status : 4;
                // A step held that does not run holds nothing: the steps written to run inside
                // its wait would run out of place, so none runs.
                if (std::exchange(holdLine, 0))
                    nextStep = steps.size();
                continue;
            }
            if (step.kind == EInputKind::Hold) {
                holdLine = step.line;
                continue;
            }
            // The steps held inside a wait end here; outside one the line marks nothing.
            if (step.kind == EInputKind::HoldEnd) {
                if (heldDepth > 0)
                    return;
                continue;
            }
            bool done = false;
            if (const int held = std::exchange(holdLine, 0)) {
                const auto inside = [&] {
                    ++heldDepth;
                    runRemaining();
                    --heldDepth;
                };
                if (!frame.RunHeld([&] { done = runStep(step); }, inside, options.events)) {
                    std::fprintf(stderr, "qxhost: %s: line %d: the step held never waited\n",
                                 options.input.c_str(), held);
                    status = status ? status : 4;
                    // The steps written to run inside its wait would run out of place: none runs.
                    nextStep = steps.size();
                }
            } else {
                done = runStep(step);
            }
            if (!done) {
                const std::string why = std::exchange(stepWhy, std::string());
                std::fprintf(stderr, "qxhost: %s: line %d: %s\n", options.input.c_str(), step.line,
                             why.empty() ? "no control or window for it" : why.c_str());
                status = status ? status : 4;
            }
        }
    };
    runRemaining();
    runRemaining = nullptr;
    if (holdLine) {
        std::fprintf(stderr, "qxhost: %s: line %d: a hold with no step after it\n", options.input.c_str(),
                     holdLine);
        status = status ? status : 4;
    }
    if (status == 0 || status == 4) {
        const uint64_t deadline = options.runMs >= 0 ? GetTickCount64() + uint64_t(options.runMs) : 0;
        if (options.runMs >= 0 || !options.png.empty())
            PumpUntil([&] { return frame.closed; }, deadline ? deadline : GetTickCount64() + 1000);
        else
            PumpUntil([&] { return frame.closed; }, 0);
    }

    // A control of the page that was not made (the run ends with 1 for it): nothing of it to
    // call or read at the end.
    auto unmade = [&](const std::string& name) {
        return find(name) ? std::string() : ": " + name + " was not made";
    };
    for (const std::string& request : options.calls) {
        const size_t dot = request.find('.');
        const std::string name = request.substr(dot + 1);
        CComPtr<IDispatch> dispatch;
        dispatch.Attach(dispatchOf(request.substr(0, dot)));
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO error{};
        std::string said;
        const HRESULT hr =
            dispatch ? TakeRefusal(InvokeByName(dispatch.Get(), name.c_str(), DISPATCH_METHOD, {}, &result, &error),
                                   error, said)
                     : DISP_E_UNKNOWNNAME;
        if (FAILED(hr)) {
            std::printf("%s=error 0x%08x\n", request.c_str(), unsigned(hr));
            std::fflush(stdout);
            if (const std::string why = unmade(request.substr(0, dot)); !why.empty())
                std::fprintf(stderr, "qxhost: the call of %s failed%s\n", request.c_str(), why.c_str());
            else
                StepFailed("the call of " + request + " failed", hr, said);
            status = status ? status : 4;
        } else {
            std::printf("%s=%s\n", request.c_str(), Text(result).c_str());
        }
        VariantClear(&result);
    }
    if (status == 0 && !options.properties.empty()) {
        SPlaced* entry = find(options.properties);
        CComPtr<ISpecifyPropertyPages> specify;
        CAUUID pages{0, nullptr};
        if (!entry || FAILED(ComQuery(entry->site->GetControlUnknown(), &specify)) || !specify ||
            FAILED(specify->GetPages(&pages))) {
            std::fprintf(stderr, "qxhost: %s has no property pages\n", options.properties.c_str());
            status = 1;
        } else {
            framePng = options.png;
            frameOpening = true;
            IUnknown* object = entry->site->GetControlUnknown();
            BSTR caption = BstrFromUtf8(entry->name);
            const HRESULT hr = OleCreatePropertyFrame(frame.m_hWnd, 0, 0, caption, 1, &object, pages.cElems,
                                                      pages.pElems, page.locale, 0, nullptr);
            SysFreeString(caption);
            CoTaskMemFree(pages.pElems);
            frameOpening = false;
            if (FAILED(hr) || !framePng.empty()) {
                std::fprintf(stderr, "qxhost: the property frame of %s was not shown (0x%08x)\n",
                             options.properties.c_str(), unsigned(hr));
                status = 1;
            } else if (framePngFailed) {
                status = 1;
            }
        }
    } else if (status == 0 && !options.png.empty()) {
        const std::string why = SaveWindowPicture(frame.m_hWnd, options.png);
        if (!why.empty()) {
            std::fprintf(stderr, "qxhost: cannot write %s: %s\n", options.png.c_str(), why.c_str());
            status = 1;
        }
    }
    TellUnusedAnswers(options.input, answers);
    if (answerMissing || frame.answerUnfit)
        status = status ? status : 4;
    for (const SMemberRequest& request : options.prints) {
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO error{};
        std::string said;
        const HRESULT hr = TakeRefusal(invoke(request, DISPATCH_PROPERTYGET, &result, &error), error, said);
        if (SUCCEEDED(hr)) {
            std::printf("%s=%s\n", request.text.c_str(), Text(result).c_str());
        } else {
            std::printf("%s=?\n", request.text.c_str());
            std::fflush(stdout);
            const std::string why = unmade(request.control);
            std::fprintf(stderr, "qxhost: %s could not be read%s\n", request.text.c_str(),
                         (why.empty() ? RefusalReason(hr, said) : why).c_str());
            status = status ? status : 4;
        }
        VariantClear(&result);
    }
    std::fflush(stdout);
    // A page whose engine did not connect, or whose unit answered none of its reads, showed no
    // values: the run says so.
    if (!enginePortFailure.empty() || !engineOpenFailure.empty()) {
        std::fprintf(stderr, "qxhost: the page's engine did not connect: %s\n",
                     (enginePortFailure.empty() ? engineOpenFailure : enginePortFailure).c_str());
        status = status ? status : kReadNothingStatus;
    } else if (std::string why; UnitSilent(placed, why)) {
        std::fprintf(stderr, "qxhost: the page read nothing: %s\n", why.c_str());
        status = status ? status : kReadNothingStatus;
    }

    for (SPlaced& entry : placed) {
        entry.site->DestroyControl();
        entry.site->InternalRelease();
    }
    placed.clear();
    if (frame.m_hWnd)
        frame.DestroyWindow();
    SetModalLoopHook(nullptr);
    SetHelpHandler(previousHelp);
    SetResourceTextWatch(false);
    return status;
}

} // namespace qxhost
