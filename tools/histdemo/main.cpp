// histdemo: a history control hosted off-screen against a unit, its download followed from the
// command line, one flushed line per event:
//   status N | begin | progress P | end TRUE|FALSE | message ID TEXT (boxes, answered OK)
// and, asked for, what the appearance holds: value KEY TIME VALUE ... then dump N (the chart), or
// the rows as shown, row TEXT|TEXT... then rows N (the chronology list, the sampling table).
// Without --commands it ends after the download the control makes when it is created: 0 when
// that ended with status 5 and showed no box of a failure, 1 otherwise, 3 on time-out, 2 for bad arguments; why on standard
// error. With --commands, standard input then gives download, wait, dump, curves, remove KEY,
// png FILE, print (the control's Print method by name, as a form's script calls it), button ID
// (a click on the chart's tool-bar button) and quit; quit and the end of the input wait for a
// download asked as wait does; the status is 1 when the last download ended failed, a command
// could not be done (`error ...`, words after a command that takes none included) or a print
// failed, 3 when a download did not end in time.
// The chart draws its curves in the colours of a fixed palette, the first tag's blue
// (RGB 0, 0, 255), then red, green, magenta, cyan, orange, purple, brown (kCurveColors); a
// picture (--png after the download, or png FILE) is the control's window as it shows it.
#include "../common/portsharing.h"
#include "../common/toolsupport.h"

#include "histappearance.h"

#include "history/dynchartctrl.h"
#include "history/dynchronoctrl.h"
#include "history/dynsamplingctrl.h"
#include "history/listappearance.h"
#include "history/tableappearance.h"

#include "framework/basectrl.h"
#include "framework/engine.h"
#include "framework/modulehelpers.h"

#include "bundleresources.h"
#include "timetext.h"

#include "base/timebase.h"
#include "gdi/pngfile.h"
#include "com/unknwn.h"
#include "ui/modal.h"
#include "ui/winuser.h"
#include "ui/wnd.h"

#include "qxversion.h"

#include "ui/qtwidget.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using qxtool::BadArgument;
using qxtool::Number;
using qxtool::Say;
using qxtool::CInputLines;

const char* const kUsage =
    "usage: histdemo (--serial DEV [--baud N] [--parity even|none] | --socket HOST[:PORT]) [--slave N]\n"
    "                [--control chart|chrono|sampling] [--tag chrono:ADDRESS[:analog]|table:N]... "
    "[--analog]\n"
    "                [--ranges A-B,...] [--raw] [--ms] [--commands] [--dump] [--png FILE] [--timeout S]\n"
    "       histdemo --version | --help\n"
    "Lines and sockets are opened through the port sharing server: register it first with qxregsvr\n"
    "and libmultipellin.so.\n";

struct STagOption
{
    bool chronology = true;
    long number = 0;
    bool analog = false;
};

struct SOptions
{
    std::string serial;
    std::string socket;
    DWORD baud = 9600;
    bool even = true;
    DWORD slave = 1;
    std::string control = "chart";
    std::vector<STagOption> tags;
    bool analog = false;
    std::vector<SChronoRange> ranges;
    bool raw = false;
    bool ms = false;
    bool commands = false;
    bool dump = false;
    std::string png;
    long timeout = 60;
};

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

SOptions Parse(int argc, char** argv)
{
    SOptions options;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc)
            throw BadArgument{std::string(argv[i]) + " needs a value"};
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--serial")
            options.serial = value(i);
        else if (arg == "--socket")
            options.socket = qxtool::SocketArgument(value(i));
        else if (arg == "--baud")
            options.baud = DWORD(Number(value(i), 1, 4000000, "baud rate"));
        else if (arg == "--parity") {
            const std::string parity = value(i);
            if (parity != "even" && parity != "none")
                throw BadArgument{"bad parity: '" + parity + "'"};
            options.even = parity == "even";
        } else if (arg == "--slave")
            options.slave = DWORD(Number(value(i), 1, 255, "slave"));
        else if (arg == "--control") {
            options.control = value(i);
            if (options.control != "chart" && options.control != "chrono" && options.control != "sampling")
                throw BadArgument{"bad control: '" + options.control + "'"};
        } else if (arg == "--tag") {
            const std::string text = value(i);
            const std::vector<std::string> parts = Split(text, ':');
            STagOption tag;
            if (parts.size() >= 2 && parts.size() <= 3 && parts[0] == "chrono") {
                tag.number = Number(parts[1], 0, 0xFFFF, "address");
                if (parts.size() == 3) {
                    if (parts[2] != "analog")
                        throw BadArgument{"bad tag: '" + text + "'"};
                    tag.analog = true;
                }
            } else if (parts.size() == 2 && parts[0] == "table") {
                tag.chronology = false;
                tag.analog = true;
                tag.number = Number(parts[1], 1, 253, "table");
            } else {
                throw BadArgument{"bad tag: '" + text + "'"};
            }
            options.tags.push_back(tag);
        } else if (arg == "--analog")
            options.analog = true;
        else if (arg == "--ranges") {
            const std::string text = value(i);
            for (const std::string& range : Split(text, ',')) {
                const std::vector<std::string> ends = Split(range, '-');
                if (ends.size() != 2)
                    throw BadArgument{"bad ranges: '" + text + "'"};
                const long first = Number(ends[0], 0, 0xFFFF, "range");
                const long last = Number(ends[1], 0, 0xFFFF, "range");
                if (first >= last)
                    throw BadArgument{"bad range: '" + range + "'"};
                options.ranges.push_back({uint16_t(first), uint16_t(last)});
            }
        }
        else if (arg == "--raw")
            options.raw = true;
        else if (arg == "--ms")
            options.ms = true;
        else if (arg == "--commands")
            options.commands = true;
        else if (arg == "--dump")
            options.dump = true;
        else if (arg == "--png")
            options.png = value(i);
        else if (arg == "--timeout")
            options.timeout = Number(value(i), 1, 86400, "time-out");
        else
            throw BadArgument{"unknown argument: '" + arg + "'"};
    }
    if (options.serial.empty() == options.socket.empty())
        throw BadArgument{"give one of --serial and --socket"};
    // The chronology control gathers its tags itself; --analog and --ranges are its alone.
    if (options.control == "chrono" && !options.tags.empty())
        throw BadArgument{"the chronology control takes no --tag"};
    if (options.control != "chrono" && options.tags.empty())
        throw BadArgument{"the " + options.control + " control needs at least one --tag"};
    if (options.control != "chrono" && (options.analog || !options.ranges.empty()))
        throw BadArgument{"--analog and --ranges are for the chronology control"};
    return options;
}

// The curves' colours, the tags' in their order (then again from the first).
const COLORREF kCurveColors[] = {RGB(0, 0, 255),   RGB(220, 0, 0),   RGB(0, 150, 0),   RGB(200, 0, 200),
                                 RGB(0, 170, 170), RGB(240, 130, 0), RGB(110, 0, 170), RGB(130, 80, 20)};

// A text as one field of a line: bytes below 0x20, 0x7F and the backslash as \xHH, the others
// as they are.
std::string Field(const CString& text)
{
    std::string out;
    for (const char c : std::string(text.Str())) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(byte));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// The string id a box's text was made from: the texts before the first insert of the control's
// messages, compared with the box; 0 when none matches.
UINT MessageId(const std::string& text)
{
    for (UINT id :
         {UINT(IDS_CHART_TABLE_MISSING), UINT(IDS_CHART_DOWNLOAD_ERROR), UINT(IDS_ENGINE_OPEN_FAILED),
          UINT(IDS_REQUEST_FAILED_MESSAGE), UINT(IDS_CHART_TABLE_CUT)}) {
        const std::string pattern = LoadResString(id).Str();
        const std::string head = pattern.substr(0, pattern.find('%'));
        if (!head.empty() && head != "??" && text.compare(0, head.size(), head) == 0)
            return id;
    }
    return 0;
}

// The control's events as lines.
class CEventLines : public CComObjectRoot<IDispatch>
{
public:
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (id == kChartEventBeginDownload) {
            ++m_begins;
            Say("begin");
        } else if (id == kChartEventEndDownload) {
            const bool succeeded = params && params->cArgs == 1 && params->rgvarg[0].vt == VT_BOOL &&
                                   params->rgvarg[0].boolVal != VARIANT_FALSE;
            Say(succeeded ? "end TRUE" : "end FALSE");
            ++m_ends;
        }
        return S_OK;
    }
    std::atomic<int> m_begins{0};
    std::atomic<int> m_ends{0};
    IID m_events = DIID_DDynChartEvents;

protected:
    HRESULT QueryOtherInterface(REFIID iid, void** object) override
    {
        if (!IsEqualIID(iid, m_events))
            return CComObjectRoot::QueryOtherInterface(iid, object);
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
};

class CDemo
{
public:
    explicit CDemo(const SOptions& options) : m_options(options) {}

    int Run();

private:
    void Pump()
    {
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT) == WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        const SHORT status = m_control->GetStatus();
        if (status != m_shownStatus) {
            m_shownStatus = status;
            Say("status " + std::to_string(status));
        }
        const int percentage = m_control->GetShownPercentage();
        if (status == kChartRunning && percentage != m_shownPercentage) {
            m_shownPercentage = percentage;
            Say("progress " + std::to_string(percentage));
        }
    }
    // A download asked for has not ended. Its status passes Requested, and stays there at an end
    // where every request failed: such an end is told by its event after the ask.
    bool DownloadUnderWay() const
    {
        const SHORT status = m_control->GetStatus();
        return status == kChartRunning || (status == kChartRequested && m_events->m_ends.load() == m_endsAtAsk);
    }
    // The control asks only with a tag to download, or as the chronology list.
    void NoteAsk()
    {
        if (m_list || m_control->GetLoggedTags()->GetSize() > 0)
            m_endsAtAsk = m_events->m_ends.load();
    }
    // Waits for the end of the download running or asked for; false after the time-out.
    bool WaitEnd(int endsBefore)
    {
        const uint64_t start = GetTickCount64();
        while (m_events->m_ends.load() == endsBefore) {
            if (GetTickCount64() - start > uint64_t(m_options.timeout) * 1000)
                return false;
            Pump();
        }
        Pump();
        return true;
    }
    void Dump();
    void Curves();
    bool Remove(const std::string& key);
    // The control's window as it shows it, written to `file` as a PNG; empty when written, else why not.
    std::string Picture(const std::string& file);
    // The control's method by name, as a form's script calls it; its answer in result.
    bool CallByName(const char16_t* name, VARIANT* result = nullptr);
    bool ClickToolBarButton(UINT id);

    const SOptions& m_options;
    CDynChartCtrl* m_control = nullptr;
    CWnd* m_page = nullptr;
    CHistDumpAppearance* m_appearance = nullptr;
    // The chronology's list or the sampling table, whose rows a dump prints as shown.
    CChartListAppearance* m_list = nullptr;
    CChartTableAppearance* m_table = nullptr;
    CComPtr<CEventLines> m_events{new CEventLines};
    SHORT m_shownStatus = -1;
    int m_endsAtAsk = -1; // the ends told when the last download was asked
    std::string m_lastFailure; // the text of the last box that told a failure
    // The download (by its begin count) during which the last such box showed; -1 for none.
    int m_failureBoxIn = -1;
    // A download may end with status 5 and yet have told a failure (a table the unit has not).
    bool LastDownloadToldFailure() const
    {
        return m_events->m_begins.load() > 0 && m_failureBoxIn == m_events->m_begins.load();
    }
    bool m_commandFailed = false;
    // A command that could not be done: its line, and why on stderr; the run ends 1.
    void Error(const std::string& why)
    {
        Say("error " + why);
        std::fprintf(stderr, "histdemo: %s\n", why.c_str());
        m_commandFailed = true;
    }
    int m_shownPercentage = -1;
};

void CDemo::Dump()
{
    if (m_list || m_table) {
        const int rows = m_list ? m_list->GetRowCount() : m_table->GetRowCount();
        const int columns = m_list ? 3 : 1 + m_table->GetCurveCount();
        for (int row = 0; row < rows; ++row) {
            std::string line = "row";
            for (int column = 0; column < columns; ++column)
                line += std::string(column ? "|" : " ") +
                        (m_list ? m_list->GetRowText(row, column) : m_table->GetRowText(row, column)).Str();
            Say(line);
        }
        Say("rows " + std::to_string(rows));
        return;
    }
    const std::vector<CHistDumpAppearance::SPoint> points = m_appearance->Points();
    int count = 0;
    for (const CHistDumpAppearance::SPoint& point : points) {
        const CLoggedTag* tag = m_control->GetLoggedTags()->GetTag(point.curve);
        if (!tag)
            continue;
        SYSTEMTIME local{};
        try {
            OleDateToSystemTime(point.time, local);
        } catch (...) {
            continue;
        }
        char line[160];
        std::snprintf(line, sizeof line, "value %s %04u-%02u-%02u %02u:%02u:%02u.%03u %.17g",
                      static_cast<const char*>(tag->GetTagKeyText()), unsigned(local.wYear), unsigned(local.wMonth),
                      unsigned(local.wDay), unsigned(local.wHour), unsigned(local.wMinute), unsigned(local.wSecond),
                      unsigned(local.wMilliseconds), point.value);
        Say(line);
        ++count;
    }
    Say("dump " + std::to_string(count));
}

void CDemo::Curves()
{
    if (!m_appearance) {
        Error("curves are the chart's");
        return;
    }
    // The texts as the chart holds them, the curve's tag named by its key.
    const int count = m_appearance->GetCurveCount();
    for (int curve = 0; curve < count; ++curve) {
        const CLoggedTag* tag = m_control->GetLoggedTags()->GetTag(curve);
        const std::string key = tag ? std::string(tag->GetTagKeyText().Str()) : "-";
        const struct
        {
            const char* field;
            void (CCharterGraph::*get)(int, CString*) const;
        } fields[] = {{"name", &CCharterGraph::GetCurveName},
                      {"description", &CCharterGraph::GetCurveDescription},
                      {"units", &CCharterGraph::GetCurveUnits},
                      {"one", &CCharterGraph::GetCurveValueOneText},
                      {"zero", &CCharterGraph::GetCurveValueZeroText}};
        for (const auto& f : fields) {
            CString text;
            (m_appearance->*f.get)(curve, &text);
            Say("curve " + key + " " + f.field + " " + Field(text));
        }
    }
    Say("statusbar " + Field(m_control->GetStatusText()));
    Say("curves " + std::to_string(count));
}

// A method of the control without arguments, reached as a script reaches it: its id by name,
// then Invoke.
bool CDemo::CallByName(const char16_t* name, VARIANT* result)
{
    CComPtr<IDispatch> dispatch;
    if (FAILED(m_control->ExternalQueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) ||
        !dispatch)
        return false;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
        return false;
    DISPPARAMS none{};
    return SUCCEEDED(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, result,
                                      nullptr, nullptr));
}

// A click on the trend chart's tool-bar button: pressed and released at its centre.
bool CDemo::ClickToolBarButton(UINT id)
{
    CToolBarChart* bar = m_appearance ? m_appearance->GetToolBar() : nullptr;
    if (!bar || !bar->m_hWnd || bar->CommandToIndex(id) < 0)
        return false;
    const CPoint centre = bar->GetButtonRect(id).CenterPoint();
    SendMessageA(bar->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(centre.x, centre.y));
    SendMessageA(bar->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(centre.x, centre.y));
    // What the click starts runs from a message the chart posts to itself, as after a user's click.
    Pump();
    return true;
}

std::string CDemo::Picture(const std::string& file)
{
    if (!m_control->m_hWnd || !m_page)
        return "the chart has no window";
    // Off-screen, the page is shown for its first picture: the windows of a hidden one draw nothing.
    if (!m_page->IsWindowVisible())
        m_page->ShowWindow(SW_SHOWNOACTIVATE);
    // The chart lays itself out over a few paints.
    for (int i = 0; m_appearance && i < 8 && (m_appearance->GetPositionningState() != 0 || i == 0); ++i) {
        m_appearance->Repaint();
        UpdateWindow(m_appearance->m_hWnd);
    }
    Pump();
    InvalidateRect(m_control->m_hWnd, nullptr, TRUE);
    UpdateWindow(m_control->m_hWnd);
    QWidget* widget = WidgetFromHandle(m_control->m_hWnd);
    if (!widget)
        return "the chart has no window";
    const QImage shown = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return qxgdi::WritePngFile(shown, file.c_str());
}

bool CDemo::Remove(const std::string& key)
{
    CLoggedTagCollection& tags = *m_control->GetLoggedTags();
    for (INT_PTR i = 0; i < tags.GetSize(); ++i) {
        const CLoggedTag* tag = tags.GetTag(i);
        if (tag && std::string(tag->GetTagKeyText().Str()) == key) {
            tags.RemoveAt(i);
            return true;
        }
    }
    return false;
}

int CDemo::Run()
{
    CCommEngine& engine = GetCommEngine();
    engine.AddRef();
    engine.SetControlStart(TRUE);
    engine.SetSlaveAddress(m_options.slave);
    if (!m_options.socket.empty()) {
        engine.ApplyCommState(0);
        engine.SetCommPort(m_options.socket.c_str());
    } else {
        engine.ApplyCommState(m_options.baud);
        engine.SetParity(m_options.even);
        engine.SetCommPort(m_options.serial.c_str());
    }
    // The module's texts, as a control's first client site would choose them.
    CopyLanguageHelpFile(0x0409, FALSE);
    // The list's and the table's dialogs come from the bundle just chosen.
    ReloadModuleResources();
    SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox) {
            Say("message " + std::to_string(MessageId(loop.text)) + " " + std::string(loop.text));
            if (qxtool::IsFailureBox(loop.type)) {
                m_lastFailure = loop.text;
                m_failureBoxIn = m_events->m_begins.load();
            }
        }
        return IDOK;
    });

    CWnd page;
    if (!page.CreateEx(0, nullptr, "histdemo", WS_OVERLAPPEDWINDOW, 0, 0, 800, 500, nullptr, nullptr)) {
        std::fprintf(stderr, "histdemo: the page window could not be made\n");
        return 1;
    }
    m_page = &page;
    if (m_options.control == "chrono") {
        m_list = new CChartListAppearance;
        auto* chronology = new CDynChronoCtrl(m_list);
        chronology->SetAnalog(m_options.analog ? VARIANT_TRUE : VARIANT_FALSE);
        for (const SChronoRange& range : m_options.ranges)
            chronology->AddRange(range.first, range.last);
        m_control = chronology;
        m_events->m_events = DIID_DDynChronoEvents;
    } else if (m_options.control == "sampling") {
        m_table = new CChartTableAppearance;
        m_control = new CDynSamplingCtrl(static_cast<CBaseChart*>(m_table));
        m_events->m_events = DIID_DDynSamplingEvents;
    } else {
        m_appearance = new CHistDumpAppearance;
        m_control = new CDynChartCtrl(m_appearance);
    }
    for (const STagOption& option : m_options.tags) {
        auto* tag = new CLoggedTag();
        tag->m_isChronology = option.chronology;
        tag->m_isAnalog = option.analog;
        if (option.chronology)
            tag->m_tagAddress = option.number;
        else
            tag->m_tableIndex = option.number;
        tag->m_displayRawData = m_options.raw;
        tag->m_color = kCurveColors[size_t(m_control->GetLoggedTags()->GetSize()) % std::size(kCurveColors)];
        m_control->GetLoggedTags()->Add(tag);
        tag->InternalRelease();
    }
    VARIANT_BOOL ms = m_options.ms ? VARIANT_TRUE : VARIANT_FALSE;
    m_control->SetShowMilliseconds(ms);
    CComPtr<IConnectionPointContainer> container;
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (SUCCEEDED(m_control->ExternalQueryInterface(IID_IConnectionPointContainer,
                                                    reinterpret_cast<void**>(&container))) &&
        SUCCEEDED(container->FindConnectionPoint(m_events->m_events, &point)))
        point->Advise(static_cast<IDispatch*>(m_events.Get()), &cookie);

    engine.StartThread();
    // Its window made, the control downloads at once.
    const int endsBefore = m_events->m_ends.load();
    NoteAsk();
    if (!m_control->CreateEx(0, nullptr, "chart", WS_CHILD | WS_VISIBLE, 0, 0, 780, 460, page.m_hWnd,
                             HMENU(intptr_t(kChartAppearanceWindowId)))) {
        std::fprintf(stderr, "histdemo: the control's window could not be made\n");
        return 1;
    }
    int result = 0;
    if (!m_options.commands) {
        if (!WaitEnd(endsBefore))
            result = 3;
        else
            result = m_control->GetStatus() == kChartSucceeded && !LastDownloadToldFailure() ? 0 : 1;
        if (m_options.dump && result != 3)
            Dump();
        if (!m_options.png.empty() && result != 3) {
            const std::string why = Picture(m_options.png);
            if (!why.empty()) {
                std::fprintf(stderr, "histdemo: cannot write %s: %s\n", m_options.png.c_str(), why.c_str());
                result = 1;
            }
        }
    } else {
        CInputLines input;
        input.Start();
        // The download asked for, waited for within the time-out: false when it did not end.
        const auto waitDownload = [this] {
            return !DownloadUnderWay() || WaitEnd(m_events->m_ends.load());
        };
        bool quit = false;
        while (!quit) {
            std::string line;
            bool closed = false;
            if (!input.Next(line, closed)) {
                if (closed)
                    break;
                Pump();
                continue;
            }
            std::istringstream words(line);
            std::string command;
            std::string argument;
            words >> command;
            std::getline(words >> std::ws, argument);
            // Only remove, png and button take words after the command.
            const bool takesArgument = command == "remove" || command == "png" || command == "button";
            if (!argument.empty() && !takesArgument && !command.empty()) {
                Error(command + " takes no words after it: " + line);
            } else if (command == "download") {
                VARIANT_BOOL started = VARIANT_FALSE;
                NoteAsk();
                m_control->DownloadData(&started);
                Pump();
            } else if (command == "wait") {
                if (!waitDownload()) {
                    result = 3;
                    quit = true;
                }
            } else if (command == "dump") {
                Dump();
            } else if (command == "remove") {
                if (!Remove(argument))
                    Error("no tag " + argument);
                Pump();
            } else if (command == "curves") {
                Curves();
            } else if (command == "png") {
                const std::string why = Picture(argument);
                if (why.empty())
                    Say("png " + argument);
                else
                    Error("png not written: " + argument + ": " + why);
            } else if (command == "print") {
                VARIANT printed;
                VariantInit(&printed);
                if (!CallByName(u"Print", &printed))
                    Error("print not called");
                else if (printed.vt == VT_BOOL && printed.boolVal != VARIANT_FALSE)
                    Say("print TRUE");
                else {
                    Say("print FALSE");
                    std::fprintf(stderr, "histdemo: the chart was not printed%s%s\n",
                                 m_lastFailure.empty() ? "" : ": ", m_lastFailure.c_str());
                    m_commandFailed = true;
                }
                VariantClear(&printed);
            } else if (command == "button") {
                char* end = nullptr;
                const unsigned long id = std::strtoul(argument.c_str(), &end, 10);
                const bool number = !argument.empty() && end && *end == 0 && id <= 0xFFFF;
                if (number && ClickToolBarButton(UINT(id)))
                    Say("button " + argument);
                else
                    Error("no button " + argument);
            } else if (command == "quit") {
                quit = true;
            } else if (!command.empty()) {
                Error("unknown command " + command);
            }
        }
        // Closing now would drop the download asked for and tell it as a failed one.
        if (result == 0 && !waitDownload())
            result = 3;
    }
    // The run's outcome is its last download's: one that failed is told with the last failure
    // the control showed.
    const SHORT status = m_control->GetStatus();
    const bool downloadFailed =
        (status != kChartNoDownload && status != kChartSucceeded) || LastDownloadToldFailure();
    if (m_options.commands && result == 0 && (m_commandFailed || downloadFailed))
        result = 1;
    if (result == 3)
        std::fprintf(stderr, "histdemo: the download did not end within %d s\n", int(m_options.timeout));
    else if (result == 1 && downloadFailed)
        std::fprintf(stderr, "histdemo: the download ended with status %d%s%s\n", int(status),
                     m_lastFailure.empty() ? "" : ": ", m_lastFailure.c_str());
    if (point)
        point->Unadvise(cookie);
    m_control->DestroyWindow();
    engine.StopThread();
    m_control->InternalRelease();
    page.DestroyWindow();
    engine.Release();
    return result;
}

} // namespace

static int ToolMain(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("histdemo (Quorix) %s\n", QX_VERSION);
        return 0;
    }
    if (qxtool::HelpAsked(argc, argv, kUsage))
        return 0;
    SOptions options;
    try {
        options = Parse(argc, argv);
    } catch (const BadArgument& bad) {
        std::fprintf(stderr, "histdemo: %s\n%s", bad.why.c_str(), kUsage);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!qxtool::PortSharingServerReady("histdemo"))
        return 1;
    CDemo demo(options);
    return demo.Run();
}

// Output that never reached standard output is a failure of the run.
int main(int argc, char** argv)
{
    return qxtool::OutputStatus("histdemo", ToolMain(argc, argv));
}
