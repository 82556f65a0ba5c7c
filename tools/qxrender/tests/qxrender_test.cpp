// qxrender as a user runs it: object archives and picture files drawn to PNG pictures with the
// placement options, and the statuses of what it refuses.
#include "pagerunner.h"
#include "render.h"

#include "model/draw/extdib.h"
#include "model/layers.h"
#include "model/object/hyperob.h"

#include "archive/archive.h"
#include "archive/file.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A 2 x 2 ".bmp" file: red, green / blue, white.
const BYTE kQuad[] = {
    'B',  'M', 70,   0,    0,    0,    0, 0, 0, 0, 54, 0, 0, 0,                          // file header
    40,   0,   0,    0,    2,    0,    0, 0, 2, 0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0, 0, 0, // header ...
    0,    0,   0,    0,    0,    0,    0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0,             // ... its zeros
    0xFF, 0,   0,    0xFF, 0xFF, 0xFF, 0, 0,  // bottom: blue, white
    0,    0,   0xFF, 0,    0xFF, 0,    0, 0}; // top: red, green

// Each test gets its own temporary directory, and every name below resolves inside it, so within
// one test each Run overwrites the same out.png.
class Program : public ::testing::Test
{
protected:
    QString Path(const char* name) const { return m_dir.filePath(name); }
    void Write(const char* name, const void* bytes, size_t size) const { WriteFile(Path(name), bytes, size); }
    // Writes one object as a form file stores it.
    void WriteObject(const char* name, CObject& object) const
    {
        // The file is opened with modeCreate, so an earlier file of the same name is emptied;
        // closing the archive before the file goes out of scope flushes what the archive still
        // holds into it.
        CFile file(Path(name).toUtf8().constData(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        ar.WriteObject(&object);
        ar.Close();
    }
    // Runs the tool in this process; the returned value is its exit status (0 drawn, 2 refused, 1
    // when the picture could not be written), and err, when given, receives the error text.
    int Run(QStringList args, QString* err = nullptr) { return RunQxrender(args, err); }
    // Reopens out.png on every call so it always sees the latest Run, and masks off the alpha byte
    // so pixels compare as 0xRRGGBB.
    QRgb Pixel(int x, int y) const { return QImage(Path("out.png")).pixel(x, y) & 0xFFFFFF; }

    QTemporaryDir m_dir;
};

TEST_F(Program, APictureFileIsDrawnPlacedStretchedTiledOrDimmed)
{
    Write("quad.bmp", kQuad, sizeof kQuad);
    // With no options the 2 x 2 picture lands at 8,8 of an 18 x 18 output (8 + 2 + 8), with the
    // default white around it, as (7,8) shows.
    ASSERT_EQ(Run({Path("quad.bmp"), Path("out.png")}), 0);
    EXPECT_EQ(QImage(Path("out.png")).size(), QSize(18, 18));
    EXPECT_EQ(Pixel(8, 8), 0xFF0000u);
    EXPECT_EQ(Pixel(9, 8), 0x00FF00u);
    EXPECT_EQ(Pixel(8, 9), 0x0000FFu);
    EXPECT_EQ(Pixel(7, 8), 0xFFFFFFu);

    // Stretched to 4 x 4 at the origin, each source pixel covers a 2 x 2 block: (1,1) lies in the
    // red block, (3,3) in the white one, and (5,5) outside the picture on the given background.
    ASSERT_EQ(Run({"--at", "0,0", "--stretch", "4x4", "--back", "000080", Path("quad.bmp"), Path("out.png")}),
              0);
    EXPECT_EQ(Pixel(1, 1), 0xFF0000u);
    EXPECT_EQ(Pixel(3, 3), 0xFFFFFFu);
    EXPECT_EQ(Pixel(5, 5), 0x000080u);

    // (4,4) red and (5,4) green show the tiles repeating with a period of 2; (9,4) shows white, so
    // the tiled area stops before column 9.
    ASSERT_EQ(Run({"--tile", "3,3,9,9", Path("quad.bmp"), Path("out.png")}), 0);
    EXPECT_EQ(Pixel(4, 4), 0xFF0000u);
    EXPECT_EQ(Pixel(5, 4), 0x00FF00u);
    EXPECT_EQ(Pixel(9, 4), 0xFFFFFFu);

    ASSERT_EQ(Run({"--dimmed", "--back", "FFFF00", "--at", "0,0", "--stretch", "8x8", Path("quad.bmp"),
                   Path("out.png")}),
              0);
    // Dimming alternates pixels like a checkerboard: horizontal neighbours differ while diagonal
    // ones match.
    EXPECT_NE(Pixel(0, 0), Pixel(1, 0));
    EXPECT_EQ(Pixel(0, 0), Pixel(1, 1));
}

TEST_F(Program, AnArchiveOfOneObjectIsDrawn)
{
    // An object picture holding its bits, as a bitmap object stores its picture.
    Write("quad.bmp", kQuad, sizeof kQuad);
    CExtDib picture;
    {
        CFile file(Path("quad.bmp").toUtf8().constData(), CFile::modeRead);
        // The inner block closes the source file before the picture is written out again.
        ASSERT_TRUE(picture.LoadFromFile(file, nullptr));
    }
    // Marked embedded so that the archived object carries the picture's bits, not only a reference
    // to the file.
    picture.m_kind = CExtDib::kindEmbedded;
    WriteObject("picture.obj", picture);
    // Placed at 1,1, the source's top-right green pixel lands at (2,1).
    ASSERT_EQ(Run({"--at", "1,1", Path("picture.obj"), Path("out.png")}), 0);
    EXPECT_EQ(Pixel(2, 1), 0x00FF00u);

    // An object that draws nothing of its own gives its bounds' surface.
    CHyperOb object;
    object.SetRect(CRect(10, 10, 40, 30));
    WriteObject("object.obj", object);
    ASSERT_EQ(Run({"--back", "102030", Path("object.obj"), Path("out.png")}), 0);
    // 48 x 38 is the bounds' right and bottom, 40 and 30, plus 8 each, the same margin that puts a
    // picture at 8,8.
    EXPECT_EQ(QImage(Path("out.png")).size(), QSize(48, 38));
    EXPECT_EQ(Pixel(20, 20), 0x102030u);
}

TEST_F(Program, WhatDrawsNothingGivesStatusTwoAndNoPicture)
{
    Write("notes.txt", "just words", 10);
    CLayerFmt layers;
    WriteObject("layers.obj", layers);
    // Only the first 40 bytes of the picture: the header is cut off before any pixel.
    Write("cut.bmp", kQuad, 40);
    struct Case
    {
        QStringList args;
        const char* says;
    };
    const Case cases[] = {
        {{Path("missing.obj"), Path("out.png")}, "neither a picture file nor an archive"},
        {{Path("notes.txt"), Path("out.png")}, "neither a picture file nor an archive"},
        {{Path("layers.obj"), Path("out.png")}, "(CLayerFmt) does not draw"},
        {{Path("cut.bmp"), Path("out.png")}, "no picture could be read"},
        {{"--size", "0x9", Path("notes.txt"), Path("out.png")}, "--size takes WxH"},
        {{"--tile", "5,5,1,1", Path("notes.txt"), Path("out.png")}, "--tile takes"},
        {{"--back", "red", Path("notes.txt"), Path("out.png")}, "--back takes RRGGBB"},
        {{"--frobnicate", "1", Path("notes.txt"), Path("out.png")}, "unknown option"},
        {{Path("notes.txt")}, "a fixture and an output file"},
        {{"--at"}, "--at needs a value"},
    };
    // The test's directory starts empty, so out.png existing after any case would mean a refused
    // run still wrote a picture.
    for (const Case& c : cases) {
        QString err;
        EXPECT_EQ(Run(c.args, &err), 2) << c.says;
        EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
        EXPECT_FALSE(QFile::exists(Path("out.png"))) << c.says;
    }
    Write("quad.bmp", kQuad, sizeof kQuad);
    // The picture draws, but its folder does not exist, so the status is 1 rather than the 2 of a
    // refusal.
    EXPECT_EQ(Run({Path("quad.bmp"), Path("no/such/folder/out.png")}), 1);
}

} // namespace
