// Data sources and data objects over the clipboard, and tooltips a window gives itself with
// their text asked by callback.
#include "ui/oledrop.h"
#include "ui/tooltips.h"

#include "uitest.h"

#include "gdi/wingdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

HGLOBAL Block(const std::string& bytes)
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
    GlobalUnlock(memory);
    return memory;
}

std::string Bytes(HGLOBAL memory)
{
    const char* bytes = static_cast<const char*>(GlobalLock(memory));
    std::string taken(bytes, GlobalSize(memory));
    GlobalUnlock(memory);
    return taken;
}

TEST(DataSource, TextAndAPictureGoToTheClipboardAndAreReadBack)
{
    COleDataSource source;
    source.CacheGlobalData(CF_TEXT, Block(std::string("flow\0", 5)));
    HDC meta = CreateEnhMetaFileA(nullptr, nullptr, nullptr, "Test");
    ASSERT_NE(meta, nullptr);
    source.CacheData(CF_ENHMETAFILE, CloseEnhMetaFile(meta));
    // A second block of a format replaces the first (which is freed).
    source.CacheGlobalData(CF_TEXT, Block(std::string("level\0", 6)));
    ASSERT_TRUE(source.SetClipboard());
    EXPECT_FALSE(source.IsDataAvailable(CF_TEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_ENHMETAFILE));

    COleDataObject data;
    ASSERT_TRUE(data.AttachClipboard());
    EXPECT_TRUE(data.IsDataAvailable(CF_TEXT));
    EXPECT_FALSE(data.IsDataAvailable(CF_DIB));
    // Each read is the caller's own copy.
    HGLOBAL first = data.GetGlobalData(CF_TEXT);
    HGLOBAL second = data.GetGlobalData(CF_TEXT);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(Bytes(first), std::string("level\0", 6));
    GlobalFree(first);
    GlobalFree(second);
    EXPECT_EQ(data.GetGlobalData(CF_DIB), nullptr);

    // A source read directly: pictures are held by handle, not as blocks.
    auto* own = new COleDataSource;
    HDC other = CreateEnhMetaFileA(nullptr, nullptr, nullptr, "Other");
    own->CacheData(CF_ENHMETAFILE, CloseEnhMetaFile(other));
    data.Attach(own, TRUE);
    EXPECT_TRUE(data.IsDataAvailable(CF_ENHMETAFILE));
    EXPECT_EQ(data.GetGlobalData(CF_ENHMETAFILE), nullptr);
}

// A window whose tools are its halves, the right one without a tip.
class CTipWindow : public CWnd
{
public:
    INT_PTR OnToolHitTest(CPoint point, tagTOOLINFOA* info) const override
    {
        if (point.x >= 100)
            return -1;
        info->hwnd = m_hWnd;
        info->uId = UINT_PTR(m_hWnd);
        info->uFlags |= TTF_IDISHWND;
        info->lpszText = LPSTR_TEXTCALLBACKA;
        return 1;
    }
    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override
    {
        auto* request = reinterpret_cast<NMTTDISPINFOA*>(lParam);
        if (request->hdr.code != TTN_NEEDTEXTA)
            return FALSE;
        ++m_asked;
        // A buffer filled to its end without a zero is read no further.
        std::memset(request->szText, 'z', sizeof request->szText);
        if (m_pointer)
            request->lpszText = const_cast<char*>("Pump 2 running");
        *result = 0;
        return TRUE;
    }
    int m_asked = 0;
    BOOL m_pointer = TRUE;
};

TEST(ToolTips, AWindowsOwnToolShowsTheTextItGivesByCallback)
{
    CTipWindow window;
    ASSERT_TRUE(
        window.CreateEx(0, nullptr, "Tips", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 100), nullptr, 0));
    EXPECT_FALSE(window.EnableToolTips(TRUE));
    HWND tip = GetThreadToolTip();
    ASSERT_NE(tip, nullptr);
    window.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
    EXPECT_EQ(::SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    ASSERT_TRUE(uitest::PumpUntil([tip] { return ::IsWindowVisible(tip) != FALSE; }));
    char text[128] = {};
    ::GetWindowTextA(tip, text, sizeof text);
    EXPECT_STREQ(text, "Pump 2 running");
    EXPECT_EQ(window.m_asked, 1);

    // Off the tool the tip goes; back on, the buffer's answer is taken within its size.
    window.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(150, 20));
    EXPECT_FALSE(::IsWindowVisible(tip));
    EXPECT_EQ(::SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
    window.m_pointer = FALSE;
    window.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(30, 20));
    ASSERT_TRUE(uitest::PumpUntil([tip] { return ::IsWindowVisible(tip) != FALSE; }));
    ::GetWindowTextA(tip, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(80, 'z'));
    CWnd::CancelToolTips();
    EXPECT_FALSE(::IsWindowVisible(tip));
    EXPECT_TRUE(window.EnableToolTips(FALSE));
    window.DestroyWindow();
}

} // namespace
