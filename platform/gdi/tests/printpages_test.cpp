// Printer DCs writing PNG pages: one file a page, numbered from 1, the page's pixels at the
// printer's resolution; names that cannot hold the numbers are refused; a job that does not end
// leaves none of its pages behind.
#include "gditest.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/printers.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

// A page an inch wide and half an inch long (paper sizes are in tenths of a millimetre), with only
// the vertical resolution set; at 100 dpi the test below expects 100 x 50 pixels, so that one
// resolution serves both axes.
DEVMODEA SmallPage(int dpi)
{
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH | DM_YRESOLUTION;
    mode.dmPaperWidth = 254; // an inch
    mode.dmPaperLength = 127;
    mode.dmYResolution = SHORT(dpi);
    return mode;
}

TEST(PngPages, EachPageIsAFileOfItsPixels)
{
    QTemporaryDir dir;
    std::string pattern = dir.filePath("page%d.png").toStdString();
    DEVMODEA mode = SmallPage(100);
    HDC dc = CreateDCA(nullptr, "Printer", pattern.c_str(), &mode);
    ASSERT_TRUE(dc);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 100);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 50);
    DOCINFOA info{sizeof(DOCINFOA), "pages", nullptr, nullptr, 0};
    ASSERT_GT(StartDocA(dc, &info), 0);
    for (int page = 1; page <= 2; ++page) {
        ASSERT_GT(StartPage(dc), 0);
        // Page 1 marks columns 10..14 and page 2 columns 20..24, so each file can be told from the
        // other by where its mark lies.
        RECT mark{10 * page, 10, 10 * page + 5, 20};
        FillRect(dc, &mark, HBRUSH(GetStockObject(BLACK_BRUSH)));
        ASSERT_GT(EndPage(dc), 0);
    }
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    // Two pages give exactly two files; the numbering does not run ahead to a third.
    EXPECT_FALSE(QFile::exists(dir.filePath("page3.png")));
    for (int page = 1; page <= 2; ++page) {
        QImage image(dir.filePath(QString("page%1.png").arg(page)));
        ASSERT_EQ(image.size(), QSize(100, 50)) << page;
        // 100 dots per inch is 100 / 0.0254, about 3937.007 dots per metre, stored as 3937.
        EXPECT_EQ(image.dotsPerMeterX(), 3937) << "100 dpi";
        EXPECT_EQ(image.pixel(10 * page, 10) & 0xFFFFFF, 0u) << page;
        // FillRect leaves out the rectangle's right edge, so column 10 * page + 5 stays white.
        EXPECT_EQ(image.pixel(10 * page + 5, 10) & 0xFFFFFF, 0xFFFFFFu) << "right edge left out";
        // Page 1 looks at column 20 and page 2 at column 10, each the other page's mark, which
        // must not carry over.
        EXPECT_EQ(image.pixel(10 * (3 - page), 10) & 0xFFFFFF, 0xFFFFFFu) << "the other page's mark";
    }
}

TEST(PngPages, NamesThatCannotHoldTheNumbersAreRefused)
{
    struct SCase
    {
        const char* output;
        bool pages;
    };
    // A name holds the numbers only with exactly one %d and a .png ending in either case: "%%d" is
    // a literal percent sign, "%s" is not a number, two %d are refused.
    const SCase cases[] = {
        {"out%d.png", true}, {"OUT%d.PNG", true}, {"out.png", false},   {"out%s.png", false},
        {"%d%d.png", false}, {"o%%d.png", false}, {"out%d.pdf", false}, {"%d.png", true},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(IsPngPagesName(c.output), c.pages) << c.output;
    }
    QTemporaryDir dir;
    for (const char* name : {"single.png", "bad%x.png"}) {
        std::string path = dir.filePath(name).toStdString();
        HDC dc = CreateDCA(nullptr, "Printer", path.c_str(), nullptr);
        DOCINFOA info{sizeof(DOCINFOA), "pages", nullptr, nullptr, 0};
        // Such a name fails only at StartDoc, with ERROR_INVALID_PARAMETER, and no file is made.
        EXPECT_EQ(StartDocA(dc, &info), SP_ERROR) << name;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        DeleteDC(dc);
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(PngPages, AnAbortedJobLeavesNoPage)
{
    QTemporaryDir dir;
    std::string pattern = dir.filePath("p%d.png").toStdString();
    DEVMODEA mode = SmallPage(72);
    // With AbortDoc and without it, a DC deleted before EndDoc must remove the pages it already
    // wrote.
    for (bool abort : {true, false}) {
        HDC dc = CreateDCA(nullptr, "Printer", pattern.c_str(), &mode);
        DOCINFOA info{sizeof(DOCINFOA), "pages", nullptr, nullptr, 0};
        ASSERT_GT(StartDocA(dc, &info), 0);
        ASSERT_GT(StartPage(dc), 0);
        ASSERT_GT(EndPage(dc), 0);
        // A page's file exists as soon as EndPage returns, before the job ends.
        EXPECT_TRUE(QFile::exists(dir.filePath("p1.png")));
        ASSERT_GT(StartPage(dc), 0);
        if (abort)
            AbortDoc(dc);
        DeleteDC(dc); // without EndDoc: the job is dropped
        EXPECT_FALSE(QFile::exists(dir.filePath("p1.png"))) << abort;
        EXPECT_FALSE(QFile::exists(dir.filePath("p2.png"))) << abort;
    }
}

TEST(SystemPrinters, AnUnknownNameIsNoPrinter)
{
    EXPECT_FALSE(IsSystemPrinter(""));
    EXPECT_FALSE(IsSystemPrinter("No such printer 4711"));
    // A device that is no system printer and no file has nowhere to print to.
    HDC dc = CreateDCA(nullptr, "No such printer 4711", nullptr, nullptr);
    DOCINFOA info{sizeof(DOCINFOA), "pages", nullptr, nullptr, 0};
    EXPECT_EQ(StartDocA(dc, &info), SP_ERROR);
    DeleteDC(dc);
}

} // namespace
