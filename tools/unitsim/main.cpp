// unitsim: runs the simulated unit until told to quit.
//
// Once every endpoint is open it prints them ("pty=...", "modbus_tcp=...", "rtu_tcp=...",
// "rtu_udp=...", one per line) and, with --endpoints FILE, writes the same lines to FILE by
// renaming a finished temporary file, so that a script that sees FILE can read it whole.
// Commands on standard input, one per line: drop, log, fault, records, append, clock, acks,
// alarm, alarmring, acknowledge, httplog, httpfault, httplevel, httpforget, httpstale, clear, quit.
// SIGTERM and SIGINT quit too. --unit FILE loads the unit's memory from a unit description.
#include "qxversion.h"
#include "../common/toolsupport.h"
#include "simcommands.h"
#include "simmodem.h"
#include "unitfile.h"
#include "unitsim.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <arpa/inet.h>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace unitsim;

namespace {

// Options gathered from the command line; `sim` goes unchanged to CUnitSim::Start, and the other
// three fields are used only by UnitMain itself.
struct CProgramOptions
{
    CUnitSimOptions sim;
    std::string endpointsFile;
    bool stdinQuit = false;
    std::string modemLink; // a simulated modem in front of the unit, reached at this link
};

// Points at the running modem only between its successful Start and the shutdown, so RunCommand
// accepts "modem" commands only while there is a modem to take them; null when --modem was not
// given.
CSimModem* g_modem = nullptr;

void PrintUsage(FILE* to)
{
    std::fputs("usage: unitsim [--unit FILE] [--station N] [--modbus-port N] [--rtu-tcp-port N]\n"
               "               [--udp-port N] [--http-port N] [--forms DIR] [--bind ADDR]\n"
               "               [--endpoints FILE] [--stdin-quit]\n"
               "               [--secured-key-file FILE] [--modem LINK] [--version]\n"
               "  --modem LINK: a simulated AT modem whose line is reached at LINK; its dials reach\n"
               "  the unit (commands: modem next|ring|hangup|unplug|replug|commands).\n"
               "  The key file holds the secured logon's key as 32 hex digits, mode 600.\n"
               "  Ports default to 0 (any free port); ADDR defaults to 127.0.0.1; the station to 1\n"
               "  unless the unit description names one.\n"
               "  Commands on standard input: drop (close every TCP connection), log (print the\n"
               "  requests received), fault KIND [TIMES] [delay=MS] [code=N] [after=N] [match=HEX]\n"
               "  (queue a fault), records KEY, append KEY COUNT [at=TIME] [step=SPAN] [id=N],\n"
               "  clock TIME [frozen] (logged tables and the clock), acks, alarm ..., alarmring ...,\n"
               "  append alarms COUNT, acknowledge INDEX (the alarms),\n"
               "  httplog (print the web server's requests), httpfault PATH KIND [TIMES] [status=N]\n"
               "  [cut=N] [delay=MS] [vt=N] [location=URL] [length=N] [text=TEXT] (queue a web fault),\n"
               "  httplevel N, httpforget, httpstale ID 0|1 (the control module's HTTP cycle),\n"
               "  clear (drop the queued faults), quit. End of input quits only with --stdin-quit.\n",
               to);
}

bool ParsePort(std::string_view text, uint16_t& port)
{
    // More than five characters can never be a port, and refusing them here also keeps `value`
    // below 10^5, so the loop cannot overflow; "65536" still passes this test and is caught by the
    // range check below.
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// The secured logon's key: 32 hex digits (spaces and a line end allowed) in a file that only
// its owner may read or write, since the key is a secret.
bool ReadKeyFile(const std::string& path, std::optional<std::array<uint8_t, 16>>& key, std::string& error)
{
    // O_NOFOLLOW makes open fail on a symbolic link, so the mode checked below is the mode of the
    // file itself.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st
    {
    };
    // 128 bytes leave room for the 32 digits plus spaces and line ends; anything the single read
    // leaves behind is never looked at.
    char text[128];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0)
        n = ::read(fd, text, sizeof text);
    // `st` starts zeroed, so if fstat failed the mode is not a regular file and the key is
    // refused, just as for a group- or world-readable file.
    bool secure = S_ISREG(st.st_mode) && (st.st_mode & 077) == 0;
    ::close(fd);
    if (!secure) {
        error = "not a regular file that only its owner can read (chmod 600)";
        return false;
    }
    std::array<uint8_t, 16> bytes{};
    size_t digits = 0;
    for (ssize_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        // Each hex digit is mapped to 0-15 by hand, in either case; -1 marks any other character.
        int v = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        // Setting 33 forces the digit-count check below to fail, both for a stray character and
        // for a 33rd digit, without writing past the 16 bytes.
        if (v < 0 || digits >= 32) {
            digits = 33;
            break;
        }
        // Two digits fill one byte, high nibble first: for "0A", digit 0 leaves bytes[0] at 0x0,
        // then digit 1 shifts it and adds 10, giving 0x0A.
        bytes[digits / 2] = static_cast<uint8_t>(bytes[digits / 2] << 4 | v);
        ++digits;
    }
    // n stays -1 when the read failed, so a read error gets the same message as a key of the wrong
    // length.
    if (n < 0 || digits != 32) {
        error = "the file must hold the 16-byte key as 32 hex digits";
        return false;
    }
    key = bytes;
    return true;
}

// False after printing why.
bool ParseArguments(int argc, char** argv, CProgramOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        bool hasValue = false;
        // The --name=value form is split only for arguments that start with "--":
        // "--modbus-port=5020" becomes arg "--modbus-port" with value "5020", and hasValue stops
        // takeValue from consuming the next argument.
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        // Returns the inline value if there was one, otherwise consumes the next argv entry; a
        // missing value is reported using the option as typed.
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= argc) {
                std::fprintf(stderr, "unitsim: %s needs a value\n", argv[i]);
                return false;
            }
            value = argv[++i];
            return true;
        };
        auto port = [&](uint16_t& target) {
            if (!takeValue())
                return false;
            if (!ParsePort(value, target)) {
                std::fprintf(stderr, "unitsim: not a port number (0-65535): %.*s\n",
                             static_cast<int>(value.size()), value.data());
                return false;
            }
            return true;
        };
        if (arg == "--modbus-port") {
            if (!port(options.sim.modbusTcpPort))
                return false;
        } else if (arg == "--rtu-tcp-port") {
            if (!port(options.sim.rtuTcpPort))
                return false;
        } else if (arg == "--udp-port") {
            if (!port(options.sim.rtuUdpPort))
                return false;
        } else if (arg == "--http-port") {
            if (!port(options.sim.httpPort))
                return false;
        } else if (arg == "--forms") {
            if (!takeValue())
                return false;
            if (const std::string problem = qxtool::FolderProblem(std::string(value)); !problem.empty()) {
                std::fprintf(stderr, "unitsim: --forms needs a folder: %.*s: %s\n",
                             static_cast<int>(value.size()), value.data(), problem.c_str());
                return false;
            }
            options.sim.formsDir = std::string(value);
        } else if (arg == "--unit") {
            if (!takeValue())
                return false;
            std::string error;
            // The description is read now and kept as text in the options, so the unit later
            // builds its memory from the same bytes that were checked here.
            if (!ReadUnitFile(std::string(value), options.sim.unitText, &error)) {
                std::fprintf(stderr, "unitsim: %s\n", error.c_str());
                return false;
            }
            // A parse into a throwaway model rejects a bad description at option time with the
            // file name in front, before any endpoint is opened.
            CUnitModel check;
            if (!ParseUnitText(options.sim.unitText, check, &error)) {
                std::fprintf(stderr, "unitsim: %.*s: %s\n", static_cast<int>(value.size()), value.data(),
                             error.c_str());
                return false;
            }
        } else if (arg == "--station") {
            uint16_t station = 0;
            if (!takeValue())
                return false;
            // ParsePort is reused as a plain decimal reader; the 1-255 check then narrows it, so
            // "0" and "300" are both refused.
            if (!ParsePort(value, station) || station < 1 || station > 255) {
                std::fprintf(stderr, "unitsim: not a station number (1-255): %.*s\n",
                             static_cast<int>(value.size()), value.data());
                return false;
            }
            options.sim.station = static_cast<uint8_t>(station);
        } else if (arg == "--bind") {
            if (!takeValue())
                return false;
            options.sim.bindAddress = std::string(value);
            // A bad value is a bad option: refused here, before anything is opened.
            if (in_addr address{}; ::inet_pton(AF_INET, options.sim.bindAddress.c_str(), &address) != 1) {
                std::fprintf(stderr, "unitsim: --bind takes a dotted IPv4 address: %s\n",
                             options.sim.bindAddress.c_str());
                return false;
            }
        } else if (arg == "--endpoints") {
            if (!takeValue())
                return false;
            if (value.empty()) {
                std::fputs("unitsim: --endpoints needs a file name\n", stderr);
                return false;
            }
            options.endpointsFile = std::string(value);
        } else if (arg == "--secured-key-file") {
            if (!takeValue())
                return false;
            std::string error;
            // On failure ReadKeyFile leaves securedKey untouched, so the unit runs with no key
            // rather than a partial one.
            if (!ReadKeyFile(std::string(value), options.sim.securedKey, error)) {
                std::fprintf(stderr, "unitsim: %.*s: %s\n", static_cast<int>(value.size()), value.data(),
                             error.c_str());
                return false;
            }
        } else if (arg == "--modem") {
            if (!takeValue())
                return false;
            // Only an absolute path is accepted as the modem's link.
            if (value.empty() || value[0] != '/') {
                std::fputs("unitsim: --modem needs an absolute path for the modem's link\n", stderr);
                return false;
            }
            options.modemLink = std::string(value);
        } else if (arg == "--stdin-quit" && !hasValue) {
            options.stdinQuit = true;
        } else if ((arg == "--help" || arg == "-h") && !hasValue) {
            PrintUsage(stdout);
            std::exit(qxtool::OutputStatus("unitsim", 0));
        } else if (arg == "--version" && !hasValue) {
            std::printf("unitsim (Quorix) %s\n", QX_VERSION);
            std::exit(qxtool::OutputStatus("unitsim", 0));
        } else {
            std::fprintf(stderr, "unitsim: unknown option %s\n", argv[i]);
            PrintUsage(stderr);
            return false;
        }
    }
    return true;
}

std::string EndpointLines(const CUnitSim& sim)
{
    // The http= line is printed as well, after the four protocol lines.
    return "pty=" + sim.PtyPath() + "\nmodbus_tcp=" + std::to_string(sim.ModbusTcpPort()) +
           "\nrtu_tcp=" + std::to_string(sim.RtuTcpPort()) + "\nrtu_udp=" + std::to_string(sim.RtuUdpPort()) +
           "\nhttp=" + std::to_string(sim.HttpPort()) + "\n";
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        // A short write just advances `done` and loops; EINTR retries, and a zero return counts as
        // a failure so the loop cannot spin.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Readers never see a half-written file: the lines go to a temporary file beside it first.
bool WriteEndpointsFile(const std::string& path, const std::string& text)
{
    // The process id in the name keeps two runs aimed at the same FILE from sharing a temporary
    // file.
    std::string temporary = path + ".tmp." + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "unitsim: cannot create %s: %s\n", temporary.c_str(), std::strerror(errno));
        return false;
    }
    // fsync before rename ensures that a reader who finds the final name also finds its full
    // contents on disk.
    bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
    // errno is saved before close, which may overwrite it; an error from close itself still makes
    // `ok` false, and the rename is only tried when everything before it succeeded.
    int err = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    // On any failure the temporary file is removed, so nothing but the final name is ever left
    // behind.
    if (!ok) {
        std::fprintf(stderr, "unitsim: cannot write %s: %s\n", path.c_str(), std::strerror(err));
        ::unlink(temporary.c_str());
    }
    return ok;
}

// What came in on stdin goes back out on stderr; keep it to printable characters.
std::string PrintableText(std::string_view text)
{
    std::string out;
    // Every byte outside 0x20-0x7E becomes '?', which includes tabs and each byte of a multi-byte
    // UTF-8 character.
    for (char c : text)
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

enum class CommandResult { Continue, Quit };

// "fault KIND [TIMES] [delay=MS] [code=N] [after=N] [match=HEX]"; the words after "fault".
bool QueueFault(CUnitSim& sim, std::string_view args)
{
    // The Silence kind is only a starting value; ParseFaultCommand fills in the fault, and when
    // parsing fails nothing is queued.
    CFault fault{FaultKind::Silence};
    std::string error;
    if (!ParseFaultCommand(args, fault, error)) {
        std::fprintf(stderr, "unitsim: %s\n", error.c_str());
        return false;
    }
    sim.InjectFault(fault);
    // The description is printed after the fault is queued, so the echo reports the fault that was
    // actually injected.
    std::printf("%s\n", DescribeFault(fault).c_str());
    return true;
}

// httplevel N, httpforget, httpstale ID 0|1: the control module's HTTP cycle. False when the
// line is none of them; a bad argument is reported and changes nothing.
bool RunHttpCycleCommand(CUnitSim& sim, std::string_view line)
{
    std::vector<std::string> words;
    // The words are split on spaces and tabs with empty pieces skipped; RunCommand never passes an
    // empty line, so words[0] always exists.
    for (size_t at = 0; at < line.size();) {
        size_t end = line.find_first_of(" \t", at);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > at)
            words.emplace_back(line.substr(at, end - at));
        at = end + 1;
    }
    // Base 0 lets strtoull read both "0x1F" and decimal; a leading '-' is refused because strtoull
    // would otherwise wrap the negative number into a huge positive one.
    auto number = [](const std::string& text, uint64_t max, uint64_t& value) {
        char* end = nullptr;
        errno = 0;
        value = std::strtoull(text.c_str(), &end, 0);
        return !text.empty() && text[0] != '-' && *end == '\0' && errno == 0 && value <= max;
    };
    uint64_t value = 0, flag = 0;
    if (words[0] == "httplevel") {
        // A bad argument returns true: the line was recognized as an httplevel command and the
        // error has been reported, so RunCommand does not treat it as unknown.
        if (words.size() != 2 || !number(words[1], 255, value)) {
            std::fputs("unitsim: httplevel N (0-255)\n", stderr);
            return true;
        }
        sim.SetHttpLevel(uint8_t(value));
        std::printf("http level %u\n", unsigned(value));
    } else if (words[0] == "httpforget") {
        sim.ForgetHttpExchanges();
        std::printf("http exchanges forgotten\n");
    } else if (words[0] == "httpstale") {
        if (words.size() != 3 || !number(words[1], 0xFFFFFFFF, value) || !number(words[2], 1, flag)) {
            std::fputs("unitsim: httpstale ID 0|1\n", stderr);
            return true;
        }
        sim.SetHttpStale(uint32_t(value), flag != 0);
        std::printf("http tag 0x%08X %s\n", unsigned(value), flag ? "stale" : "fresh");
    } else {
        return false;
    }
    return true;
}

// The logged tables', clock's and alarms' commands (simcommands.h); false for another line.
bool RunLoggedCommand(CUnitSim& sim, std::string_view line)
{
    std::string out, error;
    // Done output goes to stdout as the unit produced it; a refusal goes to stderr, filtered,
    // because the error text may repeat parts of the input.
    switch (RunUnitCommand(sim, line, out, error)) {
    case CommandOutcome::NotMine:
        return false;
    case CommandOutcome::Done:
        std::fputs(out.c_str(), stdout);
        break;
    case CommandOutcome::Refused:
        std::fprintf(stderr, "unitsim: %s\n", PrintableText(error).c_str());
        break;
    }
    return true;
}

CommandResult RunCommand(CUnitSim& sim, std::string_view line)
{
    // Trailing CR, spaces and tabs are stripped so input with CRLF endings or padded lines still
    // matches the exact comparisons below.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    if (line.empty())
        return CommandResult::Continue;
    if (line == "quit")
        return CommandResult::Quit;
    if (line == "drop") {
        // The count is taken before the drop, because DropConnections closes the connections being
        // counted.
        size_t open = sim.ConnectionCount();
        if (sim.DropConnections())
            std::printf("dropped %zu connection(s)\n", open);
        else
            std::fputs("unitsim: drop did not complete\n", stderr);
    } else if (line == "log") {
        auto log = sim.RequestLog();
        auto origin = sim.StartTime();
        for (const auto& record : log)
            std::printf("%s\n", CUnitSim::FormatRecord(record, origin).c_str());
        std::printf("end of log: %zu request(s)\n", log.size());
    } else if (line == "fault" || line.starts_with("fault ") || line.starts_with("fault\t")) {
        QueueFault(sim, line.substr(5));
    } else if (line == "httplog") {
        auto log = sim.HttpLog();
        auto origin = sim.StartTime();
        for (const auto& record : log)
            std::printf("%s\n", CHttpServer::FormatRecord(record, origin).c_str());
        std::printf("end of http log: %zu request(s)\n", log.size());
    } else if (line == "httpfault" || line.starts_with("httpfault ") || line.starts_with("httpfault\t")) {
        CHttpFault fault;
        std::string error;
        if (ParseHttpFault(line.substr(9), fault, error)) {
            sim.InjectHttpFault(fault);
            std::printf("httpfault queued: %s\n", DescribeHttpFault(fault).c_str());
        } else {
            std::fprintf(stderr, "unitsim: httpfault: %s\n", error.c_str());
        }
    } else if (RunLoggedCommand(sim, line)) {
    } else if (RunHttpCycleCommand(sim, line)) {
    } else if (line == "clear") {
        sim.ClearFaults();
        std::printf("faults cleared\n");
    } else if (g_modem && (line == "modem" || line.starts_with("modem "))) {
        std::string reply;
        // substr(5) strips "modem" and passes the rest of the line unchanged; the reply goes to
        // stdout on success and to stderr on failure.
        const bool ok = RunModemCommand(*g_modem, std::string(line.substr(5)), reply);
        std::fprintf(ok ? stdout : stderr, "%s\n", reply.c_str());
    } else {
        std::fprintf(stderr,
                     "unitsim: unknown command '%s' (drop, log, fault, records, append, clock, acks, alarm, "
                     "alarmring, "
                     "acknowledge, httplog, httpfault, httplevel, httpforget, httpstale, clear, quit)\n",
                     PrintableText(line).c_str());
    }
    // Flushing after every command lets a script reading stdout through a pipe see each reply as
    // soon as it is produced.
    std::fflush(stdout);
    return CommandResult::Continue;
}

int UnitMain(int argc, char** argv)
{
    CProgramOptions options;
    if (!ParseArguments(argc, argv, options))
        return 2;

    // With SIGPIPE ignored, writing to a closed socket or a closed stdout fails with EPIPE instead
    // of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Reading a terminal from the background then fails instead of stopping the process.
    std::signal(SIGTTIN, SIG_IGN);
    // Blocked before the service thread starts, so that only the signal descriptor sees them.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGTERM);
    sigaddset(&quitSignals, SIGINT);
    // Blocked signals stay pending and are delivered only through signalFd, so SIGTERM and SIGINT
    // end the loop below in the normal way and the shutdown at its end runs.
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
    int signalFd = ::signalfd(-1, &quitSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        std::fprintf(stderr, "unitsim: signalfd: %s\n", std::strerror(errno));
        return 1;
    }

    // A file left by an earlier run must not pass for this one's.
    if (!options.endpointsFile.empty())
        ::unlink(options.endpointsFile.c_str());

    CUnitSim sim;
    if (!sim.Start(options.sim)) {
        std::fprintf(stderr, "unitsim: cannot start: %s\n", sim.Error().c_str());
        return 1;
    }
    // The modem is started after the unit because it is pointed at the unit's RTU TCP port, which
    // is known only once the unit is running (it may have been port 0).
    CSimModem modem;
    if (!options.modemLink.empty()) {
        CSimModemOptions modemOptions;
        modemOptions.linkPath = options.modemLink;
        modemOptions.unitPort = sim.RtuTcpPort();
        if (!modem.Start(modemOptions)) {
            std::fprintf(stderr, "unitsim: cannot start the modem: %s\n", modem.Error().c_str());
            sim.Stop();
            return 1;
        }
        g_modem = &modem;
    }
    // The endpoints file is written before the lines are printed, so once a script sees them on
    // stdout the file already exists.
    std::string lines = EndpointLines(sim) + (g_modem ? "modem=" + options.modemLink + "\n" : "");
    if (!options.endpointsFile.empty() && !WriteEndpointsFile(options.endpointsFile, lines)) {
        sim.Stop();
        return 1;
    }
    std::fputs(lines.c_str(), stdout);
    std::fflush(stdout);

    // Longer lines are dropped whole rather than cut, so the tail of an over-long line is never
    // run as a command.
    constexpr size_t maxLine = 4096; // an httpfault with its location and text
    std::string pending;
    bool discarding = false; // inside a line too long to be a command
    bool watchStdin = true;
    bool quit = false;
    while (!quit) {
        // Once stdin has ended its slot holds -1, which poll ignores, and the loop continues
        // waiting only for a signal.
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {watchStdin ? STDIN_FILENO : -1, POLLIN, 0}};
        // The one-second timeout only turns the loop; nothing in it depends on the timeout
        // expiring.
        if (::poll(fds, 2, 1000) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "unitsim: poll: %s\n", std::strerror(errno));
            break;
        }
        if (fds[0].revents) {
            signalfd_siginfo info;
            // Any signal that can be read ends the loop; the descriptor is non-blocking, so a
            // spurious wakeup just reads nothing.
            if (::read(signalFd, &info, sizeof info) > 0)
                break;
        }
        if (!fds[1].revents)
            continue;
        char chunk[512];
        ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // End of input, or a read error other than EINTR/EAGAIN, runs a last command that came
        // without its newline, unless it was part of an over-long line; the unit keeps running
        // afterwards unless --stdin-quit was given.
        if (n <= 0) {
            watchStdin = false;
            // A last command without its newline still counts.
            if (!discarding && RunCommand(sim, pending) == CommandResult::Quit)
                break;
            pending.clear();
            if (options.stdinQuit)
                break;
            continue;
        }
        // Bytes that follow a "quit" in the same chunk are not run.
        for (ssize_t i = 0; i < n && !quit; ++i) {
            char c = chunk[i];
            if (c == '\n') {
                if (!discarding)
                    quit = RunCommand(sim, pending) == CommandResult::Quit;
                pending.clear();
                // A newline always ends discarding, so the next line is read normally.
                discarding = false;
            } else if (!discarding) {
                pending += c;
                if (pending.size() > maxLine) {
                    std::fputs("unitsim: command line too long, ignored\n", stderr);
                    pending.clear();
                    discarding = true;
                }
            }
        }
    }

    // The pointer is cleared and the modem stopped before the unit, because the modem dials the
    // unit.
    g_modem = nullptr;
    modem.Stop();
    sim.Stop();
    // The file is removed so that a script cannot mistake it for the endpoints of a unit that is
    // no longer running.
    if (!options.endpointsFile.empty())
        ::unlink(options.endpointsFile.c_str());
    ::close(signalFd);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return qxtool::OutputStatus("unitsim", UnitMain(argc, argv));
}
