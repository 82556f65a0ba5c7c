// qxprintlist run as a program: the sample list to PNG pages and to a PDF file, and the
// statuses of a bad list, a bad argument and an output that cannot be written (with the reason); a list of 20000
// rows: its pages' size, a range of them, the selected rows, its progress and a stop; margins.
#include "../../common/tests/toolrun.h"

#include <QImage>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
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
        {"column\tTag\t100\tleft\n", "--pages 5-2", 2, "--pages takes"},
        {"column\tTag\t100\tleft\n", "--pages 0-2", 2, "--pages takes"},
        {"column\tTag\t100\tleft\n", "--selected 3,x", 2, "--selected takes"},
        {"column\tTag\t100\tleft\n", "--margin 101", 2, "--margin takes"},
        {"column\tTag\t100\tleft\n", "--frobnicate 1", 2, "unknown option --frobnicate"},
        // As --pages does: what was asked and what the list has.
        {"column\tTag\t100\tleft\nrow\tA\nrow\tB\nrow\tC\nrow\tD\n", "--selected 5", 2,
         "qxprintlist: --selected 5 asks for rows past the list's last: it has 4 rows"},
        {"column\tTag\t100\tleft\nrow\tA\nrow\tB\nrow\tC\nrow\tD\n", "--selected 2,6-9", 2,
         "qxprintlist: --selected 6-9 asks for rows past the list's last: it has 4 rows"},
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
}

TEST_F(QxPrintList, AnOutputThatCannotBeWrittenIsToldWithItsReason)
{
    // A link to /dev/full refuses every write (the device itself is never given: a writer that
    // replaced its file would replace the device); the link is written through, not replaced.
    const std::string full = m_dir + "/full.pdf";
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    struct SCase
    {
        std::string output;
        std::string says;
    };
    const SCase cases[] = {
        {full, "qxprintlist: cannot write " + full + ": There is not enough space on the disk.\n"},
        {m_dir + "/no/folder/list.pdf",
         "qxprintlist: cannot write " + m_dir + "/no/folder/list.pdf: The file or device was not found.\n"},
        {m_dir + "/no/folder/p%d.png",
         "qxprintlist: cannot write " + m_dir + "/no/folder/p%d.png: The file or device was not found.\n"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.output);
        SRun run = RunTool(kSample + " '" + c.output + "'");
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("pages "), std::string::npos) << "nothing told as printed\n" << run.out;
        EXPECT_EQ(run.out.find("QPainter"), std::string::npos) << run.out;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(full));
}

// A list like an alarm list: a time, a tag, a state and a message, `rows` rows.
std::string LongList(int rows)
{
    std::string list = "column\tTime\t120\tleft\ncolumn\tTag\t80\tleft\ncolumn\tState\t90\tcenter\n"
                       "column\tMessage\t250\tleft\n";
    for (int r = 0; r < rows; ++r) {
        char row[200];
        std::snprintf(row, sizeof row,
                      "row\t%02d/%02d/26  %02d:%02d:%02d\tPT-%03d\t%s\tPressure %d high in the inlet "
                      "manifold of line %d\n",
                      1 + r % 28, 1 + r / 28 % 12, r / 3600 % 24, r / 60 % 60, r % 60, r % 500,
                      r % 3 ? "Ack" : "Unack", r, r % 7);
        list += row;
    }
    return list;
}

struct SToolLines
{
    int status = -1;
    std::vector<std::string> lines;
    bool Has(const std::string& prefix) const
    {
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
};

// Runs qxprintlist with its lines collected.
SToolLines RunLines(const std::vector<std::string>& args)
{
    tooltest::SToolRun run =
        tooltest::RunTool(QXPRINTLIST_PROGRAM, args, {{"QT_QPA_PLATFORM", "offscreen"}}, "", {}, 300000);
    return {run.status, run.lines};
}

// Pages of a list of 20000 rows are text, not pictures: a few kilobytes each, so that the whole
// list (some 300 pages) stays within a few megabytes. A range of pages is printed (a sanitizer
// build draws a page in a fraction of a second; the whole list would take minutes), each page
// said as it is done; the pages are text and rules (no picture in the file).
TEST_F(QxPrintList, PagesOfALongListStayWithinTheirBudget)
{
    const std::string list = Write("long.txt", LongList(20000));
    const std::string pdf = m_dir + "/long.pdf";
    SToolLines run = RunLines({list, pdf, "--title", "Alarms", "--pages", "150-157"});
    ASSERT_EQ(run.status, 0);
    int total = 0;
    for (const std::string& line : run.lines)
        if (line.rfind("page 1 of ", 0) == 0)
            total = std::atoi(line.c_str() + 10);
    EXPECT_EQ(total, 8);
    EXPECT_TRUE(run.Has("page 8 of 8"));
    EXPECT_TRUE(run.Has("pages 8"));
    std::ifstream file(pdf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.rfind("%PDF", 0), 0u);
    // Eight pages, a font embedded once: within 12 KB a page once the font is paid for.
    EXPECT_LT(bytes.size(), size_t(60 * 1024 + 8 * 12 * 1024)) << bytes.size();
    EXPECT_EQ(bytes.find("/Subtype /Image"), std::string::npos) << "a page went as a picture";
    EXPECT_NE(bytes.find("/FontFile2"), std::string::npos) << "the text is text";
}

// Pages 3 and 4 of a list are the same pictures as those of the whole list; selected rows print
// as a list of those rows alone.
TEST_F(QxPrintList, ARangeOfPagesAndTheSelectedRows)
{
    const std::string list = Write("list.txt", LongList(200));
    auto print = [&](const std::string& list, const std::string& name, std::vector<std::string> more) {
        std::vector<std::string> args{list,   m_dir + "/" + name + "%d.png", "--dpi", "72",
                                      "--at", "2026-12-13T08:15:02"};
        args.insert(args.end(), more.begin(), more.end());
        return RunLines(args);
    };
    SToolLines whole = print(list, "whole", {});
    ASSERT_EQ(whole.status, 0);
    ASSERT_TRUE(whole.Has("pages "));
    SToolLines range = print(list, "range", {"--pages", "3-4"});
    ASSERT_EQ(range.status, 0);
    EXPECT_TRUE(range.Has("pages 2"));
    auto image = [&](const std::string& name) { return QImage(QString::fromStdString(m_dir + "/" + name)); };
    EXPECT_FALSE(image("range1.png").isNull());
    EXPECT_TRUE(image("range1.png") == image("whole3.png"));
    EXPECT_TRUE(image("range2.png") == image("whole4.png"));
    EXPECT_TRUE(image("range3.png").isNull());
    // A range past the last page prints nothing and says the range and the pages the list
    // makes; a range that begins at the last page prints that page alone.
    std::string pages;
    for (const std::string& line : whole.lines)
        if (line.rfind("pages ", 0) == 0)
            pages = line.substr(6);
    ASSERT_GT(std::atoi(pages.c_str()), 4);
    struct SPast
    {
        std::string range;
        int status;
        std::string said;
    };
    const SPast pasts[] = {
        {"90-95", 2,
         "qxprintlist: --pages 90-95 asks for pages past the list's last: it makes " + pages + " pages"},
        {pages + "-" + pages + "0", 0, "pages 1"},
    };
    for (const SPast& p : pasts) {
        std::filesystem::remove(m_dir + "/past1.png");
        const tooltest::SToolRun past = tooltest::RunToolWithErrors(
            QXPRINTLIST_PROGRAM,
            {list, m_dir + "/past%d.png", "--dpi", "72", "--at", "2026-12-13T08:15:02", "--pages", p.range},
            {{"QT_QPA_PLATFORM", "offscreen"}}, 300000);
        EXPECT_EQ(past.status, p.status) << p.range;
        EXPECT_TRUE(past.Has(p.said)) << p.range << ": " << past.Text();
        EXPECT_EQ(image("past1.png").isNull(), p.status != 0) << p.range;
        EXPECT_TRUE(image("past2.png").isNull()) << p.range;
    }

    // Rows 2, 5 and 6 selected: the same page as a list of those rows alone.
    std::string alone = "column\tTime\t120\tleft\ncolumn\tTag\t80\tleft\ncolumn\tState\t90\tcenter\n"
                        "column\tMessage\t250\tleft\n";
    const std::string all = LongList(200);
    size_t line = 0;
    for (size_t at = 0; at < all.size(); at = all.find('\n', at) + 1) {
        if (all.compare(at, 4, "row\t") != 0)
            continue;
        ++line;
        if (line == 2 || line == 5 || line == 6)
            alone += all.substr(at, all.find('\n', at) - at + 1);
    }
    SToolLines selected = print(list, "selected", {"--selected", "2,5-6"});
    ASSERT_EQ(selected.status, 0);
    SToolLines three = print(Write("three.txt", alone), "three", {});
    ASSERT_EQ(three.status, 0);
    EXPECT_TRUE(selected.Has("pages 1"));
    EXPECT_TRUE(image("selected1.png") == image("three1.png"));
}

// A stop (SIGINT, as Ctrl-C) ends a long print at the next page: nothing of it is left. Some
// seventy pages: the stop comes long before the last.
TEST_F(QxPrintList, AStopEndsThePrintAndLeavesNothing)
{
    const std::string list = Write("long.txt", LongList(4000));
    const std::string pdf = m_dir + "/stopped.pdf";
    pid_t pid = 0;
    const auto started = std::chrono::steady_clock::now();
    tooltest::SToolRun run =
        tooltest::RunTool(QXPRINTLIST_PROGRAM, {list, pdf}, {{"QT_QPA_PLATFORM", "offscreen"}}, "",
                          {{"page 2 of ", [&] { kill(pid, SIGINT); }, ""}}, 300000, &pid);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.status, 3);
    EXPECT_FALSE(std::filesystem::exists(pdf));
    int pages = 0;
    for (const std::string& line : run.lines)
        pages += line.rfind("page ", 0) == 0;
    EXPECT_GE(pages, 2);
    EXPECT_LT(pages, 10) << "the print went on after the stop";
    EXPECT_LT(took, std::chrono::minutes(4));
}

// Nothing is printed nearer the paper's edges than the margin (10 mm unless asked): at 72 dpi,
// 28 pixels.
TEST_F(QxPrintList, MarginsKeepThePrintFromThePapersEdges)
{
    auto inkBounds = [](const QImage& page) {
        QRect bounds;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if ((page.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                    bounds |= QRect(x, y, 1, 1);
        return bounds;
    };
    for (const char* margin : {"", "0", "20"}) {
        SCOPED_TRACE(margin);
        const std::string name = std::string("margin") + margin + "_";
        std::vector<std::string> args{kSample, m_dir + "/" + name + "%d.png", "--dpi", "72"};
        if (*margin)
            args.insert(args.end(), {"--margin", margin});
        SToolLines run = RunLines(args);
        ASSERT_EQ(run.status, 0);
        QImage page(QString::fromStdString(m_dir + "/" + name + "1.png"));
        ASSERT_FALSE(page.isNull());
        const QRect ink = inkBounds(page);
        const int mm = *margin ? std::atoi(margin) : 10;
        const int least = mm * 72 * 10 / 254;
        EXPECT_GE(ink.left(), least);
        EXPECT_GE(ink.top(), least);
        EXPECT_LE(ink.right(), page.width() - 1 - least);
        EXPECT_LE(ink.bottom(), page.height() - 1 - least);
        if (mm == 0) {
            EXPECT_LT(ink.left(), 3) << "the title band's frame begins at the edge";
        } else {
            EXPECT_LT(ink.left(), least + 3) << "and at the margin";
        }
    }
}

} // namespace
