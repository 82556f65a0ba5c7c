// CDib: the block, its checks, its record and the ways a picture is made.
#include "model/draw/dib.h"
#include "model/draw/diblayout.h"

#include "base/trace.h"

#include <algorithm>
#include <cstring>
#include <new>

IMPLEMENT_SERIAL(CDib, CObject, 0)

namespace {

// Record bytes are read in pieces, so a length from a file that cannot tell its size never
// reserves more memory than arrives.
constexpr DWORD kReadPiece = 1u << 20;

// Reads `length` record bytes (into `out` when given, else dropped); end-of-file when they are
// not there.
void ReadRecordBytes(CArchive& ar, DWORD length, std::vector<BYTE>* out)
{
    // The whole length is checked with the archive first; the pieces then bound each allocation,
    // so a 2.5 MiB record grows in steps of 1, 1 and 0.5 MiB, and a skipped one reuses a scratch
    // buffer of at most 1 MiB.
    ar.CheckAvailable(length);
    std::vector<BYTE> scratch;
    DWORD done = 0;
    while (done < length) {
        const DWORD piece = std::min(kReadPiece, length - done);
        if (out != nullptr) {
            out->resize(size_t(done) + piece);
            ar.ReadExact(out->data() + done, piece);
        } else {
            scratch.resize(piece);
            ar.ReadExact(scratch.data(), piece);
        }
        done += piece;
    }
}

// The six bit depths a device-independent bitmap can have.
bool IsDepth(int bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
           bitCount == 32;
}

} // namespace

// ---- Layout of a block

bool ReadDibLayout(const BYTE* block, size_t length, SDibLayout& layout)
{
    // A block is a whole BMP file: the 'BM' file header, then at least a 40-byte BITMAPINFOHEADER.
    if (block == nullptr || length < kDibFileHeaderSize + sizeof(BITMAPINFOHEADER) || block[0] != 'B' ||
        block[1] != 'M')
        return false;
    // A larger stated header size is allowed but must lie inside the block; only its first 40
    // bytes are copied into layout.header.
    const DWORD headerSize = LoadLe32(block + kDibFileHeaderSize);
    if (headerSize < sizeof(BITMAPINFOHEADER) || headerSize > length - kDibFileHeaderSize)
        return false;
    BITMAPINFOHEADER& h = layout.header;
    std::memcpy(&h, block + kDibFileHeaderSize, sizeof h);
    // A negative height marks a top-down picture; INT32_MIN is refused because its negation
    // overflows.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biPlanes != 1 ||
        !IsDepth(h.biBitCount))
        return false;
    layout.topDown = h.biHeight < 0;
    layout.height = layout.topDown ? -h.biHeight : h.biHeight;
    // The pixel count is taken in 64 bits, so a 65536 by 65536 picture cannot wrap before the cap
    // is compared.
    if (uint64_t(h.biWidth) * uint64_t(layout.height) > kMaxDibPixels)
        return false;
    switch (h.biCompression) {
    case BI_RGB:
        break;
    case BI_RLE8:
    case BI_RLE4:
        // Run-length data must match its depth (RLE8 with 8 bits, RLE4 with 4) and be bottom-up.
        if (h.biBitCount != (h.biCompression == BI_RLE8 ? 8 : 4) || layout.topDown)
            return false;
        break;
    case BI_BITFIELDS:
        if (h.biBitCount != 16 && h.biBitCount != 32)
            return false;
        break;
    default:
        return false;
    }
    // Masks follow a 40-byte header; larger headers carry them inside.
    const uint64_t masks = h.biCompression == BI_BITFIELDS && headerSize < 52 ? 12 : 0;
    uint64_t colours = 0;
    // Depths up to 8 bits have a colour table: at 8 bits 256 entries unless biClrUsed names fewer,
    // a larger biClrUsed being cut to 256.
    if (h.biBitCount <= 8) {
        const uint64_t full = uint64_t(1) << h.biBitCount;
        colours = h.biClrUsed != 0 ? std::min<uint64_t>(h.biClrUsed, full) : full;
    }
    // Summed in 64 bits so a huge header size or colour count cannot wrap; the pixel offset, bytes
    // 10 to 13 of the file header, must fall between the table's end and the block's end.
    const uint64_t tableEnd = kDibFileHeaderSize + uint64_t(headerSize) + masks + 4 * colours;
    const uint64_t bitsOffset = LoadLe32(block + 10);
    if (tableEnd > length || bitsOffset < tableEnd || bitsOffset > length)
        return false;
    // Rows are padded to whole 32-bit words: 10 pixels at 24 bits take (240 + 31) / 32 = 8 words,
    // 32 bytes.
    layout.stride = ((size_t(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    const uint64_t available = length - bitsOffset;
    if (IsRle(h.biCompression)) {
        // A run stream is bounded by its decoder; a stated size beyond the block is cut to it.
        layout.bitsSize = h.biSizeImage != 0 ? std::min<uint64_t>(h.biSizeImage, available) : available;
    } else {
        // Uncompressed bits need the full stride times height inside the block.
        layout.bitsSize = uint64_t(layout.stride) * uint64_t(layout.height);
        if (layout.bitsSize > available)
            return false;
    }
    layout.colours = DWORD(colours);
    // The colour table ends at tableEnd, after any masks, so it starts 4 bytes per colour before
    // that.
    layout.tableOffset = DWORD(tableEnd - 4 * colours);
    layout.tableEnd = DWORD(tableEnd);
    layout.bitsOffset = DWORD(bitsOffset);
    return true;
}

BOOL CDib::IsValidBlock(const BYTE* block, size_t length)
{
    SDibLayout layout;
    // Besides the layout checks, the whole block must stay within kMaxDibBlockSize.
    return length <= kMaxDibBlockSize && ReadDibLayout(block, length, layout);
}

// ---- The object

CDib::CDib() = default;

CDib::CDib(CDC* dc, int bitCount, BOOL compress)
{
    // Without a DC the picture stays empty; otherwise the bitmap selected into the DC is captured.
    if (dc != nullptr)
        CreateFromBitmap(dc, dc->GetCurrentBitmap(), bitCount, compress);
}

CDib::~CDib() = default;

void CDib::Free()
{
    // Swapping with an empty vector gives the memory back, which clear alone would keep.
    std::vector<BYTE>().swap(m_block);
    m_dataSize = 0;
    m_bitCount = 0;
    m_bitsOffset = 0;
}

BOOL CDib::AdoptBlock(std::vector<BYTE>&& block)
{
    SDibLayout layout;
    // A rejected block leaves the object empty, its earlier picture gone; an accepted one caches
    // the depth and the pixel offset GetBits uses.
    if (block.size() > kMaxDibBlockSize || !ReadDibLayout(block.data(), block.size(), layout)) {
        Free();
        return FALSE;
    }
    m_block = std::move(block);
    m_dataSize = DWORD(m_block.size());
    m_bitCount = layout.header.biBitCount;
    m_bitsOffset = layout.bitsOffset;
    return TRUE;
}

BOOL CDib::Allocate(BOOL keep)
{
    // m_dataSize, set by the caller beforehand, is the size to allocate.
    if (m_dataSize > kMaxDibBlockSize) {
        Free();
        return FALSE;
    }
    try {
        // With keep the bytes already there stay and a grown block gets zeros at its end;
        // otherwise the whole block is zeroed. A block that does not parse yet still counts as
        // allocated, the cached depth and offset then staying as they were.
        if (keep)
            m_block.resize(m_dataSize);
        else
            m_block.assign(m_dataSize, 0);
    } catch (const std::bad_alloc&) {
        Free();
        return FALSE;
    }
    SDibLayout layout;
    if (ReadDibLayout(m_block.data(), m_block.size(), layout)) {
        m_bitCount = layout.header.biBitCount;
        m_bitsOffset = layout.bitsOffset;
    }
    return TRUE;
}

void CDib::CopyFrom(const CDib& other)
{
    if (&other == this)
        return;
    m_block = other.m_block;
    m_dataSize = other.m_dataSize;
    m_bitCount = other.m_bitCount;
    m_bitsOffset = other.m_bitsOffset;
    // The hooks go with the copy as well.
    m_loader = other.m_loader;
    m_compressor = other.m_compressor;
}

void CDib::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // The hook is called with 1 to pack; its output is stored only when it succeeds and fits
        // the size cap.
        if (m_dataSize != 0 && m_compressor != nullptr) {
            std::vector<BYTE> packed;
            if (m_compressor(1, m_block.data(), m_dataSize, packed) && packed.size() <= kMaxDibBlockSize) {
                ar << kDibRecordCompressed << DWORD(packed.size());
                ar.Write(packed.data(), UINT(packed.size()));
                return;
            }
            // A hook that cannot compress gets the picture stored plain rather than lost.
        }
        ar << kDibRecordPlain << m_dataSize;
        if (m_dataSize != 0)
            ar.Write(m_block.data(), m_dataSize);
        return;
    }
    WORD tag = 0;
    DWORD length = 0;
    ar >> tag >> length;
    // A record of zero length leaves the object as it was.
    if (length == 0)
        return;
    // A compressed record is usable only with a hook to expand it; either kind above the size cap
    // is not.
    const bool usable =
        (tag == kDibRecordPlain || (tag == kDibRecordCompressed && m_compressor != nullptr)) &&
        length <= kMaxDibBlockSize;
    std::vector<BYTE> bytes;
    // Unusable records are still read through, so the archive stands after them, and the object is
    // then emptied.
    ReadRecordBytes(ar, length, usable ? &bytes : nullptr);
    if (!usable) {
        Trace("model", "picture record with tag 0x%04X and %lu bytes skipped", unsigned(tag),
              (unsigned long)length);
        Free();
        return;
    }
    if (tag == kDibRecordCompressed) {
        std::vector<BYTE> expanded;
        // The hook is called with 0 to expand; the result must still pass AdoptBlock's checks.
        if (!m_compressor(0, bytes.data(), DWORD(bytes.size()), expanded)) {
            Trace("model", "compressed picture record does not expand");
            Free();
            return;
        }
        bytes.swap(expanded);
    }
    if (!AdoptBlock(std::move(bytes)))
        Trace("model", "picture record of %lu bytes is no valid bitmap; left empty", (unsigned long)length);
}

BOOL CDib::CreateFromBitmap(CDC* dc, CBitmap* bitmap, int bitCount, BOOL compress)
{
    // Freeing first means every failure below leaves the object empty.
    Free();
    BITMAP bm{};
    if (dc == nullptr || bitmap == nullptr || bitmap->GetBitmap(&bm) == 0)
        return FALSE;
    // A bitCount that is no valid depth falls back to the bitmap's own, planes times bits per
    // pixel: one plane at 32 bits gives 32.
    if (!IsDepth(bitCount))
        bitCount = int(bm.bmPlanes) * int(bm.bmBitsPixel);
    if (!IsDepth(bitCount) || bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return FALSE;
    const DWORD colours = bitCount <= 8 ? DWORD(1) << bitCount : 0;
    SPackedInfo info = MakePackedInfo(bm.bmWidth, bm.bmHeight, WORD(bitCount));
    BITMAPINFOHEADER& h = info.header;
    // Run-length coding is asked for only at 4 or 8 bits.
    h.biCompression = compress && bitCount == 4 ? BI_RLE4 : compress && bitCount == 8 ? BI_RLE8 : BI_RGB;
    auto* bitmapInfo = reinterpret_cast<BITMAPINFO*>(&info);
    // This first call, without a bits buffer, fills in the header for the chosen format,
    // biSizeImage among it.
    if (::GetDIBits(dc->m_hDC, *bitmap, 0, UINT(bm.bmHeight), nullptr, bitmapInfo, DIB_RGB_COLORS) == 0)
        return FALSE;
    const uint64_t stride = ((uint64_t(h.biWidth) * uint64_t(bitCount) + 31) / 32) * 4;
    // When no size came back the bits are taken uncompressed: 100 by 50 pixels at 8 bits have
    // stride (800 + 31) / 32 * 4 = 100, so 5000 bytes.
    if (h.biSizeImage == 0) {
        h.biSizeImage = DWORD(stride * uint64_t(bm.bmHeight));
        h.biCompression = BI_RGB;
    }
    // The pixels follow the file header, the 40-byte info header and 4 bytes per colour, 1024 more
    // at 8 bits.
    const uint64_t bitsOffset = kDibFileHeaderSize + sizeof(BITMAPINFOHEADER) + 4 * uint64_t(colours);
    const uint64_t length = bitsOffset + h.biSizeImage;
    if (length > kMaxDibBlockSize)
        return FALSE;
    std::vector<BYTE> block;
    try {
        block.assign(size_t(length), 0);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    // The capture must give every row, or there is no picture.
    if (::GetDIBits(dc->m_hDC, *bitmap, 0, UINT(bm.bmHeight), block.data() + bitsOffset, bitmapInfo,
                    DIB_RGB_COLORS) != bm.bmHeight)
        return FALSE;
    // The file header, then the info header with its colour table, go before the captured bits;
    // AdoptBlock checks the result like any other block.
    WriteDibFileHeader(block.data(), DWORD(length), DWORD(bitsOffset));
    std::memcpy(block.data() + kDibFileHeaderSize, &info, sizeof(BITMAPINFOHEADER) + 4 * size_t(colours));
    return AdoptBlock(std::move(block));
}

BOOL CDib::CreateFromGlobal(const void* packed, size_t size)
{
    Free();
    // packed holds no file header: an info header, any masks, the colour table, then the bits.
    const auto* bytes = static_cast<const BYTE*>(packed);
    if (bytes == nullptr || size < sizeof(BITMAPINFOHEADER))
        return FALSE;
    BITMAPINFOHEADER h;
    std::memcpy(&h, bytes, sizeof h);
    if (h.biSize < sizeof h || h.biSize > size || h.biPlanes != 1 || !IsDepth(h.biBitCount) || h.biWidth <= 0)
        return FALSE;
    uint64_t colours = 0;
    // Depths under 16 bits carry a table: at 4 bits 16 entries, fewer when biClrUsed says so.
    if (h.biBitCount < 16)
        colours = h.biClrUsed != 0 ? std::min<uint64_t>(h.biClrUsed, 1u << h.biBitCount) : 1u << h.biBitCount;
    const uint64_t masks = h.biCompression == BI_BITFIELDS && h.biSize < 52 ? 12 : 0;
    const uint64_t head = uint64_t(h.biSize) + masks + 4 * colours;
    uint64_t image = h.biSizeImage;
    if (image == 0) {
        const uint64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
        // Without a stated size, run-length bits take the rest of the buffer, and plain bits take
        // stride times rows, a negative height counted by its size.
        image = IsRle(h.biCompression) ? (size > head ? size - head : 0)
                                       : ((uint64_t(h.biWidth) * h.biBitCount + 31) / 32) * 4 * rows;
    }
    const uint64_t length = kDibFileHeaderSize + head + image;
    // Header, table and bits must all lie within the given buffer; the new block adds a file
    // header whose pixel offset points just past the table.
    if (head + image > size || length > kMaxDibBlockSize)
        return FALSE;
    std::vector<BYTE> block(size_t(length), 0);
    WriteDibFileHeader(block.data(), DWORD(length), DWORD(kDibFileHeaderSize + head));
    std::memcpy(block.data() + kDibFileHeaderSize, bytes, size_t(head + image));
    return AdoptBlock(std::move(block));
}

std::vector<BYTE> CDib::CopyToGlobal() const
{
    if (m_dataSize == 0)
        return {};
    // Dropping the file header gives back the packed form CreateFromGlobal takes.
    return std::vector<BYTE>(m_block.begin() + kDibFileHeaderSize, m_block.end());
}

BOOL CDib::SaveToFile(CFile& file) const
{
    if (m_dataSize == 0)
        return FALSE;
    try {
        // The whole block, file header included, is written, so the file holds a BMP file; a CFile
        // exception becomes FALSE.
        file.Write(m_block.data(), m_dataSize);
    } catch (CException&) {
        return FALSE;
    }
    return TRUE;
}

// ---- Accessors

int CDib::GetWidth() const
{
    // Byte 18 of a BMP file is the info header's width.
    return m_dataSize == 0 ? 0 : int(LoadLe32(m_block.data() + 18));
}

int CDib::GetHeight() const
{
    if (m_dataSize == 0)
        return 0;
    // Byte 22 is the height; a top-down picture stores it negative, so its size is returned.
    const auto height = int32_t(LoadLe32(m_block.data() + 22));
    return height < 0 ? -height : height;
}

BYTE* CDib::GetBits()
{
    return m_dataSize == 0 ? nullptr : m_block.data() + m_bitsOffset;
}

const BYTE* CDib::GetBits() const
{
    return m_dataSize == 0 ? nullptr : m_block.data() + m_bitsOffset;
}

BOOL CDib::GetInfoHeader(BITMAPINFOHEADER& header) const
{
    if (m_dataSize == 0)
        return FALSE;
    std::memcpy(&header, m_block.data() + kDibFileHeaderSize, sizeof header);
    return TRUE;
}

BOOL CDib::GetBitmapInfo(BITMAPINFO& info) const
{
    if (m_dataSize == 0)
        return FALSE;
    // BITMAPINFO holds the header and one colour entry; what the block has of them is copied and
    // the rest stays zero.
    const size_t n = std::min<size_t>(sizeof info, m_dataSize - kDibFileHeaderSize);
    std::memset(&info, 0, sizeof info);
    std::memcpy(&info, m_block.data() + kDibFileHeaderSize, n);
    return TRUE;
}

BOOL CDib::GetPaletteRGB(BYTE palette[256 * 3]) const
{
    SDibLayout layout;
    if (m_bitCount != 8 || !ReadDibLayout(m_block.data(), m_block.size(), layout))
        return FALSE;
    std::memset(palette, 0, 256 * 3);
    // RGBQUAD entries are blue, green, red, reserved: the first three bytes of each are copied in
    // that order, and entries past the table stay zero.
    for (DWORD i = 0; i < layout.colours; ++i)
        std::memcpy(palette + 3 * i, m_block.data() + layout.tableOffset + 4 * i, 3);
    return TRUE;
}

BOOL CDib::GetMonoColours(RGBQUAD colours[2]) const
{
    SDibLayout layout;
    if (m_bitCount != 1 || !ReadDibLayout(m_block.data(), m_block.size(), layout))
        return FALSE;
    std::memset(colours, 0, 2 * sizeof(RGBQUAD));
    // Only the entries the table has, at most two, are copied; a missing one stays zero.
    std::memcpy(colours, m_block.data() + layout.tableOffset, 4 * size_t(layout.colours));
    return TRUE;
}

BOOL CDib::SetMonoColours(const RGBQUAD colours[2])
{
    SDibLayout layout;
    if (m_bitCount != 1 || !ReadDibLayout(m_block.data(), m_block.size(), layout))
        return FALSE;
    // Writes as many entries as the table holds, at most two, straight into the block.
    std::memcpy(m_block.data() + layout.tableOffset, colours, 4 * size_t(layout.colours));
    return TRUE;
}

std::vector<BYTE> CDib::MakeDrawInfo() const
{
    SDibLayout layout;
    if (m_dataSize == 0 || !ReadDibLayout(m_block.data(), m_block.size(), layout))
        return {};
    const size_t headerSize = layout.header.biSize;
    const size_t used = layout.tableEnd - kDibFileHeaderSize;
    // The buffer is at least the header, three masks and a full 256-entry table, zero past what
    // the block has, so a reader taking a full table or masks stays inside it.
    std::vector<BYTE> info(std::max(used, headerSize + 12 + 256 * sizeof(RGBQUAD)), 0);
    std::memcpy(info.data(), m_block.data() + kDibFileHeaderSize, used);
    if (IsRle(layout.header.biCompression))
        StoreLe32(info.data() + 20, DWORD(layout.bitsSize));
    return info;
}
