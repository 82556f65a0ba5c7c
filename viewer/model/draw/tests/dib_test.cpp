// CDib: blocks of every depth and compression read from files and records and drawn, hostile
// headers refused with the rest of the form still read, records cut short, bitmaps captured,
// packed DIBs, icons and their transparent colour, turned pictures.
#include "picturefixtures.h"

#include "model/draw/dib.h"

#include "archive/file.h"

#include <cstring>
#include <functional>

namespace {

struct DepthCase
{
    const char* name;
    BmpFields fields;
    PixelRows expected; // COLORREFs, top row first
};

std::vector<COLORREF> Ramp(int count)
{
    std::vector<COLORREF> table;
    for (int i = 0; i < count; ++i)
        table.push_back(RGB(i * 16 % 256, 255 - i * 16 % 256, i * 8 % 256));
    return table;
}

BmpFields Fields(int width, int height, WORD bits, DWORD compression, std::vector<COLORREF> colours,
                 Bytes pixels)
{
    BmpFields s;
    // A table shorter than the depth's full one says how long it is.
    if (bits <= 8 && colours.size() < (size_t(1) << bits))
        s.clrUsed = DWORD(colours.size());
    s.width = width;
    s.height = height;
    s.bits = bits;
    s.compression = compression;
    s.colours = std::move(colours);
    s.pixels = std::move(pixels);
    return s;
}

std::vector<DepthCase> DepthCases()
{
    std::vector<DepthCase> cases;
    const COLORREF a = RGB(200, 0, 0), b = RGB(0, 0, 200);
    cases.push_back({"1 bit",
                     Fields(3, 2, 1, BI_RGB, {a, b}, PackRows({{1, 0, 1}, {0, 1, 1}}, 1)),
                     {{b, a, b}, {a, b, b}}});
    const auto r16 = Ramp(16);
    cases.push_back({"4 bits",
                     Fields(3, 2, 4, BI_RGB, r16, PackRows({{10, 3, 15}, {1, 0, 7}}, 4)),
                     {{r16[10], r16[3], r16[15]}, {r16[1], r16[0], r16[7]}}});
    {
        // Three colours used: the table is that long and the bits follow it.
        BmpFields s = Fields(3, 2, 8, BI_RGB, {a, b, RGB(1, 2, 3)}, PackRows({{2, 0, 1}, {1, 2, 0}}, 8));
        s.clrUsed = 3;
        cases.push_back({"8 bits, short table", s, {{RGB(1, 2, 3), a, b}, {b, RGB(1, 2, 3), a}}});
    }
    const auto r256 = Ramp(256);
    cases.push_back({"8 bits",
                     Fields(3, 2, 8, BI_RGB, r256, PackRows({{200, 0, 17}, {255, 128, 1}}, 8)),
                     {{r256[200], r256[0], r256[17]}, {r256[255], r256[128], r256[1]}}});
    cases.push_back(
        {"16 bits 5-5-5",
         Fields(3, 2, 16, BI_RGB, {}, PackRows({{0x7C00, 0x03E0, 0x001F}, {0x001F, 0x4210, 0x7FFF}}, 16)),
         {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)}, {RGB(0, 0, 255), RGB(132, 132, 132), kWhite}}});
    {
        BmpFields s = Fields(3, 2, 16, BI_BITFIELDS, {},
                             PackRows({{0xF800, 0x07E0, 0x001F}, {0xFFFF, 0x0000, 0xF81F}}, 16));
        s.masks = {0xF800, 0x07E0, 0x001F};
        cases.push_back(
            {"16 bits 5-6-5 fields",
             s,
             {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)}, {kWhite, RGB(0, 0, 0), RGB(255, 0, 255)}}});
    }
    cases.push_back({"24 bits",
                     Fields(3, 2, 24, BI_RGB, {},
                            PackRows({{0xFF0000, 0x00FF00, 0x0000FF}, {0x123456, 0xABCDEF, 0}}, 24)),
                     {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)},
                      {RGB(0x12, 0x34, 0x56), RGB(0xAB, 0xCD, 0xEF), 0}}});
    cases.push_back({"24 bits top-down",
                     Fields(3, -2, 24, BI_RGB, {},
                            PackRows({{0xFF0000, 0x00FF00, 0x0000FF}, {0x123456, 0xABCDEF, 0}}, 24, true)),
                     {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)},
                      {RGB(0x12, 0x34, 0x56), RGB(0xAB, 0xCD, 0xEF), 0}}});
    cases.push_back({"32 bits",
                     Fields(3, 2, 32, BI_RGB, {},
                            PackRows({{0xFF0000, 0x00FF00, 0x0000FF}, {0x010203, 0, 0xFFFFFF}}, 32)),
                     {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)}, {RGB(1, 2, 3), 0, kWhite}}});
    {
        // Red in the low byte: the masks, not the usual order, place the channels.
        BmpFields s = Fields(3, 2, 32, BI_BITFIELDS, {},
                             PackRows({{0x0000FF, 0x00FF00, 0xFF0000}, {0x030201, 0, 0}}, 32));
        s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
        cases.push_back({"32 bits, fields in reverse",
                         s,
                         {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)}, {RGB(1, 2, 3), 0, 0}}});
        s.headerSize = 124; // the masks inside a larger header
        cases.push_back({"32 bits, fields in a 124-byte header",
                         s,
                         {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)}, {RGB(1, 2, 3), 0, 0}}});
    }
    const auto r9 = Ramp(9);
    {
        // Bottom row: a run of one 5, an absolute run 5 7 8 padded to a word, end of line; top
        // row: four 1s; end of picture.
        const Bytes rle = {0x01, 0x05, 0x00, 0x03, 0x05, 0x07, 0x08, 0x00,
                           0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00, 0x01};
        BmpFields s = Fields(4, 2, 8, BI_RLE8, r9, rle);
        s.sizeImage = DWORD(rle.size());
        cases.push_back({"RLE8", s, {{r9[1], r9[1], r9[1], r9[1]}, {r9[5], r9[5], r9[7], r9[8]}}});
        // A delta of two pixels: what it skips keeps the first table colour.
        const Bytes delta = {0x00, 0x02, 0x02, 0x00, 0x02, 0x03, 0x00, 0x00, 0x04, 0x01, 0x00, 0x01};
        BmpFields d = Fields(4, 2, 8, BI_RLE8, r9, delta);
        cases.push_back({"RLE8 with a delta, no stated size",
                         d,
                         {{r9[1], r9[1], r9[1], r9[1]}, {r9[0], r9[0], r9[3], r9[3]}}});
    }
    {
        // Bottom row: 1 2 1 2; top row: an absolute run 3 4 5, then one 6.
        const Bytes rle = {0x04, 0x12, 0x00, 0x00, 0x00, 0x03, 0x34,
                           0x50, 0x01, 0x60, 0x00, 0x00, 0x00, 0x01};
        BmpFields s = Fields(4, 2, 4, BI_RLE4, Ramp(16), rle);
        s.sizeImage = DWORD(rle.size());
        const auto r = Ramp(16);
        cases.push_back({"RLE4", s, {{r[3], r[4], r[5], r[6]}, {r[1], r[2], r[1], r[2]}}});
    }
    return cases;
}

class DibTest : public CPictureSurface
{
protected:
    // Loads the block as a ".bmp" file of the forms folder.
    BOOL LoadFile(CDib& dib, const Bytes& block, const char* name = "picture.bmp")
    {
        CFile file(m_folder.Write(name, block).c_str(), CFile::modeRead);
        COLORREF transparent = CLR_INVALID;
        return dib.LoadFromFile(file, &transparent);
    }
    void ExpectPicture(const CDib& dib, const PixelRows& expected, const char* name)
    {
        FillSolidRect(0, 0, 64, 64, kWhite);
        ASSERT_TRUE(dib.SetBitsToDevice(Dc(), 1, 1)) << name;
        ExpectPixels(expected, 1, 1, name);
        // Exactly the picture's size is drawn.
        EXPECT_EQ(At(0, 0), kWhite) << name;
        EXPECT_EQ(At(1 + int(expected[0].size()), 1), kWhite) << name;
        EXPECT_EQ(At(1, 1 + int(expected.size())), kWhite) << name;
    }

    CFormsFolder m_folder;
};

TEST_F(DibTest, EveryDepthAndCompressionLoadsFromFileAndRecordAndDraws)
{
    for (const DepthCase& c : DepthCases()) {
        const Bytes block = BuildBmp(c.fields);
        CDib fromFile;
        ASSERT_TRUE(LoadFile(fromFile, block)) << c.name;
        EXPECT_EQ(fromFile.GetBitCount(), c.fields.bits) << c.name;
        EXPECT_EQ(fromFile.GetSize(), CSize(c.fields.width, c.expected.size())) << c.name;
        ExpectPicture(fromFile, c.expected, c.name);

        // The record keeps the block byte for byte.
        const Bytes record = DibRecord(kDibRecordPlain, block);
        CDib fromRecord;
        LoadRecord(record, fromRecord);
        ExpectPicture(fromRecord, c.expected, c.name);
        EXPECT_EQ(Hex(StoreRecord(fromRecord)), Hex(record)) << c.name;
    }
}

TEST_F(DibTest, StretchedDrawingScalesEachPixel)
{
    CDib dib;
    LoadDib(dib, BuildBmp(DepthCases()[0].fields)); // 3 x 2 at 1 bit
    ASSERT_TRUE(dib.StretchToDevice(Dc(), 0, 0, 6, 4));
    const COLORREF a = RGB(200, 0, 0), b = RGB(0, 0, 200);
    ExpectPixels({{b, b, a, a, b, b}, {b, b, a, a, b, b}, {a, a, b, b, b, b}}, 0, 0, "stretched");
    EXPECT_EQ(At(6, 0), kWhite);
}

// A valid 8-bit 4 x 4 picture with a full table, and what breaks it.
Bytes ValidBlock()
{
    return BuildBmp(Fields(4, 4, 8, BI_RGB, Ramp(256), PackRows(PixelRows(4, {1, 2, 3, 4}), 8)));
}

void PutDword(Bytes& b, size_t at, DWORD v)
{
    std::memcpy(b.data() + at, &v, 4);
}

void PutWord(Bytes& b, size_t at, WORD v)
{
    std::memcpy(b.data() + at, &v, 2);
}

struct HostileCase
{
    const char* name;
    std::function<void(Bytes&)> spoil;
};

const std::vector<HostileCase>& HostileCases()
{
    static const std::vector<HostileCase> cases = {
        {"no BM", [](Bytes& b) { b[0] = 'X'; }},
        {"cut inside the header", [](Bytes& b) { b.resize(30); }},
        {"cut inside the colour table", [](Bytes& b) { b.resize(54 + 100); }},
        {"header size past the block", [](Bytes& b) { PutDword(b, 14, 0x7FFFFFFF); }},
        {"header of 12 bytes", [](Bytes& b) { PutDword(b, 14, 12); }},
        {"bits offset past the block", [](Bytes& b) { PutDword(b, 10, DWORD(b.size()) + 1); }},
        {"bits offset inside the colour table", [](Bytes& b) { PutDword(b, 10, 54); }},
        {"one row more than the block holds", [](Bytes& b) { PutDword(b, 22, 5); }},
        {"width beyond the rows", [](Bytes& b) { PutDword(b, 18, 9); }},
        {"2^30 x 2^30 pixels",
         [](Bytes& b) {
             PutDword(b, 18, 1u << 30);
             PutDword(b, 22, 1u << 30);
         }},
        {"negative width", [](Bytes& b) { PutDword(b, 18, DWORD(-4)); }},
        {"zero height", [](Bytes& b) { PutDword(b, 22, 0); }},
        {"height of INT_MIN", [](Bytes& b) { PutDword(b, 22, 0x80000000u); }},
        {"two colour layers", [](Bytes& b) { PutWord(b, 26, 2); }},
        {"7 bits per pixel", [](Bytes& b) { PutWord(b, 28, 7); }},
        {"RLE4 at 8 bits", [](Bytes& b) { PutDword(b, 30, BI_RLE4); }},
        {"top-down RLE8",
         [](Bytes& b) {
             PutDword(b, 30, BI_RLE8);
             PutDword(b, 22, DWORD(-4));
         }},
        {"bit fields at 8 bits", [](Bytes& b) { PutDword(b, 30, BI_BITFIELDS); }},
        {"an embedded JPEG", [](Bytes& b) { PutDword(b, 30, 4); }},
    };
    return cases;
}

// Loads a picture record followed by the next field of a form (a DWORD); that field as read.
DWORD LoadRecordAndNextField(CDib& dib, WORD tag, const Bytes& block)
{
    DWORD next = 0;
    LoadWith(CRecordBuilder().Raw(DibRecord(tag, block)).Dword(0xC0FFEE), [&](CArchive& ar) {
        dib.Serialize(ar);
        ar >> next;
    });
    return next;
}

TEST_F(DibTest, HostileHeadersAreRefusedAndTheRestOfTheFormStillReads)
{
    ASSERT_TRUE(CDib::IsValidBlock(ValidBlock().data(), ValidBlock().size()));
    for (const HostileCase& c : HostileCases()) {
        Bytes block = ValidBlock();
        c.spoil(block);
        EXPECT_FALSE(CDib::IsValidBlock(block.data(), block.size())) << c.name;

        CDib dib;
        EXPECT_FALSE(LoadFile(dib, block)) << c.name;
        EXPECT_EQ(dib.GetDataSize(), 0u) << c.name;
        EXPECT_FALSE(dib.SetBitsToDevice(Dc(), 0, 0)) << c.name;

        // In a record, the bad block is passed over by its length and what follows is read.
        EXPECT_EQ(LoadRecordAndNextField(dib, kDibRecordPlain, block), 0xC0FFEEu) << c.name;
        EXPECT_EQ(dib.GetDataSize(), 0u) << c.name;
    }
}

TEST_F(DibTest, TheFileHeadersOwnLengthIsNotChecked)
{
    Bytes block = ValidBlock();
    PutDword(block, 2, 0);
    CDib dib;
    EXPECT_TRUE(LoadFile(dib, block));
    EXPECT_EQ(dib.GetDataSize(), block.size());
}

TEST_F(DibTest, AFileThatIsNoPictureLeavesThePictureEmpty)
{
    CDib dib;
    LoadDib(dib, ValidBlock());
    ASSERT_NE(dib.GetDataSize(), 0u);
    EXPECT_FALSE(LoadFile(dib, Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, "notes.txt"));
    EXPECT_EQ(dib.GetDataSize(), 0u);
    EXPECT_FALSE(LoadFile(dib, Bytes{}, "empty.bmp"));
}

BOOL XorHook(int mode, const BYTE* bytes, DWORD count, std::vector<BYTE>& out)
{
    (void)mode; // the same both ways
    out.assign(bytes, bytes + count);
    for (BYTE& b : out)
        b ^= 0x5A;
    return TRUE;
}

BOOL FailingHook(int, const BYTE*, DWORD, std::vector<BYTE>&)
{
    return FALSE;
}

TEST(DibRecord, EmptyRecordsAndRecordsThatCannotBeUsed)
{
    // Length 0: empty, stored back as the tag and a zero length.
    CDib empty;
    LoadRecord(CRecordBuilder().Word(kDibRecordPlain).Dword(0), empty);
    EXPECT_EQ(empty.GetDataSize(), 0u);
    EXPECT_EQ(Hex(StoreRecord(empty)), "42 41 00 00 00 00 ");

    // ... and leaves a picture that is already there as it is.
    const Bytes block = ValidBlock();
    CDib held;
    LoadDib(held, block);
    LoadRecord(CRecordBuilder().Word(kDibRecordPlain).Dword(0), held);
    EXPECT_EQ(held.GetDataSize(), block.size());

    // A compressed record without the hook, an unknown tag, a hook that fails: skipped by their
    // length, the picture empty, the next field read.
    struct Case
    {
        const char* name;
        WORD tag;
        CDib::COMPRESSPROC hook;
    };
    for (const Case& c :
         {Case{"compressed, no hook", kDibRecordCompressed, nullptr}, Case{"unknown tag", 0x1234, nullptr},
          Case{"hook that fails", kDibRecordCompressed, FailingHook}}) {
        CDib dib;
        dib.SetCompressor(c.hook);
        EXPECT_EQ(LoadRecordAndNextField(dib, c.tag, block), 0xC0FFEEu) << c.name;
        EXPECT_EQ(dib.GetDataSize(), 0u) << c.name;
    }
}

TEST(DibRecord, TheCompressorHookReadsAndWritesCompressedRecords)
{
    Bytes packed = ValidBlock();
    for (BYTE& b : packed)
        b ^= 0x5A;
    const Bytes record = DibRecord(kDibRecordCompressed, packed);
    CDib dib;
    dib.SetCompressor(XorHook);
    LoadRecord(record, dib);
    EXPECT_EQ(dib.GetDataSize(), ValidBlock().size());
    EXPECT_EQ(Hex(StoreRecord(dib)), Hex(record));
    // Its copy keeps the hook.
    CDib copy;
    copy.CopyFrom(dib);
    EXPECT_EQ(Hex(StoreRecord(copy)), Hex(record));
}

TEST(DibRecord, RecordsCutShortEndInEndOfFile)
{
    CDib dib;
    ExpectCutsEndInEndOfFile(DibRecord(kDibRecordPlain, ValidBlock()), RecordLoader(dib));
    // A length far beyond the data is refused before anything is read or reserved.
    EXPECT_EQ(LoadCause(CRecordBuilder().Word(kDibRecordPlain).Dword(0xFFFFFFF0u).Raw(ValidBlock()),
                        RecordLoader(dib)),
              CArchiveException::endOfFile);
}

// ---- Capturing bitmaps, packed DIBs, accessors

class CaptureTest : public CPictureSurface
{
protected:
    // A 3 x 2 device bitmap of colours every depth keeps (black, white and the pure primaries).
    HBITMAP MakeBitmap()
    {
        HBITMAP bitmap = ::CreateBitmap(3, 2, 1, 32, nullptr);
        CDC memory;
        memory.CreateCompatibleDC(nullptr);
        HGDIOBJ old = ::SelectObject(memory.m_hDC, bitmap);
        for (size_t y = 0; y < 2; ++y)
            for (size_t x = 0; x < 3; ++x)
                memory.SetPixel(int(x), int(y), kColours[y][x]);
        ::SelectObject(memory.m_hDC, old);
        return bitmap;
    }
    const PixelRows kColours = {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)},
                                {0, kWhite, RGB(255, 0, 0)}};
};

TEST_F(CaptureTest, ABitmapIsCapturedAtEveryDepth)
{
    HBITMAP bitmap = MakeBitmap();
    for (int bits : {0, 4, 8, 16, 24, 32}) {
        CDib dib;
        ASSERT_TRUE(dib.CreateFromBitmap(Dc(), CBitmap::FromHandle(bitmap), bits, bits == 8)) << bits;
        EXPECT_EQ(dib.GetBitCount(), bits == 0 ? 32 : bits);
        BITMAPINFOHEADER h{};
        ASSERT_TRUE(dib.GetInfoHeader(h));
        EXPECT_EQ(h.biCompression, DWORD(BI_RGB)) << "rows are never stored compressed";
        FillSolidRect(0, 0, 64, 64, RGB(9, 9, 9));
        ASSERT_TRUE(dib.SetBitsToDevice(Dc(), 0, 0));
        ExpectPixels(kColours, 0, 0, "capture");
        EXPECT_TRUE(CDib::IsValidBlock(dib.GetBlock(), dib.GetDataSize()));
    }
    // One bit keeps black and white.
    CDib mono;
    ASSERT_TRUE(mono.CreateFromBitmap(Dc(), CBitmap::FromHandle(bitmap), 1, FALSE));
    ASSERT_TRUE(mono.SetBitsToDevice(Dc(), 0, 0));
    EXPECT_EQ(At(0, 1), 0u);
    EXPECT_EQ(At(1, 1), kWhite);
    ::DeleteObject(bitmap);
}

TEST_F(CaptureTest, AFailedCaptureIsReportedAndLeavesNoPicture)
{
    HBITMAP bitmap = MakeBitmap();
    CDib dib;
    ASSERT_TRUE(dib.CreateFromBitmap(Dc(), CBitmap::FromHandle(bitmap), 24, FALSE));
    CBitmap dead;
    dead.Attach(bitmap);
    dead.DeleteObject();
    EXPECT_FALSE(dib.CreateFromBitmap(Dc(), CBitmap::FromHandle(bitmap), 24, FALSE));
    EXPECT_EQ(dib.GetDataSize(), 0u);
    EXPECT_FALSE(dib.CreateFromBitmap(nullptr, nullptr, 24, FALSE));
}

TEST(DibPacked, APackedDibGoesOutAndComesBackWhole)
{
    BmpFields s =
        Fields(3, 2, 16, BI_BITFIELDS, {}, PackRows({{0xF800, 0x07E0, 0x001F}, {0xFFFF, 0, 0xF81F}}, 16));
    s.masks = {0xF800, 0x07E0, 0x001F};
    const Bytes block = BuildBmp(s);
    CDib dib;
    LoadDib(dib, block);
    const std::vector<BYTE> packed = dib.CopyToGlobal();
    EXPECT_EQ(Hex(packed), Hex(Bytes(block.begin() + 14, block.end())));
    CDib again;
    ASSERT_TRUE(again.CreateFromGlobal(packed.data(), packed.size()));
    EXPECT_EQ(Hex(Bytes(again.GetBlock(), again.GetBlock() + again.GetDataSize())), Hex(block));
    // A packed DIB shorter than its header says is refused.
    EXPECT_FALSE(again.CreateFromGlobal(packed.data(), packed.size() - 1));
    EXPECT_EQ(again.GetDataSize(), 0u);
    EXPECT_FALSE(again.CreateFromGlobal(packed.data(), 20));
    EXPECT_TRUE(CDib().CopyToGlobal().empty());
    // Saved to a file: the block as it is, a ".bmp" file.
    CMemFile saved;
    ASSERT_TRUE(dib.SaveToFile(saved));
    EXPECT_EQ(Hex(saved.CopyData()), Hex(block));
    EXPECT_FALSE(CDib().SaveToFile(saved));
}

TEST(DibAccessors, TablesOfEightAndOneBitPictures)
{
    CDib eight;
    BmpFields s = Fields(1, 1, 8, BI_RGB, {RGB(1, 2, 3), RGB(4, 5, 6)}, PackRows({{1}}, 8));
    s.clrUsed = 2;
    LoadDib(eight, BuildBmp(s));
    BYTE palette[768];
    ASSERT_TRUE(eight.GetPaletteRGB(palette));
    EXPECT_EQ(Hex(Bytes(palette, palette + 9)), "03 02 01 06 05 04 00 00 00 ");
    RGBQUAD mono[2];
    EXPECT_FALSE(eight.GetMonoColours(mono));

    CDib one;
    LoadRecord(DibRecord(kDibRecordPlain, BuildBmp(Fields(1, 1, 1, BI_RGB, {RGB(10, 0, 0), RGB(0, 20, 0)},
                                                          PackRows({{1}}, 1)))),
               one);
    EXPECT_FALSE(one.GetPaletteRGB(palette));
    ASSERT_TRUE(one.GetMonoColours(mono));
    EXPECT_EQ(ColourOf(mono[0]), RGB(10, 0, 0));
    EXPECT_EQ(ColourOf(mono[1]), RGB(0, 20, 0));
    const RGBQUAD swapped[2] = {mono[1], mono[0]};
    ASSERT_TRUE(one.SetMonoColours(swapped));
    ASSERT_TRUE(one.GetMonoColours(mono));
    EXPECT_EQ(ColourOf(mono[0]), RGB(0, 20, 0));
}

// ---- Transparent colour of icons

struct KeyCase
{
    const char* name;
    std::vector<COLORREF> opaque; // colours of opaque pixels (one pixel each unless repeated)
    bool anyTransparent;
    COLORREF expected;
};

TEST(KeyColour, TheFirstUnusedCandidateFromTheSecondOnElseTheLeastUsed)
{
    std::vector<COLORREF> all(std::begin(kKeyColourCandidates), std::end(kKeyColourCandidates));
    std::vector<COLORREF> allButMagenta(all.begin(), all.end() - 1);
    std::vector<COLORREF> allTwiceButRed = all;
    allTwiceButRed.insert(allTwiceButRed.end(), all.begin(), all.end());
    allTwiceButRed.erase(allTwiceButRed.begin() + 5); // one pure red less
    std::vector<COLORREF> allTwiceButBlackAndRed = allTwiceButRed;
    allTwiceButBlackAndRed.erase(allTwiceButBlackAndRed.begin()); // one black less: a tie, black first
    const KeyCase cases[] = {
        {"nothing transparent", {RGB(1, 1, 1)}, false, CLR_INVALID},
        {"white unused", {RGB(0, 0, 0), RGB(7, 7, 7)}, true, RGB(255, 255, 255)},
        {"white used: grey", {RGB(255, 255, 255), RGB(0, 0, 0)}, true, RGB(128, 128, 128)},
        {"all but magenta used", allButMagenta, true, RGB(255, 0, 255)},
        {"every one used, red least", allTwiceButRed, true, RGB(255, 0, 0)},
        {"a tie keeps the earlier", allTwiceButBlackAndRed, true, RGB(0, 0, 0)},
    };
    for (const KeyCase& c : cases) {
        std::vector<COLORREF> pixels = c.opaque;
        std::vector<BYTE> mask(pixels.size(), 0);
        if (c.anyTransparent) {
            pixels.push_back(RGB(255, 0, 255)); // the colour under a transparent pixel counts for nothing
            mask.push_back(1);
        }
        EXPECT_EQ(ChooseKeyColour(pixels.data(), mask.data(), pixels.size()), c.expected) << c.name;
    }
}

TEST_F(DibTest, AnIconComesBackOverAColourNoOpaquePixelHas)
{
    // Left half transparent; the right half white with a red column.
    std::vector<COLORREF> colours(32 * 32, kWhite);
    std::vector<bool> transparent(32 * 32, false);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 16; ++x)
            transparent[size_t(y * 32 + x)] = true;
        colours[size_t(y * 32 + 20)] = RGB(255, 0, 0);
    }
    CFile file(m_folder.Write("sign.ico", BuildIcon(colours, transparent)).c_str(), CFile::modeRead);
    CDib dib;
    COLORREF key = CLR_INVALID;
    ASSERT_TRUE(dib.LoadFromFile(file, &key));
    EXPECT_EQ(key, RGB(128, 128, 128));
    EXPECT_EQ(dib.GetSize(), CSize(32, 32));
    ASSERT_TRUE(dib.SetBitsToDevice(Dc(), 0, 0));
    EXPECT_EQ(At(3, 5), key);
    EXPECT_EQ(At(16, 5), kWhite);
    EXPECT_EQ(At(20, 31), RGB(255, 0, 0));
    // Drawn with that colour as transparent, the surface shows through the left half only.
    FillSolidRect(0, 0, 64, 64, RGB(0, 0, 77));
    ASSERT_TRUE(dib.DrawTransparent(Dc(), 0, 0, 32, 32, key));
    EXPECT_EQ(At(3, 5), RGB(0, 0, 77));
    EXPECT_EQ(At(16, 5), kWhite);
    EXPECT_EQ(At(20, 0), RGB(255, 0, 0));
    EXPECT_EQ(At(33, 5), RGB(0, 0, 77));
}

// ---- Device bitmaps

TEST_F(DibTest, ADeviceBitmapOfThePictureIsSelectedAndTheOldOneReturned)
{
    CDib dib;
    LoadDib(dib, BuildBmp(DepthCases()[6].fields)); // 24 bits, 3 x 2
    CDC memory;
    memory.CreateCompatibleDC(nullptr);
    HGDIOBJ first = ::GetCurrentObject(memory.m_hDC, OBJ_BITMAP);
    CSize size;
    CBitmap* previous = dib.CreateDDB(&memory, size);
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(previous->m_hObject, first);
    EXPECT_EQ(size, CSize(3, 2));
    Dc()->BitBlt(0, 0, 3, 2, &memory, 0, 0, SRCCOPY);
    ExpectPixels(DepthCases()[6].expected, 0, 0, "device bitmap");
    ::DeleteObject(::SelectObject(memory.m_hDC, first));

    // A 1-bit picture becomes a monochrome bitmap: its bits show in the target's text and
    // background colours.
    CDib mono;
    LoadDib(mono, BuildBmp(DepthCases()[0].fields));
    previous = mono.CreateDDB(&memory, size);
    ASSERT_NE(previous, nullptr);
    Dc()->SetTextColor(RGB(0, 100, 0));
    Dc()->SetBkColor(RGB(0, 0, 100));
    Dc()->BitBlt(0, 0, 3, 2, &memory, 0, 0, SRCCOPY);
    EXPECT_EQ(At(0, 0), RGB(0, 0, 100)); // bit 1
    EXPECT_EQ(At(1, 0), RGB(0, 100, 0)); // bit 0
    ::DeleteObject(::SelectObject(memory.m_hDC, first));

    EXPECT_EQ(CDib().CreateDDB(&memory, size), nullptr);
    EXPECT_EQ(size, CSize(0, 0));
}

// ---- Turning pictures

// The pixel of a picture at (x, y), top row first, drawn through the drawing layer.
class TransferTest : public CPictureSurface
{
protected:
    TransferTest() : CPictureSurface(96, 96) {}
};

TEST_F(TransferTest, CornersOnTheSourcesOwnGiveTheSourceAndAFullMask)
{
    for (const DepthCase& c : DepthCases()) {
        if (c.fields.compression == BI_RLE4 || c.fields.compression == BI_RLE8)
            continue;
        CDib source, target, mask;
        LoadDib(source, BuildBmp(c.fields));
        const int w = source.GetWidth(), h = source.GetHeight();
        POINT topLeft{-1, -1};
        ASSERT_TRUE(
            source.TransferPixels({0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, target, mask, topLeft))
            << c.name;
        EXPECT_EQ(topLeft.x, 0);
        EXPECT_EQ(topLeft.y, 0);
        EXPECT_EQ(target.GetBitCount(), source.GetBitCount()) << c.name;
        FillSolidRect(0, 0, 96, 96, kWhite);
        ASSERT_TRUE(target.SetBitsToDevice(Dc(), 0, 0)) << c.name;
        ASSERT_TRUE(mask.SetBitsToDevice(Dc(), 10, 0)) << c.name;
        ExpectPixels(c.expected, 0, 0, c.name);
        ExpectPixels(PixelRows(size_t(h), std::vector<uint32_t>(size_t(w), kWhite)), 10, 0, c.name);
    }
}

TEST_F(TransferTest, AQuarterTurnMovesEveryPixel)
{
    // 3 x 2 at 24 bits turned clockwise: the top-left corner goes to the top-right.
    const DepthCase c = DepthCases()[6];
    CDib source, target, mask;
    LoadDib(source, BuildBmp(c.fields));
    POINT topLeft{};
    ASSERT_TRUE(source.TransferPixels({11, 20}, {11, 22}, {10, 20}, {10, 22}, target, mask, topLeft));
    EXPECT_EQ(topLeft.x, 10);
    EXPECT_EQ(topLeft.y, 20);
    ASSERT_EQ(target.GetSize(), CSize(2, 3));
    ASSERT_TRUE(target.SetBitsToDevice(Dc(), 0, 0));
    const PixelRows& s = c.expected;
    ExpectPixels({{s[1][0], s[0][0]}, {s[1][1], s[0][1]}, {s[1][2], s[0][2]}}, 0, 0, "quarter turn");
}

TEST_F(TransferTest, CornersOnOneLineGiveThePictureAlongIt)
{
    // A picture one pixel wide: red, green, blue from the top. Its top corners coincide, and so
    // do its bottom ones; there is no inverse map, yet the picture lies along the line.
    const COLORREF red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255);
    CDib source;
    LoadDib(source,
            BuildBmp(Fields(1, 3, 24, BI_RGB, {}, PackRows({{0xFF0000}, {0x00FF00}, {0x0000FF}}, 24))));
    struct Case
    {
        const char* name;
        POINT top, bottom; // P0 = P1, P2 = P3
        POINT topLeft;
        PixelRows expected;
    };
    const Case cases[] = {
        {"as it is", {7, 4}, {7, 6}, {7, 4}, {{red}, {green}, {blue}}},
        {"a quarter turn", {9, 4}, {7, 4}, {7, 4}, {{blue, green, red}}},
        {"stretched to six", {0, 0}, {0, 5}, {0, 0}, {{red}, {red}, {green}, {green}, {blue}, {blue}}},
        {"a diagonal", {0, 0}, {2, 2}, {0, 0}, {{red, 0, 0}, {0, green, 0}, {0, 0, blue}}},
        {"one point", {3, 3}, {3, 3}, {3, 3}, {{red}}},
    };
    for (const Case& c : cases) {
        CDib target, mask;
        POINT topLeft{-1, -1};
        ASSERT_TRUE(source.TransferPixels(c.top, c.top, c.bottom, c.bottom, target, mask, topLeft)) << c.name;
        EXPECT_EQ(topLeft.x, c.topLeft.x) << c.name;
        EXPECT_EQ(topLeft.y, c.topLeft.y) << c.name;
        // The target is black and its mask clear where the line does not pass.
        FillSolidRect(0, 0, 96, 96, kWhite);
        ASSERT_TRUE(target.SetBitsToDevice(Dc(), 0, 0)) << c.name;
        ASSERT_TRUE(mask.SetBitsToDevice(Dc(), 0, 10)) << c.name;
        PixelRows covered = c.expected;
        for (auto& row : covered)
            for (uint32_t& pixel : row)
                pixel = pixel == 0 ? 0 : kWhite;
        ExpectPixels(covered, 0, 10, c.name);
        ExpectPixels(c.expected, 0, 0, c.name);
    }
}

TEST_F(TransferTest, DegenerateAndOversizedCornersAreSafe)
{
    CDib source, target, mask;
    LoadDib(source, BuildBmp(DepthCases()[6].fields));
    POINT topLeft{};
    // A box beyond any picture, and compressed sources, are refused.
    EXPECT_FALSE(source.TransferPixels({0, 0}, {2000000000, 0}, {0, 2000000000}, {2000000000, 2000000000},
                                       target, mask, topLeft));
    CDib rle;
    LoadDib(rle, BuildBmp(DepthCases()[11].fields));
    ASSERT_NE(rle.GetDataSize(), 0u);
    EXPECT_FALSE(rle.TransferPixels({0, 0}, {3, 0}, {0, 1}, {3, 1}, target, mask, topLeft));
    EXPECT_FALSE(CDib().TransferPixels({0, 0}, {3, 0}, {0, 1}, {3, 1}, target, mask, topLeft));
}

} // namespace
