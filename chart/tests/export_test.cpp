// The picture export: the format a chosen file is written in, each file's header, the clipboard
// forms.
#include "chartexportdlg.h"
#include "charttest.h"

#include "ui/clipboard.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Fixture for the picture-export tests; Read returns a file's raw bytes for the header checks.
class PictureExport : public charttest::ChartTest
{
protected:
    static Bytes Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
};

// A known extension decides the format, matched without regard to case, and the filter is ignored.
// Other names fall back to the filter, including ".png" and a dot that sits only in a directory.
// Filter values 0 and 9 both give BMP.
TEST(PictureFormat, TheNameDecidesThenTheFilter)
{
    struct Case
    {
        const char* name;
        int filter;
        int format;
    } cases[] = {
        {"chart.bmp", kChartPictureJpeg, kChartPictureBmp},
        {"chart.JPG", kChartPictureBmp, kChartPictureJpeg},
        {"chart.jpeg", 1, kChartPictureJpeg},
        {"c.Emf", 2, kChartPictureEmf},
        {"c.wmf", 3, kChartPictureWmf},
        {"chart.png", kChartPictureJpeg, kChartPictureJpeg},
        {"chart", kChartPictureEmf, kChartPictureEmf},
        {"dir.jpg/chart", kChartPictureWmf, kChartPictureWmf},
        {"chart", 0, kChartPictureBmp},
        {"chart", 9, kChartPictureBmp},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChartPictureFormatForFile(c.name, c.filter), c.format) << c.name << " " << c.filter;
}

TEST_F(PictureExport, FilesCarryTheHeaderTheirFormatNames)
{
    // Two points give the chart something to draw before the picture is taken.
    chart.AddSerie(1, "Flow", "Flow", true);
    chart.AddValue(0, charttest::At(10, 0), 1);
    chart.AddValue(0, charttest::At(11, 0), 3);
    Settle();
    const std::string dir = ::testing::TempDir();
    // offset is where the expected signature bytes start in the file. For EMF they start 40 bytes
    // in, for the other formats at byte 0.
    struct Case
    {
        int format;
        const char* name;
        size_t offset;
        Bytes magic;
    } cases[] = {
        {kChartPictureBmp, "p.bmp", 0, {'B', 'M'}},
        {kChartPictureJpeg, "p.jpg", 0, {0xFF, 0xD8, 0xFF}},
        {kChartPictureEmf, "p.emf", 40, {' ', 'E', 'M', 'F'}},
        {kChartPictureWmf, "p.wmf", 0, {0xD7, 0xCD, 0xC6, 0x9A}},
    };
    for (const Case& c : cases) {
        const std::string path = dir + c.name;
        ASSERT_TRUE(SaveChartPicture(chart, c.format, path.c_str())) << c.name;
        Bytes data = Read(path);
        // Checks the size first so the slice below cannot run past the end of a short file.
        ASSERT_GE(data.size(), c.offset + c.magic.size()) << c.name;
        EXPECT_EQ(
            Bytes(data.begin() + ptrdiff_t(c.offset), data.begin() + ptrdiff_t(c.offset + c.magic.size())),
            c.magic)
            << c.name;
        std::remove(path.c_str());
    }
    // A path in a missing directory makes the save return false.
    EXPECT_FALSE(SaveChartPicture(chart, kChartPictureBmp, (dir + "missing/dir/p.bmp").c_str()));
}

TEST_F(PictureExport, ClipboardForms)
{
    Settle();
    // JPEG has no clipboard form of its own and goes on the clipboard as a DIB, like BMP. The two
    // metafile kinds each use their own format.
    struct Case
    {
        int format;
        UINT clipboard;
    } cases[] = {
        {kChartPictureBmp, CF_DIB},
        {kChartPictureJpeg, CF_DIB},
        {kChartPictureWmf, CF_METAFILEPICT},
        {kChartPictureEmf, CF_ENHMETAFILE},
    };
    for (const Case& c : cases) {
        // Each copy replaces the clipboard, so every form is checked straight after its own copy.
        ASSERT_TRUE(CopyChartPicture(chart, c.format)) << c.format;
        ASSERT_TRUE(OpenClipboard(nullptr));
        EXPECT_TRUE(IsClipboardFormatAvailable(c.clipboard)) << c.format;
        CloseClipboard();
    }
}

} // namespace

namespace {

TEST_F(PictureExport, TheWindowWritesTheFormatTheChosenNameSays)
{
    Settle();
    const std::string dir = ::testing::TempDir();
    // The radio button picked in each case disagrees with the name's extension, so the file shows
    // which of the two decides.
    struct Case
    {
        UINT radio;
        const char* name;
        Bytes magic;
    } cases[] = {
        {IDC_EXPORT_JPEG, "w.bmp", {'B', 'M'}},
        {IDC_EXPORT_BMP, "w.jpg", {0xFF, 0xD8}},
    };
    for (const Case& c : cases) {
        const std::string path = dir + c.name;
        bool bmpCheckedFirst = false;
        SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
            if (loop.kind != EModalKind::Dialog)
                return IDCANCEL;
            // Only one of the two dialogs has a control with id 1152. That one gets the path and
            // closes with IDOK. The other is the export dialog, whose radio and save button are
            // driven below.
            if (HWND name = GetDlgItem(loop.window, 1152)) {
                SetWindowTextA(name, path.c_str());
                return IDOK;
            }
            // Records whether BMP was the radio checked when the export dialog opened.
            bmpCheckedFirst = IsDlgButtonChecked(loop.window, IDC_EXPORT_BMP) == BST_CHECKED;
            CheckRadioButton(loop.window, IDC_EXPORT_BMP, IDC_EXPORT_JPEG, int(c.radio));
            SendMessageA(loop.window, WM_COMMAND, MAKEWPARAM(IDC_EXPORT_SAVE, BN_CLICKED), 0);
            return IDCANCEL;
        });
        chart.OnCommand(ID_CHART_COPY);
        EXPECT_TRUE(bmpCheckedFirst) << c.name;
        Bytes data = Read(path);
        ASSERT_GE(data.size(), c.magic.size()) << c.name;
        EXPECT_EQ(Bytes(data.begin(), data.begin() + ptrdiff_t(c.magic.size())), c.magic) << c.name;
        std::remove(path.c_str());
    }
}

} // namespace
