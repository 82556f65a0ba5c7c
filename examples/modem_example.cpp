// A program that reaches a unit through a modem with the port sharing server, knowing it only by
// its ProgIDs: it lists the modems, dials on the first one, reads words through the connected
// call's port and hangs up.
//   modem_example NUMBER [STATION ADDRESS COUNT]
// Exit status 0 when every step worked and all it printed was written, 2 for a bad command line
// (told before anything is dialled), 1 otherwise (said on stderr with the code and its text).
#include "multipellin.h"
#include "pellin.h"

#include "com/objbase.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// What the modem tells, kept for the main thread (events come on the modem's own thread).
class CEvents : public CComObjectRoot<IModemEvents>
{
public:
    HRESULT OnStatusChange(LONG) override { return S_OK; }
    HRESULT OnConnected(ISerialPort* pSerialPort, LONG) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_port = pSerialPort;
        m_connected = true;
        m_changed.notify_all();
        return S_OK;
    }
    HRESULT OnDisconnected(LONG bSuccess, ULONG dwErrorCode) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ended = true;
        m_result = bSuccess ? 0 : dwErrorCode;
        m_changed.notify_all();
        return S_OK;
    }
    HRESULT OnConnectionFailed(ULONG dwErrorCode) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_failed = true;
        m_result = dwErrorCode;
        m_changed.notify_all();
        return S_OK;
    }

    // The connected call's port, or null when the dial failed (`failed` set, with its code) or
    // took too long.
    CComPtr<ISerialPort> WaitConnected(bool& failed, ULONG& failure)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait_for(guard, std::chrono::seconds(60), [&] { return m_connected || m_failed; });
        failed = m_failed;
        failure = m_result;
        return m_port;
    }
    bool WaitEnded()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(30), [&] { return m_ended; });
    }
    void DropPort()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_port.Release();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    CComPtr<ISerialPort> m_port;
    bool m_connected = false;
    bool m_failed = false;
    bool m_ended = false;
    ULONG m_result = 0;
};

template <class I> HRESULT CreateByProgId(const char* progId, REFIID iid, I** object)
{
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (FAILED(hr))
        return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(object));
}

// The words of a failure's code: the component layer's and the port sharing server's own codes,
// else the driver's text (the server hands on a driver's code with the failure bit set, a system
// error as 0x8007xxxx).
std::string FailureText(HRESULT hr)
{
    switch (hr) {
    case CO_E_CLASSSTRING:
    case REGDB_E_CLASSNOTREG:
        return "the port sharing server is not registered in this registry store "
               "(register it with: qxregsvr libmultipellin.so)";
    case E_NOTOPEN: // also E_BADDIAL
        return "the port is not open, or the modem is already in a call";
    case E_MODEMNOTFOUND:
        return "no such modem";
    case E_MODEMNOTCAPABLE:
        return "the modem's line cannot be used (its device is missing or does not answer)";
    case E_CANTDIAL:
        return "the modem's line cannot dial";
    case E_TAPIFAILED:
        return "the telephony layer refused the modem's line";
    case E_NOTMODEM:
        return "the line is not a modem";
    default:
        break;
    }
    const DWORD code =
        HRESULT_FACILITY(hr) == FACILITY_WIN32 ? DWORD(HRESULT_CODE(hr)) : DWORD(hr) & 0x7FFFFFFFu;
    return PellinGetErrorStringA(code);
}

int Fail(const char* what, HRESULT hr)
{
    std::fprintf(stderr, "modem_example: %s failed: 0x%08X %s\n", what, unsigned(hr), FailureText(hr).c_str());
    return 1;
}

// A whole number of the command line within [low, high], decimal or 0x-prefixed hexadecimal.
bool ParseArgument(const char* text, long low, long high, LONG& value)
{
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = LONG(parsed);
    return true;
}

// What the code of a dial that did not connect means: a telephony error (its top bit set; the
// system's error of the call's line in 0x8007xxxx), else how the call ended, as the modem's
// result word gave it (docs/telephony.md).
const char* DialFailure(ULONG code)
{
    switch (code) {
    case 0x0:
        return "the call ended before any result of the modem (its line not opened or not set up, or gone)";
    case 0x1: // busy mode "station"
    case 0x20:
        return "the number is busy";
    case 0x2:
        return "the call ended for an unknown reason";
    case 0x4:
        return "the call was rejected";
    case 0x40:
        return "no answer: NO CARRIER, NO ANSWER or no result in time";
    case 0x80:
        return "the modem refused the number (ERROR)";
    case 0x800:
        return "the line is unavailable";
    case 0x1000:
        return "no dial tone";
    case 0x80000001:
        return "the modem's line is held by another program";
    case 0x80000042:
        return "no such modem";
    case 0x80000048:
        return "the modem's line could not be opened or set up";
    default:
        return (code & 0xFFFF0000u) == 0x80070000u ? "the call's line could not be attached"
                                                   : "a telephony error";
    }
}

// The status to end with once standard output is flushed: output that never got there (a full
// disk, a closed pipe) is a failure too, said on standard error.
int OutputStatus(int status)
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return status;
    std::fprintf(stderr, "modem_example: cannot write the output: %s\n",
                 errno ? std::strerror(errno) : "the write was refused");
    return status ? status : 1;
}

} // namespace

int main(int argc, char** argv)
{
    static const char kUsage[] = "usage: modem_example NUMBER [STATION ADDRESS COUNT]\n";
    // A usage asked for is no error, whatever follows it (as the tools take it).
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return OutputStatus(0);
    }
    // A number is digits: an argument starting with '-' is an option, and there are none.
    if ((argc != 2 && argc != 5) || argv[1][0] == '-') {
        if (argc > 1 && argv[1][0] == '-')
            std::fprintf(stderr, "modem_example: unknown option %s\n", argv[1]);
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (argv[1][0] == '\0') {
        std::fprintf(stderr, "modem_example: the number to dial is empty\n");
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The port's bounds of a block read, told before a call is paid for.
    struct Argument {
        const char* name;
        long low, high;
        LONG value;
    } arguments[] = {{"STATION", 0, 255, 1}, {"ADDRESS", 0, 0xFFFF, 0x10}, {"COUNT", 1, 2040, 3}};
    for (int i = 0; argc == 5 && i < 3; ++i) {
        Argument& argument = arguments[i];
        if (!ParseArgument(argv[2 + i], argument.low, argument.high, argument.value)) {
            std::fprintf(stderr, "modem_example: %s is %ld to %ld (decimal or 0x hexadecimal), not %s\n",
                         argument.name, argument.low, argument.high, argv[2 + i]);
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    const LONG station = arguments[0].value;
    const LONG address = arguments[1].value;
    const LONG count = arguments[2].value;
    if (address + count - 1 > 0xFFFF) {
        std::fprintf(stderr, "modem_example: ADDRESS %ld and COUNT %ld run past the last word 0xFFFF\n",
                     long(address), long(count));
        std::fputs(kUsage, stderr);
        return 2;
    }

    CComPtr<IModemManager> manager;
    HRESULT hr = CreateByProgId(MULTIPELLIN_MODEMMANAGER_PROGID, IID_IModemManager, &manager);
    if (FAILED(hr))
        return Fail("creating " MULTIPELLIN_MODEMMANAGER_PROGID, hr);
    LONG modems = 0;
    MODEMENTRY* list = nullptr;
    hr = manager->GetModemsList(&modems, &list);
    if (FAILED(hr))
        return Fail("GetModemsList", hr);
    for (LONG i = 0; i < modems; ++i)
        std::printf("modem %d: %s\n", int(list[i].dwPermanentId), Utf8FromBstr(list[i].bsName).c_str());
    if (modems == 0) {
        std::fprintf(stderr, "modem_example: no modem is configured\n");
        return 1;
    }
    const LONG id = list[0].dwPermanentId;
    for (LONG i = 0; i < modems; ++i)
        SysFreeString(list[i].bsName);
    CoTaskMemFree(list);
    BSTR name = nullptr;
    BSTR portName = nullptr;
    // A modem whose device is gone has no port name.
    if (manager->GetModemInfo(id, &name, &portName) == S_OK)
        std::printf("dialling on modem %d (%s)%s%s\n", int(id), Utf8FromBstr(name).c_str(),
                    SysStringLen(portName) ? " at " : "", Utf8FromBstr(portName).c_str());
    SysFreeString(name);
    SysFreeString(portName);

    CComPtr<IModem> modem;
    hr = CreateByProgId(MULTIPELLIN_MODEM_PROGID, IID_IModem, &modem);
    if (FAILED(hr))
        return Fail("creating " MULTIPELLIN_MODEM_PROGID, hr);
    if (FAILED(hr = modem->Create(id, nullptr, 0)))
        return Fail("IModem::Create", hr);
    CComPtr<CEvents> events;
    if (FAILED(hr = CreateComObject<CEvents>(IID_IModemEvents, reinterpret_cast<void**>(&events))) ||
        FAILED(hr = modem->Advise(events, 0)))
        return Fail("IModem::Advise", hr);

    BSTR number = BstrFromUtf8(argv[1]);
    hr = modem->Dial(number);
    SysFreeString(number);
    if (FAILED(hr))
        return Fail("IModem::Dial", hr);
    bool failed = false;
    ULONG failure = 0;
    CComPtr<ISerialPort> port = events->WaitConnected(failed, failure);
    if (!port) {
        if (failed)
            std::fprintf(stderr, "modem_example: the call did not connect: %s (0x%X)\n", DialFailure(failure),
                         unsigned(failure));
        else
            std::fprintf(stderr, "modem_example: the call did not connect within 60 s\n");
        modem->Unadvise();
        return OutputStatus(1);
    }
    std::printf("connected to %s\n", argv[1]);

    LONG* values = nullptr;
    hr = port->BlockRead(station, PELLIN_UNIT_WORD, address, count, &values);
    int status = 0;
    if (SUCCEEDED(hr)) {
        for (LONG i = 0; i < count; ++i)
            std::printf("word 0x%04X = %d\n", unsigned(address + i), int(values[i]));
        CoTaskMemFree(values);
    } else {
        status = Fail("ISerialPort::BlockRead", hr);
    }
    port.Release();
    events->DropPort();

    modem->Hangup();
    if (!events->WaitEnded()) {
        std::fprintf(stderr, "modem_example: the call did not end\n");
        status = 1;
    } else {
        std::printf("hung up\n");
    }
    modem->Unadvise();
    return OutputStatus(status);
}
