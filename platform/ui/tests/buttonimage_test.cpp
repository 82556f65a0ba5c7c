// Icons of a resource module, and push buttons that show an icon or a bitmap (BM_SETIMAGE).
#include "uitest.h"

#include "ui/commctrl.h"
#include "ui/resources.h"

#include "gdi/wingdi.h"

#include <QAbstractButton>
#include <QImage>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

// Both colours carry full alpha, but CountOf compares only the low 24 bits, so a grabbed RGB32
// pixel still matches.
constexpr QRgb kRed = 0xFFFF0000u;
constexpr QRgb kBlue = 0xFF0000FFu;

// Resource module that answers icon lookups from the icons map and reports nothing for dialogs,
// menus, accelerators, cursors and strings; SetUp registers it, and the handle it gets back is
// what LoadIconA is given.
class CIconModule : public IResourceModule
{
public:
    std::map<UINT, QImage> icons;
    const SDialogTemplate* FindDialog(UINT) const override { return nullptr; }
    const SMenuTemplate* FindMenu(UINT) const override { return nullptr; }
    const std::vector<ACCEL>* FindAccelerators(UINT) const override { return nullptr; }
    bool FindCursor(UINT, QImage&, POINT&) const override { return false; }
    bool FindString(UINT, std::string&) const override { return false; }
    // Copies the stored picture into image and returns true only when id is a key of icons; for
    // any other id it returns false and leaves image as it was.
    bool FindIcon(UINT id, QImage& image) const override
    {
        const auto it = icons.find(id);
        if (it == icons.end())
            return false;
        image = it->second;
        return true;
    }
};

// A 16 by 16 picture: a red square of 8 in the middle, the rest transparent.
QImage RedSquare()
{
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    // Rows and columns 4 to 11 inclusive, so 8 × 8 = 64 red pixels, the count the icon button test
    // expects at least.
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x)
            picture.setPixel(x, y, kRed);
    return picture;
}

// Renders the widget behind the handle and converts it to RGB32, dropping alpha; a handle with no
// widget gives an empty image, on which CountOf returns 0.
QImage ShownButton(HWND window)
{
    QWidget* widget = WidgetFromHandle(window);
    return widget ? widget->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

// Counts every pixel whose red, green and blue equal those of colour, ignoring alpha on both
// sides; an empty image gives 0.
int CountOf(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    return count;
}

class ButtonImages : public testing::Test
{
protected:
    // Icon 203 is the red square and 999 a 300 by 4 picture, the one the load test expects to be
    // refused as too large.
    void SetUp() override
    {
        m_module.icons[203] = RedSquare();
        m_module.icons[999] = QImage(300, 4, QImage::Format_ARGB32);
        // The module is registered before the parent window exists, and TearDown undoes it only
        // after the parent is gone.
        m_instance = RegisterResourceModule(&m_module);
        // The parent's procedure gives an empty result for every message it receives.
        m_parent = CreateTestWindow([](HWND, UINT, WPARAM, LPARAM) -> std::optional<LRESULT> { return {}; },
                                    nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 200, 100});
    }
    void TearDown() override
    {
        // Destroying the parent also takes its button children, before the module they drew icons
        // from is unregistered.
        DestroyWindow(m_parent);
        UnregisterResourceModule(m_instance);
    }
    HWND Button(DWORD style, const char* text)
    {
        // Every button is a 24 by 24 child at (10, 10) with control id 7; the caller's style is
        // added to WS_CHILD and WS_VISIBLE.
        HWND button = CreateWindowExA(0, WC_BUTTONA, text, WS_CHILD | WS_VISIBLE | style, 10, 10, 24, 24,
                                      m_parent, reinterpret_cast<HMENU>(uintptr_t(7)), nullptr, nullptr);
        // Painting the button right away means the first ShownButton grab already shows its
        // initial state.
        UpdateWindow(button);
        return button;
    }

    CIconModule m_module;
    HINSTANCE m_instance = nullptr;
    HWND m_parent = nullptr;
};

TEST_F(ButtonImages, AModuleIconIsLoadedOnceWithItsTransparencyAndAMissingOneIsNull)
{
    HICON icon = LoadIconA(m_instance, MAKEINTRESOURCEA(203));
    ASSERT_TRUE(icon);
    // A second load of the same id must return the same handle, not a new icon.
    EXPECT_EQ(LoadIconA(m_instance, MAKEINTRESOURCEA(203)), icon) << "one shared handle";
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP mask{};
    // GetObjectA returns the number of bytes it wrote; a full BITMAP means hbmMask is a real
    // bitmap.
    ASSERT_EQ(GetObjectA(info.hbmMask, sizeof mask, &mask), int(sizeof mask));
    EXPECT_EQ(mask.bmWidth, 16);
    EXPECT_EQ(mask.bmHeight, 16);
    // GetIconInfo hands the caller new mask and colour bitmaps, so both are deleted here.
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);

    // Drawn over green: green where the picture is clear, red in its middle.
    HDC dc = CreateCompatibleDC(nullptr);
    // A 32-bit 16 by 16 target, filled green first so that pixels the icon leaves transparent read
    // back green.
    HBITMAP target = CreateBitmap(16, 16, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    RECT all{0, 0, 16, 16};
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &all, green);
    DeleteObject(green);
    ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL));
    // (0, 0) lies outside the square from 4 to 11, (8, 8) inside it.
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 8, 8), RGB(255, 0, 0));
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);

    struct SCase
    {
        HINSTANCE instance;
        LPCSTR name;
        const char* what;
    };
    // Each case must fail the same way: a null icon and ERROR_RESOURCE_NAME_NOT_FOUND. The last
    // case passes an address just past the module, which was never registered.
    const SCase cases[] = {
        {m_instance, MAKEINTRESOURCEA(204), "an id the module lacks"},
        {m_instance, "IDI_ACK", "a name"},
        {m_instance, MAKEINTRESOURCEA(999), "a picture too large"},
        {reinterpret_cast<HINSTANCE>(&m_module + 1), MAKEINTRESOURCEA(203), "no module"},
    };
    for (const SCase& c : cases) {
        // Clearing the error first means the check sees only what this LoadIconA call set.
        SetLastError(0);
        EXPECT_FALSE(LoadIconA(c.instance, c.name)) << c.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND)) << c.what;
    }
}

TEST_F(ButtonImages, AnIconButtonShowsItsIconAloneAndAnswersItByKind)
{
    HICON icon = LoadIconA(m_instance, MAKEINTRESOURCEA(203));
    ASSERT_TRUE(icon);
    HWND button = Button(BS_PUSHBUTTON | BS_ICON, "Acknowledge");
    // Measured before any image is set: the button shows only its text, so no red is expected.
    const int redBefore = CountOf(ShownButton(button), kRed);
    // BM_SETIMAGE answers the image it replaces, 0 here because none was set.
    EXPECT_EQ(SendMessageA(button, BM_SETIMAGE, IMAGE_ICON, LPARAM(icon)), 0) << "no image before";
    EXPECT_EQ(HICON(SendMessageA(button, BM_GETIMAGE, IMAGE_ICON, 0)), icon);
    // Asking for a bitmap while the button holds an icon gives 0.
    EXPECT_EQ(SendMessageA(button, BM_GETIMAGE, IMAGE_BITMAP, 0), 0) << "it holds an icon";
    auto* widget = dynamic_cast<QAbstractButton*>(WidgetFromHandle(button));
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->text().isEmpty()) << "the icon alone";
    // While the icon is shown, new window text is stored by the window but not put on the widget.
    SetWindowTextA(button, "Acknowledge all");
    EXPECT_TRUE(widget->text().isEmpty()) << "a new text stays hidden";
    char text[64] = "";
    GetWindowTextA(button, text, sizeof text);
    EXPECT_STREQ(text, "Acknowledge all") << "the window keeps its text";
    Snapshot(button, "button_icon");
    const int redAfter = CountOf(ShownButton(button), kRed);
    EXPECT_EQ(redBefore, 0);
    // The 8 by 8 square, whatever the style adds around it.
    EXPECT_GE(redAfter, 64);
    EXPECT_LE(redAfter, 64 + 16);

    // Taken away: the text comes back and no red stays.
    EXPECT_EQ(HICON(SendMessageA(button, BM_SETIMAGE, IMAGE_ICON, 0)), icon);
    EXPECT_EQ(widget->text(), QString("Acknowledge all"));
    EXPECT_EQ(CountOf(ShownButton(button), kRed), 0);
    // A kind that is neither icon nor bitmap changes nothing.
    EXPECT_EQ(SendMessageA(button, BM_SETIMAGE, 7, LPARAM(icon)), 0);
    EXPECT_EQ(SendMessageA(button, BM_GETIMAGE, IMAGE_ICON, 0), 0);
}

TEST_F(ButtonImages, ABitmapButtonShowsTheWholeBitmapAndAPlainButtonKeepsItsText)
{
    // 144 pixels, all blue; the count below expects at least that many and allows 24 more.
    std::vector<uint32_t> bits(12 * 12, 0x0000FF); // blue, 0x00RRGGBB
    HBITMAP bitmap = CreateBitmap(12, 12, 1, 32, bits.data());
    ASSERT_TRUE(bitmap);
    HWND pictured = Button(BS_PUSHBUTTON | BS_BITMAP, "Print");
    SendMessageA(pictured, BM_SETIMAGE, IMAGE_BITMAP, LPARAM(bitmap));
    EXPECT_EQ(HBITMAP(SendMessageA(pictured, BM_GETIMAGE, IMAGE_BITMAP, 0)), bitmap);
    EXPECT_EQ(SendMessageA(pictured, BM_GETIMAGE, IMAGE_ICON, 0), 0);
    const int blue = CountOf(ShownButton(pictured), kBlue);
    EXPECT_GE(blue, 144);
    EXPECT_LE(blue, 144 + 24);

    HICON icon = LoadIconA(m_instance, MAKEINTRESOURCEA(203));
    HWND plain = Button(BS_PUSHBUTTON, "Go");
    // BS_PUSHBUTTON without BS_ICON: the widget gets the icon and keeps its text.
    SendMessageA(plain, BM_SETIMAGE, IMAGE_ICON, LPARAM(icon));
    auto* widget = dynamic_cast<QAbstractButton*>(WidgetFromHandle(plain));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->text(), QString("Go")) << "without BS_ICON the text stays beside the picture";
    EXPECT_FALSE(widget->icon().isNull());
    // The button goes before the bitmap it shows is deleted; the loaded icon is shared and not
    // destroyed.
    DestroyWindow(pictured);
    DeleteObject(bitmap);
}

} // namespace
