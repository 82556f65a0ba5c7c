// qxtrend run as a program: the chart's layout numbers, menus, keys, the stream's pulls and
// the picture, and its refusals.
#include "trendscript.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// status stays -1 unless the process's exit code is stored; lines is standard output split on
// newlines with empty lines dropped, err the whole standard error.
struct TrendOutcome
{
    int status = -1;
    QStringList lines;
    QString err;
};

// Every Run writes the same script.txt in this test's directory, so each run replaces the script
// of the one before.
class Qxtrend : public ::testing::Test
{
protected:
    // Runs the built program as a separate process and returns its status and output; picture adds
    // out.png as the second operand, so the tool writes the chart there.
    TrendOutcome Run(const QByteArray& script, bool picture = false)
    {
        QFile file(dir.filePath("script.txt"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
        // Closing flushes the script to disk before the process reads it.
        file.close();
        QStringList arguments{file.fileName()};
        if (picture)
            arguments << dir.filePath("out.png");
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // TZ=UTC makes the date-times in scripts and reports read as UTC on any machine.
        env.insert("TZ", "UTC");
        // Inserted after TZ, so an extraEnv entry overrides both the system's and TZ.
        for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        // An empty workingDir leaves the process in this process's current directory.
        if (!workingDir.isEmpty())
            process.setWorkingDirectory(workingDir);
        process.start(QXTREND_PROGRAM, arguments);
        // Waits up to two minutes; a timeout only records a failure, and the outcome is still
        // built from what was read.
        EXPECT_TRUE(process.waitForFinished(120000));
        return TrendOutcome{
            process.exitCode(),
            QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
            QString::fromUtf8(process.readAllStandardError())};
    }
    // Reads a sample script from the samples folder; if it cannot be opened, readAll on the closed
    // file gives an empty script.
    static QByteArray Sample(const char* name)
    {
        QFile file(QString(QXTREND_SAMPLES_DIR) + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // Keeps the lines that begin with prefix, in their order; a prefix such as "cursor " with its
    // space leaves out the "cursors" lines.
    static QStringList Starting(const QStringList& lines, const QString& prefix)
    {
        QStringList found;
        for (const QString& line : lines)
            if (line.startsWith(prefix))
                found << line;
        return found;
    }
    QTemporaryDir dir;
    QMap<QString, QString> extraEnv;
    QString workingDir;
};

const QByteArray kTrendChart = "size 600 400\n"
                               "serie a \"A\" analog 1\n"
                               "bottom 2024-03-01T10:00:00 2024-03-01T11:00:00\n"
                               "value 0 2024-03-01T10:00:00 10\n"
                               "value 0 2024-03-01T11:00:00 20\n";

} // namespace

TEST_F(Qxtrend, LayoutOfTheFixture)
{
    TrendOutcome run = Run(Sample("fixture.txt"));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Each report line names a curve by its index and colour.
    EXPECT_EQ(Starting(run.lines, "serie"),
              (QStringList{"serie 0 FF0000", "serie 1 008000", "serie 2 A07000"}));
    QStringList axes = Starting(run.lines, "axis");
    // Asserted before indexing axes[2], so a short list stops the test instead of reading past the
    // end.
    ASSERT_EQ(axes.size(), 3);
    EXPECT_TRUE(axes[0].startsWith("axis 0 0 0 100 left")) << axes[0].toStdString();
    EXPECT_TRUE(axes[1].endsWith("0 100 right")) << axes[1].toStdString();
    EXPECT_EQ(axes[2], "axis 2 0 79 96 right");
    ASSERT_EQ(Starting(run.lines, "bottom").size(), 1);
    EXPECT_EQ(Starting(run.lines, "bottom")[0], "bottom 2024-03-01T10:00:00 2024-03-01T11:00:00 \"c\"");
    QStringList cursors = Starting(run.lines, "cursor");
    ASSERT_EQ(cursors.size(), 2);
    EXPECT_EQ(Starting(run.lines, "values").size(), 3);
}

// Margins read as percent: left, top, right, bottom. For 550 x 400, 33 pixels is 6 % of the width
// and 40 is 10 % of the height; 70 on top is 17.5 %, reported as 18.
TEST_F(Qxtrend, MarginsWithAndWithoutCursorsAndAxes)
{
    struct Case
    {
        QByteArray script;
        QString margins;
    } cases[] = {
        // No analog axis: 33 pixels a side (6 %), 40 on top (10 %).
        {"size 550 400\nreport\n", "margins 6 10 6 0"},
        // Cursors: 70 on top.
        {"size 550 400\ncursors 1\nreport\n", "margins 6 18 6 0"},
        // Only a digital curve: 50 more on the right.
        {"size 550 400\nserie d \"\" digital\nreport\n", "margins 6 10 9 0"},
    };
    // Each case runs as its own process, so no settings carry from one case to the next.
    for (const Case& c : cases) {
        TrendOutcome run = Run(c.script);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(Starting(run.lines, "margins"), QStringList{c.margins}) << c.script.toStdString();
    }
}

TEST_F(Qxtrend, ContextMenuByRightButton)
{
    // Three right-button presses, the middle one dragged 60 pixels before release; the "menu
    // 32780" line answers a menu shown after it. Two menu lines are expected in all, and across
    // both reports one cursor line.
    TrendOutcome run = Run(kTrendChart + "report\n"
                                         "mouse down right 300 200\n"
                                         "mouse up right 300 200\n"
                                         "mouse down right 300 200\n"
                                         "mouse move right 360 200\n"
                                         "mouse up right 360 200\n"
                                         "menu 32780\n"
                                         "mouse down right 300 200\n"
                                         "mouse up right 300 200\n"
                                         "report\n");
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(Starting(run.lines, "menu"),
              (QStringList{"menu 32772 32771 32823 -1", "menu 32772 32771 32823 -1"}));
    EXPECT_EQ(Starting(run.lines, "posted"), QStringList{"posted 0"});
    EXPECT_EQ(Starting(run.lines, "cursor ").size(), 1);
}

TEST_F(Qxtrend, ShiftRightMovesTheCursor)
{
    TrendOutcome run = Run(kTrendChart + "cursors 1\nreport\n"
                                         "key RIGHT shift\nreport\n"
                                         "key RIGHT shift repeat 2\nreport\n"
                                         "key RIGHT shift repeat 2\nkey RIGHT shift repeat 2\n"
                                         "key END\nreport\n");
    // kTrendChart sets no cursors, so "cursors 1" gives the one cursor whose column is followed
    // here.
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QStringList cursors = Starting(run.lines, "cursor ");
    ASSERT_EQ(cursors.size(), 4);
    // Field 2 of a "cursor" line is its column.
    int x0 = cursors[0].split(' ')[2].toInt();
    // One Shift+Right moves 1 column, the first "repeat 2" 10 more (x0 + 11), two more of them 20
    // more (x0 + 31); END before the last report leaves it there.
    EXPECT_EQ(cursors[1].split(' ')[2].toInt(), x0 + 1);
    EXPECT_EQ(cursors[2].split(' ')[2].toInt(), x0 + 11);
    EXPECT_EQ(cursors[3].split(' ')[2].toInt(), x0 + 31);
    // A tracked curve: the cursor jumps to the next point.
    TrendOutcome tracked = Run(kTrendChart + "value 0 2024-03-01T10:30:00 15\ncursors 1\ntrack 0\n"
                                             "key RIGHT shift\nreport\n");
    ASSERT_EQ(tracked.status, 0) << tracked.err.toStdString();
    QStringList at = Starting(tracked.lines, "cursor ");
    ASSERT_EQ(at.size(), 1);
    // Field 3 of a "cursor" line is its time.
    EXPECT_EQ(at[0].split(' ')[3], "2024-03-01T10:30:00");
    EXPECT_EQ(Starting(tracked.lines, "values"), QStringList{"values 0 \"15\" \"\" \"\" \"\" \"\""});
}

TEST_F(Qxtrend, StreamPullWindows)
{
    // Start: the hour and a quarter of it on each side. A step right leaves 12 minutes to the
    // loaded end (under a quarter of the span): one span later. Zooming out leaves 15 minutes to
    // the loaded start, under a quarter of the 66 minutes shown: one span earlier.
    TrendOutcome run = Run("size 600 400\nserie a \"\" analog 7\n"
                           "stream 2024-03-01T10:00:00 2024-03-01T11:00:00\n"
                           "command 32799\n"
                           "command 32803\n"
                           "command 32798\n");
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Each later pull abuts the loaded range: the second starts at 11:15, the old end, and lasts
    // the hour span; the third ends at 09:45, the old start, and lasts 66 minutes, the span then
    // shown.
    EXPECT_EQ(Starting(run.lines, "pull"), (QStringList{"pull 2024-03-01T09:45:00 2024-03-01T11:15:00",
                                                        "pull 2024-03-01T11:15:00 2024-03-01T12:15:00",
                                                        "pull 2024-03-01T08:39:00 2024-03-01T09:45:00"}));
}

TEST_F(Qxtrend, PictureShowsCursorsAndCurvesInTheirSpans)
{
    TrendOutcome run = Run(Sample("fixture.txt"), true);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // The picture is written only because Run was asked for out.png.
    QImage image(dir.filePath("out.png"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 640);
    EXPECT_EQ(image.height(), 400);
    // The cursor lines: a long black run in the reported columns.
    for (const QString& line : Starting(run.lines, "cursor ")) {
        int x = line.split(' ')[2].toInt();
        // Within this loop, run counts consecutive black rows in the column and hides the outcome
        // of the same name.
        int run = 0, longest = 0;
        for (int y = 0; y < image.height(); ++y) {
            run = (image.pixel(x, y) & 0xFFFFFF) == 0 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        // More than 150 black rows in a row in the reported column marks the cursor line.
        EXPECT_GT(longest, 150) << x;
    }
    // The digital curve (ochre) keeps to its band at the bottom; the flow (red) is drawn.
    int red = 0, ochre = 0, ochreHigh = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb p = image.pixel(x, y) & 0xFFFFFF;
            red += p == 0xFF0000;
            if (p == 0xA07000) {
                ++ochre;
                ochreHigh += y < image.height() / 2;
            }
        }
    EXPECT_GT(red, 100);
    EXPECT_GT(ochre, 50);
    EXPECT_EQ(ochreHigh, 0);
}

TEST_F(Qxtrend, BadLinesAreRefused)
{
    struct Case
    {
        QByteArray script;
        QString message;
    } cases[] = {
        {"serie a b analog\n", ":1: serie: no chart yet: a script starts with size"},
        {"size 10 10\nvalue 0 2024-03-01T10:00:00 1\n",
         ":2: value: there is no curve yet: add one with a \"serie\" line before this one"},
        {"size 10 10\ntrack 0\n",
         ":2: track: there is no curve yet: add one with a \"serie\" line before this one "
         "(-1 is none)"},
        {"size 10 10\nserie a b analog\nvalue 1 2024-03-01T10:00:00 1\n",
         ":3: value: the curve must be a whole number from 0 to 0"},
        {"size 10 10\nkey F13\n", ":2: key: unknown key \"F13\""},
        {"size 10 10\nstream 2024-03-01T11:00:00 2024-03-01T10:00:00\n",
         ":2: stream: the start must come before the end"},
        {"size 0 10\n", ":1: size: the width must be a whole number from 1 to 4096"},
        {"size 10 10\ntitle \"open\n", ":2: a text without its closing quote"},
        // The file dialog would add its default extension: another file than the one named.
        {"size 10 10\ndataview export out\n",
         ":2: dataview: out needs an extension: the file dialog adds .txt to a name without one"},
        {"size 10 10\npicture save jpeg /tmp/d.v2/out\n",
         ":2: picture: /tmp/d.v2/out needs an extension: the file dialog adds .bmp to a name without one"},
    };
    // Every case is refused before anything runs: status 2, the message with the line number, and
    // the "qxtrend: " prefix.
    for (const Case& c : cases) {
        TrendOutcome run = Run(c.script);
        EXPECT_EQ(run.status, 2) << c.script.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("qxtrend: ")) << run.err.toStdString();
    }
}

namespace {

TEST_F(Qxtrend, SavedConfigurationLoadsAndACutOneIsRefused)
{
    // Kept as bytes so the path can be spliced into the script's save and load lines.
    const QByteArray config = dir.filePath("chart.cfg").toUtf8();
    TrendOutcome saved =
        Run(kTrendChart + "serie b \"B\" digital 2\ntitle Plant\nsave " + config + "\nreport\n");
    ASSERT_EQ(saved.status, 0) << saved.err.toStdString();
    TrendOutcome loaded = Run("size 600 400\nload " + config + "\nreport\n");
    ASSERT_EQ(loaded.status, 0) << loaded.err.toStdString();
    // A fresh run that only loads must report the same curves and axes as the run that saved.
    EXPECT_EQ(Starting(loaded.lines, "serie"), Starting(saved.lines, "serie"));
    EXPECT_EQ(Starting(loaded.lines, "axis"), Starting(saved.lines, "axis"));

    QFile file(QString::fromUtf8(config));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray whole = file.readAll();
    file.close();
    QFile cut(dir.filePath("cut.cfg"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // The saved configuration minus its last three bytes.
    cut.write(whole.left(whole.size() - 3));
    cut.close();
    TrendOutcome refused = Run("size 600 400\nload " + cut.fileName().toUtf8() + "\n");
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.contains("qxtrend: " + cut.fileName() + ": ")) << refused.err.toStdString();
}

} // namespace

// The window commands: the legend shows the cursors and its columns; the data view's and the
// picture export's dialogs are answered, the file dialog with the name given.
TEST_F(Qxtrend, WindowCommandsDriveTheLegendDataViewAndPictureExport)
{
    // The directory with a trailing slash, so file names can be appended in the script.
    const QByteArray d = dir.path().toUtf8() + "/";
    TrendOutcome run =
        Run(kTrendChart +
            "serie b \"B level\" digital 2\nvalue 1 2024-03-01T10:30:00 1\n"
            "cursors 2\nlegend open\nlegend close\ncursors 0\nlegend open\n"
            "dataview export " +
            d + "rows.txt\ndataview copy " + d + "clip.txt\npicture save jpeg " + d +
            "p.jpg\npicture save bmp " + d + "p.emf\npicture save wmf " + d + "p.wmf\npicture save bmp " + d +
            "p.bmp\npicture save bmp\npicture copy wmf\npicture copy bmp\n");
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList legend = Starting(run.lines, "legend");
    ASSERT_EQ(legend.size(), 3);
    EXPECT_TRUE(legend[0].startsWith("legend \"Legend    C1 : ")) << legend[0].toStdString();
    EXPECT_TRUE(legend[0].contains("  C2 : "));
    // With two cursors the legend has a value column for each, and the Min., Max. and Dif.
    // columns.
    EXPECT_TRUE(legend[0].endsWith(
        "\"Serie\" \"Description\" \"C 1 Value\" \"C2 Value\" \"Min.\" \"Max.\" \"Dif.\""));
    EXPECT_EQ(legend[1], "legend closed");
    // With no cursors only the Serie and Description columns remain.
    EXPECT_EQ(legend[2], "legend \"Legend    \" \"Serie\" \"Description\"");
    EXPECT_EQ(Starting(run.lines, "clipboard"),
              (QStringList{"clipboard text csv", "clipboard wmf", "clipboard dib"}));

    auto read = [&](const char* name) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray rows = read("rows.txt");
    EXPECT_TRUE(rows.startsWith("Time\tDescription\tValue\tUnits\r\n")) << rows.left(60).toStdString();
    // Three rows, two points of curve A and one of B: one CRLF after the header and two between
    // the rows make 3.
    EXPECT_EQ(rows.count("\r\n"), 3) << "after the header and between the three rows, none after the last";
    EXPECT_TRUE(read("clip.txt").startsWith("Time\tDescription\tValue\tUnits\r\n"));
    // Each file in the format its name says, whatever radio button was checked.
    EXPECT_TRUE(read("p.jpg").startsWith("\xFF\xD8\xFF"));
    EXPECT_EQ(read("p.emf").mid(40, 4), QByteArray(" EMF"));
    EXPECT_TRUE(read("p.wmf").startsWith("\xD7\xCD\xC6\x9A"));
    EXPECT_TRUE(read("p.bmp").startsWith("BM"));
}

// A FILE the data view's export, the picture's save or the data view's copy did not write ends
// the run with 1 and the reason, whatever the dialogs said; one that is there is replaced, as the
// script named it.
TEST_F(Qxtrend, AFileTheExportsDidNotWriteIsAFailureWithItsReason)
{
    const QString d = dir.path() + "/";
    // Writing through a link to /dev/full fails for lack of space; folder.txt is a directory;
    // "none" does not exist; script.txt is a plain file, so nothing can lie under it.
    QFile::link("/dev/full", d + "full.txt");
    QFile::link("/dev/full", d + "full.jpg");
    ASSERT_TRUE(QDir().mkpath(d + "folder.txt"));
    const QString notFound = "The file or device was not found.";
    const QString noSpace = "There is not enough space on the disk.";
    struct Case
    {
        QString line;
        QString file;
        QString reason;
    } cases[] = {
        {"dataview export", d + "none/rows.txt", notFound},
        {"picture save bmp", d + "none/p.bmp", notFound},
        {"dataview copy", d + "none/clip.txt", notFound},
        {"dataview export", d + "full.txt", noSpace},
        {"picture save jpeg", d + "full.jpg", noSpace},
        {"dataview copy", d + "full.txt", noSpace},
        {"dataview export", d + "folder.txt", "Access is denied."},
        {"picture save bmp", d + "script.txt/p.bmp", "The path was not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString() + " " + c.file.toStdString());
        const TrendOutcome run = Run(kTrendChart + (c.line + " " + c.file).toUtf8() + "\n");
        EXPECT_EQ(run.status, 1) << run.err.toStdString();
        // section(' ', 0, 0) takes the command's first word, "dataview" or "picture", which starts
        // the message.
        EXPECT_TRUE(run.err.endsWith(":6: " + c.line.section(' ', 0, 0) + ": cannot write " + c.file + ": " +
                                     c.reason + "\n"))
            << run.err.toStdString();
    }
    // The failed writes left the link a link and created no "none" folder.
    EXPECT_TRUE(QFileInfo(d + "full.txt").isSymLink());
    EXPECT_FALSE(QFileInfo::exists(d + "none"));

    // Written again: the file of the run before replaced, the question answered yes.
    for (const char* line : {"dataview export", "picture save bmp"}) {
        // The first letter picks the file: 'd' for the data view's text, otherwise a bitmap.
        const QString file = d + (line[0] == 'd' ? "again.txt" : "again.bmp");
        QFile earlier(file);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();
        const TrendOutcome run = Run(kTrendChart + line + " " + file.toUtf8() + "\n");
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        // The overwrite question is shown, answered yes, and the earlier contents replaced by the
        // export's.
        EXPECT_TRUE(run.lines.contains("msgbox \"" + file + " already exists."))
            << run.lines.join('\n').toStdString();
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        EXPECT_TRUE(earlier.readAll().startsWith(line[0] == 'd' ? "Time\t" : "BM")) << line;
    }
}

// The tool bar's print button prints on the default printer without a dialog: with no system
// printer named, a new PDF in the user's documents folder each time (none replaced), nothing in
// the current folder; a page that cannot be written is said in a box that names where it was to go,
// and ends the run with 1, where and why on standard error.
TEST_F(Qxtrend, PrintButtonReachesTheDefaultPrinterAndAFailureIsSaid)
{
    struct Case
    {
        const char* name;
        bool writable;
    } cases[] = {{"documents", true}, {"blocked", false}};
    // Each case has its own root, so its config, current and documents folders are separate from
    // the other's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = dir.filePath(c.name);
        ASSERT_TRUE(QDir().mkpath(root + "/config"));
        ASSERT_TRUE(QDir().mkpath(root + "/current"));
        // The documents folder where it cannot be made: under a plain file.
        QString documents = root + "/docs";
        if (!c.writable) {
            // Creates an empty plain file; a documents folder under it cannot be created.
            QFile plain(root + "/plain");
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
            documents = root + "/plain/docs";
        }
        QFile dirs(root + "/config/user-dirs.dirs");
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        // XDG_CONFIG_HOME points to this config folder, so its user-dirs.dirs sets the documents
        // folder the print goes to.
        dirs.write("XDG_DOCUMENTS_DIR=\"" + documents.toUtf8() + "\"\n");
        dirs.close();
        // extraEnv and workingDir are members, so they apply to every later Run in this test.
        extraEnv = {{"XDG_CONFIG_HOME", root + "/config"}};
        workingDir = root + "/current";
        // An earlier printout stays as it is.
        if (c.writable) {
            ASSERT_TRUE(QDir().mkpath(documents));
            // Printout.pdf already exists, so the two presses must write "Printout (2).pdf" and
            // "Printout (3).pdf" and leave it alone.
            QFile earlier(documents + "/Printout.pdf");
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        TrendOutcome run = Run(kTrendChart + "button 32820\nbutton 32820\n");
        EXPECT_EQ(run.status, c.writable ? 0 : 1) << run.err.toStdString();
        // Printing must leave the current folder empty.
        EXPECT_TRUE(QDir(workingDir).isEmpty()) << QDir(workingDir).entryList().join(' ').toStdString();
        const QStringList boxes = Starting(run.lines, "msgbox");
        if (c.writable) {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
            QFile earlier(documents + "/Printout.pdf");
            ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
            EXPECT_EQ(earlier.readAll(), QByteArray("earlier"));
            for (const char* name : {"/Printout (2).pdf", "/Printout (3).pdf"}) {
                QFile printed(documents + name);
                ASSERT_TRUE(printed.open(QIODevice::ReadOnly)) << name;
                EXPECT_TRUE(printed.readAll().startsWith("%PDF")) << name;
            }
        } else {
            const QString said =
                "msgbox \"The chart could not be printed on " + documents + "/Printout.pdf.\"";
            EXPECT_EQ(boxes, (QStringList{said}));
            EXPECT_TRUE(run.err.endsWith(":6: button: cannot print on " + documents +
                                         "/Printout.pdf: The path was not found.\n"))
                << run.err.toStdString();
            // The failure created no documents folder.
            EXPECT_FALSE(QFileInfo::exists(documents));
        }
    }
}

// A trend without points shows the current day on its time axis, not the calendar's day zero
// (1899), and its first points scale the axis to themselves.
TEST_F(Qxtrend, AnEmptyTrendShowsTodayUntilItsPointsCome)
{
    // Dates taken before and after the run bracket it, so a run crossing midnight UTC still
    // passes.
    const QDate before = QDateTime::currentDateTimeUtc().date();
    TrendOutcome run = Run("size 600 400\nserie a \"A\" analog 1\nreport\n"
                           "value 0 2024-03-01T10:00:00 10\nvalue 0 2024-03-01T11:00:00 20\nreport\n");
    const QDate after = QDateTime::currentDateTimeUtc().date();
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList bottoms = Starting(run.lines, "bottom ");
    ASSERT_EQ(bottoms.size(), 2) << run.lines.join('\n').toStdString();
    const QStringList empty = bottoms[0].split(' ');
    const QDateTime from = QDateTime::fromString(empty[1], Qt::ISODate);
    const QDateTime to = QDateTime::fromString(empty[2], Qt::ISODate);
    EXPECT_TRUE(from.date() == before || from.date() == after) << bottoms[0].toStdString();
    // The empty axis runs from midnight to the next midnight of that day.
    EXPECT_EQ(from.time(), QTime(0, 0)) << bottoms[0].toStdString();
    EXPECT_EQ(to, from.addDays(1)) << bottoms[0].toStdString();
    // Once points come, the axis takes their own span, 10:00 to 11:00.
    EXPECT_TRUE(bottoms[1].startsWith("bottom 2024-03-01T10:00:00 2024-03-01T11:00:00"))
        << bottoms[1].toStdString();
}
