// List printing, judged by the pages' pixels: lists made for each case are printed as PNG pages
// on small pages at 254 dpi (a pixel is a tenth of a millimetre, so a page's size in pixels is
// set through the paper's), and the places of the rule, the lines and the bands are checked.
#include "framework/printlist.h"

#include "ui/modal.h"

#include "base/modalobserver.h"
#include "ui/winuser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The program's Qt application is qtapplication.cpp's.

struct SColumn
{
    const char* heading;
    int width;
    int format;
};
using Rows = std::vector<std::vector<std::string>>;

bool Black(const QImage& page, int x, int y)
{
    return (page.pixel(x, y) & 0xFFFFFF) == 0;
}

bool Ink(const QImage& page, int left, int top, int right, int bottom)
{
    for (int y = std::max(0, top); y < std::min(bottom, page.height()); ++y) {
        for (int x = std::max(0, left); x < std::min(right, page.width()); ++x) {
            if ((page.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                return true;
        }
    }
    return false;
}

// Black from the left edge to `right` (exclusive; 0: the page's right edge).
bool BlackAcross(const QImage& page, int y, int right = 0)
{
    for (int x = 0; x < (right ? right : page.width()); ++x) {
        if (!Black(page, x, y))
            return false;
    }
    return true;
}

// The rows of a page that are black from edge to edge (the heading rule, row lines, frames).
std::vector<int> LinesAcross(const QImage& page)
{
    std::vector<int> lines;
    for (int y = 0; y < page.height(); ++y) {
        if (BlackAcross(page, y))
            lines.push_back(y);
    }
    return lines;
}

class PrintList : public testing::Test
{
protected:
    void SetUp() override
    {
        m_parent =
            CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override { DestroyWindow(m_parent); }

    HWND MakeList(const std::vector<SColumn>& columns, const Rows& rows)
    {
        HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 600, 400,
                                    m_parent, nullptr, nullptr, nullptr);
        for (size_t c = 0; c < columns.size(); ++c) {
            LVCOLUMNA column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            column.pszText = const_cast<LPSTR>(columns[c].heading);
            column.cx = columns[c].width;
            column.fmt = columns[c].format;
            SendMessageA(list, LVM_INSERTCOLUMNA, c, LPARAM(&column));
        }
        for (size_t r = 0; r < rows.size(); ++r) {
            LVITEMA item{};
            item.mask = LVIF_TEXT;
            item.iItem = int(r);
            item.pszText = const_cast<LPSTR>(rows[r][0].c_str());
            SendMessageA(list, LVM_INSERTITEMA, 0, LPARAM(&item));
            for (size_t c = 1; c < rows[r].size(); ++c) {
                LVITEMA sub{};
                sub.iSubItem = int(c);
                sub.pszText = const_cast<LPSTR>(rows[r][c].c_str());
                SendMessageA(list, LVM_SETITEMTEXTA, r, LPARAM(&sub));
            }
        }
        return list;
    }

    // A printer whose settings are the alarm list's, all flags as asked in the case.
    static void Configure(CPrintListCtrlEx& printer, HWND list)
    {
        printer.SetListCtrl(list);
        printer.SetTitleFont("Arial", 16);
        printer.SetBodyFont("Arial", 14);
        printer.SetFooterFont("Arial", 12);
        SYSTEMTIME at{};
        at.wYear = 2026;
        at.wMonth = 12;
        at.wDay = 13;
        at.wHour = 8;
        at.wMinute = 15;
        at.wSecond = 2;
        printer.SetPrintTime(at);
        // The bands and rules are checked against the page's edges.
        printer.m_nMarginMM = 0;
    }

    // Prints to PNG pages of width x height pixels at `dpi` (254: pixels are tenths of a mm).
    std::vector<QImage> Print(CPrintListCtrlEx& printer, int width, int height, int dpi = 254,
                              const char* name = "page")
    {
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        mode.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH | DM_YRESOLUTION;
        mode.dmPaperWidth = SHORT(int64_t(width) * 254 / dpi);
        mode.dmPaperLength = SHORT(int64_t(height) * 254 / dpi);
        mode.dmYResolution = SHORT(dpi);
        std::string pattern = m_dir.filePath(QString(name) + "%d.png").toStdString();
        printer.SetPrinterDC(CreateDCA(nullptr, "Printer", pattern.c_str(), &mode));
        EXPECT_TRUE(printer.Print(m_parent, "Alarms", FALSE));
        std::vector<QImage> pages;
        for (int page = 1;; ++page) {
            QImage image(m_dir.filePath(QString("%1%2.png").arg(name).arg(page)));
            if (image.isNull())
                break;
            pages.push_back(image.convertToFormat(QImage::Format_RGB32));
        }
        EXPECT_EQ(int(pages.size()), printer.GetPageCount());
        return pages;
    }

    // What the printer measures with the body font scaled to 254 dpi: a text's width, and the
    // height of one line of a row.
    template <class F> static int Measure(F measure)
    {
        LOGFONTA log{};
        log.lfHeight = 14 * 254 / 96;
        log.lfWeight = FW_NORMAL;
        log.lfCharSet = DEFAULT_CHARSET;
        std::strcpy(log.lfFaceName, "Arial");
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        mode.dmFields = DM_YRESOLUTION;
        mode.dmYResolution = 254;
        HDC dc = CreateICA(nullptr, "Printer", nullptr, &mode);
        HFONT font = CreateFontIndirectA(&log);
        HGDIOBJ old = SelectObject(dc, font);
        int result = measure(dc);
        SelectObject(dc, old);
        DeleteObject(font);
        DeleteDC(dc);
        return result;
    }
    static int Extent(const char* text)
    {
        return Measure([&](HDC dc) {
            SIZE extent{};
            GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &extent);
            return int(extent.cx);
        });
    }
    static int Line()
    {
        return Measure([](HDC dc) {
            RECT cell{0, 0, 1000, 0};
            DrawTextA(dc, "Xg", -1, &cell, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
            return int(cell.bottom);
        });
    }

    HWND m_parent = nullptr;
    QTemporaryDir m_dir;
};

constexpr int kBody = 14 * 254 / 96;   // the body font's height at 254 dpi
constexpr int kFooter = 12 * 254 / 96; // the footer font's

TEST_F(PrintList, AColumnOfScreenWidthZeroIsNotPrinted)
{
    const Rows rows = {{"08:15:02", "hidden text"}, {"08:16:40", "more hidden text"}};
    CPrintListCtrlEx with, without;
    Configure(with, MakeList({{"Time", 100, LVCFMT_LEFT}, {"Hidden", 0, LVCFMT_LEFT}}, rows));
    Configure(without, MakeList({{"Time", 100, LVCFMT_LEFT}}, {{"08:15:02"}, {"08:16:40"}}));
    std::vector<QImage> a = Print(with, 600, 400, 254, "with");
    std::vector<QImage> b = Print(without, 600, 400, 254, "without");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_TRUE(a[0] == b[0]);
}

// Columns that pass the page lose the excess from the widest column only, and that column keeps
// a pixel however large the excess: the lines before the columns show where each begins.
TEST_F(PrintList, AnOverflowComesOffTheWidestColumnOnly)
{
    const char* first = "Tag";
    const char* widest = "Pressure high in the inlet manifold";
    const char* last = "Unit";
    const int w0 = Extent(first) + 20, w1 = Extent(widest) + 20, w2 = Extent(last) + 20;
    ASSERT_GT(w1, w0);
    ASSERT_GT(w1, w2);
    struct SCase
    {
        int pageWidth;
        int secondLeft; // where the third column begins: after the first two
    };
    const SCase cases[] = {
        {w0 + w1 + w2, w0 + w1},           // fits: nothing taken
        {w0 + w1 + w2 - 50, w0 + w1 - 50}, // 50 pixels over
        {w0 + w2 - 10, w0 + 1},            // more over than the widest is wide: it keeps a pixel
    };
    int n = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pageWidth);
        CPrintListCtrlEx printer;
        Configure(
            printer,
            MakeList({{"Tag", 50, LVCFMT_LEFT}, {"Message", 50, LVCFMT_LEFT}, {"Unit", 50, LVCFMT_LEFT}},
                     {{first, widest, last}}));
        printer.m_bPrintTitle = FALSE;
        printer.m_bPrintFooter = FALSE;
        std::vector<QImage> pages =
            Print(printer, c.pageWidth, 300, 254, ("overflow" + std::to_string(n++)).c_str());
        ASSERT_EQ(pages.size(), 1u);
        // Below the heading rule only the lines before the second and third columns are drawn
        // in the row's first pixels (the row begins at the body height + 10).
        const int y = kBody + 12;
        EXPECT_TRUE(Black(pages[0], w0 - 2, y));
        EXPECT_TRUE(Black(pages[0], c.secondLeft - 2, y));
        for (int x = 0; x < pages[0].width(); ++x) {
            if (x != w0 - 2 && x != c.secondLeft - 2) {
                EXPECT_FALSE(Black(pages[0], x, y)) << x;
            }
        }
    }
}

TEST_F(PrintList, AWrappedCellMakesItsRowTaller)
{
    CPrintListCtrlEx printer;
    Configure(printer,
              MakeList({{"Message", 100, LVCFMT_LEFT}},
                       {{"short"},
                        {"Level low in tank 4; the feed pump stopped and the standby pump did not start"},
                        {"after"}}));
    printer.m_bPrintTitle = FALSE;
    printer.m_bPrintFooter = FALSE;
    printer.m_bRowLines = TRUE;
    std::vector<QImage> pages = Print(printer, 500, 800);
    ASSERT_EQ(pages.size(), 1u);
    // The heading rule (3 pixels about the body height), then a line under each row.
    const std::vector<int> lines = LinesAcross(pages[0]);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], kBody - 1);
    const int top = kBody + 10;
    const int line = Line();
    EXPECT_EQ(lines[3], top + line + 3) << "one line of text";
    const int wrapped = lines[4] - lines[3] - 6;
    EXPECT_GE(wrapped, 2 * line);
    EXPECT_EQ(wrapped % line, 0);
    EXPECT_EQ(lines[5] - lines[4] - 6, line) << "the next row is one line again";
}

TEST_F(PrintList, TheFooterFlagMovesPageAndTimeBetweenTheBands)
{
    const int h = 16 * 254 / 96;   // the title font
    const int pitch = kFooter + 4; // the footer band's height
    for (BOOL footer : {TRUE, FALSE}) {
        SCOPED_TRACE(footer);
        CPrintListCtrlEx printer;
        Configure(printer, MakeList({{"Tag", 100, LVCFMT_LEFT}}, {{"PT-101"}}));
        printer.m_bPrintFooter = footer;
        std::vector<QImage> pages = Print(printer, 800, 600, 254, footer ? "footer" : "title");
        ASSERT_EQ(pages.size(), 1u);
        const QImage& page = pages[0];
        // The title band's first and last lines hold the page number and the time, right-aligned.
        EXPECT_EQ(Ink(page, 400, 1, 797, h - 1), !footer) << "page number in the title band";
        EXPECT_EQ(Ink(page, 400, 3 * h + 1, 797, 4 * h - 1), !footer) << "time in the title band";
        EXPECT_TRUE(Ink(page, 1, h + 1, 797, 3 * h - 1)) << "the title";
        // The footer band is framed at the bottom (its right edge, the page's last pixel, left
        // out), the page number on its left, the time on its right.
        EXPECT_EQ(BlackAcross(page, 600 - pitch, 799), bool(footer));
        EXPECT_FALSE(Black(page, 799, 600 - pitch));
        EXPECT_EQ(Ink(page, 1, 600 - pitch + 1, 300, 600 - 2), bool(footer));
        EXPECT_EQ(Ink(page, 500, 600 - pitch + 1, 797, 600 - 2), bool(footer));
    }
}

// A row that ends exactly at the usable height is printed on the page; a pixel less sends it to
// the next page.
TEST_F(PrintList, PagesBreakAtTheUsableHeight)
{
    const int rowPitch = Line() + 6;
    const int headings = kBody + 10;
    const int exact = headings + 3 * rowPitch - 6; // three rows fit
    struct SCase
    {
        int pageHeight;
        BOOL footer;
        size_t pages;
    };
    const int footerRoom = kFooter + 4 + 10;
    const SCase cases[] = {
        {exact, FALSE, 2},             // six rows, three a page
        {exact - 1, FALSE, 3},         // two a page
        {exact + footerRoom, TRUE, 2}, // the footer's room is not the rows'
        {exact + footerRoom - 1, TRUE, 3},
    };
    int n = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pageHeight);
        CPrintListCtrlEx printer;
        Configure(printer, MakeList({{"Tag", 100, LVCFMT_LEFT}}, {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}}));
        printer.m_bPrintTitle = FALSE;
        printer.m_bPrintFooter = c.footer;
        std::vector<QImage> pages =
            Print(printer, 400, c.pageHeight, 254, ("break" + std::to_string(n++)).c_str());
        EXPECT_EQ(pages.size(), c.pages);
    }
}

// A row taller than a fresh page gets a page to itself, cut at the usable height, and printing
// goes on with the next row.
TEST_F(PrintList, ARowTallerThanAPageIsCutOnAPageOfItsOwn)
{
    std::string tall;
    for (int i = 0; i < 60; ++i)
        tall += "word ";
    CPrintListCtrlEx printer;
    Configure(printer, MakeList({{"Message", 100, LVCFMT_LEFT}}, {{"before"}, {tall}, {"after"}}));
    printer.m_bPrintTitle = FALSE;
    std::vector<QImage> pages = Print(printer, 300, 400);
    ASSERT_EQ(pages.size(), 3u);
    const int pitch = kFooter + 4;
    const int usable = 400 - pitch - 10;
    EXPECT_TRUE(Ink(pages[1], 0, usable - kBody, 300, usable)) << "the text reaches the cut";
    EXPECT_FALSE(Ink(pages[1], 0, usable, 300, 400 - pitch)) << "and nothing passes it";
    EXPECT_TRUE(Ink(pages[2], 0, kBody + 10, 300, kBody + 10 + kBody)) << "the next row";
}

TEST_F(PrintList, FontsAreScaledByThePrintersResolution)
{
    struct SCase
    {
        int dpi;
        int size;
        int height; // of the body font on the printer: size x dpi / 96
    };
    const SCase cases[] = {{96, 14, 14}, {192, 14, 28}, {254, 12, 31}, {300, 10, 31}};
    int n = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.dpi);
        CPrintListCtrlEx printer;
        Configure(printer, MakeList({{"Tag", 40, LVCFMT_LEFT}}, {{"PT-101"}}));
        printer.SetBodyFont("Arial", c.size);
        printer.m_bPrintTitle = FALSE;
        printer.m_bPrintFooter = FALSE;
        std::vector<QImage> pages = Print(printer, 300, 300, c.dpi, ("dpi" + std::to_string(n++)).c_str());
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(printer.ScreenToPrinterY(c.size), c.height);
        // The heading rule is three pixels about the body font's height.
        std::vector<int> lines = LinesAcross(pages[0]);
        EXPECT_EQ(lines, (std::vector<int>{c.height - 1, c.height, c.height + 1}));
    }
}

// The time printed is the local time printing starts at.
TEST_F(PrintList, ThePrintTimeIsLocal)
{
    const char* old = std::getenv("TZ");
    std::string kept = old ? old : "";
    setenv("TZ", "QXT-5", 1); // five hours east of UTC, whatever the machine's zone
    tzset();
    bool same = false;
    for (int attempt = 0; attempt < 3 && !same; ++attempt) {
        CPrintListCtrlEx now, fixed;
        HWND list = MakeList({{"Tag", 100, LVCFMT_LEFT}}, {{"PT-101"}});
        now.SetListCtrl(list);
        // A page of a few centimetres: the whole of it is printed on.
        now.m_nMarginMM = fixed.m_nMarginMM = 0;
        std::vector<QImage> a = Print(now, 800, 300, 254, ("now" + std::to_string(attempt)).c_str());
        SYSTEMTIME local{};
        LocalSystemTimeFromTime64(std::time(nullptr), 0, local);
        fixed.SetListCtrl(list);
        fixed.SetPrintTime(local);
        std::vector<QImage> b = Print(fixed, 800, 300, 254, ("fixed" + std::to_string(attempt)).c_str());
        same = a.size() == 1 && b.size() == 1 && a[0] == b[0]; // unless a second passed between
    }
    if (old)
        setenv("TZ", kept.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_TRUE(same);
}

TEST_F(PrintList, APdfFileHoldsTheSamePages)
{
    CPrintListCtrlEx png, pdf;
    Rows rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back({"row " + std::to_string(i)});
    HWND list = MakeList({{"Tag", 100, LVCFMT_LEFT}}, rows);
    Configure(png, list);
    Configure(pdf, list);
    std::vector<QImage> pages = Print(png, 400, 600);
    ASSERT_GT(pages.size(), 1u);
    QString path = m_dir.filePath("list.pdf");
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH | DM_YRESOLUTION;
    mode.dmPaperWidth = 400;
    mode.dmPaperLength = 600;
    mode.dmYResolution = 254;
    pdf.SetPrinterDC(CreateDCA(nullptr, "Printer", path.toUtf8().constData(), &mode));
    ASSERT_TRUE(pdf.Print(m_parent, "Alarms", FALSE));
    EXPECT_EQ(pdf.GetPageCount(), int(pages.size()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(QString::fromLatin1(bytes).count(QRegularExpression("/Type\\s*/Page[^s]")), int(pages.size()));
}

TEST_F(PrintList, NothingToPrintFromIsAFailure)
{
    CPrintListCtrlEx printer;
    QString path = m_dir.filePath("none%d.png");
    printer.SetPrinterDC(CreateDCA(nullptr, "Printer", path.toUtf8().constData(), nullptr));
    EXPECT_FALSE(printer.Print(m_parent, "Alarms", TRUE)) << "no list";
    printer.SetListCtrl(m_parent);
    EXPECT_FALSE(printer.Print(m_parent, "Alarms", TRUE)) << "a window without a header";
    // An empty list prints a document without pages.
    printer.SetListCtrl(MakeList({{"Tag", 100, LVCFMT_LEFT}}, {}));
    EXPECT_TRUE(printer.Print(m_parent, "Alarms", TRUE));
    EXPECT_EQ(printer.GetPageCount(), 0);
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
}

// The print dialog through the modal hook: a cancel prints nothing; the default printer is
// taken without a dialog, a PDF file in the user's documents folder that never replaces one.
class PrintListDialog : public PrintList
{
protected:
    void SetUp() override
    {
        PrintList::SetUp();
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_oldConfig = old ? old : "";
        m_hadConfig = old != nullptr;
        QDir(m_dir.path()).mkpath("config");
        QDir(m_dir.path()).mkpath("docs");
        QFile dirs(m_dir.filePath("config/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"" + m_dir.filePath("docs").toUtf8() + "\"\n");
        dirs.close();
        setenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8().constData(), 1);
    }
    void TearDown() override
    {
        SetModalLoopHook(nullptr);
        if (m_hadConfig)
            setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        PrintList::TearDown();
    }
    QStringList Documents() const { return QDir(m_dir.filePath("docs")).entryList(QDir::Files, QDir::Name); }

    std::string m_oldConfig;
    bool m_hadConfig = false;
};

TEST_F(PrintListDialog, ACancelPrintsNothing)
{
    int asked = 0;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        ++asked;
        return loop.kind == EModalKind::Dialog ? IDCANCEL : kModalContinue;
    });
    CPrintListCtrlEx printer;
    Configure(printer, MakeList({{"Tag", 100, LVCFMT_LEFT}}, {{"PT-101"}}));
    EXPECT_TRUE(printer.PrintDialog(m_parent, FALSE)) << "a cancel is no failure";
    EXPECT_FALSE(printer.GetPrinterDC());
    EXPECT_FALSE(printer.Print(m_parent, "Alarms", FALSE));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(Documents().isEmpty());
}

// The range and the selection the dialog is given are what is printed; a print of more pages
// than the warning's bound asks first, and a No prints nothing.
TEST_F(PrintListDialog, TheDialogsRangeAndSelectionAndTheQuestionBeforeALongPrint)
{
    Rows rows;
    for (int r = 1; r <= 200; ++r)
        rows.push_back({"PT-" + std::to_string(r), "Pressure high in the inlet manifold"});
    struct SCase
    {
        const char* what;
        int button;     // rad1 all, rad2 selection, rad3 pages 2 to 3
        int warnPages;  // 0: never asked
        INT_PTR answer; // to the question
        bool printed;
        int pages; // printed; -1: as many as the list makes
    };
    const SCase cases[] = {
        {"all pages", rad1, 0, 0, true, -1},
        {"pages 2 to 3", rad3, 0, 0, true, 2},
        {"the selection", rad2, 0, 0, true, 1},
        {"a long print, answered No", rad1, 2, IDNO, false, 0},
        {"a long print, answered Yes", rad1, 2, IDYES, true, -1},
        {"a range within the bound is not asked about", rad3, 2, IDNO, true, 2},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString("case%1_").arg(int(&c - cases));
        const QString pattern = m_dir.filePath(name + "%d.png");
        int questions = 0;
        SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
            if (loop.kind == EModalKind::MessageBox) {
                ++questions;
                return c.answer;
            }
            if (loop.kind != EModalKind::Dialog)
                return kModalContinue;
            SetDlgItemTextA(loop.window, edt4, pattern.toUtf8().constData());
            CheckRadioButton(loop.window, rad1, rad3, c.button);
            SetDlgItemInt(loop.window, edt1, 2, FALSE);
            SetDlgItemInt(loop.window, edt2, 3, FALSE);
            return IDOK;
        });
        HWND list = MakeList({{"Tag", 100, LVCFMT_LEFT}, {"Message", 300, LVCFMT_LEFT}}, rows);
        for (int r : {2, 3, 4}) {
            LVITEMA state{};
            state.stateMask = LVIS_SELECTED;
            state.state = LVIS_SELECTED;
            SendMessageA(list, LVM_SETITEMSTATE, WPARAM(r), LPARAM(&state));
        }
        CPrintListCtrlEx printer;
        Configure(printer, list);
        printer.SetResolution(72);
        printer.m_nWarnPages = c.warnPages;
        EXPECT_EQ(bool(printer.Print(m_parent, "Alarms", FALSE)), c.printed);
        const int laidOut = printer.GetLaidOutPageCount();
        // The whole list makes more pages than the range; the three selected rows one.
        EXPECT_EQ(laidOut > 3, c.button != rad2) << laidOut;
        EXPECT_EQ(printer.GetPageCount(), c.pages < 0 ? laidOut : c.pages);
        EXPECT_EQ(questions, c.answer ? (c.pages < 0 || !c.printed ? 1 : 0) : 0);
        EXPECT_EQ(bool(printer.WasCancelled()), !c.printed);
        int files = 0;
        while (QFileInfo::exists(m_dir.filePath(name + QString::number(files + 1) + ".png")))
            ++files;
        EXPECT_EQ(files, printer.GetPageCount()) << "nothing of a print answered No is left";
        DestroyWindow(list);
    }
}

// The box shown while printing: its Cancel ends the print at the next page, nothing of it left,
// and the window it was opened over is enabled again.
TEST_F(PrintListDialog, TheCancelBoxStopsThePrint)
{
    Rows rows;
    for (int r = 1; r <= 200; ++r)
        rows.push_back({"PT-" + std::to_string(r)});
    CPrintListCtrlEx printer;
    Configure(printer, MakeList({{"Tag", 100, LVCFMT_LEFT}}, rows));
    printer.m_bCancelBox = TRUE;
    int reports = 0;
    HWND box = nullptr;
    printer.SetProgress([&](const CPrintListCtrlEx::SProgress& progress) -> BOOL {
        ++reports;
        if (progress.done == 1) {
            EXPECT_FALSE(IsWindowEnabled(m_parent)) << "nothing else starts meanwhile";
            box = FindWindowA(nullptr, "Printing");
            EXPECT_TRUE(box);
            // As a click on Cancel: it comes through the thread's messages.
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
        return TRUE;
    });
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_YRESOLUTION;
    mode.dmYResolution = 72;
    const std::string pattern = m_dir.filePath("stopped%d.png").toStdString();
    printer.SetPrinterDC(CreateDCA(nullptr, "Printer", pattern.c_str(), &mode));
    EXPECT_FALSE(printer.Print(m_parent, "Alarms", FALSE));
    EXPECT_TRUE(printer.WasCancelled());
    EXPECT_GT(printer.GetLaidOutPageCount(), 2);
    EXPECT_LE(reports, 3) << "the print ended at the page after the cancel";
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("stopped1.png")));
    EXPECT_TRUE(IsWindowEnabled(m_parent));
    EXPECT_FALSE(box && IsWindow(box)) << "the box went with the print";
}

TEST_F(PrintListDialog, TheDialogsFileIsWhereThePagesGo)
{
    QString pattern = m_dir.filePath("chosen%d.png");
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog)
            return kModalContinue;
        SetDlgItemTextA(loop.window, edt4, pattern.toUtf8().constData());
        return IDOK;
    });
    CPrintListCtrlEx printer;
    Configure(printer, MakeList({{"Tag", 100, LVCFMT_LEFT}}, {{"PT-101"}}));
    printer.SetOrientation(TRUE);
    printer.SetResolution(72);
    ASSERT_TRUE(printer.Print(m_parent, "Alarms", FALSE));
    QImage page(m_dir.filePath("chosen1.png"));
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.width(), page.height()) << "landscape, as the settings say";
}

TEST_F(PrintListDialog, TheDefaultPrinterWithoutADialogNeverReplacesAFile)
{
    SetModalLoopHook([](const SModalLoop&) -> INT_PTR {
        ADD_FAILURE() << "no dialog without one";
        return IDCANCEL;
    });
    HWND list = MakeList({{"Tag", 100, LVCFMT_LEFT}}, {{"PT-101"}});
    QFile earlier(m_dir.filePath("docs/Printout.pdf"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("kept");
    earlier.close();
    for (int i = 0; i < 2; ++i) {
        CPrintListCtrlEx printer;
        Configure(printer, list);
        EXPECT_TRUE(printer.Print(m_parent, "Alarms", TRUE));
    }
    EXPECT_EQ(Documents(), (QStringList{"Printout (2).pdf", "Printout (3).pdf", "Printout.pdf"}));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("kept"));
}

// What the thread's observer is told of a print's loops, in order; it refuses the first when asked
// to. Each turn of the cancel box is noted where it comes.
class CPrintLoops final : public IModalLoopObserver
{
public:
    explicit CPrintLoops(bool refuse) : m_refuse(refuse) {}
    bool ModalLoopBegins() override
    {
        const bool refused = m_refuse && events.empty();
        events.push_back(refused ? "refused" : "begins");
        return !refused;
    }
    void ModalLoopEnded() override { events.push_back("ends"); }

    std::vector<std::string> events;

private:
    bool m_refuse;
};

// A print is one modal loop for the thread's observer (a script's entry counting its boxes), from
// before its dialog to its last page: the dialog, and the cancel box's turns that serve the
// thread's messages (a form's timer among them), run within it. One the observer refuses asks
// nothing, prints nothing and is cancelled.
TEST_F(PrintListDialog, APrintIsOneModalLoopAroundItsDialogAndItsCancelBox)
{
    const QString pattern = m_dir.filePath("looped%d.png");
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog)
            return kModalContinue;
        SetDlgItemTextA(loop.window, edt4, pattern.toUtf8().constData());
        return IDOK;
    });
    HWND list = MakeList({{"Tag", 100, LVCFMT_LEFT}}, {{"PT-101"}});
    const struct
    {
        const char* what;
        BOOL withoutDialog;
        bool refuse;
        std::vector<std::string> told; // the page's turn where it came
        bool printed;
    } cases[] = {
        {"the dialog's printer", FALSE, false, {"begins", "begins", "ends", "turn", "ends"}, true},
        {"the default printer", TRUE, false, {"begins", "turn", "ends"}, true},
        {"refused, with a dialog", FALSE, true, {"refused"}, false},
        {"refused, the default printer", TRUE, true, {"refused"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(m_dir.filePath("docs")).removeRecursively();
        QFile::remove(m_dir.filePath("looped1.png"));
        CPrintLoops loops(c.refuse);
        CPrintListCtrlEx printer;
        Configure(printer, list);
        printer.m_bCancelBox = TRUE;
        printer.SetProgress([&](const CPrintListCtrlEx::SProgress&) -> BOOL {
            loops.events.push_back("turn");
            return TRUE;
        });
        {
            CModalLoopObserverScope scope(&loops);
            EXPECT_EQ(bool(printer.Print(m_parent, "Alarms", c.withoutDialog)), c.printed);
        }
        EXPECT_EQ(loops.events, c.told);
        EXPECT_EQ(bool(printer.WasCancelled()), !c.printed);
        const bool printedThere = c.withoutDialog ? !Documents().isEmpty()
                                                  : QFileInfo::exists(m_dir.filePath("looped1.png"));
        EXPECT_EQ(printedThere, c.printed);
        EXPECT_TRUE(IsWindowEnabled(m_parent));
    }
    DestroyWindow(list);
}

} // namespace

namespace {

TEST_F(PrintListDialog, PrintDlgRefusesWhatItCannotServe)
{
    struct SCase
    {
        const char* what;
        DWORD size;
        DWORD flags;
        bool settings;
        DWORD error;
    };
    const SCase cases[] = {
        {"a structure of another size", sizeof(PRINTDLGA) - 1, PD_RETURNDC | PD_RETURNDEFAULT, false,
         CDERR_STRUCTSIZE},
        {"settings with the default printer", sizeof(PRINTDLGA), PD_RETURNDC | PD_RETURNDEFAULT, true,
         PDERR_RETDEFFAILURE},
        {"the default printer", sizeof(PRINTDLGA), PD_RETURNDC | PD_RETURNDEFAULT, false, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        PRINTDLGA pd{};
        pd.lStructSize = c.size;
        pd.Flags = c.flags;
        pd.hDevMode = c.settings ? GlobalAlloc(GHND, sizeof(DEVMODEA)) : nullptr;
        EXPECT_EQ(PrintDlgA(&pd), c.error == 0);
        EXPECT_EQ(CommDlgExtendedError(), c.error);
        EXPECT_EQ(pd.hDC != nullptr, c.error == 0);
        if (pd.hDC)
            DeleteDC(pd.hDC);
        GlobalFree(pd.hDevMode);
    }
}

} // namespace
