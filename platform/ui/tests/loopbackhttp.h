// A small web server on loopback for the download tests: each request's path goes to the
// test's handler, which writes the reply (or stalls, or cuts it) on the connection. Requests
// are served one after another on the server's thread; the server stops with the object.
#ifndef QX_UI_TESTS_LOOPBACKHTTP_H
#define QX_UI_TESTS_LOOPBACKHTTP_H

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace uitest {

class CLoopbackHttp
{
public:
    // The handler writes on fd; the connection is closed after it returns.
    using Handler = std::function<void(CLoopbackHttp& server, int fd, const std::string& path)>;

    explicit CLoopbackHttp(Handler handler) : m_handler(std::move(handler))
    {
        // The address's port is left zero so the kernel picks a free one, which getsockname reads
        // back. On any failure m_port stays 0 and no thread starts, so Url names port 0 and the
        // destructor has nothing to join.
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 8) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // The thread starts only after m_listen, m_port and m_handler are all set, because Serve
        // uses them at once.
        m_thread = std::thread([this] { Serve(); });
    }
    ~CLoopbackHttp()
    {
        // Serve and WaitForPeerClose poll in 50 ms steps and check m_stop each time, so the join
        // waits about one step. A handler that blocks without checking Stopping holds up the join.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        // Closed only after the join, because Serve polls and accepts on this socket until it
        // returns.
        if (m_listen >= 0)
            ::close(m_listen);
    }

    int Port() const { return m_port; }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    bool Stopping() const { return m_stop; }

    static void Send(int fd, const std::string& bytes)
    {
        // Loops because send may take fewer bytes than asked. An error or a zero return gives up
        // silently. MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE.
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t done = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (done <= 0)
                return;
            sent += size_t(done);
        }
    }
    static void Reply(int fd, const std::string& status, const std::string& body,
                      const std::string& headers = {})
    {
        // Reply(fd, "200 OK", "abc") sends "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection:
        // close\r\n\r\nabc". Each extra header must end in its own \r\n.
        Send(fd, "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n" + headers + "\r\n" + body);
    }
    // Waits (bounded by the server's stop) until the peer closes the connection.
    bool WaitForPeerClose(int fd) const
    {
        char buffer[256];
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            // Both an orderly close (0) and an error count as closed; any data the peer sends is
            // read and dropped.
            if (::poll(&p, 1, 50) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0)
                return true;
        }
        return false;
    }

private:
    void Serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::string request;
            char buffer[1024];
            // Reads until the blank line that ends the headers, 16384 bytes, a peer close or a
            // stop; no body is read.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384 && !m_stop) {
                pollfd in{fd, POLLIN, 0};
                if (::poll(&in, 1, 50) <= 0)
                    continue;
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, size_t(got));
            }
            // For "GET /a HTTP/1.1", start is 3, end is 6 and the path is "/a". Without two spaces
            // the handler is skipped and the connection closes with no reply.
            const size_t start = request.find(' ');
            const size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
            if (end != std::string::npos)
                m_handler(*this, fd, request.substr(start + 1, end - start - 1));
            ::close(fd);
        }
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    // Atomic because the destructor writes it while Serve and handlers read it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace uitest

#endif
