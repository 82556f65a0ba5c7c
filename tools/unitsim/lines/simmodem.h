/* A simulated AT modem, written from the modem's side: it sits on a pseudo-terminal of its own
 * (reached through a stable link path, since a line that hangs up is a new pseudo-terminal),
 * answers the basic AT commands and those of V.250 that a modem driver sends, dials "numbers"
 * by connecting a call to the simulated unit's RTU-over-TCP endpoint, rings for incoming calls
 * with a caller id, and can answer busy, no carrier or no dial tone, or lose the line.
 *
 * In command mode every line that begins with "AT" is a command line; results are words
 * ("\r\nOK\r\n") or, after ATV0, digits ("0\r"). In data mode bytes pass between the line and
 * the unit; "+++" with S12 fiftieths of a second of silence on both sides goes back to command
 * mode with the call still up (ATH ends it, ATO resumes it). A remote hang-up sends
 * "NO CARRIER" and hangs the pseudo-terminal up: the line's carrier drops, and the link then
 * leads to a fresh line of the same modem. Unplugging removes the link as well. */
#ifndef QX_UNITSIM_SIMMODEM_H
#define QX_UNITSIM_SIMMODEM_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace unitsim {

// What a dial gets.
enum class DialOutcome : uint8_t {
    Connect,         // "CONNECT 9600", the call reaches the unit
    Busy,            // "BUSY"
    NoCarrier,       // "NO CARRIER"
    NoDialtone,      // "NO DIALTONE"
    NoAnswer,        // "NO ANSWER"
    Error,           // "ERROR"
    Silence,         // no result at all: the dialler gives up (any byte then ends the dial)
    ConnectThenDrop, // "CONNECT 9600", then at once a remote hang-up
};

// Names as the command line of unitsim takes them ("busy", "nodialtone"...); false if unknown.
bool ParseDialOutcome(const std::string& name, DialOutcome& outcome);

class CSimModem;

/* A "modem ..." command of unitsim's standard input, the words after "modem":
 *   next OUTCOME [TIMES]   the next dials get OUTCOME (connect, busy, nocarrier, nodialtone,
 *                          noanswer, error, silence, connectthendrop)
 *   ring [CALLERID] [RINGS]   an incoming call
 *   hangup | unplug | replug | commands
 * The reply for standard output, or false with the reason. */
bool RunModemCommand(CSimModem& modem, const std::string& args, std::string& reply);

struct CSimModemOptions
{
    std::string linkPath; // the modem's stable name (a symbolic link to its line)
    std::string unitHost = "127.0.0.1";
    uint16_t unitPort = 0;                       // the unit's RTU-over-TCP port a connected call reaches
    std::chrono::milliseconds connectDelay{50};  // from ATD or ATA to the result
    std::chrono::milliseconds ringInterval{200}; // between two RINGs of an incoming call
};

class CSimModem
{
public:
    CSimModem();
    ~CSimModem();
    CSimModem(const CSimModemOptions&) = delete;
    CSimModem& operator=(const CSimModem&) = delete;

    // Opens the line and starts the modem's thread; false (see Error()) when it cannot.
    bool Start(const CSimModemOptions& options);
    void Stop();
    std::string Error() const;
    const std::string& LinkPath() const { return m_options.linkPath; }
    // The pseudo-terminal the link leads to now; empty while unplugged.
    std::string PtyPath() const;

    // Outcomes for the next dials, in turn; a dial with none queued connects.
    void QueueOutcome(DialOutcome outcome, int times = 1);
    // An incoming call: RING every ring interval, the caller id ("NMBR = ...") after the first
    // unless empty, at most `rings` times (0: until answered or hung up).
    void Ring(const std::string& callerId, int rings = 0);
    // The far end hangs up the call in progress (or the ringing stops).
    void HangUpRemote();
    // The modem is unplugged: its line closes and its link goes. Replug brings a new line.
    void Unplug();
    void Replug();

    // The command lines received, as sent (without their CR).
    std::vector<std::string> Commands() const;
    // The last number dialled, without "ATD".
    std::string LastDialled() const;
    bool InCall() const;
    size_t Answers() const;
    // Waits until the condition holds (it may call the modem's getters); false on time-out.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;
    // Waits until a command line beginning with prefix (case ignored) has come.
    bool WaitForCommand(const std::string& prefix, std::chrono::milliseconds timeout) const;

private:
    enum class Mode { Command, Dialling, Answering, Data, OnlineCommand };

    void Run();
    void Wake();
    bool OpenLine(std::string& error); // m_mutex held
    void CloseLine(bool keepLink);     // m_mutex held
    void OnLineBytes(const char* data, size_t size);
    void OnCommandLine(const std::string& line);
    bool RunCommands(const std::string& text); // false: ERROR
    void Say(const std::string& words, int code);
    void Send(const std::string& bytes);
    void StartData();
    void EndCall(bool remote);
    void DialResult();
    void Tick();
    std::chrono::milliseconds Guard() const;

    CSimModemOptions m_options;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::thread m_thread;
    bool m_running = false;
    bool m_stop = false;
    int m_wake[2] = {-1, -1};
    std::string m_error;

    // The line (under m_mutex).
    int m_master = -1;
    int m_slave = -1;
    std::string m_ptyPath;
    int m_unit = -1; // the call's connection to the unit

    Mode m_mode = Mode::Command;
    std::string m_commandLine;
    bool m_echo = true;
    bool m_verbose = true;
    bool m_quiet = false;
    std::map<int, int> m_registers;
    std::deque<DialOutcome> m_outcomes;
    DialOutcome m_pending = DialOutcome::Connect;
    std::chrono::steady_clock::time_point m_resultDue;
    std::vector<std::string> m_commands;
    std::string m_lastDialled;
    size_t m_answers = 0;

    // Escape detection in data mode.
    std::chrono::steady_clock::time_point m_lastData;
    int m_plusCount = 0;
    std::chrono::steady_clock::time_point m_lastPlus;

    // Ringing.
    bool m_ringing = false;
    int m_ringsLeft = 0;
    int m_ringsSent = 0;
    std::string m_callerId;
    std::chrono::steady_clock::time_point m_nextRing;
    bool m_dropAfterConnect = false;
};

} // namespace unitsim

#endif
