// alarmdemo: the alarm list hosted off-screen against a unit, one flushed line per fact:
//   status N | event NAME [INDEX] | message ID (boxes, answered OK) | ack INDEX TRUE|FALSE
//   row INDEX IMAGE "TIME" "ADDRESSEE" "STATUS" "MESSAGE" ... rows N
//   place X Y WIDTH HEIGHT HEADER ROW
// Standard input: ack INDEX, select INDEX..., acksel, ackall, rows, place, print FILE, wait S,
// quit. With --show the page is a window on the desktop of Qt's platform, and place tells where
// the list is on the screen: its client area, its header's height and a row's (0 without rows).
// Exit 0 at the end of the input or on quit, once the acknowledgements asked are answered; 1 when
// the run met a failure (a box of one, an acknowledgement unanswered, the list not read from the
// unit by the end, a print not made, a command that could not be done: `error ...`, a row the
// list has not among them), each said on standard error, 2 for bad arguments.
#include "../common/portsharing.h"
#include "../common/toolsupport.h"

#include "history/alarmlistctrl.h"
#include "history/historylistcommands.h"

#include "framework/basectrl.h"
#include "framework/commrequest.h"
#include "framework/engine.h"
#include "framework/modulehelpers.h"

#include "base/lasterror.h"
#include "base/sysmessage.h"
#include "base/timebase.h"
#include "base/winerror.h"
#include "com/dispatcherror.h"
#include "com/unknwn.h"
#include "ui/modal.h"
#include "ui/winuser.h"
#include "ui/wnd.h"

#include "qxversion.h"

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using qxtool::BadArgument;
using qxtool::Number;
using qxtool::Say;
using qxtool::CFailures;
using qxtool::CInputLines;

// Longer than a silent unit's driver time-outs with their retries.
constexpr uint64_t kAcknowledgementBoundMs = 45000;

const char* const kUsage =
    "usage: alarmdemo (--serial DEV [--baud N] [--parity even|none] | --socket HOST[:PORT]) [--slave N]\n"
    "                 [--access N] [--level N] [--hide-acknowledged] [--no-toolbar] [--show]\n"
    "       alarmdemo --version | --help\n"
    "Lines and sockets are opened through the port sharing server: register it first with qxregsvr\n"
    "and libmultipellin.so.\n";

struct SOptions
{
    std::string serial;
    std::string socket;
    DWORD baud = 9600;
    bool even = true;
    DWORD slave = 1;
    long access = -1;
    long level = kAckReadWrite;
    bool hideAcknowledged = false;
    bool noToolbar = false;
    bool show = false;
};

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
        else if (arg == "--access")
            options.access = Number(value(i), 0, 3, "access level");
        else if (arg == "--level") {
            options.level = Number(value(i), 0, 3, "acknowledge level");
            if (options.level == 1)
                throw BadArgument{"bad acknowledge level: '1'"};
        } else if (arg == "--hide-acknowledged")
            options.hideAcknowledged = true;
        else if (arg == "--no-toolbar")
            options.noToolbar = true;
        else if (arg == "--show")
            options.show = true;
        else
            throw BadArgument{"unknown argument: '" + arg + "'"};
    }
    if (options.serial.empty() == options.socket.empty())
        throw BadArgument{"give one of --serial and --socket"};
    return options;
}

// A text on one line: quotes and backslashes escaped, line breaks as \n and \r.
std::string Quoted(const CString& text)
{
    std::string out = "\"";
    for (const char* p = text.GetString(); *p; ++p) {
        if (*p == '\n')
            out += "\\n";
        else if (*p == '\r')
            out += "\\r";
        else {
            if (*p == '"' || *p == '\\')
                out += '\\';
            out += *p;
        }
    }
    return out + "\"";
}

// The string id a box's text was made from, 0 when none matches.
UINT MessageId(const std::string& text)
{
    for (UINT id : {UINT(IDS_ALARMLIST_FAILED), UINT(IDS_ALARMLIST_CONFIRM_ALL), UINT(IDS_ENGINE_OPEN_FAILED),
                    UINT(IDS_REQUEST_FAILED_MESSAGE)}) {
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
        const char* name = "?";
        switch (id) {
        case kAlarmEventNew:
            name = "OnNewAlarm";
            break;
        case kAlarmEventStateChanged:
            name = "OnAlarmStateChanged";
            break;
        case kAlarmEventDeleted:
            name = "OnDeletedAlarm";
            break;
        case kAlarmEventListChanged:
            name = "OnAlarmListChanged";
            break;
        case kAlarmEventCommStateChanged:
            name = "OnCommStateChanged";
            break;
        case kAlarmEventInitialization:
            name = "OnInitialization";
            break;
        }
        std::string line = std::string("event ") + name;
        if (params && params->cArgs == 1 && params->rgvarg[0].vt == VT_DISPATCH) {
            if (auto* alarm = dynamic_cast<CAlarm*>(CCmdTarget::FromIDispatch(params->rgvarg[0].pdispVal)))
                line += " " + std::to_string(alarm->m_index);
        }
        Say(line);
        return S_OK;
    }

protected:
    HRESULT QueryOtherInterface(REFIID iid, void** object) override
    {
        if (!IsEqualIID(iid, DIID_DAlarmListEvents))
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
        const LONG status = m_control->GetStatusValue();
        if (status != m_shownStatus) {
            m_shownStatus = status;
            Say("status " + std::to_string(status));
        }
    }
    void Rows()
    {
        const CAlarmRows& rows = m_control->GetRows();
        for (int row = 0; row < rows.GetCount(); ++row) {
            const SAlarmRow& shown = rows.GetAt(row);
            Say("row " + std::to_string(shown.index) + " " + std::to_string(shown.stateImage) + " " +
                Quoted(shown.cells[kAlarmColumnTime]) + " " + Quoted(shown.cells[kAlarmColumnAddressee]) +
                " " + Quoted(shown.cells[kAlarmColumnStatus]) + " " +
                Quoted(shown.cells[kAlarmColumnMessage]));
        }
        Say("rows " + std::to_string(rows.GetCount()));
    }
    void Place()
    {
        HWND list = m_control->GetView().GetList().GetSafeHwnd();
        if (!list) {
            Error("no list");
            return;
        }
        RECT client{};
        ::GetClientRect(list, &client);
        POINT corner{0, 0};
        ::ClientToScreen(list, &corner);
        RECT header{};
        ::SendMessageA(m_control->GetView().GetList().GetHeader(), HDM_GETITEMRECT, 0, LPARAM(&header));
        RECT row{};
        const LONG rowHeight =
            ::SendMessageA(list, LVM_GETITEMRECT, 0, LPARAM(&row)) ? row.bottom - row.top : 0;
        Say("place " + std::to_string(corner.x) + " " + std::to_string(corner.y) + " " +
            std::to_string(client.right) + " " + std::to_string(client.bottom) + " " +
            std::to_string(header.bottom) + " " + std::to_string(rowHeight));
    }
    // A command that could not be done: its line, and why on stderr; the run ends 1.
    void Error(const std::string& why)
    {
        Say("error " + why);
        m_failures.Tell(why);
    }
    // A call the control refuses as it refuses a script's (the alarms shown are another
    // connection's): its reason told as an error. True when refused.
    template <typename F>
    bool Refused(F&& call)
    {
        try {
            call();
            return false;
        } catch (CDispatchErrorException& refusal) {
            Error(refusal.m_description.GetString());
            return true;
        }
    }
    bool Shown(LONG index) const { return m_control->GetRows().Find(index) >= 0; }
    static const char* Answer(VARIANT_BOOL answer) { return answer != VARIANT_FALSE ? "TRUE" : "FALSE"; }

    const SOptions& m_options;
    CAlarmListCtrl* m_control = nullptr;
    CComPtr<CEventLines> m_events{new CEventLines};
    LONG m_shownStatus = -1;
    CFailures m_failures{"alarmdemo"};
};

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
    CopyLanguageHelpFile(0x0409, FALSE);
    SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox) {
            Say("message " + std::to_string(MessageId(loop.text)));
            if (qxtool::IsFailureBox(loop.type))
                m_failures.Tell(loop.text);
        }
        return IDOK;
    });

    CWnd page;
    if (!page.CreateEx(0, nullptr, "alarmdemo", WS_OVERLAPPEDWINDOW, 0, 0, 800, 500, nullptr, nullptr)) {
        std::fprintf(stderr, "alarmdemo: the page window could not be made\n");
        return 1;
    }
    if (m_options.show)
        page.ShowWindow(SW_SHOW);
    m_control = new CAlarmListCtrl;
    m_control->SetDisplayAcknowledged(m_options.hideAcknowledged ? VARIANT_FALSE : VARIANT_TRUE);
    m_control->SetDisplayToolbar(m_options.noToolbar ? VARIANT_FALSE : VARIANT_TRUE);
    m_control->SetAcknowledgeLevelReq(SHORT(m_options.level));
    CComPtr<IConnectionPointContainer> container;
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (SUCCEEDED(m_control->ExternalQueryInterface(IID_IConnectionPointContainer,
                                                    reinterpret_cast<void**>(&container))) &&
        SUCCEEDED(container->FindConnectionPoint(DIID_DAlarmListEvents, &point)))
        point->Advise(static_cast<IDispatch*>(m_events.Get()), &cookie);

    engine.StartThread();
    if (!m_control->CreateEx(0, nullptr, "alarms", WS_CHILD | WS_VISIBLE, 0, 0, 780, 460, page.m_hWnd,
                             HMENU(intptr_t(1)))) {
        std::fprintf(stderr, "alarmdemo: the control's window could not be made\n");
        return 1;
    }
    CInputLines input;
    input.Start();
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
        words >> command;
        // The level a container pushes when its user acts; the unit's logon may have set another.
        if (m_options.access >= 0 && command.rfind("ack", 0) == 0)
            m_control->SetAccessLevel(m_options.access);
        if (command == "ack") {
            long index = -1;
            if (!(words >> index) || index < 0 || index > 0x7FFF) {
                Error("bad index");
                continue;
            }
            VARIANT_BOOL answer = VARIANT_FALSE;
            if (!Refused([&] { m_control->Acknowledge(SHORT(index), &answer); })) {
                Say("ack " + std::to_string(index) + " " + Answer(answer));
                // FALSE for a row shown is the list's rule (acknowledged, or under way); for
                // one it has not, the operator named what is not there.
                if (answer == VARIANT_FALSE && !Shown(LONG(index)))
                    Error("no alarm " + std::to_string(index) + " in the list");
            }
        } else if (command == "select") {
            // Selected whole or not at all, as clicks can select only rows the list shows.
            std::vector<LONG> indexes;
            std::string word;
            std::string wrong;
            while (words >> word) {
                char* end = nullptr;
                errno = 0;
                const long index = std::strtol(word.c_str(), &end, 10);
                if (*end || errno || index < 0 || index > 0x7FFF) {
                    wrong = "bad index '" + word + "'";
                    break;
                }
                if (!Shown(LONG(index))) {
                    wrong = "no alarm " + word + " in the list";
                    break;
                }
                indexes.push_back(LONG(index));
            }
            if (!wrong.empty()) {
                Error(wrong);
                continue;
            }
            m_control->GetView().Select(indexes);
        } else if (command == "acksel") {
            if (m_control->GetView().GetSelectedIndexes().empty()) {
                Error("no row selected");
                continue;
            }
            VARIANT_BOOL answer = VARIANT_FALSE;
            Refused([&] { m_control->AcknowledgeSelected(&answer); });
        } else if (command == "ackall") {
            VARIANT_BOOL answer = VARIANT_FALSE;
            Refused([&] { m_control->AcknowledgeAll(&answer); });
        } else if (command == "rows") {
            Rows();
        } else if (command == "place") {
            Place();
        } else if (command == "print") {
            std::string file;
            if (!(words >> file)) {
                Error("print needs a file");
                continue;
            }
            // The default printer prints to the file, so the run needs no printer.
            SetHistoryPrintOutput(CString(file.c_str()));
            BSTR name = BstrFromUtf8(std::string(LoadResString(IDS_ALARMLIST_PRINT_TITLE)));
            LONG printed = 0;
            SetLastError(ERROR_SUCCESS);
            m_control->PrintList(name, TRUE, &printed);
            const DWORD error = GetLastError();
            SysFreeString(name);
            SetHistoryPrintOutput(CString());
            Say("print " + std::to_string(printed));
            if (!printed)
                m_failures.Tell(qxtool::CannotWrite(file, error ? SystemMessageText(error) : nullptr));
        } else if (command == "wait") {
            double seconds = 0;
            if (!(words >> seconds) || seconds < 0 || seconds > 3600) {
                Error("bad time");
                continue;
            }
            const uint64_t end = GetTickCount64() + uint64_t(seconds * 1000);
            while (GetTickCount64() < end)
                Pump();
        } else if (command == "quit") {
            quit = true;
        } else if (!command.empty()) {
            Error("unknown command " + command);
        }
        Pump();
    }
    // An acknowledgement answered TRUE is only queued: closing the list now would drop it unsent
    // and unheard. Its answer comes within the driver's time-outs; its failure is the list's box.
    const uint64_t ackEnd = GetTickCount64() + kAcknowledgementBoundMs;
    while (m_control->IsAcknowledgementUnderWay() && GetTickCount64() < ackEnd)
        Pump();
    if (m_control->IsAcknowledgementUnderWay())
        m_failures.Tell("an acknowledgement was not answered within " +
                        std::to_string(kAcknowledgementBoundMs / 1000) + " s");
    // The box of a failed one is posted after its answer.
    Pump();
    // Rows shown were the unit's only if the list's last read succeeded.
    const LONG status = m_control->GetStatusValue();
    if (status != kRequestOk)
        m_failures.Tell("the alarms were not read: " +
                        (status != 2              ? "the unit's answer was status " + std::to_string(status)
                         : m_failures.Any() ? m_failures.Last()
                                                  : std::string("the unit had not answered by the end of the run")));
    if (point)
        point->Unadvise(cookie);
    m_control->DestroyWindow();
    engine.StopThread();
    m_control->InternalRelease();
    page.DestroyWindow();
    engine.Release();
    return m_failures.Any() ? 1 : 0;
}

} // namespace

static int ToolMain(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("alarmdemo (Quorix) %s\n", QX_VERSION);
        return 0;
    }
    if (qxtool::HelpAsked(argc, argv, kUsage))
        return 0;
    SOptions options;
    try {
        options = Parse(argc, argv);
    } catch (const BadArgument& bad) {
        std::fprintf(stderr, "alarmdemo: %s\n%s", bad.why.c_str(), kUsage);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!qxtool::PortSharingServerReady("alarmdemo"))
        return 1;
    CDemo demo(options);
    return demo.Run();
}

// Output that never reached standard output is a failure of the run.
int main(int argc, char** argv)
{
    return qxtool::OutputStatus("alarmdemo", ToolMain(argc, argv));
}
