// qxchart run as a program: its pictures, reports, events and refusals.
#include "chartscript.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <sstream>

namespace {

// status stays -1 unless the process reports an exit code; out and err are the captured standard
// output and standard error.
struct Outcome
{
    int status = -1;
    QString out, err;
};

class Qxchart : public ::testing::Test
{
protected:
    // Writes the script to the temporary directory and puts its path and out.png after the given
    // arguments, so "--events" comes first, as main expects. The process may run for up to 120
    // seconds.
    Outcome Start(const QByteArray& script, QStringList arguments = {})
    {
        QFile file(dir.filePath("script.txt"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        arguments << file.fileName() << dir.filePath("out.png");
        QProcess process;
        process.start(QXCHART_PROGRAM, arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        return Outcome{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                       QString::fromUtf8(process.readAllStandardError())};
    }
    // Empty lines are dropped, which also discards the one after the final '\n'.
    QStringList Lines(const QString& text) { return text.split('\n', Qt::SkipEmptyParts); }
    QTemporaryDir dir;
};

// The "size" line produces the first Resize. A drag down-right zooms, a drag back up-left undoes
// the zoom, and with zoom off a right-button drag scrolls.
TEST_F(Qxchart, DragsZoomUndoAndScrollWithTheirEvents)
{
    Outcome run = Start("size 400 300\n"
                        "panel FFFFFF 10 10 10 10\n"
                        "bottom 2026-01-01T00:00:00 2026-01-01T01:00:00 000000\n"
                        "series left 0000FF 1 line\n"
                        "ramp 0 2026-01-01T00:00:00 60 61 0 1\n"
                        "report\n"
                        "mouse down left 100 100\n"
                        "mouse move left 200 150\n"
                        "mouse up left 200 150\n"
                        "report\n"
                        "mouse down left 200 150\n"
                        "mouse up left 100 100\n"
                        "report\n"
                        "zoom off\n"
                        "mouse down left 100 100\n"
                        "mouse up left 200 150\n"
                        "mouse down right 200 150\n"
                        "mouse move right 240 150\n"
                        "mouse up right 240 150\n"
                        "report\n",
                        {"--events"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QStringList lines = Lines(run.out);
    // The plot is 40..360 wide: pixel 100 is 11:15 into the hour, 200 is 30:00.
    const QStringList expected = {
        "Resize",
        "plot 40 30 360 LOWER",
        "bottom 2026-01-01T00:00:00.000 2026-01-01T01:00:00.000",
        "MouseDown 1 0 100 100",
        "MouseMove 0 200 150",
        "Zoom",
        "MouseUp 1 0 200 150",
        "plot 40 30 360 LOWER",
        "bottom 2026-01-01T00:11:15.000 2026-01-01T00:30:00.000",
        "MouseDown 1 0 200 150",
        "UndoZoom",
        "MouseUp 1 0 100 100",
        "plot 40 30 360 LOWER",
        "bottom 2026-01-01T00:00:00.000 2026-01-01T01:00:00.000",
        "MouseDown 1 0 100 100",
        "MouseUp 1 0 200 150",
        "MouseDown 2 0 200 150",
        "MouseMove 0 240 150",
        "Scroll",
        "MouseUp 2 0 240 150",
        "plot 40 30 360 LOWER",
        "bottom 2025-12-31T23:52:30.000 2026-01-01T00:52:30.000",
        "AfterDraw",
    };
    ASSERT_EQ(lines.size(), expected.size()) << run.out.toStdString();
    // The plot's bottom edge is not fixed here. It is taken from the first plot line, and every
    // later report must show the same value.
    QString lower = lines.value(1).section(' ', 4);
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i].toStdString(), QString(expected[i]).replace("LOWER", lower).toStdString()) << i;
    QImage picture(dir.filePath("out.png"));
    EXPECT_EQ(picture.size(), QSize(400, 300));
}

TEST_F(Qxchart, ReportsCustomAxesAndDrawsTheSample)
{
    QFile sample(QXCHART_SAMPLES_DIR "/trend.txt");
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    Outcome run = Start(sample.readAll());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QStringList lines = Lines(run.out);
    // The six lines are the plot, the bottom axis and one line per custom axis in the sample, so
    // lines[4] is axis 2.
    ASSERT_EQ(lines.size(), 6);
    QStringList plot = lines[0].split(' ');
    int left = plot[1].toInt(), top = plot[2].toInt(), right = plot[3].toInt(), bottom = plot[4].toInt();
    // Integer percentages of the 640-pixel width: the left margin is 6 %, giving 38, and the right
    // margin is 13 %, giving 640 - 83 = 557.
    EXPECT_EQ(left, 640 * 6 / 100);
    EXPECT_EQ(right, 640 - 640 * 13 / 100);
    // Axis 2: a band from 79 to 96 % of the plot's height on the right edge.
    QStringList band = lines[4].split(' ');
    EXPECT_EQ(band[0], "axis");
    // The fields are "axis", index, minimum, maximum, position, upper row and lower row, so
    // band[4] is the position.
    EXPECT_EQ(band[4].toInt(), right);
    EXPECT_EQ(band[5].toInt(), qRound(top + (bottom - top) * 0.79));
    EXPECT_EQ(band[6].toInt(), qRound(top + (bottom - top) * 0.96));
    QImage picture(dir.filePath("out.png"));
    ASSERT_EQ(picture.size(), QSize(640, 400));
    // The mask drops the alpha byte of QImage::pixel. The corner shows the panel colour, and the
    // middle of the bottom edge is the black time axis.
    EXPECT_EQ(picture.pixel(2, 2) & 0xFFFFFF, 0xF0F0F0u);
    EXPECT_EQ(picture.pixel((left + right) / 2, bottom) & 0xFFFFFF, 0u); // the time axis
}

TEST_F(Qxchart, ExportsAndPrintsFromTheScript)
{
    QByteArray script = "size 200 120\nseries left 0000FF 1 line\npoint 0 2026-01-01T00:00:00 1\n"
                        "point 0 2026-01-01T01:00:00 2\n";
    // One export line per format. BMP and JPEG are read back at the chart's size, while WMF, EMF
    // and the printed page only need more than 100 bytes.
    for (const char* kind : {"bmp", "jpeg", "wmf", "emf"})
        script += "export " + QByteArray(kind) + " " + dir.filePath(kind).toUtf8() + "\n";
    script += "print " + dir.filePath("page.pdf").toUtf8() + "\n";
    Outcome run = Start(script);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(QImage(dir.filePath("bmp")).size(), QSize(200, 120));
    EXPECT_EQ(QImage(dir.filePath("jpeg"), "JPEG").size(), QSize(200, 120));
    for (const char* kind : {"wmf", "emf", "page.pdf"})
        EXPECT_GT(QFile(dir.filePath(kind)).size(), 100) << kind;
}

TEST_F(Qxchart, BadLinesAreRefusedWithTheirNumber)
{
    struct Case
    {
        const char* script;
        const char* message;
    };
    // Each message is matched as a substring of standard error, so a case may give only the
    // distinctive part of its message.
    const Case cases[] = {
        {"size 100\n", ":1: size: takes 2 arguments"},
        // Before any series or axis exists the line says so, not that an index must lie from 0 to -1.
        {"size 100 100\n# fine\n\npoint 0 2026-01-01T00:00:00 1\n",
         ":4: point: there is no series yet: declare one with a \"series\" line before this one"},
        {"series left 0000FF 1 line\npoint 1 2026-01-01T00:00:00 1\n",
         ":2: point: the series must be a whole number from 0 to 0"},
        {"series left 0000FF 1 line\npoint 0 2026-02-30T00:00:00 1\n", ":2: point: the time must be"},
        {"series 0 0000FF 1 line\n",
         ":1: series: there is no custom axis yet: declare one with an \"axis\" line before this one"},
        {"axis 0 1 0 0 100 left 000000\nseries 1 0000FF 1 line\n",
         ":2: series: the custom axis must be a whole number from 0 to 0"},
        {"series left 00FF 1 line\n", "a colour is RRGGBB"},
        {"series left 0000FF 1 curve\n", "expected line|stairs|inverted"},
        {"series left 0000FF 1 line\nramp 0 2026-01-01T00:00:00 1 1000001 0 1\n", ":2: ramp: the count"},
        {"scroll 2\n", "the mode is 0, 1 or 3"},
        {"title 000000 \"open\n", "closing quote"},
        {"axis 0 1 0 0 100 left 000000\nseries 0 000000 1 line\npoint 0 2026-01-01T00:00:00 0x10\n",
         ":3: point: the value must be"},
        {"draw\n", ":1: draw: unknown command"},
        {"size 0 0\n", ":1: size: the width must be a whole number from 1 to 4096"},
        {"size 100 0\n", ":1: size: the height must be a whole number from 1 to 4096"},
        // A mark names a point its series has by the end of the script.
        {"series left 0000FF 1 line\nramp 0 2026-01-01T00:00:00 900 17 4.5 0.25\nmark 0 999 x\n",
         ":3: mark: the series 0 has 17 points: no point 999"},
        {"series left 0000FF 1 line\nmark 0 17 x\nramp 0 2026-01-01T00:00:00 900 17 4.5 0.25\n",
         ":2: mark: the series 0 has 17 points: no point 17"},
        {"series left 0000FF 1 line\nseries left 0000FF 1 line\npoint 1 2026-01-01T00:00:00 1\nmark 0 0 x\n",
         ":4: mark: the series 0 has 0 points: no point 0"},
    };
    for (const Case& c : cases) {
        // The old picture is removed first, so a file left by an earlier run cannot mask one
        // written by a refused script.
        QFile::remove(dir.filePath("out.png"));
        Outcome run = Start(c.script);
        // ParseScript refuses the script before the chart is made, so main exits with status 2.
        EXPECT_EQ(run.status, 2) << c.script;
        EXPECT_TRUE(run.err.startsWith("qxchart: ")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("out.png"))) << c.script;
    }
}

TEST(QxchartProgram, AnswersItsVersion)
{
    QProcess process;
    process.start(QXCHART_PROGRAM, {"--version"});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().startsWith("qxchart (Quorix) "));
}

TEST(QxchartTimes, ReadAndWritten)
{
    double date = 0;
    // A time with milliseconds converts to a date value and back to the same text.
    ASSERT_TRUE(qxchart::ParseTime("2026-03-07T09:04:05.250", date));
    EXPECT_EQ(qxchart::TimeText(date), "2026-03-07T09:04:05.250");
    // The bad times: a space in place of 'T', month 13, hour 24, 29 February in a year that is not
    // a leap year, a one-digit millisecond part (21 characters long), and year 99.
    for (const char* bad : {"2026-03-07 09:04:05", "2026-13-07T09:04:05", "2026-03-07T24:00:00",
                            "2025-02-29T00:00:00", "2026-03-07T09:04:05.2", "0099-01-01T00:00:00"})
        EXPECT_FALSE(qxchart::ParseTime(bad, date)) << bad;
    EXPECT_TRUE(qxchart::ParseTime("2024-02-29T00:00:00", date));
}

} // namespace
