// Printing a report-style list view page by page: a framed title band, the column headings,
// the rows with word-wrapped cells and a framed footer band with the page number and the print
// time. The alarm list's dialog makes one on the stack, sets it up and prints once. The pages
// are laid out before any is printed, so that a range of them, or the selected rows only, can
// be printed, the user can be asked before a long print, and a print can be followed and
// stopped page by page.
#ifndef QX_CONTROLS_FRAMEWORK_PRINTLIST_H
#define QX_CONTROLS_FRAMEWORK_PRINTLIST_H

#include "gdi/wingdi.h"
#include "timetext.h"
#include "ui/commdlg.h"
#include "ui/listview.h"

#include <functional>
#include <string>
#include <vector>

// The list's strings in the module's bundle (each has an English text of its own when the
// bundle lacks it: tools print without one).
enum : UINT {
    IDS_PRINTLIST_CAPTION = 5531,   // the cancel box's caption
    IDS_PRINTLIST_PREPARING = 5532, // while the pages are laid out
    IDS_PRINTLIST_PAGE = 5533,      // %1 the pages printed, %2 of how many
    IDS_PRINTLIST_ASK = 5534,       // %1 the pages: print them?
};

class CPrintListCtrlEx
{
public:
    // A column as it is printed: width in printer pixels (0: not printed), alignment as
    // DrawText's (0 left, DT_CENTER, DT_RIGHT), heading.
    struct CColInfo
    {
        int width = 0;
        int align = 0;
        std::string heading;
    };

    CPrintListCtrlEx();
    virtual ~CPrintListCtrlEx();
    CPrintListCtrlEx(const CPrintListCtrlEx&) = delete;
    CPrintListCtrlEx& operator=(const CPrintListCtrlEx&) = delete;

    void SetListCtrl(HWND list) { m_hListWnd = list; }
    // Portrait or landscape paper in the printer settings; FALSE without settings.
    BOOL SetOrientation(BOOL landscape);
    // A DMPAPER_ size in the printer settings; FALSE without settings.
    BOOL SetPaperSize(short paper);
    // The printer's resolution in the settings (dots per inch, 72 to 1200); FALSE without
    // settings or for another resolution.
    BOOL SetResolution(int dpi);
    // The fonts: face and height in screen pixels of the title band, of the headings and rows,
    // and of the footer band.
    void SetTitleFont(LPCSTR face, int size);
    void SetBodyFont(LPCSTR face, int size);
    void SetFooterFont(LPCSTR face, int size);

    // Asks for a printer (or takes the default one) and keeps its DC. FALSE on a failure of
    // the dialog; TRUE when the user cancelled, then without a DC. The dialog offers a range of
    // pages, and the selected rows when the list has some; the choice is kept for Print.
    BOOL PrintDialog(HWND owner, BOOL withoutDialog);
    // A printer DC of the class's settings whose pages go to `output` (a PDF file, or PNG pages
    // "NAME%d.png"), in place of asking; FALSE when it cannot be made.
    BOOL SetPrinterOutput(LPCSTR output);
    HDC GetPrinterDC() const { return m_hPrinterDC; }
    // Takes `dc` as the printer DC (the class deletes it), in place of asking.
    void SetPrinterDC(HDC dc);
    // The pages of the last print.
    int GetPageCount() const { return m_pages; }
    // The pages the list makes on the last print's printer (every page, printed or not).
    int GetLaidOutPageCount() const { return m_laidOut; }
    // Prints the list's pages `from` to `to` only (from 1; pages past the list's last are none).
    // 0, 0: every page. The print dialog's range replaces it.
    void SetPageRange(int from, int to);
    // Prints the rows selected in the list only (TRUE), or every row. The print dialog's choice
    // replaces it.
    void SetSelectionOnly(BOOL only) { m_selectionOnly = only != FALSE; }
    // After each page: the page's number, the pages printed so far and how many the print has.
    struct SProgress
    {
        int page = 0;
        int done = 0;
        int total = 0;
    };
    // Called after each page printed (and now and then while the pages are laid out, done 0);
    // FALSE stops the print: nothing of it is left, Print returns FALSE.
    void SetProgress(std::function<BOOL(const SProgress&)> progress) { m_progress = std::move(progress); }
    // TRUE when the last print was stopped: by the progress, the cancel box or the user's answer.
    BOOL WasCancelled() const { return m_cancelled; }
    // Prints the list under `title`; FALSE when nothing could be printed (no printer, no list,
    // no header, a font that cannot be made, a page the printer refused).
    BOOL Print(HWND owner, LPCSTR title, BOOL withoutDialog);

    // Prints with this local time in place of the time printing starts.
    void SetPrintTime(const SYSTEMTIME& time);
    // A screen length in printer pixels (by LOGPIXELSY, the X form by LOGPIXELSX); -1 without
    // a printer DC.
    int ScreenToPrinterY(int length) const;
    int ScreenToPrinterX(int length) const;
    static int LinePitch(const LOGFONTA& font) { return int(font.lfHeight) + 4; }

    BOOL m_bAutoSize = FALSE;    // size every column to its content and heading first
    BOOL m_bPrintTitle = TRUE;   // the title band at the top of every page
    BOOL m_bPrintFooter = TRUE;  // the footer band at the bottom; page and time leave the title
    BOOL m_bClipHeadings = TRUE; // headings stop at the first column past the page's edge
    BOOL m_bColumnLines = TRUE;  // a line before every column but the first
    BOOL m_bRowLines = FALSE;    // a line under every row
    BOOL m_bFillTitle = FALSE;   // the title band filled with m_crTitle
    BOOL m_bFillFooter = FALSE;  // the footer band filled with m_crFooter
    char m_szTitleFont[255];
    char m_szFooterFont[255];
    char m_szBodyFont[255];
    int m_nTitleFontSize = 10;
    int m_nFooterFontSize = 10;
    int m_nBodyFontSize = 10;
    COLORREF m_crTitle = 0xFFFFFF;
    COLORREF m_crFooter = 0xFFFFFF;
    // Above this many pages the user is asked before printing (0: never asked).
    int m_nWarnPages = 100;
    // A box with the progress and a Cancel button stays up while printing.
    BOOL m_bCancelBox = FALSE;
    // The least distance from the paper's edges to what is printed, in millimetres: a printer
    // prints nothing near its edges, and a PDF printed later should not lose its first column.
    // The printer's own unprintable border counts towards it.
    int m_nMarginMM = 10;

private:
    struct SPage;
    struct SLayout;
    class CCancelBox;
    int ScaleToPrinter(int length, int index) const;
    bool MakeFonts(SPage& page);
    void ReadColumns(SPage& page);
    void FitColumns(SPage& page);
    std::string CellText(const SPage& page, size_t row, int column) const;
    std::string TimeText() const;
    int PrintTitleBand(SPage& page, LPCSTR title, int y) const;
    int PrintHeadings(SPage& page, int y) const;
    int MeasureRow(SPage& page, int row) const;
    void DrawRow(SPage& page, int row, int y, int height) const;
    void PrintFooterBand(SPage& page, int y) const;
    void SetMargins(SPage& page) const;
    int RowsTop(const SPage& page) const;
    int RowsBottom(const SPage& page) const;
    std::vector<int> RowsToPrint() const;
    bool LayOut(SPage& page, SLayout& layout, CCancelBox* box);
    bool PrintPage(SPage& page, const SLayout& layout, size_t index, LPCSTR title);
    bool Report(const SProgress& progress, CCancelBox* box);

    HWND m_hListWnd = nullptr;
    HDC m_hPrinterDC = nullptr;
    HGLOBAL m_hDevMode = nullptr;
    SYSTEMTIME m_printTime{};
    bool m_fixedTime = false;
    int m_pages = 0;
    int m_laidOut = 0;
    int m_fromPage = 0;
    int m_toPage = 0;
    bool m_selectionOnly = false;
    bool m_cancelled = false;
    std::function<BOOL(const SProgress&)> m_progress;
    std::vector<CColInfo> m_columns;
};

#endif
