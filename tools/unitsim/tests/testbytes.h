// Helpers of the unit's tests: bytes written as hex, and plain loopback sockets.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// "01 03 0A" -> {0x01, 0x03, 0x0A}; spaces are optional.
inline std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> out;
    // high holds the first digit of a byte until its second arrives, and is -1 between bytes.
    // Spaces are skipped even between the two digits, so "0A", "0 A" and "0a" all give 0x0A, and
    // "" gives no bytes.
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c == ' ')
            continue;
        else
            throw std::invalid_argument("not hex: " + text);
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // A digit left without its partner is refused, so "ABC" throws rather than giving a last byte
    // of 0x0C or 0xC0.
    if (high >= 0)
        throw std::invalid_argument("odd hex: " + text);
    return out;
}

// Closes on scope exit.
class CFd
{
public:
    explicit CFd(int fd = -1) : m_fd(fd) {}
    ~CFd() { Reset(); }
    // The moved-from object keeps -1, so only one of the two ever closes the descriptor.
    CFd(CFd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    CFd& operator=(CFd&& other) noexcept
    {
        // Without this check, assigning an object to itself would close its descriptor and then
        // keep the closed number.
        if (this != &other) {
            Reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    int Get() const { return m_fd; }
    void Reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

inline sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

// A blocking TCP connection to 127.0.0.1:port; -1 inside when refused.
inline CFd ConnectTcp(uint16_t port)
{
    // If socket fails, connect on -1 fails as well, and the result still holds -1.
    CFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa = Loopback(port);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        fd.Reset();
    return fd;
}

inline bool SendAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE,
        // which would end the test process. A return of 0 also counts as failure, so the loop
        // cannot spin.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

inline bool WaitReadable(int fd, std::chrono::milliseconds timeout)
{
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        // An interrupted poll starts again with the whole timeout, so the wait can run longer than
        // asked.
        r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (r < 0 && errno == EINTR);
    // True on any event, POLLHUP and POLLERR included, not only when there is data to read.
    return r == 1;
}
