// CExtDib: its record (tagged and legacy, embedded and linked), named pictures confined to the
// forms folder, resource pictures, the message of an unreadable file, PNG, JPEG and GIF files
// with their transparent pixels, comparison, and drawing: tiles, the transparent colour,
// printing, the placeholder.
#include "picturefixtures.h"

#include "model/draw/extdib.h"
#include "model/draw/offscreen.h"
#include "model/draw/picturepath.h"

#include <QBuffer>
#include <QImage>

#include <gif_lib.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

// A 2 x 2 picture at 24 bits: red, green / blue, white (top row first).
Bytes Quad()
{
    BmpFields s;
    s.width = 2;
    s.height = 2;
    s.bits = 24;
    s.pixels = PackRows({{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}}, 24);
    return BuildBmp(s);
}

CRecordBuilder PictureRecord(WORD kind, std::string_view name, COLORREF transparent)
{
    return CRecordBuilder().Tag(0).Word(kind).String(name).Byte(0).Dword(transparent);
}

TEST(PictureRecord, EmbeddedLinkedAndLegacyRecords)
{
    CFormsFolder folder;
    // Kind 1: the picture's record follows; stored back byte for byte.
    const Bytes embedded =
        PictureRecord(1, "logo.bmp", RGB(0, 255, 0)).Raw(DibRecord(kDibRecordPlain, Quad()));
    CExtDib picture;
    LoadRecord(embedded, picture);
    EXPECT_EQ(picture.m_kind, 1);
    EXPECT_STREQ(picture.m_name, "logo.bmp");
    EXPECT_EQ(picture.m_transparent, RGB(0, 255, 0));
    EXPECT_TRUE(picture.HasColourKey());
    EXPECT_EQ(picture.GetDataSize(), Quad().size());
    EXPECT_EQ(Hex(StoreRecord(picture)), Hex(embedded));
    ExpectCutsEndInEndOfFile(embedded, RecordLoader(picture));

    // Kind 0 and kind 3 write nothing after the colour.
    const Bytes none = PictureRecord(0, "", CLR_INVALID);
    CExtDib empty;
    LoadRecord(none, empty);
    EXPECT_EQ(Hex(StoreRecord(empty)), Hex(none));

    // An old stream without the tag ends its fixed part at the reserved byte: no colour.
    CExtDib legacy;
    LoadRecord(CRecordBuilder().Word(2).String("old.bmp").Byte(0).Raw(DibRecord(kDibRecordPlain, Quad())),
               legacy);
    EXPECT_EQ(legacy.m_kind, 2);
    EXPECT_EQ(legacy.m_transparent, CLR_INVALID);
    EXPECT_FALSE(legacy.HasColourKey());
    EXPECT_EQ(legacy.GetDataSize(), Quad().size());
}

TEST(PictureRecord, ALinkedPictureIsReadFromTheFormsFolderOrLeftEmptyWithItsLinkKept)
{
    CFormsFolder folder;
    folder.Write("pics/logo.bmp", Quad());
    const Bytes linked = PictureRecord(3, "pics\\logo.bmp", CLR_INVALID);
    CExtDib picture;
    LoadRecord(linked, picture);
    EXPECT_EQ(picture.GetDataSize(), Quad().size());
    EXPECT_EQ(Hex(StoreRecord(picture)), Hex(linked));

    // Missing: no message, an empty picture, and the record's link stays for the next store.
    static int messages;
    messages = 0;
    SetPictureMessageHandler([](LPCTSTR) { ++messages; });
    const Bytes missing = PictureRecord(3, "gone.bmp", CLR_INVALID);
    CExtDib absent;
    LoadRecord(missing, absent);
    EXPECT_EQ(absent.GetDataSize(), 0u);
    EXPECT_EQ(absent.m_kind, 3);
    EXPECT_EQ(Hex(StoreRecord(absent)), Hex(missing));
    EXPECT_EQ(messages, 0);
    SetPictureMessageHandler(nullptr);
}

TEST(PictureNames, NamesFromAFormReachOnlyRegularFilesUnderTheFormsFolder)
{
    CFormsFolder folder;
    folder.Write("ok.bmp", Quad());
    folder.Write("Pics/Logo.BMP", Quad());
    const std::string outside = folder.Write("../qx-outside-" + std::to_string(getpid()) + ".bmp", Quad());
    ASSERT_EQ(mkfifo((folder.Path() + "/pipe.bmp").c_str(), 0600), 0);
    std::filesystem::create_directory(folder.Path() + "/dir.bmp");

    struct Case
    {
        const char* name;
        bool found;
    };
    const std::string escape = "../" + std::filesystem::path(outside).filename().string();
    const Case cases[] = {
        {"ok.bmp", true},
        {"./ok.bmp", true},
        {"pics\\logo.bmp", true}, // parts matched without regard to case
        {"PICS/LOGO.bmp", true},
        {"", false},
        {"/etc/hosts", false},
        {"\\etc\\hosts", false},
        {"\\\\server\\share\\a.bmp", false},
        {"C:\\pictures\\a.bmp", false},
        {"ok.bmp:stream", false},
        {escape.c_str(), false},
        {"pics/../../x.bmp", false},
        {"pics\\..\\ok.bmp", false},
        {"CON", false},
        {"nul.bmp", false},
        {"pics/com1.bmp", false},
        {"Lpt9", false},
        {"clock$", false},
        {"ok\n.bmp", false},
        {"pipe.bmp", false}, // not a regular file
        {"dir.bmp", false},
    };
    for (const Case& c : cases) {
        CString path;
        EXPECT_EQ(ResolvePictureName(folder.Path().c_str(), c.name, path) != FALSE, c.found) << c.name;
        CExtDib picture;
        EXPECT_EQ(picture.LoadPicture(c.name, 3, FALSE) != FALSE, c.found) << c.name;
        EXPECT_EQ(picture.GetDataSize(), c.found ? Quad().size() : 0u) << c.name;
        EXPECT_EQ(picture.m_kind, c.found ? 3 : 0) << c.name;
    }
    std::filesystem::remove(outside);
    // Names that only look like devices are names.
    EXPECT_TRUE(IsConfinedPictureName("console.bmp"));
    EXPECT_TRUE(IsConfinedPictureName("com10.bmp"));
}

UINT g_resourceId = 0;
CString g_resourceName;

HBITMAP ResourceLoader(UINT id, LPCTSTR name)
{
    g_resourceId = id;
    g_resourceName = name != nullptr ? name : "(none)";
    return id == 404 ? nullptr : ::CreateBitmap(5, 3, 1, 32, nullptr);
}

TEST(PictureNames, StarNamesAreBitmapsOfTheResourceModule)
{
    CExtDib picture;
    EXPECT_FALSE(picture.LoadPicture("*123", 1, TRUE)) << "no resource module yet";
    SetPictureResourceLoader(ResourceLoader);
    ASSERT_TRUE(picture.LoadPicture("*123", 1, TRUE));
    EXPECT_EQ(g_resourceId, 123u);
    EXPECT_STREQ(g_resourceName, "(none)");
    EXPECT_EQ(picture.GetSize(), CSize(5, 3));
    EXPECT_STREQ(picture.m_name, "*123");
    ASSERT_TRUE(picture.LoadPicture("*LOGO", 2, TRUE));
    EXPECT_STREQ(g_resourceName, "LOGO");
    EXPECT_EQ(picture.m_kind, 2);
    // A resource that cannot be had changes nothing.
    EXPECT_FALSE(picture.LoadPicture("*404", 1, TRUE));
    EXPECT_EQ(picture.m_kind, 2);
    EXPECT_EQ(picture.GetSize(), CSize(5, 3));
    SetPictureResourceLoader(nullptr);
}

CString g_message;

TEST(PictureNames, AFileThatIsNoPictureIsReportedOnlyWhenAsked)
{
    CFormsFolder folder;
    folder.Write("broken.bmp", Bytes{'B', 'M', 1, 2, 3});
    SetPictureMessageHandler([](LPCTSTR text) { g_message = text; });
    CExtDib picture;
    EXPECT_FALSE(picture.LoadPicture("broken.bmp", 3, TRUE));
    EXPECT_NE(g_message.Find("broken.bmp"), -1) << g_message.GetString();
    EXPECT_EQ(picture.m_kind, 0);
    g_message.Empty();
    EXPECT_TRUE(picture.LoadPicture("broken.bmp", 3, FALSE));
    EXPECT_TRUE(g_message.IsEmpty());
    EXPECT_EQ(picture.m_kind, 3);
    EXPECT_STREQ(picture.m_name, "broken.bmp");
    EXPECT_EQ(picture.GetDataSize(), 0u);
    SetPictureMessageHandler(nullptr);
}

// ---- Other picture types

Bytes Saved(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Bytes(bytes.begin(), bytes.end());
}

// A 4 x 2 GIF: colours black, red, white; index 2 transparent; top row red, bottom row
// black black transparent transparent.
Bytes WriteGif(const std::string& path)
{
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr)
        return {};
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {255, 255, 255}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, 4, 2, 2, 0, map);
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = 2;
    GifByteType extension[4];
    const size_t n = EGifGCBToExtension(&gcb, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), extension);
    EGifPutImageDesc(gif, 0, 0, 4, 2, false, nullptr);
    GifPixelType top[4] = {1, 1, 1, 1}, bottom[4] = {0, 0, 2, 2};
    EGifPutLine(gif, top, 4);
    EGifPutLine(gif, bottom, 4);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return {};
}

class PictureTypes : public CPictureSurface
{
protected:
    CFormsFolder m_folder;
};

TEST_F(PictureTypes, PngJpegAndGifFilesAreReadWithTheirTransparentPixels)
{
    // PNG, half transparent: white is used, so grey becomes the transparent colour.
    QImage png(4, 2, QImage::Format_ARGB32);
    png.fill(qRgba(255, 255, 255, 255));
    png.setPixel(0, 0, qRgba(10, 20, 30, 0));
    png.setPixel(1, 0, qRgba(10, 20, 30, 60));
    png.setPixel(2, 0, qRgba(200, 100, 50, 255));
    m_folder.Write("a.png", Saved(png, "png"));
    CExtDib picture;
    ASSERT_TRUE(picture.LoadPicture("a.png", 3, TRUE));
    EXPECT_EQ(picture.m_transparent, RGB(128, 128, 128));
    EXPECT_EQ(picture.GetSize(), CSize(4, 2));
    ASSERT_TRUE(picture.SetBitsToDevice(Dc(), 0, 0));
    EXPECT_EQ(At(0, 0), RGB(128, 128, 128));
    EXPECT_EQ(At(1, 0), RGB(128, 128, 128));
    EXPECT_EQ(At(2, 0), RGB(200, 100, 50));
    EXPECT_EQ(At(3, 1), kWhite);

    // JPEG: no transparency; the colour within the codec's error. The name's extension
    // does not decide: a PNG named ".jpg" reads as what its bytes are.
    QImage jpeg(16, 16, QImage::Format_RGB32);
    jpeg.fill(qRgb(40, 90, 200));
    m_folder.Write("b.jpg", Saved(jpeg, "jpeg"));
    m_folder.Write("png-named.jpg", Saved(png, "png"));
    CExtDib photo;
    ASSERT_TRUE(photo.LoadPicture("b.jpg", 3, TRUE));
    EXPECT_EQ(photo.m_transparent, CLR_INVALID);
    ASSERT_TRUE(photo.SetBitsToDevice(Dc(), 0, 0));
    const COLORREF c = At(8, 8);
    EXPECT_NEAR(GetRValue(c), 40, 6);
    EXPECT_NEAR(GetGValue(c), 90, 6);
    EXPECT_NEAR(GetBValue(c), 200, 6);
    CExtDib misnamed;
    ASSERT_TRUE(misnamed.LoadPicture("png-named.jpg", 3, TRUE));
    EXPECT_EQ(misnamed.GetSize(), CSize(4, 2));

    // GIF with a transparent index: red and black are used, white is free.
    WriteGif(m_folder.Path() + "/c.gif");
    CExtDib gif;
    ASSERT_TRUE(gif.LoadPicture("c.gif", 3, TRUE));
    EXPECT_EQ(gif.m_transparent, kWhite);
    ASSERT_TRUE(gif.SetBitsToDevice(Dc(), 0, 0));
    EXPECT_EQ(At(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(At(0, 1), RGB(0, 0, 0));
    EXPECT_EQ(At(3, 1), kWhite);

    // Formats outside the three, and cut files, are not pictures.
    m_folder.Write("d.xpm", Bytes{'/', '*', ' ', 'X', 'P', 'M', ' ', '*', '/'});
    EXPECT_FALSE(CExtDib().LoadPicture("d.xpm", 3, TRUE));
    Bytes cut = Saved(png, "png");
    cut.resize(cut.size() / 2);
    m_folder.Write("cut.png", cut);
    EXPECT_FALSE(CExtDib().LoadPicture("cut.png", 3, TRUE));
}

TEST(PictureCompare, KindNameColourAndForPicturesTheBytes)
{
    CExtDib a, b;
    a.m_name = b.m_name = "x.bmp";
    LoadDib(a, Quad()); // bits, but kind 0: they do not count
    EXPECT_TRUE(a.IsEqual(b));
    b.m_name = "X.bmp";
    EXPECT_TRUE(a.IsDifferent(b));
    b.m_name = "x.bmp";
    a.m_kind = b.m_kind = 1;
    EXPECT_TRUE(a.IsDifferent(b));
    b.CopyFrom(a);
    EXPECT_TRUE(a.IsEqual(b));
    b.m_transparent = 0;
    EXPECT_FALSE(a.IsEqual(b));
    // A kind-0 copy leaves the picture behind.
    CExtDib c;
    a.m_kind = 0;
    c.CopyFrom(a);
    EXPECT_EQ(c.GetDataSize(), 0u);
}

// ---- Drawing

class PictureDrawing : public CPictureSurface
{
protected:
    PictureDrawing() : CPictureSurface(160, 160) { FillSolidRect(0, 0, 160, 160, kBack); }

    void Prepare(const Bytes& block, COLORREF transparent = CLR_INVALID)
    {
        LoadDib(m_picture, block);
        m_picture.m_kind = 1;
        m_picture.m_transparent = transparent;
        ASSERT_TRUE(PrepareOffscreenDC(&m_picture, m_offscreen, nullptr, FALSE, nullptr));
    }

    CExtDib m_picture;
    COffscreenPicture m_offscreen;
};

// 3 x 2 at 24 bits: an odd width, so that tiles fall across any block of copies.
const COLORREF kTriple[2][3] = {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)},
                                {RGB(1, 2, 3), RGB(255, 255, 255), RGB(200, 0, 200)}};

Bytes Triple()
{
    BmpFields s;
    s.width = 3;
    s.height = 2;
    s.bits = 24;
    s.pixels = PackRows({{0xFF0000, 0x00FF00, 0x0000FF}, {0x010203, 0xFFFFFF, 0xC800C8}}, 24);
    return BuildBmp(s);
}

TEST_F(PictureDrawing, TilesAreAlignedToMultiplesOfThePictureAndCutAtTheRectangle)
{
    Prepare(Triple());
    ASSERT_EQ(m_offscreen.m_size, CSize(3, 2));
    const CRect tile(4, 5, 150, 141);
    CExtDib::DrawTiledAtSize(m_offscreen.m_dc, CPoint(0, 0), CSize(3, 2), CLR_INVALID, Dc(), &tile);
    // Pixel (x, y) of the rectangle shows the picture's pixel (x mod 3, y mod 2).
    int wrong = 0;
    for (int y = tile.top; y < tile.bottom; ++y)
        for (int x = tile.left; x < tile.right; ++x)
            wrong += At(x, y) != kTriple[y % 2][x % 3];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(At(150, 6), kBack) << "cut at the right edge";
    EXPECT_EQ(At(4, 141), kBack) << "cut at the bottom edge";
    EXPECT_EQ(At(3, 6), kBack) << "the grid starts left of the rectangle, the drawing does not";
    EXPECT_EQ(At(4, 4), kBack);
}

TEST_F(PictureDrawing, TheTransparentColourLeavesTheTargetAsItWas)
{
    Prepare(Quad(), RGB(0, 255, 0));
    DrawPictureAt(m_offscreen, &m_picture, CPoint(10, 10), CSize(2, 2), 0, Dc(), 0, nullptr);
    EXPECT_EQ(At(10, 10), RGB(255, 0, 0));
    EXPECT_EQ(At(11, 10), RGB(0, 0, 77));
    EXPECT_EQ(At(10, 11), RGB(0, 0, 255));
    EXPECT_EQ(At(11, 11), kWhite);
    // Stretched, and tiled: every copy has its hole; the picture in its DC is unchanged after.
    DrawPicture(m_offscreen, &m_picture, CPoint(20, 20), CSize(4, 4), CSize(2, 2), 0, Dc(), 0, nullptr);
    EXPECT_EQ(At(21, 21), RGB(255, 0, 0));
    EXPECT_EQ(At(22, 21), RGB(0, 0, 77));
    EXPECT_EQ(At(23, 20), RGB(0, 0, 77));
    EXPECT_EQ(At(23, 23), kWhite);
    // Tiled over more than one block of copies: each tile has its hole, and what shows
    // through is the target under that tile.
    FillSolidRect(41, 40, 1, 110, RGB(9, 9, 9));
    const CRect tile(40, 40, 150, 150);
    DrawPictureAt(m_offscreen, &m_picture, CPoint(0, 0), CSize(2, 2), 0, Dc(), 0, &tile);
    const COLORREF quad[2][2] = {{RGB(255, 0, 0), 0}, {RGB(0, 0, 255), kWhite}};
    int wrong = 0;
    for (int y = tile.top; y < tile.bottom; ++y) {
        for (int x = tile.left; x < tile.right; ++x) {
            const COLORREF under = x == 41 ? RGB(9, 9, 9) : kBack;
            wrong += At(x, y) != (x % 2 == 1 && y % 2 == 0 ? under : quad[y % 2][x % 2]);
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(m_offscreen.m_dc->GetPixel(1, 0), RGB(0, 255, 0));
}

TEST_F(PictureDrawing, ADimmedPictureShowsEveryOtherPixelInTheColour)
{
    // A 4 x 4 red picture dimmed over yellow: a checkerboard of red and yellow.
    BmpFields s;
    s.width = s.height = 4;
    s.pixels = PackRows(PixelRows(4, std::vector<uint32_t>(4, 0xFF0000)), 24);
    Prepare(BuildBmp(s));
    DrawPictureAt(m_offscreen, &m_picture, CPoint(8, 8), CSize(4, 4), RGB(255, 255, 0), Dc(), kPictureDimmed,
                  nullptr);
    for (int y = 8; y < 12; ++y) {
        for (int x = 8; x < 12; ++x) {
            const COLORREF here = At(x, y), right = At(x + 1 < 12 ? x + 1 : x - 1, y);
            EXPECT_TRUE(here == RGB(255, 0, 0) || here == RGB(255, 255, 0)) << x << "," << y;
            EXPECT_NE(here, right) << x << "," << y;
        }
    }
    EXPECT_EQ(At(7, 8), RGB(0, 0, 77));
    EXPECT_EQ(At(12, 8), RGB(0, 0, 77));
}

TEST_F(PictureDrawing, ADimmedTiledPictureKeepsTheTilesOfThePlainOne)
{
    // Dimming over tiles shows, at every other pixel, the pixel the plain drawing put there: the
    // grid is the same whether or not the drawn size shifts it.
    const COLORREF yellow = RGB(255, 255, 0);
    Prepare(Triple());
    const CRect tile(5, 7, 40, 30);
    for (const CSize drawn : {CSize(3, 2), CSize(5, 4)}) {
        FillSolidRect(0, 0, 160, 160, kBack);
        DrawPicture(m_offscreen, &m_picture, CPoint(0, 0), drawn, CSize(3, 2), yellow, Dc(), 0, &tile);
        std::vector<COLORREF> plain;
        for (int y = tile.top; y < tile.bottom; ++y)
            for (int x = tile.left; x < tile.right; ++x)
                plain.push_back(At(x, y));
        DrawPicture(m_offscreen, &m_picture, CPoint(0, 0), drawn, CSize(3, 2), yellow, Dc(), kPictureDimmed,
                    &tile);
        int wrong = 0;
        for (int y = tile.top, i = 0; y < tile.bottom; ++y) {
            for (int x = tile.left; x < tile.right; ++x, ++i) {
                const bool dimmed = At(x, y) == yellow;
                wrong += !dimmed && At(x, y) != plain[size_t(i)];
                wrong += x + 1 < tile.right && dimmed == (At(x + 1, y) == yellow);
            }
        }
        EXPECT_EQ(wrong, 0) << drawn.cx << " x " << drawn.cy;
    }
}

TEST_F(PictureDrawing, AnEmptyPictureDrawsThePlaceholder)
{
    CExtDib empty;
    EXPECT_FALSE(PrepareOffscreenDC(&empty, m_offscreen, nullptr, FALSE, nullptr));
    ASSERT_TRUE(PrepareOffscreenDC(&empty, m_offscreen, nullptr, TRUE, nullptr));
    EXPECT_EQ(m_offscreen.m_size, CSize(32, 32));
    DrawPictureAt(m_offscreen, &empty, CPoint(0, 0), m_offscreen.m_size, 0, Dc(), 0, nullptr);
    EXPECT_EQ(At(10, 20), RGB(192, 192, 192));
    EXPECT_EQ(At(0, 0), RGB(128, 128, 128));
    ReleaseOffscreenDC(m_offscreen);
    EXPECT_FALSE(m_offscreen.IsReady());
}

TEST(PicturePrinting, PrintersGetThePictureOpaqueAndUndimmed)
{
    Bytes block = Quad();
    CExtDib picture;
    LoadDib(picture, block);
    picture.m_transparent = RGB(0, 255, 0);
    COffscreenPicture offscreen;
    ASSERT_TRUE(PrepareOffscreenDC(&picture, offscreen, nullptr, FALSE, nullptr));
    CFormsFolder folder;
    CDC printer;
    const std::string pdf = folder.Path() + "/page.pdf";
    ASSERT_TRUE(printer.CreateDC("WINSPOOL", "Test printer", pdf.c_str(), nullptr));
    ASSERT_TRUE(printer.IsPrinting());
    ASSERT_GT(printer.StartDoc("pictures"), 0);
    ASSERT_GT(printer.StartPage(), 0);
    DrawPicture(offscreen, &picture, CPoint(10, 10), CSize(4, 4), CSize(2, 2), RGB(255, 255, 0), &printer,
                kPictureDimmed, nullptr);
    EXPECT_EQ(printer.GetPixel(12, 10), RGB(0, 255, 0)) << "the transparent colour is printed";
    EXPECT_EQ(printer.GetPixel(13, 10), RGB(0, 255, 0)) << "no dimming on paper";
    EXPECT_EQ(printer.GetPixel(10, 12), RGB(0, 0, 255));
    printer.EndPage();
    printer.EndDoc();
}

} // namespace
