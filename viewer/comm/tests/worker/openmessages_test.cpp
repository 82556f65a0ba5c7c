// The open message against a fake port sharing server: what is opened for each setting (the
// driver time-out at 2400/2401, the host of a socket), the completion's boxes, the active set and
// connection key, the default station of a web-server document (a bare name, 404, any other
// failure reported while the worker carries on), a close during a stalled request, and writes
// without a port.
#include "workertest.h"

#include "comm/portmessages.h"
#include "comm/station.h"

#include "multipellin.h"
#include "resstring.h"

#include "base/winerror.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace workertest;

namespace {

// What the fakes were asked, from the worker.
struct SPortCalls
{
    // Guards the open list and the three counters: the fakes change them on the worker thread,
    // while the test reads them through Opens() on its own thread.
    std::mutex lock;
    // One entry per open asked of the fake server, in call order: "serial <device> <baud> <parity>
    // <timeout>" or "socket <host>".
    std::vector<std::string> opens;
    int accesses = 0;
    int releases = 0;
    int closes = 0;
    std::atomic<bool> refuseOpens{false}; // every open refused, whatever the fake was made with
    // Returns a copy taken under the lock, so a comparison never reads the vector while the worker
    // appends to it.
    std::vector<std::string> Opens()
    {
        std::lock_guard<std::mutex> guard(lock);
        return opens;
    }
};

// Minimal COM-style reference counting shared by both fakes: the count starts at 1, so the
// creator's pointer holds the first reference, and the last Release deletes the object.
template <class Interface> class CFakeObject : public Interface
{
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        // Only IUnknown and the one wrapped interface are answered; any other IID gets a null
        // pointer and E_NOINTERFACE.
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, Interface::QxIid())) {
            *object = static_cast<Interface*>(this);
            // A returned interface carries its own reference, as COM requires, so the caller's
            // Release balances it.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override
    {
        // The decremented value is kept in a local because the members are gone once `delete this`
        // has run.
        const ULONG count = --m_count;
        if (count == 0)
            delete this;
        return count;
    }

protected:
    // Protected so that only Release can destroy a fake; it cannot be deleted directly while
    // references remain.
    virtual ~CFakeObject() = default;

private:
    // Atomic because references may be taken and dropped on both the worker and the test thread.
    std::atomic<ULONG> m_count{1};
};

// A port that counts only GetAccess, ReleaseAccess and Close; its reads, writes and configuration
// calls return E_NOTIMPL, so no transfer through it succeeds.
class CFakePort : public CFakeObject<ISerialPort>
{
public:
    CFakePort(SPortCalls& calls, void* handle) : m_calls(calls), m_handle(handle) {}
    HRESULT GetAccess(void** handle) override
    {
        std::lock_guard<std::mutex> guard(m_calls.lock);
        ++m_calls.accesses;
        *handle = m_handle;
        // The handle is copied out even when it is PELLIN_INVALID_HANDLE, which is the default
        // UseFakes passes; that handle answers E_NOTOPEN, which is why the logons after a
        // successful open fail.
        return m_handle == PELLIN_INVALID_HANDLE ? E_NOTOPEN : S_OK;
    }
    HRESULT ReleaseAccess() override
    {
        std::lock_guard<std::mutex> guard(m_calls.lock);
        ++m_calls.releases;
        return S_OK;
    }
    HRESULT Close() override
    {
        std::lock_guard<std::mutex> guard(m_calls.lock);
        ++m_calls.closes;
        return S_OK;
    }
    // Not counted, so `closes` tallies Close calls only.
    HRESULT ForceClose() override { return S_OK; }
    HRESULT Read(LONG, LONG, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT BlockRead(LONG, LONG, LONG, LONG, LONG**) override { return E_NOTIMPL; }
    HRESULT Write(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT BlockWrite(LONG, LONG, LONG, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT SetSerialConfig(LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT SetSerialTimeout(LONG) override { return E_NOTIMPL; }

private:
    SPortCalls& m_calls;
    void* m_handle;
};

// Stands in the worker's place for the port sharing server: each open is recorded first and then
// answered by Answer.
class CFakePorts : public CFakeObject<ISerialPorts>
{
public:
    CFakePorts(SPortCalls& calls, bool openFails, void* handle)
        : m_calls(calls), m_openFails(openFails), m_handle(handle)
    {
    }
    HRESULT OpenSerial(BSTR device, LONG baudrate, LONG parity, LONG timeout, ISerialPort** port) override
    {
        // Noted before answering, so refused opens are recorded too; the "serial refused" case
        // expects both its line and a box.
        Note("serial " + Utf8FromBstr(device) + " " + std::to_string(baudrate) + " " +
             std::to_string(parity) + " " + std::to_string(timeout));
        return Answer(port);
    }
    HRESULT OpenSocket(BSTR host, ISerialPort** port) override
    {
        Note("socket " + Utf8FromBstr(host));
        return Answer(port);
    }
    // Find always fails and Attach is not implemented, so only OpenSerial and OpenSocket can
    // produce a port.
    HRESULT Find(BSTR, ISerialPort**) override { return E_FAIL; }
    HRESULT Attach(BSTR, void*, PORT_TYPE, ISerialPort**) override { return E_NOTIMPL; }

private:
    void Note(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(m_calls.lock);
        m_calls.opens.push_back(call);
    }
    HRESULT Answer(ISerialPort** port)
    {
        // The flag fixed when this fake was made, or the shared refuseOpens read at each call,
        // lets a test switch refusals between steps without replacing the factory.
        const bool fails = m_openFails || m_calls.refuseOpens;
        *port = fails ? nullptr : new CFakePort(m_calls, m_handle);
        // On refusal the caller gets a null port together with a failure code.
        return fails ? HRESULT(0x80070002) : S_OK;
    }
    SPortCalls& m_calls;
    bool m_openFails;
    void* m_handle;
};

// Fills only mode, type, baud rate, port name and address; every other field keeps its default.
SCommSettings Settings(int mode, int type, int baudrate, const char* port, const char* address)
{
    SCommSettings settings;
    settings.m_mode = mode;
    settings.m_type = type;
    settings.m_baudrate = baudrate;
    settings.m_portName = port;
    settings.m_address = address;
    return settings;
}

// A message that only comes back: once it has, every completion posted before it has run.
class COpenFence : public CComMsg
{
public:
    // m_done refers to a bool in the caller's frame; Settle keeps that frame alive by pumping
    // until the completion has set it.
    COpenFence(HWND window, bool& done) : CComMsg(window, 0), m_done(done) {}
    void OnComplete() override { m_done = true; }
    bool& m_done;
};

class OpenMessages : public ::testing::Test
{
protected:
    // The manager is one shared instance, so its settings, active settings and default station are
    // reset for each test; the table supplies the texts the boxes are compared with, and %1 takes
    // the port or host, e.g. "Cannot open COM3".
    OpenMessages()
    {
        auto table = std::make_shared<CResourceStringTable>();
        table->Add(IDS_LOGON_FAILED, "Logon failed");
        table->Add(IDS_LOGON_LEVEL, "Level other");
        table->Add(IDS_LOGON_LEVEL2, "Level 2");
        table->Add(IDS_LOGON_LEVEL3, "Level 3");
        table->Add(IDS_PORT_OPEN_FAILED, "Cannot open %1");
        table->Add(IDS_WRITE_FAILED, "Write failed");
        table->Add(IDS_NO_PORT_SERVER, "No port server for %1");
        table->Add(IDS_NO_PORT_OPEN, "No port is open");
        table->Add(IDS_DEFAULT_STATION_FAILED, "Default station: %1");
        SetResourceStringTable(table);
        CComManager& manager = ComManagerInstance();
        manager.m_settings = SCommSettings();
        manager.m_active = SCommSettings();
        manager.m_active.m_mode = 0;
        manager.SetDefaultSorvikStation("");
        // The station passed with opens that are followed by logons: the default station, slave
        // address 1.
        m_station.m_id = kDefaultStationId;
        m_station.m_slaveAddress = 1;
    }
    // Removes the factory, default-station hook and string table, so no lambda that captured this
    // fixture outlives it.
    ~OpenMessages() override
    {
        SetSerialPortsFactory(nullptr);
        SetDefaultStationRequest(nullptr);
        SetResourceStringTable(nullptr);
    }

    // With factoryFails the server cannot be created (REGDB_E_CLASSNOTREG, the "no port server"
    // cases); otherwise each creation makes a new CFakePorts that records into the shared m_calls.
    void UseFakes(bool factoryFails = false, bool openFails = false, void* handle = PELLIN_INVALID_HANDLE)
    {
        SetSerialPortsFactory([this, factoryFails, openFails, handle](ISerialPorts** ports) -> HRESULT {
            if (factoryFails)
                return REGDB_E_CLASSNOTREG;
            *ports = new CFakePorts(m_calls, openFails, handle);
            return S_OK;
        });
    }
    // Pumps until everything the worker posted to the window so far has run.
    void Settle(CComThread& thread)
    {
        bool done = false;
        thread.PostMsg(new COpenFence(m_window.Handle(), done));
        // A fatal assertion here ends only Settle, not the calling test.
        ASSERT_TRUE(PumpUntil([&] { return done; }));
    }

    // Declared first, so it outlives the other members that are built after it.
    SPortCalls m_calls;
    CCompletionWindow m_window;
    CStation m_station;
    // The tests compare the text and type of each box recorded here.
    CBoxRecorder m_boxes;
};

TEST_F(OpenMessages, WhatIsOpenedAndReported)
{
    struct CCase
    {
        const char* title;
        SCommSettings settings;
        bool factoryFails;
        bool openFails;
        std::vector<std::string> opens;
        const char* box; // "" none
        // The manager's active mode after the open; each case starts it at 7, a value no case
        // expects, so every expectation shows that the open wrote it.
        int activeMode;
        // Checked only when activeMode is nonzero.
        const char* key;
        int logons; // completions of logons that followed
        bool open;  // the worker's open flag: what a script reads as CommMode
    };
    // Traced cases: 9600 opens with parity 2 and time-out 500, 2400 gets 2000, 2401 gets 500
    // again; baud 0 on serial opens nothing and shows "Cannot open COM3"; a socket's host is the
    // address, or the port name at baud 0; the web server opens nothing and shows no box even
    // though its factory fails.
    const CCase cases[] = {
        {"serial",
         Settings(1, 0, 9600, "COM3", "1.2.3.4"),
         false,
         false,
         {"serial COM3 9600 2 500"},
         "",
         1,
         "1.2.3.4",
         1,
         true},
        {"serial 2400",
         Settings(1, 0, 2400, "COM3", ""),
         false,
         false,
         {"serial COM3 2400 2 2000"},
         "",
         1,
         "",
         1,
         true},
        {"serial 2401",
         Settings(1, 0, 2401, "COM3", ""),
         false,
         false,
         {"serial COM3 2401 2 500"},
         "",
         1,
         "",
         1,
         true},
        {"serial baud 0",
         Settings(1, 0, 0, "COM3", "1.2.3.4"),
         false,
         false,
         {},
         "Cannot open COM3",
         0,
         "",
         0,
         false},
        {"serial refused",
         Settings(1, 0, 9600, "COM4", ""),
         false,
         true,
         {"serial COM4 9600 2 500"},
         "Cannot open COM4",
         0,
         "",
         0,
         false},
        {"no port server",
         Settings(1, 0, 9600, "COM5", "9.9.9.9"),
         true,
         false,
         {},
         "No port server for COM5",
         0,
         "",
         0,
         false},
        {"socket",
         Settings(1, 1, 9600, "COM1", "10.0.0.5:502"),
         false,
         false,
         {"socket 10.0.0.5:502"},
         "",
         1,
         "10.0.0.5:502",
         1,
         true},
        // Baud rate 0: the port name is the host and the key.
        {"socket baud 0",
         Settings(1, 1, 0, "unit-a:502", "10.0.0.5"),
         false,
         false,
         {"socket unit-a:502"},
         "",
         1,
         "unit-a:502",
         1,
         true},
        {"socket refused",
         Settings(1, 1, 9600, "COM1", "10.0.0.6"),
         false,
         true,
         {"socket 10.0.0.6"},
         "Cannot open 10.0.0.6",
         0,
         "",
         0,
         false},
        // The web server: nothing opened, the logon still posted for the default station.
        {"web server", Settings(1, 2, 9600, "COM1", "10.0.0.7"), true, false, {}, "", 1, "10.0.0.7", 1, true},
        {"off", Settings(0, 0, 9600, "COM3", ""), false, false, {}, "", 0, "", 0, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.title);
        m_calls.opens.clear();
        m_boxes.m_boxes.clear();
        m_window.m_completions = 0;
        m_window.m_view = CRecordingView();
        ComManagerInstance().m_active = SCommSettings();
        ComManagerInstance().m_active.m_mode = 7;
        // Each case installs its own factory, with that case's failures.
        UseFakes(c.factoryFails, c.openFails);
        {
            // The worker lives only in this block; IsOpen is read inside it, and everything else
            // is checked after the block ends.
            CComThread thread;
            thread.PostMsg(new CMsgOpenCom(m_window.Handle(), c.settings, &m_station, nullptr, TRUE));
            // The open's own completion comes first; Settle then fences behind the logons that
            // followed it.
            ASSERT_TRUE(PumpUntil([&] { return m_window.m_completions >= 1; }));
            Settle(thread);
            EXPECT_EQ(thread.IsOpen(), c.open ? TRUE : FALSE);
        }
        EXPECT_EQ(m_calls.Opens(), c.opens);
        std::vector<std::string> texts;
        for (const SBox& box : m_boxes.m_boxes)
            texts.push_back(box.text);
        EXPECT_EQ(texts, *c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
        // The controls start once in every case, including failed opens and "off".
        EXPECT_EQ(m_window.m_view.m_started, 1);
        EXPECT_EQ(ComManagerInstance().m_active.m_mode, c.activeMode);
        if (c.activeMode) {
            EXPECT_STREQ(ComManagerInstance().GetConnectionKey(), c.key);
        }
        // Open, the logons that followed (they fail: the fake port gives no handle), the fence.
        EXPECT_EQ(m_window.m_completions, 2 + c.logons);
        // The logons fail, so no level is reported to the view.
        EXPECT_TRUE(m_window.m_view.m_levels.empty());
    }
}

// Two opens on the same worker: the second closes the first port, giving 2 opens and 1 close; a
// later mode-0 open closes again and clears the flag.
TEST_F(OpenMessages, AReopenClosesThePortFirst)
{
    UseFakes();
    CComThread thread;
    for (int i = 0; i < 2; ++i)
        thread.PostMsg(new CMsgOpenCom(m_window.Handle(), Settings(1, 1, 9600, "", "10.0.0.5"), nullptr,
                                       nullptr, FALSE));
    Settle(thread);
    EXPECT_EQ(m_calls.Opens().size(), 2u);
    EXPECT_EQ(m_calls.closes, 1);
    EXPECT_TRUE(thread.IsOpen());
    EXPECT_STREQ(thread.GetAddress(), "10.0.0.5");
    thread.PostMsg(new CMsgOpenCom(m_window.Handle(), Settings(0, 1, 9600, "", ""), nullptr, nullptr, FALSE));
    Settle(thread);
    EXPECT_EQ(m_calls.closes, 2);
    EXPECT_FALSE(thread.IsOpen());
}

// One document's opens in turn, as a form's script and the operator make them: the flag that a
// script reads as CommMode, and by which the view starts the controls, holds only while there is
// a connection, whatever the open before left. A Close (mode 0) clears it also where no port was
// held: the unit's web server.
TEST_F(OpenMessages, TheOpenFlagFollowsEachOpenAndClose)
{
    struct CStep
    {
        const char* title;
        SCommSettings settings;
        bool noServer; // the port sharing server cannot be created
        bool refused;  // the server refuses the open
        // The flag expected after this step.
        bool open;
    };
    // Traced steps: the web server opens even with no port server; a Close clears the flag; a
    // refusal that follows an open serial port clears it; the web server after a refusal is open
    // because it opens no port; and serial at baud 0 ends closed.
    const CStep steps[] = {
        {"web server", Settings(1, 2, 9600, "COM1", "10.0.0.7"), true, false, true},
        {"web server closed", Settings(0, 2, 9600, "COM1", "10.0.0.7"), true, false, false},
        {"web server again", Settings(1, 2, 9600, "COM1", "10.0.0.7"), true, false, true},
        {"socket without a port server", Settings(1, 1, 9600, "COM1", "10.0.0.5"), true, false, false},
        {"socket", Settings(1, 1, 9600, "COM1", "10.0.0.5"), false, false, true},
        {"socket refused", Settings(1, 1, 9600, "COM1", "10.0.0.6"), false, true, false},
        {"serial", Settings(1, 0, 9600, "COM3", ""), false, false, true},
        {"serial refused", Settings(1, 0, 9600, "COM4", ""), false, true, false},
        {"web server after a refusal", Settings(1, 2, 9600, "COM1", "10.0.0.7"), false, true, true},
        {"serial baud 0", Settings(1, 0, 0, "COM3", ""), false, false, false},
    };
    // Atomic because the factory lambda runs on the worker while the loop sets it.
    std::atomic<bool> noServer{false};
    SetSerialPortsFactory([&](ISerialPorts** ports) -> HRESULT {
        if (noServer)
            return REGDB_E_CLASSNOTREG;
        *ports = new CFakePorts(m_calls, false, PELLIN_INVALID_HANDLE);
        return S_OK;
    });
    CComThread thread;
    for (const CStep& step : steps) {
        SCOPED_TRACE(step.title);
        noServer = step.noServer;
        // Read by every fake at each open, so this refuses or allows the step's open whichever
        // fake answers it.
        m_calls.refuseOpens = step.refused;
        thread.PostMsg(new CMsgOpenCom(m_window.Handle(), step.settings, nullptr, nullptr, FALSE));
        Settle(thread);
        EXPECT_EQ(thread.IsOpen(), step.open ? TRUE : FALSE);
    }
}

TEST_F(OpenMessages, DefaultStationOfAWebServerDocument)
{
    struct CCase
    {
        const char* title;
        const char* path;
        DWORD error;
        const char* answer;
        bool asked;
        const char* station;
        const char* box;
    };
    // Traced cases: a bare name becomes the station without asking the unit; an answer replaces
    // "BEFORE"; a 404 keeps "BEFORE" with no box; any other failure keeps "BEFORE" and shows
    // "Default station: " followed by the answer.
    const CCase cases[] = {
        // A path without "/" names the station itself; the unit is not asked.
        {"bare name", "PUMPS", 0, "", false, "PUMPS", ""},
        {"answered", "/forms/pumps.dfn", 0, "NORTH", true, "NORTH", ""},
        {"404 keeps the name", "/forms/pumps.dfn", 404, "Not Found", true, "BEFORE", ""},
        {"500 is reported", "/forms/pumps.dfn", 500, "Internal Server Error", true, "BEFORE",
         "Default station: Internal Server Error"},
        {"time-out is reported", "/forms/pumps.dfn", 12002, "The request timed out", true, "BEFORE",
         "Default station: The request timed out"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.title);
        m_boxes.m_boxes.clear();
        m_window.m_view = CRecordingView();
        m_window.m_answerPath = true;
        m_window.m_documentPath = c.path;
        // A known prior name, so the cases that keep the name show it unchanged.
        ComManagerInstance().SetDefaultSorvikStation("BEFORE");
        std::string askedWith;
        // Runs on the worker; askedWith is read only after Settle, once the request has run.
        SetDefaultStationRequest([&](CComThread&, const CString& address, const CString& path) {
            askedWith = std::string(address) + " " + std::string(path);
            return SDefaultStationAnswer{c.error, c.answer};
        });
        CComThread thread;
        thread.PostMsg(new CMsgOpenCom(m_window.Handle(), Settings(1, 2, 9600, "COM1", "unit.example:8080"),
                                       &m_station, nullptr, TRUE));
        Settle(thread);
        EXPECT_EQ(askedWith, c.asked ? std::string("unit.example:8080 ") + c.path : "");
        EXPECT_STREQ(ComManagerInstance().GetDefaultSorvikStation(), c.station);
        std::vector<std::string> texts;
        for (const SBox& box : m_boxes.m_boxes)
            texts.push_back(box.text);
        EXPECT_EQ(texts, *c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
        // The controls start whatever the answer, and the worker carries on.
        EXPECT_EQ(m_window.m_view.m_started, 1);
        // A second fence shows the worker still handles messages after the answer.
        Settle(thread);
    }
}

TEST_F(OpenMessages, ClosingDuringAStalledDefaultStationRequestEndsAtOnce)
{
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool stopped = false;
    SetDefaultStationRequest([&](CComThread& thread, const CString&, const CString&) {
        // A transfer that never ends by itself: only the stop ends it.
        const bool accepted = thread.SetStopHandler([&] {
            std::lock_guard<std::mutex> guard(lock);
            stopped = true;
            changed.notify_all();
        });
        // started is set under the same lock the test waits on, so the notification cannot be
        // missed.
        std::unique_lock<std::mutex> guard(lock);
        started = true;
        changed.notify_all();
        if (accepted)
            changed.wait(guard, [&] { return stopped; });
        // Released before ClearStopHandler, so the handler, which takes this lock, is not blocked
        // by this hook from here on.
        guard.unlock();
        thread.ClearStopHandler();
        return SDefaultStationAnswer{12017, "cancelled"};
    });
    m_window.m_answerPath = true;
    m_window.m_documentPath = "/forms/stalled.dfn";
    auto thread = std::make_unique<CComThread>();
    thread->PostMsg(
        new CMsgOpenCom(m_window.Handle(), Settings(1, 2, 9600, "", "unit"), &m_station, nullptr, TRUE));
    {
        std::unique_lock<std::mutex> guard(lock);
        // Bounded at 20 seconds, so a worker that never reaches the request fails the test instead
        // of hanging it.
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return started; }));
    }
    // Destroying the worker while it is inside the request must run the stop handler; stopped is
    // already true when reset returns.
    thread.reset();
    EXPECT_TRUE(stopped);
}

// A write that keeps its outcome for the test.
class CRecordedWrite : public CMsgSetTagValue
{
public:
    using CMsgSetTagValue::CMsgSetTagValue;
    // Copies the outcome into statics before the base completion runs, so the test can read it
    // after Settle; every case overwrites them.
    void OnComplete() override
    {
        s_success = m_success;
        s_code = m_errorCode;
        s_text = std::string(m_errorText);
        CMsgSetTagValue::OnComplete();
    }
    static inline BOOL s_success = TRUE;
    static inline DWORD s_code = 0;
    static inline std::string s_text;
};

TEST_F(OpenMessages, WritesThatNeverReachTheDriver)
{
    struct CCase
    {
        const char* title;
        bool open;
        void* handle;
        DWORD station;
        DWORD address;
        DWORD code;
        const char* text; // "" the driver's text for the code
    };
    // A handle other than PELLIN_INVALID_HANDLE, so GetAccess succeeds and the write reaches the
    // argument checks.
    void* dummy = reinterpret_cast<void*>(uintptr_t(0x5A5A));
    const CCase cases[] = {
        {"no port", false, PELLIN_INVALID_HANDLE, 1, 16, ERROR_INVALID_HANDLE, "No port is open"},
        {"port without a handle", true, PELLIN_INVALID_HANDLE, 1, 16, ERROR_INVALID_HANDLE,
         "No port is open"},
        {"station past a byte", true, dummy, 0x101, 16, PELLIN_ERR_INVALID_ARGUMENT, ""},
        {"address past a word", true, dummy, 1, 0x10010, PELLIN_ERR_INVALID_ARGUMENT, ""},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.title);
        m_boxes.m_boxes.clear();
        UseFakes(false, false, c.handle);
        CComThread thread;
        if (c.open)
            thread.PostMsg(
                new CMsgOpenCom(nullptr, Settings(1, 1, 9600, "", "10.0.0.5"), nullptr, nullptr, FALSE));
        thread.PostMsg(new CRecordedWrite(m_window.Handle(), c.station, c.address, 1, 77));
        Settle(thread);
        EXPECT_FALSE(CRecordedWrite::s_success);
        EXPECT_EQ(CRecordedWrite::s_code, c.code);
        // An empty expected text means the driver's text for that code.
        EXPECT_EQ(CRecordedWrite::s_text, *c.text ? c.text : PellinGetErrorStringA(c.code));
        ASSERT_EQ(m_boxes.m_boxes.size(), 1u);
        // The operator is told why.
        EXPECT_EQ(m_boxes.m_boxes[0].text, "Write failed\n" + CRecordedWrite::s_text);
        // Only the icon bits are compared; the rest of the box type is not checked.
        EXPECT_EQ(m_boxes.m_boxes[0].type & MB_ICONMASK, UINT(MB_ICONERROR));
    }
}

} // namespace
