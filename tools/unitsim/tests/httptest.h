// A bare HTTP client for the web server's tests: the bytes of a request as written, the reply
// as the socket gives it.
#pragma once

#include "testbytes.h"

#include <string>

// Everything the server sends on one connection until it closes it or falls silent for
// `quiet`.
inline std::string ReadReply(int fd, std::chrono::milliseconds quiet = std::chrono::milliseconds(5000))
{
    std::string got;
    char buffer[4096];
    while (WaitReadable(fd, quiet)) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// Sends the bytes on a new connection and reads until the server closes it (ask for
// "Connection: close", or send a request it refuses).
inline std::string HttpExchange(uint16_t port, const std::string& request)
{
    CFd fd = ConnectTcp(port);
    if (fd.Get() < 0 || !SendAll(fd.Get(), std::vector<uint8_t>(request.begin(), request.end())))
        return "(no connection)";
    return ReadReply(fd.Get());
}

inline std::string Get(const std::string& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: unit\r\nConnection: close\r\n\r\n";
}

// The status line's code of a reply, or 0.
inline int StatusOf(const std::string& reply)
{
    if (reply.size() < 12 || !reply.starts_with("HTTP/1.1 "))
        return 0;
    return std::stoi(reply.substr(9, 3));
}

inline std::string BodyOf(const std::string& reply)
{
    size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}
