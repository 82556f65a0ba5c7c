// CPrintListCtrlEx: the pages are drawn with the drawing layer on the printer DC, at the
// printer's resolution, so that paper, PDF and PNG pages show the same picture.
#include "framework/printlist.h"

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

} // namespace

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
    int width = 0;
    int height = 0;
    int number = 0;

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
    pd.Flags = PD_DISABLEPRINTTOFILE | PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION;
    if (withoutDialog)
        pd.Flags |= PD_RETURNDEFAULT;
    else
        pd.hDevMode = m_hDevMode;
    if (!PrintDlgA(&pd))
        return CommDlgExtendedError() == 0; // a cancel is no failure, but gives no DC
    if (!pd.hDC)
        return FALSE;
    SetPrinterDC(pd.hDC);
    return TRUE;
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

std::string CPrintListCtrlEx::CellText(int row, int column) const
{
    return ListViewItemText(m_hListWnd, row, column);
}

void CPrintListCtrlEx::ReadColumns(SPage& page)
{
    m_columns.clear();
    HWND header = HWND(SendMessageA(m_hListWnd, LVM_GETHEADER, 0, 0));
    int count = int(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    int rows = int(SendMessageA(m_hListWnd, LVM_GETITEMCOUNT, 0, 0));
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
                for (int r = 0; r < rows; ++r)
                    widest = std::max(widest, measure(CellText(r, c)));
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
    MoveToEx(page.dc, 0, y + h, nullptr);
    LineTo(page.dc, page.width, y + h);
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
        std::string text = CellText(row, int(c));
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
        std::string text = CellText(row, int(c));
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

bool CPrintListCtrlEx::PrintPages(SPage& page, LPCSTR title)
{
    const int rows = int(SendMessageA(m_hListWnd, LVM_GETITEMCOUNT, 0, 0));
    bool pageOpen = false;
    bool fresh = false;
    int y = 0;
    int usable = 0;
    for (int row = 0; row < rows;) {
        if (!pageOpen) {
            if (StartPage(page.dc) <= 0)
                return false;
            pageOpen = true;
            fresh = true;
            ++page.number;
            usable = page.height;
            y = 0;
            if (m_bPrintTitle) {
                y = PrintTitleBand(page, title, y);
                if (y > page.height)
                    y = 0;
            }
            y = PrintHeadings(page, y);
            if (y > page.height)
                y = 0;
            if (m_bPrintFooter) {
                int pitch = LinePitch(page.footerLog);
                PrintFooterBand(page, std::max(0, page.height - pitch));
                if (page.height > pitch + 10)
                    usable -= pitch + 10;
            }
        }
        int height = MeasureRow(page, row);
        if (y + height <= usable) {
            DrawRow(page, row, y, height);
            y += height + 6;
            fresh = false;
            ++row;
            continue;
        }
        if (fresh) {
            // Taller than a fresh page: it gets this page to itself, cut at the usable height.
            // Without room for a line of it, every row would vanish: that is a failure.
            if (usable - y < page.bodyLog.lfHeight)
                return false;
            int saved = SaveDC(page.dc);
            IntersectClipRect(page.dc, 0, y, page.width, usable);
            DrawRow(page, row, y, height);
            RestoreDC(page.dc, saved);
            ++row;
        }
        if (EndPage(page.dc) <= 0)
            return false;
        pageOpen = false;
    }
    return !pageOpen || EndPage(page.dc) > 0;
}

BOOL CPrintListCtrlEx::Print(HWND owner, LPCSTR title, BOOL withoutDialog)
{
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
    m_pages = 0;
    SPage page;
    page.dc = m_hPrinterDC;
    page.width = GetDeviceCaps(page.dc, HORZRES);
    page.height = GetDeviceCaps(page.dc, VERTRES);
    if (!MakeFonts(page))
        return FALSE;
    ReadColumns(page);
    FitColumns(page);

    DOCINFOA document{};
    document.cbSize = sizeof document;
    document.lpszDocName = title ? title : "";
    bool printed = StartDocA(page.dc, &document) > 0;
    if (printed) {
        printed = PrintPages(page, title);
        if (printed)
            printed = EndDoc(page.dc) > 0;
        else
            AbortDoc(page.dc);
    }
    m_columns.clear();
    m_pages = printed ? page.number : 0;
    return printed;
}
