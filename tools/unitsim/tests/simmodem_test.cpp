// The simulated modem from its line, with plain POSIX calls: the bytes a driver would send and
// the bytes a modem answers, worked out by hand.
#include "simmodem.h"
#include "unitsim.h"

#include "kernel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace unitsim;
using namespace std::chrono_literals;

namespace {

class SimModemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.empty());
        CUnitSimOptions unit;
        unit.unitText = "word 0x0010 1234\n";
        ASSERT_TRUE(m_unit.Start(unit)) << m_unit.Error();
        CSimModemOptions options;
        options.linkPath = m_dir + "/modem";
        options.unitPort = m_unit.RtuTcpPort();
        options.ringInterval = 100ms;
        ASSERT_TRUE(m_modem.Start(options)) << m_modem.Error();
        Open();
    }
    void TearDown() override
    {
        if (m_fd >= 0)
            close(m_fd);
        m_modem.Stop();
        m_unit.Stop();
    }
    // The line by its link, raw, as a driver opens it.
    void Open()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = open((m_dir + "/modem").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        ASSERT_GE(m_fd, 0);
        termios t{};
        tcgetattr(m_fd, &t);
        cfmakeraw(&t);
        tcsetattr(m_fd, TCSANOW, &t);
    }
    void Send(const std::string& bytes)
    {
        ASSERT_EQ(write(m_fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // What comes until `until` is in it, or the time runs out.
    std::string Receive(const std::string& until, std::chrono::milliseconds timeout = 2000ms)
    {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (got.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) == 1 && (p.revents & POLLIN)) {
                char buffer[256];
                const ssize_t n = read(m_fd, buffer, sizeof buffer);
                if (n > 0)
                    got.append(buffer, size_t(n));
            }
            if (p.revents & POLLHUP)
                break;
        }
        return got;
    }
    // Whether the line hangs up within a second.
    bool HungUp()
    {
        for (int i = 0; i < 50; ++i) {
            pollfd p{m_fd, 0, 0};
            if (poll(&p, 1, 0) == 1 && (p.revents & POLLHUP))
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    qxtesting::CTempDir m_temp{"simmodem"};
    std::string m_dir = m_temp.Path();
    CUnitSim m_unit;
    CSimModem m_modem;
    int m_fd = -1;
};

TEST_F(SimModemTest, CommandLinesAndTheirResults)
{
    struct CCase
    {
        const char* sent;
        const char* answer;
    };
    const CCase cases[] = {
        {"AT\r", "AT\r\r\nOK\r\n"}, // echoed, as a modem does until ATE0
        {"ATE0V1Q0&C1&D2S0=0S12=5\r", "ATE0V1Q0&C1&D2S0=0S12=5\r\r\nOK\r\n"},
        {"ATS12?\r", "\r\n005\r\n\r\nOK\r\n"},
        {"AT+IFC=2,2;+ES=3,0,2;+DS=3,0\r", "\r\nOK\r\n"},
        {"AT+FOO=1\r", "\r\nERROR\r\n"},
        {"ATY\r", "\r\nERROR\r\n"},
        {"noise before ATI\r", "\r\nOK\r\n"},
        {"ATDT12;\r", "\r\nOK\r\n"},       // a dial that stays in command mode
        {"ATD12;H\r", "\r\nERROR\r\n"},    // "H" is no dial character
        {"ATD12\nATH\r", "\r\nERROR\r\n"}, // nor is a line break: one line "ATD12ATH"
        {"ATV0\r", "0\r"},
        {"ATX9\r", "0\r"},
        {"ATV1\r", "\r\nOK\r\n"},
    };
    for (const CCase& c : cases) {
        Send(c.sent);
        EXPECT_EQ(Receive(c.answer), c.answer) << c.sent;
    }
    EXPECT_EQ(m_modem.LastDialled(), "T12;");
}

TEST_F(SimModemTest, DialOutcomesAndADataCallToTheUnit)
{
    Send("ATE0S12=5\r");
    Receive("OK\r\n");
    struct CCase
    {
        DialOutcome outcome;
        const char* result;
    };
    const CCase cases[] = {{DialOutcome::Busy, "BUSY"},
                           {DialOutcome::NoCarrier, "NO CARRIER"},
                           {DialOutcome::NoDialtone, "NO DIALTONE"},
                           {DialOutcome::NoAnswer, "NO ANSWER"},
                           {DialOutcome::Error, "ERROR"}};
    for (const CCase& c : cases) {
        m_modem.QueueOutcome(c.outcome);
        Send("ATD0123\r");
        EXPECT_EQ(Receive(std::string(c.result) + "\r\n"), std::string("\r\n") + c.result + "\r\n");
    }
    Send("ATD0123\r");
    EXPECT_EQ(Receive("CONNECT 9600\r\n"), "\r\nCONNECT 9600\r\n");
    // A read of word 0x0010 reaches the unit and its answer comes back on the line.
    Send(std::string("\x01\x03\x00\x10\x00\x01\x85\xCF", 8));
    const std::string reply = Receive(std::string("\x04\xD2", 2));
    EXPECT_EQ(reply.substr(0, 5), std::string("\x01\x03\x02\x04\xD2", 5));
    EXPECT_TRUE(m_modem.InCall());

    // "+++" with the guard time's silence around it (S12=5: 100 ms) is the escape.
    std::this_thread::sleep_for(150ms);
    Send("+++");
    EXPECT_EQ(Receive("OK\r\n", 1000ms), "\r\nOK\r\n");
    EXPECT_TRUE(m_modem.InCall());
    Send("ATH\r");
    EXPECT_EQ(Receive("OK\r\n"), "\r\nOK\r\n");
    EXPECT_FALSE(m_modem.InCall());
}

TEST_F(SimModemTest, ADialWithNoResultEndsOnTheNextByte)
{
    Send("ATE0\r");
    Receive("OK\r\n");
    m_modem.QueueOutcome(DialOutcome::Silence);
    Send("ATD0123\r");
    EXPECT_EQ(Receive("\n", 300ms), "");
    Send("\r");
    EXPECT_EQ(Receive("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
}

TEST_F(SimModemTest, IncomingCallsRemoteHangUpAndUnplugging)
{
    Send("ATE0\r");
    Receive("OK\r\n");
    m_modem.Ring("0612345678");
    EXPECT_EQ(Receive("NMBR = 0612345678\r\n"), "\r\nRING\r\n\r\nNMBR = 0612345678\r\n");
    Send("ATA\r");
    EXPECT_NE(Receive("CONNECT 9600\r\n").find("\r\nCONNECT 9600\r\n"), std::string::npos);
    EXPECT_EQ(m_modem.Answers(), 1u);

    // The far end hangs up: NO CARRIER, then this line hangs up and the link leads to a new one.
    const std::string before = m_modem.PtyPath();
    m_modem.HangUpRemote();
    Receive("NO CARRIER\r\n", 500ms);
    EXPECT_TRUE(HungUp());
    char target[256] = {};
    ASSERT_GT(readlink((m_dir + "/modem").c_str(), target, sizeof target - 1), 0);
    EXPECT_NE(std::string(target), before);
    EXPECT_EQ(std::string(target), m_modem.PtyPath());
    Open();
    Send("AT\r");
    EXPECT_EQ(Receive("OK\r\n"), "\r\nOK\r\n"); // the same modem: no echo since its ATE0

    // Unplugged: the line hangs up and the link goes, until the modem comes back.
    m_modem.Unplug();
    EXPECT_TRUE(HungUp());
    struct stat st
    {
    };
    EXPECT_NE(lstat((m_dir + "/modem").c_str(), &st), 0);
    m_modem.Replug();
    Open();
    Send("AT\r");
    EXPECT_EQ(Receive("OK\r\n"), "AT\r\r\nOK\r\n"); // a modem powered up afresh echoes again
}

TEST(SimModemCommand, WordsOfTheCommandLine)
{
    CSimModem modem; // not started: the commands only queue
    std::string reply;
    EXPECT_TRUE(RunModemCommand(modem, " next busy 2", reply)) << reply;
    EXPECT_TRUE(RunModemCommand(modem, "ring 0612 3", reply)) << reply;
    EXPECT_TRUE(RunModemCommand(modem, "ring", reply)) << reply;
    for (const char* bad :
         {"", "next", "next sometimes", "next busy many", "ring 06;H", "ring 06 99999", "dance"})
        EXPECT_FALSE(RunModemCommand(modem, bad, reply)) << bad;
}

} // namespace
