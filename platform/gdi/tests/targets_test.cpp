// Targets other than a window: printer DCs writing PDF pages, metafiles recorded and played
// back scaled; the window system's edges and frame controls; the framework's attribute DC.
#include "gditest.h"

#include "base/lasterror.h"
#include "base/winerror.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

TEST(PrinterDc, PagesGoToAPdfFileAtThePrintersResolution)
{
    // The DEVMODE sets only paper, orientation and vertical resolution. Landscape A4 is 297 by 210
    // mm, so at 150 dpi HORZRES is 297 / 25.4 × 150 = 1754.3, truncated to 1754, and VERTRES is
    // 210 / 25.4 × 150 = 1240.2, truncated to 1240.
    QTemporaryDir dir;
    std::string path = (dir.path() + "/out.pdf").toStdString();
    DEVMODEA mode{};
    mode.dmFields = DM_PAPERSIZE | DM_ORIENTATION | DM_YRESOLUTION;
    mode.dmPaperSize = DMPAPER_A4;
    mode.dmOrientation = DMORIENT_LANDSCAPE;
    mode.dmYResolution = 150;
    CDC printer;
    ASSERT_TRUE(printer.CreateDC("WINSPOOL", "Any printer", nullptr, &mode));
    EXPECT_TRUE(printer.IsPrinting());
    EXPECT_EQ(printer.GetDeviceCaps(LOGPIXELSY), 150);
    EXPECT_EQ(printer.GetDeviceCaps(HORZRES), 1754) << "297 mm across at 150 dpi";
    EXPECT_EQ(printer.GetDeviceCaps(VERTRES), 1240);
    EXPECT_EQ(printer.GetDeviceCaps(TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(printer.StartPage(), SP_ERROR) << "no document yet";
    // The fields are size, document name, output file, data type and flags. The output file here
    // names where EndDoc writes the PDF.
    DOCINFOA info{sizeof(DOCINFOA), "Report", path.c_str(), nullptr, 0};
    ASSERT_GT(printer.StartDoc(&info), 0);
    for (int page = 0; page < 2; ++page) {
        ASSERT_GT(printer.StartPage(), 0);
        printer.Rectangle(100, 100, 600, 400);
        printer.TextOut(120, 120, "Page");
        // Reading back the rectangle's black corner shows that the page is drawn on a surface
        // whose pixels can be queried before it is ended.
        EXPECT_EQ(printer.GetPixel(100, 100), RGB(0, 0, 0));
        ASSERT_GT(printer.EndPage(), 0);
    }
    ASSERT_GT(printer.EndDoc(), 0);
    QFile pdf(QString::fromStdString(path));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // Every "/Type /Pages" also contains "/Type /Page", so the page-tree count is subtracted and
    // only page objects remain.
    EXPECT_EQ(bytes.count("/Type /Page") - bytes.count("/Type /Pages"), 2)
        << "two pages";
}

TEST(PrinterDc, AnUnfinishedJobLeavesNoFile)
{
    QTemporaryDir dir;
    std::string path = (dir.path() + "/gone.pdf").toStdString();
    // The output path is given to the DC this time, not to DOCINFO, whose output is null. StartDoc
    // takes the PDF's destination from the DC.
    HDC dc = CreateDCA(nullptr, "Printer", path.c_str(), nullptr);
    DOCINFOA info{sizeof(DOCINFOA), "Doc", nullptr, nullptr, 0};
    ASSERT_GT(StartDocA(dc, &info), 0);
    StartPage(dc);
    EndPage(dc);
    // Deleting the DC in the middle of a job must not write a PDF, so the path stays absent.
    DeleteDC(dc); // without EndDoc
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    // A job dropped leaves the file that was there as it was: the PDF is written only at its end.
    QFile earlier(QString::fromStdString(path));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    dc = CreateDCA(nullptr, "Printer", path.c_str(), nullptr);
    ASSERT_GT(StartDocA(dc, &info), 0);
    StartPage(dc);
    // AbortDoc ends this job after a page has started. The pre-existing file must keep its bytes,
    // since it is replaced only when a job completes.
    EXPECT_GT(AbortDoc(dc), 0);
    DeleteDC(dc);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier"));
    // Neither the DC nor DOCINFO names an output here, so StartDoc is refused.
    HDC noOutput = CreateDCA(nullptr, "Printer", nullptr, nullptr);
    EXPECT_EQ(StartDocA(noOutput, &info), SP_ERROR) << "nowhere to print to";
    DeleteDC(noOutput);
}

// A PDF the disk refuses or that has no folder to go to fails the job's end with the system's
// reason; a link to a device is written through, never replaced by a file of its own.
TEST(PrinterDc, APdfThatCannotBeWrittenFailsTheJobsEndWithItsReason)
{
    QTemporaryDir dir;
    const QString full = dir.path() + "/full.pdf";
    // Writes to /dev/full fail for lack of space, which the test expects to surface as
    // ERROR_DISK_FULL. The link also checks that the job writes through it instead of replacing
    // it.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), full));
    struct SCase
    {
        QString path;
        DWORD error;
    };
    // An error of 0 marks the missing-folder case, where any failure code is accepted.
    for (const SCase& c : {SCase{full, DWORD(ERROR_DISK_FULL)}, SCase{dir.path() + "/none/out.pdf", 0}}) {
        SCOPED_TRACE(c.path.toStdString());
        const std::string path = c.path.toStdString();
        HDC dc = CreateDCA(nullptr, "Printer", path.c_str(), nullptr);
        DOCINFOA info{sizeof(DOCINFOA), "Doc", nullptr, nullptr, 0};
        ASSERT_GT(StartDocA(dc, &info), 0);
        ASSERT_GT(StartPage(dc), 0);
        ASSERT_GT(EndPage(dc), 0) << "the page is made in memory";
        // The last error is cleared first, so a failure code read after EndDoc can only come from
        // EndDoc.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(EndDoc(dc), SP_ERROR);
        const DWORD error = GetLastError();
        if (c.error != 0)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_NE(error, DWORD(ERROR_SUCCESS));
        DeleteDC(dc);
    }
    EXPECT_TRUE(QFileInfo(full).isSymLink());
}

// A PDF page holds text as text and fills as rectangles when they give its pixels exactly; a
// page with anything else drawn (a hatched brush, a raster operation that mixes with what is
// there) goes as its picture, so that nothing drawn is lost from the page.
TEST(PrinterDc, APdfPageIsVectorsOnlyWhenTheyHoldEverythingDrawn)
{
    // Each case holds a capture-less lambda, converted to a plain function pointer, and whether
    // its page must appear as an embedded image in the PDF.
    struct SCase
    {
        const char* what;
        void (*draw)(CDC& dc);
        bool picture;
    };
    const SCase cases[] = {
        {"text and solid fills",
         [](CDC& dc) {
             dc.FillSolidRect(50, 50, 400, 30, RGB(0, 0, 128));
             dc.SetBkMode(TRANSPARENT);
             dc.SetTextColor(RGB(255, 255, 255));
             dc.TextOut(60, 55, "PT-101 Pressure high");
             dc.Rectangle(50, 100, 450, 200);
             dc.MoveTo(50, 250);
             dc.LineTo(450, 250);
         },
         false},
        {"a hatched brush",
         [](CDC& dc) {
             dc.TextOut(60, 55, "Hatched");
             CBrush hatch(HS_DIAGCROSS, RGB(0, 0, 0));
             CRect area(50, 100, 450, 200);
             dc.FillRect(&area, &hatch);
         },
         true},
        {"an inverted line over text",
         [](CDC& dc) {
             dc.TextOut(60, 55, "Inverted");
             dc.SetROP2(R2_NOT);
             dc.MoveTo(50, 60);
             dc.LineTo(450, 60);
         },
         true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string path = (dir.path() + "/page.pdf").toStdString();
        DEVMODEA mode{};
        mode.dmFields = DM_YRESOLUTION;
        mode.dmYResolution = 100;
        CDC printer;
        ASSERT_TRUE(printer.CreateDC("WINSPOOL", "Any printer", nullptr, &mode));
        DOCINFOA info{sizeof(DOCINFOA), "Report", path.c_str(), nullptr, 0};
        ASSERT_GT(printer.StartDoc(&info), 0);
        ASSERT_GT(printer.StartPage(), 0);
        c.draw(printer);
        ASSERT_GT(printer.EndPage(), 0);
        ASSERT_GT(printer.EndDoc(), 0);
        QFile pdf(QString::fromStdString(path));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        // An image object is present exactly when the page was sent as its picture instead of as
        // text and fills.
        EXPECT_EQ(bytes.contains("/Subtype /Image"), c.picture);
        if (!c.picture) {
            // The size bound catches a vector page that still carries a page-sized bitmap.
            EXPECT_LT(bytes.size(), 40 * 1024) << "a page of text is not a picture's megabyte";
        }
    }
}

// The pages of a job are drawn on one bitmap, cleared for each: a page of text after a hatched
// one still goes as vectors (nothing of the hatch is left on it), and a hatched page after it as
// its own picture.
TEST(PrinterDc, EachPageOfAJobStartsWhite)
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/pages.pdf").toStdString();
    DEVMODEA mode{};
    mode.dmFields = DM_YRESOLUTION;
    mode.dmYResolution = 100;
    CDC printer;
    ASSERT_TRUE(printer.CreateDC("WINSPOOL", "Any printer", nullptr, &mode));
    DOCINFOA info{sizeof(DOCINFOA), "Report", path.c_str(), nullptr, 0};
    ASSERT_GT(printer.StartDoc(&info), 0);
    // Pages 0 and 2 get a hatched area and must each go as an image. Pages 1 and 3 carry only
    // text, and stay vectors only if the previous page's hatch was cleared.
    for (int page = 0; page < 4; ++page) {
        ASSERT_GT(printer.StartPage(), 0);
        printer.TextOut(60, 55 + 10 * page, "Page");
        if (page % 2 == 0) {
            CBrush hatch(HS_DIAGCROSS, RGB(0, 0, 0));
            CRect area(50, 100 + 20 * page, 450, 200 + 20 * page);
            printer.FillRect(&area, &hatch);
        }
        ASSERT_GT(printer.EndPage(), 0);
    }
    ASSERT_GT(printer.EndDoc(), 0);
    QFile pdf(QString::fromStdString(path));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdf.readAll().count("/Subtype /Image"), 2) << "pages 1 and 3 as pictures, 2 and 4 as vectors";
}

// The fixture gives each test a 100 by 100 surface through SurfaceTest. The checks below expect
// undrawn pixels to read white.
class Targets : public SurfaceTest
{
protected:
    Targets() : SurfaceTest(100, 100) {}
};

TEST_F(Targets, EnhancedMetafilePlaysScaledIntoItsRectangle)
{
    // A 10 x 10 pixel frame at 96 dpi is 264.58 hundredths of a millimetre.
    RECT frame{0, 0, 265, 265};
    HDC meta = CreateEnhMetaFileA(nullptr, nullptr, &frame, nullptr);
    ASSERT_NE(meta, nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    SelectObject(meta, pen);
    // With the null brush, Rectangle draws only the red outline, so the inside stays white where
    // the test checks (27, 30).
    SelectObject(meta, GetStockObject(NULL_BRUSH));
    Rectangle(meta, 0, 0, 10, 10);
    // The red pen is deselected before it is deleted, because GDI does not delete an object still
    // selected into a DC.
    SelectObject(meta, GetStockObject(BLACK_PEN));
    DeleteObject(pen); // the recording keeps its own
    RECT fill{2, 2, 4, 4};
    FillRect(meta, &fill, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SIZE ext{};
    EXPECT_TRUE(GetTextExtentPoint32(meta, "x", 1, &ext)) << "a metafile DC still measures";
    HENHMETAFILE mf = CloseEnhMetaFile(meta);
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(GetObjectType(meta), 0u) << "closing deletes the DC";
    // The 10-unit frame maps to 40 pixels, a scale of 4. The outline spans 20..59, so x 60 is
    // outside it. The fill at 2..4 lands at 28..36, excluding 36.
    RECT target{20, 20, 60, 60}; // four times larger
    ASSERT_TRUE(PlayEnhMetaFile(m_dc, mf, &target));
    EXPECT_EQ(At(20, 30), RGB(255, 0, 0)) << "left edge at the rectangle's left";
    EXPECT_EQ(At(30, 30), RGB(0, 0, 0)) << "the fill scaled to 28..35";
    EXPECT_EQ(At(27, 30), RGB(255, 255, 255));
    EXPECT_EQ(At(60, 30), RGB(255, 255, 255));
    // Playback leaves the target's state as it was.
    EXPECT_EQ(GetCurrentObject(m_dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetMapMode(m_dc), MM_TEXT);
    EXPECT_TRUE(DeleteEnhMetaFile(mf));
    // After deletion the handle is no longer valid, so playback must fail.
    EXPECT_FALSE(PlayEnhMetaFile(m_dc, mf, &target));
}

// A plain metafile has no frame of its own. Its coordinates go through the target's mapping, so
// the viewport origin moves the line to x 50..59 (LineTo leaves out its end point) and the pixel
// to (55, 55).
TEST_F(Targets, PlainMetafilePlaysInTheTargetsMapping)
{
    HDC meta = CreateMetaFileA(nullptr);
    MoveToEx(meta, 0, 0, nullptr);
    LineTo(meta, 10, 0);
    SetPixel(meta, 5, 5, RGB(0, 0, 255));
    HMETAFILE mf = CloseMetaFile(meta);
    SetViewportOrgEx(m_dc, 50, 50, nullptr);
    ASSERT_TRUE(PlayMetaFile(m_dc, mf));
    EXPECT_EQ(At(55, 50), RGB(0, 0, 0));
    EXPECT_EQ(At(60, 50), RGB(255, 255, 255));
    EXPECT_EQ(At(55, 55), RGB(0, 0, 255));
    DeleteMetaFile(mf);
}

TEST_F(Targets, EdgesTakeTheirSystemColours)
{
    CRect r(10, 10, 20, 20);
    // BF_ADJUST shrinks the rectangle by the edge's two pixel rings on each side, so 10..20
    // becomes 12..18.
    DrawEdge(m_dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    EXPECT_EQ(At(10, 15), GetSysColor(COLOR_3DLIGHT)) << "outer top-left";
    EXPECT_EQ(At(19, 15), GetSysColor(COLOR_3DDKSHADOW)) << "outer bottom-right";
    EXPECT_EQ(At(11, 15), GetSysColor(COLOR_BTNHIGHLIGHT)) << "inner top-left";
    EXPECT_EQ(At(18, 15), GetSysColor(COLOR_BTNSHADOW)) << "inner bottom-right";
    EXPECT_EQ(At(19, 10), GetSysColor(COLOR_3DDKSHADOW)) << "the right edge owns its top corner";
    EXPECT_EQ(r, CRect(12, 12, 18, 18)) << "adjusted inside the edge";
    CRect etched(30, 30, 40, 40);
    // An etched edge is a sunken outer ring over a raised inner one. The left column is shadow
    // then highlight, and the right column's outer pixel is highlight.
    DrawEdge(m_dc, &etched, EDGE_ETCHED, BF_RECT);
    EXPECT_EQ(At(30, 35), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(At(31, 35), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(At(39, 35), GetSysColor(COLOR_BTNHIGHLIGHT));
    // Draw3dRect takes origin and size, so the 5-pixel square covers 50..54. The right column and
    // bottom row, corners included, take the second colour.
    CDC::FromHandle(m_dc)->Draw3dRect(50, 50, 5, 5, RGB(255, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(At(50, 50), RGB(255, 0, 0));
    EXPECT_EQ(At(54, 50), RGB(0, 0, 255)) << "the bottom-right colour owns the corners";
    EXPECT_EQ(At(50, 54), RGB(0, 0, 255));
}

TEST_F(Targets, FrameControlsDrawChecksRadiosAndArrows)
{
    const COLORREF well = GetSysColor(COLOR_WINDOW), face = GetSysColor(COLOR_BTNFACE);
    // The 13-pixel box gets a two-ring sunken edge, so its centre at (16, 16) lies in the
    // window-coloured well.
    CRect box(10, 10, 23, 23);
    DrawFrameControl(m_dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK);
    EXPECT_EQ(At(10, 10), GetSysColor(COLOR_BTNSHADOW)) << "sunken edge";
    EXPECT_EQ(At(16, 16), well) << "an empty well";
    CRect checked(30, 10, 43, 23);
    DrawFrameControl(m_dc, &checked, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
    int mark = 0;
    // The scan covers only the 9 by 9 inside of the checked box. More than 10 text-coloured pixels
    // count as a drawn mark.
    for (int y = 12; y < 21; ++y) {
        for (int x = 32; x < 41; ++x) mark += At(x, y) == GetSysColor(COLOR_BTNTEXT);
    }
    EXPECT_GT(mark, 10) << "a check mark";
    CRect radio(50, 10, 63, 23);
    DrawFrameControl(m_dc, &radio, DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED);
    EXPECT_EQ(At(56, 16), GetSysColor(COLOR_BTNTEXT)) << "the dot";
    // The radio button is round, so its bounding corner is left as the white surface.
    EXPECT_EQ(At(50, 10), RGB(255, 255, 255)) << "corners untouched";
    CRect arrow(10, 40, 26, 56);
    DrawFrameControl(m_dc, &arrow, DFC_SCROLL, DFCS_SCROLLDOWN);
    EXPECT_EQ(At(11, 41), GetSysColor(COLOR_BTNHIGHLIGHT)) << "raised";
    EXPECT_EQ(At(13, 43), face);
    int glyph = 0;
    for (int y = 40; y < 56; ++y) {
        for (int x = 10; x < 26; ++x) glyph += At(x, y) == GetSysColor(COLOR_BTNTEXT);
    }
    EXPECT_GT(glyph, 3) << "an arrow";
    // An unknown control type draws nothing and returns FALSE.
    EXPECT_FALSE(DrawFrameControl(m_dc, &arrow, 99, 0));
}

TEST(AttributeDc, ChangesGoToBothQueriesToTheAttributeDc)
{
    // Only DC state is compared on these two surfaces, never their pixels, so the images are left
    // uninitialised.
    QImage a(8, 8, QImage::Format_RGB32), b(8, 8, QImage::Format_RGB32);
    HDC out = CreateSurfaceDC(&a, POINT{0, 0}, QRegion());
    HDC attrib = CreateSurfaceDC(&b, POINT{0, 0}, QRegion());
    {
        CDC dc;
        dc.Attach(out);
        // Setters on the wrapper reach both DCs, while getters read the attribute DC. That is why
        // changing the attribute DC's map mode directly is seen through dc.
        dc.SetAttribDC(attrib);
        dc.SetTextColor(RGB(1, 2, 3));
        EXPECT_EQ(GetTextColor(out), RGB(1, 2, 3));
        EXPECT_EQ(GetTextColor(attrib), RGB(1, 2, 3));
        SetMapMode(attrib, MM_LOMETRIC);
        EXPECT_EQ(dc.GetMapMode(), MM_LOMETRIC) << "asked of the attribute DC";
        // The -1 that SaveDC returns is then passed to RestoreDC to roll both DCs back. The
        // background colour set in between is undone on each.
        EXPECT_EQ(dc.SaveDC(), -1) << "two DCs saved together restore together";
        dc.SetBkColor(RGB(9, 9, 9));
        EXPECT_TRUE(dc.RestoreDC(-1));
        EXPECT_NE(GetBkColor(out), RGB(9, 9, 9));
        EXPECT_NE(GetBkColor(attrib), RGB(9, 9, 9));
        // Releasing detaches the attribute DC, so the wrapper's destruction deletes only the
        // attached output DC.
        dc.ReleaseAttribDC();
    }
    EXPECT_EQ(GetObjectType(out), 0u) << "the wrapper deleted its output DC";
    EXPECT_NE(GetObjectType(attrib), 0u) << "not the released attribute DC";
    // The released attribute DC is still the test's to delete.
    DeleteDC(attrib);
}

} // namespace
