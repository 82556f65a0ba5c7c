// CDib: one picture of a form as a device-independent bitmap in the layout of a ".bmp" file,
// kept whole in one block: file header (14 bytes), information header, bit-field masks,
// colour table, pixel rows (bottom row first, each padded to 4 bytes).
//
// Pictures come from form files and picture files: a block is taken only when its headers,
// colour table and pixel rows lie inside it (see IsValidBlock). A refused block leaves an
// empty picture.
#ifndef QX_MODEL_DRAW_DIB_H
#define QX_MODEL_DRAW_DIB_H

#include "archive/archive.h"
#include "gdi/dc.h"

#include <cstddef>
#include <vector>

// Record tags: a plain picture ("BA") and one given by the compressor hook ("BZ").
constexpr WORD kDibRecordPlain = 0x4142;
constexpr WORD kDibRecordCompressed = 0x5A42;
// Largest block taken (a picture of the drawing layer's largest size at 32 bits, and headers).
constexpr DWORD kMaxDibBlockSize = (DWORD(1) << 27) + 4096;

// The 16 colours a picture's transparent colour is chosen from, in the order tried.
extern const COLORREF kKeyColourCandidates[16];
// The transparent colour for a picture with a mask (0 = opaque): none (CLR_INVALID) when no pixel
// is transparent; else the first candidate from the second on that no opaque pixel has; else the
// least used candidate (ties keep the earlier one).
COLORREF ChooseKeyColour(const COLORREF* pixels, const BYTE* mask, size_t count);
BOOL IsKeyColourCandidate(COLORREF colour);

class CDib : public CObject
{
    DECLARE_SERIAL(CDib)
public:
    // Turns a picture file of another type into a bitmap (the caller deletes it); may set the
    // transparent colour. Null when it cannot.
    typedef HBITMAP (*LOADERPROC)(LPCTSTR path, COLORREF* transparent);
    // mode 1 compresses, 0 expands the bytes into out; FALSE on failure.
    typedef BOOL (*COMPRESSPROC)(int mode, const BYTE* bytes, DWORD count, std::vector<BYTE>& out);

    CDib();
    // The picture of the bitmap selected in the DC (CreateFromBitmap).
    CDib(CDC* dc, int bitCount, BOOL compress);
    ~CDib() override;

    // Record: tag (WORD), length (DWORD), then that many bytes: the block, or what the
    // compressor hook made of it. Length 0: an empty picture, nothing follows. Loading skips
    // the bytes of a record it cannot use (a compressed one without a hook, an unknown tag, a
    // block that is no valid picture) and leaves the picture empty, so the rest of the form
    // reads on; data cut short throws end-of-file.
    void Serialize(CArchive& ar) override;
    // Makes a device bitmap of the picture, selects it into the (memory) DC and returns the
    // bitmap selected there before, which the caller selects back; size gets the picture's
    // size. Null (size 0 x 0) for an empty picture or when the DC takes no bitmap.
    virtual CBitmap* CreateDDB(CDC* dc, CSize& size);
    virtual BOOL HasColourKey() const { return FALSE; }

    // Copies the block, the bit count and the hooks.
    void CopyFrom(const CDib& other);

    // The picture of a bitmap at bitCount bits (1, 4, 8, 16, 24 or 32; any other value takes
    // the bitmap's own depth). FALSE, with an empty picture, when the bitmap cannot be read.
    // The drawing layer gives no compressed rows, so the compress flag leaves them plain.
    BOOL CreateFromBitmap(CDC* dc, CBitmap* bitmap, int bitCount, BOOL compress);
    // The picture of a packed DIB (information header, masks, colours, bits) of size bytes.
    BOOL CreateFromGlobal(const void* packed, size_t size);
    // The block without its file header (a packed DIB); empty for an empty picture.
    std::vector<BYTE> CopyToGlobal() const;
    // Reads a picture file: other types through the loader hook (by the name's extension),
    // icons, ".bmp" files. FALSE, with an empty picture, when none of them takes the file.
    BOOL LoadFromFile(CFile& file, COLORREF* transparent);
    // Writes the whole block; FALSE when the write fails.
    BOOL SaveToFile(CFile& file) const;

    // Draw the picture unscaled at (x, y), or stretched into a rectangle (SRCCOPY); FALSE for
    // an empty picture.
    BOOL SetBitsToDevice(CDC* dc, int x, int y) const;
    BOOL StretchToDevice(CDC* dc, int x, int y, int width, int height) const;
    // Stretched into the rectangle, leaving the pixels of the transparent colour out.
    BOOL DrawTransparent(CDC* dc, int x, int y, int width, int height, COLORREF transparent) const;
    // Turns the picture for a rotated object: p0, p1, p2 receive the picture's top-left,
    // top-right and bottom-left corners, p3 is the fourth corner. target gets the turned
    // picture over the points' bounding box (the source's depth and colours), mask a 1-bit
    // picture of that size (1, white, where the picture lies), topLeft the box's top-left.
    // Points on one line (a picture one pixel wide or high) give the picture along the segment
    // they span. FALSE for an empty or compressed picture or a box too large for a picture.
    BOOL TransferPixels(POINT p0, POINT p1, POINT p2, POINT p3, CDib& target, CDib& mask,
                        POINT& topLeft) const;

    DWORD GetDataSize() const { return m_dataSize; }
    WORD GetBitCount() const { return m_bitCount; }
    int GetWidth() const;
    // Rows, also for a top-down picture.
    int GetHeight() const;
    CSize GetSize() const { return CSize(GetWidth(), GetHeight()); }
    // The pixel rows; null for an empty picture.
    BYTE* GetBits();
    const BYTE* GetBits() const;
    const BYTE* GetBlock() const { return m_block.empty() ? nullptr : m_block.data(); }
    // Copies the 40-byte information header (FALSE for an empty picture).
    BOOL GetInfoHeader(BITMAPINFOHEADER& header) const;
    // The information header and the first colour.
    BOOL GetBitmapInfo(BITMAPINFO& info) const;
    // 8-bit pictures: 256 entries of blue, green, red (missing entries 0).
    BOOL GetPaletteRGB(BYTE palette[256 * 3]) const;
    // 1-bit pictures: the two colour table entries.
    BOOL GetMonoColours(RGBQUAD colours[2]) const;
    BOOL SetMonoColours(const RGBQUAD colours[2]);

    // Makes the block GetDataSize bytes: new and zeroed, or resized keeping its contents. On
    // failure the picture is empty and the result FALSE.
    BOOL Allocate(BOOL keep);
    void Free();

    void SetLoader(LOADERPROC loader) { m_loader = loader; }
    LOADERPROC GetLoader() const { return m_loader; }
    void SetCompressor(COMPRESSPROC compressor) { m_compressor = compressor; }

    // TRUE when the bytes are a picture this class draws: "BM"; an information header of at
    // least 40 bytes inside the block; width above 0, height not 0; one colour layer; 1, 4, 8,
    // 16, 24 or 32 bits; no compression, RLE8 at 8 bits, RLE4 at 4 bits (both bottom-up) or bit
    // fields at 16 or 32 bits; masks and colour table inside the block; the bits offset past
    // them; every uncompressed row inside the block; at most 2^25 pixels.
    static BOOL IsValidBlock(const BYTE* block, size_t length);
    // An icon file as a 32 x 32 24-bit bitmap over its transparent colour (black when it has
    // none), which is reported. Null when the file is no icon.
    static HBITMAP LoadIconBitmap(LPCTSTR path, COLORREF* transparent);

protected:
    // Takes the bytes as the block when they are a valid picture; else the picture is empty.
    BOOL AdoptBlock(std::vector<BYTE>&& block);
    // The information header, masks and colour table as the drawing calls read them (padded to
    // a full table, since they read one after any header), with the size of RLE pixels filled in.
    std::vector<BYTE> MakeDrawInfo() const;
    // A device bitmap of the picture, made like the DC's bitmap; a 1-bit picture's colours
    // read as black and white when asked.
    HBITMAP MakeDeviceBitmap(CDC* dc, BOOL monoAsBlackWhite) const;
    static HBITMAP IconBitmap(HICON icon, COLORREF* transparent);

    std::vector<BYTE> m_block;
    DWORD m_dataSize = 0; // length of the block; 0 for no picture
    WORD m_bitCount = 0;
    DWORD m_bitsOffset = 0;
    LOADERPROC m_loader = nullptr;
    COMPRESSPROC m_compressor = nullptr;
};

#endif
