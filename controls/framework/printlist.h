// Printing a report-style list view page by page: a framed title band, the column headings,
// the rows with word-wrapped cells and a framed footer band with the page number and the print
// time. The alarm list's dialog makes one on the stack, sets it up and prints once.
#ifndef QX_CONTROLS_FRAMEWORK_PRINTLIST_H
#define QX_CONTROLS_FRAMEWORK_PRINTLIST_H

#include "gdi/wingdi.h"
#include "timetext.h"
#include "ui/commdlg.h"
#include "ui/listview.h"

#include <string>
#include <vector>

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
    // the dialog; TRUE when the user cancelled, then without a DC.
    BOOL PrintDialog(HWND owner, BOOL withoutDialog);
    // A printer DC of the class's settings whose pages go to `output` (a PDF file, or PNG pages
    // "NAME%d.png"), in place of asking; FALSE when it cannot be made.
    BOOL SetPrinterOutput(LPCSTR output);
    HDC GetPrinterDC() const { return m_hPrinterDC; }
    // Takes `dc` as the printer DC (the class deletes it), in place of asking.
    void SetPrinterDC(HDC dc);
    // The pages of the last print.
    int GetPageCount() const { return m_pages; }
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

private:
    struct SPage;
    int ScaleToPrinter(int length, int index) const;
    bool MakeFonts(SPage& page);
    void ReadColumns(SPage& page);
    void FitColumns(SPage& page);
    std::string CellText(int row, int column) const;
    std::string TimeText() const;
    int PrintTitleBand(SPage& page, LPCSTR title, int y) const;
    int PrintHeadings(SPage& page, int y) const;
    int MeasureRow(SPage& page, int row) const;
    void DrawRow(SPage& page, int row, int y, int height) const;
    void PrintFooterBand(SPage& page, int y) const;
    bool PrintPages(SPage& page, LPCSTR title);

    HWND m_hListWnd = nullptr;
    HDC m_hPrinterDC = nullptr;
    HGLOBAL m_hDevMode = nullptr;
    SYSTEMTIME m_printTime{};
    bool m_fixedTime = false;
    int m_pages = 0;
    std::vector<CColInfo> m_columns;
};

#endif
