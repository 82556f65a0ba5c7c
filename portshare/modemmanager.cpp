/*
 * Runs the process-wide telephony manager. A use count starts a dedicated thread that initializes
 * the line application and runs its message loop, and the last release posts that thread a quit
 * and waits for it. Line notifications reach live CModem objects through the callback instance
 * they registered. The manager lists devices by negotiating a version and reading capabilities in
 * two passes, finds modems by permanent id or by name, caches the country list once it has loaded,
 * and creates modems and pools. CComModemManager holds one use for its whole life and forwards
 * each COM call to the module's manager.
 */
#include "modemmanager.h"

#include "modem.h"
#include "modempool.h"
#include "module.h"
#include "trace.h"

#include "base/lasterror.h"
#include "com/objbase.h"
#include "kernel/sync.h"
#include "telephony/dialstring.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <strings.h>
#include <utility>

namespace portshare {

namespace {

// How long StartThread waits for the new thread to report whether line initialization worked; past
// that, the start fails and the thread is told to quit.
constexpr DWORD kStartTimeoutMs = 10000;
// How long Shutdown waits for the thread to end before leaving its handle in m_ending for
// ReapEnded or the destructor.
constexpr DWORD kStopTimeoutMs = 5000;
// The lowest API version offered when negotiating a device; the highest offered is m_apiVersion.
constexpr DWORD kLowVersion = 0x00010004;
// Bytes of the first capabilities read; ReadDevCaps grows the buffer to the reported needed size
// only when a full read is asked for.
constexpr size_t kCapsProbeSize = 252;

// Traces a failed internal check with its source line and nothing more, so each caller decides
// whether to go on.
void TraceManagerAssert(int line)
{
    PsTrace("ASSERT FAILED IN %s, LINE %d\n", "ModemManager", line);
}

// Turns UTF-8 text into the BSTR form used for every name handed out through COM.
BSTR Bstr(const std::string& text)
{
    return BstrFromUtf8(text);
}

} // namespace

// What the starting thread and the new one share; the last of the two to let go frees it, so
// a starter that gave up waiting leaves nothing the thread could write into.
struct CModemManager::CStart
{
    // The version to ask for, copied from the manager before the thread starts.
    DWORD apiVersion = 0;
    // Auto-reset event the thread sets once app and devices are written.
    HANDLE started = nullptr;
    // The line application handle, 0 when initialization failed.
    HLINEAPP app = 0;
    DWORD devices = 0;
    // One hold for the starter and one for the thread; each side calls Leave once.
    std::atomic<int> holders{2};

    // Whichever side drops the count to zero closes the event and frees the struct, so neither
    // side may touch it after its own Leave.
    void Leave()
    {
        if (--holders == 0) {
            CloseHandle(started);
            delete this;
        }
    }
};

CModemManager::CModemManager()
{
    PsTrace("CModemManager::CModemManager()\n");
}

CModemManager::~CModemManager()
{
    PsTrace("CModemManager::~CModemManager()\n");
    // A thread still recorded here means the use count never came back to zero; this is traced and
    // the thread is stopped anyway.
    std::unique_lock<std::mutex> guard(m_startLock);
    if (m_threadId) {
        TraceManagerAssert(__LINE__);
        Shutdown(guard);
        // Shutdown returns with the lock released, so it is taken again before m_ending is
        // touched.
        guard.lock();
    }
    // Threads that ended on their own time still run code of this library: let them finish.
    for (HANDLE thread : m_ending) {
        // Each thread gets up to one second, and its handle is closed whether it ended or not.
        WaitForSingleObject(thread, 1000);
        CloseHandle(thread);
    }
    m_ending.clear();
}

CModemManager& ModemManager()
{
    return Module().modemManager;
}

void CModemManager::AddUse()
{
    // The test for the first user, the start and the count are one step: two first users
    // cannot both start a thread, and no user counts on a thread that is stopping.
    std::lock_guard<std::mutex> guard(m_startLock);
    if (m_uses < 0)
        TraceManagerAssert(__LINE__);
    // A count at zero, or below it after the traced check, means no thread, so one is started
    // before this use is counted.
    if (m_uses <= 0)
        StartThread(); // throws: the count stays as it was
    ++m_uses;
}

// A release with no use left is traced and ignored, which keeps the count from going negative.
void CModemManager::ReleaseUse()
{
    std::unique_lock<std::mutex> guard(m_startLock);
    if (m_uses <= 0) {
        TraceManagerAssert(__LINE__);
        return;
    }
    // The lock is handed over and released inside Shutdown. Because Shutdown clears the thread and
    // app first, a first user arriving during its wait starts a fresh thread.
    if (--m_uses == 0)
        Shutdown(guard);
}

LONG CModemManager::UseCount()
{
    std::lock_guard<std::mutex> guard(m_startLock);
    return m_uses;
}

// Each accessor reads under m_startLock, so it sees the values of a finished start, or 0 after
// Shutdown, and never a half-written state.
HLINEAPP CModemManager::LineApp()
{
    std::lock_guard<std::mutex> guard(m_startLock);
    return m_hLineApp;
}

DWORD CModemManager::ThreadId()
{
    std::lock_guard<std::mutex> guard(m_startLock);
    return m_threadId;
}

// Called with m_startLock held. Closes and drops the handles of threads that have already ended
// without waiting, and keeps the rest for a later pass or the destructor.
void CModemManager::ReapEnded()
{
    std::erase_if(m_ending, [](HANDLE thread) {
        if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0)
            return false;
        CloseHandle(thread);
        return true;
    });
}

// Runs with m_startLock held by AddUse. It records thread, id, app and device count only after the
// thread reports success, and every failure throws E_FAIL.
void CModemManager::StartThread()
{
    ReapEnded();
    // A live app means a thread is already running: no second one is started, and the caller still
    // counts its use.
    if (m_hLineApp) {
        TraceManagerAssert(__LINE__);
        return;
    }
    auto* start = new CStart;
    start->apiVersion = m_apiVersion;
    start->started = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!start->started) {
        PsTrace("Failed to create event for TAPI thread start synchro\n");
        delete start;
        throw HRESULT(E_FAIL);
    }
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &CModemManager::TapiThreadProc, start, 0, &id);
    if (!thread) {
        PsTrace("Failed to create thread for TAPI msg loop\n");
        // The thread never ran, so only this side holds the struct; a count of 1 makes this Leave
        // free it.
        start->holders = 1;
        start->Leave();
        throw HRESULT(E_FAIL);
    }
    const bool told = WaitForSingleObject(start->started, kStartTimeoutMs) == WAIT_OBJECT_0;
    // The app is trusted only once the event was seen; on a timeout the thread may not have
    // written it yet.
    const HLINEAPP app = told ? start->app : 0;
    const DWORD devices = start->devices;
    // After this the thread may free the struct, so only the copies taken above are used.
    start->Leave();
    if (!told) {
        // Not told in time how it went: the thread is told to quit once it reaches its loop.
        PsTrace("CModemManager: TAPI thread did not start in time\n");
        // The quit takes effect when the thread reaches its message loop. A thread whose
        // initialization fails returns before the loop.
        TapiPostThreadQuit(id, 0);
        m_ending.push_back(thread);
        throw HRESULT(E_FAIL);
    }
    if (!app) {
        // The thread reported failure and returns at once; its handle waits in m_ending to be
        // reaped.
        m_ending.push_back(thread); // it ends by itself
        throw HRESULT(E_FAIL);
    }
    m_thread = thread;
    m_threadId = id;
    m_hLineApp = app;
    m_deviceCount = devices;
}

DWORD CModemManager::TapiThreadProc(LPVOID parameter)
{
    auto* start = static_cast<CStart*>(parameter);
    // COM is initialized multithreaded for the thread's life and uninitialized on both ways out.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    PsTrace("CModemManager: Starting external thread. Thread Id=%X\n", unsigned(GetCurrentThreadId()));
    HLINEAPP app = 0;
    DWORD devices = 0;
    // The requested version is passed by pointer; any value written back is not kept.
    DWORD version = start->apiVersion;
    LINEINITIALIZEEXPARAMS params{};
    // All three sizes are set to the structure's size so the call sees a complete parameter block.
    params.dwTotalSize = params.dwNeededSize = params.dwUsedSize = sizeof params;
    // Notifications come through the hidden-window mechanism and reach LineCallbackProc on this
    // thread.
    params.dwOptions = LINEINITIALIZEEXOPTION_USEHIDDENWINDOW;
    if (lineInitializeExA(&app, nullptr, &CModemManager::LineCallbackProc, nullptr, &devices, &version,
                          &params) != 0)
        app = 0;
    start->app = app;
    start->devices = devices;
    // Set only after both results are written. The Leave that follows may free the struct, so
    // start is not used after it.
    SetEvent(start->started);
    start->Leave();
    if (!app) {
        PsTrace("CModemManager: Failed to initialize TAPI. Thread aborts\n");
        CoUninitialize();
        return 0;
    }
    TAPITHREADMSG msg{};
    // Loops until Shutdown or StartThread's timeout path posts a quit; each dispatched message may
    // call LineCallbackProc here.
    while (TapiGetThreadMessage(&msg))
        TapiDispatchThreadMessage(&msg);
    // This thread's own application: the manager may run a newer one by now.
    const LONG rc = lineShutdown(app);
    if (rc != 0)
        PsTrace("lineShutdown() failed. m_hLineApp=%X  rc=%X\n", unsigned(app), unsigned(rc));
    PsTrace("CModemManager: TAPI shut down\nCModemManager: External thread ending.\n");
    CoUninitialize();
    // The exit code carried by the quit message, which is 0 as posted in this file.
    return msg.dwExitCode;
}

// Called with m_startLock held and returns with it released on every path. It clears the recorded
// thread at once, posts it a quit, and then waits without the lock.
void CModemManager::Shutdown(std::unique_lock<std::mutex>& startLock)
{
    PsTrace("CModemManager: Shutting down external thread\n");
    if (!m_threadId) {
        PsTrace("CModemManager::Shutdown() called, but there was no TAPI notification thread\n");
        startLock.unlock();
        return;
    }
    const HANDLE thread = std::exchange(m_thread, nullptr);
    const DWORD id = std::exchange(m_threadId, 0);
    // The next first user starts a new thread and application at once; this one ends its own.
    m_hLineApp = 0;
    m_deviceCount = 0;
    TapiPostThreadQuit(id, 0);
    // A thread cannot wait for itself, so the handle goes to m_ending and the loop ends once the
    // current notification returns.
    if (id == GetCurrentThreadId()) {
        // The last user went inside a notification: the thread ends when it returns to its loop.
        m_ending.push_back(thread);
        startLock.unlock();
        return;
    }
    // Unlocked before the wait so other users of m_startLock are not blocked while the thread
    // ends.
    startLock.unlock();
    if (WaitForSingleObject(thread, kStopTimeoutMs) != WAIT_OBJECT_0) {
        PsTrace("CModemManager: TAPI thread did not end within %u ms\n", unsigned(kStopTimeoutMs));
        std::lock_guard<std::mutex> guard(m_startLock);
        // The thread was too slow, so its handle is kept for ReapEnded or the destructor to close.
        m_ending.push_back(thread);
        return;
    }
    CloseHandle(thread);
    PsTrace("CModemManager: External thread shut down\n");
}

void CModemManager::LineCallbackProc(DWORD hDevice, DWORD dwMessage, DWORD_PTR dwCallbackInstance,
                                     DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3)
{
    // A static entry point that forwards each notification to the module's one manager.
    ModemManager().DispatchLineMessage(hDevice, dwMessage, dwCallbackInstance, dwParam1, dwParam2, dwParam3);
}

void CModemManager::DispatchLineMessage(DWORD hDevice, DWORD dwMessage, DWORD_PTR dwCallbackInstance,
                                        DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3)
{
    // A nonzero instance is the CModem address a modem registered with its lines. It is used only
    // once it is found in the module's set of live modems.
    if (dwCallbackInstance) {
        CModem* modem = nullptr;
        {
            CModuleState& m = Module();
            std::lock_guard<std::mutex> guard(m.modemLock);
            auto it = m.modems.find(reinterpret_cast<CModem*>(dwCallbackInstance));
            // A modem whose last reference is gone is on its way out: it gets nothing more.
            if (it != m.modems.end() && (*it)->AddRefIfAlive())
                modem = *it;
        }
        // The modem is called outside modemLock with a reference held, so it stays alive during
        // the call and may take its own locks.
        if (modem) {
            modem->OnLineMessage(hDevice, dwMessage, dwParam1, dwParam2, dwParam3);
            modem->Release();
        }
        return;
    }
    // Messages with no instance belong to the application itself: LINE_CREATE is ignored, and
    // anything else is traced as unhandled.
    if (dwMessage == LINE_CREATE)
        return;
    TraceManagerAssert(__LINE__);
    PsTrace("Unhandled TAPI msg : Device=%d Msg=%d p1=%d p2=%d p3=%d\n", int(hDevice), int(dwMessage),
            int(dwParam1), int(dwParam2), int(dwParam3));
}

DWORD CModemManager::DeviceCount()
{
    std::lock_guard<std::mutex> guard(m_startLock);
    return m_deviceCount;
}

// Negotiates a version, reads the probe-size capabilities and filters by data-modem ability before
// any full read; version and caps carry the results. Fails if any step fails.
bool CModemManager::ReadDevice(DWORD device, bool dataModemOnly, bool full, DWORD& version,
                               std::vector<BYTE>& caps)
{
    if (!Negotiate(device, version) || !ReadDevCaps(device, version, false, caps))
        return false;
    if (dataModemOnly && !IsDataModem(*reinterpret_cast<const LINEDEVCAPS*>(caps.data())))
        return false;
    return !full || ReadDevCaps(device, version, true, caps);
}

// Turns the HRESULT that AddUse throws into a return value for the COM methods.
HRESULT CModemManager::TryAddUse()
{
    try {
        AddUse();
    } catch (HRESULT hr) {
        return hr;
    }
    return S_OK;
}

bool CModemManager::Negotiate(DWORD device, DWORD& version)
{
    LINEEXTENSIONID extension{};
    // Offers versions from kLowVersion to m_apiVersion; the extension id is discarded.
    return lineNegotiateAPIVersion(LineApp(), device, kLowVersion, m_apiVersion, &version, &extension) == 0;
}

// Reads in two steps. For example, if the probe reports dwNeededSize 600 and full is set, the
// buffer is remade at 600 bytes and read again; dwTotalSize tells the service how much room there
// is.
bool CModemManager::ReadDevCaps(DWORD device, DWORD apiVersion, bool full, std::vector<BYTE>& caps)
{
    caps.assign(kCapsProbeSize, 0);
    reinterpret_cast<LINEDEVCAPS*>(caps.data())->dwTotalSize = DWORD(kCapsProbeSize);
    if (lineGetDevCapsA(LineApp(), device, apiVersion, 0, reinterpret_cast<LINEDEVCAPS*>(caps.data())) != 0)
        return false;
    const DWORD needed = reinterpret_cast<const LINEDEVCAPS*>(caps.data())->dwNeededSize;
    if (!full || needed <= caps.size())
        return true;
    // Capabilities that report more than 64 KiB are refused instead of allocated.
    if (needed > 65536)
        return false;
    caps.assign(needed, 0);
    reinterpret_cast<LINEDEVCAPS*>(caps.data())->dwTotalSize = needed;
    return lineGetDevCapsA(LineApp(), device, apiVersion, 0, reinterpret_cast<LINEDEVCAPS*>(caps.data())) ==
           0;
}

bool CModemManager::IsDataModem(const LINEDEVCAPS& caps)
{
    // All three must hold: a voice bearer, the data-modem media mode, and the ability to make
    // calls.
    return (caps.dwBearerModes & LINEBEARERMODE_VOICE) && (caps.dwMediaModes & LINEMEDIAMODE_DATAMODEM) &&
           (caps.dwLineFeatures & LINEFEATURE_MAKECALL);
}

std::string CModemManager::LineName(const std::vector<BYTE>& caps)
{
    const auto* c = reinterpret_cast<const LINEDEVCAPS*>(caps.data());
    const size_t offset = c->dwLineNameOffset;
    const size_t size = c->dwLineNameSize;
    // The size is tested against the room left after the offset, so the check cannot overflow.
    // With offset 240 and size 20 in a 252-byte buffer, 20 > 12 and the name comes back empty.
    if (size == 0 || offset > caps.size() || size > caps.size() - offset)
        return {};
    const char* text = reinterpret_cast<const char*>(caps.data() + offset);
    // strnlen stops at the first NUL within the stated size.
    return std::string(text, strnlen(text, size));
}

HRESULT CModemManager::GetModemsList(LONG* pcModems, MODEMENTRY** ppModems)
{
    if (!pcModems || !ppModems)
        return E_POINTER;
    *pcModems = 0;
    *ppModems = nullptr;
    // The use keeps the thread and application alive across the enumeration and is released on
    // every way out.
    if (const HRESULT hr = TryAddUse(); FAILED(hr))
        return hr;
    const DWORD devices = DeviceCount();
    // At least one entry is allocated so that zero devices still gives a valid block; the block is
    // freed and nulled when no modem qualifies.
    auto* modems =
        static_cast<MODEMENTRY*>(CoTaskMemAlloc(std::max<size_t>(devices, 1) * sizeof(MODEMENTRY)));
    if (!modems) {
        ReleaseUse();
        return E_OUTOFMEMORY;
    }
    LONG count = 0;
    for (DWORD device = 0; device < devices; ++device) {
        DWORD version = 0;
        std::vector<BYTE> caps;
        // Devices that fail negotiation or the capability read, or are not data modems, are
        // skipped, so count can be smaller than devices.
        if (!ReadDevice(device, true, true, version, caps))
            continue;
        modems[count].dwPermanentId =
            LONG(reinterpret_cast<const LINEDEVCAPS*>(caps.data())->dwPermanentLineID);
        modems[count].bsName = Bstr(LineName(caps));
        ++count;
    }
    ReleaseUse();
    if (count == 0) {
        CoTaskMemFree(modems);
        modems = nullptr;
    }
    *pcModems = count;
    *ppModems = modems;
    return S_OK;
}

HRESULT CModemManager::GetModemInfo(LONG lPermanentId, BSTR* bsName, BSTR* bsPortName)
{
    if (!bsName || !bsPortName)
        return E_POINTER;
    *bsName = nullptr;
    *bsPortName = nullptr;
    // S_FALSE when no line has the id. The name is set even when the port name cannot be read.
    if (const HRESULT hr = TryAddUse(); FAILED(hr))
        return hr;
    const DWORD devices = DeviceCount();
    bool found = false;
    for (DWORD device = 0; device < devices && !found; ++device) {
        DWORD version = 0;
        std::vector<BYTE> caps;
        if (!ReadDevice(device, false, true, version, caps))
            continue;
        if (reinterpret_cast<const LINEDEVCAPS*>(caps.data())->dwPermanentLineID != DWORD(lPermanentId))
            continue;
        found = true;
        *bsName = Bstr(LineName(caps));
        HLINE line = 0;
        // Opened with no call privilege only to ask for the port name, and closed right after.
        if (lineOpenA(LineApp(), device, &line, version, 0, 0, LINECALLPRIVILEGE_NONE,
                      LINEMEDIAMODE_DATAMODEM, nullptr) == 0) {
            // A single read into a fixed 124-byte buffer; a port name whose offset plus size does
            // not fit is left unset.
            std::vector<BYTE> id(124);
            reinterpret_cast<VARSTRING*>(id.data())->dwTotalSize = DWORD(id.size());
            auto* text = reinterpret_cast<VARSTRING*>(id.data());
            if (lineGetIDA(line, 0, 0, LINECALLSELECT_LINE, text, "comm/datamodem/portname") == 0 &&
                text->dwStringSize > 0 && text->dwStringOffset + size_t(text->dwStringSize) <= id.size())
                *bsPortName =
                    Bstr(std::string(reinterpret_cast<const char*>(id.data() + text->dwStringOffset),
                                     strnlen(reinterpret_cast<const char*>(id.data() + text->dwStringOffset),
                                             text->dwStringSize)));
            lineClose(line);
        }
    }
    ReleaseUse();
    return found ? S_OK : S_FALSE;
}

LONG CModemManager::FindDevice(LONG permanentId, BSTR name, DWORD& apiVersion)
{
    // Unlike the COM methods, this lets AddUse's HRESULT propagate as an exception.
    AddUse();
    const std::string wanted = Utf8FromBstr(name);
    const DWORD devices = DeviceCount();
    LONG result = -1;
    DWORD resultVersion = 0;
    for (DWORD device = 0; device < devices; ++device) {
        DWORD version = 0;
        std::vector<BYTE> caps;
        // By name, the line name is needed: the capabilities are read in full.
        if (!ReadDevice(device, true, permanentId == 0, version, caps))
            continue;
        // A nonzero permanent id is searched for alone; the name is used only when the id is 0.
        if (permanentId != 0) {
            if (reinterpret_cast<const LINEDEVCAPS*>(caps.data())->dwPermanentLineID == DWORD(permanentId)) {
                result = LONG(device);
                resultVersion = version;
                break;
            }
            continue;
        }
        const std::string line = LineName(caps);
        if (strcasecmp(line.c_str(), wanted.c_str()) == 0) {
            result = LONG(device);
            resultVersion = version;
            break; // an exact name wins over every candidate
        }
        // A prefix match is kept but the scan goes on, so a later prefix match or an exact name
        // replaces it. For example, wanted "Modem" with lines "Modem A" and "Modem B" yields
        // "Modem B".
        if (line.size() >= wanted.size() && strncasecmp(line.c_str(), wanted.c_str(), wanted.size()) == 0) {
            result = LONG(device);
            resultVersion = version;
        }
    }
    ReleaseUse();
    // apiVersion is written only when a device was found; -1 means none.
    if (result >= 0)
        apiVersion = resultVersion;
    return result;
}

// Replaces the source and drops the cache, so the next LoadCountries reads from the new source.
void CModemManager::SetCountrySource(CountrySource source)
{
    std::lock_guard<std::mutex> guard(m_countryLock);
    m_countrySource = std::move(source);
    m_countriesLoaded = false;
    m_countries.clear();
}

bool CModemManager::LoadCountries()
{
    std::lock_guard<std::mutex> guard(m_countryLock);
    if (m_countriesLoaded)
        return true;
    // Loaded only once it worked: a first attempt that failed is tried again next time.
    auto source = m_countrySource ? m_countrySource : CountrySource(&lineGetCountryA);
    LINECOUNTRYLIST probe{};
    probe.dwTotalSize = sizeof probe;
    // First call with a bare header to learn the needed size, which must lie between the header's
    // size and 1 MiB.
    if (source(0, m_apiVersion, &probe) != 0 || probe.dwNeededSize < sizeof probe ||
        probe.dwNeededSize > (1u << 20))
        return false;
    std::vector<BYTE> buffer(probe.dwNeededSize, 0);
    auto* list = reinterpret_cast<LINECOUNTRYLIST*>(buffer.data());
    list->dwTotalSize = DWORD(buffer.size());
    if (source(0, m_apiVersion, list) != 0)
        return false;
    const size_t entries = list->dwCountryListOffset;
    // The entry array must fit inside the buffer before any entry is read.
    if (entries > buffer.size() ||
        list->dwNumCountries > (buffer.size() - entries) / sizeof(LINECOUNTRYENTRY))
        return false;
    std::vector<CountryInfo> table;
    for (DWORD i = 0; i < list->dwNumCountries; ++i) {
        LINECOUNTRYENTRY e;
        // memcpy copies each entry without relying on the alignment of the offset.
        std::memcpy(&e, buffer.data() + entries + i * sizeof e, sizeof e);
        CountryInfo info;
        info.id = e.dwCountryID;
        info.code = e.dwCountryCode;
        // A name outside the buffer leaves that country's name empty.
        if (e.dwCountryNameSize > 0 && e.dwCountryNameOffset <= buffer.size() &&
            e.dwCountryNameSize <= buffer.size() - e.dwCountryNameOffset) {
            const char* name = reinterpret_cast<const char*>(buffer.data() + e.dwCountryNameOffset);
            info.name.assign(name, strnlen(name, e.dwCountryNameSize));
        }
        table.push_back(std::move(info));
    }
    // The cache is replaced only after the whole list has been read.
    m_countries = std::move(table);
    m_countriesLoaded = true;
    return true;
}

HRESULT CModemManager::GetCountryList(LONG* pcCountries, COUNTRYENTRY** ppCountries)
{
    if (!pcCountries || !ppCountries)
        return E_POINTER;
    *pcCountries = 0;
    *ppCountries = nullptr;
    if (!LoadCountries())
        return E_FAIL;
    // LoadCountries releases the lock before returning, so it is taken again here to read the
    // table.
    std::lock_guard<std::mutex> guard(m_countryLock);
    auto* entries = static_cast<COUNTRYENTRY*>(
        CoTaskMemAlloc(std::max<size_t>(m_countries.size(), 1) * sizeof(COUNTRYENTRY)));
    if (!entries)
        return E_OUTOFMEMORY;
    for (size_t i = 0; i < m_countries.size(); ++i) {
        entries[i].dwId = LONG(m_countries[i].id);
        entries[i].dwCode = LONG(m_countries[i].code);
        entries[i].bsName = Bstr(m_countries[i].name);
    }
    *pcCountries = LONG(m_countries.size());
    *ppCountries = entries;
    return S_OK;
}

HRESULT CModemManager::GetCountryInfo(LONG lCountryId, COUNTRYENTRY* pCountry)
{
    if (!pCountry)
        return E_POINTER;
    *pCountry = COUNTRYENTRY{0, 0, nullptr};
    if (!LoadCountries())
        return E_FAIL;
    std::lock_guard<std::mutex> guard(m_countryLock);
    for (const CountryInfo& c : m_countries) {
        // A linear search by id; an unknown id gives E_INVALIDARG.
        if (c.id == DWORD(lCountryId)) {
            *pCountry = COUNTRYENTRY{LONG(c.id), LONG(c.code), Bstr(c.name)};
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT CModemManager::GetCurrentCountry(COUNTRYENTRY* pCountry)
{
    if (!pCountry)
        return E_POINTER;
    *pCountry = COUNTRYENTRY{0, 0, nullptr};
    // The user's country as the locale names it; the dialling code of the telephony location,
    // else the locale's.
    std::string localeName;
    DWORD localeCode = 0;
    UserLocaleCountry(localeName, localeCode);
    const std::string& geoName = localeName;
    DWORD dialCode = 0;
    char country[8] = {};
    char city[8] = {};
    if (tapiGetLocationInfoA(country, city) == 0)
        dialCode = DWORD(std::strtoul(country, nullptr, 10));
    if (dialCode == 0)
        dialCode = localeCode;
    if (!LoadCountries())
        return E_FAIL;
    std::lock_guard<std::mutex> guard(m_countryLock);
    const CountryInfo* result = nullptr;
    const CountryInfo* first = nullptr;
    for (const CountryInfo& c : m_countries) {
        // A country named like the locale wins outright. Otherwise the first entry with the
        // dialling code is used.
        if (!geoName.empty() && strcasecmp(c.name.c_str(), geoName.c_str()) == 0) {
            result = &c;
            break;
        }
        if (c.code == dialCode) {
            if (!first)
                first = &c;
            // The name tie-break applies only when the dialling code is the locale's own; a code
            // from the telephony location keeps the first entry with that code.
            if (dialCode == localeCode && !localeName.empty() &&
                strcasecmp(c.name.c_str(), localeName.c_str()) == 0) {
                result = &c;
                break;
            }
        }
    }
    if (!result)
        result = first;
    // Nothing matched: S_FALSE with the zeroed entry.
    if (!result)
        return S_FALSE;
    *pCountry = COUNTRYENTRY{LONG(result->id), LONG(result->code), Bstr(result->name)};
    return S_OK;
}

HRESULT CModemManager::CreateModem(LONG dwPermanentId, BSTR bsName, LONG dwFlags, IModem** ppModem)
{
    // A modem as its help text says: created, not attached to a pool. The output is always written.
    if (!ppModem)
        return E_POINTER;
    *ppModem = nullptr;
    CComPtr<IModem> modem;
    HRESULT hr = CreateComObject<CModem>(IID_IModem, reinterpret_cast<void**>(&modem));
    if (FAILED(hr))
        return hr;
    hr = modem->Create(dwPermanentId, bsName, dwFlags);
    // On failure the CComPtr releases the new modem and the output stays null.
    if (FAILED(hr))
        return hr;
    *ppModem = modem.Detach();
    return S_OK;
}

HRESULT CModemManager::CreateModemPool(IModemPool** ppModemPool)
{
    if (!ppModemPool)
        return E_POINTER;
    *ppModemPool = nullptr;
    // A pool is created with no further setup.
    return CreateComObject<CModemPool>(IID_IModemPool, reinterpret_cast<void**>(ppModemPool));
}

// ---- CComModemManager ----

HRESULT CComModemManager::FinalConstruct()
{
    // The use held for the object's life keeps the thread running between calls; on failure
    // m_hasUse stays false.
    try {
        ModemManager().AddUse();
    } catch (HRESULT hr) {
        return hr;
    }
    m_hasUse = true;
    return S_OK;
}

CComModemManager::~CComModemManager()
{
    // Only a use that was actually taken is given back.
    if (m_hasUse)
        ModemManager().ReleaseUse();
}

HRESULT CComModemManager::CreateModem(LONG dwPermanentId, BSTR bsName, LONG dwFlags, IModem** ppModem)
{
    // Each method forwards to the module's single manager, which does the work.
    return ModemManager().CreateModem(dwPermanentId, bsName, dwFlags, ppModem);
}

HRESULT CComModemManager::CreateModemPool(IModemPool** ppModemPool)
{
    return ModemManager().CreateModemPool(ppModemPool);
}

HRESULT CComModemManager::GetCountryList(LONG* pcCountries, COUNTRYENTRY** ppCountries)
{
    return ModemManager().GetCountryList(pcCountries, ppCountries);
}

HRESULT CComModemManager::GetModemsList(LONG* pcModems, MODEMENTRY** ppModems)
{
    return ModemManager().GetModemsList(pcModems, ppModems);
}

HRESULT CComModemManager::GetModemInfo(LONG lPermanentId, BSTR* bsName, BSTR* bsPortName)
{
    return ModemManager().GetModemInfo(lPermanentId, bsName, bsPortName);
}

HRESULT CComModemManager::GetCurrentCountry(COUNTRYENTRY* pCountry)
{
    return ModemManager().GetCurrentCountry(pCountry);
}

HRESULT CComModemManager::GetCountryInfo(LONG lCountryId, COUNTRYENTRY* pCountry)
{
    return ModemManager().GetCountryInfo(lCountryId, pCountry);
}

} // namespace portshare
