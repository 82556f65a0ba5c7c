// tagbrowse resolve over the sample station files, with the stand-in component registered in a
// registry store of the test's own.
#include "com/hresult.h"
#include "registry/testing/privatestore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <sys/wait.h>

namespace {

// Captured standard output and exit status of one run; status stays -1 when popen fails or the
// program does not exit normally.
struct SRun
{
    std::string output;
    int status = -1;
};

// The program's output, and its trace too when an environment setting is given.
SRun RunTagbrowse(const std::string& arguments, const std::string& environment = {})
{
    SRun run;
    // The environment text goes in front of the program, so a shell assignment such as a variable
    // setting applies to this run only. Without it, standard error goes to /dev/null; with it,
    // standard error joins standard output so the trace is captured too.
    const std::string command = environment.empty()
                                    ? std::string(TAGBROWSE_PROGRAM) + " " + arguments + " 2>/dev/null"
                                    : environment + " " + TAGBROWSE_PROGRAM + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    // fgets reads at most 511 bytes at a time, so a longer line arrives over several calls and is
    // joined whole in the output.
    while (fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    const int status = pclose(pipe);
    // A run killed by a signal maps to -1, which matches none of the expected statuses 0, 1 or 2.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(TagbrowseResolve, PrintsTheResolvedLoggedTagOrTheReason)
{
    // Made() false stops the test before anything is registered, so registration never goes
    // anywhere but this store.
    qxtesting::CPrivateRegistryStore store;
    ASSERT_TRUE(store.Made());
    // Kept loaded: what its layers allocate when they start stays theirs.
    void* library = dlopen(QX_TAGBROWSE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << dlerror();
    // The registration entry is looked up by name and called as a function with no arguments
    // returning HRESULT; anything other than S_OK ends the test.
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
    ASSERT_TRUE(reg);
    ASSERT_EQ(reg(), S_OK);

    const std::string samples = QX_TAGBROWSE_SAMPLES;
    struct Case
    {
        std::string arguments;
        int status;
        const char* output;
    };
    // Status 0 is a resolved tag, 1 a failure told on standard output, 2 a usage error with
    // nothing on standard output. "LEVEL" in another case than the file's "Level" still resolves.
    const Case cases[] = {
        {samples + "/plant.quorix Level 3", 0,
         "resolved chronology=1 analog=1 table=-1 address=512 type=3\n"},
        {samples + "/plant.quorix LEVEL 0", 0, "resolved chronology=0 analog=0 table=2 address=512 type=0\n"},
        {samples + "/plant.quorix Alarm 3", 0, "resolved chronology=1 analog=0 table=-1 address=16 type=3\n"},
        {samples + "/plant.quorix Flow 0", 0, "resolved chronology=0 analog=0 table=4 address=256 type=0\n"},
        {samples + "/plant.quorix Flow 4", 1, "error no logged tag Flow of type 4\n"},
        {samples + "/plant Level 3", 1, "error no device type in the station file's name\n"},
        {samples + "/plant.v2 Level 3", 1, "error no tag browser for the device type v2\n"},
        {samples + "/missing.quorix Level 3", 1, ""},
        {samples + "/plant.quorix Level 5", 2, ""},
        {samples + "/plant.quorix Level", 2, ""},
    };
    for (const Case& c : cases) {
        const SRun run = RunTagbrowse("resolve " + c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        // Only missing.quorix has status 1 with empty expected output: its reason carries a system
        // message, so only the prefix "error the station file" is checked at position 0. Status-2
        // cases must print exactly nothing.
        if (*c.output || c.status == 2) {
            EXPECT_EQ(run.output, c.output) << c.arguments;
        } else {
            EXPECT_EQ(run.output.rfind("error the station file", 0), 0u) << c.arguments << ": " << run.output;
        }
    }

    // A bad line: the resolution tells the component's reason, the line and why, untraced too.
    const std::string bad = testing::TempDir() + "/bad.quorix";
    FILE* file = fopen(bad.c_str(), "w");
    ASSERT_TRUE(file);
    fputs("station S\n# a comment\ntag Level address=0x200 type=2 colour=1\n", file);
    fclose(file);
    // No environment is given, so standard error is dropped and the reason must come through
    // standard output alone.
    const SRun told = RunTagbrowse("resolve " + bad + " Level 3");
    EXPECT_EQ(told.status, 1);
    EXPECT_EQ(told.output,
              "error the station file could not be used: " + bad + ": line 3: tag: unknown option 'colour'\n");
    remove(bad.c_str());
}

} // namespace
