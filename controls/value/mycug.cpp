#include "value/mycug.h"

#include "value/dyngridctrl.h"

#include "framework/controlstep.h"
#include "framework/driverbinding.h"
#include "framework/engine.h"
#include "framework/modulehelpers.h"
#include "framework/pagehelpers.h"
#include "framework/pellinexception.h"
#include "framework/scopeguard.h"
#include "framework/waithold.h"
#include "value/labelformat.h"
#include "value/newvaluedlg.h"
#include "value/tagwrite.h"
#include "value/terminalvalue.h"
#include "value/writelevel.h"

#include "framework/writtenvalue.h"
#include "operatornumber.h"

#include "base/numbertext.h"
#include "base/trace.h"
#include "com/bstr.h"
#include "gdi/wingdi.h"
#include "ui/commctrl.h"
#include "ui/frame.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <utility>

namespace {

int MessageBoxOf(UINT id, UINT type)
{
    return AfxMessageBox(LoadResString(id), type);
}

CString VariantText(const VARIANT& value)
{
    VARIANT text;
    VariantInit(&text);
    CString result;
    if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)))
        result = CString(Utf8FromBstr(text.bstrVal).c_str());
    VariantClear(&text);
    return result;
}

// A cell's value as a number: a text as the unit writes it (the C form), any other value as
// the language converts it.
bool NumberOfValue(const VARIANT& value, double& number)
{
    if (value.vt == VT_BSTR)
        return ParseRealText(Utf8FromBstr(value.bstrVal), number);
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_R8)))
        return false;
    number = converted.dblVal;
    return std::isfinite(number);
}

} // namespace

int GridFitRowHeight(int available, long rows, int cellHeight)
{
    if (rows <= 0 || cellHeight <= 0)
        return cellHeight;
    const double scale = std::max(1.0, double(available) / (double(rows + 1) * cellHeight));
    return int(cellHeight * scale);
}

std::vector<int> GridFitColumnWidths(int available, int& side, const std::vector<int>& widths)
{
    const long long total = std::accumulate(widths.begin(), widths.end(), (long long)side);
    const double scale = total > 0 ? std::max(1.0, double(available) / double(total)) : 1.0;
    std::vector<int> fitted;
    fitted.reserve(widths.size());
    long long sum = 0;
    for (int width : widths) {
        fitted.push_back(int(width * scale));
        sum += fitted.back();
    }
    if (scale > 1.0)
        side = int(std::max<long long>(available - sum - 1, 0));
    return fitted;
}

// ---- The editor

BEGIN_MESSAGE_MAP(MyCUGMaskedEdit, CUGMaskedEdit)
ON_WM_KEYDOWN()
ON_WM_SETFOCUS()
END_MESSAGE_MAP()

LRESULT MyCUGMaskedEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_grid)
        return CUGMaskedEdit::WindowProc(message, wParam, lParam);
    CWaitHold hold(*m_grid);
    return CUGMaskedEdit::WindowProc(message, wParam, lParam);
}

void MyCUGMaskedEdit::OnSetFocus(CWnd* oldWnd)
{
    CUGMaskedEdit::OnSetFocus(oldWnd);
    // Only Enter takes an entry: an edit ended any other way is a cancelled one.
    m_cancel = TRUE;
}

void MyCUGMaskedEdit::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    if (key == VK_RETURN) {
        m_cancel = FALSE;
        if (m_ctrl)
            m_ctrl->SetFocus();
        return;
    }
    m_cancel = TRUE;
    if (key == VK_ESCAPE) {
        m_continueFlag = FALSE;
        if (m_ctrl)
            m_ctrl->SetFocus();
        return;
    }
    CEdit::OnKeyDown(key, repeat, flags);
}

// ---- The cell window

LRESULT MyCug::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_grid)
        return CUGCtrl::WindowProc(message, wParam, lParam);
    CWaitHold hold(*m_grid);
    return CUGCtrl::WindowProc(message, wParam, lParam);
}

void MyCug::TellCellGone()
{
    if (m_grid && m_grid->m_hWnd && ::IsWindow(m_grid->m_hWnd))
        MessageBoxOf(IDS_WAIT_TARGET_GONE, MB_OK | MB_ICONEXCLAMATION);
}

MyCug::SAskedCell MyCug::AskedCell(int col, long row)
{
    SAskedCell asked;
    asked.cell = m_grid->CellKey(col, row);
    asked.openedOver = OperatorAskedOver();
    const CCell* cell = m_grid->FindCell(col, row);
    if (cell && cell->format == kEngineerFormat && m_grid->KnowsTerminal(col, row))
        asked.terminalOver = cell->terminalOver;
    double raw = 0;
    if (cell && m_grid->ShowsScaled(*cell) && NumberOfValue(cell->value, raw)) {
        asked.scaledRaw = raw;
        asked.scaledText = NewValueEntryText(cell->formatting.Scale(raw), kAddressDWord);
    }
    return asked;
}

CCell* MyCug::FindAsked(const SAskedCell& asked, int& col)
{
    CCell* cell = m_grid->FindCell(asked.cell, &col);
    if (!cell) {
        TellCellGone();
        return nullptr;
    }
    if (cell->format != kEngineerFormat)
        return cell;
    const bool known = m_grid->KnowsTerminal(col, asked.cell.row);
    if (asked.terminalOver && !(known && SameConnection(cell->terminalOver, *asked.terminalOver))) {
        // What the operator was shown of the terminal is what another station or unit said.
        TellWriteRefused(CTL_E_DEVICEIOERROR, WriteFailedText(kWriteMovedError), EWriteAsker::Operator,
                         MB_ICONERROR);
        return nullptr;
    }
    if (!known) {
        MessageBoxOf(IDS_GRID_NO_TERMINAL, MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    }
    return cell;
}

bool MyCug::IsLive() const
{
    return m_grid && m_grid->IsLiveUserMode();
}

bool MyCug::WriteAllowed(int col, long row) const
{
    const CCell* cell = m_grid ? m_grid->FindCell(col, row) : nullptr;
    return cell && m_grid->CellWriteAllowed(*cell);
}

bool MyCug::TellClosed(int col, long row)
{
    // As a label's click: a "?" cell would otherwise open nothing and say nothing, a cell stored
    // with a level no logon reaches only beeped, and one of an engine with no station took the
    // entry before refusing it.
    const CCell* cell = m_grid ? m_grid->FindCell(col, row) : nullptr;
    if (!cell || !IsLive() || cell->writeLevel == 0 ||
        (!ConnectionClosedFor(*m_grid) && !NoStationFor(GetCommEngine()) && WriteLevelTaken(cell->writeLevel)))
        return false;
    return WriteRefused(*m_grid, cell->writeLevel, EWriteAsker::Operator);
}

void MyCug::OnSetup()
{
    if (!m_grid)
        return;
    m_grid->ApplyAppearance(FALSE);
    SetNumberRows(m_grid->GetRowCount(), FALSE);
    SetNumberCols(0, FALSE);
    CRect none(0, 0, 0, 0);
    if (m_editor.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, none, this, kEditorId))
        SetEditCtrl(&m_editor);
    m_grid->ApplyRowHeadings();
    if (CColumnCollection* columns = m_grid->GetColumnCollection())
        for (INT_PTR i = 0; i < columns->GetSize(); ++i)
            if (CColumn* column = columns->GetColumn(i))
                m_grid->InsertColumn(column, FALSE);
    m_setupDone = TRUE;
    FitColumnWidths();
}

void MyCug::FitRowHeights()
{
    if (!m_grid || !m_grid->m_hWnd || GetNumberRows() < 1 || GetNumberCols() < 1)
        return;
    CRect client;
    m_grid->GetClientRect(&client);
    const int height = GridFitRowHeight(client.Height() - GetHScrollHeight(), m_grid->GetRowCount(),
                                        int(m_grid->GetCellHeight()));
    for (long row = 0; row < GetNumberRows(); ++row)
        SetRowHeight(row, height);
    SetTopHeadingHeight(height);
    SetDefRowHeight(height);
    RedrawAll();
}

void MyCug::SideHeadingRowChanged(const CString& before, const CString& after)
{
    // Only a fit still current can take one text's width.
    if (m_sideHeadingDue || m_sideHeadingRows != GetNumberRows() || m_sideHeadingFont != GetDefFont()) {
        m_sideHeadingDue = true;
        return;
    }
    const int width = SideHeadingWidthFor(after);
    if (width >= m_sideHeadingFit)
        m_sideHeadingFit = width;
    else if (SideHeadingWidthFor(before) >= m_sideHeadingFit)
        m_sideHeadingDue = true;
}

void MyCug::FitColumnWidths()
{
    if (!m_grid || !m_hWnd)
        return;
    // The kit's best fit measures every row's heading: only when they may have changed (a
    // column, a size, a colour changes none of them), as the setup fits once for all its columns.
    const HFONT font = GetDefFont();
    if (m_sideHeadingDue || m_sideHeadingRows != GetNumberRows() || m_sideHeadingFont != font) {
        m_sideHeadingFit = BestFitSideHeading(UG_BESTFIT_ALLROWS);
        m_sideHeadingDue = false;
        m_sideHeadingRows = GetNumberRows();
        m_sideHeadingFont = font;
    }
    int side = m_sideHeadingFit;
    if (m_grid->m_hWnd && GetNumberRows() >= 1 && GetNumberCols() >= 1) {
        CRect client;
        m_grid->GetClientRect(&client);
        const std::vector<int> widths =
            GridFitColumnWidths(client.Width() - GetVScrollWidth(), side, m_grid->GetColumnMinimumWidths());
        // Each width set lays the window out again: only those that change are set, so that a
        // column added to a grid wider than its window sets its own alone.
        for (size_t col = 0; col < widths.size() && int(col) < GetNumberCols(); ++col)
            if (GetColWidth(int(col)) != widths[col])
                SetColWidth(int(col), widths[col]);
    }
    if (GetSideHeadingWidth() != side)
        SetSideHeadingWidth(side);
}

void MyCug::OnLClicked(int, long, int updn, RECT*, POINT* point, BOOL)
{
    // A press or release hides the tip until the mouse moves on.
    if (m_grid && point)
        RelayToolTipEvent(&m_grid->m_toolTip, this, updn ? WM_LBUTTONDOWN : WM_LBUTTONUP,
                          updn ? MK_LBUTTON : 0, MAKELPARAM(point->x, point->y));
}

void MyCug::OnMouseMove(int col, long row, POINT* point, UINT flags, BOOL)
{
    if (!m_grid || !m_grid->m_toolTip.m_hWnd)
        return;
    const CCell* cell = m_grid->FindCell(col, row);
    const CString tip =
        cell && cell->timeStamp ? FormatValueTime(cell->timeStamp) : LoadResString(IDS_GRID_NO_TIME_STAMP);
    if (tip != m_grid->m_toolTipText) {
        m_grid->m_toolTipText = tip;
        m_grid->m_toolTip.UpdateTipText(tip, this);
    }
    if (point)
        RelayToolTipEvent(&m_grid->m_toolTip, this, WM_MOUSEMOVE, flags, MAKELPARAM(point->x, point->y));
}

void MyCug::OnDClicked(int col, long row, RECT*, POINT*, BOOL)
{
    if (!IsLive() || col < 0 || row < 0 || TellClosed(col, row))
        return;
    const CCell* cell = m_grid->FindCell(col, row);
    if (!cell || cell->status != kGridCellValid)
        return;
    if (cell->type == kAddressDigital && WriteAllowed(col, row)) {
        m_grid->ToggleCellValue(col, row);
        return;
    }
    EditCurrentCell();
}

void MyCug::OnKeyDown(UINT* vcKey, BOOL)
{
    if (!IsLive() || (*vcKey != VK_RETURN && *vcKey != VK_F2) || TellClosed(GetCurrentCol(), GetCurrentRow()))
        return;
    const CCell* cell = m_grid->FindCell(GetCurrentCol(), GetCurrentRow());
    if (cell && cell->status == kGridCellValid)
        EditCurrentCell();
}

void MyCug::OnGetCell(int col, long row, CUGCell* kit)
{
    if (!m_grid || row < 0)
        return;
    const CCell* cell = m_grid->FindCell(col, row);
    if (!cell)
        return;
    // Texts keep their length mask (or none); every other cell is typed as it is shown and read
    // whole on Enter.
    if (cell->type == kAddressString || cell->format == kFormatStringWide)
        return;
    kit->SetMask("");
}

int MyCug::OnEditStart(int col, long row, CWnd**)
{
    const CCell* cell = m_grid ? m_grid->FindCell(col, row) : nullptr;
    if (!cell || !IsLive() || cell->writeLevel == 0 || !GetCommEngine().ReachesAccessLevel(cell->writeLevel))
        return FALSE;
    // A time is asked in its dialog only, within the cell's range: no edit the kit starts types it.
    if (cell->format == kFormatTime)
        return FALSE;
    // Whatever runs while the operator types, the entry is for this cell.
    m_editAsked = AskedCell(col, row);
    return TRUE;
}

int MyCug::OnEditVerify(int, long, CWnd*, UINT*)
{
    return TRUE;
}

void MyCug::EditCurrentCell()
{
    const int col = GetCurrentCol();
    const long row = GetCurrentRow();
    CCell* cell = m_grid ? m_grid->FindCell(col, row) : nullptr;
    if (!cell)
        return;
    CUGCell kit;
    GetCellIndirect(col, row, &kit);
    if (kit.GetCellType() == UG_CELLTYPE_DROPLIST)
        return;
    // Below the cell's level the operator hears it, as a click on a label below its level.
    if (!WriteAllowed(col, row)) {
        if (cell->writeLevel != 0)
            ::MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    // Without the unit's answer for its terminal an EngineerFormat value would be written with
    // decimals nobody knows, and with another unit's answer to a register that unit never described.
    if (cell->format == kEngineerFormat && !m_grid->KnowsTerminal(col, row)) {
        MessageBoxOf(IDS_GRID_NO_TERMINAL, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The event's handler may change the grid: the cell is known by its key from here on.
    const SCellKey key = m_grid->CellKey(col, row);
    if (m_grid->FireRequestUserModification(col, row))
        return;
    int at = col;
    cell = m_grid->FindCell(key, &at);
    if (!cell)
        return;
    if (cell->format == kFormatTime) {
        // Hours and minutes are asked in the time dialog, not typed into the cell.
        LONG minutes = 0;
        CString why;
        if (!NewTimeOfValue(cell->value, minutes, why)) {
            AfxMessageBox(why, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        LONG chosen = minutes;
        const std::optional<SConnectionMark> over = OperatorAskedOver();
        // The cell's range holds here as for a number typed, in the label's words.
        CDialogNewValTime dialog(CString(), minutes, &chosen, cell->checkRange, cell->rangeMin, cell->rangeMax);
        CWaitHold hold(*m_grid);
        {
            CModalScope<CDynGridCtrl, CDialogNewValTime> scope(*m_grid, dialog);
            // Only its OK's check gives a time: ended otherwise, it holds the one it opened on.
            if (scope.GetResult() != IDOK || !dialog.Validated() || hold.WindowGone())
                return;
        }
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = chosen;
        // The dialog may have outlived the cell, seen it bound anew or its range narrowed:
        // ApplyUserValue finds it and holds the time to the range it has then.
        ApplyUserValue(key, value, over, double(chosen));
        return;
    }
    CString text = QuickGetText(col, row);
    if (const SAskedCell scaled = AskedCell(col, row); scaled.scaledRaw) {
        text = scaled.scaledText;
    } else if (cell->format == kEngineerFormat && !cell->terminalHasTexts) {
        double number = 0;
        if (!NumberOfValue(cell->value, number)) {
            MessageBoxOf(IDS_GRID_TERMINAL_NOT_NUMBER, MB_OK | MB_ICONERROR);
            return;
        }
        // The editor holds what the operator would type: the operator's decimal sign.
        text = OperatorNumberText(number, int(std::clamp<LONG>(cell->terminalDecimals, 0, 15))).c_str();
    } else if (cell->type == kAddressFloat) {
        double number = 0;
        // The float's shortest text that reads back as it: confirmed unchanged, it writes the
        // same float (six decimals wiped 1.19e-7 to 0).
        if (NumberOfValue(cell->value, number))
            text = NewValueEntryText(number, kAddressFloat);
    } else if (cell->type != kAddressDigital && cell->type != kAddressChoice &&
               cell->type != kAddressString && cell->type != kAddressTextTag &&
               cell->format != kFormatStringWide) {
        text = VariantText(cell->value);
    }
    // The kit edits its current cell: a cell the event moved away from it is not edited there.
    if (at != GetCurrentCol() || row != GetCurrentRow())
        return;
    StartEdit(text);
}

int MyCug::ApplyUserValue(const SCellKey& key, const VARIANT& value,
                          const std::optional<SConnectionMark>& over, std::optional<double> ranged)
{
    int col = 0;
    if (!m_grid)
        return FALSE;
    if (!m_grid->FindCell(key, &col)) {
        TellCellGone();
        return UG_EDIT_KEEPTEXT;
    }
    if (m_grid->FireRequestApplyModification(col, key.row, value))
        return FALSE;
    // The range the cell has once the operator answered and the handler ran, not the one his
    // dialog opened with.
    if (const CCell* cell = m_grid->FindCell(key);
        cell && ranged &&
        !AnswerInRange(*ranged, cell->checkRange != FALSE, double(cell->rangeMin), double(cell->rangeMax)))
        return FALSE;
    // The handler may have changed the grid: the write finds the cell by its key.
    bool written = false;
    m_grid->WriteCellValue(key, value, EWriteAsker::Operator, &written, over);
    if (written)
        return TRUE;
    // The next read shows the unit's value anew, whatever ran while the write waited.
    if (CCell* cell = m_grid->FindCell(key))
        cell->MakeReadDue();
    return UG_EDIT_KEEPTEXT;
}

int MyCug::OnEditFinish(int col, long row, CWnd*, LPCSTR string, BOOL cancelFlag)
{
    if (!m_grid)
        return TRUE;
    if (cancelFlag) {
        // What the cell showed comes back at the next read.
        if (CCell* cell = m_grid->FindCell(col, row))
            cell->MakeReadDue();
        return TRUE;
    }
    // The editor stayed open while anything ran: a script may have bound its cell anew, changed
    // its type or removed its column. The entry goes to the cell it was typed for, or nowhere.
    // An entry that went nowhere (refused before it was sent, by the unit, or its cell gone)
    // never becomes the cell's text: the cell keeps what the unit gave it, or its "?".
    const SAskedCell asked = m_editAsked;
    int at = -1;
    CCell* cell = m_grid->FindCell(asked.cell, &at);
    if (!cell) {
        if (CCell* shown = m_grid->FindCell(col, row))
            shown->MakeReadDue();
        TellCellGone();
        return UG_EDIT_KEEPTEXT;
    }
    // The operator fell below the cell's level meanwhile (a new connection's logon): he hears it
    // as a click below it, the editor left on what he typed.
    if (!WriteAllowed(at, row)) {
        ::MessageBeep(MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (cell->type == kAddressChoice && cell->format != kEngineerFormat)
        return TRUE;
    const char* text = string ? string : "";
    if (cell->format == kEngineerFormat)
        return FinishTerminalEdit(asked, text);
    VARIANT value;
    VariantInit(&value);
    const LONG type = cell->type;
    std::optional<double> ranged;
    if (asked.scaledRaw) {
        double raw = 0;
        double shown = 0;
        if (!ReadScaledEntry(asked, *cell, text, shown, raw))
            return FALSE;
        ranged = shown;
        value.vt = VT_R8;
        value.dblVal = raw;
    } else if (type == kAddressString || cell->format == kFormatStringWide || type == kAddressTextTag) {
        value.vt = VT_BSTR;
        value.bstrVal = BstrFromUtf8(text);
    } else {
        // An entry that is no number of the cell's type leaves the editor open on it, with the
        // reason; the number it is goes on as a number.
        double number = 0;
        if (!ReadCheckedNumber(*cell, text, number))
            return FALSE;
        ranged = number;
        if (type != kAddressFloat && number >= double(INT_MIN) && number <= double(INT_MAX)) {
            value.vt = VT_I4;
            value.lVal = LONG(number);
        } else {
            value.vt = VT_R8;
            value.dblVal = number;
        }
    }
    const int answer = ApplyUserValue(asked.cell, value, asked.openedOver, ranged);
    VariantClear(&value);
    return answer;
}

void MyCug::OnEditDropped(int, long)
{
    // The cell the operator typed for went with its column or row (a script's put, a timer):
    // nothing is written, and the operator hears it once whatever changed the grid has returned.
    m_editAsked = SAskedCell();
    if (m_grid && m_grid->m_hWnd)
        PostControlStep<CDynGridCtrl>(m_grid->m_hWnd,
                                      [](CDynGridCtrl& grid) { grid.GetCellWindow().TellCellGone(); });
}

bool MyCug::ReadScaledEntry(const SAskedCell& asked, const CCell& cell, const char* text, double& shown,
                            double& raw)
{
    CString typed(text);
    typed.Trim();
    if (typed == asked.scaledText) {
        shown = cell.formatting.Scale(*asked.scaledRaw);
        raw = *asked.scaledRaw;
        return AnswerInRange(shown, cell.checkRange != FALSE, double(cell.rangeMin), double(cell.rangeMax));
    }
    // A number in the units shown, read as the raw value of the cell's type it names, as the
    // label's dialog reads it; the cell's range judges it in the units shown.
    CString why;
    if (FAILED(cell.formatting.ReadEntry(text, int(cell.type), shown, raw, why))) {
        AfxMessageBox(why, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return AnswerInRange(shown, cell.checkRange != FALSE, double(cell.rangeMin), double(cell.rangeMax));
}

bool MyCug::ReadCheckedNumber(const CCell& cell, const char* text, double& number)
{
    // The cell's type reads the entry: whole, in the operator's decimal sign, within the type.
    // A terminal's value is a float of the unit's, whatever the cell's type.
    const int type = cell.format == kEngineerFormat ? kAddressFloat : int(cell.type);
    VARIANT typed;
    VariantInit(&typed);
    typed.vt = VT_BSTR;
    typed.bstrVal = BstrFromUtf8(text);
    SWrittenValue written;
    CString why;
    const HRESULT hr = PrepareWrittenValue(typed, type, kFormatDefault, 0, written, why);
    VariantClear(&typed);
    if (FAILED(hr)) {
        AfxMessageBox(why, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (written.kind == SWrittenValue::kFloat && cell.format == kEngineerFormat) {
        // The typed number as typed, not as the float the unit keeps: the terminal's decimals
        // judge what was typed.
        ReadOperatorNumber(text, number);
    } else if (written.kind == SWrittenValue::kFloat) {
        // The float the whole entry rounds to, once: its double goes on to the write unchanged,
        // where the typed text's nearest double would be rounded to a float a second time.
        float single = 0;
        std::memcpy(&single, &written.floatBits, sizeof single);
        number = single;
    } else {
        long long low = 0;
        long long high = 0;
        TagTypeRange(type, low, high);
        number = low < 0 ? double(int32_t(written.item)) : double(written.item);
    }
    return AnswerInRange(number, cell.checkRange != FALSE, double(cell.rangeMin), double(cell.rangeMax));
}

int MyCug::FinishTerminalEdit(const SAskedCell& asked, const char* text)
{
    int col = 0;
    CCell* cell = FindAsked(asked, col);
    if (!cell) {
        // Nothing is written for a terminal not known, or known as another unit describes it.
        if ((cell = m_grid->FindCell(asked.cell)))
            cell->MakeReadDue();
        return UG_EDIT_KEEPTEXT;
    }
    // A two-state terminal's state is chosen from its list.
    if (cell->terminalHasTexts)
        return TRUE;
    // The terminal's value is a number with its decimals, whatever the cell's type: it is written
    // as the text the unit takes, with the decimals the unit gave, over the connection it gave
    // them over.
    double number = 0;
    if (!ReadCheckedNumber(*cell, text, number))
        return FALSE;
    STagWriteTarget target = m_grid->CellWriteTarget(*cell);
    target.address = cell->terminalValue;
    target.indirect = FALSE;
    target.learnedOver = asked.terminalOver;
    // A value the terminal's decimals do not hold, or one the unit did not take, leaves the
    // editor open on the entry. The write waits: the cell is found again after it.
    CWaitHold hold(*m_grid);
    if (!WriteTerminalText(*m_grid, target, cell->terminalDecimals, CString(text), EWriteAsker::Operator))
        return FALSE;
    if (!hold.WindowGone())
        m_grid->AfterCellWritten(asked.cell, false);
    return TRUE;
}

bool MyCug::LoadChoices(const SCellKey& key, std::vector<CString>& choices, SConnectionMark& over)
{
    const CCell* cell = m_grid->FindCell(key);
    if (!cell)
        return false;
    const WORD address = cell->Register();
    // The list comes through the writer's wait, while the page goes on: the cell is not held
    // across it, and the choices go to it only when the caller finds it again.
    CWaitHold hold(*m_grid);
    CWaitCursor wait;
    uint8_t first = 0;
    int32_t count = 0;
    int32_t width = 0;
    char* items = nullptr;
    if (!ReadListOfChoices(address, &first, &count, &width, &items, over)) {
        const DWORD error = ::GetLastError();
        if (!hold.WindowGone())
            MessageBoxOf(error == 0x10000002 ? IDS_GRID_CHOICES_NO_PORT : IDS_GRID_CHOICES_FAILED,
                         MB_OK | MB_ICONERROR);
        return false;
    }
    // The unit decides the count and the width: both bounded before the buffer is walked.
    const int32_t entries = std::clamp<int32_t>(count, 0, 1024);
    const int32_t itemWidth = std::clamp<int32_t>(width, 0, 4096);
    for (int32_t i = 0; items && itemWidth > 0 && i < entries; ++i) {
        const char* entry = items + size_t(i) * size_t(itemWidth);
        choices.push_back(CString(std::string(entry, strnlen(entry, size_t(itemWidth))).c_str()));
    }
    if (items)
        PellinDriver().PellinFree(items);
    return !hold.WindowGone();
}

int MyCug::OnCellTypeNotify(long id, int col, long row, long msg, LONG_PTR param)
{
    CCell* cell = m_grid ? m_grid->FindCell(col, row) : nullptr;
    if (!cell)
        return FALSE;
    // Events and the unit's list run other entries: the cell is known by its key from here on.
    const SCellKey key = m_grid->CellKey(col, row);
    // The cell the kit asked about, still at the place the kit opens its list on.
    auto stillAsked = [&]() -> CCell* {
        int at = -1;
        CCell* found = m_grid->FindCell(key, &at);
        return found && at == col && GetCurrentCol() == col && GetCurrentRow() == row ? found : nullptr;
    };
    if (msg == UG_DROPLIST_START) {
        auto* list = reinterpret_cast<std::vector<std::string>*>(param);
        if (TellClosed(col, row)) {
            list->clear();
            return TRUE;
        }
        // The list of a cell the operator may no longer write offers nothing, as a click on a
        // label below its level does.
        if (!WriteAllowed(col, row)) {
            list->clear();
            ::MessageBeep(MB_ICONEXCLAMATION);
            return TRUE;
        }
        if (m_grid->FireRequestUserModification(col, row)) {
            list->clear();
            return TRUE;
        }
        // A cell the handler removed, moved or bound anew opens nothing.
        cell = stillAsked();
        if (!cell) {
            list->clear();
            return TRUE;
        }
        // The entry picked is for this cell, and a terminal's state for the terminal as the unit
        // described it when the list opened: one described by another unit or station opens
        // nothing (its description is asked again).
        m_listAsked = AskedCell(col, row);
        if (cell->format == kEngineerFormat && !m_listAsked.terminalOver) {
            list->clear();
            MessageBoxOf(IDS_GRID_NO_TERMINAL, MB_OK | MB_ICONEXCLAMATION);
            return TRUE;
        }
        if (id != UG_CELLTYPE_DROPLIST || cell->type != kAddressChoice || cell->format == kEngineerFormat)
            return TRUE;
        list->clear();
        if (cell->status != kGridCellValid)
            return TRUE;
        // A list another station or unit gave is no list of this one's: it is read again.
        if (!cell->choices.empty() && !StillConnectedAs(cell->choicesOver))
            cell->choices.clear();
        if (cell->choices.empty()) {
            std::vector<CString> choices;
            SConnectionMark over;
            if (!LoadChoices(key, choices, over))
                return TRUE;
            // Whatever ran while the unit answered may have taken the cell away or moved it.
            cell = stillAsked();
            if (!cell)
                return TRUE;
            if (cell->choices.empty()) {
                cell->choices = std::move(choices);
                cell->choicesOver = over;
            }
        }
        m_listAsked.choicesOver = cell->choicesOver;
        for (const CString& choice : cell->choices)
            list->push_back(choice.Str());
        return TRUE;
    }
    if (msg != UG_DROPLIST_SELECT)
        return TRUE;
    if (!WriteAllowed(col, row)) {
        ::MessageBeep(MB_ICONEXCLAMATION);
        return FALSE;
    }
    // The list stayed open while anything ran: the pick is for the cell it opened on, as it was.
    const SAskedCell asked = m_listAsked;
    int at = -1;
    cell = FindAsked(asked, at);
    if (!cell)
        return FALSE;
    const bool terminal = cell->format == kEngineerFormat;
    if (terminal && !cell->terminalHasTexts) {
        MessageBoxOf(IDS_GRID_NO_TERMINAL, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    const WORD terminalRegister = cell->terminalValue;
    const auto* item = reinterpret_cast<const std::string*>(param);
    const auto found = std::find_if(cell->choices.begin(), cell->choices.end(),
                                    [&](const CString& choice) { return choice == CString(item->c_str()); });
    if (found == cell->choices.end())
        return FALSE;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = LONG(found - cell->choices.begin());
    if (m_grid->FireRequestApplyModification(at, row, value))
        return FALSE;
    // The entry chosen is the position in the list of the cell asked about: not written to
    // another the handler put in its place, nor to the cell bound anew.
    cell = m_grid->FindCell(asked.cell);
    if (!cell) {
        TellCellGone();
        return FALSE;
    }
    // A terminal's state goes to the terminal's own word, as the unit described it when the list
    // opened, over that connection; a choice's index is a word too, whatever the cell's type (a
    // Float cell's type would write two registers there), over the connection its list came over.
    STagWriteTarget target = m_grid->CellWriteTarget(*cell);
    if (terminal) {
        target.address = terminalRegister;
        target.indirect = FALSE;
        target.learnedOver = asked.terminalOver;
    } else if (cell->type == kAddressChoice) {
        target.learnedOver = asked.choicesOver;
    }
    if (terminal || cell->type == kAddressChoice) {
        target.type = kAddressWord;
        target.format = kFormatDefault;
    }
    CWaitHold hold(*m_grid);
    if (WriteToTag(*m_grid, target, value, EWriteAsker::Operator) && !hold.WindowGone())
        m_grid->AfterCellWritten(asked.cell, false);
    return FALSE;
}

int MyCug::OnMenuStart(int col, long row, int section)
{
    EmptyMenu();
    m_menuCell = SCellKey();
    if (section != 1 || col < 0 || row < 0 || !IsLive())
        return FALSE;
    const CCell* cell = m_grid->FindCell(col, row);
    if (!cell || !WriteAllowed(col, row))
        return FALSE;
    // The menu is a wait: the command goes to this cell, wherever it is when one is chosen.
    m_menuCell = m_grid->CellKey(col, row);
    if (cell->type != kAddressChoice && cell->type != kAddressDigital)
        AddMenuItem(kMenuEdit, LoadResString(IDS_GRID_MENU_EDIT));
    else if (cell->type == kAddressDigital)
        AddMenuItem(kMenuToggle, LoadResString(IDS_GRID_MENU_TOGGLE));
    return TRUE;
}

void MyCug::OnMenuCommand(int, long, int section, int item)
{
    const SCellKey key = std::exchange(m_menuCell, SCellKey());
    if (section != 1 || !IsLive())
        return;
    // The kit's indexes are those of the menu's start; the cell may have moved or gone since.
    int col = -1;
    const long row = key.row;
    const CCell* cell = m_grid->FindCell(key, &col);
    // Gone or bound anew while the menu was up: refused as an entry whose cell went.
    if (!cell) {
        if (key.serial != 0)
            TellCellGone();
        return;
    }
    if (TellClosed(col, row))
        return;
    if (item == kMenuEdit && cell->type != kAddressChoice && cell->type != kAddressDigital) {
        GotoCell(col, row);
        cell = m_grid->FindCell(col, row);
        if (cell && cell->status == kGridCellValid)
            EditCurrentCell();
    } else if ((item == kMenuEdit || item == kMenuToggle) && cell->type == kAddressDigital &&
               WriteAllowed(col, row)) {
        GotoCell(col, row);
        m_grid->ToggleCellValue(col, row);
    }
}

int MyCug::OnHint(int col, long row, int, CString* string)
{
    char text[64];
    std::snprintf(text, sizeof text, "Col:%d Row:%ld", col, row);
    *string = text;
    return TRUE;
}

COLORREF MyCug::OnGetDefBackColor(int)
{
    return m_grid ? m_grid->GetEffectiveBackColor() : ::GetSysColor(COLOR_WINDOW);
}

void MyCug::OnDrawFocusRect(CDC* dc, RECT* rect)
{
    RECT inner = *rect;
    inner.right -= 1;
    inner.bottom -= 1;
    dc->DrawFocusRect(&inner);
}
