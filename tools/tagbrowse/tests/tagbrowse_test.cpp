// tagbrowse on the sample station files: the lines of the tag combo and the logged-tag control,
// the buttons for a typed name, the picture of the tree dialog, and the statuses.
#include "com/unknwn.h"
#include "registry/testing/privatestore.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// The folder of the sample station files, set at build time.
const std::string kSamples = QX_TAGBROWSE_SAMPLES;

// status stays -1 when the program could not be started or did not exit normally.
struct SBrowseRun
{
    int status = -1;
    std::string out;
};

// Wraps text in single quotes for the shell; each embedded quote becomes '\'' (close, escaped
// quote, reopen). Example: a'b becomes 'a'\''b'.
std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Its standard output; with `withErrors` its standard error too.
SBrowseRun RunTool(const std::string& arguments, bool withErrors = false)
{
    SBrowseRun run;
    const char* errors = withErrors ? " 2>&1" : " 2>/dev/null";
    // arguments reach the shell as given, so callers pass paths through Quote.
    FILE* pipe = popen((std::string(TAGBROWSE_PROGRAM) + " " + arguments + errors).c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t got = 0;
    // fread takes raw chunks, so output without a final newline is kept byte for byte.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The stand-in registered in a registry store of this program's own, which the runs inherit.
class TagBrowseTool : public ::testing::Test
{
protected:
    // Runs once for the whole suite: the store lives on the heap until TearDownTestSuite, and the
    // library is registered into it once.
    static void SetUpTestSuite()
    {
        s_store = new qxtesting::CPrivateRegistryStore;
        ASSERT_TRUE(s_store->Made());
        // The handle is never closed, so the library stays loaded for the rest of the process.
        void* library = dlopen(QX_TAGBROWSE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(library) << dlerror();
        auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
        ASSERT_TRUE(reg);
        ASSERT_EQ(reg(), S_OK);
    }
    static void TearDownTestSuite()
    {
        // Ends the suite's store after its last test; TagBrowseAlone makes its own, empty one.
        delete s_store;
        s_store = nullptr;
    }
    static qxtesting::CPrivateRegistryStore* s_store;
};

qxtesting::CPrivateRegistryStore* TagBrowseTool::s_store = nullptr;

TEST_F(TagBrowseTool, TagsPrintsTheTreeThenTheList)
{
    // Node lines come first, the first number rising by one per nesting level. The list then holds
    // each name whose node has third field 1, sorted and once each: Flow under Pumps and under
    // Spare gives one "list \"Flow\"", and folders such as PLANT and Empty are left out.
    const SBrowseRun run = RunTool("tags " + Quote(kSamples + "/plant.quorix"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "node 0 2 0 \"PLANT\"\n"
                       "node 1 4 1 \"Alarm\" \"General alarm\" \" 10\"\n"
                       "node 1 3 1 \"Level\" \"Tank level\" \"200\"\n"
                       "node 1 16 1 \"Message\" \"Operator message\" \"300\"\n"
                       "node 1 0 0 \"Pumps\"\n"
                       "node 2 3 1 \"Flow\" \"Flow rate\" \"100\"\n"
                       "node 2 4 1 \"Running\" \"\" \" 11\"\n"
                       "node 2 0 0 \"Spare\"\n"
                       "node 3 3 1 \"Flow\" \"Spare flow\" \"120\"\n"
                       "node 1 0 0 \"Empty\"\n"
                       "node 1 4 1 \"Free\" \"\" \" \"\n"
                       "list \"Alarm\"\n"
                       "list \"Flow\"\n"
                       "list \"Free\"\n"
                       "list \"Level\"\n"
                       "list \"Message\"\n"
                       "list \"Running\"\n");
}

// The tree and list are the whole result: a standard output that refuses them is a failure told.
TEST_F(TagBrowseTool, AnOutputThatCannotBeWrittenEndsWithOneAndSaysSo)
{
    // Redirections apply left to right: 2>&1 points standard error at the pipe, then >/dev/full
    // sends standard output to a device whose writes fail with no space. The pipe therefore
    // carries only standard error.
    const std::string command =
        std::string(TAGBROWSE_PROGRAM) + " tags " + Quote(kSamples + "/plant.quorix") + " 2>&1 >/dev/full";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string errors;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        errors.append(buffer, got);
    const int status = pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << errors;
    EXPECT_NE(errors.find("tagbrowse: cannot write the output: "), std::string::npos) << errors;
    // The failure must be the write itself, not a registration problem, so the suite's store is
    // seen by the run.
    EXPECT_EQ(errors.find("not registered"), std::string::npos) << errors;
}

TEST_F(TagBrowseTool, LoggedPrintsFoldersListAndTheButtonsOfATypedName)
{
    // The same tree and list for every case; only the tail of buttons and checked type depends on
    // the typed name.
    const std::string tree = "node 0 2 0 \"PLANT\"\n"
                             "node 1 0 0 \"Chronologies\"\n"
                             "node 2 8 1 \"Level\" \"Type 3\"\n"
                             "node 2 7 1 \"Alarm\" \"Type 3\"\n"
                             "node 1 0 0 \"Sampling tables\"\n"
                             "node 2 9 1 \"Level\" \"Table, type 0\"\n"
                             "node 2 10 1 \"Flow\" \"Table, type 1\"\n"
                             "node 2 9 1 \"Flow\" \"Table, type 0\"\n"
                             "node 2 9 1 \"Flow\" \"Table, type 0\"\n"
                             "list \"Alarm\"\n"
                             "list \"Flow\"\n"
                             "list \"Level\"\n";
    const std::string file = Quote(kSamples + "/plant.quorix");
    struct Case
    {
        std::string name;
        std::string tail;
    };
    // No name adds no argument and no tail. "FLOW" matches "Flow" regardless of case. An unknown
    // name turns every button off and checks -1.
    const Case cases[] = {
        {"", ""},
        {"Level", "buttons on off off on off\nchecked 3\n"},
        {"FLOW", "buttons off on off off off\nchecked 1\n"},
        {"Nothing", "buttons off off off off off\nchecked -1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SBrowseRun run = RunTool("logged " + file + (c.name.empty() ? "" : " " + c.name));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, tree + c.tail);
    }
}

TEST_F(TagBrowseTool, FailuresPrintWhatWasReadThenTheError)
{
    struct Case
    {
        std::string arguments;
        int status;
        std::string out;
        std::string said; // the reason on standard error
    };
    // A picture the system refuses to write: the file and the system's reason, as every PNG
    // writer tells it. The link stands for a full disk (never the device itself: a writer that
    // replaced its file would replace the machine's device).
    const std::filesystem::path scratch = s_store->Folder();
    const std::string full = (scratch / "full.png").string();
    // create_symlink fails when the path already exists, so any link left in the folder is removed
    // first.
    std::filesystem::remove(full);
    std::filesystem::create_symlink("/dev/full", full);
    const std::string plant = Quote(kSamples + "/plant.quorix");
    // Its folder "missing" is never created, so the write has to fail; afterwards the file is
    // checked to be absent.
    const std::string missing = (scratch / "missing" / "tree.png").string();
    // Station files the component cannot use: each told with the component's reason, whichever
    // control listed it.
    const std::string absent = (scratch / "absent.quorix").string();
    const std::string folder = (scratch / "folder.quorix").string();
    const std::string badLine = (scratch / "bad.quorix").string();
    const std::string fifo = (scratch / "fifo.quorix").string();
    const std::string zero = (scratch / "zero.quorix").string();
    const std::string large = (scratch / "large.quorix").string();
    std::filesystem::create_directory(folder);
    if (FILE* file = std::fopen(badLine.c_str(), "w")) {
        std::fputs("station X\ntag A address=1\n", file);
        std::fclose(file);
    }
    // mkfifo fails when the path already exists, so an existing FIFO is used as it is.
    if (!std::filesystem::exists(fifo)) {
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    // A link to an endless character device, which must be refused as not a regular file.
    std::filesystem::remove(zero);
    std::filesystem::create_symlink("/dev/zero", zero);
    if (FILE* file = std::fopen(large.c_str(), "w"))
        std::fclose(file);
    // One byte over the 4194304-byte limit named in the expected reason: 4 * 1024 * 1024 + 1 =
    // 4194305.
    std::filesystem::resize_file(large, 4 * 1024 * 1024 + 1);
    const std::string unused = "the station file could not be used: ";
    const std::string absentWhy = unused + absent + ": cannot open '" + absent + "': No such file or directory";
    const std::string folderWhy = unused + folder + ": '" + folder + "' is not a regular file";
    const std::string badWhy = unused + badLine + ": line 2: tag: type= missing";
    const std::string fifoWhy = unused + fifo + ": '" + fifo + "' is not a regular file";
    const std::string zeroWhy = unused + zero + ": '" + zero + "' is not a regular file";
    const std::string largeWhy = unused + large + ": '" + large + "' is larger than 4194304 bytes";
    // Each case gives the exit status, the exact standard output and the reason expected on
    // standard error after "tagbrowse: ". edge.quorix shows that nodes printed before a failure
    // stay ahead of the error line. Failed picture writes print nothing on standard output. Usage
    // errors exit with 2.
    const Case cases[] = {
        {"tags " + Quote(absent), 1, "error " + absentWhy + "\n", absentWhy},
        {"tags " + Quote(folder), 1, "error " + folderWhy + "\n", folderWhy},
        {"tags " + Quote(badLine), 1, "error " + badWhy + "\n", badWhy},
        {"tags " + Quote(fifo), 1, "error " + fifoWhy + "\n", fifoWhy},
        {"tags " + Quote(zero), 1, "error " + zeroWhy + "\n", zeroWhy},
        {"tags " + Quote(large), 1, "error " + largeWhy + "\n", largeWhy},
        {"logged " + Quote(badLine), 1, "error " + badWhy + "\n", badWhy},
        {"png " + Quote(badLine) + " " + Quote((scratch / "bad.png").string()), 1, "error " + badWhy + "\n",
         badWhy},
        {"png " + plant + " " + Quote(full), 1, "",
         "cannot write " + full + ": There is not enough space on the disk."},
        {"png " + plant + " " + Quote(missing), 1, "",
         "cannot write " + missing + ": The file or device was not found."},
        {"png " + plant + " " + Quote(scratch.string()), 1, "",
         "cannot write " + scratch.string() + ": Access is denied."},
        {"tags " + Quote(kSamples + "/edge.quorix"), 1, "node 0 2 0 \"EDGE\"\nerror text length\n", "text length"},
        {"tags " + Quote(kSamples + "/plant"), 1, "error no tag browser for the station file\n",
         "no tag browser for the station file"},
        {"tags " + Quote(kSamples + "/plant.v2"), 1, "error no tag browser for the station file\n",
         "no tag browser for the station file"},
        {"logged " + Quote(kSamples + "/missing.quorix"), 1,
         "error " + unused + kSamples + "/missing.quorix: cannot open '" + kSamples + "/missing.quorix': No such file or directory" + "\n", unused + kSamples + "/missing.quorix: cannot open '" + kSamples + "/missing.quorix': No such file or directory"},
        {"", 2, "", "give a command"},
        {"tags", 2, "", "wrong number of arguments for tags"},
        {"tags a b", 2, "", "wrong number of arguments for tags"},
        {"png only", 2, "", "wrong number of arguments for png"},
        {"list x", 2, "", "unknown command 'list'"},
        {"logged a b c", 2, "", "wrong number of arguments for logged"},
        {"tags --all x", 2, "", "unknown option '--all'"},
    };
    // Each case runs twice: once for an exact comparison of standard output, once with standard
    // error merged, where find allows standard output lines around the reason.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const SBrowseRun run = RunTool(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        const SBrowseRun told = RunTool(c.arguments, true);
        EXPECT_NE(told.out.find("tagbrowse: " + c.said + "\n"), std::string::npos) << told.out;
    }
    // The link must survive the failed write, so the writer wrote through it instead of replacing
    // it.
    EXPECT_TRUE(std::filesystem::is_symlink(full));
    // A failed write leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(missing));
    const SBrowseRun version = RunTool("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tagbrowse (Quorix) ", 0), 0u) << version.out;
}

TEST_F(TagBrowseTool, PngShowsTheTreeDialog)
{
    const std::filesystem::path out = s_store->Folder() / "tree.png";
    const SBrowseRun run = RunTool("png " + Quote(kSamples + "/plant.quorix") + " " + Quote(out.string()));
    ASSERT_EQ(run.status, 0);
    QImage picture(QString::fromStdString(out.string()));
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 300);
    EXPECT_GT(picture.height(), 200);
    // The station's picture (a teal screen in a grey box) in the first row of the tree.
    int teal = 0;
    // Counts pixels of exactly 0x008080 in the top-left ninth of the picture; the mask drops the
    // alpha byte. More than 20 must match.
    for (int y = 0; y < picture.height() / 3; ++y)
        for (int x = 0; x < picture.width() / 3; ++x)
            if ((picture.pixel(x, y) & 0xFFFFFF) == 0x008080)
                ++teal;
    EXPECT_GT(teal, 20);
    // A file that gives nothing has no dialog to show.
    EXPECT_EQ(RunTool("png " + Quote(kSamples + "/plant.v2") + " " + Quote(out.string() + "2")).status, 1);
}

// Without the component in the registry store every listing would only say "no tag browser":
// the tool says the component is not registered and the command that registers it, and ends
// with 1. That command, run as printed, makes the next run list the file.
TEST(TagBrowseAlone, WithoutItsComponentSaysWhyAndTheCommandThatRegistersIt)
{
    // Nothing is registered in this store, so every command meets the unregistered component.
    qxtesting::CPrivateRegistryStore empty;
    ASSERT_TRUE(empty.Made());
    const std::string file = Quote(kSamples + "/plant.quorix");
    // Each command must exit with 1, print the not-registered line on standard output, give the
    // longer reason on standard error, and list no nodes.
    for (const std::string& command : {"tags " + file, "logged " + file, "resolve " + file + " Level 3"}) {
        SCOPED_TRACE(command);
        const SBrowseRun alone = RunTool(command, true);
        EXPECT_EQ(alone.status, 1);
        EXPECT_NE(alone.out.find("error the tag browser Dellora.TagBrowser is not registered\n"), std::string::npos)
            << alone.out;
        EXPECT_NE(alone.out.find("tagbrowse: the tag browser Dellora.TagBrowser of the device type quorix is not "
                                 "registered"),
                  std::string::npos)
            << alone.out;
        EXPECT_EQ(alone.out.find("node "), std::string::npos) << alone.out;
    }
    const SBrowseRun alone = RunTool("tags " + file, true);
    const std::string prefix = "tagbrowse: register it with: ";
    const size_t at = alone.out.find(prefix);
    ASSERT_NE(at, std::string::npos) << alone.out;
    const size_t end = alone.out.find('\n', at);
    // When the printed command ends without a newline, end is npos; the count then overflows to a
    // huge value and substr takes the rest of the output.
    const std::string registering = alone.out.substr(at + prefix.size(), end - at - prefix.size());
    EXPECT_NE(registering.find("libqxtagbrowse.so"), std::string::npos) << registering;
    // The command runs through the shell with its output discarded. The store is still alive, so
    // the registration lands in it and the next run lists the file.
    ASSERT_EQ(std::system((registering + " >/dev/null").c_str()), 0) << registering;
    const SBrowseRun registered = RunTool("tags " + file);
    EXPECT_EQ(registered.status, 0);
    EXPECT_EQ(registered.out.rfind("node 0 2 0 \"PLANT\"\n", 0), 0u) << registered.out;
}

} // namespace
