// qxform session as a user runs it: forms composed field by field, sessions of passes and
// queries, the lines it prints, and the bad lines it refuses; and, in process, how what the
// form does on the stage becomes the write, store, run and goto lines.
#include "recordbuilder.h"
#include "session.h"
#include "sessionrunner.h"

#ifdef QX_HAVE_VIEWER_OBJECTS
#include "objects/viewerbundle.h"
#endif

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Two objects: Gauge over Pipe where they meet; Gauge runs scripts at start and at every pass.
Bytes TwoObjects()
{
    // Gauge comes first in the list and its rectangle (10, 10, 60, 60) overlaps Pipe's (40, 40,
    // 150, 80) from 40 to 60 on both axes, so a hit in that square names Gauge.
    return FormBodyOf(kPageColour, 200, 120,
                      {{"CHyperOb", HyperObRecordOf("Gauge", {10, 10, 60, 60}, "x = Level", "Init")},
                       {"CHyperOb", HyperObRecordOf("Pipe", {40, 40, 150, 80})}});
}

using Session = SessionFixture;

TEST_F(Session, VariablesPassesAndScripts)
{
    Write("form", TwoObjects());
    // Commands before start declare variables and set the base. Hex IDs are printed back in
    // decimal (0x20 as 32), a string value keeps its inner and trailing spaces after the readonly
    // flag, and "set 7" with no value leaves the double at 0.
    ASSERT_EQ(Run("# a comment, then blank lines\n"
                  "\n"
                  "var 105 long mask 0x4 7\n"
                  "var 0x20 string readonly  two words  \n"
                  "var 7 double 0.5\n"
                  "base 100\n"
                  "autorecord 1\n"
                  "start\n"
                  "var 105\n"
                  "var 32\n"
                  "set 105 42\n"
                  "set 32 line\\none\\\\\n"
                  "set 7\n"
                  "var 105   # the comment after a query\n"
                  "var 32\n"
                  "var 7\n"
                  "pump\n"
                  "cleardata\n"
                  "guievent\n"
                  "record\n"),
              0)
        << m_err;
    // A set string is printed back with the escapes it was given, so "line\none\\" round-trips as
    // typed.
    const std::vector<std::string> expected = {
        "run Gauge_Initialize", // start: the Initialize scripts, then one update pass
        "run Gauge_PumpData",
        "var 105 7",
        "var 32  two words  ",
        "var 105 42",
        "var 32 line\\none\\\\",
        "var 7 0",
        "run Gauge_PumpData",
        "record 1", // nothing window-backed: nothing written, nothing stored
    };
    EXPECT_EQ(m_out, expected);
}

TEST_F(Session, PropertiesAndMethodsByNameAsScriptsCallThem)
{
    Write("form", TwoObjects());
    // Move adds its arguments to the position: Left 20 plus 5 gives 25, and Top 10 plus 0x5 gives
    // 15. Tag values keep their kind when read back.
    ASSERT_EQ(Run("start\n"
                  "get Gauge Left\n"
                  "put Gauge Left 20\n"
                  "call Gauge Move 5 0x5\n"
                  "get Gauge Left\n"
                  "get Gauge Top\n"
                  "put Gauge Tag 1e300\n"
                  "get Gauge Tag\n"
                  "put Gauge Tag nan\n"
                  "get Gauge Tag\n"
                  "put Gauge Tag two words\\r\\n and a \\\\\n"
                  "get Gauge Tag\n"
                  "put Gauge Tag 0.25\n"
                  "get Gauge Tag\n"
                  "put Gauge Tag 3000000000\n"
                  "get Gauge Tag\n"
                  "put Gauge Tag 0xFFFFFFFF\n"
                  "get Gauge Tag\n"
                  "get Gauge NoSuchProperty\n"
                  "call Pipe Move\n"),
              0)
        << m_err;
    // A 0xFFFFFFFF Tag comes back as -1 because it is stored in 32 bits, while 3000000000 does not
    // fit and is kept as a double. Failures print the name and the returned code in hex.
    const std::vector<std::string> expected = {
        "run Gauge_Initialize",
        "run Gauge_PumpData",
        "Gauge.Left = 10",
        "Gauge.Left = 25",
        "Gauge.Top = 15",
        "Gauge.Tag = 1e+300",
        "Gauge.Tag = nan",
        "Gauge.Tag = two words\\r\\n and a \\\\",
        "Gauge.Tag = 0.25",
        "Gauge.Tag = 3000000000", // beyond 32 bits: a double
        "Gauge.Tag = -1",         // a bit pattern
        "Gauge.NoSuchProperty failed 0x80020006",
        "Pipe.Move failed 0x8002000E",
    };
    EXPECT_EQ(m_out, expected);
}

TEST_F(Session, HitFindsTheFirstObjectInListOrder)
{
    Write("form", TwoObjects());
    // (20, 20) is in Gauge only, (50, 50) is in both, (100, 70) is in Pipe only, (190, 110) is on
    // the 200 by 120 page but in no object, and (-5, -5) is off the page.
    ASSERT_EQ(Run("start\nhit 20 20\nhit 50 50\nhit 100 70\nhit 190 110\nhit -5 -5\n"), 0) << m_err;
    EXPECT_EQ(m_out, (std::vector<std::string>{"run Gauge_Initialize", "run Gauge_PumpData", "hit Gauge",
                                               "hit Gauge", "hit Pipe", "hit none", "hit none"}));
}

TEST_F(Session, RenderPaintsThePageAtTheSessionsZoom)
{
    Write("form", FormBodyOf(kPageColour, 200, 120));
    const std::string out = Path("page.png").toStdString();
    // At 50 % the 200 by 120 page renders as 100 by 60. Pixel (50, 30) is its centre, and the mask
    // drops the alpha byte before comparing with the page colour.
    ASSERT_EQ(Run("start\nrender " + out + "\n", {"--zoom", "50"}), 0) << m_err;
    const QImage page(QString::fromStdString(out));
    EXPECT_EQ(page.size(), QSize(100, 60));
    EXPECT_EQ(page.pixel(50, 30) & 0xFFFFFF, 0x996633u);
}

TEST_F(Session, ABadLineStopsTheSessionWithItsNumber)
{
    Write("form", TwoObjects());
    struct Case
    {
        std::string session;
        const char* says;
    };
    const Case cases[] = {
        {"frobnicate\n", ":1: unknown command frobnicate"},
        {"start\nstart\n", ":2: start comes before start"},
        {"pump\n", ":1: pump needs start first"},
        {"start\nbase 3\n", ":2: base comes before start"},
        {"var 5 float 1\n", "TYPE is bool, double, dword, long or string"},
        {"var 0 long 1\n", "ID must be a number from 1 to 0xFFFF"},
        {"var 70000 long 1\n", "ID must be a number from 1 to 0xFFFF"},
        {"var 5 long mask x 1\n", "mask takes a number"},
        {"var 5 string a\\qb\n", "unknown escape \\q"},
        {"var 5 string ends\\\n", "lone \\"},
        {"start\nvar 9\n", ":2: no variable 9"},
        {"start\nget Nobody Left\n", "no object is named Nobody"},
        {"start\nget Gauge\n", "usage: get OBJ PROP"},
        {"start\nhit 1\n", "usage: hit X Y"},
        {"start\nhit 1 y\n", "hit takes two numbers"},
        {"start\nhotspot Gauge 27932 upper\n", "Gauge has no hot spot 27932"},
        {"start\nhotspot Gauge 27932 middle\n", "the half is upper or lower"},
        {"start\nrender /no/such/folder/x.png\n", "cannot write"},
        {"base 0x10000\n", "base takes a number from 0 to 0xFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session);
        // Run rewrites the session file for every case, so nothing carries over from one case to
        // the next.
        EXPECT_EQ(Run(c.session), 2);
        EXPECT_NE(m_err.find(c.says), std::string::npos) << m_err;
        // Every message is prefixed by "qxform: " and the session file's path, which puts the line
        // number right after the path.
        EXPECT_NE(m_err.find("qxform: " + Path("session").toStdString() + ":"), std::string::npos) << m_err;
    }
    // What ran before the bad line was printed.
    EXPECT_EQ(Run("start\nhit 20 20\nnonsense\n"), 2);
    EXPECT_EQ(m_out, (std::vector<std::string>{"run Gauge_Initialize", "run Gauge_PumpData", "hit Gauge"}));
}

TEST_F(Session, ArgumentsAndFormsThatCannotBeRead)
{
    const Bytes form = TwoObjects();
    // Keeping only the first 40 bytes of a valid form produces a file that ends partway through a
    // record.
    Write("cut", Bytes(form.begin(), form.begin() + 40));
    EXPECT_EQ(Run("start\n", {}, "cut"), 2);
    EXPECT_NE(m_err.find("the form ends too early"), std::string::npos) << m_err;
    EXPECT_EQ(Run("start\n", {"--zoom", "5"}), 2);
    EXPECT_NE(m_err.find("--zoom takes a percentage"), std::string::npos) << m_err;
    // No command, or one the tool has not: the message names the five it has.
    const struct
    {
        QStringList args;
        const char* says;
    } commands[] = {
        {{}, "qxform: no command: the command is session, modal, program, dump or make\n"},
        {{"render", Path("form"), Path("session")},
         "qxform: unknown command render: the command is session, modal, program, dump or make\n"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.says);
        QProcess p;
        // Without a command, or with an unknown one, the process must exit 2 and start its error
        // output with the exact message, followed by the usage text.
        p.start(QXFORM_PROGRAM, c.args);
        p.waitForFinished(120000);
        EXPECT_EQ(p.exitCode(), 2);
        const std::string err = QString::fromUtf8(p.readAllStandardError()).toStdString();
        EXPECT_EQ(err.rfind(c.says, 0), 0u) << err;
        EXPECT_NE(err.find("usage: qxform session"), std::string::npos) << err;
    }
}

// ---- In process: what the stage reports becomes the session's lines

class SessionLines : public ::testing::Test
{
protected:
    // The suite needs a single QApplication, so one is created only if no other suite has made it,
    // on the offscreen platform. argc and argv are static because QApplication keeps references to
    // them for its whole life.
    static void SetUpTestSuite()
    {
        if (QApplication::instance() == nullptr) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "qxform_tests";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
#ifdef QX_HAVE_VIEWER_OBJECTS
        // The captions that name procedures, as the program has them.
        InstallViewerResources("ENU");
#endif
    }
    // Every test starts from the TwoObjects form written into its own temporary folder, with the
    // options pointing at that file.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_options.form = m_dir.filePath("form").toStdString();
        const Bytes form = TwoObjects();
        QFile file(QString::fromStdString(m_options.form));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(form.data()), qint64(form.size()));
    }
    // The session writes into m_file through stdio, so the stream is flushed and rewound before
    // reading from the start. Each line has its trailing newline removed.
    std::vector<std::string> Lines()
    {
        std::fflush(m_file);
        std::rewind(m_file);
        std::vector<std::string> lines;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, m_file) != nullptr) {
            std::string line(buffer);
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    // m_file stays open for the whole test, so any session writing to it must be destroyed first;
    // the test's local unique_ptr goes before this destructor runs.
    ~SessionLines() override
    {
        std::fclose(m_file);
    }

    QTemporaryDir m_dir;
    qxform::Options m_options;
    FILE* m_file = std::tmpfile();
};

TEST_F(SessionLines, WritesStoresRunsAndGotos)
{
    // CSession prints its lines to the FILE it is given, and Load must succeed before Run.
    auto session = std::make_unique<qxform::CSession>(m_file);
    std::string error;
    ASSERT_TRUE(session->Load(m_options, error)) << error;
    // "set 5 3" is the session's own change, so it adds no write line, and start adds the two run
    // lines.
    session->Run({"var 5 long mask 0x6 1", "var 6 string", "start", "set 5 3"});
    // Later objects write through their variables, the server stores groups, buttons go to
    // forms: as the stand-in hears them. The session's own sets are no writes.
    CFormStage& stage = session->GetStage();
    // Changes made directly on the stage's server and view are reported as lines. Strings are
    // escaped as in the session, the group number is printed in hex, and TRUE is printed as 1 in
    // the goto line.
    stage.m_server.Get(5)->SetDouble(9);
    stage.m_server.Get(6)->SetString("a\nb\\");
    stage.m_server.StoreGroup(4, FALSE);
    stage.m_view.GoToForm("Other form.dfn", TRUE, 2);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"run Gauge_Initialize", "run Gauge_PumpData", "write 5 9",
                                        "write 6 a\\nb\\\\", "store 0x4", "goto Other form.dfn 1 2"}));
}

} // namespace
