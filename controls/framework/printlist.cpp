// CPrintListCtrlEx: the pages are drawn with the drawing layer on the printer DC, at the
// printer's resolution, so that paper, PDF and PNG pages show the same picture.
#include "framework/printlist.h"

#include "resstring.h"
#include "ui/commctrl.h"
#include "ui/dialog.h"
#include "ui/print.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Fonts, page size and page state of one print.
constexpr int kMaxHeading = 255;

void CopyFace(char (&target)[255], LPCSTR face)
{
    std::snprintf(target, sizeof target, "%s", face ? face : "");
}

// Draw-text flags added to every text: a '&' in a unit's text is a character, not a mnemonic.
constexpr UINT kText = DT_NOPREFIX;

void FillBand(HDC dc, const RECT& band, BOOL fill, COLORREF colour)
{
    if (!fill)
        return;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &band, brush);
    DeleteObject(brush);
}

std::string PageNumberText(int page)
{
    return "Page : " + std::to_string(page);
}

// A text of the module's bundle, or the English one a tool without the bundle shows.
CString PrintListText(UINT id, const char* english)
{
    CString text;
    if (!LoadResourceString(id, text))
        text = english;
    return text;
}

// Rows measured between two turns of the cancel box while the pages are laid out.
constexpr int kRowsBetweenTurns = 256;

} // namespace

// The box that stays up while printing: what is done, and a Cancel button that stops the print
// at the next page. The owner is disabled meanwhile, as for any print, so that nothing starts a
// second print or changes what this one shows.
class CPrintListCtrlEx::CCancelBox : public CDialog
{
public:
    enum : int { kText = 100, kBar = 101 };

    CCancelBox()
    {
        m_template.style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_VISIBLE;
        m_template.caption = PrintListText(IDS_PRINTLIST_CAPTION, "Printing").GetString();
        m_template.fontName = "MS Sans Serif";
        m_template.pointSize = 8;
        m_template.cx = 200;
        m_template.cy = 62;
        m_template.items = {
            {"Static", "", kText, WS_VISIBLE | SS_LEFT, 0, 7, 7, 186, 10},
            {PROGRESS_CLASSA, "", kBar, WS_VISIBLE, 0, 7, 20, 186, 10},
            {"Button", "Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 75, 38, 50, 14},
        };
    }
    ~CCancelBox() override { Close(); }

    bool Open(HWND owner)
    {
        m_owner = owner && ::IsWindow(owner) ? owner : nullptr;
        if (!CreateIndirect(&m_template, m_owner ? CWnd::FromHandle(m_owner) : nullptr))
            return false;
        if (m_owner && ::IsWindowEnabled(m_owner)) {
            ::EnableWindow(m_owner, FALSE);
            m_disabled = true;
        }
        return true;
    }
    void Close()
    {
        if (m_disabled && ::IsWindow(m_owner))
            ::EnableWindow(m_owner, TRUE);
        m_disabled = false;
        if (m_hWnd)
            DestroyWindow();
    }
    void Show(const CString& text, int done, int total)
    {
        if (!m_hWnd)
            return;
        ::SetDlgItemTextA(m_hWnd, kText, text);
        ::SendDlgItemMessageA(m_hWnd, kBar, PBM_SETRANGE32, 0, std::max(total, 1));
        ::SendDlgItemMessageA(m_hWnd, kBar, PBM_SETPOS, WPARAM(done), 0);
    }
    // Serves what waits for the thread's windows (the box's Cancel among it); false once the
    // user cancelled.
    bool Turn()
    {
        MSG msg;
        while (!m_cancelled && ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The program is ending: the print ends too, and the loop gets its quit.
                ::PostQuitMessage(int(msg.wParam));
                m_cancelled = true;
                break;
            }
            if (!m_hWnd || !::IsDialogMessageA(m_hWnd, &msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageA(&msg);
            }
        }
        return !m_cancelled;
    }
    bool Cancelled() const { return m_cancelled; }

protected:
    void OnCancel() override { m_cancelled = true; }
    void OnOK() override {}

private:
    SDialogTemplate m_template;
    HWND m_owner = nullptr;
    bool m_disabled = false;
    bool m_cancelled = false;
};

// Which rows each page holds: the rows to print in order, their heights, and where each page
// starts among them. Laid out once, before the first page is printed.
struct CPrintListCtrlEx::SLayout
{
    std::vector<int> rows;         // the list's rows, in the order they are printed
    std::vector<int> heights;      // of each of them
    std::vector<size_t> pageStart; // index in rows of each page's first row
};

struct CPrintListCtrlEx::SPage
{
    HDC dc = nullptr;
    HFONT title = nullptr;
    HFONT titleDouble = nullptr;
    HFONT body = nullptr;
    HFONT footer = nullptr;
    LOGFONTA titleLog{};
    LOGFONTA bodyLog{};
    LOGFONTA footerLog{};
    int width = 0; // of the part of the page that is printed on
    int height = 0;
    int left = 0; // where that part lies on the printer's page
    int top = 0;
    int number = 0;
    // The texts of the rows printed, read once: the list may change while a long print runs.
    std::vector<std::vector<std::string>> cells;

    ~SPage()
    {
        for (HFONT font : {title, titleDouble, body, footer}) {
            if (font)
                DeleteObject(font);
        }
    }
};

CPrintListCtrlEx::CPrintListCtrlEx()
{
    CopyFace(m_szTitleFont, "Arial");
    CopyFace(m_szFooterFont, "Arial");
    CopyFace(m_szBodyFont, "Arial");
    m_hDevMode = GlobalAlloc(GHND, sizeof(DEVMODEA));
    if (auto* mode = static_cast<DEVMODEA*>(GlobalLock(m_hDevMode))) {
        mode->dmSize = sizeof(DEVMODEA);
        GlobalUnlock(m_hDevMode);
    }
}

CPrintListCtrlEx::~CPrintListCtrlEx()
{
    if (m_hPrinterDC)
        DeleteDC(m_hPrinterDC);
    if (m_hDevMode)
        GlobalFree(m_hDevMode);
}

namespace {

template <class F> BOOL EditDevMode(HGLOBAL settings, F edit)
{
    auto* mode = settings ? static_cast<DEVMODEA*>(GlobalLock(settings)) : nullptr;
    if (!mode)
        return FALSE;
    BOOL done = edit(*mode);
    GlobalUnlock(settings);
    return done;
}

} // namespace

BOOL CPrintListCtrlEx::SetOrientation(BOOL landscape)
{
    return EditDevMode(m_hDevMode, [&](DEVMODEA& mode) {
        mode.dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        mode.dmFields |= DM_ORIENTATION;
        return TRUE;
    });
}

BOOL CPrintListCtrlEx::SetPaperSize(short paper)
{
    return EditDevMode(m_hDevMode, [&](DEVMODEA& mode) {
        mode.dmPaperSize = paper;
        mode.dmFields |= DM_PAPERSIZE;
        return TRUE;
    });
}

BOOL CPrintListCtrlEx::SetResolution(int dpi)
{
    if (dpi < 72 || dpi > 1200)
        return FALSE;
    return EditDevMode(m_hDevMode, [&](DEVMODEA& mode) {
        mode.dmYResolution = SHORT(dpi);
        mode.dmPrintQuality = SHORT(dpi);
        mode.dmFields |= DM_YRESOLUTION | DM_PRINTQUALITY;
        return TRUE;
    });
}

void CPrintListCtrlEx::SetTitleFont(LPCSTR face, int size)
{
    CopyFace(m_szTitleFont, face);
    m_nTitleFontSize = size;
}

void CPrintListCtrlEx::SetBodyFont(LPCSTR face, int size)
{
    CopyFace(m_szBodyFont, face);
    m_nBodyFontSize = size;
}

void CPrintListCtrlEx::SetFooterFont(LPCSTR face, int size)
{
    CopyFace(m_szFooterFont, face);
    m_nFooterFontSize = size;
}

void CPrintListCtrlEx::SetPrintTime(const SYSTEMTIME& time)
{
    m_printTime = time;
    m_fixedTime = true;
}

BOOL CPrintListCtrlEx::PrintDialog(HWND owner, BOOL withoutDialog)
{
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = owner;
    pd.Flags = PD_DISABLEPRINTTOFILE | PD_RETURNDC;
    // The pages are not known before the printer is: any range may be asked, and what lies past
    // the list's last page is none. The selection is offered when rows are selected.
    pd.nMinPage = 1;
    pd.nMaxPage = 0xFFFF;
    pd.nFromPage = WORD(m_fromPage > 0 ? m_fromPage : 1);
    pd.nToPage = WORD(m_toPage > 0 ? std::min(m_toPage, 0xFFFF) : 0xFFFF);
    if (m_fromPage > 0)
        pd.Flags |= PD_PAGENUMS;
    const bool selected =
        m_hListWnd && ::IsWindow(m_hListWnd) && SendMessageA(m_hListWnd, LVM_GETSELECTEDCOUNT, 0, 0) > 0;
    if (!selected)
        pd.Flags |= PD_NOSELECTION;
    else if (m_selectionOnly)
        pd.Flags |= PD_SELECTION;
    if (withoutDialog)
        pd.Flags |= PD_RETURNDEFAULT;
    else
        pd.hDevMode = m_hDevMode;
    if (!PrintDlgA(&pd))
        return CommDlgExtendedError() == 0; // a cancel is no failure, but gives no DC
    if (!pd.hDC)
        return FALSE;
    if (!withoutDialog) {
        m_selectionOnly = (pd.Flags & PD_SELECTION) != 0;
        if (pd.Flags & PD_PAGENUMS)
            SetPageRange(std::max<int>(pd.nFromPage, 1), std::max<int>(pd.nToPage, pd.nFromPage));
        else
            SetPageRange(0, 0);
    }
    SetPrinterDC(pd.hDC);
    return TRUE;
}

void CPrintListCtrlEx::SetPageRange(int from, int to)
{
    if (from <= 0 && to <= 0) {
        m_fromPage = m_toPage = 0;
        return;
    }
    m_fromPage = std::max(from, 1);
    m_toPage = std::max(to, m_fromPage);
}

BOOL CPrintListCtrlEx::SetPrinterOutput(LPCSTR output)
{
    if (!output || !*output)
        return FALSE;
    DEVMODEA mode{};
    bool settings = EditDevMode(m_hDevMode, [&](DEVMODEA& kept) {
        mode = kept;
        return TRUE;
    });
    HDC dc = CreateDCA("WINSPOOL", "PDF", output, settings && mode.dmFields ? &mode : nullptr);
    if (!dc)
        return FALSE;
    SetPrinterDC(dc);
    return TRUE;
}

void CPrintListCtrlEx::SetPrinterDC(HDC dc)
{
    if (m_hPrinterDC && m_hPrinterDC != dc)
        DeleteDC(m_hPrinterDC);
    m_hPrinterDC = dc;
}

int CPrintListCtrlEx::ScaleToPrinter(int length, int index) const
{
    if (!m_hPrinterDC)
        return -1;
    HDC screen = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    if (!screen)
        return -1;
    int printerDpi = GetDeviceCaps(m_hPrinterDC, index);
    int screenDpi = GetDeviceCaps(screen, index);
    DeleteDC(screen);
    if (screenDpi <= 0)
        return -1;
    return int(int64_t(length) * printerDpi / screenDpi);
}

int CPrintListCtrlEx::ScreenToPrinterY(int length) const
{
    return ScaleToPrinter(length, LOGPIXELSY);
}

int CPrintListCtrlEx::ScreenToPrinterX(int length) const
{
    return ScaleToPrinter(length, LOGPIXELSX);
}

bool CPrintListCtrlEx::MakeFonts(SPage& page)
{
    auto make = [&](LOGFONTA& log, const char* face, int size, int factor) -> HFONT {
        int height = ScreenToPrinterY(size);
        // A font no taller than a pixel or than the page prints nothing readable.
        if (height < 1 || int64_t(height) * factor > page.height)
            return nullptr;
        log = LOGFONTA{};
        log.lfHeight = height * factor;
        log.lfWeight = FW_NORMAL;
        log.lfCharSet = DEFAULT_CHARSET;
        // A face name longer than LOGFONT holds is cut, as the platform cuts it.
        std::snprintf(log.lfFaceName, sizeof log.lfFaceName, "%.*s", int(sizeof log.lfFaceName) - 1, face);
        return CreateFontIndirectA(&log);
    };
    LOGFONTA doubled{};
    page.title = make(page.titleLog, m_szTitleFont, m_nTitleFontSize, 1);
    page.titleDouble = make(doubled, m_szTitleFont, m_nTitleFontSize, 2);
    page.body = make(page.bodyLog, m_szBodyFont, m_nBodyFontSize, 1);
    page.footer = make(page.footerLog, m_szFooterFont, m_nFooterFontSize, 1);
    return page.title && page.titleDouble && page.body && page.footer;
}

std::string CPrintListCtrlEx::CellText(const SPage& page, size_t row, int column) const
{
    if (row >= page.cells.size() || column < 0 || size_t(column) >= page.cells[row].size())
        return {};
    return page.cells[row][size_t(column)];
}

std::vector<int> CPrintListCtrlEx::RowsToPrint() const
{
    std::vector<int> rows;
    const int count = int(SendMessageA(m_hListWnd, LVM_GETITEMCOUNT, 0, 0));
    if (!m_selectionOnly) {
        rows.reserve(size_t(std::max(count, 0)));
        for (int r = 0; r < count; ++r)
            rows.push_back(r);
        return rows;
    }
    for (int r = int(SendMessageA(m_hListWnd, LVM_GETNEXTITEM, WPARAM(-1), MAKELPARAM(LVNI_SELECTED, 0)));
         r >= 0 && r < count && (rows.empty() || r > rows.back());
         r = int(SendMessageA(m_hListWnd, LVM_GETNEXTITEM, WPARAM(r), MAKELPARAM(LVNI_SELECTED, 0))))
        rows.push_back(r);
    return rows;
}

void CPrintListCtrlEx::ReadColumns(SPage& page)
{
    m_columns.clear();
    HWND header = HWND(SendMessageA(m_hListWnd, LVM_GETHEADER, 0, 0));
    int count = int(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    HGDIOBJ old = SelectObject(page.dc, page.body);
    for (int c = 0; c < count; ++c) {
        char text[kMaxHeading + 1] = {};
        HDITEMA item{};
        item.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
        item.pszText = text;
        item.cchTextMax = int(sizeof text);
        CColInfo column;
        // A column that cannot be read stays as an unprinted one, so that the columns after it
        // keep their cells.
        if (SendMessageA(header, HDM_GETITEMA, WPARAM(c), LPARAM(&item))) {
            column.heading = text;
            column.align = (item.fmt & HDF_CENTER) ? DT_CENTER : (item.fmt & HDF_RIGHT) ? DT_RIGHT : DT_LEFT;
            if (item.cxy != 0) {
                auto measure = [&](const std::string& s) {
                    SIZE size{};
                    GetTextExtentPoint32A(page.dc, s.c_str(), int(s.size()), &size);
                    return int(size.cx);
                };
                int widest = measure(column.heading);
                for (size_t r = 0; r < page.cells.size(); ++r)
                    widest = std::max(widest, measure(CellText(page, r, c)));
                column.width = widest + 20;
            }
        }
        m_columns.push_back(std::move(column));
    }
    SelectObject(page.dc, old);
}

void CPrintListCtrlEx::FitColumns(SPage& page)
{
    int64_t total = 0;
    for (const CColInfo& column : m_columns)
        total += column.width;
    if (total <= page.width || m_columns.empty())
        return;
    // The excess comes off the widest column (the first of equally wide ones), which keeps at
    // least a pixel: the rest then runs past the page's edge rather than vanishing.
    auto widest = std::max_element(m_columns.begin(), m_columns.end(),
                                   [](const CColInfo& a, const CColInfo& b) { return a.width < b.width; });
    widest->width = int(std::max<int64_t>(1, widest->width - (total - page.width)));
}

std::string CPrintListCtrlEx::TimeText() const
{
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d  %02d:%02d:%02d", m_printTime.wDay, m_printTime.wMonth,
                  m_printTime.wYear, m_printTime.wHour, m_printTime.wMinute, m_printTime.wSecond);
    return text;
}

int CPrintListCtrlEx::PrintTitleBand(SPage& page, LPCSTR title, int y) const
{
    const int h = page.titleLog.lfHeight;
    const int doubled = 2 * h;
    RECT band{0, y, page.width - 1, y + doubled + 2 * h};
    FillBand(page.dc, band, m_bFillTitle, m_crTitle);
    int oldMode = SetBkMode(page.dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(page.dc, page.title);
    if (!m_bPrintFooter) {
        std::string number = PageNumberText(page.number);
        RECT line{0, y, page.width - 1, y + h};
        DrawTextA(page.dc, number.c_str(), -1, &line, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | kText);
    }
    SelectObject(page.dc, page.titleDouble);
    RECT titleLine{0, y + h, page.width - 1, y + h + doubled};
    DrawTextA(page.dc, title ? title : "", -1, &titleLine, DT_CENTER | DT_VCENTER | DT_SINGLELINE | kText);
    SelectObject(page.dc, page.title);
    if (!m_bPrintFooter) {
        std::string time = TimeText();
        RECT line{0, y + h + doubled, page.width - 1, y + 2 * h + doubled};
        DrawTextA(page.dc, time.c_str(), -1, &line, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | kText);
    }
    FrameRect(page.dc, &band, HBRUSH(GetStockObject(BLACK_BRUSH)));
    SelectObject(page.dc, oldFont);
    SetBkMode(page.dc, oldMode);
    return band.bottom + 20;
}

int CPrintListCtrlEx::PrintHeadings(SPage& page, int y) const
{
    const int h = page.bodyLog.lfHeight;
    int oldMode = SetBkMode(page.dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(page.dc, page.body);
    int x = 0;
    bool first = true;
    for (const CColInfo& column : m_columns) {
        if ((m_bClipHeadings && x + column.width > page.width) || x > page.width)
            break;
        if (column.width == 0)
            continue;
        RECT cell{x, y, x + column.width - 1, y + h};
        DrawTextA(page.dc, column.heading.c_str(), -1, &cell,
                  UINT(column.align) | DT_VCENTER | DT_SINGLELINE | kText);
        if (m_bColumnLines && !first) {
            MoveToEx(page.dc, x - 2, y, nullptr);
            LineTo(page.dc, x - 2, y + h + 10);
        }
        first = false;
        x += column.width;
    }
    HPEN rule = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(page.dc, rule);
    // The pen is three wide about the line: its ends kept within the printed part of the page.
    MoveToEx(page.dc, 1, y + h, nullptr);
    LineTo(page.dc, page.width - 2, y + h);
    SelectObject(page.dc, oldPen);
    DeleteObject(rule);
    SelectObject(page.dc, oldFont);
    SetBkMode(page.dc, oldMode);
    return y + h + 10;
}

int CPrintListCtrlEx::MeasureRow(SPage& page, int row) const
{
    HGDIOBJ oldFont = SelectObject(page.dc, page.body);
    int height = 0;
    for (size_t c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].width == 0)
            continue;
        std::string text = CellText(page, size_t(row), int(c));
        RECT cell{0, 0, m_columns[c].width, 0};
        DrawTextA(page.dc, text.c_str(), int(text.size()), &cell,
                  UINT(m_columns[c].align) | DT_CALCRECT | DT_WORDBREAK | kText);
        height = std::max(height, int(cell.bottom - cell.top));
    }
    SelectObject(page.dc, oldFont);
    return height;
}

void CPrintListCtrlEx::DrawRow(SPage& page, int row, int y, int height) const
{
    int oldMode = SetBkMode(page.dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(page.dc, page.body);
    int x = 0;
    bool first = true;
    for (size_t c = 0; c < m_columns.size(); ++c) {
        const CColInfo& column = m_columns[c];
        if (column.width == 0)
            continue;
        std::string text = CellText(page, size_t(row), int(c));
        RECT cell{x, y, x + column.width, y + height};
        DrawTextA(page.dc, text.c_str(), int(text.size()), &cell, UINT(column.align) | DT_WORDBREAK | kText);
        if (m_bColumnLines && !first) {
            MoveToEx(page.dc, x - 2, y, nullptr);
            LineTo(page.dc, x - 2, y + height + 6);
        }
        first = false;
        x += column.width;
    }
    if (m_bRowLines) {
        MoveToEx(page.dc, 0, y + height + 3, nullptr);
        LineTo(page.dc, page.width, y + height + 3);
    }
    SelectObject(page.dc, oldFont);
    SetBkMode(page.dc, oldMode);
}

void CPrintListCtrlEx::PrintFooterBand(SPage& page, int y) const
{
    const int h = page.footerLog.lfHeight;
    RECT band{0, y, page.width - 1, y + h + 4};
    FillBand(page.dc, band, m_bFillFooter, m_crFooter);
    int oldMode = SetBkMode(page.dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(page.dc, page.footer);
    std::string number = PageNumberText(page.number);
    RECT left{2, y, page.width / 2, band.bottom};
    DrawTextA(page.dc, number.c_str(), -1, &left, DT_LEFT | DT_VCENTER | DT_SINGLELINE | kText);
    std::string time = TimeText();
    RECT right{page.width / 2, y, page.width - 3, band.bottom};
    DrawTextA(page.dc, time.c_str(), -1, &right, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | kText);
    FrameRect(page.dc, &band, HBRUSH(GetStockObject(BLACK_BRUSH)));
    SelectObject(page.dc, oldFont);
    SetBkMode(page.dc, oldMode);
}

void CPrintListCtrlEx::SetMargins(SPage& page) const
{
    // The printer's page: what it prints on (HORZRES x VERTRES, the DC's origin at its corner)
    // within the paper (PHYSICALWIDTH x PHYSICALHEIGHT, PHYSICALOFFSET the border it cannot
    // print). The list keeps m_nMarginMM from the paper's edges, the border counting towards it.
    const int printableWidth = GetDeviceCaps(page.dc, HORZRES);
    const int printableHeight = GetDeviceCaps(page.dc, VERTRES);
    const int paperWidth = std::max(GetDeviceCaps(page.dc, PHYSICALWIDTH), printableWidth);
    const int paperHeight = std::max(GetDeviceCaps(page.dc, PHYSICALHEIGHT), printableHeight);
    const int offsetX = std::max(GetDeviceCaps(page.dc, PHYSICALOFFSETX), 0);
    const int offsetY = std::max(GetDeviceCaps(page.dc, PHYSICALOFFSETY), 0);
    const int marginX =
        int(int64_t(std::max(m_nMarginMM, 0)) * GetDeviceCaps(page.dc, LOGPIXELSX) * 10 / 254);
    const int marginY =
        int(int64_t(std::max(m_nMarginMM, 0)) * GetDeviceCaps(page.dc, LOGPIXELSY) * 10 / 254);
    const int right = std::max(paperWidth - offsetX - printableWidth, 0);
    const int bottom = std::max(paperHeight - offsetY - printableHeight, 0);
    page.left = std::max(marginX - offsetX, 0);
    page.top = std::max(marginY - offsetY, 0);
    page.width = printableWidth - page.left - std::max(marginX - right, 0);
    page.height = printableHeight - page.top - std::max(marginY - bottom, 0);
    // Margins that leave no page are not kept: the whole printable page is used.
    if (page.width < printableWidth / 4 || page.height < printableHeight / 4) {
        page.left = page.top = 0;
        page.width = printableWidth;
        page.height = printableHeight;
    }
}

int CPrintListCtrlEx::RowsTop(const SPage& page) const
{
    // As the bands are drawn: the title band ends 20 below its four lines, the headings 10 below
    // their line; either past the page starts again at its top.
    int y = 0;
    if (m_bPrintTitle) {
        y = 4 * int(page.titleLog.lfHeight) + 20;
        if (y > page.height)
            y = 0;
    }
    y += int(page.bodyLog.lfHeight) + 10;
    if (y > page.height)
        y = 0;
    return y;
}

int CPrintListCtrlEx::RowsBottom(const SPage& page) const
{
    int pitch = LinePitch(page.footerLog);
    return m_bPrintFooter && page.height > pitch + 10 ? page.height - (pitch + 10) : page.height;
}

bool CPrintListCtrlEx::Report(const SProgress& progress, CCancelBox* box)
{
    if (m_progress && !m_progress(progress))
        m_cancelled = true;
    if (box && !m_cancelled) {
        CString text = progress.done == 0 && progress.page == 0
                           ? PrintListText(IDS_PRINTLIST_PREPARING, "Preparing the pages...")
                           : FormatResourceString(IDS_PRINTLIST_PAGE, progress.done, progress.total);
        if (text.IsEmpty())
            text =
                ("Page " + std::to_string(progress.done) + " of " + std::to_string(progress.total)).c_str();
        box->Show(text, progress.done, progress.total);
        if (!box->Turn())
            m_cancelled = true;
    }
    return !m_cancelled;
}

bool CPrintListCtrlEx::LayOut(SPage& page, SLayout& layout, CCancelBox* box)
{
    const int top = RowsTop(page);
    const int usable = RowsBottom(page);
    layout.heights.resize(layout.rows.size());
    for (size_t i = 0; i < layout.rows.size(); ++i) {
        if (i % kRowsBetweenTurns == 0 && i > 0 && !Report(SProgress{}, box))
            return false;
        layout.heights[i] = MeasureRow(page, int(i));
    }
    // A row that does not fit goes to the next page; one taller than a fresh page gets a page of
    // its own, cut at the usable height. Without room for a line of it, every row would vanish:
    // that is a failure.
    size_t i = 0;
    while (i < layout.rows.size()) {
        layout.pageStart.push_back(i);
        int y = top;
        bool fresh = true;
        while (i < layout.rows.size()) {
            const int height = layout.heights[i];
            if (y + height <= usable) {
                y += height + 6;
                fresh = false;
                ++i;
                continue;
            }
            if (fresh) {
                if (usable - y < page.bodyLog.lfHeight)
                    return false;
                ++i;
            }
            break;
        }
    }
    return true;
}

bool CPrintListCtrlEx::PrintPage(SPage& page, const SLayout& layout, size_t index, LPCSTR title)
{
    if (StartPage(page.dc) <= 0)
        return false;
    // Everything is drawn in the part of the page within the margins.
    SetViewportOrgEx(page.dc, page.left, page.top, nullptr);
    page.number = int(index) + 1;
    int y = 0;
    if (m_bPrintTitle) {
        y = PrintTitleBand(page, title, y);
        if (y > page.height)
            y = 0;
    }
    y = PrintHeadings(page, y);
    if (y > page.height)
        y = 0;
    if (m_bPrintFooter)
        PrintFooterBand(page, std::max(0, page.height - LinePitch(page.footerLog)));
    const int usable = RowsBottom(page);
    const size_t first = layout.pageStart[index];
    const size_t end = index + 1 < layout.pageStart.size() ? layout.pageStart[index + 1] : layout.rows.size();
    for (size_t i = first; i < end; ++i) {
        const int height = layout.heights[i];
        if (y + height > usable) {
            // Taller than the page: cut at the usable height.
            int saved = SaveDC(page.dc);
            IntersectClipRect(page.dc, 0, y, page.width, usable);
            DrawRow(page, int(i), y, height);
            RestoreDC(page.dc, saved);
            break;
        }
        DrawRow(page, int(i), y, height);
        y += height + 6;
    }
    return EndPage(page.dc) > 0;
}

BOOL CPrintListCtrlEx::Print(HWND owner, LPCSTR title, BOOL withoutDialog)
{
    m_cancelled = false;
    m_pages = 0;
    m_laidOut = 0;
    // The dialog, the question and the cancel box's turns all run within the print's one loop:
    // a script's print is one box of its, stopped like any other past its budget.
    const CPrintJobScope job;
    if (job.Refused()) {
        m_cancelled = true;
        return FALSE;
    }
    if (!m_hPrinterDC && (!PrintDialog(owner, withoutDialog) || !m_hPrinterDC))
        return FALSE;
    if (!m_hListWnd || !IsWindow(m_hListWnd) || !SendMessageA(m_hListWnd, LVM_GETHEADER, 0, 0))
        return FALSE;
    if (m_bAutoSize) {
        HWND header = HWND(SendMessageA(m_hListWnd, LVM_GETHEADER, 0, 0));
        int count = int(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
        for (int c = 0; c < count; ++c)
            SendMessageA(m_hListWnd, LVM_SETCOLUMNWIDTH, WPARAM(c), MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
    }
    if (!m_fixedTime) {
        // The plant's local time: what the operator's clocks show.
        m_printTime = SYSTEMTIME{};
        try {
            LocalSystemTimeFromTime64(__time64_t(std::time(nullptr)), 0, m_printTime);
        } catch (...) {
            m_printTime = SYSTEMTIME{};
        }
    }
    SPage page;
    page.dc = m_hPrinterDC;
    SetMargins(page);
    if (!MakeFonts(page))
        return FALSE;

    SLayout layout;
    layout.rows = RowsToPrint();
    // The selection chosen but none left: nothing to print is no print.
    if (m_selectionOnly && layout.rows.empty())
        return FALSE;
    const int columns =
        int(SendMessageA(HWND(SendMessageA(m_hListWnd, LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0));
    page.cells.resize(layout.rows.size());
    for (size_t i = 0; i < layout.rows.size(); ++i) {
        page.cells[i].resize(size_t(std::max(columns, 0)));
        for (int c = 0; c < columns; ++c)
            page.cells[i][size_t(c)] = ListViewItemText(m_hListWnd, layout.rows[i], c);
    }

    CCancelBox box;
    CCancelBox* shown = m_bCancelBox && box.Open(owner) ? &box : nullptr;
    ReadColumns(page);
    FitColumns(page);
    if (!LayOut(page, layout, shown)) {
        m_columns.clear();
        return FALSE;
    }
    const int laidOut = int(layout.pageStart.size());
    m_laidOut = laidOut;
    // The pages asked for, within the list's.
    int first = 1, last = laidOut;
    if (m_fromPage > 0) {
        first = m_fromPage;
        last = std::min(m_toPage, laidOut);
    }
    if (laidOut > 0 && first > last) {
        m_columns.clear();
        return FALSE;
    }
    const int total = laidOut > 0 ? last - first + 1 : 0;
    if (m_nWarnPages > 0 && total > m_nWarnPages) {
        CString question = FormatResourceString(IDS_PRINTLIST_ASK, total);
        if (question.IsEmpty())
            question = ("The list makes " + std::to_string(total) + " pages. Print them?").c_str();
        if (AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            m_cancelled = true;
            m_columns.clear();
            return FALSE;
        }
    }

    DOCINFOA document{};
    document.cbSize = sizeof document;
    document.lpszDocName = title ? title : "";
    bool printed = StartDocA(page.dc, &document) > 0;
    if (printed) {
        for (int number = first; printed && total > 0 && number <= last; ++number) {
            printed = PrintPage(page, layout, size_t(number - 1), title);
            if (printed && !Report(SProgress{number, number - first + 1, total}, shown))
                printed = false;
        }
        if (printed)
            printed = EndDoc(page.dc) > 0;
        else
            AbortDoc(page.dc);
    }
    m_columns.clear();
    m_pages = printed ? total : 0;
    return printed;
}
