// Bitmaps of a resource module, loaded as bitmaps the drawing layer shows.
#include "uitest.h"

#include "ui/resources.h"

#include "gdi/wingdi.h"

#include <gtest/gtest.h>

namespace {

// CBitmapModule answers only bitmap lookups, and only for id 217, by copying its picture. The test
// registers it for an instance handle and loads through LoadBitmapA. It then checks size and
// pixels via GetObjectA and a memory DC, and probes ids, names and sizes that yield nothing.
class CBitmapModule : public IResourceModule
{
public:
    QImage picture;
    const SDialogTemplate* FindDialog(UINT) const override { return nullptr; }
    const SMenuTemplate* FindMenu(UINT) const override { return nullptr; }
    const std::vector<ACCEL>* FindAccelerators(UINT) const override { return nullptr; }
    bool FindCursor(UINT, QImage&, POINT&) const override { return false; }
    bool FindString(UINT, std::string&) const override { return false; }
    bool FindBitmap(UINT id, QImage& image) const override
    {
        if (id != 217)
            return false;
        image = picture;
        return true;
    }
};

TEST(ResourceBitmaps, LoadedByIdWithTheirPixels)
{
    CBitmapModule module;
    module.picture = QImage(6, 3, QImage::Format_ARGB32);
    module.picture.fill(QColor(0, 0, 255));
    // Only the bottom-right corner is red, so the two reads below show that rows and columns kept
    // their order.
    module.picture.setPixel(5, 2, qRgb(255, 0, 0));
    HINSTANCE instance = RegisterResourceModule(&module);

    HBITMAP bitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(217));
    ASSERT_TRUE(bitmap);
    BITMAP info{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, 6);
    EXPECT_EQ(info.bmHeight, 3);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 5, 2), RGB(255, 0, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);

    // What the module lacks, a name for an id, or no module: nothing.
    SetLastError(0);
    EXPECT_FALSE(LoadBitmapA(instance, MAKEINTRESOURCEA(218)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_FALSE(LoadBitmapA(instance, "IDB_TIMER"));
    // The id is still found, yet loading fails, so the picture's size alone can refuse a bitmap.
    module.picture = QImage(5000, 1, QImage::Format_RGB32);
    EXPECT_FALSE(LoadBitmapA(instance, MAKEINTRESOURCEA(217)));
    // The module is a local, so it is unregistered before the test returns.
    UnregisterResourceModule(instance);
}

} // namespace
