// Transfers row by row against the same transfers pixel by pixel, on random pictures: every
// raster operation, every kind of destination and source, masks, brushes, clipping, negative
// extents, mirroring and stretching in each mode; copies within one surface, which must read
// the pixels as they were before the copy; and DCs deleted right after a transfer used them.
#include "gditest.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/blit.h"

#include <QRegion>

#include <cstring>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace {

enum class Kind { Surface, Colour, Mono, Dib24, Dib8 };

const char* Name(Kind k)
{
    switch (k) {
    case Kind::Surface:
        return "surface";
    case Kind::Colour:
        return "32-bit bitmap";
    case Kind::Mono:
        return "mono bitmap";
    case Kind::Dib24:
        return "24-bit DIB section";
    case Kind::Dib8:
        return "8-bit DIB section";
    }
    return "?";
}

/* A few colours, so that a colour source often has its DC's background colour. */
COLORREF Colour(std::mt19937& rng)
{
    static const COLORREF kColours[] = {RGB(0, 0, 0),     RGB(255, 255, 255), RGB(255, 0, 255),
                                        RGB(10, 200, 30), RGB(128, 128, 128), RGB(3, 77, 250)};
    return kColours[rng() % 6];
}

/* A DC over pixels of one kind, filled at random (alpha bytes of 32-bit bitmaps too). */
struct Target
{
    Kind kind;
    int width, height;
    QImage image;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint8_t* bits = nullptr;
    size_t bytes = 0;

    Target(Kind k, int w, int h, std::mt19937& rng, POINT origin = {0, 0}, const QRegion& clip = QRegion())
        : kind(k), width(w), height(h)
    {
        if (kind == Kind::Surface) {
            image = QImage(w, h, QImage::Format_RGB32);
            for (int y = 0; y < h; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
                for (int x = 0; x < w; ++x)
                    row[x] = 0xFF000000u | Swap(Colour(rng));
            }
            dc = CreateSurfaceDC(&image, origin, clip);
            return;
        }
        dc = CreateCompatibleDC(nullptr);
        if (kind == Kind::Colour || kind == Kind::Mono) {
            bool mono = kind == Kind::Mono;
            bitmap = CreateBitmap(w, h, 1, mono ? 1 : 32, nullptr);
            bytes = size_t(mono ? ((w + 15) / 16) * 2 : w * 4) * size_t(h);
            std::vector<uint8_t> fill(bytes);
            for (size_t i = 0; i < bytes; i += 4) {
                uint32_t c = mono ? uint32_t(rng()) : (Swap(Colour(rng)) | (rng() & 0xFF000000u));
                std::memcpy(fill.data() + i, &c, std::min<size_t>(4, bytes - i));
            }
            SetBitmapBits(bitmap, DWORD(bytes), fill.data());
        } else {
            int depth = kind == Kind::Dib24 ? 24 : 8;
            std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
            auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
            header->biSize = sizeof(BITMAPINFOHEADER);
            header->biWidth = w;
            header->biHeight = (rng() & 1) ? h : -h; // bottom-up or top-down
            header->biPlanes = 1;
            header->biBitCount = WORD(depth);
            auto* colours = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
            for (int i = 0; i < 256; ++i) {
                COLORREF c = i < 6 ? Colour(rng) : RGB(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF);
                colours[i] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
            }
            void* p = nullptr;
            bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &p,
                                      nullptr, 0);
            bits = static_cast<uint8_t*>(p);
            bytes = size_t((w * depth + 31) / 32 * 4) * size_t(h);
            for (size_t i = 0; i < bytes; ++i)
                bits[i] = uint8_t(depth == 8 ? rng() % 8 : Colour(rng) >> (8 * (i % 3)));
        }
        old = SelectObject(dc, bitmap);
    }
    ~Target()
    {
        if (old)
            SelectObject(dc, old);
        if (bitmap)
            DeleteObject(bitmap);
        DeleteDC(dc);
    }

    static uint32_t Swap(COLORREF c)
    {
        return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
    }

    std::vector<uint8_t> Pixels() const
    {
        if (kind == Kind::Surface)
            return std::vector<uint8_t>(image.constBits(), image.constBits() + image.sizeInBytes());
        if (bits)
            return std::vector<uint8_t>(bits, bits + bytes);
        std::vector<uint8_t> out(bytes);
        GetBitmapBits(bitmap, LONG(bytes), out.data());
        return out;
    }
};

enum class Call { BitBlt, StretchBlt, MaskBlt, PatBlt, StretchDIBits };

/* One random transfer, worked out from its seed, so that it can be made twice. */
struct Scene
{
    uint32_t seed;
    uint8_t op;
    uint8_t backOp;
    Call call;
    int stretchMode;
    std::string description;

    /* Sets up, runs the transfer (row by row or pixel by pixel) and gives the destination's
     * pixels afterwards. */
    std::vector<uint8_t> Run(bool rows)
    {
        std::mt19937 rng(seed);
        std::ostringstream say;
        const Kind kinds[] = {Kind::Surface, Kind::Colour, Kind::Mono, Kind::Dib24, Kind::Dib8};
        Kind dstKind = kinds[rng() % 5];
        // Mostly narrow; now and then wide enough for whole 64-pixel words of mono rows.
        const int w = rng() % 4 ? 61 + int(rng() % 9) : 129 + int(rng() % 13), h = 37 + int(rng() % 5);
        POINT origin{0, 0};
        QRegion surfaceClip;
        if (dstKind == Kind::Surface && rng() % 2) {
            origin = POINT{int(rng() % 7), int(rng() % 5)};
            surfaceClip = QRegion(2, 1, 40, 30) | QRegion(20, 12, 35, 25);
        }
        Target dst(dstKind, w, h, rng, origin, surfaceClip);
        say << Name(dstKind) << " " << w << "x" << h << " origin " << origin.x << "," << origin.y;
        // Clipping: none, a rectangle, or an L of two (bands with two rectangles).
        switch (rng() % 3) {
        case 1: {
            HRGN r =
                CreateRectRgn(int(rng() % 20), int(rng() % 10), 30 + int(rng() % 30), 20 + int(rng() % 20));
            SelectClipRgn(dst.dc, r);
            DeleteObject(r);
            say << ", clipped";
            break;
        }
        case 2: {
            HRGN a = CreateRectRgn(3, 2, 50, 15), b = CreateRectRgn(10, 10, 25, 33);
            CombineRgn(a, a, b, RGN_OR);
            SelectClipRgn(dst.dc, a);
            DeleteObject(a);
            DeleteObject(b);
            say << ", clipped to an L";
            break;
        }
        default:
            break;
        }
        SetTextColor(dst.dc, Colour(rng));
        SetBkColor(dst.dc, Colour(rng));
        SetStretchBltMode(dst.dc, stretchMode);
        SetBrushOrgEx(dst.dc, int(rng() % 8), int(rng() % 8), nullptr);
        // The brush: solid, hatched, or an 8x8 pattern of either depth.
        HBRUSH brush = nullptr;
        HBITMAP patternBits = nullptr;
        switch (rng() % 4) {
        case 0:
            brush = CreateSolidBrush(Colour(rng));
            break;
        case 1:
            brush = CreateHatchBrush(int(rng() % 6), Colour(rng));
            break;
        default: {
            bool mono = rng() % 2;
            patternBits = CreateBitmap(8, 8, 1, mono ? 1 : 32, nullptr);
            std::vector<uint32_t> fill(64);
            for (auto& c : fill)
                c = mono ? uint32_t(rng()) : Target::Swap(Colour(rng));
            SetBitmapBits(patternBits, mono ? 16 : 256, fill.data());
            brush = CreatePatternBrush(patternBits);
            break;
        }
        }
        HGDIOBJ oldBrush = SelectObject(dst.dc, brush);
        if (rng() % 2)
            SetBkMode(dst.dc, TRANSPARENT);

        // The source: another bitmap of any kind, or the destination itself.
        const Kind srcKinds[] = {Kind::Colour, Kind::Mono, Kind::Dib24, Kind::Dib8, Kind::Surface};
        Kind srcKind = srcKinds[rng() % 5];
        bool same = srcKind == Kind::Surface; // stands for "the destination's own DC"
        std::unique_ptr<Target> src;
        if (!same) {
            int sw = rng() % 4 ? 47 + int(rng() % 9) : 100 + int(rng() % 41);
            src = std::make_unique<Target>(srcKind, sw, 29 + int(rng() % 9), rng);
        }
        HDC srcDc = same ? dst.dc : src->dc;
        SetBkColor(srcDc, Colour(rng));
        say << "; source " << (same ? "the destination" : Name(srcKind));

        auto coordinate = [&](int span) { return int(rng() % unsigned(span + 20)) - 10; };
        auto extent = [&](int most) {
            int e = 1 + int(rng() % unsigned(most));
            return rng() % 4 == 0 ? -e : e;
        };
        int x = coordinate(w), y = coordinate(h), cx = extent(w), cy = extent(h);
        int xs = coordinate(60), ys = coordinate(30), cxs = extent(120), cys = extent(35);
        say << "; " << x << "," << y << " " << cx << "x" << cy << " from " << xs << "," << ys << " " << cxs
            << "x" << cys;
        qxgdi::SetRowTransfers(rows);
        BOOL done = TRUE;
        switch (call) {
        case Call::BitBlt:
            done = BitBlt(dst.dc, x, y, cx, cy, srcDc, xs, ys, DWORD(op) << 16);
            break;
        case Call::StretchBlt:
            done = StretchBlt(dst.dc, x, y, cx, cy, srcDc, xs, ys, cxs, cys, DWORD(op) << 16);
            break;
        case Call::PatBlt:
            done = PatBlt(dst.dc, x, y, cx, cy, DWORD(op) << 16);
            break;
        case Call::MaskBlt: {
            Target mask(Kind::Mono, 40 + int(rng() % 100), 20 + int(rng() % 30), rng);
            int xm = coordinate(10), ym = coordinate(10);
            say << "; mask at " << xm << "," << ym;
            DWORD rop = (DWORD(backOp) << 24) | (DWORD(op) << 16);
            done = MaskBlt(dst.dc, x, y, std::abs(cx), std::abs(cy), srcDc, xs, ys, mask.bitmap, xm, ym, rop);
            break;
        }
        case Call::StretchDIBits: {
            // A 24-bit DIB of the source's size with the source's own colours.
            const int dw = 23, dh = 17;
            std::vector<uint8_t> dib(size_t((dw * 3 + 3) / 4 * 4) * dh);
            for (auto& b : dib)
                b = uint8_t(Colour(rng) >> (8 * (rng() % 3)));
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info.bmiHeader.biWidth = dw;
            info.bmiHeader.biHeight = dh;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 24;
            done =
                StretchDIBits(dst.dc, x, y, cx, cy, xs / 2, ys / 2, std::abs(cxs) / 2 + 1,
                              std::abs(cys) / 2 + 1, dib.data(), &info, DIB_RGB_COLORS, DWORD(op) << 16) != 0;
            break;
        }
        }
        qxgdi::SetRowTransfers(true);
        say << (done ? "" : " (refused)");
        description = say.str();
        SelectObject(dst.dc, oldBrush);
        DeleteObject(brush);
        if (patternBits)
            DeleteObject(patternBits);
        return dst.Pixels();
    }
};

/* Runs a scene both ways; true when the pixels agree. */
::testing::AssertionResult SameBothWays(Scene& scene)
{
    std::vector<uint8_t> rows = scene.Run(true);
    std::vector<uint8_t> pixels = scene.Run(false);
    if (rows == pixels)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (rows[at] == pixels[at])
        ++at;
    return ::testing::AssertionFailure()
           << "operation 0x" << std::hex << int(scene.op) << " back 0x" << int(scene.backOp) << std::dec
           << ", stretch mode " << scene.stretchMode << ", seed " << scene.seed << ": " << scene.description
           << "; first difference at byte " << at;
}

const uint8_t kCommonCodes[] = {0xCC, 0xEE, 0x88, 0x66, 0x44, 0x33, 0x11, 0xBB, 0xC0,
                                0xF0, 0x5A, 0x55, 0x00, 0xFF, 0xB8, 0xE2, 0x22, 0xAA};

TEST(RowTransfers, EveryCodeGivesThePixelsOfThePixelByPixelTransfer)
{
    uint32_t seed = 1;
    for (int op = 0; op < 256; ++op) {
        for (int k = 0; k < 6; ++k) {
            Scene scene{seed++,       uint8_t(op), 0, k % 3 == 2 ? Call::StretchBlt : Call::BitBlt,
                        COLORONCOLOR, {}};
            ASSERT_TRUE(SameBothWays(scene));
        }
    }
    // The codes forms use most, many times over.
    for (uint8_t op : kCommonCodes) {
        for (int k = 0; k < 40; ++k) {
            Scene scene{seed++, op, 0, Call::BitBlt, COLORONCOLOR, {}};
            ASSERT_TRUE(SameBothWays(scene));
        }
    }
}

TEST(RowTransfers, PatternsMasksAndDibsGiveThePixelsOfThePixelByPixelTransfer)
{
    const struct
    {
        Call call;
        uint8_t op, back;
    } cases[] = {
        {Call::PatBlt, 0xF0, 0},        {Call::PatBlt, 0x5A, 0},     {Call::PatBlt, 0x55, 0},
        {Call::PatBlt, 0x00, 0},        {Call::PatBlt, 0xFF, 0},     {Call::MaskBlt, 0xCC, 0xAA},
        {Call::MaskBlt, 0xAA, 0xCC},    {Call::MaskBlt, 0x66, 0xF0}, {Call::MaskBlt, 0xB8, 0x5A},
        {Call::MaskBlt, 0x88, 0xEE},    {Call::MaskBlt, 0x1D, 0x97}, {Call::StretchDIBits, 0xCC, 0},
        {Call::StretchDIBits, 0x66, 0},
    };
    uint32_t seed = 5000;
    for (const auto& c : cases) {
        for (int k = 0; k < 60; ++k) {
            Scene scene{seed++, c.op, c.back, c.call, k % 2 ? COLORONCOLOR : BLACKONWHITE, {}};
            ASSERT_TRUE(SameBothWays(scene));
        }
    }
}

TEST(RowTransfers, StretchingInEveryModeGivesThePixelsOfThePixelByPixelTransfer)
{
    uint32_t seed = 9000;
    for (int mode : {BLACKONWHITE, WHITEONBLACK, COLORONCOLOR, HALFTONE}) {
        for (uint8_t op : {uint8_t(0xCC), uint8_t(0x88), uint8_t(0x66), uint8_t(0xB8)}) {
            for (int k = 0; k < 40; ++k) {
                Scene scene{seed++, op, 0, k % 4 == 3 ? Call::StretchDIBits : Call::StretchBlt, mode, {}};
                ASSERT_TRUE(SameBothWays(scene));
            }
        }
    }
}

/* Shrinking by every factor from 1 to 40 along each axis, in each mode that combines: the
 * row path's shortcuts for boxes of one or two columns and for few rows must give the boxes'
 * exact combinations. */
TEST(RowTransfers, ShrinkingByEveryFactorGivesThePixelsOfThePixelByPixelTransfer)
{
    std::mt19937 rng(11);
    Target src(Kind::Colour, 120, 80, rng);
    for (int mode : {BLACKONWHITE, WHITEONBLACK, HALFTONE}) {
        for (int across : {1, 2, 3, 7, 40}) {
            for (int down : {1, 2, 3, 5, 17, 40}) {
                std::vector<uint8_t> both[2];
                for (bool rows : {true, false}) {
                    std::mt19937 same(across * 100 + down);
                    Target dst(Kind::Surface, 130, 90, same);
                    SetStretchBltMode(dst.dc, mode);
                    qxgdi::SetRowTransfers(rows);
                    // A shrink a little over the factor, so that boxes differ in size.
                    ASSERT_TRUE(
                        StretchBlt(dst.dc, 3, 2, 120 / across, 80 / down, src.dc, 0, 0, 120, 80, SRCCOPY));
                    qxgdi::SetRowTransfers(true);
                    both[rows] = dst.Pixels();
                }
                EXPECT_EQ(both[0], both[1]) << "mode " << mode << ", by " << across << " x " << down;
            }
        }
    }
}

/* Masks of long runs (solid, stripes of many widths, a disc) at offsets on both sides of their
 * edges: the runs cross 64-pixel words and the mask's ends, where the bits are read apart. */
TEST(RowTransfers, MasksOfLongRunsGiveThePixelsOfThePixelByPixelTransfer)
{
    const int mw = 131, mh = 9;
    for (int pattern = 0; pattern < 6; ++pattern) {
        std::vector<uint8_t> bits(size_t((mw + 15) / 16 * 2) * mh);
        for (int y = 0; y < mh; ++y) {
            for (int x = 0; x < mw; ++x) {
                const int stripe[] = {0, 1, 7, 63, 70};
                bool on = pattern == 0  ? true
                          : pattern < 5 ? (x / (stripe[pattern] + 1) + y) % 2 == 0
                                        : (x - 65) * (x - 65) + (y - 4) * (y - 4) * 100 < 60 * 60;
                if (on)
                    bits[size_t(y * ((mw + 15) / 16 * 2) + x / 8)] |= uint8_t(0x80 >> (x & 7));
            }
        }
        HBITMAP mask = CreateBitmap(mw, mh, 1, 1, bits.data());
        for (Kind kind : {Kind::Surface, Kind::Mono}) {
            // From another picture, or from the same rows of the picture itself, shifted.
            for (bool self : {false, true}) {
                for (int xm : {-70, -65, -3, 0, 5, 60, 67, 125}) {
                    std::vector<uint8_t> both[2];
                    for (bool rows : {true, false}) {
                        std::mt19937 same(uint32_t(pattern * 1000 + xm + 500));
                        Target dst(kind, 200, 12, same);
                        Target src(kind, 200, 12, same);
                        qxgdi::SetRowTransfers(rows);
                        ASSERT_TRUE(MaskBlt(dst.dc, 6, 1, 190, 10, self ? dst.dc : src.dc, 3, self ? 1 : 0,
                                            mask, xm, 0, MAKEROP4(SRCCOPY, SRCINVERT)));
                        qxgdi::SetRowTransfers(true);
                        both[rows] = dst.Pixels();
                    }
                    EXPECT_EQ(both[0], both[1]) << "pattern " << pattern << ", " << Name(kind) << ", mask at "
                                                << xm << (self ? ", onto itself" : "");
                }
            }
        }
        DeleteObject(mask);
    }
}

/* A picture through a mask, SRCCOPY where the mask is set and the destination kept where it is
 * clear, or the other way round (from opaque 32-bit pixels onto 32-bit rows, a loop of its own
 * over the mask's words): masks of widths that are no multiple of 8 or 64, solid, empty, striped,
 * random and round, at offsets that put the rows across their words and ends and rows above
 * and below the mask, clipped so that a row starts inside a word, onto every kind of pixels and
 * from sources that are and are not opaque 32-bit pixels. */
TEST(RowTransfers, MaskedCopiesGiveThePixelsOfThePixelByPixelTransfer)
{
    // From another picture, or from the picture itself a row lower, the same row (read whole
    // first) or a row higher.
    const struct
    {
        Kind dst, src;
        bool self;
        int ys;
    } pairs[] = {{Kind::Surface, Kind::Colour, false, 0}, {Kind::Surface, Kind::Surface, true, 0},
                 {Kind::Surface, Kind::Surface, true, 1}, {Kind::Colour, Kind::Colour, true, 2},
                 {Kind::Colour, Kind::Colour, false, 0},  {Kind::Surface, Kind::Dib24, false, 0},
                 {Kind::Dib24, Kind::Colour, false, 0},   {Kind::Dib8, Kind::Surface, false, 0},
                 {Kind::Mono, Kind::Mono, false, 0}};
    const DWORD rops[] = {MAKEROP4(SRCCOPY, 0x00AA0029), MAKEROP4(0x00AA0029, SRCCOPY)};
    const int widths[] = {67, 131, 200};
    const POINT offsets[] = {{-70, 0}, {-3, -2}, {0, 0}, {5, 3}, {61, -9}, {125, 1}};
    std::mt19937 rng(72);
    int scene = 0;
    for (int mw : widths) {
        const int mh = 9, stride = (mw + 15) / 16 * 2;
        for (int pattern = 0; pattern < 5; ++pattern) {
            std::vector<uint8_t> bits(size_t(stride) * mh);
            for (int y = 0; y < mh; ++y) {
                for (int x = 0; x < mw; ++x) {
                    bool on = pattern == 0   ? true
                              : pattern == 1 ? false
                              : pattern == 2 ? (x / 9 + y) % 2 == 0
                              : pattern == 3
                                  ? rng() % 2 == 0
                                  : (x - mw / 2) * (x - mw / 2) + (y - 4) * (y - 4) * 100 < 50 * 50;
                    if (on)
                        bits[size_t(y * stride + x / 8)] |= uint8_t(0x80 >> (x & 7));
                }
            }
            HBITMAP mask = CreateBitmap(mw, mh, 1, 1, bits.data());
            for (const auto& pair : pairs) {
                for (DWORD rop : rops) {
                    for (POINT at : offsets) {
                        const bool clip = ++scene % 2 == 0;
                        std::vector<uint8_t> both[2];
                        for (bool rows : {true, false}) {
                            std::mt19937 same{uint32_t(scene)};
                            Target dst(pair.dst, 200, 12, same);
                            Target src(pair.src, 200, 12, same);
                            if (clip) {
                                HRGN r = CreateRectRgn(9, 0, 150, 10);
                                SelectClipRgn(dst.dc, r);
                                DeleteObject(r);
                            }
                            qxgdi::SetRowTransfers(rows);
                            ASSERT_TRUE(MaskBlt(dst.dc, 6, 1, 190, 10, pair.self ? dst.dc : src.dc, 3,
                                                pair.ys, mask, at.x, at.y, rop));
                            qxgdi::SetRowTransfers(true);
                            both[rows] = dst.Pixels();
                        }
                        EXPECT_EQ(both[0], both[1])
                            << "mask " << mw << " wide, pattern " << pattern << ", " << Name(pair.dst)
                            << " from "
                            << (pair.self ? "itself, row " + std::to_string(pair.ys) : Name(pair.src))
                            << ", rop 0x" << std::hex << rop << std::dec << ", mask at " << at.x << ","
                            << at.y << (clip ? ", clipped" : "");
                    }
                }
            }
            DeleteObject(mask);
        }
    }
}

/* Scrolling within one picture, in every direction: each pixel lands where it was moved to,
 * as it was before the copy, and nothing else changes. */
TEST(RowTransfers, CopiesWithinOneSurfaceReadThePixelsAsTheyWere)
{
    const POINT moves[] = {{0, 3},   {0, -3}, {5, 0},  {-5, 0}, {4, 2},
                           {-4, -2}, {3, -1}, {-3, 1}, {0, 0},  {1, 0}};
    std::mt19937 rng(77);
    for (bool rows : {true, false}) {
        for (Kind kind : {Kind::Surface, Kind::Colour, Kind::Mono, Kind::Dib24}) {
            for (DWORD rop : {SRCCOPY, SRCINVERT}) {
                // Two clip rectangles side by side (a row is read before either part is
                // written), or none; rows of a few pixels (icons) and longer ones.
                for (bool split : {true, false}) {
                    for (int cw : {30, 13, 3}) {
                        for (POINT m : moves) {
                            Target t(kind, 50, 30, rng);
                            std::vector<COLORREF> before(50 * 30);
                            for (int y = 0; y < 30; ++y) {
                                for (int x = 0; x < 50; ++x)
                                    before[size_t(y * 50 + x)] = GetPixel(t.dc, x, y);
                            }
                            if (split) {
                                HRGN clip = CreateRectRgn(0, 0, 20, 30), right = CreateRectRgn(24, 0, 50, 30);
                                CombineRgn(clip, clip, right, RGN_OR);
                                SelectClipRgn(t.dc, clip);
                                DeleteObject(clip);
                                DeleteObject(right);
                            }
                            qxgdi::SetRowTransfers(rows);
                            ASSERT_TRUE(BitBlt(t.dc, 8 + m.x, 6 + m.y, cw, 18, t.dc, 8, 6, rop));
                            qxgdi::SetRowTransfers(true);
                            SelectClipRgn(t.dc, nullptr);
                            for (int y = 0; y < 30; ++y) {
                                for (int x = 0; x < 50; ++x) {
                                    bool moved = x >= 8 + m.x && x < 8 + cw + m.x && y >= 6 + m.y &&
                                                 y < 24 + m.y && (!split || x < 20 || x >= 24);
                                    COLORREF old = before[size_t(y * 50 + x)];
                                    COLORREF from = moved ? before[size_t((y - m.y) * 50 + (x - m.x))] : 0;
                                    COLORREF expected = !moved ? old : rop == SRCCOPY ? from : from ^ old;
                                    ASSERT_EQ(GetPixel(t.dc, x, y), expected)
                                        << Name(kind) << (rop == SRCCOPY ? " copied" : " inverted") << " by "
                                        << m.x << "," << m.y << " " << cw << " wide"
                                        << (split ? " in two parts" : "")
                                        << (rows ? " row by row" : " pixel by pixel") << " at " << x << ","
                                        << y;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

/* A mirrored copy onto itself reads the old pixels too (turning a row around in place). */
TEST(RowTransfers, MirroredCopyOntoItselfReadsTheOldPixels)
{
    QImage image(8, 2, QImage::Format_RGB32);
    for (int x = 0; x < 8; ++x) {
        image.setPixel(x, 0, qRgb(x * 10, 0, 0));
        image.setPixel(x, 1, qRgb(0, x * 10, 0));
    }
    HDC dc = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
    ASSERT_TRUE(StretchBlt(dc, 7, 1, -8, -2, dc, 0, 0, 8, 2, SRCCOPY));
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(image.pixel(x, 0), qRgb(0, (7 - x) * 10, 0)) << x;
        EXPECT_EQ(image.pixel(x, 1), qRgb((7 - x) * 10, 0, 0)) << x;
    }
    DeleteDC(dc);
}

/* Extents far beyond the surface (a form's numbers) cost what the visible pixels cost. */
TEST(RowTransfers, HugeExtentsWorkOnlyOnTheVisiblePixels)
{
    std::mt19937 rng(3);
    Target dst(Kind::Surface, 40, 20, rng);
    HDC src = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(src, bitmap);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT all{0, 0, 4, 4};
    FillRect(src, &all, blue);
    ASSERT_TRUE(
        StretchBlt(dst.dc, -1000000000, -1000000000, 2000000000, 2000000000, src, 0, 0, 4, 4, SRCCOPY));
    ASSERT_TRUE(StretchBlt(dst.dc, 2000000000, 0, -2100000000, 10, src, 0, 0, 4, 4, SRCCOPY));
    ASSERT_TRUE(PatBlt(dst.dc, -2000000000, -2000000000, 2100000000, 2100000000, DSTINVERT));
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(GetPixel(dst.dc, x, y), RGB(255, 255, 0)) << x << "," << y;
    }
    SelectObject(src, old);
    DeleteObject(bitmap);
    DeleteObject(blue);
    DeleteDC(src);
}

/* The drawing calls find their DCs without taking a reference, through a per-thread cache of
 * recent handles: a DC deleted just after a call used it, on this thread or another, is
 * refused by the next call (as destination or source) and nothing is drawn. */
TEST(RowTransfers, DeletedDcsAreRefusedRightAfterUse)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(0xFFFFFFFFu);
    HDC screen = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
    HBITMAP bitmap = CreateBitmap(8, 8, 1, 32, nullptr);
    auto makeSource = [&] {
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bitmap);
        PatBlt(dc, 0, 0, 8, 8, BLACKNESS);
        return dc;
    };
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    for (bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "deleted on another thread" : "deleted on this thread");
        image.fill(0xFFFFFFFFu);
        HDC source = makeSource();
        ASSERT_TRUE(BitBlt(screen, 0, 0, 8, 8, source, 0, 0, SRCCOPY)); // both now looked up
        ASSERT_EQ(image.pixel(4, 4), black);
        auto remove = [source] { DeleteDC(source); }; // which lets the bitmap go
        if (otherThread)
            std::thread(remove).join();
        else
            remove();
        SetLastError(0);
        EXPECT_FALSE(BitBlt(screen, 10, 10, 8, 8, source, 0, 0, SRCCOPY)) << "a deleted source";
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        EXPECT_EQ(image.pixel(14, 14), white);
    }
    // The destination: a transfer and a shape on it right after it went.
    HDC source = makeSource();
    ASSERT_TRUE(BitBlt(screen, 0, 0, 8, 8, source, 0, 0, SRCCOPY));
    ASSERT_TRUE(Ellipse(screen, 0, 0, 4, 4));
    std::thread([screen] { DeleteDC(screen); }).join();
    image.fill(0xFFFFFFFFu);
    SetLastError(0);
    EXPECT_FALSE(BitBlt(screen, 10, 10, 8, 8, source, 0, 0, SRCCOPY)) << "a deleted destination";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(Ellipse(screen, 10, 10, 20, 20));
    EXPECT_EQ(image.pixel(14, 14), white);
    DeleteDC(source);
    DeleteObject(bitmap);
}

} // namespace
