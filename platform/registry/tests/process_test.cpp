// Several processes on one store: writers at once lose nothing; a writer killed in the middle
// of a write leaves the last good file.
#include "regtest.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

class ProcessTest : public CRegistryTest
{
protected:
    static pid_t Spawn(std::vector<std::string> args)
    {
        std::string program = QX_REGISTRY_PROBE;
        std::vector<char*> argv = {program.data()};
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        return pid;
    }

    // The exit status, or -1 when the process did not end in time (it is then killed).
    static int Wait(pid_t pid, std::chrono::seconds limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
};

TEST_F(ProcessTest, TwoWritersAtOnceLoseNothing)
{
    const int count = 500;
    pid_t first = Spawn({"write", "A", std::to_string(count)});
    pid_t second = Spawn({"write", "B", std::to_string(count)});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(Wait(first, std::chrono::seconds(240)), 0);
    EXPECT_EQ(Wait(second, std::chrono::seconds(240)), 0);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Probe", 0, KEY_READ, &key), ERROR_SUCCESS);
    std::vector<std::string> missing;
    for (const char* prefix : {"A", "B"}) {
        for (int i = 0; i < count; ++i) {
            std::string name = prefix + std::to_string(i);
            if (Data(key, name.c_str()) != std::vector<BYTE>{BYTE(i), BYTE(i >> 8), 0, 0})
                missing.push_back(name);
        }
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " values lost, the first " << missing.front();
    RegCloseKey(key);
}

// Whatever moment the kill lands on (reading, writing the new file, before or after its
// rename), the store holds a file that reads, with every value whose write had returned.
TEST_F(ProcessTest, AWriterKilledMidWriteLeavesAGoodFile)
{
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(5, 120);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        std::string dir = m_base + "/round" + std::to_string(round);
        setenv("QX_REGISTRY_DIR", dir.c_str(), 1);
        pid_t writer = Spawn({"spin", "V"});
        ASSERT_GT(writer, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        kill(writer, SIGKILL);
        EXPECT_EQ(Wait(writer, std::chrono::seconds(30)), 128 + SIGKILL);

        HKEY key = nullptr;
        LONG r = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Probe", 0, KEY_ALL_ACCESS, &key);
        ASSERT_TRUE(r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND) << r;
        if (r == ERROR_SUCCESS) {
            // The values written are V0..Vn-1 with no gap, each whole.
            DWORD values = 0;
            ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                       nullptr, nullptr, nullptr, nullptr),
                      ERROR_SUCCESS);
            for (DWORD i = 0; i < values; ++i) {
                std::string name = "V" + std::to_string(i);
                std::vector<BYTE> data = Data(key, name.c_str());
                ASSERT_EQ(data.size(), 4096u) << name;
                DWORD n = 0;
                std::memcpy(&n, data.data(), 4);
                EXPECT_EQ(n, i);
            }
            RegCloseKey(key);
        }
        // The dead writer's lock is gone and its half-written file is no obstacle.
        key = Create(HKEY_CURRENT_USER, "Software\\After");
        EXPECT_EQ(SetDword(key, "ok", 1), ERROR_SUCCESS);
        RegCloseKey(key);
        Reload(UserFile());
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\After", 0, KEY_READ, &key), ERROR_SUCCESS);
        RegCloseKey(key);
    }
}

// Another process's change is seen on the next read, without reopening anything.
TEST_F(ProcessTest, AnotherProcessChangeIsSeenOnTheNextRead)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Probe");
    SetDword(key, "Mine", 7);
    LONG result = 0;
    Data(key, "C0", nullptr, &result);
    EXPECT_EQ(result, ERROR_FILE_NOT_FOUND);
    pid_t writer = Spawn({"write", "C", "3"});
    ASSERT_GT(writer, 0);
    ASSERT_EQ(Wait(writer, std::chrono::seconds(60)), 0);
    EXPECT_EQ(Data(key, "C2"), (std::vector<BYTE>{2, 0, 0, 0}));
    EXPECT_EQ(Data(key, "Mine"), (std::vector<BYTE>{7, 0, 0, 0}));
    RegCloseKey(key);
}

} // namespace
