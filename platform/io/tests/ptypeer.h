/* The far end of a serial line for the tests: the master side of a pseudo-terminal, with
 * sends scheduled at given times and bounded reads. */
#ifndef QX_IO_TESTS_PTYPEER_H
#define QX_IO_TESTS_PTYPEER_H

#include "base/lasterror.h"
#include "io/fileio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

struct CTimedSend
{
    int afterMs; // from the start of the schedule
    std::string bytes;
};

class CPtyPeer
{
public:
    CPtyPeer() { m_valid = OpenPseudoTerminal(m_master, m_slavePath); }
    ~CPtyPeer()
    {
        Join();
        CloseMaster();
    }
    CPtyPeer(const CPtyPeer&) = delete;
    CPtyPeer& operator=(const CPtyPeer&) = delete;

    bool Valid() const { return m_valid; }
    int Master() const { return m_master; }
    const std::string& SlavePath() const { return m_slavePath; }

    /* Opens the slave as a serial line. */
    HANDLE Open(DWORD flags = 0) const
    {
        return CreateFileA(m_slavePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           flags, nullptr);
    }

    void Send(const std::string& bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
            } else {
                struct pollfd p = {m_master, POLLOUT, 0};
                if (poll(&p, 1, 2000) <= 0)
                    return;
            }
        }
    }

    /* Makes each send at its time from now, on a thread. */
    void Schedule(std::vector<CTimedSend> sends)
    {
        Join();
        m_sender = std::thread([this, sends = std::move(sends)] {
            auto start = std::chrono::steady_clock::now();
            for (const CTimedSend& s : sends) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(s.afterMs));
                Send(s.bytes);
            }
        });
    }

    void Join()
    {
        if (m_sender.joinable())
            m_sender.join();
    }

    /* What the line sent, until count bytes came or the time ran out. */
    std::string Receive(size_t count, int timeoutMs = 2000) const
    {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            struct pollfd p = {m_master, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0)
                break;
            char buffer[4096];
            ssize_t n = read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, size_t(n));
        }
        return got;
    }

    /* Waits until the slave side has count bytes queued for reading. */
    static bool WaitQueued(HANDLE line, DWORD count, int timeoutMs = 2000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            COMSTAT stat{};
            DWORD errors = 0;
            if (ClearCommError(line, &errors, &stat) && stat.cbInQue >= count)
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void CloseMaster()
    {
        if (m_master >= 0)
            close(m_master);
        m_master = -1;
    }

private:
    bool m_valid = false;
    int m_master = -1;
    std::string m_slavePath;
    std::thread m_sender;
};

/* Bounds a read that a fault would leave waiting: when the time is up it sends enough
 * filler bytes to complete any read of the tests, which then fails on the content. */
class CReadWatchdog
{
public:
    CReadWatchdog(const CPtyPeer& peer, int ms)
    {
        m_thread = std::thread([this, &peer, ms] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_disarmed; }))
                peer.Send(std::string(64, '!'));
        });
    }
    ~CReadWatchdog()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_disarmed = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    CReadWatchdog(const CReadWatchdog&) = delete;
    CReadWatchdog& operator=(const CReadWatchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_disarmed = false;
    std::thread m_thread;
};

/* Milliseconds since construction. */
class CStopwatch
{
public:
    long long Elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     m_start)
            .count();
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

#endif
