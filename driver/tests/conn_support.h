// Helpers of the connection tests: loopback listeners, pseudo-terminals, a private log file
// and a stopwatch. Everything is bounded in time and closed by its destructor.
#pragma once

#include "framing_support.h"
#include "pellin.h"
#include "tempdir_support.h"

#include "base/lasterror.h"
#include "io/fileio.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace conntest {

// The framing tests' own, so that a program with both supports sees one.
using framingtest::CStopwatch;

using testsupport::CTempDir;

using CLogCapture = testsupport::CDiagnosticLog;

// A TCP listener on 127.0.0.1 and a port the system picks.
class CListener
{
public:
    explicit CListener(int backlog = 8)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_fd, backlog) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            Close();
            return;
        }
        m_port = ntohs(address.sin_port);
    }
    ~CListener()
    {
        Close();
        for (int fd : m_accepted)
            close(fd);
    }
    CListener(const CListener&) = delete;
    CListener& operator=(const CListener&) = delete;

    int Port() const { return m_port; }
    bool Valid() const { return m_fd >= 0; }
    void Close()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }
    // The next connection, or -1 when none came within the time-out.
    int Accept(int timeoutMs = 3000)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (m_fd < 0 || poll(&p, 1, timeoutMs) != 1)
            return -1;
        int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            m_accepted.push_back(fd);
        return fd;
    }
    // Closes an accepted connection; with reset, the peer sees a reset rather than an end.
    void Drop(int fd, bool reset)
    {
        if (reset) {
            linger hard{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        close(fd);
        for (int& kept : m_accepted)
            if (kept == fd)
                kept = -1;
    }

private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_accepted;
};

// A pseudo-terminal: the test keeps the master, the driver opens the slave's path.
class CPseudoTerminal
{
public:
    CPseudoTerminal() { m_valid = OpenPseudoTerminal(m_master, m_slavePath); }
    ~CPseudoTerminal()
    {
        if (m_valid)
            close(m_master);
    }
    CPseudoTerminal(const CPseudoTerminal&) = delete;
    CPseudoTerminal& operator=(const CPseudoTerminal&) = delete;

    bool Valid() const { return m_valid; }
    const std::string& SlavePath() const { return m_slavePath; }
    bool Send(const std::string& bytes)
    {
        return write(m_master, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }

private:
    bool m_valid = false;
    int m_master = -1;
    std::string m_slavePath;
};

inline bool DescriptorOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

inline HANDLE SocketHandleAt(unsigned index)
{
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(PELLIN_SOCKET_HANDLE_BASE) + index);
}

} // namespace conntest
