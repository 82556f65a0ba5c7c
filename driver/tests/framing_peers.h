// Scripted peers of the network framing tests: a TCP listener and a UDP socket on loopback
// that record each request the driver sends and answer with what the test's handler says.
// One thread per peer, every wait bounded; stopped and closed by the destructor.
#pragma once

#include "framing_support.h"

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace framingtest {

struct CPeerAnswer
{
    std::vector<Bytes> sends; // written one after the other (datagrams: one each)
    bool close = false;       // TCP: close the connection after the sends
};

// Gets the connection's number (from 1) and the request as received in one read.
using PeerHandler = std::function<CPeerAnswer(int connection, const Bytes& request)>;

class CScriptedPeer
{
public:
    CScriptedPeer(bool udp, PeerHandler handler) : m_udp(udp), m_handler(std::move(handler))
    {
        m_fd = socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            (!udp && listen(m_fd, 8) != 0) ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~CScriptedPeer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_connections)
            if (fd >= 0)
                close(fd);
        if (m_fd >= 0)
            close(m_fd);
    }
    CScriptedPeer(const CScriptedPeer&) = delete;
    CScriptedPeer& operator=(const CScriptedPeer&) = delete;

    int Port() const { return m_port; }
    bool Valid() const { return m_port != 0; }
    int Connections() const { return m_accepted.load(); }
    // The count once it reached at least `count` (a connect completes before its accept),
    // or as it is when the time-out ran out.
    int ConnectionsAtLeast(int count, int timeoutMs = 1000) const
    {
        CStopwatch watch;
        while (m_accepted.load() < count && watch.Elapsed() < timeoutMs)
            usleep(2000);
        usleep(10000);
        return m_accepted.load();
    }
    std::vector<Bytes> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    // Sends a datagram to the driver's socket from another socket of this machine.
    void SendFromStranger(const Bytes& bytes)
    {
        int stranger = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            to = m_lastSender;
        }
        sendto(stranger, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(stranger);
    }

private:
    void Run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_fd, POLLIN, 0}};
            for (int fd : m_connections)
                fds.push_back({fd, short(fd >= 0 ? POLLIN : 0), 0});
            if (poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                if (m_udp)
                    ServeDatagram();
                else
                    Accept();
            }
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                    ServeStream(m_connections[i - 1]);
        }
    }
    void Accept()
    {
        int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        m_connections.push_back(fd);
        ++m_accepted;
    }
    void ServeStream(int& fd)
    {
        uint8_t buffer[1024];
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            close(fd);
            fd = -1;
            return;
        }
        int connection = 0;
        for (size_t i = 0; i < m_connections.size(); ++i)
            if (&m_connections[i] == &fd)
                connection = int(i) + 1;
        CPeerAnswer answer = Record(connection, Bytes(buffer, buffer + got));
        for (const Bytes& bytes : answer.sends)
            send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (answer.close) {
            close(fd);
            fd = -1;
        }
    }
    void ServeDatagram()
    {
        uint8_t buffer[1024];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t got = recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastSender = from;
        }
        CPeerAnswer answer = Record(1, Bytes(buffer, buffer + got));
        for (const Bytes& bytes : answer.sends)
            sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
    CPeerAnswer Record(int connection, Bytes request)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
        }
        return m_handler(connection, request);
    }

    bool m_udp;
    PeerHandler m_handler;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::vector<int> m_connections; // the peer thread's
    mutable std::mutex m_mutex;
    std::vector<Bytes> m_requests;
    sockaddr_in m_lastSender{};
};

// The Modbus/TCP reply to a request frame: its transaction identifier (or the one given),
// the header's length (or the one given) and the reply.
inline Bytes MbapReply(const Bytes& request, const Bytes& reply, int transactionId = -1, int length = -1)
{
    Bytes frame;
    if (transactionId < 0) {
        frame.push_back(request.size() > 0 ? request[0] : 0);
        frame.push_back(request.size() > 1 ? request[1] : 0);
    } else {
        frame.push_back(uint8_t(transactionId >> 8));
        frame.push_back(uint8_t(transactionId));
    }
    frame.push_back(0);
    frame.push_back(0);
    size_t announced = length < 0 ? reply.size() : size_t(length);
    frame.push_back(uint8_t(announced >> 8));
    frame.push_back(uint8_t(announced));
    return Concat(frame, reply);
}

} // namespace framingtest
