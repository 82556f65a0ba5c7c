// qxtrend's `dialog`: the chart's configuration sheet, its colour dialog, axis scale dialog and
// message boxes answered by the script, what is printed for each, and the words it refuses.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Outcome
{
    int status = -1;
    QStringList lines;
    QString err;
};

Outcome RunQxtrend(const QTemporaryDir& dir, const QByteArray& script)
{
    QFile file(dir.filePath("dialogs.txt"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.close();
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "UTC");
    process.setProcessEnvironment(env);
    process.start(QXTREND_PROGRAM, {file.fileName()});
    EXPECT_TRUE(process.waitForFinished(120000));
    QStringList lines;
    // Only what the script asks for: dialogs, boxes and reports.
    for (const QString& line :
         QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        if (!line.startsWith("menu") && !line.startsWith("margins") && !line.startsWith("axis"))
            lines << line;
    return Outcome{process.exitCode(), lines, QString::fromUtf8(process.readAllStandardError())};
}

const QByteArray kChart = "size 600 400\n"
                          "serie a \"A\" analog 1\n"
                          "serie b \"B\" analog 2\n"
                          "bottom 2024-03-01T10:00:00 2024-03-01T11:00:00\n";
// Opens the configuration sheet from the context menu.
const QByteArray kConfigure = "menu 32771\nmouse down right 300 200\nmouse up right 300 200\n";

TEST(QxtrendDialogs, TheSheetIsAnsweredNestedDialogsTooTheRestIsCancelled)
{
    QTemporaryDir dir;
    Outcome run = RunQxtrend(
        dir, kChart +
                 // From moves the time axis minimum; the colour dialog answers inside the sheet;
                 // the curve added is removed again after its box.
                 "dialog Configuration page 0 set 8031 2024-02-29 set 8032 09:30:00 click 8029 page 1 "
                 "click 8049 click 8050 ok\n"
                 "dialog Color set 706 0 set 707 0 set 708 255 ok\n"
                 "dialog \"Remove Serie ?\" ok\n" +
                 kConfigure +
                 // A refused OK lets the actions go on; a dialog nobody answers is cancelled.
                 "dialog Configuration select 8048 1 click 8056 page 0 set 8012 Ignored\n"
                 "dialog 8006 check 8020 0 set 8021 abc ok set 8021 7 ok\n" +
                 kConfigure + kConfigure + "report\n");
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.lines.join("\n").toStdString(),
              "dialog Configuration\ndialog Color\nmsgbox \"Remove Serie ?\"\n"
              "dialog Configuration\ndialog 8006\nmsgbox \"Please enter a number.\"\n"
              "msgbox \"Please enter a number.\"\ndialog Configuration\n"
              "bottom 2024-02-29T09:30:00 2024-03-01T11:00:00 \"c\"\nserie 0 FF0000\nserie 1 008000");
}

TEST(QxtrendDialogs, BadWordsAreRefused)
{
    const char* bad[] = {
        "dialog\n",
        "dialog Configuration page 64\n",
        "dialog Configuration check 8010 2\n",
        "dialog Configuration set 8012\n",
        "dialog Configuration select 8048\n",
        "dialog Configuration click button\n",
        "dialog Configuration press 1\n",
    };
    QTemporaryDir dir;
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        Outcome run = RunQxtrend(dir, kChart + line);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains(":5: dialog: ")) << run.err.toStdString();
    }
}

// An answer naming what its dialog or menu has not fails the run at the answer's line, nothing of
// it taken; an answer nothing asked for is told with its line, the run otherwise as it was.
TEST(QxtrendDialogs, AnswersNamingWhatIsNotThereFailAndUnusedOnesAreTold)
{
    const QString date = "takes a date YYYY-MM-DD or a time hh:mm:ss, not ";
    struct Case
    {
        QByteArray lines; // line 5 on, before the sheet is opened
        int status;
        QString said;
    } cases[] = {
        {"dialog Configuration set 9999 foo ok\n", 1, ":5: dialog: dialog Configuration has no item 9999"},
        {"dialog Configuration click 9999 ok\n", 1, ":5: dialog: dialog Configuration has no item 9999"},
        {"dialog Configuration check 9999 1 ok\n", 1, ":5: dialog: dialog Configuration has no item 9999"},
        {"dialog Configuration select 9999 1 ok\n", 1, ":5: dialog: dialog Configuration has no item 9999"},
        {"dialog Configuration page 9 ok\n", 1, ":5: dialog: dialog Configuration has no page 9"},
        {"dialog Configuration page 0 set 8031 notadate set 8032 09:30:00 click 8029 ok\n", 1,
         ":5: dialog: dialog Configuration has item 8031 " + date + "\"notadate\""},
        {"dialog Configuration page 0 set 8031 2024-02-30 ok\n", 1,
         ":5: dialog: dialog Configuration has item 8031 " + date + "\"2024-02-30\""},
        {"dialog Configuration page 0 set 8032 25:99:00 ok\n", 1,
         ":5: dialog: dialog Configuration has item 8032 " + date + "\"25:99:00\""},
        {"menu 555\n", 1, ":5: menu: the menu has no command 555"},
        {"dialog Nothere ok\n", 0, ":5: dialog: no dialog Nothere showed for this answer"},
        {"menu 32771\nmenu 32771\n", 0, ":6: menu: no menu showed for this answer"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.toStdString());
        Outcome run = RunQxtrend(dir, kChart + c.lines + kConfigure + "report\n");
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("dialogs.txt" + c.said + "\n")) << run.err.toStdString();
    }
}

} // namespace
