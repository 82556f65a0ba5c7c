// What the command-line tools share: the answer to --help, and for those that drive the controls
// their refused arguments, checked numbers, printed lines, and standard input read beside the
// window's messages.
#ifndef QX_TOOLS_COMMON_TOOLSUPPORT_H
#define QX_TOOLS_COMMON_TOOLSUPPORT_H

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace qxtool {

// `TOOL --help` (or -h) first: the usage on standard output, and TRUE for the caller to end
// with status 0. A usage asked for is no error.
inline bool HelpAsked(int argc, char** argv, const char* usage)
{
    if (argc < 2 || (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0))
        return false;
    std::fputs(usage, stdout);
    return true;
}

// A bad command line: the tool prints `why` with its usage and ends with status 2.
struct BadArgument
{
    std::string why;
};

// A bad command line told as every tool tells it: `tool: why` then the usage, on standard error.
// Returns 2, the status the tool ends with.
inline int BadCommandLine(const char* tool, const std::string& why, const char* usage)
{
    std::fprintf(stderr, "%s: %s\n%s", tool, why.c_str(), usage);
    return 2;
}

// Why the arguments after the first `skip` (the options already read) are not the `wanted`
// operands, empty when they are: an option the tool does not know is named, else what to give.
inline std::string OperandsProblem(int argc, char** argv, int skip, int wanted, const char* operands)
{
    for (int i = 1 + skip; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != 0)
            return std::string("unknown option '") + argv[i] + "'";
    if (argc - 1 - skip != wanted)
        return std::string("give ") + operands;
    return {};
}

// A whole number (decimal or 0x hex) within [low, high], else BadArgument naming `what`.
inline long Number(const std::string& text, long low, long high, const char* what)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end || errno || value < low || value > high)
        throw BadArgument{std::string("bad ") + what + ": '" + text + "'"};
    return value;
}

// A Modbus/TCP socket as the engine opens it, HOST[:PORT] (the port 502 unless given, else
// decimal digits from 1 to 65535), else BadArgument: a port that is none is a bad command line,
// not a socket that failed to open.
inline std::string SocketArgument(const std::string& text)
{
    const size_t colon = text.find(':');
    bool good = colon != 0 && !text.empty();
    if (good && colon != std::string::npos) {
        const std::string port = text.substr(colon + 1);
        long value = 0;
        good = !port.empty() && port.size() <= 5;
        for (char c : port) {
            good = good && c >= '0' && c <= '9';
            value = value * 10 + (c - '0');
        }
        good = good && value >= 1 && value <= 65535;
    }
    if (!good)
        throw BadArgument{"bad socket: '" + text + "', HOST[:PORT] with a port from 1 to 65535"};
    return text;
}

// One line of output, at once: a script reading the tool sees it as it happens.
inline void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The failures a run met, each said at once on standard error as `tool: why`; a run that met one
// ends with status 1 however it ended otherwise.
class CFailures
{
public:
    explicit CFailures(const char* tool) : m_tool(tool) {}
    void Tell(const std::string& why)
    {
        std::fprintf(stderr, "%s: %s\n", m_tool, why.c_str());
        std::fflush(stderr);
        m_last = why;
        m_any = true;
    }
    bool Any() const { return m_any; }
    // The last reason told, empty when none was.
    const std::string& Last() const { return m_last; }

private:
    const char* m_tool;
    std::string m_last;
    bool m_any = false;
};

// Why an input file cannot be read, empty when it can: a stream opens a directory and reads it as
// an empty file, so a tool would take a folder for an empty script or list.
inline std::string InputFileProblem(const std::string& path)
{
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0)
        return std::strerror(errno);
    if (S_ISDIR(status.st_mode))
        return std::strerror(EISDIR);
    if (::access(path.c_str(), R_OK) != 0)
        return std::strerror(errno);
    return {};
}

// The whole of an input file of at most `limit` bytes, read into `text`; why it could not be,
// empty when it was read. A file that never ends (a link to /dev/zero) or one larger than the
// tool takes is refused as that, not read until memory runs out.
inline std::string ReadInputFile(const std::string& path, size_t limit, std::string& text)
{
    if (std::string problem = InputFileProblem(path); !problem.empty())
        return problem;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::strerror(errno ? errno : EIO);
    text.clear();
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, size_t(in.gcount()));
        if (text.size() > limit)
            return "larger than " + std::to_string(limit >> 20) + " MiB";
    }
    if (in.bad())
        return std::strerror(EIO);
    return {};
}

// A file the tool made and could not write, as every tool tells it: "cannot write FILE: reason"
// (the system's reason, when it gave none that the write was refused).
inline std::string CannotWrite(const std::string& file, const char* reason)
{
    return "cannot write " + file + ": " + (reason && *reason ? reason : "the write was refused");
}

// Why a folder named on the command line (where a tool looks for files) is none, empty when it is
// one: a path that is missing or a plain file would only make every later look-up fail unseen.
inline std::string FolderProblem(const std::string& path)
{
    struct stat status{};
    if (path.empty())
        return std::strerror(ENOENT);
    if (::stat(path.c_str(), &status) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(status.st_mode))
        return std::strerror(ENOTDIR);
    return {};
}

// The tool's status once its standard output is flushed: output that did not get there is a
// failure told as `tool: cannot write the output: why`, status 1 (a failure already had is kept).
inline int OutputStatus(const char* tool, int status)
{
    std::cout.flush();
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && !std::ferror(stdout) && !std::cout.fail())
        return status;
    std::fprintf(stderr, "%s: cannot write the output: %s\n", tool,
                 error ? std::strerror(error) : "the write was refused");
    return status ? status : 1;
}

// A box whose icon is neither a question nor information: what the controls and the engine show
// when something failed (some show it with no icon at all).
inline bool IsFailureBox(unsigned type)
{
    const unsigned icon = type & 0xF0u; // MB_ICONMASK
    return icon != 0x20u && icon != 0x40u; // MB_ICONQUESTION, MB_ICONINFORMATION
}

// Standard input, read on a thread of its own so that the window's messages keep flowing.
class CInputLines
{
public:
    void Start()
    {
        std::thread([this] {
            std::string line;
            while (std::getline(std::cin, line)) {
                std::lock_guard<std::mutex> guard(m_lock);
                m_lines.push_back(line);
            }
            std::lock_guard<std::mutex> guard(m_lock);
            m_closed = true;
        }).detach();
    }
    // The next line; false when none is there yet (closed: no more will come).
    bool Next(std::string& line, bool& closed)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        closed = m_closed && m_lines.empty();
        if (m_lines.empty())
            return false;
        line = m_lines.front();
        m_lines.pop_front();
        return true;
    }

private:
    std::mutex m_lock;
    std::deque<std::string> m_lines;
    bool m_closed = false;
};

} // namespace qxtool

#endif
