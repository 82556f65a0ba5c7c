// The window, dialog and message-box helpers.
#include "language.h"
#include "scratch.h"
#include "windowhelpers.h"

#include "base/timebase.h"
#include "gdi/surface.h"
#include "gdi/wingdi.h"
#include "kernel/sync.h"
#include "ui/winthread.h"

#include <QImage>
#include <QRegion>
#include <atomic>

namespace {

class Helpers : public CScratchTest
{
};

// A message box asked for by a worker shows on the user-interface thread (the old post to a
// main window that nothing handled lost it).
TEST_F(Helpers, SafeMessageBoxFromAWorkerShowsOnTheUiThread)
{
    std::vector<std::pair<std::string, DWORD>> shown;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        shown.emplace_back(loop.text, GetCurrentThreadId());
        return IDOK;
    });
    std::atomic<bool> posted{false};
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](LPVOID flag) -> DWORD {
            SafeMessageBox("Port closed.", MB_ICONEXCLAMATION);
            static_cast<std::atomic<bool>*>(flag)->store(true);
            return 0;
        },
        &posted, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
    CloseHandle(worker);
    EXPECT_TRUE(posted);
    // The box shows when the user-interface thread next looks at its queue.
    MSG msg;
    uint64_t start = GetTickCount64();
    while (shown.empty() && GetTickCount64() - start < 5000)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT),
            PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Port closed.");
    EXPECT_EQ(shown[0].second, GetCurrentThreadId());
}

TEST_F(Helpers, SafeMessageBoxKeepsTheFocus)
{
    HWND dialog = CreateWindowExA(0, "AfxWnd", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    HWND edit = CreateWindowExA(0, WC_EDITA, "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, dialog, nullptr,
                                nullptr, nullptr);
    HWND other = CreateWindowExA(0, WC_EDITA, "", WS_CHILD | WS_VISIBLE, 0, 30, 100, 20, dialog, nullptr,
                                 nullptr, nullptr);
    SetFocus(edit);
    SetModalLoopHook([&](const SModalLoop&) -> INT_PTR {
        SetFocus(other); // the box (or the user) moves the focus meanwhile
        return IDOK;
    });
    EXPECT_EQ(SafeMessageBox("Saved.", MB_OK, 0, TRUE), IDOK);
    EXPECT_EQ(GetFocus(), edit);
    SafeMessageBox("Saved.", MB_OK, 0, FALSE);
    EXPECT_EQ(GetFocus(), other);
    DestroyWindow(dialog);
}

TEST_F(Helpers, FormatMessageBoxAndTheLanguageLoadFailure)
{
    std::vector<SModalLoop> boxes;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        boxes.push_back(loop);
        return IDOK;
    });
    EXPECT_EQ(FormatMessageBox("Station %1 answered %2!04X!.", "north", 26), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Station north answered 001A.");
    EXPECT_EQ(boxes[0].type, UINT(MB_ICONHAND));
    // A template the inserts do not fit is the framework's memory exception.
    EXPECT_THROW(FormatMessageBox("%3", 1), CMemoryException);
    // A module without any bundle tells the user, now that windows exist.
    boxes.clear();
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_FALSE(LoadLanguageDll(-1));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("cannot start because no language DLL could be found"), std::string::npos);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONHAND));
}

TEST_F(Helpers, DialogItemOperations)
{
    HWND window = CreateWindowExA(0, "AfxWnd", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
    CWnd* dialog = CWnd::FromHandle(window);
    for (int id : {101, 102, 103})
        CreateWindowExA(0, WC_BUTTONA, "", WS_CHILD | WS_VISIBLE, id - 100, 10 * (id - 100), 20, 10, window,
                        reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    const int ids[] = {101, 999, 103, 0}; // 999 does not exist: the others are still done
    EnableDlgItems(dialog, ids, FALSE);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, 101)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, 102)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, 103)));
    ShowDlgItems(dialog, ids, FALSE);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, 103)));
    MoveDlgItems(dialog, ids, CPoint(5, 7));
    RECT rect;
    GetWindowRect(GetDlgItem(window, 103), &rect);
    MapWindowPoints(nullptr, window, reinterpret_cast<LPPOINT>(&rect), 2);
    EXPECT_EQ(rect.left, 3 + 5);
    EXPECT_EQ(rect.top, 30 + 7);
    // Move so that the anchor's corner lands on a point of the screen; a missing anchor: nothing.
    POINT target{100, 150};
    ClientToScreen(window, &target);
    const int moved[] = {101, 102, 0};
    MoveDlgItemsTo(dialog, moved, 102, CPoint(target));
    GetWindowRect(GetDlgItem(window, 102), &rect);
    MapWindowPoints(nullptr, window, reinterpret_cast<LPPOINT>(&rect), 2);
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 150);
    MoveDlgItemsTo(dialog, moved, 555, CPoint(0, 0));
    GetWindowRect(GetDlgItem(window, 102), &rect);
    MapWindowPoints(nullptr, window, reinterpret_cast<LPPOINT>(&rect), 2);
    EXPECT_EQ(rect.left, 100);
    EnableChildWindows(dialog, TRUE);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, 101)));
    DestroyWindow(window);
}

// The glyph table: an offset, lines, a colour change, and the end at a negative second value.
TEST_F(Helpers, DrawGlyphLines)
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    HDC handle = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
    CDC dc;
    dc.Attach(handle);
    const int table[] = {2,  3, // offset
                         0,  0,
                         4,  0,                   // a line in the button-text colour (black)
                         -1, int(RGB(255, 0, 0)), // red from here on
                         0,  5,
                         0,  9,   // a vertical red line
                         0,  -1}; // the end
    DrawGlyphLines(&dc, 1, 1, table);
    dc.Detach();
    DeleteDC(handle);
    EXPECT_EQ(QColor(image.pixel(3, 4)), QColor(0, 0, 0)); // (1+2+0, 1+3+0)
    EXPECT_EQ(QColor(image.pixel(6, 4)), QColor(0, 0, 0)); // the line ends before (1+2+4)
    EXPECT_EQ(QColor(image.pixel(3, 10)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(3, 13)), QColor(255, 255, 255)); // ends before y 1+3+9
}

} // namespace
