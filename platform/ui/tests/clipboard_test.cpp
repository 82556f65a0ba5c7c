// The clipboard: its formats, one opener at a time, and the way through Qt's clipboard both ways.
#include "ui/clipboard.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/wingdi.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <cstring>
#include <string>
#include <thread>

namespace {

// Returns a moveable, shared block holding a copy of size bytes, already unlocked, as
// SetClipboardData takes it.
HGLOBAL Block(const void* bytes, size_t size)
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, size);
    std::memcpy(GlobalLock(memory), bytes, size);
    GlobalUnlock(memory);
    return memory;
}

// Reads no more than GlobalSize bytes and stops at the first NUL; a handle that locks to null
// gives an empty string.
std::string Text(HANDLE memory)
{
    const char* bytes = static_cast<const char*>(GlobalLock(memory));
    return bytes ? std::string(bytes, strnlen(bytes, GlobalSize(memory))) : std::string();
}

TEST(Clipboard, RegisteredFormatsByName)
{
    // Registered formats are numbered from 0xC000 up; names match without regard to case, so "CSV"
    // gets the same number, and the name kept is the first spelling.
    UINT csv = RegisterClipboardFormatA("Csv");
    EXPECT_GE(csv, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatA("CSV"), csv);
    EXPECT_NE(RegisterClipboardFormatA("Other"), csv);
    char name[8];
    // The answer is the count of characters copied, 3, without the terminator; predefined formats
    // such as CF_TEXT have no name and answer 0.
    EXPECT_EQ(GetClipboardFormatNameA(csv, name, sizeof name), 3);
    EXPECT_STREQ(name, "Csv");
    EXPECT_EQ(GetClipboardFormatNameA(CF_TEXT, name, sizeof name), 0);
    // An empty or null name registers nothing and gives 0.
    EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
    EXPECT_EQ(RegisterClipboardFormatA(nullptr), 0u);
}

TEST(Clipboard, TextAndARegisteredFormatInOneOperation)
{
    UINT csv = RegisterClipboardFormatA("Csv");
    // The owner passed to OpenClipboard is what GetClipboardOwner reports once the clipboard is
    // closed.
    HWND owner = reinterpret_cast<HWND>(0x1234);
    ASSERT_TRUE(OpenClipboard(owner));
    // The clipboard must be open and emptied by this opener before data can be set.
    ASSERT_TRUE(EmptyClipboard());
    const char text[] = "Time\tValue\r\n12:00\t1\xc2\xb0";
    const char list[] = "Time;Value\n12:00;1";
    ASSERT_TRUE(SetClipboardData(CF_TEXT, Block(text, sizeof text)));
    ASSERT_TRUE(SetClipboardData(csv, Block(list, sizeof list)));
    // A number past the registered Csv format, never registered, is refused.
    EXPECT_FALSE(SetClipboardData(RegisterClipboardFormatA("Csv") + 100, Block("x", 2)));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardOwner(), owner);

    // Qt's clipboard carries both, so other programs get them.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->text().toStdString(), text);
    EXPECT_TRUE(mime->hasFormat("application/x-qt-windows-mime;value=\"Csv\""));

    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(IsClipboardFormatAvailable(csv));
    EXPECT_EQ(Text(GetClipboardData(CF_TEXT)), text);
    EXPECT_EQ(Text(GetClipboardData(csv)), list);
    // Nothing put a DIB, so asking for one gives null.
    EXPECT_FALSE(GetClipboardData(CF_DIB));
    CloseClipboard();
}

TEST(Clipboard, ReadsWhatAnotherProgramPut)
{
    UINT csv = RegisterClipboardFormatA("Csv");
    // setMimeData hands the object to Qt's clipboard, which owns it from then on.
    auto* mime = new QMimeData;
    mime->setText(QString::fromUtf8("from \xc3\xa9lsewhere"));
    mime->setData("application/x-qt-windows-mime;value=\"Csv\"", "a;b");
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    mime->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(mime);

    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    // CF_TEXT carries the UTF-8 bytes just as they were set.
    EXPECT_EQ(Text(GetClipboardData(CF_TEXT)), "from \xc3\xa9lsewhere");
    HANDLE wide = GetClipboardData(CF_UNICODETEXT);
    ASSERT_TRUE(wide);
    // In the UTF-16 copy, index 5 is the first character after the five of "from ".
    EXPECT_EQ(static_cast<const char16_t*>(GlobalLock(wide))[5], u'\u00e9');
    // Only the first three bytes are compared against what was set.
    EXPECT_EQ(Text(GetClipboardData(csv)).substr(0, 3), "a;b");
    HANDLE dib = GetClipboardData(CF_DIB);
    ASSERT_TRUE(dib);
    auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    EXPECT_EQ(header->biWidth, 3);
    EXPECT_EQ(header->biHeight, 2);
    // The pixels follow the header directly; a pixel's bytes run blue, green, red, so (10, 20, 30)
    // reads 30 first and 10 third.
    const uint8_t* pixel = reinterpret_cast<const uint8_t*>(header + 1);
    EXPECT_EQ(pixel[0], 30); // blue first
    EXPECT_EQ(pixel[2], 10);
    CloseClipboard();
}

TEST(Clipboard, OneOpenerAtATimeAndNoDataWithoutOpening)
{
    // Before any OpenClipboard, setting data fails with ERROR_CLIPBOARD_NOT_OPEN, and emptying
    // fails too.
    EXPECT_FALSE(SetClipboardData(CF_TEXT, Block("x", 2)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLIPBOARD_NOT_OPEN));
    EXPECT_FALSE(EmptyClipboard());
    ASSERT_TRUE(OpenClipboard(nullptr));
    bool opened = true;
    DWORD error = 0;
    // opened starts true so the check proves the other thread's call returned false; join comes
    // before either variable is read.
    std::thread other([&] {
        opened = OpenClipboard(nullptr);
        error = GetLastError();
    });
    other.join();
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, DWORD(ERROR_ACCESS_DENIED));
    // Emptying frees what the clipboard held.
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL held = Block("y", 2);
    ASSERT_TRUE(SetClipboardData(CF_TEXT, held));
    // EmptyClipboard frees the block it held: its size reads 0 and GlobalFree returns the handle,
    // its failure answer.
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(GlobalSize(held), 0u);
    EXPECT_EQ(GlobalFree(held), held);
    CloseClipboard();
    // The clipboard is already closed, so a second close fails.
    EXPECT_FALSE(CloseClipboard());
}

TEST(Clipboard, GlobalBlocks)
{
    // GHND asks for a moveable block filled with zeros, hence the check of its last byte.
    HGLOBAL zeroed = GlobalAlloc(GHND, 16);
    ASSERT_TRUE(zeroed);
    EXPECT_EQ(GlobalSize(zeroed), 16u);
    auto* bytes = static_cast<uint8_t*>(GlobalLock(zeroed));
    EXPECT_EQ(bytes[15], 0);
    EXPECT_EQ(GlobalLock(zeroed), bytes); // never moved
    // GlobalFree answers null when it frees the block; a freed handle then locks to null.
    EXPECT_EQ(GlobalFree(zeroed), nullptr);
    EXPECT_EQ(GlobalLock(zeroed), nullptr);
    // A request for 2 to the 40th bytes must fail and return null.
    EXPECT_FALSE(GlobalAlloc(GMEM_FIXED, size_t(1) << 40));
}

} // namespace
