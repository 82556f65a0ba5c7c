// The clipboard over Qt's, and global memory blocks.
#include "ui/clipboard.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/wingdi.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- global memory

struct Block
{
    // size is the requested byte count, which may be 0 even though one byte is allocated.
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
};

std::mutex g_memoryLock;
// Holds every live block by handle value; the map is reached only under g_memoryLock.
std::map<uintptr_t, Block>& Blocks()
{
    static std::map<uintptr_t, Block> blocks;
    return blocks;
}
uintptr_t g_nextBlock = 0x4A000000; // apart from the other tables' numbers

// The caller must hold g_memoryLock; the returned pointer is valid only while it is held.
Block* FindBlock(HGLOBAL memory)
{
    auto it = Blocks().find(reinterpret_cast<uintptr_t>(memory));
    return it == Blocks().end() ? nullptr : &it->second;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes)
{
    // A block the size of the address space is refused rather than tried.
    constexpr size_t kMaxBlock = size_t(1) << 31;
    if (bytes > kMaxBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A zero-byte request still gets one byte, so GlobalLock returns a usable non-null pointer,
    // while GlobalSize reports 0.
    std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[bytes ? bytes : 1]);
    if (!memory) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & GMEM_ZEROINIT)
        std::memset(memory.get(), 0, bytes ? bytes : 1);
    std::lock_guard<std::mutex> guard(g_memoryLock);
    uintptr_t handle = g_nextBlock;
    // Handles are never reused: each allocation moves on by 8, even after blocks are freed.
    g_nextBlock += 8;
    Blocks().emplace(handle, Block{std::move(memory), bytes});
    return reinterpret_cast<HGLOBAL>(handle);
}

LPVOID GlobalLock(HGLOBAL memory)
{
    std::lock_guard<std::mutex> guard(g_memoryLock);
    Block* block = FindBlock(memory);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return block->bytes.get();
}

BOOL GlobalUnlock(HGLOBAL memory)
{
    std::lock_guard<std::mutex> guard(g_memoryLock);
    if (!FindBlock(memory))
        SetLastError(ERROR_INVALID_HANDLE);
    return FALSE; // no lock count: the block is never moved
}

size_t GlobalSize(HGLOBAL memory)
{
    std::lock_guard<std::mutex> guard(g_memoryLock);
    Block* block = FindBlock(memory);
    return block ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    std::lock_guard<std::mutex> guard(g_memoryLock);
    // On an unknown handle the handle itself comes back, the Win32 failure convention; success
    // returns null.
    if (Blocks().erase(reinterpret_cast<uintptr_t>(memory)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    return nullptr;
}

namespace {

// ---- the clipboard

struct ClipboardState
{
    std::mutex lock;
    std::thread::id opener;
    bool open = false;
    HWND openOwner = nullptr;
    HWND owner = nullptr;
    bool changed = false;
    std::map<UINT, HANDLE> data;      // what this process put there
    std::map<UINT, HANDLE> converted; // what it read from Qt's clipboard, kept until the next change
    // Compared only by address against Qt's current mime data, to tell whether another program has
    // replaced the contents since.
    const QMimeData* published = nullptr;
    // Index i stands for format 0xC000 + i.
    std::vector<std::string> names; // registered formats from 0xC000
};

ClipboardState& State()
{
    static ClipboardState state;
    return state;
}

constexpr UINT kFirstRegistered = 0xC000;
// Caps the names at 0x3FFF, so registered formats run from 0xC000 to 0xFFFE.
constexpr size_t kMaxRegistered = 0x3FFF;

// Releases a handle according to its format. For CF_METAFILEPICT, the block holds a METAFILEPICT
// whose metafile is deleted first, but only when the block is large enough to contain one; the
// block is freed either way.
void FreeHandle(UINT format, HANDLE handle)
{
    switch (format) {
    case CF_BITMAP:
        ::DeleteObject(handle);
        break;
    case CF_ENHMETAFILE:
        ::DeleteEnhMetaFile(static_cast<HENHMETAFILE>(handle));
        break;
    case CF_METAFILEPICT:
        if (auto* pict = static_cast<METAFILEPICT*>(GlobalLock(handle));
            pict && GlobalSize(handle) >= sizeof *pict)
            ::DeleteMetaFile(pict->hMF);
        GlobalFree(handle);
        break;
    default:
        GlobalFree(handle);
        break;
    }
}

void FreeAll(std::map<UINT, HANDLE>& handles)
{
    for (auto& [format, handle] : handles)
        FreeHandle(format, handle);
    handles.clear();
}

// Qt's clipboard is touched only from the application's GUI thread; without a QApplication this is
// false.
bool OnQtThread()
{
    return qApp && QThread::currentThread() == qApp->thread();
}

// Empty for standard formats and for numbers never registered. For example, with two names, 0xC002
// gives 2 >= 2 and so an empty string.
std::string RegisteredName(ClipboardState& state, UINT format)
{
    if (format < kFirstRegistered || format - kFirstRegistered >= state.names.size())
        return {};
    return state.names[format - kFirstRegistered];
}

QString MimeOf(const std::string& name)
{
    return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(QString::fromUtf8(name.c_str()));
}

// Copies the whole block, terminators included; an unknown handle gives an empty array.
QByteArray BlockBytes(HANDLE handle)
{
    auto* bytes = static_cast<const char*>(GlobalLock(handle));
    return bytes ? QByteArray(bytes, qsizetype(GlobalSize(handle))) : QByteArray();
}

HGLOBAL BlockOf(const QByteArray& bytes)
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size_t(bytes.size()));
    if (memory)
        std::memcpy(GlobalLock(memory), bytes.constData(), size_t(bytes.size()));
    return memory;
}

// A packed DIB (header, colours, bits) read through Qt's BMP reader, which checks it.
QImage ImageOfDib(const QByteArray& dib)
{
    // The header must fit in the data and must not claim to be larger than the data.
    if (dib.size() < qsizetype(sizeof(BITMAPINFOHEADER)))
        return {};
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib.constData(), sizeof header);
    if (header.biSize < sizeof header || header.biSize > uint32_t(dib.size()))
        return {};
    uint32_t colours = header.biClrUsed;
    // An 8-bit image with biClrUsed 0 implies a full table of 256 colours.
    if (colours == 0 && header.biBitCount <= 8)
        colours = 1u << header.biBitCount;
    if (colours > 256)
        return {};
    // The pixel offset counts the 14-byte file header, the info header, 4 bytes per colour and the
    // 12 mask bytes of BI_BITFIELDS. For example, a 40-byte header with 256 colours gives 14 + 40
    // + 1024 = 1078.
    uint32_t offset = 14 + header.biSize + colours * 4 + (header.biCompression == BI_BITFIELDS ? 12 : 0);
    // A BMP file header goes in front of the DIB: "BM", the total size at byte 2 and the pixel
    // offset at byte 10, with the reserved bytes left zero.
    QByteArray file(14, '\0');
    uint32_t total = uint32_t(14 + dib.size());
    file[0] = 'B';
    file[1] = 'M';
    std::memcpy(file.data() + 2, &total, 4);
    std::memcpy(file.data() + 10, &offset, 4);
    file += dib;
    return QImage::fromData(file, "BMP");
}

// An image as a packed 32-bit bottom-up DIB.
QByteArray DibOfImage(const QImage& source)
{
    // With RGB32 each row is width × 4 bytes, already a multiple of 4, so the rows need no
    // padding. For example, a 3 × 2 image gives 40 + 24 bytes.
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = image.width();
    header.biHeight = image.height();
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = DWORD(image.width()) * DWORD(image.height()) * 4;
    QByteArray dib(reinterpret_cast<const char*>(&header), sizeof header);
    // A positive biHeight means bottom-up, so the last scan line is written first.
    for (int y = image.height() - 1; y >= 0; --y)
        dib.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(image.width()) * 4);
    return dib;
}

QImage ImageOfBitmap(HBITMAP bitmap)
{
    BITMAP info{};
    if (!::GetObjectA(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return {};
    QImage image(info.bmWidth, info.bmHeight, QImage::Format_RGB32);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = info.bmWidth;
    // A negative height asks GetDIBits for top-down rows, which matches QImage's row order; 32-bit
    // rows also match the QImage stride.
    bmi.bmiHeader.biHeight = -info.bmHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    HDC dc = ::CreateCompatibleDC(nullptr);
    int rows = ::GetDIBits(dc, bitmap, 0, UINT(info.bmHeight), image.bits(), &bmi, DIB_RGB_COLORS);
    ::DeleteDC(dc);
    // Any partial copy is discarded, so the result is either the whole image or null.
    return rows == info.bmHeight ? image : QImage();
}

// Builds one QMimeData from the formats this process set. CF_TEXT is read as UTF-8 up to its first
// NUL, CF_UNICODETEXT is used only without CF_TEXT, and CF_BITMAP only without CF_DIB. Registered
// formats travel under their mime name. Off the GUI thread nothing is published.
void Publish(ClipboardState& state)
{
    if (!OnQtThread())
        return;
    auto* mime = new QMimeData;
    for (auto& [format, handle] : state.data) {
        if (format == CF_TEXT) {
            QByteArray bytes = BlockBytes(handle);
            mime->setText(QString::fromUtf8(bytes.constData(),
                                            qsizetype(qstrnlen(bytes.constData(), size_t(bytes.size())))));
        } else if (format == CF_UNICODETEXT && !state.data.count(CF_TEXT)) {
            QByteArray bytes = BlockBytes(handle);
            auto* units = reinterpret_cast<const char16_t*>(bytes.constData());
            qsizetype count = 0;
            // Counts UTF-16 units up to the first zero within the block; an odd trailing byte is
            // ignored.
            while (count < bytes.size() / 2 && units[count])
                ++count;
            mime->setText(QString::fromUtf16(units, count));
        } else if (format == CF_DIB) {
            QImage image = ImageOfDib(BlockBytes(handle));
            if (!image.isNull())
                mime->setImageData(image);
        } else if (format == CF_BITMAP && !state.data.count(CF_DIB)) {
            QImage image = ImageOfBitmap(static_cast<HBITMAP>(handle));
            if (!image.isNull())
                mime->setImageData(image);
        } else if (format >= kFirstRegistered) {
            std::string name = RegisteredName(state, format);
            if (!name.empty())
                mime->setData(MimeOf(name), BlockBytes(handle));
        }
    }
    // Qt's clipboard takes ownership of mime, so published is kept only for the identity test.
    QGuiApplication::clipboard()->setMimeData(mime);
    state.published = mime;
}

// Whether Qt's clipboard still holds what this process published.
bool OwnContents(ClipboardState& state)
{
    // Off the GUI thread Qt cannot be asked, so the process's own data is treated as current.
    if (!OnQtThread())
        return true;
    return QGuiApplication::clipboard()->mimeData() == state.published;
}

// Turns Qt's current contents into a new handle of the requested format. The handle is stored in
// converted, replacing and freeing an earlier one of the same format, so it stays valid until the
// next conversion of that format or EmptyClipboard.
HANDLE Convert(ClipboardState& state, UINT format)
{
    if (!OnQtThread())
        return nullptr;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return nullptr;
    HANDLE handle = nullptr;
    if ((format == CF_TEXT || format == CF_UNICODETEXT) && mime->hasText()) {
        QString text = mime->text();
        if (format == CF_TEXT) {
            // CF_TEXT gets UTF-8 plus one NUL; CF_UNICODETEXT gets UTF-16 plus two zero bytes, one
            // zero unit.
            handle = BlockOf(text.toUtf8().append('\0'));
        } else {
            QByteArray units(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
            handle = BlockOf(units.append(2, '\0'));
        }
    } else if ((format == CF_DIB || format == CF_BITMAP) && mime->hasImage()) {
        QImage image = qvariant_cast<QImage>(mime->imageData()).convertToFormat(QImage::Format_RGB32);
        if (format == CF_DIB)
            handle = BlockOf(DibOfImage(image));
        else if (!image.isNull())
            handle = ::CreateBitmap(image.width(), image.height(), 1, 32, image.constBits());
    } else if (format >= kFirstRegistered) {
        std::string name = RegisteredName(state, format);
        if (!name.empty() && mime->hasFormat(MimeOf(name)))
            handle = BlockOf(mime->data(MimeOf(name)));
    }
    if (handle) {
        auto old = state.converted.find(format);
        if (old != state.converted.end())
            FreeHandle(format, old->second);
        state.converted[format] = handle;
    }
    return handle;
}

// Only the thread that opened the clipboard may use it.
bool HeldByCaller(ClipboardState& state)
{
    if (!state.open || state.opener != std::this_thread::get_id()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return false;
    }
    return true;
}

} // namespace

BOOL OpenClipboard(HWND owner)
{
    ClipboardState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // This never waits. A second OpenClipboard on the same thread succeeds and replaces openOwner,
    // while any other thread is refused until CloseClipboard.
    if (state.open && state.opener != std::this_thread::get_id()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    state.open = true;
    state.opener = std::this_thread::get_id();
    state.openOwner = owner;
    return TRUE;
}

BOOL CloseClipboard()
{
    ClipboardState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!HeldByCaller(state))
        return FALSE;
    // Qt's clipboard is rewritten only if EmptyClipboard or SetClipboardData ran since the
    // clipboard was opened.
    if (state.changed)
        Publish(state);
    state.changed = false;
    state.open = false;
    state.opener = {};
    return TRUE;
}

BOOL EmptyClipboard()
{
    ClipboardState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!HeldByCaller(state))
        return FALSE;
    // Both the process's own handles and the converted copies are freed, so handles returned
    // earlier by GetClipboardData become invalid. An emptied clipboard still gets published, as
    // empty mime data.
    FreeAll(state.data);
    FreeAll(state.converted);
    state.owner = state.openOwner;
    state.changed = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data)
{
    ClipboardState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!HeldByCaller(state))
        return nullptr;
    // A registered format must have been registered here before it can be set.
    if (format == 0 || !data || (format >= kFirstRegistered && RegisteredName(state, format).empty())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto old = state.data.find(format);
    // The clipboard owns the handle from now on; setting the same handle again does not free it.
    if (old != state.data.end() && old->second != data)
        FreeHandle(format, old->second);
    state.data[format] = data;
    state.changed = true;
    return data;
}

HANDLE GetClipboardData(UINT format)
{
    ClipboardState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!HeldByCaller(state))
        return nullptr;
    // While this process's data is current, or changed and not yet published, the stored handle is
    // returned as is; otherwise Qt's contents are converted.
    if (OwnContents(state) || state.changed) {
        auto it = state.data.find(format);
        return it == state.data.end() ? nullptr : it->second;
    }
    return Convert(state, format);
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    ClipboardState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // The clipboard need not be open for this check. From Qt, only text, images and registered
    // formats are recognised.
    if (OwnContents(state) || state.changed)
        return state.data.count(format) != 0;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return FALSE;
    switch (format) {
    case CF_TEXT:
    case CF_UNICODETEXT:
        return mime->hasText();
    case CF_DIB:
    case CF_BITMAP:
        return mime->hasImage();
    default: {
        std::string name = RegisteredName(state, format);
        return !name.empty() && mime->hasFormat(MimeOf(name));
    }
    }
}

HWND GetClipboardOwner()
{
    ClipboardState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Null once another program has replaced the contents.
    return OwnContents(state) ? state.owner : nullptr;
}

UINT RegisterClipboardFormatA(LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ClipboardState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Names are matched case-insensitively. For example, registering "abc" and then "ABC" returns
    // 0xC000 both times.
    auto same = [name](const std::string& known) { return qstricmp(known.c_str(), name) == 0; };
    auto it = std::find_if(state.names.begin(), state.names.end(), same);
    if (it != state.names.end())
        return kFirstRegistered + UINT(it - state.names.begin());
    if (state.names.size() >= kMaxRegistered) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    state.names.emplace_back(name);
    return kFirstRegistered + UINT(state.names.size() - 1);
}

int GetClipboardFormatNameA(UINT format, LPSTR name, int size)
{
    ClipboardState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    std::string known = RegisteredName(state, format);
    if (known.empty() || !name || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // At most size - 1 characters are copied, followed by a NUL, and the count excludes the NUL.
    // For example, "Table" with size 4 gives "Tab" and 3.
    int count = std::min(int(known.size()), size - 1);
    std::memcpy(name, known.data(), size_t(count));
    name[count] = '\0';
    return count;
}
