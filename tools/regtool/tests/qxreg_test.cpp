// qxreg as a user runs it: a real process over a private store, while other processes write.
#include "registry/tests/regtest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// Passed to posix_spawn so each child qxreg or probe runs with this test process's environment.
extern char** environ;

namespace {

const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

// Eight lowercase hex digits, the form a dword value takes in .reg text: 10 gives "0000000a".
std::string Hex(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", unsigned(value));
    return text;
}

// What one finished child left behind. out and err are read back from the files its standard
// output and standard error were redirected to.
struct CRun
{
    // Stays -1 when the spawn failed, the wait failed or the child was ended by a signal.
    int status = -1; // exit status, -1 when it did not end normally
    std::string out;
    std::string err;
};

class QxRegTest : public CRegistryTest
{
protected:
    std::string Path(const std::string& name) const { return m_base + "/" + name; }

    // Starts a program with its output in files; the returned pid is waited for by Finish.
    pid_t Start(const std::string& program, const std::vector<std::string>& args,
                const std::string& input = "")
    {
        // Each run gets its own numbered out and err files, so a later run never truncates an
        // earlier one's output. m_outFile and m_errFile name only the latest run, so Finish must
        // read them before the next Start.
        ++m_runs;
        m_outFile = Path("out" + std::to_string(m_runs));
        m_errFile = Path("err" + std::to_string(m_runs));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // With no input file the child inherits this process's standard input.
        if (!input.empty())
            posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, m_errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // argv[0] is the program path. The char pointers point into `all`, which must live until
        // posix_spawn returns.
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        // A failed spawn yields pid -1, so Finish leaves status at -1 and still reads whatever the
        // files hold.
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    CRun Finish(pid_t pid)
    {
        CRun run;
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            run.status = WEXITSTATUS(status);
        run.out = ReadText(m_outFile);
        run.err = ReadText(m_errFile);
        return run;
    }
    CRun Run(const std::vector<std::string>& args, const std::string& input = "")
    {
        return Finish(Start(QXREG_PROGRAM, args, input));
    }

    // Reads a value straight from the store, not through qxreg. A missing key, a missing value or
    // empty data all read as "<missing>", and the text runs to the first NUL.
    static std::string Text(const char* path, const char* name, HKEY root = HKEY_CURRENT_USER)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return "<missing>";
        std::vector<BYTE> data = Data(key, name);
        RegCloseKey(key);
        return data.empty() ? "<missing>" : std::string(reinterpret_cast<const char*>(data.data()));
    }
    // 0xFFFFFFFF stands for a missing value or one not exactly four bytes long. Otherwise the
    // bytes are joined little-endian: 03 00 00 00 gives 3. The top byte is widened to DWORD before
    // the shift by 24.
    static DWORD Number(const char* path, const char* name, HKEY root = HKEY_CURRENT_USER)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return 0xFFFFFFFF;
        std::vector<BYTE> data = Data(key, name);
        RegCloseKey(key);
        return data.size() == 4 ? DWORD(data[0] | data[1] << 8 | data[2] << 16 | DWORD(data[3]) << 24)
                                : 0xFFFFFFFF;
    }
    static void SetText(HKEY root, const char* path, const char* name, const std::string& text)
    {
        HKEY key = Create(root, path);
        ASSERT_EQ(SetString(key, name, text), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    std::string m_outFile;
    std::string m_errFile;
    int m_runs = 0;
};

// Export, edit in a text editor, import: what the user changed is what changes.
TEST_F(QxRegTest, ExportEditImport)
{
    SetText(HKEY_CURRENT_USER, "Software\\Quillmark\\Dellora", "UserName", "operator");
    SetText(HKEY_CURRENT_USER, "Software\\Quillmark\\Dellora", "Old", "x");
    SetText(HKEY_CURRENT_USER, "Software\\Quillmark\\Gone", "v", "y");
    SetText(HKEY_LOCAL_MACHINE, "Software\\Quorix", "Site", "plant 3");

    CRun exported = Run({"export", Path("user.reg"), "HKCU\\Software\\Quillmark"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The exported parent key comes first with no values, each subkey is preceded by a blank line,
    // and values keep the order they were set in.
    const std::string expected = kHeader + "[HKEY_CURRENT_USER\\Software\\Quillmark]\n"
                                           "\n[HKEY_CURRENT_USER\\Software\\Quillmark\\Dellora]\n"
                                           "\"UserName\"=\"operator\"\n"
                                           "\"Old\"=\"x\"\n"
                                           "\n[HKEY_CURRENT_USER\\Software\\Quillmark\\Gone]\n"
                                           "\"v\"=\"y\"\n";
    EXPECT_EQ(ReadText(Path("user.reg")), expected);

    // One file deletes a value with =-, adds a dword, deletes a whole key with [-...] and writes
    // under the other root.
    WriteText(Path("edit.reg"), kHeader + "[HKEY_CURRENT_USER\\Software\\Quillmark\\Dellora]\n"
                                          "\"UserName\"=\"supervisor\"\n"
                                          "\"Old\"=-\n"
                                          "\"Retries\"=dword:00000003\n"
                                          "[-HKEY_CURRENT_USER\\Software\\Quillmark\\Gone]\n"
                                          "[HKEY_LOCAL_MACHINE\\Software\\Quorix]\n"
                                          "\"Site\"=\"plant 4\"\n");
    CRun imported = Run({"import", Path("edit.reg")});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(Text("Software\\Quillmark\\Dellora", "UserName"), "supervisor");
    EXPECT_EQ(Text("Software\\Quillmark\\Dellora", "Old"), "<missing>");
    EXPECT_EQ(Number("Software\\Quillmark\\Dellora", "Retries"), 3u);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quillmark\\Gone", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Text("Software\\Quorix", "Site", HKEY_LOCAL_MACHINE), "plant 4");

    // Standard input works as a file, and dump shows both files under one header.
    WriteText(Path("more.reg"), kHeader + "[HKCU\\Software\\More]\n\"a\"=\"b\"\n");
    // The third argument becomes the child's standard input, so "-" reads more.reg. The file also
    // uses the short root HKCU, which comes back out as HKEY_CURRENT_USER.
    ASSERT_EQ(Run({"import", "-"}, Path("more.reg")).status, 0);
    CRun dump = Run({"dump"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    // rfind at position 0 tests that the output starts with the header. The next check shows the
    // second export's header was dropped.
    EXPECT_EQ(dump.out.rfind(kHeader, 0), 0u);
    EXPECT_EQ(dump.out.find("Windows Registry", 1), std::string::npos);
    EXPECT_NE(dump.out.find("[HKEY_CURRENT_USER\\Software\\More]\n\"a\"=\"b\"\n"), std::string::npos);
    EXPECT_NE(dump.out.find("[HKEY_LOCAL_MACHINE\\Software\\Quorix]\n\"Site\"=\"plant 4\"\n"),
              std::string::npos);
    EXPECT_EQ(dump.out.find("HARDWARE"), std::string::npos) << "the built port table is no setting";
}

// A file that is wrong anywhere changes nothing, and says where.
TEST_F(QxRegTest, ABadImportChangesNothing)
{
    SetText(HKEY_CURRENT_USER, "Software\\Kept", "v", "1");
    SetText(HKEY_LOCAL_MACHINE, "Software\\Kept", "v", "1");
    // Byte-for-byte snapshots of both store files, compared after every failing import below.
    const std::string user = ReadText(UserFile());
    const std::string machine = ReadText(MachineFile());
    struct Case
    {
        const char* what;
        std::string text;
        const char* said;
    };
    const Case cases[] = {
        {"a bad line after good ones",
         kHeader + "[HKCU\\Software\\Kept]\n\"v\"=\"2\"\n[HKLM\\Software\\Kept]\n\"v\"=dword:xyz\n",
         "line 6"},
        {"the last line cut short", kHeader + "[HKCU\\Software\\Kept]\n\"v\"=dword:0000", "line 4"},
        {"a root deleted whole", kHeader + "[-HKEY_CURRENT_USER]\n", "line 3"},
        {"the built port table",
         kHeader + "[HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n\"/dev/ttyS9\"=\"COM1\"\n", "HARDWARE"},
        {"an unknown root", kHeader + "[HKEY_USERS\\x]\n", "line 3"},
        {"not a .reg file", "[HKCU\\Software\\Kept]\n\"v\"=\"2\"\n", "line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(Path("bad.reg"), c.text);
        CRun run = Run({"import", Path("bad.reg")});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(ReadText(UserFile()), user);
        EXPECT_EQ(ReadText(MachineFile()), machine);
    }
    // Standard input that cannot be read (a folder) is told as such, not as an empty import.
    const CRun folder = Run({"import", "-"}, Path("."));
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("qxreg: cannot read the standard input: "), std::string::npos) << folder.err;
    EXPECT_EQ(ReadText(UserFile()), user);
    // A store file that cannot be read is not written, and the other one is not changed either.
    WriteText(MachineFile(), machine + "\"broken\"=");
    WriteText(Path("good.reg"),
              kHeader + "[HKCU\\Software\\Kept]\n\"v\"=\"2\"\n[HKLM\\Software\\Kept]\n\"v\"=\"2\"\n");
    CRun run = Run({"import", Path("good.reg")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("machine.reg"), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(UserFile()), user);

    // The root is valid here, so a key that does not exist is a run failure (1), not a usage
    // error.
    EXPECT_EQ(Run({"export", Path("x.reg"), "HKCU\\Software\\Missing"}).status, 1);
    // A root the store has not is a bad command line: the usage, and why.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export", Path("x.reg"), "HKEY_USERS"}, {"dump", "HKEY_BOGUS\\Software"}}) {
        const CRun bad = Run(args);
        EXPECT_EQ(bad.status, 2) << args.back();
        EXPECT_NE(bad.err.find(": not a key of the store (HKCU, HKLM or HKCR)\nusage: "), std::string::npos) << bad.err;
    }
    EXPECT_EQ(Run({"frobnicate"}).status, 2);
    EXPECT_EQ(Run({"import"}).status, 2);
}

// Classes go where the store puts new classes: with a writable machine file, into it.
TEST_F(QxRegTest, ClassesGoWhereRegistrationPutsThem)
{
    // An HKEY_CLASSES_ROOT key is written as HKEY_LOCAL_MACHINE\Software\Classes in the machine
    // file, yet reads back through HKEY_CLASSES_ROOT.
    WriteText(Path("class.reg"), kHeader + "[HKEY_CLASSES_ROOT\\Qx.Thing\\CLSID]\n@=\"{0}\"\n");
    ASSERT_EQ(Run({"import", Path("class.reg")}).status, 0);
    EXPECT_NE(ReadText(MachineFile()).find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\Qx.Thing\\CLSID]"),
              std::string::npos);
    EXPECT_EQ(Text("Qx.Thing\\CLSID", nullptr, HKEY_CLASSES_ROOT), "{0}");
    CRun exported = Run({"export", "-", "HKCR\\Qx.Thing"});
    // The export lists the requested key with no values, then its CLSID subkey with the default
    // value written as @.
    EXPECT_EQ(exported.out,
              kHeader + "[HKEY_CLASSES_ROOT\\Qx.Thing]\n\n[HKEY_CLASSES_ROOT\\Qx.Thing\\CLSID]\n@=\"{0}\"\n");
}

// An import is a change like any program's: made under the store's lock from the file as it is
// then, so values another process writes meanwhile survive, and so do the imported ones.
TEST_F(QxRegTest, ImportsWhileAnotherProcessWritesLoseNothing)
{
    // Forty dword values v0 to v39, each equal to its index, so any value lost or corrupted by an
    // overlapping write is detectable.
    std::string text = kHeader + "[HKEY_CURRENT_USER\\Software\\Imported]\n";
    for (int i = 0; i < 40; ++i)
        text += "\"v" + std::to_string(i) + "\"=dword:" + Hex(i) + "\n";
    WriteText(Path("many.reg"), text);
    // The probe writes p0 to p149 under Software\Probe while the imports below run, as the checks
    // after the wait expect.
    pid_t writer = Start(QX_REGISTRY_PROBE, {"write", "p", "150"});
    ASSERT_GT(writer, 0);
    // Run replaces m_outFile, so the writer's output file name is kept here and put back once the
    // imports are done.
    const std::string writerOut = m_outFile;
    // Five whole imports overlap the writer to give its writes and the imports' locked updates a
    // chance to interleave.
    for (int round = 0; round < 5; ++round) {
        CRun run = Run({"import", Path("many.reg")});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    m_outFile = writerOut;
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Every value the writer set must have survived the imports, and every imported value the
    // writer's changes.
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(Number("Software\\Probe", ("p" + std::to_string(i)).c_str()), DWORD(i)) << i;
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(Number("Software\\Imported", ("v" + std::to_string(i)).c_str()), DWORD(i)) << i;
}

} // namespace
