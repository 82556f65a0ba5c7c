#include "picturefixtures.h"

#include "model/draw/dib.h"

#include <filesystem>
#include <fstream>

Bytes PackRows(const PixelRows& rows, int bits, bool topDown)
{
    Bytes out;
    const size_t height = rows.size();
    for (size_t i = 0; i < height; ++i) {
        const std::vector<uint32_t>& row = rows[topDown ? i : height - 1 - i];
        // Each row is padded to whole 32-bit words: 3 pixels at 24 bits take 9 bytes and get
        // stride ((72 + 31) / 32) * 4 = 12, while 10 pixels at 1 bit get stride 4.
        const size_t stride = ((row.size() * size_t(bits) + 31) / 32) * 4;
        Bytes packed(stride, 0);
        for (size_t x = 0; x < row.size(); ++x) {
            const uint32_t v = row[x];
            switch (bits) {
            case 1:
                packed[x / 8] |= BYTE((v & 1) << (7 - x % 8));
                break;
            case 4:
                packed[x / 2] |= BYTE(x % 2 ? (v & 0x0F) : (v & 0x0F) << 4);
                break;
            case 8:
                packed[x] = BYTE(v);
                break;
            case 16:
                packed[2 * x] = BYTE(v);
                packed[2 * x + 1] = BYTE(v >> 8);
                break;
            case 24: // blue, green, red
                packed[3 * x] = BYTE(v);
                packed[3 * x + 1] = BYTE(v >> 8);
                packed[3 * x + 2] = BYTE(v >> 16);
                break;
            default:
                for (int k = 0; k < 4; ++k)
                    packed[4 * x + size_t(k)] = BYTE(v >> (8 * k));
                break;
            }
        }
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

Bytes BuildBmp(const BmpFields& s)
{
    // Headers of 52 bytes or more hold four masks themselves, written as zero where masks has
    // fewer; smaller headers get the masks after them, which the bits offset must count.
    const bool masksInside = s.headerSize >= 52;
    const DWORD masksAfter = masksInside ? 0 : DWORD(4 * s.masks.size());
    // 14 is the file header; the offset adds the information header, any trailing masks and four
    // bytes per table entry, so the pixels start right after the table.
    const DWORD offset = 14 + s.headerSize + masksAfter + DWORD(4 * s.colours.size());
    const DWORD length = offset + DWORD(s.pixels.size());
    CRecordBuilder b;
    b.Byte('B').Byte('M').Dword(length).Word(0).Word(0).Dword(offset);
    b.Dword(s.headerSize)
        .Int(s.width)
        .Int(s.height)
        .Word(1)
        .Word(s.bits)
        .Dword(s.compression)
        .Dword(s.sizeImage);
    b.Int(2835).Int(2835).Dword(s.clrUsed).Dword(0);
    if (masksInside) {
        for (size_t i = 0; i < 4; ++i)
            b.Dword(i < s.masks.size() ? s.masks[i] : 0);
        for (DWORD n = 56; n < s.headerSize; ++n)
            b.Byte(0);
    } else {
        for (DWORD mask : s.masks)
            b.Dword(mask);
    }
    for (COLORREF c : s.colours)
        b.Byte(GetBValue(c)).Byte(GetGValue(c)).Byte(GetRValue(c)).Byte(0);
    b.Raw(s.pixels);
    return b;
}

Bytes DibRecord(WORD tag, const Bytes& block)
{
    return CRecordBuilder().Word(tag).Dword(DWORD(block.size())).Raw(block);
}

void LoadDib(CDib& dib, const Bytes& block)
{
    // Wraps block in a plain picture record and runs CDib's own Serialize on it through the
    // qualified call, so no override of a derived class takes part.
    LoadWith(DibRecord(kDibRecordPlain, block), [&](CArchive& ar) { dib.CDib::Serialize(ar); });
}

Bytes BuildIcon(const std::vector<COLORREF>& colours, const std::vector<bool>& transparent)
{
    constexpr int kSide = 32;
    PixelRows colourRows(kSide, std::vector<uint32_t>(kSide)), maskRows(kSide, std::vector<uint32_t>(kSide));
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const COLORREF c = colours[size_t(y * kSide + x)];
            // Colours go in as 0xRRGGBB, the 24-bit PixelRows form, which PackRows writes as blue,
            // green, red.
            colourRows[size_t(y)][size_t(x)] =
                uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
            maskRows[size_t(y)][size_t(x)] = transparent[size_t(y * kSide + x)] ? 1 : 0;
        }
    }
    const Bytes xorRows = PackRows(colourRows, 24), andRows = PackRows(maskRows, 1);
    // For 32 x 32 the image is 40 + 32 * 96 + 32 * 4 = 3240 bytes, and it starts at offset 22,
    // after the 6-byte ICONDIR and the 16-byte entry.
    const DWORD imageBytes = 40 + DWORD(xorRows.size() + andRows.size());
    CRecordBuilder b;
    b.Word(0).Word(1).Word(1); // ICONDIR: an icon file of one image
    b.Byte(kSide).Byte(kSide).Byte(0).Byte(0).Word(1).Word(24).Dword(imageBytes).Dword(22); // ICONDIRENTRY
    // The height is doubled because this header counts the colour rows and the mask rows together.
    b.Dword(40)
        .Int(kSide)
        .Int(2 * kSide)
        .Word(1)
        .Word(24)
        .Dword(BI_RGB)
        .Dword(0)
        .Int(0)
        .Int(0)
        .Dword(0)
        .Dword(0);
    b.Raw(xorRows).Raw(andRows);
    return b;
}

CFormsFolder::CFormsFolder()
{
    m_runtime.m_settings.m_formsFolder = Path().c_str();
}

std::string CFormsFolder::Write(const std::string& name, const Bytes& bytes) const
{
    const std::filesystem::path path = std::filesystem::path(Path()) / name;
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

COLORREF ColourOf(const RGBQUAD& q)
{
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}
