// A loopback TCP port where no unit answers, for the tools' tests of the failures a user meets:
// bound and not listening, a connection to it is refused; listening and never accepting, one is
// made (the kernel completes it) and nothing ever answers on it. Either holds its port while it
// lives, so no other program can take it meanwhile.
#ifndef QX_TOOLS_COMMON_TESTS_LOOPBACKPORT_H
#define QX_TOOLS_COMMON_TESTS_LOOPBACKPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace tooltest {

class CLoopbackPort
{
public:
    explicit CLoopbackPort(bool listening)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            (listening && ::listen(m_socket, 8) != 0) ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~CLoopbackPort()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    CLoopbackPort(const CLoopbackPort&) = delete;
    CLoopbackPort& operator=(const CLoopbackPort&) = delete;

    // 0 when the port could not be had.
    uint16_t Port() const { return m_port; }
    // The port as the tools' --socket takes it.
    std::string Socket() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    int m_socket = -1;
    uint16_t m_port = 0;
};

} // namespace tooltest

#endif
