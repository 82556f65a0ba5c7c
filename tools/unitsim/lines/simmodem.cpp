/*
 * Simulates an AT modem on a pseudo-terminal, reached through a symlink whose path the options
 * give. One thread in Run polls a wake pipe, the pty master and the TCP socket to the unit. Line
 * bytes are AT commands in command modes, collected to CR and run by RunCommands. In a call they
 * go to the unit, and a guarded "+++" escapes to online command mode. Dials and answers set a due
 * time that Tick turns into DialResult, which connects to the unit or reports the queued outcome.
 * Control calls take m_mutex, which Run holds except while polling, and Wake the thread; m_changed
 * is notified after every pass.
 */
#include "simmodem.h"

#include "io/fileio.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace unitsim {

namespace {

using SteadyClock = std::chrono::steady_clock;

// OnLineBytes keeps one byte more than this, so OnCommandLine can tell that a line overflowed and
// answer ERROR.
constexpr size_t kMaxCommandLine = 255;

// Marks the field -1 after closing, so a second call on the same field does nothing.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Bytes are cast to unsigned char before toupper so that negative chars stay within its defined
// range.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The extended commands this modem knows (V.250 local flow control, error control and
// compression, caller id, identification).
bool KnownExtended(const std::string& command)
{
    static const char* const kKnown[] = {"+IFC", "+ES", "+DS", "+VCID", "+GMI", "+GMM", "#CID"};
    // Only the name before the first '=' or '?' is compared, in upper case: RunCommands passes '+'
    // and "ifc=2,2", giving "+IFC", which matches; arguments are never checked.
    const std::string name = Upper(command.substr(0, command.find_first_of("=?")));
    return std::any_of(std::begin(kKnown), std::end(kKnown), [&](const char* k) { return name == k; });
}

// What a modem takes in a dial string; anything else is refused with ERROR.
bool DialCharacter(char c)
{
    // RunCommands treats a ';' at the end of the dial string as a dial that stays in command mode.
    return std::isdigit(static_cast<unsigned char>(c)) || std::strchr("*#ABCDabcd,WwPpTt!@$; ()-.+", c);
}

} // namespace

// Case-insensitive lookup; outcome is left untouched and false returned for an unknown name.
bool ParseDialOutcome(const std::string& name, DialOutcome& outcome)
{
    static const std::pair<const char*, DialOutcome> kNames[] = {
        {"connect", DialOutcome::Connect},     {"busy", DialOutcome::Busy},
        {"nocarrier", DialOutcome::NoCarrier}, {"nodialtone", DialOutcome::NoDialtone},
        {"noanswer", DialOutcome::NoAnswer},   {"error", DialOutcome::Error},
        {"silence", DialOutcome::Silence},     {"connectthendrop", DialOutcome::ConnectThenDrop},
    };
    for (const auto& [text, value] : kNames) {
        if (strcasecmp(name.c_str(), text) == 0) {
            outcome = value;
            return true;
        }
    }
    return false;
}

// Takes at most four words separated by spaces or tabs and ignores any beyond them. reply gets a
// confirmation or a usage line, and false means the command was refused and changed nothing.
bool RunModemCommand(CSimModem& modem, const std::string& args, std::string& reply)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (words.size() < 4) {
        at = args.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            break;
        const size_t end = std::min(args.find_first_of(" \t", at), args.size());
        words.push_back(args.substr(at, end - at));
        at = end;
    }
    // Accepts one to five digits only, so stoi never sees a sign or overflows; "1001" fails the
    // max of 1000, and "000" gives 0.
    auto count = [](const std::string& text, int max, int& out) {
        if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), ::isdigit))
            return false;
        out = std::stoi(text);
        return out <= max;
    };
    if (words.empty()) {
        reply = "modem: next, ring, hangup, unplug, replug or commands";
        return false;
    }
    const std::string& what = words[0];
    if (what == "next") {
        DialOutcome outcome{};
        int times = 1;
        // TIMES defaults to 1; "next busy 3" queues Busy three times, one for each later data
        // dial.
        if (words.size() < 2 || !ParseDialOutcome(words[1], outcome) ||
            (words.size() > 2 && !count(words[2], 1000, times))) {
            reply =
                "modem next OUTCOME [TIMES]: connect, busy, nocarrier, nodialtone, noanswer, error, silence, "
                "connectthendrop";
            return false;
        }
        modem.QueueOutcome(outcome, times);
        reply = "modem: next " + words[1] + " x" + std::to_string(times);
    } else if (what == "ring") {
        // A caller id is digits, as a modem reports it.
        std::string caller = words.size() > 1 ? words[1] : "";
        int rings = 0;
        // An empty caller id sends no NMBR line; RINGS 0 means ringing goes on until answered or
        // hung up, since Tick stops only on a positive count.
        if (!std::all_of(caller.begin(), caller.end(),
                         [](char c) { return std::isdigit((unsigned char)c) || c == '+'; }) ||
            caller.size() > 32 || (words.size() > 2 && !count(words[2], 1000, rings))) {
            reply = "modem ring [CALLERID] [RINGS]";
            return false;
        }
        modem.Ring(caller, rings);
        reply = "modem: ringing";
    } else if (what == "hangup") {
        modem.HangUpRemote();
        reply = "modem: hung up";
    } else if (what == "unplug") {
        modem.Unplug();
        reply = "modem: unplugged";
    } else if (what == "replug") {
        modem.Replug();
        reply = "modem: on " + modem.PtyPath();
    } else if (what == "commands") {
        // Appends every logged command line, oldest first, then the end marker.
        for (const std::string& command : modem.Commands())
            reply += command + "\n";
        reply += "end of commands";
    } else {
        // Quotes at most 20 characters of the unknown word.
        reply = "modem: unknown command '" + what.substr(0, 20) + "'";
        return false;
    }
    return true;
}

CSimModem::CSimModem() = default;

CSimModem::~CSimModem()
{
    Stop();
}

// Opens the wake pipe and the first line under the lock before the thread exists; a failure sets
// m_error, closes what was opened and leaves the modem stopped.
bool CSimModem::Start(const CSimModemOptions& options)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_running) {
        m_error = "the modem is running already";
        return false;
    }
    // OpenLine creates linkPath + ".new" beside this path and renames it over the link.
    if (options.linkPath.empty() || options.linkPath[0] != '/') {
        m_error = "the modem needs an absolute link path";
        return false;
    }
    m_options = options;
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::string error;
    if (!OpenLine(error)) {
        m_error = error;
        CloseFd(m_wake[0]);
        CloseFd(m_wake[1]);
        return false;
    }
    m_stop = false;
    m_running = true;
    // The thread starts only once the line and pipe are open; it blocks on m_mutex until this
    // guard is released.
    m_thread = std::thread([this] { Run(); });
    return true;
}

// Sets m_stop and wakes the poll under the lock, then joins without it because Run needs the lock
// to see m_stop; descriptors are closed only once the thread is gone, and CloseLine(false) removes
// the link.
void CSimModem::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_running)
            return;
        m_stop = true;
        Wake();
    }
    m_thread.join();
    std::lock_guard<std::mutex> guard(m_mutex);
    CloseFd(m_unit);
    CloseLine(false);
    CloseFd(m_wake[0]);
    CloseFd(m_wake[1]);
    m_running = false;
}

std::string CSimModem::Error() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_error;
}

std::string CSimModem::PtyPath() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_ptyPath;
}

// One byte in the nonblocking pipe ends Run's poll early; if the pipe is full the write fails, but
// a wake is already pending.
void CSimModem::Wake()
{
    if (m_wake[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake[1], &c, 1);
    }
}

// Points the link at the new slave through a temporary symlink and a rename, so the path switches
// in one step. Only then are the old master and slave closed. On failure the current line stays as
// it was and the new descriptors are closed.
bool CSimModem::OpenLine(std::string& error)
{
    int master = -1;
    std::string slavePath;
    if (!OpenPseudoTerminal(master, slavePath)) {
        error = "no pseudo-terminal";
        return false;
    }
    // Our own slave descriptor keeps the line from hanging up between the driver's opens.
    int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const std::string temporary = m_options.linkPath + ".new";
    ::unlink(temporary.c_str());
    if (slave < 0 || ::symlink(slavePath.c_str(), temporary.c_str()) != 0 ||
        ::rename(temporary.c_str(), m_options.linkPath.c_str()) != 0) {
        error = "cannot link " + m_options.linkPath + " to " + slavePath + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        CloseFd(master);
        CloseFd(slave);
        return false;
    }
    // The link leads to the new line before the old one hangs up.
    CloseFd(m_master);
    CloseFd(m_slave);
    m_master = master;
    m_slave = slave;
    m_ptyPath = slavePath;
    m_commandLine.clear();
    return true;
}

void CSimModem::CloseLine(bool keepLink)
{
    CloseFd(m_master);
    CloseFd(m_slave);
    m_ptyPath.clear();
    if (!keepLink)
        ::unlink(m_options.linkPath.c_str());
}

// S12 counts fiftieths of a second: unset gives 50 × 20 = 1000 ms, and S12=0 gives 0, which turns
// escape detection off in OnLineBytes.
std::chrono::milliseconds CSimModem::Guard() const
{
    auto it = m_registers.find(12);
    return std::chrono::milliseconds((it == m_registers.end() ? 50 : it->second) * 20);
}

// Retries on EINTR and otherwise stops at the first failed or empty write, dropping the rest.
void CSimModem::Send(const std::string& bytes)
{
    size_t done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // a line nobody reads: what does not fit is lost, as on a wire
        done += size_t(n);
    }
}

// Q1 silences result codes. V1 sends the words framed by CR LF, and V0 sends the number and a CR,
// so Say("BUSY", 7) sends "7\r".
void CSimModem::Say(const std::string& words, int code)
{
    if (m_quiet)
        return;
    if (m_verbose)
        Send("\r\n" + words + "\r\n");
    else
        Send(std::to_string(code) + "\r");
}

// Each pass polls for at most 10 ms without the lock, so control calls can replace descriptors
// meanwhile. Hence each read first checks that the polled fd is still the current member. Tick
// then runs the timers, and waiters are notified.
void CSimModem::Run()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    while (!m_stop) {
        pollfd fds[3] = {{m_wake[0], POLLIN, 0}, {m_master, POLLIN, 0}, {m_unit, POLLIN, 0}};
        guard.unlock();
        ::poll(fds, 3, 10);
        guard.lock();
        if (fds[0].revents) {
            char drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (m_master >= 0 && fds[1].fd == m_master && (fds[1].revents & POLLIN)) {
            char buffer[512];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0)
                OnLineBytes(buffer, size_t(n));
        }
        // A read of zero or a hard error ends the call as a remote hang-up; bytes from the unit
        // outside data mode are discarded.
        if (m_unit >= 0 && fds[2].fd == m_unit && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[512];
            const ssize_t n = ::read(m_unit, buffer, sizeof buffer);
            if (n > 0) {
                if (m_mode == Mode::Data)
                    Send(std::string(buffer, size_t(n)));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                EndCall(true); // the far end went
            }
        }
        Tick();
        m_changed.notify_all();
    }
}

// Bytes are handled one at a time by mode; those for the unit collect in forward and leave in one
// send after the loop.
void CSimModem::OnLineBytes(const char* data, size_t size)
{
    const auto now = SteadyClock::now();
    // What goes on to the far end leaves in one piece, as it came: a frame the unit cuts by its
    // silences must not arrive in bits.
    std::string forward;
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        switch (m_mode) {
        case Mode::Dialling:
        case Mode::Answering:
            // Any byte ends a dial or an answer in progress.
            m_mode = Mode::Command;
            Say("NO CARRIER", 3);
            break;
        case Mode::Data: {
            const auto guard = Guard();
            // Up to three '+' are held back while each follows the previous within the guard time.
            // Any other byte, or a fourth '+', releases the held ones as data, and the byte is
            // then handled afresh. With a 1000 ms guard: silence of 1 s, "+++", silence of 1 s,
            // and Tick enters online command mode.
            if (m_plusCount > 0) {
                if (c == '+' && m_plusCount < 3 && now - m_lastPlus < guard) {
                    ++m_plusCount;
                    m_lastPlus = now;
                    continue;
                }
                // Not an escape after all: the held '+' were data.
                forward.append(size_t(m_plusCount), '+');
                m_plusCount = 0;
            }
            // Held '+' do not move m_lastData, so the silence before an escape is measured from
            // the last byte forwarded.
            if (c == '+' && guard.count() > 0 && now - m_lastData >= guard) {
                m_plusCount = 1;
                m_lastPlus = now;
                continue;
            }
            m_lastData = now;
            forward += c;
            break;
        }
        case Mode::Command:
        case Mode::OnlineCommand:
            if (m_echo)
                Send(std::string(1, c));
            // Echo comes before processing, so the echoed CR precedes the result code. LF is
            // dropped, and bytes beyond kMaxCommandLine + 1 are discarded.
            if (c == '\r') {
                const std::string line = std::move(m_commandLine);
                m_commandLine.clear();
                OnCommandLine(line);
            } else if (c != '\n') {
                if (m_commandLine.size() < kMaxCommandLine + 1)
                    m_commandLine += c;
            }
            break;
        }
    }
    if (!forward.empty() && m_unit >= 0) [[maybe_unused]]
        ssize_t n = ::send(m_unit, forward.data(), forward.size(), MSG_NOSIGNAL);
}

// Skips to the first "AT" in either case; a line without one is neither logged nor answered. The
// log keeps the text from that AT in its own case. An over-long line is logged but answered ERROR
// without running.
void CSimModem::OnCommandLine(const std::string& line)
{
    // Anything before "AT" is noise a modem ignores.
    size_t at = 0;
    while (at + 1 < line.size() && !(std::toupper(static_cast<unsigned char>(line[at])) == 'A' &&
                                     std::toupper(static_cast<unsigned char>(line[at + 1])) == 'T'))
        ++at;
    if (at + 1 >= line.size())
        return;
    const std::string command = line.substr(at);
    m_commands.push_back(command);
    if (command.size() > kMaxCommandLine || !RunCommands(command.substr(2)))
        Say("ERROR", 4);
}

// Runs the commands after "AT" left to right. The first unknown or malformed one returns false, so
// the caller answers ERROR, and earlier commands keep their effect. OK is said only when all ran,
// unless O, A or D returned early with a result code of their own. Example: "E0V0" turns echo off,
// switches to numbers, and answers "0\r".
bool CSimModem::RunCommands(const std::string& text)
{
    size_t i = 0;
    // Reads the digits at i and gives 0 when there are none, so "E" acts as "E0".
    auto number = [&]() {
        int value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            value = value * 10 + (text[i++] - '0');
        return value;
    };
    while (i < text.size()) {
        const char c = char(std::toupper(static_cast<unsigned char>(text[i++])));
        switch (c) {
        case ' ':
        case ';':
            break;
        case '+':
        case '#': {
            // An extended command runs to the next ';' or the end of the line.
            const size_t end = std::min(text.find(';', i), text.size());
            if (!KnownExtended(c + text.substr(i, end - i)))
                return false;
            i = end;
            break;
        }
        case '&': {
            if (i >= text.size())
                return false;
            const char what = char(std::toupper(static_cast<unsigned char>(text[i++])));
            number();
            // &F, like Z, restores echo, words and result codes and clears every S-register; &C,
            // &D, &K, &W and &V are accepted and ignored, and any other letter is refused.
            if (what == 'F') {
                m_echo = true;
                m_verbose = true;
                m_quiet = false;
                m_registers.clear();
            } else if (!std::strchr("CDKWV", what)) {
                return false;
            }
            break;
        }
        case 'E':
            m_echo = number() != 0;
            break;
        case 'V':
            m_verbose = number() != 0;
            break;
        case 'Q':
            m_quiet = number() != 0;
            break;
        case 'Z':
            number();
            m_echo = true;
            m_verbose = true;
            m_quiet = false;
            m_registers.clear();
            break;
        case 'L':
        case 'M':
        case 'X':
        case 'I':
            number();
            break;
        case 'S': {
            const int reg = number();
            // "S0=2" sets auto-answer after two rings, and a register or value above 255 is
            // refused. "S12?" answers three digits, where an unset register reads "000". An S with
            // neither '=' nor '?' is refused.
            if (i < text.size() && text[i] == '=') {
                ++i;
                const int value = number();
                if (reg > 255 || value > 255)
                    return false;
                m_registers[reg] = value;
            } else if (i < text.size() && text[i] == '?') {
                ++i;
                char value[8];
                // count() is checked first so that a query does not insert the register.
                std::snprintf(value, sizeof value, "%03d", m_registers.count(reg) ? m_registers[reg] : 0);
                Send(std::string("\r\n") + value + "\r\n");
            } else {
                return false;
            }
            break;
        }
        // Hangs up only from online command mode; elsewhere H only lets OK follow.
        case 'H':
            number();
            if (m_mode == Mode::OnlineCommand)
                EndCall(false);
            break;
        // Returns to a held call's data mode; the rest of the line is ignored.
        case 'O':
            number();
            if (m_mode != Mode::OnlineCommand)
                return false;
            m_mode = Mode::Data;
            m_lastData = SteadyClock::now();
            Say("CONNECT 9600", 1);
            return true;
        // Answers only while ringing and ignores the rest of the line; the result follows from
        // Tick after connectDelay.
        case 'A':
            if (!m_ringing) {
                Say("NO CARRIER", 3);
                return true;
            }
            m_ringing = false;
            m_mode = Mode::Answering;
            m_resultDue = SteadyClock::now() + m_options.connectDelay;
            return true;
        // The rest of the line is the number. Without a trailing ';', the next queued outcome is
        // used, or Connect when none is queued, and it comes due after connectDelay. Silence never
        // comes due and ends only when a line byte gives NO CARRIER.
        case 'D': {
            const std::string number = text.substr(i);
            if (number.empty() || !std::all_of(number.begin(), number.end(), DialCharacter))
                return false;
            m_lastDialled = number;
            if (number.back() == ';') {
                Say("OK", 0); // a dial that stays in command mode: no data call
                return true;
            }
            m_pending = DialOutcome::Connect;
            if (!m_outcomes.empty()) {
                m_pending = m_outcomes.front();
                m_outcomes.pop_front();
            }
            m_mode = Mode::Dialling;
            m_resultDue = m_pending == DialOutcome::Silence ? SteadyClock::time_point::max()
                                                            : SteadyClock::now() + m_options.connectDelay;
            return true;
        }
        default:
            return false;
        }
    }
    Say("OK", 0);
    return true;
}

// A socket, address or connect failure returns to command mode with NO CARRIER. The socket is made
// nonblocking for Run's reads and set to TCP_NODELAY so forwarded frames are not held back. The
// escape count restarts.
void CSimModem::StartData()
{
    CloseFd(m_unit);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_options.unitPort);
    if (fd < 0 || ::inet_pton(AF_INET, m_options.unitHost.c_str(), &address.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        CloseFd(fd);
        m_mode = Mode::Command;
        Say("NO CARRIER", 3);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_unit = fd;
    m_mode = Mode::Data;
    m_plusCount = 0;
    m_lastData = SteadyClock::now();
    Say("CONNECT 9600", 1);
}

// Always drops the unit socket and returns to command mode. Only a remote end during a dial,
// answer or call says NO CARRIER and swaps in a fresh pty, closing the old one so the client sees
// a hang-up. If no new line opens, the line is closed and the link removed. A local ATH ends
// quietly and RunCommands later says OK.
void CSimModem::EndCall(bool remote)
{
    CloseFd(m_unit);
    m_plusCount = 0;
    const bool inCall = m_mode != Mode::Command;
    m_mode = Mode::Command;
    m_dropAfterConnect = false;
    if (!remote || !inCall)
        return;
    Say("NO CARRIER", 3);
    // The carrier drops: this line hangs up and the link leads to a fresh one.
    std::string error;
    if (!OpenLine(error))
        CloseLine(false);
}

// An answer always tries to connect and counts in m_answers even when the connect fails. For
// ConnectThenDrop the drop is set only when data mode was reached, so Tick ends the call with NO
// CARRIER on the same pass, right after CONNECT.
void CSimModem::DialResult()
{
    if (m_mode == Mode::Answering) {
        ++m_answers;
        StartData();
        return;
    }
    m_mode = Mode::Command;
    switch (m_pending) {
    case DialOutcome::Connect:
    case DialOutcome::ConnectThenDrop:
        StartData();
        m_dropAfterConnect = m_mode == Mode::Data && m_pending == DialOutcome::ConnectThenDrop;
        break;
    case DialOutcome::Busy:
        Say("BUSY", 7);
        break;
    case DialOutcome::NoCarrier:
        Say("NO CARRIER", 3);
        break;
    case DialOutcome::NoDialtone:
        Say("NO DIALTONE", 6);
        break;
    case DialOutcome::NoAnswer:
        Say("NO ANSWER", 8);
        break;
    case DialOutcome::Error:
        Say("ERROR", 4);
        break;
    case DialOutcome::Silence:
        break;
    }
}

// Runs with the lock held after every pass of Run. It settles due dial and answer results and the
// drop after connect. It also completes an escape once a guard time has passed after the third
// '+', and sends rings.
void CSimModem::Tick()
{
    const auto now = SteadyClock::now();
    if ((m_mode == Mode::Dialling || m_mode == Mode::Answering) && now >= m_resultDue)
        DialResult();
    if (m_dropAfterConnect) {
        EndCall(true);
        return;
    }
    if (m_mode == Mode::Data && m_plusCount == 3 && now - m_lastPlus >= Guard()) {
        m_plusCount = 0;
        m_mode = Mode::OnlineCommand;
        Say("OK", 0);
    }
    // Rings every ringInterval while a line is open, and the caller id follows the first ring
    // only. Auto-answer starts when S0 > 0 and that many rings were sent. Otherwise ringing stops
    // after m_ringsLeft rings when that is positive.
    if (m_ringing && m_master >= 0 && now >= m_nextRing) {
        Say("RING", 2);
        ++m_ringsSent;
        if (m_ringsSent == 1 && !m_callerId.empty())
            Send("\r\nNMBR = " + m_callerId + "\r\n");
        m_nextRing = now + m_options.ringInterval;
        auto autoAnswer = m_registers.find(0);
        if (autoAnswer != m_registers.end() && autoAnswer->second > 0 && m_ringsSent >= autoAnswer->second) {
            m_ringing = false;
            m_mode = Mode::Answering;
            m_resultDue = now + m_options.connectDelay;
        } else if (m_ringsLeft > 0 && m_ringsSent >= m_ringsLeft) {
            m_ringing = false;
        }
    }
}

// A times of zero or less queues nothing.
void CSimModem::QueueOutcome(DialOutcome outcome, int times)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (int i = 0; i < times; ++i)
        m_outcomes.push_back(outcome);
}

// The first ring is due at once; Wake lets Tick send it without waiting out the poll timeout.
void CSimModem::Ring(const std::string& callerId, int rings)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_ringing = true;
    m_ringsLeft = rings;
    m_ringsSent = 0;
    m_callerId = callerId;
    m_nextRing = SteadyClock::now();
    Wake();
}

void CSimModem::HangUpRemote()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_ringing = false;
    EndCall(true);
    Wake();
}

// Drops any call without a result code and removes the line and its link; Replug later brings up a
// new one.
void CSimModem::Unplug()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    CloseFd(m_unit);
    m_mode = Mode::Command;
    m_ringing = false;
    CloseLine(false);
    Wake();
}

// Does nothing while a line is open. Otherwise it resets echo, words, result codes and registers
// and opens a new line, keeping any failure in m_error.
void CSimModem::Replug()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_master >= 0)
        return;
    // Powered up afresh.
    m_echo = true;
    m_verbose = true;
    m_quiet = false;
    m_registers.clear();
    std::string error;
    if (!OpenLine(error))
        m_error = error;
    Wake();
}

std::vector<std::string> CSimModem::Commands() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_commands;
}

std::string CSimModem::LastDialled() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lastDialled;
}

bool CSimModem::InCall() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_mode == Mode::Data || m_mode == Mode::OnlineCommand;
}

size_t CSimModem::Answers() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_answers;
}

// Checks the condition after each notification and at least every 20 ms. Once the deadline has
// passed it checks one last time and returns that result. The lock is released before each check
// because queries such as Commands take m_mutex themselves.
bool CSimModem::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const
{
    // The condition may ask the modem anything: it runs without the lock, after each change.
    const auto deadline = SteadyClock::now() + timeout;
    while (!condition()) {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (m_changed.wait_until(guard,
                                 std::min(deadline, SteadyClock::now() + std::chrono::milliseconds(20))) ==
                std::cv_status::timeout &&
            SteadyClock::now() >= deadline) {
            guard.unlock();
            return condition();
        }
    }
    return true;
}

bool CSimModem::WaitForCommand(const std::string& prefix, std::chrono::milliseconds timeout) const
{
    // Matching is a case-insensitive prefix test against each logged command, so "atd" matches
    // "ATD123".
    const std::string wanted = Upper(prefix);
    return WaitFor(
        [&] {
            const auto commands = Commands();
            return std::any_of(commands.begin(), commands.end(),
                               [&](const std::string& c) { return Upper(c).rfind(wanted, 0) == 0; });
        },
        timeout);
}

} // namespace unitsim
