// qxrender --page on the forms the repository ships: examples/viewer/start.desc made into a whole
// viewer form by qxform make (plain and gzip), read as the viewer's document reads it and painted
// with its three layers' objects.
#include "pagerunner.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The example with its station's port filled in, as run_viewer_demo.sh fills it.
void WriteStartDescription(const QString& path)
{
    QFile in(QStringLiteral(QX_SOURCE_DIR "/examples/viewer/start.desc"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray text = in.readAll();
    text.replace("@MODBUS_PORT@", "5020");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
}

int MakeForm(const QStringList& args)
{
    QProcess make;
    make.start(QXFORM_PROGRAM, QStringList{"make"} + args);
    make.waitForFinished(120000);
    return make.exitStatus() == QProcess::NormalExit ? make.exitCode() : -1;
}

bool IsDark(QRgb pixel)
{
    return qRed(pixel) + qGreen(pixel) + qBlue(pixel) < 200;
}

TEST(MadeForm, TheShippedStartFormPaintsAsMadePlainAndGzip)
{
    QTemporaryDir dir;
    const QString description = dir.filePath("start.desc");
    WriteStartDescription(description);
    for (const bool gzip : {false, true}) {
        SCOPED_TRACE(gzip ? "gzip" : "plain");
        const QString form = dir.filePath(gzip ? "startz.dfn" : "start.dfn");
        ASSERT_EQ(MakeForm(gzip ? QStringList{description, form, "--gzip"} : QStringList{description, form}),
                  0);
        const QImage picture = RenderPage(form, dir.filePath("out.png"));
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), QSize(400, 260)) << "the description's page";
        EXPECT_EQ(picture.pixel(100, 180) & 0xFFFFFF, kGreen) << "the operator's panel";
        EXPECT_EQ(picture.pixel(300, 130) & 0xFFFFFF, kRed) << "the service's panel";
        EXPECT_FALSE(IsDark(picture.pixel(5, 5))) << "the page";
        int titleInk = 0;
        for (int y = 12; y < 38; ++y)
            for (int x = 100; x < 300; ++x)
                titleInk += IsDark(picture.pixel(x, y)) ? 1 : 0;
        EXPECT_GT(titleInk, 40) << "the title's text";
    }
}

// A whole form cut short is refused with the document's reason, status 2 and no picture.
TEST(MadeForm, AMadeFormCutShortIsRefused)
{
    QTemporaryDir dir;
    const QString description = dir.filePath("start.desc");
    WriteStartDescription(description);
    const QString form = dir.filePath("start.dfn");
    ASSERT_EQ(MakeForm({description, form}), 0);
    QFile file(form);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() / 2));
    file.close();
    QString err;
    EXPECT_EQ(RunQxrender({"--page", form, dir.filePath("out.png")}, &err), 2);
    EXPECT_TRUE(err.contains("qxrender: " + form + ": ")) << err.toStdString();
    EXPECT_TRUE(err.contains("the form ends too early")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("out.png")));
}

} // namespace
