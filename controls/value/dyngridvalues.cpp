// The grid's values: which cells take part in a cycle, the engine's poll batch and string reads,
// the requests' results, a value shown in its cell, and writes.
#include "value/cancelevent.h"
#include "value/dyngridctrl.h"
#include "value/dyngridrequests.h"
#include "value/tagwrite.h"
#include "value/valueaddress.h"
#include "value/valueconvert.h"
#include "value/writelevel.h"

#include "framework/containerservices.h"
#include "framework/controlstep.h"
#include "framework/engine.h"
#include "framework/httpcycle.h"
#include "framework/modulehelpers.h"
#include "framework/waithold.h"
#include "windowhelpers.h"

#include "base/timebase.h"
#include "base/trace.h"
#include "com/bstr.h"
#include "com/dispatcherror.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

VARIANT GridShort(SHORT number)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I2;
    value.iVal = number;
    return value;
}

namespace {

bool Holds(const CString& text, const char* marker)
{
    return text.Find(marker) >= 0;
}

// The presentation texts a cell's format wants (the request's flag bits).
BYTE WantedTexts(const CCell& cell)
{
    BYTE wanted = 0;
    if (cell.format == kFormatValueUnit || Holds(cell.formatString, "%U"))
        wanted |= CReadPresentationParams::kWantShortText;
    if (Holds(cell.formatString, "%D"))
        wanted |= CReadPresentationParams::kWantLongText;
    if (Holds(cell.formatString, "%V"))
        wanted |= CReadPresentationParams::kWantValueText;
    return wanted;
}

bool IsTextKind(DWORD kind)
{
    return kind >= 253 && kind <= 255;
}

CDynGridCtrl* OwnerGrid(CObject* owner)
{
    return dynamic_cast<CDynGridCtrl*>(owner);
}

} // namespace

// ---- Requests

void CMultiCommRequest::Execute()
{
    for (auto& request : m_requests) {
        request->m_engine = m_engine;
        request->m_handle = m_handle;
        request->m_unitStation = m_unitStation;
        request->Execute();
    }
}

void CMultiCommRequest::OnResult()
{
    for (auto& request : m_requests) {
        request->m_ownerControl = m_ownerControl;
        request->OnResult();
    }
}

void CDynGridReadRequest::OnResult()
{
    CDynGridCtrl* grid = OwnerGrid(m_ownerControl);
    int col = 0;
    // The cell asked for, wherever its column went since; none made anew or bound anew.
    if (!grid || grid->IsSuspended() || !grid->FindCell(m_cell, &col))
        return;
    if (m_error != kRequestOk) {
        grid->InvalidateCell(col, m_cell.row);
        return;
    }
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = BstrFromUtf8(m_text.Str());
    grid->ApplyPolledValue(col, m_cell.row, value, nullptr);
    VariantClear(&value);
}

void CReadPresentationParamsDynGrid::OnResult()
{
    CDynGridCtrl* grid = OwnerGrid(m_ownerControl);
    if (!grid || grid->IsSuspended())
        return;
    int col = 0;
    CCell* cell = grid->FindCell(m_cell, &col);
    if (!cell)
        return;
    if (m_error != kRequestOk) {
        grid->InvalidateCell(col, m_cell.row);
        return;
    }
    PresentationTexts texts{m_shortText, m_longText, ShownValueText()};
    VARIANT value = RawToVariant(m_rawValue, cell->type);
    grid->ApplyPolledValue(col, m_cell.row, value, &texts);
    VariantClear(&value);
}

void CDynGridTerminalCommRequest::OnResult()
{
    CDynGridCtrl* grid = OwnerGrid(m_ownerControl);
    if (!grid)
        return;
    grid->SetTerminalCount(m_channelCount, m_readOver);
    int col = 0;
    CCell* cell = grid->FindCell(m_cell, &col);
    // A cell bound anew since has asked again: the answer for its old terminal is not its own.
    if (!cell || cell->format != kEngineerFormat || cell->Register() != m_address ||
        cell->terminalAnswer != kTerminalAsked)
        return;
    const bool valid = m_error == kRequestOk && IsWritable();
    const bool texts = valid && IsTextsKind();
    // A failed request is asked again when the cell next becomes writable.
    cell->terminalAnswer = m_error == kRequestOk ? kTerminalAnswered : kTerminalNotAsked;
    cell->terminalValid = valid;
    cell->terminalValue = WORD(texts ? m_digitalRegister : m_terminal);
    cell->terminalPointed = m_terminal;
    cell->terminalHasTexts = texts;
    cell->terminalDecimals = valid && !texts ? std::clamp(m_decimals, 0, 15) : 0;
    cell->terminalTexts[0] = texts ? CString(m_stateText1) : CString();
    cell->terminalTexts[1] = texts ? CString(m_stateText2) : CString();
    cell->terminalOver = m_readOver;
    grid->ApplyCellEditing(col, m_cell.row);
}

// ---- The cycle

void CDynGridCtrl::FireInitializationOnce()
{
    if (m_initializationFired)
        return;
    m_initializationFired = true;
    FireEvent(kGridEventInitialization);
}

void CDynGridCtrl::GetPollRange(long& firstRow, long& rowLimit, int& firstCol, int& colLimit)
{
    firstRow = 0;
    firstCol = 0;
    rowLimit = m_rows;
    colLimit = GetCellColumnCount();
    if (m_pollVisible && m_cug.m_hWnd) {
        firstRow = m_cug.GetTopRow();
        firstCol = m_cug.GetLeftCol();
        rowLimit = std::min<long>(m_rows, m_cug.GetBottomRow() + 1);
        colLimit = std::min<int>(colLimit, m_cug.GetRightCol() + 1);
    }
}

LRESULT CDynGridCtrl::OnCollectTags(WPARAM wParam, LPARAM)
{
    FireInitializationOnce();
    // A rebuilt column's batch is collected for its new binding: the suspension ends here as
    // well, also for a grid without string cells, which would never lift it otherwise.
    m_suspended = FALSE;
    auto& sets = *reinterpret_cast<PolledTagSets*>(wParam);
    long firstRow, rowLimit;
    int firstCol, colLimit;
    GetPollRange(firstRow, rowLimit, firstCol, colLimit);
    bool added = false;
    for (int col = firstCol; col < colLimit; ++col)
        for (long row = firstRow; row < rowLimit; ++row) {
            CCell* cell = FindCell(col, row);
            if (!cell || !cell->IsBound() ||
                IsTextKind(GetDriverTagType(int(cell->type), int(cell->format))) || !cell->TakesPartInCycle())
                continue;
            CCell::Consume(cell->readPending);
            const WORD address = cell->Register();
            int set = -1;
            if (cell->indirect) {
                set = PolledTagSets::kWords;
            } else {
                switch (cell->type) {
                case kAddressDigital:
                    set = PolledTagSets::kBits;
                    break;
                case kAddressByte:
                case kAddressInt:
                case kAddressWord:
                case kAddressSignedByte:
                    set = PolledTagSets::kWords;
                    break;
                case kAddressLong:
                case kAddressDWord:
                    set = PolledTagSets::kLongs;
                    break;
                case kAddressFloat:
                    set = PolledTagSets::kFloats;
                    break;
                default:
                    break;
                }
            }
            if (set < 0)
                continue;
            sets.sets[set].insert(address);
            added = true;
        }
    return added ? 1 : 0;
}

LRESULT CDynGridCtrl::OnPolledValues(WPARAM wParam, LPARAM)
{
    if (m_suspended)
        return 0;
    const auto& block = *reinterpret_cast<const PolledValuesBlock*>(wParam);
    long firstRow, rowLimit;
    int firstCol, colLimit;
    GetPollRange(firstRow, rowLimit, firstCol, colLimit);
    for (int col = firstCol; col < colLimit; ++col)
        for (long row = firstRow; row < rowLimit; ++row) {
            CCell* cell = FindCell(col, row);
            if (!cell || !cell->IsBound() || cell->readPending.load() == 1 ||
                IsTextKind(GetDriverTagType(int(cell->type), int(cell->format))))
                continue;
            const WORD address = cell->Register();
            if (address < block.firstAddress || DWORD(address) >= DWORD(block.firstAddress) + block.count)
                continue;
            const bool bits = cell->type == kAddressDigital && !cell->indirect;
            if (bits != (block.group == 0))
                continue;
            if (!bits && !cell->indirect) {
                const bool wide =
                    cell->type == kAddressLong || cell->type == kAddressDWord || cell->type == kAddressFloat;
                if (wide != (block.group == 2))
                    continue;
            }
            if (!block.success) {
                InvalidateCell(col, row);
                continue;
            }
            DWORD raw = 0;
            if (!block.Find(address, raw))
                continue;
            if (cell->indirect) {
                // Where the pointer leads is held to the cell's own rule: past the last register
                // nothing of the value is read.
                const SValueShape shape{cell->type, cell->format, cell->lengthMax, true};
                if (ClassifyPointedAddress(LONG(raw & 0xFFFF), shape) != EValueAddress::Register) {
                    InvalidateCell(col, row);
                    continue;
                }
                // The terminal described is the one the pointer named: moved, the new one is asked
                // for, and nothing is written until it answers.
                if (cell->format == kEngineerFormat && cell->terminalAnswer == kTerminalAnswered &&
                    cell->terminalPointed != WORD(raw & 0xFFFF)) {
                    RequestTerminalInfo(col, row);
                    ApplyCellEditing(col, row);
                    cell = FindCell(col, row);
                    if (!cell)
                        continue;
                }
                GetCommEngine().m_requestQueue.Add(new CReadPresentationParamsDynGrid(
                    m_hWnd, WORD(raw & 0xFFFF), GetDriverTagType(int(cell->type), int(cell->format)),
                    WantedTexts(*cell), TRUE, 0, CellKey(col, row)));
                continue;
            }
            if (const BYTE wanted = WantedTexts(*cell)) {
                GetCommEngine().m_requestQueue.Add(new CReadPresentationParamsDynGrid(
                    m_hWnd, address, GetDriverTagType(int(cell->type), int(cell->format)), wanted, FALSE, raw,
                    CellKey(col, row)));
                continue;
            }
            VARIANT value = RawToVariant(raw, cell->type);
            ApplyPolledValue(col, row, value, nullptr);
            VariantClear(&value);
        }
    return 1;
}

LRESULT CDynGridCtrl::OnGetRequest(WPARAM, LPARAM)
{
    FireInitializationOnce();
    long firstRow, rowLimit;
    int firstCol, colLimit;
    GetPollRange(firstRow, rowLimit, firstCol, colLimit);
    std::unique_ptr<CMultiCommRequest> multi;
    for (int col = firstCol; col < colLimit; ++col)
        for (long row = firstRow; row < rowLimit; ++row) {
            CCell* cell = FindCell(col, row);
            if (!cell || !cell->IsBound())
                continue;
            const DWORD kind = GetDriverTagType(int(cell->type), int(cell->format));
            if (!IsTextKind(kind) || !cell->TakesPartInCycle())
                continue;
            CCell::Consume(cell->readPending);
            if (!multi)
                multi = std::make_unique<CMultiCommRequest>(m_hWnd);
            multi->Add(std::make_unique<CDynGridReadRequest>(m_hWnd, kind, cell->Register(),
                                                             CellKey(col, row), cell->indirect,
                                                             DWORD(std::max<LONG>(cell->lengthMax, 0))));
        }
    if (!multi)
        return 0;
    m_suspended = FALSE;
    return reinterpret_cast<LRESULT>(static_cast<CCommRequest*>(multi.release()));
}

LRESULT CDynGridCtrl::OnRequestDone(WPARAM wParam, LPARAM)
{
    auto* request = reinterpret_cast<CCommRequest*>(wParam);
    if (!request)
        return 0;
    request->m_ownerControl = this;
    request->OnResult();
    return 1;
}

LRESULT CDynGridCtrl::OnEngineStopped(WPARAM, LPARAM)
{
    for (size_t col = 0; col < m_cells.size(); ++col)
        for (size_t row = 0; row < m_cells[col].size(); ++row) {
            CCell& cell = m_cells[col][row];
            cell.status = kGridCellNoValue;
            VariantClear(&cell.value);
            cell.MakeReadDue();
            const SCellKey key = CellKey(int(col), long(row));
            FireCellEvent(key, kGridEventStatusChanged);
            ShowCellText(key, "?");
        }
    return 0;
}

LRESULT CDynGridCtrl::OnRefreshCell(WPARAM wParam, LPARAM lParam)
{
    const long row = long(wParam);
    const int col = int(lParam);
    CCell* cell = FindCell(col, row);
    if (!cell || !m_cug.m_hWnd)
        return 0;
    if (cell->value.vt == VT_EMPTY) {
        ShowCellText(CellKey(col, row), CString());
        return 0;
    }
    // Shown as its poll shows it (a tag's scaled value text, the operator's sign), not the raw
    // value's C form.
    static const PresentationTexts kNoTexts;
    const PresentationTexts texts = GetCommEngine().IsHttpMode() ? HttpCellTexts(*cell, cell->value)
                                    : cell->texts                ? *cell->texts
                                                                 : kNoTexts;
    const DeviceTypeQuery deviceType = [] { return WORD(GetCommEngine().Logon().deviceType); };
    ShowCellText(CellKey(col, row), FormatTagValue(deviceType, int(cell->type), int(cell->format),
                                                   cell->formatString, cell->value, texts, false));
    return 0;
}

// ---- Delivery

void CDynGridCtrl::InvalidateCell(int col, long row)
{
    CCell* cell = FindCell(col, row);
    if (!cell)
        return;
    cell->MakeReadDue();
    ShowCellNoValue(col, row, *cell);
}

bool CDynGridCtrl::ShowCellIfExtentRefused(int col, long row, CCell& cell)
{
    if (!cell.ExtentRefused())
        return false;
    ShowCellNoValue(col, row, cell);
    return true;
}

void CDynGridCtrl::ShowCellNoValue(int col, long row, CCell& cell)
{
    const bool wasValid = cell.status == kGridCellValid;
    cell.status = kGridCellNoValue;
    VariantClear(&cell.value);
    const SCellKey key = CellKey(col, row);
    if (wasValid)
        FireCellEvent(key, kGridEventStatusChanged);
    // The handler may have changed the grid: the "?" goes to the cell, wherever it is now.
    ShowCellText(key, "?");
}

void CDynGridCtrl::FireCellEvent(const SCellKey& key, DISPID event)
{
    RunControlStep(*this, [key, event](CDynGridCtrl& grid) {
        int col = 0;
        if (grid.FindCell(key, &col))
            grid.FireEvent(event, {GridShort(SHORT(col)), GridShort(SHORT(key.row))});
    });
}

void CDynGridCtrl::ShowCellText(const SCellKey& key, const CString& text)
{
    RunControlStep(*this, [key, text](CDynGridCtrl& grid) {
        int col = 0;
        if (!grid.FindCell(key, &col) || !grid.m_cug.m_hWnd)
            return;
        grid.m_cug.QuickSetText(col, key.row, text);
        grid.m_cug.RedrawCell(col, key.row);
    });
}

void CDynGridCtrl::CheckStaleCells()
{
    ULONGLONG before = 0;
    if (!GetCommEngine().GetStaleCutoff(GetTickCount64(), before))
        return;
    long firstRow, rowLimit;
    int firstCol, colLimit;
    GetPollRange(firstRow, rowLimit, firstCol, colLimit);
    // Cells are looked up at each step: a handler of the status event may change the grid.
    for (int col = firstCol; col < colLimit; ++col)
        for (long row = firstRow; row < rowLimit; ++row) {
            CCell* cell = FindCell(col, row);
            if (cell && cell->status == kGridCellValid && cell->valueTick != 0 && cell->valueTick < before &&
                cell->doCommunication && cell->doPolling)
                ShowCellNoValue(col, row, *cell);
        }
}

void CDynGridCtrl::MakeCellReadDue(int col, long row)
{
    if (CCell* cell = FindCell(col, row))
        cell->MakeReadDue();
}

void CDynGridCtrl::ApplyPolledValue(int col, long row, const VARIANT& value, const PresentationTexts* texts)
{
    CCell* cell = FindCell(col, row);
    if (m_suspended || !cell || cell->readPending.load() == 1)
        return;
    // Renewed even when equal: an equal value is current too.
    cell->valueTick = GetTickCount64();
    bool force = CCell::Consume(cell->refreshDue);
    if (cell->status != kGridCellValid) {
        const SCellKey key = CellKey(col, row);
        FireCellEvent(key, kGridEventStatusChanged);
        force = true;
        // The handler may have resized the grid or moved the column: the cell is found again.
        cell = FindCell(key, &col);
        if (!cell || m_suspended)
            return;
    }
    if (texts && WantedTexts(*cell)) {
        if (!cell->texts) {
            cell->texts = std::make_unique<PresentationTexts>();
            force = true;
        }
        *cell->texts = *texts;
    }
    cell->status = kGridCellValid;
    static const PresentationTexts kNoTexts;
    const PresentationTexts shown = cell->texts ? *cell->texts : kNoTexts;
    SetCellValue(col, row, value, force, shown);
}

void CDynGridCtrl::SetCellValue(int col, long row, const VARIANT& delivered, bool force,
                                const PresentationTexts& texts)
{
    CCell* cell = FindCell(col, row);
    if (!cell)
        return;
    VARIANT value;
    VariantInit(&value);
    if (FAILED(VariantCopy(&value, &delivered)))
        return;
    NormaliseVariant(value);
    if (!force && SameTagValue(value, cell->value)) {
        VariantClear(&value);
        return;
    }
    VariantClear(&cell->value);
    cell->value = value; // owned by the cell from here
    const DeviceTypeQuery deviceType = [] { return WORD(GetCommEngine().Logon().deviceType); };
    const CString text = FormatTagValue(deviceType, int(cell->type), int(cell->format), cell->formatString,
                                        cell->value, texts, false);
    // The container may answer another text by reference: it is asked outside the engine's send,
    // after what the grid still has to show, and the text shown is its answer.
    RunControlStep(
        *this, [key = CellKey(col, row), text](CDynGridCtrl& grid) { grid.ShowCellValueText(key, text); });
}

void CDynGridCtrl::ShowCellValueText(const SCellKey& key, CString text)
{
    int col = 0;
    if (!FindCell(key, &col))
        return;
    const long row = key.row;
    VARIANT shown;
    VariantInit(&shown);
    shown.vt = VT_BSTR;
    shown.bstrVal = BstrFromUtf8(text.Str());
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &shown;
    FireEvent(kGridEventRequestText, {GridShort(SHORT(col)), GridShort(SHORT(row)), byRef});
    if (shown.vt == VT_BSTR)
        text = CString(Utf8FromBstr(shown.bstrVal).c_str());
    VariantClear(&shown);
    // The handler may have changed the grid: the text goes to the cell, wherever it is now.
    if (!FindCell(key, &col))
        return;
    if (m_cug.m_hWnd && text != CString(m_cug.QuickGetText(col, row))) {
        m_cug.QuickSetText(col, row, text);
        m_cug.RedrawCell(col, row);
    }
    FireEvent(kGridEventValueChanged, {GridShort(SHORT(col)), GridShort(SHORT(row))});
}

// ---- Modification events and writes

bool CDynGridCtrl::FireRequestUserModification(int col, long row)
{
    const CCell* cell = FindCell(col, row);
    return !cell || FireModificationEvent(kGridEventRequestUserModification, col, row, cell->value);
}

bool CDynGridCtrl::FireRequestApplyModification(int col, long row, const VARIANT& applied)
{
    return FireModificationEvent(kGridEventRequestApplyModification, col, row, applied);
}

bool CDynGridCtrl::FireModificationEvent(DISPID event, int col, long row, const VARIANT& given)
{
    // The handler gets a copy, so that the cell's value stays as the unit gave it.
    VARIANT value;
    VariantInit(&value);
    VariantCopy(&value, &given);
    const bool cancelled = FireCancellable(value, [&](const VARIANT& valueRef, const VARIANT& cancelRef) {
        FireEvent(event, {GridShort(SHORT(col)), GridShort(SHORT(row)), valueRef, cancelRef});
    });
    VariantClear(&value);
    return cancelled;
}

HRESULT CDynGridCtrl::PutCellValue(int col, long row, const VARIANT& value)
{
    if (!FindCell(col, row))
        return AmbientUserMode() ? CTL_E_INVALIDPROPERTYVALUE : S_OK;
    return WriteCellValue(CellKey(col, row), value, EWriteAsker::Script);
}

STagWriteTarget CDynGridCtrl::CellWriteTarget(const CCell& cell) const
{
    STagWriteTarget target;
    target.address = cell.Register();
    target.indirect = cell.indirect;
    target.type = int(cell.type);
    target.format = int(cell.format);
    target.length = int(cell.lengthMax);
    target.writeLevel = cell.writeLevel;
    target.httpTagId = cell.httpTagId;
    target.nowhereText = IDS_GRID_NOWHERE;
    return target;
}

void CDynGridCtrl::AfterCellWritten(const SCellKey& key, bool question)
{
    // The write waited: what follows it is for the cell written, wherever it is now, and for
    // nothing when it went or was bound anew (its new binding is read anyway).
    int col = 0;
    CCell* cell = FindCell(key, &col);
    if (!cell || !m_hWnd)
        return;
    // Through the port the written value comes back with the next read; the unit's web server
    // brings it with the next cycle, and the cell shows it meanwhile.
    if (GetCommEngine().IsHttpMode()) {
        PostMessage(WM_GRID_REFRESHCELL, WPARAM(key.row), LPARAM(col));
        return;
    }
    if (question && m_cug.m_hWnd)
        m_cug.QuickSetText(col, key.row, "?");
    cell->MakeReadDue();
}

bool CDynGridCtrl::CellWritesNowhere(int col, const CCell& cell, EWriteAsker asker)
{
    const CColumn* column = m_columns ? m_columns->GetColumn(col) : nullptr;
    const bool columnRefused = column && (column->ReadsNothing() || column->BindingRefused());
    if (!columnRefused && !cell.ExtentRefused())
        return false;
    // Its binding was refused or names no tag: the cell keeps its "?", and nothing is taken as
    // written, as the label tells a put with no register.
    if (asker == EWriteAsker::Script)
        throw CDispatchErrorException(CTL_E_DEVICEUNAVAILABLE, LoadResString(IDS_GRID_NOWHERE));
    ::MessageBeep(MB_ICONEXCLAMATION);
    return true;
}

HRESULT CDynGridCtrl::WriteCellValue(const SCellKey& key, const VARIANT& value, EWriteAsker asker, bool* written,
                                     const std::optional<SConnectionMark>& over)
{
    if (written)
        *written = false;
    if (!AmbientUserMode())
        return S_OK;
    int col = 0;
    CCell* cell = FindCell(key, &col);
    if (!cell) {
        // Only an operator's value is asked before it is written (a dialog, an event): a
        // script's put finds its cell or is refused as out of range.
        if (asker == EWriteAsker::Script || !m_hWnd)
            return CTL_E_INVALIDPROPERTYVALUE;
        TellWriteRefused(CTL_E_DEVICEUNAVAILABLE, LoadResString(IDS_WAIT_TARGET_GONE), asker,
                         MB_ICONEXCLAMATION);
        return S_OK;
    }
    if (CellWritesNowhere(col, *cell, asker))
        return S_OK;
    if (!cell->IsBound() || !cell->doCommunication) {
        SetCellValue(col, key.row, value, false, PresentationTexts{});
        if (written)
            *written = true;
        return S_OK;
    }
    // The write waits while the page goes on: the target is the cell's now, and nothing of the
    // cell is used after it but through its key.
    CWaitHold hold(*this);
    STagWriteTarget target = CellWriteTarget(*cell);
    if (!target.learnedOver)
        target.learnedOver = over;
    const bool sent = WriteToTag(*this, target, value, asker);
    if (sent && !hold.WindowGone())
        AfterCellWritten(key, false);
    if (written)
        *written = sent;
    return S_OK;
}

void CDynGridCtrl::ToggleCellValue(int col, long row)
{
    if (!AmbientUserMode())
        return;
    CCell* cell = FindCell(col, row);
    if (!cell)
        return;
    const SCellKey key = CellKey(col, row);
    VARIANT number;
    VariantInit(&number);
    LONG current = 0;
    if (SUCCEEDED(VariantChangeType(&number, &cell->value, 0, VT_I4)))
        current = number.lVal;
    VARIANT toggled;
    VariantInit(&toggled);
    toggled.vt = VT_I4;
    toggled.lVal = current == 0 ? 1 : 0;
    if (CellWritesNowhere(col, *cell, EWriteAsker::Operator))
        return;
    if (!cell->IsBound() || !cell->doCommunication) {
        SetCellValue(col, row, toggled, false, PresentationTexts{});
        return;
    }
    CWaitHold hold(*this);
    if (WriteToTag(*this, CellWriteTarget(*cell), toggled, EWriteAsker::Operator) && !hold.WindowGone())
        AfterCellWritten(key, true);
}

void CDynGridCtrl::RequestTerminalInfo(int col, long row)
{
    CCell* cell = FindCell(col, row);
    if (!cell)
        return;
    // Whatever was known was of the cell's former binding.
    cell->terminalAnswer = kTerminalNotAsked;
    AskTerminalIfDue(col, row);
}

void CDynGridCtrl::AskTerminalIfDue(int col, long row)
{
    CCell* cell = FindCell(col, row);
    if (!cell || !cell->IsBound() || cell->format != kEngineerFormat ||
        cell->terminalAnswer != kTerminalNotAsked || !CellWriteAllowed(*cell))
        return;
    cell->terminalAnswer = kTerminalAsked;
    CCommEngine& engine = GetCommEngine();
    const LONG count = StillConnectedAs(m_terminalCountOver) ? m_terminalCount : -1;
    engine.m_requestQueue.Add(new CDynGridTerminalCommRequest(m_hWnd, cell->Register(), int(count),
                                                              CellKey(col, row), cell->indirect));
}

bool CDynGridCtrl::KnowsTerminal(int col, long row)
{
    CCell* cell = FindCell(col, row);
    if (!cell || cell->format != kEngineerFormat)
        return false;
    if (cell->terminalAnswer == kTerminalAnswered && !StillConnectedAs(cell->terminalOver)) {
        cell->terminalAnswer = kTerminalNotAsked;
        cell->terminalValid = FALSE;
        // Its two states offered no more.
        ApplyCellEditing(col, row);
        AskTerminalIfDue(col, row);
        cell = FindCell(col, row);
    }
    return cell && cell->TerminalKnown();
}
