/* The simulated unit: the peer that tests and the demo talk to in place of a real Quorix unit.
 *
 * It owns a pseudo-terminal (the unit's serial line: clients open PtyPath() as a serial
 * device), a Modbus/TCP listener, a listener for RTU frames over TCP and a UDP socket for RTU
 * frames in datagrams, all bound to one address (loopback by default). One service thread
 * waits on all of them; each connection cuts what it receives into requests with the frame
 * source of its transport, and every request is handed to Dispatch, which records it in the
 * request log, answers it from the unit's memory through the handler table (handlers.h) and
 * sends the reply, altered by an injected fault when one is queued. */
#ifndef QX_UNITSIM_UNITSIM_H
#define QX_UNITSIM_UNITSIM_H

#include "faults.h"
#include "framesource.h"
#include "httpfaults.h"
#include "httpserver.h"
#include "unitmodel.h"
#include "webpages.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace unitsim {

struct CRequestFrame;

struct CUnitSimOptions
{
    std::string bindAddress = "127.0.0.1"; // IPv4, dotted
    uint16_t modbusTcpPort = 0;            // 0: any free port
    uint16_t rtuTcpPort = 0;
    uint16_t rtuUdpPort = 0;
    uint16_t httpPort = 0; // the web server
    // The web server's forms folder; beats the unit description's `forms` line.
    std::optional<std::string> formsDir;
    // Silence that ends an RTU frame on a stream (and lets out a Modbus/TCP frame cut short).
    std::chrono::milliseconds frameSilence{10};
    // Accepted connections at once over both listeners; more are closed as they come.
    size_t maxConnections = 64;
    // Requests the log keeps; the oldest go first.
    size_t logLimit = 10000;
    // The unit's own station (1 to 255) unless the unit description names one.
    uint8_t station = 1;
    // A unit description (see LoadUnitText) loaded by Start; empty keeps the memory as it is.
    std::string unitText;
    // The secured logon's key; it beats the key of a `secured` line of any unit text loaded.
    // There is no default key: without one the unit does not answer the secured logon.
    std::optional<std::array<uint8_t, 16>> securedKey;
};

// One request as the unit received it.
struct CRequestRecord
{
    Transport transport;
    // 0 for the serial line; TCP connections and UDP senders are numbered from 1 as they appear.
    uint32_t connection;
    std::vector<uint8_t> bytes;
    Clock::time_point started;   // first byte in
    Clock::time_point completed; // last byte in
};

class CUnitSim
{
public:
    CUnitSim();
    ~CUnitSim();
    CUnitSim(const CUnitSim&) = delete;
    CUnitSim& operator=(const CUnitSim&) = delete;

    // Opens every endpoint and starts the service thread. False (see Error()) when one
    // cannot be opened, the options' station is 0, the unit text is bad or the unit is running
    // already; nothing is left open then.
    bool Start(const CUnitSimOptions& options = {});
    // Ends the service thread and closes everything. Harmless when not running.
    void Stop();
    bool IsRunning() const;
    // Why the last Start failed.
    std::string Error() const;

    // Closes every accepted TCP connection, so that clients see the peer close; returns once
    // done (false when the unit is not running or the service thread did not get to it in
    // time). Listeners stay open.
    bool DropConnections();

    std::string PtyPath() const;
    uint16_t ModbusTcpPort() const;
    uint16_t RtuTcpPort() const;
    uint16_t RtuUdpPort() const;
    uint16_t HttpPort() const;
    // Accepted TCP connections open now (the web server's not counted).
    size_t ConnectionCount() const;

    // The web server (docs/unitsim.md): its requests as logged once answered, its faults (also
    // dropped by ClearFaults), and pages added to those of WebPages() (an added page of the
    // same path as a listed one wins only when it is an exact path and the listed a prefix).
    std::vector<CHttpLogRecord> HttpLog() const;
    void ClearHttpLog();
    bool WaitForHttpRequests(size_t count, std::chrono::milliseconds timeout) const;
    void InjectHttpFault(const CHttpFault& fault);
    void AddWebPage(CWebPage page);
    // The control module's HTTP cycle (docs/unitsim.md): the access level its replies grant,
    // every exchange identifier forgotten (as after a restart of the web server), a tag's
    // value reported stale or fresh, and the identifiers it keeps a list under.
    void SetHttpLevel(uint8_t level);
    void ForgetHttpExchanges();
    void SetHttpStale(uint32_t tagId, bool stale);
    std::vector<uint32_t> HttpExchangeIds() const;

    std::vector<CRequestRecord> RequestLog() const;
    void ClearRequestLog();
    // Waits until the log holds at least count requests; false when the time-out ran out.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;

    // Queued faults apply in order to the requests that follow, on any transport; a request
    // the unit does not answer anyway (bad CRC in, other station, broadcast) consumes nothing.
    // A fault with a negative count is ignored.
    void InjectFault(const CFault& fault);
    void ClearFaults();

    // The unit's memory, thread-safe, for tests to set up and check (addresses as on the
    // wire). LoadUnitText replaces the whole model, or nothing when the text is bad (error:
    // "line N: why"; from a file "path: line N: why").
    bool LoadUnitText(const std::string& text, std::string* error);
    bool LoadUnitFile(const std::string& path, std::string* error);
    uint16_t Word(uint16_t address) const;
    void SetWord(uint16_t address, uint16_t value);
    bool Bit(uint16_t address) const;
    void SetBit(uint16_t address, bool value);
    // A string variable's bytes (unit code page); empty when there is none at the address.
    std::string String(uint16_t address) const;
    // The station the unit answers to now.
    uint8_t Station() const { return m_station.load(); }

    // The parts of a unit of a family, thread-safe like the memory calls (docs/unitsim.md).
    std::optional<CDeviceInfo> Device() const;
    void SetDevice(const CDeviceInfo& device);
    void SetUsers(const std::vector<CUser>& users);
    // The secured logon's setup and state; SetSecuredLogon replaces both (a key given in the
    // options stays).
    CSecuredLogon SecuredLogon() const;
    void SetSecuredLogon(const CSecuredLogon& secured);
    // The clock as the host's time_t: a family-0 unit takes localtime() of what it is set to and
    // gives back mktime() of its fields. It stands still unless `running`.
    int64_t Clock() const;
    void SetClock(int64_t hostTime, bool running = false);
    // The unit's own reading: its local fields (family 0), else the UTC fields of its count.
    CClockFields ClockFields() const;
    CAlarmRing AlarmRing() const;
    void SetAlarmRing(const CAlarmRing& ring);
    void PushAlarm(const CAlarmEntry& entry);
    // The alarms at run time (docs/unitsim.md): the acknowledge writes carried out, in order;
    // new unacknowledged alarms (alerts of the ring for family 0, else the alarm table's); an
    // acknowledgement at the unit's own panel (a ring number, or a table alarm's index). False
    // with the reason when the unit has no such alarms or nothing to acknowledge.
    std::vector<CAckWrite> Acks() const;
    bool AppendAlarms(size_t count, std::string* error = nullptr);
    bool AcknowledgeAlarm(uint16_t index, std::string* error = nullptr);
    std::map<std::string, std::vector<uint8_t>> Files() const;
    std::optional<std::vector<uint8_t>> File(const std::string& name) const;
    void SetFile(const std::string& name, const std::vector<uint8_t>& bytes);
    bool RemoveFile(const std::string& name);
    size_t OpenFiles() const;
    void ScriptFiles(const CFileScriptStep& step);
    CLoaderState Loader() const;
    void ScriptLoader(const CScriptStep& step);
    // Flash bytes by flash address (family 0: bank * 0x10000 + offset).
    std::vector<uint8_t> Flash(uint32_t address, size_t size) const;
    void SetFlash(uint32_t address, const std::vector<uint8_t>& bytes);
    // A memory area's bytes (area 0-251, or 252-255 for -4 to -1); empty when it has none.
    std::vector<uint8_t> Memory(uint8_t area) const;
    // A unit-description line of the clock or the alarms (clock, alarmring, alarm) taken by the
    // running unit; an alarm line replaces the alert at its index. False with the reason.
    bool RunUnitLine(const std::string& line, std::string* error = nullptr);
    // Logged tables (loggedtables.h, docs/unitsim.md): set one up as a unit-description line
    // does (replacing one of the same key); the records the unit holds now and every one its generator wrote,
    // oldest first; records written now (count at atMs + k * spacingMs; none: the unit's clock), or one as
    // given, or an entry's raw bytes. False with the reason in *error.
    bool AddLoggedTable(const CTableSpec& spec, std::string* error = nullptr);
    std::vector<CLoggedRecord> LoggedRecords(CTableKey table) const;
    std::vector<CLoggedRecord> WrittenRecords(CTableKey table) const;
    std::optional<CLoggedTable> LoggedTable(CTableKey table) const;
    bool AppendLogged(CTableKey table, size_t count, std::optional<int64_t> atMs = std::nullopt,
                      uint32_t spacingMs = 0, std::string* error = nullptr);
    bool AppendLogged(CTableKey table, const CAppendSpec& asked, std::string* error = nullptr);
    bool AppendLoggedRecord(CTableKey table, const CLoggedRecord& record, std::string* error = nullptr);
    bool AppendLoggedEntry(CTableKey table, const std::vector<uint8_t>& bytes, std::string* error = nullptr);
    // History sessions open now.
    size_t OpenHistorySessions() const;

    // The time the log's record times count from in the printed log.
    Clock::time_point StartTime() const;
    // One line per record: milliseconds since start, transport, connection, bytes in hex.
    static std::string FormatRecord(const CRequestRecord& record, Clock::time_point origin);

private:
    struct CLink;
    struct CState;

    void Run();
    void ServeListener(int fd, Transport transport);
    void ServeStream(CLink& link);
    void ServeDatagrams(CLink& link);
    void DrainFrames(CLink& link, Clock::time_point now);
    // Where a complete request goes; `peer` is the sender of a datagram.
    void Dispatch(CLink& link, uint32_t connection, CFrame&& frame, const void* peer = nullptr);
    // Sends what is due of a link's replies; true while some of it waits for room to write.
    bool FlushReplies(CLink& link, Clock::time_point now);
    // When the link's next reply piece is due; none when nothing waits.
    std::optional<Clock::time_point> NextReplyDue(const CLink& link) const;
    void CloseLink(CLink& link);
    // The find-station probe: function 1, address 0, count 1, to a unit of a family.
    bool IsStationProbe(const CRequestFrame& request) const;
    // False while the client's setting of the pseudo-terminal is not the unit's line setting.
    bool LineMatches(const CLink& link) const;
    // The options' secured key over whatever the model has (m_modelMutex held).
    void ApplyOptionKey();
    // Cuts RTU requests on a stream by their length, as the handler table knows it.
    RequestLengthRule LengthRule();
    void CloseAll();
    void Wake(); // with m_mutex held
    uint32_t DatagramPeerId(const void* address, size_t length);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::thread m_thread;
    bool m_running = false;
    bool m_stopRequested = false;
    uint64_t m_dropRequested = 0;
    uint64_t m_dropDone = 0;
    std::string m_error;
    CUnitSimOptions m_options;
    std::string m_ptyPath;
    uint16_t m_modbusTcpPort = 0;
    uint16_t m_rtuTcpPort = 0;
    uint16_t m_rtuUdpPort = 0;
    size_t m_connectionCount = 0;
    std::deque<CRequestRecord> m_log;
    Clock::time_point m_startTime;

    // Owned by the service thread while it runs.
    std::unique_ptr<CState> m_state;

    CFaultQueue m_faults; // under m_mutex

    // The memory has a lock of its own, never held together with m_mutex by the service
    // thread, so that a test that looks at the memory never waits on the log.
    mutable std::mutex m_modelMutex;
    CUnitModel m_model;
    uint8_t m_defaultStation = 1;                       // under m_modelMutex
    std::optional<std::array<uint8_t, 16>> m_optionKey; // under m_modelMutex
    std::atomic<uint8_t> m_station{1};

    // Its own threads; it takes m_modelMutex for the pages, never m_mutex.
    std::unique_ptr<CHttpServer> m_http;
    std::vector<CWebPage> m_addedPages;
};

} // namespace unitsim

#endif
