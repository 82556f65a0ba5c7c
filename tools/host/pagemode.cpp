// qxhost --page: a page of controls as a browser places them (pagemode.h).
#include "pagemode.h"
#include "hostloop.h"

#include "ui/modal.h"
#include "ui/olecontrol.h"
#include "ui/olectl.h"
#include "ui/propframe.h"

#include "base/timebase.h"
#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/objbase.h"
#include "com/propbag.h"
#include "com/variant.h"
#include "kernel/sync.h"

#include <QApplication>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qxhost {

namespace {

// A page decides these counts: bounded, so that no page file exhausts the host.
constexpr size_t kMaxControls = 64;
constexpr size_t kMaxParams = 256;
constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxFile = 1 << 20;
constexpr long kMaxCoordinate = 8192;
constexpr UINT kFirstControlId = 0x7000;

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
    std::vector<std::string> prints;
    std::vector<std::string> calls;
    std::string properties;
    bool events = false;
    bool answerOk = false;
    int width = 800;
    int height = 600;
};

const char kUsage[] =
    "usage: qxhost --page FILE [OPTIONS]\n"
    "  --run-ms N          run N ms, then end\n"
    "  --png FILE          write the page's pixels (the property frame's with --properties)\n"
    "  --print NAME.PROP   print NAME.PROP=VALUE at the end (repeatable)\n"
    "  --call NAME.METHOD  call the method at the end, print NAME.METHOD=RESULT (repeatable)\n"
    "  --properties NAME   show the control's property frame\n"
    "  --events            print event NAME EVENT and box TEXT\n"
    "  --answer ok|cancel  what boxes and dialogs are answered (cancel)\n"
    "  --size WxH          the page's size (800x600)\n";

bool ParseOptions(int argc, char** argv, SOptions& options, std::string& error)
{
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
        } else if (arg == "--print" || arg == "--call") {
            if (text.find('.') == std::string::npos) {
                error = arg + " takes NAME.MEMBER";
                return false;
            }
            (arg == "--print" ? options.prints : options.calls).push_back(text);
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

// The stock events by name; another event by its number (no type information here).
std::string EventName(DISPID dispid)
{
    static const std::map<DISPID, const char*> stock = {
        {-600, "Click"}, {-601, "DblClick"},         {-602, "KeyDown"},   {-603, "KeyPress"},
        {-604, "KeyUp"}, {-605, "MouseDown"},        {-606, "MouseMove"}, {-607, "MouseUp"},
        {-608, "Error"}, {-609, "ReadyStateChange"},
    };
    auto found = stock.find(dispid);
    return found != stock.end() ? found->second : std::to_string(long(dispid));
}

// The page's window: ambient properties for its controls, their events.
class CPageFrame : public CWnd
{
public:
    CPageFrame(const SPageFile& page, bool events) : m_page(page), m_events(events) {}

    std::map<UINT, std::string> names;
    bool closed = false;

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
        if (m_events && name != names.end()) {
            std::printf("event %s %s\n", name->second.c_str(), EventName(event->m_dispid).c_str());
            std::fflush(stdout);
        }
        return TRUE;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_DESTROY)
            closed = true;
        return CWnd::WindowProc(message, wParam, lParam);
    }

private:
    const SPageFile& m_page;
    bool m_events;
};

struct SPlaced
{
    std::string name;
    COleControlSite* site = nullptr;
    std::unique_ptr<CWnd> wnd;
};

std::string Text(VARIANT& value)
{
    if (value.vt == VT_EMPTY)
        return std::string();
    if (FAILED(VariantChangeType(&value, &value, 0, VT_BSTR)))
        return "?";
    return Utf8FromBstr(value.bstrVal);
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
    std::ifstream file(options.page, std::ios::binary);
    std::string text;
    if (file) {
        text.resize(kMaxFile + 1);
        file.read(text.data(), std::streamsize(text.size()));
        text.resize(size_t(file.gcount()));
    }
    if (!file && !file.eof()) {
        std::fprintf(stderr, "qxhost: cannot read %s\n", options.page.c_str());
        return 1;
    }
    if (text.size() > kMaxFile) {
        std::fprintf(stderr, "qxhost: %s is larger than 1 MB\n", options.page.c_str());
        return 1;
    }
    SPageFile page;
    if (!ParsePageFile(text, page, error)) {
        std::fprintf(stderr, "qxhost: %s: %s\n", options.page.c_str(), error.c_str());
        return 2;
    }

    const bool headless = !options.png.empty() || options.runMs >= 0;
    if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::string framePng;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox && options.events) {
            std::printf("box %s\n", loop.text.c_str());
            std::fflush(stdout);
        }
        if (loop.kind == EModalKind::Dialog && !framePng.empty()) {
            if (!SaveWindowPicture(loop.window, framePng))
                std::fprintf(stderr, "qxhost: cannot write %s\n", framePng.c_str());
            framePng.clear();
            return IDCANCEL;
        }
        if (!headless)
            return kModalContinue;
        return DefaultModalAnswer(loop, options.answerOk);
    });

    int status = 0;
    CPageFrame frame(page, options.events);
    RECT outer{0, 0, options.width, options.height};
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    AdjustWindowRectEx(&outer, style, FALSE, 0);
    std::vector<SPlaced> placed;
    if (!frame.CreateEx(0, nullptr, "qxhost page", style, 0, 0, outer.right - outer.left,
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
    // NAME.MEMBER as the control's dispatch and the member's name; null when there is none.
    auto member = [&](const std::string& request, std::string& name) -> IDispatch* {
        const size_t dot = request.find('.');
        SPlaced* entry = find(request.substr(0, dot));
        name = request.substr(dot + 1);
        IDispatch* dispatch = nullptr;
        if (!entry || !entry->site->GetControlUnknown() ||
            FAILED(ComQuery(entry->site->GetControlUnknown(), &dispatch)))
            return nullptr;
        return dispatch;
    };

    if (status == 0) {
        const uint64_t deadline = options.runMs >= 0 ? GetTickCount64() + uint64_t(options.runMs) : 0;
        if (options.runMs >= 0 || !options.png.empty())
            PumpUntil([&] { return frame.closed; }, deadline ? deadline : GetTickCount64() + 1000);
        else
            PumpUntil([&] { return frame.closed; }, 0);
    }
    for (const std::string& request : options.calls) {
        std::string name;
        CComPtr<IDispatch> dispatch;
        dispatch.Attach(member(request, name));
        VARIANT result;
        VariantInit(&result);
        const HRESULT hr = dispatch ? InvokeByName(dispatch.Get(), name.c_str(), DISPATCH_METHOD, {}, &result)
                                    : DISP_E_UNKNOWNNAME;
        if (FAILED(hr)) {
            std::printf("%s=error 0x%08x\n", request.c_str(), unsigned(hr));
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
            IUnknown* object = entry->site->GetControlUnknown();
            BSTR caption = BstrFromUtf8(entry->name);
            const HRESULT hr = OleCreatePropertyFrame(frame.m_hWnd, 0, 0, caption, 1, &object, pages.cElems,
                                                      pages.pElems, page.locale, 0, nullptr);
            SysFreeString(caption);
            CoTaskMemFree(pages.pElems);
            if (FAILED(hr) || !framePng.empty()) {
                std::fprintf(stderr, "qxhost: the property frame of %s was not shown (0x%08x)\n",
                             options.properties.c_str(), unsigned(hr));
                status = 1;
            }
        }
    } else if (status == 0 && !options.png.empty() && !SaveWindowPicture(frame.m_hWnd, options.png)) {
        std::fprintf(stderr, "qxhost: cannot write %s\n", options.png.c_str());
        status = 1;
    }
    for (const std::string& request : options.prints) {
        std::string name;
        CComPtr<IDispatch> dispatch;
        dispatch.Attach(member(request, name));
        VARIANT result;
        VariantInit(&result);
        if (dispatch &&
            SUCCEEDED(InvokeByName(dispatch.Get(), name.c_str(), DISPATCH_PROPERTYGET, {}, &result))) {
            std::printf("%s=%s\n", request.c_str(), Text(result).c_str());
        } else {
            std::printf("%s=?\n", request.c_str());
            status = status ? status : 4;
        }
        VariantClear(&result);
    }
    std::fflush(stdout);

    for (SPlaced& entry : placed) {
        entry.site->DestroyControl();
        entry.site->InternalRelease();
    }
    placed.clear();
    if (frame.m_hWnd)
        frame.DestroyWindow();
    SetModalLoopHook(nullptr);
    return status;
}

} // namespace qxhost
