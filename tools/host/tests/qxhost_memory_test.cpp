// Forms opened one after another in one qxhost process, as an operator follows a form's link to
// the next form all day: the process's memory stays flat after the first forms. Each form's
// windows are destroyed when the next one loads; their widgets used to stay until the program
// ended (qxhost's loop is its own, never Qt's), about 1.7 KB a window for as long as it ran.
#include "unitforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QXHOST_MEMORY_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QXHOST_MEMORY_ASAN)
#define QXHOST_MEMORY_ASAN 1
#endif

namespace {

constexpr const char* kMemoryUnit = R"(station 1
word 0x0010 0
device family=5 name=NORTH
)";

// The anonymous resident memory of a process (kB; its heap and stacks, not its mapped files);
// -1 when it cannot be read.
long ResidentAnonymousKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0)
            return std::strtol(line.c_str() + 8, nullptr, 10);
    }
    return -1;
}

long MedianKb(std::vector<long> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? -1 : samples[samples.size() / 2];
}

struct SLoadRun
{
    int status = -1;
    std::vector<long> residentKb; // at each form that became ready, in order
    std::string err;              // what qxhost said on its errors (a sanitizer's report)
};

class QxHostMemory : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite() { MakeFolder("qxhost-memory", {QXHOST_VIEWER, QXHOST_MULTIPELLIN}); }
    void SetUp() override { StartUnit(kMemoryUnit); }

    // Runs qxhost on the form with a click at the point for each round, reading the process's
    // memory each time a form became ready. The sanitizer's quarantine of freed blocks is off:
    // it would look like growth.
    SLoadRun Run(const std::string& form, int clicks, const char* point)
    {
        std::vector<std::string> args = {
            QXHOST_PROGRAM, "--events",  "--size", "600x400", "--settle",
            "300",          "--timeout", "20000",  "--png",   (*s_folder / "out.png").string()};
        for (int i = 0; i < clicks; ++i) {
            args.push_back("--click");
            args.push_back(point);
        }
        args.push_back("http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/" + form);
        SLoadRun run;
        // Everything the child needs is made before the fork: the test's other threads (the
        // unit) may hold the allocator's lock at that moment.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        std::string options =
            "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0";
        std::vector<char*> envp;
        for (char** entry = environ; *entry; ++entry) {
            if (std::string(*entry).rfind("ASAN_OPTIONS=", 0) != 0)
                envp.push_back(*entry);
        }
        envp.push_back(options.data());
        envp.push_back(nullptr);
        const std::string errors = (*s_folder / "errors.txt").string();
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int out[2];
        if (err < 0 || pipe2(out, O_CLOEXEC) != 0) {
            if (err >= 0)
                close(err);
            return run;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        close(err);
        if (pid < 0) {
            close(out[0]);
            return run;
        }
        FILE* events = fdopen(out[0], "r");
        char line[4096];
        while (events && std::fgets(line, sizeof line, events)) {
            if (std::string(line) == "readystate 4\n")
                run.residentKb.push_back(ResidentAnonymousKb(pid));
        }
        if (events)
            std::fclose(events);
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ostringstream said;
        said << std::ifstream(errors).rdbuf();
        run.err = said.str();
        return run;
    }
};

// A form of 200 buttons (a window each) with a link to itself; the link followed 30 times. After
// ten forms (fonts, styles, caches made once), the memory of a form's windows comes back with the
// next form: before, each form left its 200 widgets behind, 1 MB a form in the sanitizer's build
// (about 5 KB a window there) and 340 KB in an optimised one.
TEST_F(QxHostMemory, FormsOpenedOneAfterAnotherLeaveTheMemoryFlat)
{
    constexpr int kButtons = 200;
    std::ostringstream form;
    form << "form type=1 text=\"Again\"\npage 600 400 viewer=1\nlayer 0 \"Everyone\"\n"
         << "object CActionTextOb Again 10 10 100 30 layer=0 Text=\"Again\" action=hyperlink:again.dfn\n";
    for (int i = 0; i < kButtons; ++i) {
        const int x = 10 + i % 20 * 29, y = 40 + i / 20 * 34;
        form << "object CActionButtonOb B" << i << " " << x << " " << y << " " << x + 27 << " " << y + 30
             << " layer=0 Text=\"B" << i << "\" action=none\n";
    }
    MakeForm("again", form.str());
    constexpr int kWarm = 10;
    const SLoadRun run = Run("again.dfn", 30, "50,20");
    ASSERT_EQ(run.status, 0) << run.err;
    // A click on a form still loading may follow the link of the one before: most clicks load one.
    ASSERT_GE(run.residentKb.size(), size_t(kWarm + 15));
    ASSERT_TRUE(std::none_of(run.residentKb.begin(), run.residentKb.end(), [](long kb) { return kb < 0; }));
    const std::vector<long>& kb = run.residentKb;
    // Medians of five forms at each end, against a machine's noise.
    const long before = MedianKb({kb.begin() + kWarm - 2, kb.begin() + kWarm + 3});
    const long after = MedianKb({kb.end() - 5, kb.end()});
    const long forms = long(kb.size()) - 3 - kWarm;
#ifdef QXHOST_MEMORY_ASAN
    // The sanitizer's allocator maps some more as blocks of all sizes come and go (about 1.5 KB a
    // window a form at first, less as it goes on; 2.9 KB once on a loaded machine): the widgets
    // left behind were 5 KB.
    constexpr long kBoundBytesPerWindow = 3800;
#else
    constexpr long kBoundBytesPerWindow = 850;
#endif
    EXPECT_LT((after - before) * 1024, forms * kButtons * kBoundBytesPerWindow)
        << "grew from " << before << " kB to " << after << " kB over " << forms << " forms";
}

} // namespace
