// A second process for the kernel tests: reads one command a line on stdin, answers one line
// on stdout ("ok ..." or "fail <error>"), and exits at "exit" or at the end of its input.
#include "base/lasterror.h"
#include "kernel/handles.h"
#include "kernel/namedobject.h"
#include "kernel/sharedmem.h"
#include "kernel/sync.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

HANDLE g_mutex = nullptr;
HANDLE g_mapping = nullptr;
unsigned char* g_view = nullptr;
size_t g_viewSize = 0;

void Reply(const std::string& text)
{
    std::string line = text + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) != ssize_t(line.size()))
        _exit(3);
}

std::string Fail()
{
    return "fail " + std::to_string(GetLastError());
}

bool AppendLine(int fd, const std::string& line)
{
    return write(fd, line.data(), line.size()) == ssize_t(line.size());
}

// Appends a start and an end line per round while holding the mutex; another writer that
// got in between would show up as interleaved lines.
std::string AppendRounds(const std::string& file, const std::string& tag, int rounds)
{
    int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return "fail open";
    for (int i = 0; i < rounds; ++i) {
        if (WaitForSingleObject(g_mutex, 10000) != WAIT_OBJECT_0) {
            close(fd);
            return Fail();
        }
        bool written = AppendLine(fd, tag + " S " + std::to_string(i) + "\n");
        usleep(200);
        written = AppendLine(fd, tag + " E " + std::to_string(i) + "\n") && written;
        ReleaseMutex(g_mutex);
        if (!written) {
            close(fd);
            return "fail write";
        }
    }
    close(fd);
    return "ok";
}

std::string ToHex(const unsigned char* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

std::string Run(const std::string& line)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "create-mutex" || command == "open-mutex") {
        std::string name;
        int own = 0;
        in >> name >> own;
        g_mutex = command == "create-mutex" ? CreateMutexA(nullptr, own, name.c_str())
                                            : OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
        return g_mutex ? "ok " + std::to_string(GetLastError()) : Fail();
    }
    if (command == "wait") {
        DWORD ms = 0;
        in >> ms;
        DWORD result = WaitForSingleObject(g_mutex, ms);
        return result == WAIT_FAILED ? Fail() : "ok " + std::to_string(result);
    }
    if (command == "release")
        return ReleaseMutex(g_mutex) ? "ok" : Fail();
    if (command == "close-mutex") {
        BOOL closed = CloseHandle(g_mutex);
        g_mutex = nullptr;
        return closed ? "ok" : Fail();
    }
    if (command == "append") {
        std::string file, tag;
        int rounds = 0;
        in >> file >> tag >> rounds;
        return AppendRounds(file, tag, rounds);
    }
    if (command == "create-shm" || command == "open-shm") {
        std::string name;
        DWORD size = 0;
        in >> name >> size;
        g_mapping = command == "create-shm" ? CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr,
                                                                 PAGE_READWRITE, 0, size, name.c_str())
                                            : OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
        if (!g_mapping)
            return Fail();
        std::string created = std::to_string(GetLastError());
        g_view = static_cast<unsigned char*>(MapViewOfFile(g_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!g_view)
            return Fail();
        g_viewSize = size;
        return "ok " + created;
    }
    if (command == "write" || command == "read") {
        size_t offset = 0;
        std::string argument;
        in >> offset >> argument;
        if (!g_view)
            return "fail noview";
        if (command == "read") {
            size_t count = std::stoul(argument);
            if (g_viewSize && offset + count > g_viewSize)
                return "fail range";
            return "ok " + ToHex(g_view + offset, count);
        }
        if (g_viewSize && offset + argument.size() / 2 > g_viewSize)
            return "fail range";
        for (size_t i = 0; i + 1 < argument.size(); i += 2)
            g_view[offset + i / 2] =
                static_cast<unsigned char>(std::stoul(argument.substr(i, 2), nullptr, 16));
        return "ok";
    }
    if (command == "close-shm") {
        BOOL unmapped = UnmapViewOfFile(g_view);
        BOOL closed = CloseHandle(g_mapping);
        g_view = nullptr;
        g_mapping = nullptr;
        return unmapped && closed ? "ok" : Fail();
    }
    if (command == "exists") {
        std::string kind, name;
        in >> kind >> name;
        return NamedObjectExists(kind, name) ? "ok 1" : "ok 0";
    }
    if (command == "exit")
        _exit(0);
    return "fail unknown";
}

} // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line))
        Reply(Run(line));
    return 0;
}
