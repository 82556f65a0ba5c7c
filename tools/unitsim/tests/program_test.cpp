// The unitsim program as scripts use it: endpoints file, commands on stdin, ways to quit.
#include "httptest.h"
#include "testbytes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

// Runs the unitsim program as a child process and uses it the way scripts do: through command-line
// options, text commands on stdin, lines on stdout, and the endpoints it prints and writes to a
// file. CChild spawns the program with pipes on both ends, reads stdout line by line against a
// deadline and reaps it. The fixture gives each test a fresh temporary directory for the endpoints
// file, unit files and keys. Most tests read the five endpoint lines, reach the unit over UDP, TCP
// or HTTP on the printed ports, and end with quit and exit status 0. environ passes the test's
// environment to the child.
extern char** environ;

using namespace std::chrono_literals;

namespace {

// The default wait for ReadLine, WaitExit and the socket reads before an answer counts as missing.
constexpr auto Patience = 5000ms;

// A child unitsim with pipes on its stdin and stdout; killed if a test leaves it running.
class CChild
{
public:
    // Both pipes are close-on-exec, so the child keeps only the ends duplicated onto its stdin and
    // stdout, because dup2 copies do not carry the flag. args are copied because argv needs
    // writable char*. A failed spawn leaves m_pid at -1, which tests check through Pid().
    explicit CChild(const std::vector<std::string>& args)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        std::string program = UNITSIM_PROGRAM;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The parent closed the child's pipe ends above. Reading stdout therefore sees end of file
        // once the child exits, and resetting m_stdin gives the child end of input.
        m_stdin = CFd(in[1]);
        // stdout is made non-blocking, so a read after WaitReadable returns at once instead of
        // hanging.
        m_stdout = CFd(out[0]);
        ::fcntl(m_stdout.Get(), F_SETFL, O_NONBLOCK);
    }
    ~CChild()
    {
        // SIGKILL and then waitpid, so no child outlives a failed test or stays a zombie. m_pid is
        // -1 after a failed spawn or after WaitExit has reaped the child.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t Pid() const { return m_pid; }
    void Send(const std::string& text)
    {
        // gtest's fatal assertions only compile in functions returning void, which is why Send
        // returns nothing.
        ASSERT_EQ(::write(m_stdin.Get(), text.data(), text.size()), (ssize_t)text.size());
    }
    void CloseStdin() { m_stdin.Reset(); }

    // The next line of stdout (without its newline); empty optional on time-out or end.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = Patience)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Lines already buffered are returned before any read, so one read can serve several
            // calls.
            if (auto nl = m_buffer.find('\n'); nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Each wait gets only the time left before the deadline, so timeout bounds the whole
            // call, not each read.
            if (left <= 0ms || !WaitReadable(m_stdout.Get(), left))
                return std::nullopt;
            char chunk[512];
            ssize_t n = ::read(m_stdout.Get(), chunk, sizeof chunk);
            // 0 means the child closed stdout. A negative result, such as EAGAIN on the
            // non-blocking pipe, just leads to another wait.
            if (n == 0)
                return std::nullopt;
            if (n > 0)
                m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    // The exit status once the child has ended; -1 when it is still running after timeout.
    int WaitExit(std::chrono::milliseconds timeout = Patience)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            // Polls with WNOHANG every 10 ms. A normal exit gives its code, and death by a signal
            // gives 128 plus the signal number, so SIGKILL gives 137. m_pid is then cleared so the
            // destructor leaves the reaped pid alone.
            pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return -1;
            std::this_thread::sleep_for(10ms);
        }
    }

private:
    pid_t m_pid = -1;
    CFd m_stdin;
    CFd m_stdout;
    std::string m_buffer;
};

class UnitSimProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, giving each test its own directory.
        char dir[] = "/tmp/unitsim-test-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        m_dir = dir;
        m_endpoints = m_dir + "/endpoints";
    }
    void TearDown() override
    {
        // Removes the directory together with everything the test and the program left in it.
        std::string command = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // The five endpoint lines from stdout, as key -> value.
    std::map<std::string, std::string> ReadEndpoints(CChild& child)
    {
        // Stops early on a time-out, so a map with fewer than five keys shows the program never
        // got going. Lines without '=' are skipped.
        std::map<std::string, std::string> values;
        for (int i = 0; i < 5; ++i) {
            auto line = child.ReadLine();
            if (!line)
                break;
            auto eq = line->find('=');
            if (eq != std::string::npos)
                values[line->substr(0, eq)] = line->substr(eq + 1);
        }
        return values;
    }

    static bool Exists(const std::string& path)
    {
        struct stat st
        {
        };
        return ::stat(path.c_str(), &st) == 0;
    }

    std::string m_dir;
    std::string m_endpoints;
};

} // namespace

TEST_F(UnitSimProgramTest, EndpointsFileAndCommands)
{
    CChild child({"--endpoints", m_endpoints});
    ASSERT_GT(child.Pid(), 0);
    auto endpoints = ReadEndpoints(child);
    ASSERT_EQ(endpoints.size(), 5u);

    // The file holds exactly the printed lines, in order.
    std::ifstream file(m_endpoints);
    // The file must match the printed lines byte for byte, in the order pty, modbus_tcp, rtu_tcp,
    // rtu_udp, http, each ending in a newline.
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(), "pty=" + endpoints["pty"] + "\nmodbus_tcp=" + endpoints["modbus_tcp"] +
                                 "\nrtu_tcp=" + endpoints["rtu_tcp"] + "\nrtu_udp=" + endpoints["rtu_udp"] +
                                 "\nhttp=" + endpoints["http"] + "\n");
    EXPECT_TRUE(Exists(endpoints["pty"]));
    // No temporary file is left beside it.
    EXPECT_FALSE(Exists(m_endpoints + ".tmp." + std::to_string(child.Pid())));

    CFd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Ports are printed as decimal text; the frame goes to loopback on the rtu_udp port.
    sockaddr_in unit = Loopback(static_cast<uint16_t>(std::stoi(endpoints["rtu_udp"])));
    auto frame = Hex("01 03 00 00 00 0A C5 CD");
    ASSERT_EQ(
        ::sendto(udp.Get(), frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&unit), sizeof unit),
        8);
    // The log command answers at once; ask until the datagram shows.
    bool seen = false;
    // Each round sends log and reads until "end of log" or a ReadLine time-out. The wanted line
    // names rtu_udp and ends with the datagram's length, 8, and its bytes.
    for (auto deadline = std::chrono::steady_clock::now() + Patience;
         !seen && std::chrono::steady_clock::now() < deadline;) {
        child.Send("log\n");
        for (auto line = child.ReadLine(); line; line = child.ReadLine()) {
            if (line->find("rtu_udp") != std::string::npos && line->ends_with("8: 01 03 00 00 00 0A C5 CD"))
                seen = true;
            if (line->starts_with("end of log"))
                break;
        }
    }
    EXPECT_TRUE(seen);

    CFd client = ConnectTcp(static_cast<uint16_t>(std::stoi(endpoints["modbus_tcp"])));
    ASSERT_GE(client.Get(), 0);
    // Accepted before the drop is asked for: the drop reports one connection.
    std::this_thread::sleep_for(100ms);
    // The leading spaces and the \r\n show that commands are trimmed before matching.
    child.Send("  drop \r\n");
    auto dropped = child.ReadLine();
    ASSERT_TRUE(dropped);
    EXPECT_EQ(*dropped, "dropped 1 connection(s)");
    ASSERT_TRUE(WaitReadable(client.Get(), Patience));
    char b;
    // A recv result of 0 means the server closed the connection.
    EXPECT_EQ(::recv(client.Get(), &b, 1, 0), 0);

    // An unknown command does not end the program: quit still exits with 0, and the endpoints file
    // is removed on the way out.
    child.Send("no such command\nquit\n");
    EXPECT_EQ(child.WaitExit(), 0);
    EXPECT_FALSE(Exists(m_endpoints));
}

TEST_F(UnitSimProgramTest, WaysToQuit)
{
    const struct
    {
        const char* name;
        bool stdinQuit;
        int signal;      // 0: close stdin instead
        bool quitsAlone; // false: still running afterwards (then SIGTERM ends it)
    } cases[] = {
        {"SIGTERM", false, SIGTERM, true},
        {"SIGINT", false, SIGINT, true},
        {"end of input with --stdin-quit", true, 0, true},
        {"end of input without it keeps running", false, 0, false},
    };
    // Each case spawns a fresh child; any child still running when its iteration ends is killed by
    // CChild's destructor.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--endpoints", m_endpoints};
        if (c.stdinQuit)
            args.push_back("--stdin-quit");
        CChild child(args);
        ASSERT_EQ(ReadEndpoints(child).size(), 5u);
        if (c.signal)
            ::kill(child.Pid(), c.signal);
        else
            child.CloseStdin();
        if (c.quitsAlone) {
            EXPECT_EQ(child.WaitExit(), 0);
            continue;
        }
        // No exit within 300 ms counts as still running, and the endpoints file must stay while
        // the program runs.
        EXPECT_EQ(child.WaitExit(300ms), -1);
        EXPECT_TRUE(Exists(m_endpoints));
        ::kill(child.Pid(), SIGTERM);
        EXPECT_EQ(child.WaitExit(), 0);
    }
}

TEST_F(UnitSimProgramTest, BadArgumentsFailWithoutEndpoints)
{
    // Each case must end with status 2 before any endpoints file is written. The cases cover ports
    // above 65535, a negative or non-numeric port, an option without its value, an unknown option,
    // an empty endpoints path, the bind value nowhere and a forms directory that does not exist.
    const struct
    {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--modbus-port", "70000"}, 2}, {{"--udp-port", "-1"}, 2},     {{"--rtu-tcp-port", "12ab"}, 2},
        {{"--modbus-port"}, 2},          {{"--frobnicate"}, 2},         {{"--endpoints="}, 2},
        {{"--bind", "nowhere"}, 2},      {{"--http-port", "65536"}, 2}, {{"--forms", "/nonexistent"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        auto args = c.args;
        // --endpoints is put first, so an option without its value stands last on the command
        // line.
        args.insert(args.begin(), {"--endpoints", m_endpoints});
        CChild child(args);
        EXPECT_EQ(child.WaitExit(), c.status);
        EXPECT_FALSE(Exists(m_endpoints));
    }
}

TEST_F(UnitSimProgramTest, UnitFileAndFaultCommands)
{
    std::string unit = m_dir + "/test.unit";
    // Station 2, with the two register values preset from 0x10 on.
    std::ofstream(unit) << "station 2\nword 0x10 0x1234 0xABCD\n";
    CChild child({"--unit", unit, "--endpoints", m_endpoints});
    auto endpoints = ReadEndpoints(child);
    ASSERT_EQ(endpoints.size(), 5u);

    CFd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = Loopback(static_cast<uint16_t>(std::stoi(endpoints["rtu_udp"])));
    ASSERT_EQ(::connect(udp.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Sends one read of two registers from 0x10 and returns the reply datagram. It returns an
    // empty vector when nothing arrives within Patience.
    auto exchange = [&] {
        auto request = Hex("02 04 00 10 00 02 70 3D");
        EXPECT_EQ(::send(udp.Get(), request.data(), request.size(), 0), 8);
        std::vector<uint8_t> reply(64);
        if (!WaitReadable(udp.Get(), Patience))
            return std::vector<uint8_t>{};
        ssize_t n = ::recv(udp.Get(), reply.data(), reply.size(), 0);
        reply.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return reply;
    };
    const auto good = Hex("02 04 04 12 34 AB CD 32 97");
    EXPECT_EQ(exchange(), good);

    // Each command's first stdout line echoes the queued fault with its defaults filled in, and
    // the listed exchanges then follow in order. WrongFunction turns 04 into 05 once, and times=0
    // keeps the exception. A delay only slows the good reply. after=1 with match skips the first
    // matching request. A silence fault matching 0600 never meets a read.
    const struct
    {
        const char* command;
        const char* answer; // first line on stdout
        std::vector<std::vector<uint8_t>> replies;
    } steps[] = {
        {"fault WrongFunction",
         "fault queued: WrongFunction times=1 delay=0ms code=2",
         {Hex("02 05 04 12 34 AB CD 33 46"), good}},
        {"fault exception 0 code=4",
         "fault queued: Exception times=0 delay=0ms code=4",
         {Hex("02 84 04 B2 C3"), Hex("02 84 04 B2 C3")}},
        {"clear", "faults cleared", {good}},
        {"fault delay 1 delay=50", "fault queued: Delay times=1 delay=50ms code=2", {good}},
        {"fault WrongFunction after=1 match=0400100002",
         "fault queued: WrongFunction times=1 delay=0ms code=2 after=1 match=0400100002",
         {good, Hex("02 05 04 12 34 AB CD 33 46"), good}},
        {"fault silence match=0600", "fault queued: Silence times=1 delay=0ms code=2 match=0600", {good}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        child.Send(std::string(step.command) + "\n");
        EXPECT_EQ(child.ReadLine(), step.answer);
        for (const auto& reply : step.replies)
            EXPECT_EQ(exchange(), reply);
    }

    // Bad fault commands queue nothing and print nothing on stdout; the next line is "log"'s.
    child.Send("fault\nfault nosuch\nfault delay x\nfault silence 1 2\nfault exception code=300\nlog\n");
    // Had any bad fault command printed something, this line would be that text instead of the
    // log's. The good exchange afterwards shows none of them was queued.
    auto line = child.ReadLine();
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("rtu_udp"), std::string::npos) << *line;
    EXPECT_EQ(exchange(), good);

    child.Send("quit\n");
    EXPECT_EQ(child.WaitExit(), 0);
}

// The logged tables' and clock's commands on standard input: their output lines, and a
// refused command that prints nothing on stdout.
TEST_F(UnitSimProgramTest, LoggedTableCommands)
{
    std::string unit = m_dir + "/logged.unit";
    // The frozen clock gives the appended records a fixed second. "history 20 0x0100" and "history
    // 20 256" name the same table, since 0x0100 is 256.
    std::ofstream(unit) << "device family=7\nclock 2024-06-01 12:00:00 frozen\n"
                           "history 20 0x0100 datatype=2\n";
    CChild child({"--unit", unit, "--endpoints", m_endpoints});
    ASSERT_EQ(ReadEndpoints(child).size(), 5u);
    child.Send("records history 20 0x0100\n");
    EXPECT_EQ(child.ReadLine(), "records 0");
    // step=250ms places the two records 0 and 250 ms after the frozen second 1717243200. Record
    // lines are compared only up to the value that follows.
    child.Send("append history 20 256 2 step=250ms\nrecords history 20 256\n");
    EXPECT_EQ(child.ReadLine(), "appended 2 to history 20 256");
    for (const char* time : {"record 1717243200 0 256 s ", "record 1717243200 250 256 s "}) {
        auto line = child.ReadLine();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->substr(0, std::string(time).size()), time);
    }
    EXPECT_EQ(child.ReadLine(), "records 2");
    // The bad append prints nothing, so the next line is the clock's: one hour earlier, 1717243200
    // - 3600 = 1717239600.
    child.Send("append history 20 256 x\nclock 2024-06-01T11:00:00 frozen\n");
    EXPECT_EQ(child.ReadLine(), "clock 1717239600");
    child.Send("quit\n");
    EXPECT_EQ(child.WaitExit(), 0);
}

TEST_F(UnitSimProgramTest, BadUnitFilesAndStations)
{
    std::string bad = m_dir + "/bad.unit";
    // The unit file's second line, wordd, makes the program refuse the file although its first
    // line is accepted.
    std::ofstream(bad) << "word 1 1\nwordd 2 2\n";
    // Each case must exit with 2 and leave no endpoints file: the bad unit file, a unit path with
    // no file behind it, and station numbers 0 and 256.
    const std::vector<std::vector<std::string>> cases = {
        {"--unit", bad},
        {"--unit", m_dir + "/missing.unit"},
        {"--station", "0"},
        {"--station", "256"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        auto all = args;
        all.insert(all.begin(), {"--endpoints", m_endpoints});
        CChild child(all);
        EXPECT_EQ(child.WaitExit(), 2);
        EXPECT_FALSE(Exists(m_endpoints));
    }
}

TEST_F(UnitSimProgramTest, SecuredKeyFromAnOwnerOnlyFile)
{
    std::string unit = m_dir + "/secured.unit";
    std::ofstream(unit)
        << "device family=5\nsecured challenge=0x11223344\nuser OPERATOR code=0x12AB level=2\n";
    // Writes the text, sets the given mode and returns the path, so each case controls both
    // content and permissions.
    auto keyFile = [&](const std::string& name, const std::string& text, mode_t mode) {
        std::string path = m_dir + "/" + name;
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    };
    const std::string key = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n";
    const struct
    {
        const char* name;
        std::string path;
    } refused[] = {
        {"readable by others", keyFile("open.key", key, 0644)},
        {"too short", keyFile("short.key", "0001020304\n", 0600)},
        {"not hex", keyFile("text.key", "secret key please, sixteen bytes", 0600)},
        {"missing", m_dir + "/none.key"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        CChild child({"--unit", unit, "--secured-key-file", r.path, "--endpoints", m_endpoints});
        EXPECT_EQ(child.WaitExit(), 2);
        EXPECT_FALSE(Exists(m_endpoints));
    }

    CChild child(
        {"--unit", unit, "--secured-key-file", keyFile("good.key", key, 0600), "--endpoints", m_endpoints});
    auto endpoints = ReadEndpoints(child);
    ASSERT_EQ(endpoints.size(), 5u);
    CFd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = Loopback(static_cast<uint16_t>(std::stoi(endpoints["rtu_udp"])));
    ASSERT_EQ(::connect(udp.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto exchange = [&](const std::string& hex) {
        auto request = Hex(hex);
        EXPECT_EQ(::send(udp.Get(), request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
        std::vector<uint8_t> reply(64);
        if (!WaitReadable(udp.Get(), Patience))
            return std::vector<uint8_t>{};
        ssize_t n = ::recv(udp.Get(), reply.data(), reply.size(), 0);
        reply.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return reply;
    };
    // The challenge 0x11223344 comes back low byte first, as 44 33 22 11.
    EXPECT_EQ(exchange("01 44 03 53 01"), Hex("01 44 05 03 44 33 22 11 FD C5"));
    // OPERATOR and "12AB" under the key mixed with the challenge: accepted.
    EXPECT_EQ(
        exchange("01 44 01 4F 50 45 52 41 54 4F 52 00 00 00 00 00 00 00 00 00 00 00 00 32"
                 " 19 77 85 08 A3 E8 04 4A D3 79 A3 32 1E 9F AE 33"
                 " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                 " 00 00 00 00 BB F5"),
        Hex("01 44 02 01 01 6C A0"));
    child.Send("quit\n");
    EXPECT_EQ(child.WaitExit(), 0);
}

TEST_F(UnitSimProgramTest, WebServerOptionsAndCommands)
{
    ::mkdir((m_dir + "/forms").c_str(), 0755);
    std::ofstream(m_dir + "/forms/main.htm") << "main";
    std::string unit = m_dir + "/web.unit";
    // The unit's forms line names a directory that does not exist. main.htm is still served, so
    // the --forms option takes precedence.
    std::ofstream(unit) << "forms /nonexistent\nstartform main.htm\n";
    // --http-port 0 lets the program choose a free port, which is read back from the http endpoint
    // line.
    CChild child(
        {"--unit", unit, "--forms", m_dir + "/forms", "--http-port", "0", "--endpoints", m_endpoints});
    auto endpoints = ReadEndpoints(child);
    ASSERT_EQ(endpoints.size(), 5u);
    auto port = static_cast<uint16_t>(std::stoi(endpoints["http"]));
    ASSERT_GT(port, 0);
    auto ask = [&](const std::string& target) {
        return HttpExchange(port, "GET " + target + " HTTP/1.1\r\nHost: unit\r\nConnection: close\r\n\r\n");
    };
    EXPECT_TRUE(ask("/main.htm").ends_with("\r\n\r\nmain"));

    const struct
    {
        const char* command;
        const char* answer;
    } steps[] = {
        {"httpfault /main.htm Status 2 status=503", "httpfault queued: /main.htm Status times=2 status=503"},
        {"httpfault * ErrorText 0 text=No such tag here",
         "httpfault queued: * ErrorText times=0 text=No such tag here"},
        {"httpfault /x stall delay=250", "httpfault queued: /x Stall times=1 delay=250ms"},
        {"httpfault /x Redirect location=http://127.0.0.1:1/",
         "httpfault queued: /x Redirect times=1 location=http://127.0.0.1:1/"},
        {"httpfault /x twolengths length=9", "httpfault queued: /x TwoLengths times=1 length=9"},
        {"httpfault /x NotHttp 0", "httpfault queued: /x NotHttp times=0"},
    };
    for (const auto& step : steps) {
        child.Send(std::string(step.command) + "\n");
        EXPECT_EQ(child.ReadLine(), step.answer);
    }
    // The /main.htm Status fault with times=2 answers this request 503; the clear below drops its
    // second turn.
    EXPECT_TRUE(ask("/main.htm").starts_with("HTTP/1.1 503 "));
    // Bad commands print nothing on stdout; "clear" drops the rest.
    child.Send("httpfault\nhttpfault main.htm Status\nhttpfault /a Nosuch\nhttpfault /a Status status=99\n"
               "httpfault /a Stall delay=x\nclear\n");
    EXPECT_EQ(child.ReadLine(), "faults cleared");
    EXPECT_TRUE(ask("/main.htm").starts_with("HTTP/1.1 200 "));
    // The root answers 302 with an empty body, as its log line shows.
    EXPECT_TRUE(ask("/").starts_with("HTTP/1.1 302 "));

    child.Send("httplog\n");
    std::vector<std::string> lines;
    // Collects the log lines up to "end of http log". The four requests appear in order, each
    // ending in method, path, status and body length; 4 is the length of "main".
    for (auto line = child.ReadLine(); line && !line->starts_with("end of http log"); line = child.ReadLine())
        lines.push_back(*line);
    ASSERT_EQ(lines.size(), 4u);
    const char* tails[] = {" GET /main.htm 200 4", " GET /main.htm 503 21", " GET /main.htm 200 4",
                           " GET / 302 0"};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].starts_with("http ")) << lines[i];
        EXPECT_TRUE(lines[i].ends_with(tails[i])) << lines[i];
    }
    child.Send("quit\n");
    EXPECT_EQ(child.WaitExit(), 0);
}
