// qxdraw: the script grammar and its errors, pictures drawn through the drawing layer, and
// the program's exit status and output.
#include "drawscript.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One QGuiApplication for the whole test run, on the offscreen platform so no display is needed;
// RunScript needs it for text.
class QtApplication : public ::testing::Environment
{
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because the application keeps referring to argc and argv for its whole lifetime.
        static int argc = 1;
        static char name[] = "qxdraw_tests";
        static char* argv[] = {name, nullptr};
        m_app = new QGuiApplication(argc, argv);
    }
    void TearDown() override { delete m_app; }

private:
    QGuiApplication* m_app = nullptr;
};

// Registered during static initialisation, so the application exists before any test runs; gtest
// takes ownership of the environment.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplication);

TEST(DrawScript, BadLinesAreReportedWithTheirNumbers)
{
    struct Case {
        std::string script;
        int line;
        const char* message;
    } cases[] = {
        {"", 1, "no size line"},
        {"# only a comment\n", 1, "no size line"},
        {"moveto 1 1\n", 1, "the first call must be size"},
        {"size 10 10\nsize 10 10\n", 2, "size given twice"},
        {"size 0 10\n", 1, "size is 1 to 4096"},
        {"size 5000 10\n", 1, "size is 1 to 4096"},
        {"size 10 10\nfrobnicate 1\n", 2, "unknown call: frobnicate"},
        {"size 10 10\nmoveto 1\n", 2, "missing argument"},
        {"size 10 10\nmoveto 1 2 3\n", 2, "unexpected text: 3"},
        {"size 10 10\nmoveto 1 x\n", 2, "not a number: x"},
        {"size 10 10\nmoveto 1 99999999999\n", 2, "number out of range"},
        {"size 10 10\nmoveto 1 9999999999999\n", 2, "not a number"},
        {"size 10 10\nmoveto 1 2000000\n", 2, "number out of range"},
        {"size 10 10\nbkcolor FFF\n", 2, "not a colour RRGGBB: FFF"},
        {"size 10 10\nbkcolor GG0000\n", 2, "not a colour RRGGBB"},
        {"size 10 10\npen wavy 1 000000\n", 2, "unknown keyword: wavy"},
        {"size 10 10\nbrush hatch 6 000000\n", 2, "hatch style is 0 to 5"},
        {"size 10 10\nbrush solid\n", 2, "missing argument"},
        {"size 10 10\nrop2 17\n", 2, "rop2 is 1 to 16"},
        {"size 10 10\npatblt 0 0 1 1 0xZZ\n", 2, "not a hex value"},
        {"size 10 10\npolygon 1 2 3\n", 2, "points come in pairs"},
        {"size 10 10\npolyline 1 2\n", 2, "at least two points"},
        {"size 10 10\nselect nowhere\n", 2, "unknown bitmap: nowhere"},
        {"size 10 10\nbitmap b 4 4 mono\nbitmap b 4 4 mono\n", 3, "bitmap already defined: b"},
        {"size 10 10\nbitmap screen 4 4 mono\n", 2, "bitmap already defined: screen"},
        {"size 10 10\nbitmap b 4 4 grey\n", 2, "unknown keyword: grey"},
        {"size 10 10\nbitmap 9b 4 4 mono\n", 2, "not a name: 9b"},
        {"size 10 10\nbitmap a 4096 4096 colour\nbitmap b 4096 4096 colour\nbitmap c 4096 4096 colour\n"
         "bitmap d 4096 4096 colour\nbitmap e 1 1 mono\n",
         6, "bitmaps too large"},
        {"size 10 10\nbitblt 0 0 1 1 gone 0 0 0x00CC0020\n", 2, "unknown bitmap: gone"},
        {"size 10 10\nfont -12 400 0 0 0 A face name far longer than thirty-one bytes\n", 2, "face name longer"},
        {"size 10 10\r\n\r\nmoveto 1\r\n", 3, "missing argument"},
        {std::string("size 10 10\nmoveto 1 1\0\n", 23), 2, "a NUL byte"},
    };
    // Every case must fail with the expected line and a message containing the expected text; the
    // script is printed with any mismatch to tell the cases apart.
    for (const Case& c : cases) {
        qxdraw::Script script;
        qxdraw::ParseError error;
        EXPECT_FALSE(qxdraw::ParseScript(c.script, script, error)) << c.script;
        EXPECT_EQ(error.line, c.line) << c.script;
        // Matched as a substring, so messages that go on to quote the offending token still pass.
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.script << " gave " << error.message;
    }
}

// Leading blanks, blank and comment lines, a trailing comment and a CRLF ending are all accepted;
// size is not stored, so three commands remain.
TEST(DrawScript, CommentsBlanksAndTextsAreRead)
{
    qxdraw::Script script;
    qxdraw::ParseError error;
    ASSERT_TRUE(qxdraw::ParseScript("# a picture\n\n  size 20 10   # the surface\r\n"
                                    "TEXTOUT 1 2 Item #3, kept whole\n"
                                    "drawtext 0 0 20 10 0x25 &Ok\n"
                                    "brush null\n",
                                    script, error))
        << error.line << ": " << error.message;
    EXPECT_EQ(script.width, 20);
    EXPECT_EQ(script.height, 10);
    ASSERT_EQ(script.commands.size(), 3u);
    EXPECT_EQ(script.commands[0].name, "textout");
    // The text keeps its '#' and comma, because T takes the rest of the line.
    EXPECT_EQ(script.commands[0].text, "Item #3, kept whole");
    // The 0x-prefixed hex argument lands in numbers after the four coordinates.
    EXPECT_EQ(script.commands[1].numbers[4], 0x25);
    EXPECT_EQ(script.commands[1].text, "&Ok");
    // brush null takes no further arguments and keeps its keyword.
    EXPECT_EQ(script.commands[2].word, "null");
}

QRgb Pixel(const QImage& image, int x, int y)
{
    // Drops the alpha byte so pixels compare as 0xRRGGBB.
    return image.pixel(x, y) & 0xFFFFFF;
}

// Draws on the screen and on a mono bitmap m whose left half is filled black, then copies m onto
// the screen twice.
TEST(DrawScript, RunsOnAWhiteSurfaceWithBitmapsOfItsOwn)
{
    qxdraw::Script script;
    qxdraw::ParseError error;
    ASSERT_TRUE(qxdraw::ParseScript("size 40 20\n"
                                    "pen solid 1 FF0000\n"
                                    "brush solid 0000FF\n"
                                    "rectangle 0 0 10 10\n"
                                    "bitmap m 8 8 mono\n"
                                    "select m\n"
                                    "fillrect 0 0 4 8 000000\n"
                                    "select screen\n"
                                    "textcolor 00FF00\n"
                                    "bkcolor FFFF00\n"
                                    "bitblt 20 0 8 8 m 0 0 0x00CC0020\n"
                                    "stretchblt 30 10 4 4 m 0 0 8 8 0x00CC0020\n"
                                    "setpixel 39 19 123456\n",
                                    script, error));
    QImage picture = qxdraw::RunScript(script);
    ASSERT_EQ(picture.size(), QSize(40, 20));
    EXPECT_EQ(Pixel(picture, 15, 15), 0xFFFFFFu) << "white where nothing is drawn";
    EXPECT_EQ(Pixel(picture, 0, 0), 0xFF0000u) << "the pen";
    EXPECT_EQ(Pixel(picture, 5, 5), 0x0000FFu) << "the brush";
    // Column 10 is just past the rectangle's drawn right edge, so it stays white.
    EXPECT_EQ(Pixel(picture, 10, 5), 0xFFFFFFu) << "the pen stays inside";
    // m's black 0 bits land at columns 20 to 23 in the text colour, and its white 1 bits at 24 to
    // 27 in the background colour.
    EXPECT_EQ(Pixel(picture, 21, 1), 0x00FF00u) << "mono 0 bits take the text colour";
    EXPECT_EQ(Pixel(picture, 25, 1), 0xFFFF00u) << "1 bits the background colour";
    // stretchblt maps m's 8 columns onto 4, so columns 30 and 31 come from the black half and 32
    // and 33 from the white half.
    EXPECT_EQ(Pixel(picture, 30, 10), 0x00FF00u) << "shrunk by half";
    EXPECT_EQ(Pixel(picture, 33, 10), 0xFFFF00u);
    EXPECT_EQ(Pixel(picture, 39, 19), 0x123456u);
}

// Runs the built program on a script written to in.txt in a fresh temporary directory, with
// out.png beside it.
class Program : public ::testing::Test
{
protected:
    int Run(const QString& script, QString* err = nullptr)
    {
        QFile in(m_dir.filePath("in.txt"));
        in.open(QIODevice::WriteOnly);
        in.write(script.toUtf8());
        in.close();
        QProcess p;
        p.start(QXDRAW_PROGRAM, {m_dir.filePath("in.txt"), Out()});
        p.waitForFinished(120000);
        if (err) *err = QString::fromUtf8(p.readAllStandardError());
        // A run that did not exit normally gives -1 instead of an exit code.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QString Out() const { return m_dir.filePath("out.png"); }
    QTemporaryDir m_dir;
};

TEST_F(Program, WritesThePictureOrNothingWithStatusTwo)
{
    ASSERT_EQ(Run("size 8 4\nfillrect 0 0 4 4 FF0000\n"), 0);
    QImage png(Out());
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(8, 4));
    EXPECT_EQ(png.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(png.pixel(5, 0) & 0xFFFFFF, 0xFFFFFFu);
    // Removed so the absence check below sees only what the failing run did.
    QFile::remove(Out());
    QString err;
    EXPECT_EQ(Run("size 8 4\nfillrect 0 0 4 4 FF0000\nellipse 1 2 3\n", &err), 2);
    EXPECT_TRUE(err.contains(":3: missing argument")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(Out())) << "no picture on error";
}

TEST_F(Program, SamplesDrawWithoutErrors)
{
    // Every sample script must draw with status 0 and leave a readable picture.
    for (const QString& name : QDir(QXDRAW_SAMPLES_DIR).entryList({"*.txt"})) {
        QFile sample(QString(QXDRAW_SAMPLES_DIR) + "/" + name);
        ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
        QString err;
        EXPECT_EQ(Run(QString::fromUtf8(sample.readAll()), &err), 0) << name.toStdString() << err.toStdString();
        EXPECT_FALSE(QImage(Out()).isNull()) << name.toStdString();
    }
}

} // namespace
