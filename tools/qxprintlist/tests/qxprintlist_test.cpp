// qxprintlist run as a program: the sample list to PNG pages and to a PDF file, and the
// statuses of a bad list, a bad argument and an output that cannot be written.
#include <QImage>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct SRun
{
    int status = -1;
    std::string out; // standard output and error together
};

SRun RunTool(const std::string& arguments)
{
    std::string command =
        "QT_QPA_PLATFORM=offscreen " + std::string(QXPRINTLIST_PROGRAM) + " " + arguments + " 2>&1";
    SRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        run.out.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class QxPrintList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qxprintlist-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string Write(const char* name, const std::string& text)
    {
        std::string path = m_dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    std::string m_dir;
};

const std::string kSample = std::string(QXPRINTLIST_SAMPLES) + "/alarms.txt";

TEST_F(QxPrintList, PrintsTheSampleToPngPagesAndToAPdfFile)
{
    SRun png =
        RunTool(kSample + " '" + m_dir + "/page%d.png' --dpi 72 --title Alarms --at 2026-12-13T08:15:02");
    EXPECT_EQ(png.status, 0) << png.out;
    EXPECT_NE(png.out.find("pages 1\n"), std::string::npos) << png.out;
    QImage page(QString::fromStdString(m_dir + "/page1.png"));
    EXPECT_EQ(page.size(), QSize(595, 842)) << "A4 at 72 dpi";
    SRun pdf = RunTool(kSample + " " + m_dir + "/list.pdf --landscape --row-lines 1 --autosize");
    EXPECT_EQ(pdf.status, 0) << pdf.out;
    EXPECT_TRUE(std::filesystem::exists(m_dir + "/list.pdf"));
    SRun version = RunTool("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("qxprintlist ", 0), 0u);
}

TEST_F(QxPrintList, BadListsAndArgumentsAreRefused)
{
    struct SCase
    {
        const char* list;
        const char* arguments;
        int status;
        const char* says;
    };
    const SCase cases[] = {
        {"column\tTag\t100\tleft\nrow\tA\tB\n", "", 2, ":2: more cells than columns"},
        {"# rows first\nrow\tA\n", "", 2, ":2: a row before any column"},
        {"column\tTag\twide\tleft\n", "", 2, ":1: the width is not a number"},
        {"column\tTag\t100\tmiddle\n", "", 2, ":1: the alignment is"},
        {"colum\tTag\t100\tleft\n", "", 2, ":1: a line is a column"},
        {"column\tTag\t100\tleft\n", "--dpi 20", 2, "--dpi"},
        {"column\tTag\t100\tleft\n", "--fonts 10,12", 2, "--fonts"},
        {"column\tTag\t100\tleft\n", "--at 2026-02-30T00:00:00", 2, "--at"},
        {"column\tTag\t100\tleft\n", "--footer 2", 2, "--footer"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.says);
        std::string list = Write("list.txt", c.list);
        SRun run = RunTool(list + " " + m_dir + "/out.pdf " + c.arguments);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        EXPECT_FALSE(std::filesystem::exists(m_dir + "/out.pdf"));
    }
    SRun output = RunTool(kSample + " " + m_dir + "/out.png");
    EXPECT_EQ(output.status, 2) << "PNG pages need their numbers' place";
    SRun unwritable = RunTool(kSample + " '" + m_dir + "/no/such/folder/p%d.png'");
    EXPECT_EQ(unwritable.status, 1) << unwritable.out;
}

} // namespace
