// The alarm list control (alarmlistctrl.h): the choice of requests, the merge of a full read
// into the rows with its events, acknowledgements, the properties and the plain window.
#include "history/alarmlistctrl.h"

#include "framework/collection.h"
#include "framework/controlstep.h"
#include "framework/engine.h"
#include "framework/modulehelpers.h"
#include "history/historylistcommands.h"
#include "history/alarmlistwnd.h"
#include "value/tagwrite.h"

#include "resstring.h"
#include "timetext.h"

#include "base/trace.h"

#include "com/bstr.h"
#include "ui/olecontrol.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

const CLSID kAlarmListPages[] = {CLSID_AlarmListPropPage};

enum : DISPID {
    kDispAlarms = 1,
    kDispDisplayAcknowledged = 2,
    kDispEnablePrint = 3,
    kDispAcknowledgeLevelReq = 4,
    kDispDisplayToolbar = 5,
    kDispStatus = 6,
    kDispPrintList = 7,
    kDispAcknowledgeSelected = 8,
    kDispAcknowledge = 9,
    kDispAcknowledgeAll = 10,
};

int64_t SteadySeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

VARIANT_BOOL VariantBool(BOOL on)
{
    return on ? VARIANT_TRUE : VARIANT_FALSE;
}

} // namespace

CString FormatAlarmTime(ULONG time)
{
    if (time == 0)
        return "-";
    SYSTEMTIME local{};
    try {
        LocalSystemTimeFromTime64(__time64_t(time), 0, local);
    } catch (CException&) {
        return LoadResString(IDS_ALARM_NO_LOCAL_TIME);
    }
    char date[128] = "?";
    char clock[128] = "?";
    if (GetDateFormatA(0x400, DATE_SHORTDATE, &local, nullptr, date, int(sizeof date)) <= 0)
        strcpy(date, "?");
    if (GetTimeFormatA(0x400, 0, &local, nullptr, clock, int(sizeof clock)) <= 0)
        strcpy(clock, "?");
    CString text;
    text.Format("%s  %s", date, clock);
    return text;
}

HRESULT AlarmListCtrlFactory(REFIID iid, void** object)
{
    return COleControlFactory<CAlarmListCtrl>::Create(iid, object);
}

BEGIN_MESSAGE_MAP(CAlarmListCtrl, CPellinxCtrl)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_MESSAGE(WM_COMM_REQUESTDONE, &CAlarmListCtrl::OnRequestDone)
ON_MESSAGE(WM_COMM_GETREQUEST, &CAlarmListCtrl::OnGetRequest)
ON_MESSAGE(WM_COMM_STOPPED, &CAlarmListCtrl::OnEngineStopped)
END_MESSAGE_MAP()

CAlarmListCtrl::CAlarmListCtrl() : m_window(this), m_clock(&SteadySeconds)
{
    InitializeIIDs(&DIID_DAlarmList, &DIID_DAlarmListEvents);
    SetMiscStatus(kAlarmListStatusBits);
}

CAlarmListCtrl::~CAlarmListCtrl()
{
    m_displayed.RemoveAll();
    m_received.RemoveAll();
    m_addresseeNames.clear();
    if (m_window.GetSafeHwnd())
        m_window.DestroyWindow();
}

HRESULT CAlarmListCtrl::GetClassID(LPCLSID clsid)
{
    *clsid = CLSID_AlarmListCtrl;
    return S_OK;
}

const CLSID* CAlarmListCtrl::GetPropPageIDs(ULONG& count)
{
    count = ULONG(std::size(kAlarmListPages));
    return kAlarmListPages;
}

void CAlarmListCtrl::DoPropExchange(CPropExchange* px)
{
    ExchangeVersion(px, kPellinxControlVersion);
    COleControl::DoPropExchange(px);
    PX_Bool(px, "DisplayAcknowledged", m_displayAcknowledged, TRUE);
    // One that was no number of its size is kept as none, never as the default 2.
    ExchangeWriteLevel(px, "AcknowledgeLevelReq", m_acknowledgeLevel, kAckReadWrite);
    PX_Bool(px, "EnablePrint", m_enablePrint, TRUE);
    PX_Bool(px, "DisplayToolbar", m_displayToolbar, TRUE);
}

void CAlarmListCtrl::OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid)
{
    // The list window covers the control; without it (design time) the module's frame.
    if (!m_window.GetSafeHwnd())
        DrawDesignFrame(dc, bounds, invalid);
}

// ---- Window

int CAlarmListCtrl::OnCreate(LPCREATESTRUCT create)
{
    if (COleControl::OnCreate(create) == -1)
        return -1;
    if (!m_window.Create(this))
        return -1;
    GetView().SetEmptyTextId(m_emptyTextId);
    // The sort a script or tool chose before the window was made.
    GetView().GetList().Resort(m_sortColumn, m_sortAscending);
    GetCommEngine().RegisterWindow(m_hWnd);
    return 0;
}

void CAlarmListCtrl::OnSize(UINT type, int cx, int cy)
{
    COleControl::OnSize(type, cx, cy);
    // The window covers the control; its layout manager places the buttons and the list.
    if (m_window.GetSafeHwnd())
        m_window.MoveWindow(0, 0, cx, cy, TRUE);
}

void CAlarmListCtrl::OnDestroy()
{
    GetCommEngine().UnregisterWindow(m_hWnd);
    if (m_window.GetSafeHwnd())
        m_window.DestroyWindow();
    COleControl::OnDestroy();
}

// ---- Engine messages

LRESULT CAlarmListCtrl::OnGetRequest(WPARAM, LPARAM)
{
    if (!m_initialized) {
        m_initialized = TRUE;
        FireEvent(kAlarmEventInitialization, {});
    }
    // The alarms shown are another station's, or came over a connection gone: only a full read
    // tells those of the station the engine talks to now.
    if (m_fullReadDone && !StillConnectedAs(m_alarmsOver))
        m_fullReadDone = false;
    CCommRequest* request = nullptr;
    switch (ChooseAlarmPoll(m_deviceType, m_fullReadDone, Now() - m_lastFullRead)) {
    case EAlarmPoll::FullRead: {
        auto* read = new CAlarmListCommRequest(m_hWnd, m_deviceType);
        read->m_acknowledgementsSeen = m_acknowledgementResults;
        request = read;
        break;
    }
    case EAlarmPoll::LastAlert:
        request = new CAlarmListLastAlarmComRequest(m_hWnd);
        break;
    case EAlarmPoll::Changes:
        request = new CAlarmListReadChangesComRequest(m_hWnd, m_lastIndex);
        break;
    }
    return reinterpret_cast<LRESULT>(request);
}

LRESULT CAlarmListCtrl::OnRequestDone(WPARAM wParam, LPARAM)
{
    auto* request = reinterpret_cast<CCommRequest*>(wParam);
    if (!request)
        return 0;
    request->m_ownerControl = this;
    request->OnResult();
    return 1;
}

LRESULT CAlarmListCtrl::OnEngineStopped(WPARAM, LPARAM)
{
    m_status = kRequestCommError;
    SetCommunicationState(true);
    return 0;
}

void CAlarmListCtrl::Queue(CCommRequest* request)
{
    if (m_sink)
        m_sink(request);
    else
        GetCommEngine().m_requestQueue.Add(request);
}

void CAlarmListCtrl::QueueFullRead()
{
    auto* read = new CAlarmListCommRequest(m_hWnd, m_deviceType);
    read->m_acknowledgementsSeen = m_acknowledgementResults;
    Queue(read);
}

// ---- Results

void CAlarmListCtrl::OnFullReadResult(CAlarmListCommRequest& request)
{
    // Read over a connection the engine has left since: no alarms of the station it talks to.
    if (request.m_error == kRequestOk && !StillConnectedAs(request.m_readOver)) {
        m_fullReadDone = false;
        return;
    }
    if (request.m_error == kRequestOk) {
        m_lastFullRead = Now();
        m_fullReadDone = true;
        m_alarmsOver = request.m_readOver;
        m_deviceType = request.m_deviceType;
        m_received.RemoveAll();
        if (IsAlertUnit(m_deviceType)) {
            for (const PellinAlertRecord& record : request.m_alerts) {
                CAlarm* alarm = m_received.Add(record);
                // The names already read stand in for the numbers: a known name is no change.
                const auto name = m_addresseeNames.find(alarm->m_addresseeNumber);
                if (name != m_addresseeNames.end())
                    alarm->m_addresseeText = name->second;
            }
        } else {
            if (request.m_lastIndex != 0xFFFFFFFF)
                m_lastIndex = request.m_lastIndex;
            const auto* records = static_cast<const PellinHistAlarmRecord*>(request.m_records);
            for (int32_t i = 0; records && i < request.m_recordCount; ++i)
                m_received.Add(records[i]);
            NoteTableCut(request.m_heldCount, request.m_recordCount);
        }
        // What the unit holds now shows every acknowledgement answered before this read began.
        for (auto pending = m_pendingAcks.begin(); pending != m_pendingAcks.end();) {
            if (pending->second != 0 && pending->second <= request.m_acknowledgementsSeen)
                pending = m_pendingAcks.erase(pending);
            else
                ++pending;
        }
        RefreshList();
    }
    if (m_status == 2 || m_status != request.m_error) {
        m_status = request.m_error;
        SetCommunicationState(m_status != kRequestOk);
    }
}

void CAlarmListCtrl::NoteTableCut(uint32_t held, int32_t listed)
{
    if (held == 0) {
        m_cutTold = false;
        return;
    }
    if (m_cutTold)
        return;
    m_cutTold = true;
    // Posted: the engine waits for this result, and a box it waited on would hold up every
    // other control's reads until the operator answered.
    const CString text = FormatResourceString(IDS_ALARMLIST_TABLE_CUT, long(held), long(listed));
    Trace("pellinx", "alarm list: %s", static_cast<const char*>(text));
    // The read is the run's: a form loaded by a script, or an engine a script opened, answers
    // for the box as for the run's own.
    PostControlStep<CAlarmListCtrl>(m_hWnd, [text, asker = GetCommEngine().RunAsker()](CAlarmListCtrl&) {
        const CModalLoopTokenScope asked(asker);
        AfxMessageBox(text, MB_OK | MB_ICONINFORMATION);
    });
}

void CAlarmListCtrl::OnLastAlertResult(int32_t value)
{
    if (value != m_lastAlertPointer) {
        m_lastAlertPointer = value;
        QueueFullRead();
    }
}

void CAlarmListCtrl::OnChangesResult(uint32_t lastIndex, int32_t recordCount)
{
    // 0xFFFFFFFF is the driver's "none": the number kept would hide every later change.
    if (lastIndex != 0xFFFFFFFF)
        m_lastIndex = lastIndex;
    if (recordCount != 0)
        QueueFullRead();
}

void CAlarmListCtrl::OnAcknowledgeResult(const CAlarmListAckCommRequest& request)
{
    ++m_acknowledgementResults;
    for (const CAlarmListAckCommRequest::SShown& shown : request.m_indexes) {
        const auto pending = m_pendingAcks.find(shown.index);
        if (pending != m_pendingAcks.end() && pending->second == 0)
            pending->second = m_acknowledgementResults;
    }
    // The unit's flags come back with a full read, whether the writes went through or not.
    QueueFullRead();
    // Told once the engine has its answer back: it waits for this handler. A script's ask is
    // charged the box, among its form's boxes, as it shows.
    // One refused as its connection went says so in a write's words, and so does one the engine's
    // stop answered unrun (a close, a port put).
    if (request.m_error != kRequestOk) {
        DWORD error = request.m_driverError;
        if (error == 0 && request.m_error == kRequestCommError && request.m_written == 0) {
            error = GetCommEngine().MarkClosed(request.m_askedOver);
            if (error == 0 && !StillConnectedAs(request.m_askedOver))
                error = kWriteMovedError;
        }
        const CString text = error == kWriteMovedError || error == kWriteClosedError
                                 ? WriteFailedText(error)
                                 : LoadResString(IDS_ALARMLIST_FAILED);
        PostControlStep<CAlarmListCtrl>(m_hWnd, [asker = request.m_asker, text](CAlarmListCtrl&) {
            CModalLoopTokenScope asked(asker);
            AfxMessageBox(text.GetString(), MB_ICONERROR);
        });
    }
}

void CAlarmListCtrl::OnAddresseeResult(LONG number, bool read, const CString& name)
{
    m_namesAsked.erase(number);
    if (!read)
        return;
    // An addressee without a name keeps its number: an empty cell would hide who was called.
    CString shown = name;
    if (shown.IsEmpty())
        shown.Format("%ld", long(number));
    SetAddresseeName(number, shown);
}

// ---- The merge

bool CAlarmListCtrl::IsAlarmDisplayed(const CAlarm& alarm) const
{
    if (m_displayAcknowledged)
        return true;
    if (IsAlertUnit(m_deviceType))
        return !alarm.m_acknowledged && !alarm.m_autoAcknowledged;
    return !alarm.m_acknowledged && !alarm.m_autoAcknowledged && !alarm.m_endAcknowledged &&
           !alarm.m_endAutoAcknowledged;
}

int CAlarmListCtrl::GetAlarmImage(const CAlarm& alarm) const
{
    if (alarm.m_acknowledged && !alarm.m_autoAcknowledged)
        return kAlarmImageAcknowledged;
    if (alarm.m_autoAcknowledged ||
        (!alarm.m_acknowledged && alarm.m_endAutoAcknowledged && alarm.m_endTimeStamp != 0))
        return kAlarmImageAutoAcknowledged;
    return kAlarmImageNotAcknowledged;
}

CString CAlarmListCtrl::GetAlarmStatusText(const CAlarm& alarm) const
{
    CString text = LoadResString(alarm.m_autoAcknowledged ? IDS_ALARM_AUTO_ACKNOWLEDGED
                                 : alarm.m_acknowledged   ? IDS_ALARM_ACKNOWLEDGED
                                                          : IDS_ALARM_NOT_ACKNOWLEDGED);
    if (!IsAlertUnit(m_deviceType) && alarm.m_endTimeStamp != 0)
        text += LoadResString(alarm.m_endAutoAcknowledged ? IDS_ALARM_END_AUTO_ACKNOWLEDGED
                              : alarm.m_endAcknowledged   ? IDS_ALARM_END_ACKNOWLEDGED
                                                          : IDS_ALARM_END_NOT_ACKNOWLEDGED);
    return text;
}

void CAlarmListCtrl::FireAlarmEvent(DISPID dispid, CAlarm* alarm)
{
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_DISPATCH;
    argument.pdispVal = alarm->GetIDispatch(FALSE);
    FireEvent(dispid, {argument});
}

void CAlarmListCtrl::DeleteRow(int row, LONG index)
{
    m_rows.Delete(row);
    FireEvent(kAlarmEventListChanged, {});
    if (CAlarm* alarm = m_displayed.Find(index)) {
        // A sink may drop its references: the array's keeps the alarm until it leaves.
        FireAlarmEvent(kAlarmEventDeleted, alarm);
    }
    m_displayed.Remove(index);
}

void CAlarmListCtrl::WriteRow(int row, CAlarm& alarm)
{
    const bool alerts = IsAlertUnit(m_deviceType);
    {
        SAlarmRow& cells = m_rows.At(row);
        cells.stateImage = GetAlarmImage(alarm);
        cells.cells[kAlarmColumnState] = "";
        cells.cells[kAlarmColumnTime] = FormatAlarmTime(alarm.m_timeStamp);
        cells.cells[kAlarmColumnEndTime] = alerts ? CString() : FormatAlarmTime(alarm.m_endTimeStamp);
        cells.cells[kAlarmColumnIndex].Format("%ld", long(alarm.m_index));
        cells.cells[kAlarmColumnStatus] = GetAlarmStatusText(alarm);
    }
    CString addressee;
    if (alerts) {
        const auto name = m_addresseeNames.find(alarm.m_addresseeNumber);
        if (name != m_addresseeNames.end()) {
            addressee = name->second;
        } else {
            addressee.Format("%ld", long(alarm.m_addresseeNumber));
            // One name request per number while it waits in the queue.
            if (m_namesAsked.emplace(alarm.m_addresseeNumber, true).second)
                Queue(new CAlarmListDestCommRequest(m_hWnd, alarm.m_addresseeNumber));
        }
    } else {
        addressee = alarm.m_addresseeText;
    }
    m_rows.At(row).cells[kAlarmColumnAddressee] = addressee;
    CAlarm* displayed = m_displayed.AddCopy(&alarm);
    FireEvent(kAlarmEventListChanged, {});
    FireAlarmEvent(kAlarmEventNew, displayed);
}

void CAlarmListCtrl::UpdateRow(CAlarm& received, int row)
{
    CAlarm* displayed = m_displayed.Find(received.m_index);
    if (!displayed)
        return;
    displayed->CopyFrom(received);
    m_rows.At(row).cells[kAlarmColumnMessage] = received.m_message;
    WriteRow(row, *displayed);
    FireAlarmEvent(kAlarmEventStateChanged, displayed);
    FireEvent(kAlarmEventListChanged, {});
}

void CAlarmListCtrl::InsertRow(CAlarm& received)
{
    const int row = m_rows.Append(received.m_index, received.m_message);
    WriteRow(row, received);
}

void CAlarmListCtrl::RefreshList()
{
    m_window.SetupColumns(IsAlertUnit(m_deviceType), false);
    bool changed = false;
    for (int row = 0; row < m_rows.GetCount();) {
        const LONG index = m_rows.GetAt(row).index;
        const CAlarm* received = m_received.Find(index);
        if (received && IsAlarmDisplayed(*received)) {
            ++row;
            continue;
        }
        DeleteRow(row, index);
        changed = true;
    }
    for (INT_PTR i = 0; i < m_received.GetSize(); ++i) {
        CAlarm* received = m_received.GetAt(i);
        if (!IsAlarmDisplayed(*received))
            continue;
        if (m_rows.Contains(received->m_index)) {
            const CAlarm* displayed = m_displayed.Find(received->m_index);
            if (displayed && !(*displayed == *received)) {
                UpdateRow(*received, m_rows.Find(received->m_index));
                changed = true;
            }
        } else {
            InsertRow(*received);
            changed = true;
        }
    }
    // ShowRows sorts the rows by the list's heading first.
    m_emptyTextId = IDS_ALARMLIST_EMPTY;
    GetView().SetEmptyTextId(m_emptyTextId);
    if (changed)
        ShowRows();
}

void CAlarmListCtrl::SortRows()
{
    // The list's heading holds the sort once the window is made (a click there changes it).
    if (GetView().IsCreated()) {
        m_sortColumn = GetView().GetList().GetSortColumn();
        m_sortAscending = GetView().GetList().IsSortAscending() != FALSE;
    }
    const int column = m_sortColumn;
    const bool ascending = m_sortAscending;
    m_rows.Sort([&](const SAlarmRow& a, const SAlarmRow& b) {
        const CAlarm* first = m_displayed.Find(a.index);
        const CAlarm* second = m_displayed.Find(b.index);
        if (!first || !second)
            return false;
        const int order = CompareAlarmsByColumn(*first, *second, column, a.cells[kAlarmColumnStatus],
                                                b.cells[kAlarmColumnStatus]);
        return ascending ? order < 0 : order > 0;
    });
}

void CAlarmListCtrl::SetSort(int column, bool ascending)
{
    m_sortColumn = column;
    m_sortAscending = ascending;
    if (GetView().IsCreated())
        GetView().GetList().Resort(column, ascending);
    ShowRows();
}

void CAlarmListCtrl::ShowRows()
{
    // The rows in the order the list's heading asks, which a click may have changed.
    SortRows();
    GetView().Show(m_rows);
    UpdateButtons();
}

// ---- The tool bar and the context menu

void CAlarmListCtrl::SetAccessLevel(LONG level)
{
    CPellinxCtrl::SetAccessLevel(level);
    UpdateToolbar();
}

void CAlarmListCtrl::OnAmbientPropertyChange(DISPID dispid)
{
    CPellinxCtrl::OnAmbientPropertyChange(dispid);
    if (dispid == DISPID_AMBIENT_USERMODE || dispid == DISPID_UNKNOWN)
        UpdateButtons();
}

AlarmButtonFlags CAlarmListCtrl::GetButtonsAvailable() const
{
    return AlarmButtonsAvailable(m_acknowledgeLevel, GetCommEngine().GetAccessLevel(), m_enablePrint != FALSE);
}

void CAlarmListCtrl::UpdateToolbar()
{
    m_window.UpdateToolbar();
}

SAlarmRowsState CAlarmListCtrl::GetRowsState() const
{
    SAlarmRowsState state;
    state.hasRows = m_rows.GetCount() > 0;
    for (int row = 0; row < m_rows.GetCount() && !state.canAcknowledgeAny; ++row) {
        const CAlarm* alarm = m_displayed.Find(m_rows.GetAt(row).index);
        state.canAcknowledgeAny = alarm && !alarm->IsAcknowledged();
    }
    for (LONG index : m_window.GetView().GetSelectedIndexes()) {
        const CAlarm* alarm = m_displayed.Find(index);
        if (alarm && !alarm->IsAcknowledged()) {
            state.canAcknowledgeSelected = true;
            break;
        }
    }
    return state;
}

void CAlarmListCtrl::UpdateButtons()
{
    if (!m_window.GetSafeHwnd())
        return;
    // The engine's access level has no notice of its own: a change shows at the next refresh.
    if (GetButtonsAvailable() != m_window.GetAvailable())
        m_window.UpdateToolbar();
    m_window.UpdateButtons();
}

void CAlarmListCtrl::ClearAlarms()
{
    m_displayed.RemoveAll();
    m_received.RemoveAll();
    m_rows.Clear();
    m_addresseeNames.clear();
}

void CAlarmListCtrl::SetCommunicationState(bool failing)
{
    m_emptyTextId = failing ? IDS_ALARMLIST_FAILED : IDS_ALARMLIST_EMPTY;
    GetView().SetEmptyTextId(m_emptyTextId);
    if (failing) {
        ClearAlarms();
        ShowRows();
        // The list is empty now: the next request reads it in full again.
        m_fullReadDone = false;
        m_lastAlertPointer = -1;
        m_cutTold = false;
    }
    UpdateButtons();
    FireEvent(kAlarmEventCommStateChanged, {});
}

void CAlarmListCtrl::SetAddresseeName(LONG number, const CString& name)
{
    m_addresseeNames[number] = name;
    bool shown = false;
    for (int row = 0; row < m_rows.GetCount(); ++row) {
        const CAlarm* displayed = m_displayed.Find(m_rows.GetAt(row).index);
        if (displayed && displayed->m_addresseeNumber == number) {
            m_rows.At(row).cells[kAlarmColumnAddressee] = name;
            shown = true;
        }
    }
    for (CAlarmArray* array : {&m_received, &m_displayed}) {
        for (INT_PTR i = 0; i < array->GetSize(); ++i) {
            if (array->GetAt(i)->m_addresseeNumber == number)
                array->GetAt(i)->m_addresseeText = name;
        }
    }
    if (shown)
        ShowRows();
}

// ---- Acknowledgements

bool CAlarmListCtrl::IsAcknowledgeAllowed() const
{
    return m_acknowledgeLevel != kAckNotAcknowledgeable && IsAcknowledgeLevelTaken(m_acknowledgeLevel) &&
           GetCommEngine().ReachesAccessLevel(m_acknowledgeLevel);
}

SAlarmAck CAlarmListCtrl::AskAcknowledge(std::vector<LONG> indexes) const
{
    SAlarmAck asked;
    asked.indexes = std::move(indexes);
    GetCommEngine().MarkConnection(asked.over);
    asked.shownOver = SameConnection(asked.over, m_alarmsOver);
    return asked;
}

bool CAlarmListCtrl::AcknowledgeRefused(const SAlarmAck& asked, bool byScript)
{
    if (m_acknowledgeLevel == kAckNotAcknowledgeable)
        return true;
    const EWriteAsker asker = byScript ? EWriteAsker::Script : EWriteAsker::Operator;
    if (!IsAcknowledgeLevelTaken(m_acknowledgeLevel)) {
        const CString why = IsAcknowledgeLevelNumber(m_acknowledgeLevel)
                                ? FormatResourceMessage(IDS_ALARMLIST_LEVEL_REFUSED, long(m_acknowledgeLevel))
                                : LoadResString(IDS_ALARMLIST_LEVEL_NO_NUMBER);
        TellWriteRefused(CTL_E_PERMISSIONDENIED, why, asker, MB_ICONEXCLAMATION);
        return true;
    }
    if (WriteRefused(*this, m_acknowledgeLevel, asker))
        return true;
    // The numbers asked are another station's or unit's by now, or were read over a connection
    // gone: acknowledged nowhere, the asker told as a write's asker is.
    if (!asked.indexes.empty() && !(asked.shownOver && StillConnectedAs(asked.over))) {
        TellWriteRefused(CTL_E_DEVICEIOERROR, WriteFailedText(kWriteMovedError), asker, MB_ICONERROR);
        return true;
    }
    return false;
}

BOOL CAlarmListCtrl::AcknowledgeAsked(const SAlarmAck& asked, bool byScript)
{
    if (AcknowledgeRefused(asked, byScript))
        return FALSE;
    auto* request = new CAlarmListAckCommRequest(m_hWnd, m_deviceType);
    // The box of its failure is charged to a script's entry that asked, and the operator's own is
    // shown as it comes.
    request->m_asker = TakeModalLoopToken();
    // An acknowledgement is a write, whole when asked: the alarm's number goes to the station it
    // was asked of, over the connection of then, or nowhere (the engine checks it again).
    request->m_askedOver = asked.over;
    for (LONG index : asked.indexes) {
        // The rows are still those read over that connection: one gone or acknowledged since is
        // left out.
        const CAlarm* alarm = m_displayed.Find(index);
        if (!alarm || alarm->IsAcknowledged() || IsAcknowledgementPending(index))
            continue;
        // Twice in one call is once.
        if (std::any_of(request->m_indexes.begin(), request->m_indexes.end(),
                        [&](const CAlarmListAckCommRequest::SShown& s) { return s.index == index; }))
            continue;
        request->AddIndex(index, alarm->m_timeStamp, alarm->m_fullMessage);
    }
    for (const CAlarmListAckCommRequest::SShown& shown : request->m_indexes)
        m_pendingAcks[shown.index] = 0;
    // An empty request writes nothing; its result still reads the alarms again.
    Queue(request);
    return TRUE;
}

BOOL CAlarmListCtrl::AcknowledgeSelectedRows(bool byScript)
{
    return m_window.OnAcknowledgeSelected(byScript);
}

BOOL CAlarmListCtrl::AcknowledgeAllRows(bool byScript)
{
    return m_window.OnAcknowledgeAll(byScript);
}

// ---- Dispatch

void CAlarmListCtrl::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CAlarmListCtrl;
    static const CDispatchMember s_members[] = {
        DispGet<T, &T::GetAlarms>("Alarms", kDispAlarms),
        DispPutNotSupported("Alarms", kDispAlarms),
        DispGet<T, &T::GetDisplayAcknowledged>("DisplayAcknowledged", kDispDisplayAcknowledged, VT_BOOL),
        DispPut<T, &T::SetDisplayAcknowledged>("DisplayAcknowledged", kDispDisplayAcknowledged),
        DispGet<T, &T::GetEnablePrint>("EnablePrint", kDispEnablePrint, VT_BOOL),
        DispPut<T, &T::SetEnablePrint>("EnablePrint", kDispEnablePrint),
        DispGet<T, &T::GetAcknowledgeLevelReq>("AcknowledgeLevelReq", kDispAcknowledgeLevelReq),
        DispPut<T, &T::SetAcknowledgeLevelReq>("AcknowledgeLevelReq", kDispAcknowledgeLevelReq),
        DispGet<T, &T::GetDisplayToolbar>("DisplayToolbar", kDispDisplayToolbar, VT_BOOL),
        DispPut<T, &T::SetDisplayToolbar>("DisplayToolbar", kDispDisplayToolbar),
        DispGet<T, &T::GetStatus>("Status", kDispStatus),
        DispPutNotSupported("Status", kDispStatus),
        DispMethod<T, &T::PrintList>("PrintList", kDispPrintList),
        DispMethod<T, &T::AcknowledgeSelected>("AcknowledgeSelected", kDispAcknowledgeSelected, VT_BOOL),
        DispMethod<T, &T::Acknowledge>("Acknowledge", kDispAcknowledge, VT_BOOL),
        DispMethod<T, &T::AcknowledgeAll>("AcknowledgeAll", kDispAcknowledgeAll, VT_BOOL),
        DispMethod<T, &T::AboutBox>("AboutBox", DISPID_ABOUTBOX),
    };
    parts.push_back(DispatchMapPart<T>(s_members));
    CPellinxCtrl::GetDispatchMap(parts);
}

HRESULT CAlarmListCtrl::GetAlarms(IDispatch** value)
{
    *value = COleCollection::CreateDispatch(m_displayed.GetObArray());
    return S_OK;
}

HRESULT CAlarmListCtrl::GetDisplayAcknowledged(VARIANT_BOOL* value)
{
    *value = VariantBool(m_displayAcknowledged);
    return S_OK;
}

HRESULT CAlarmListCtrl::SetDisplayAcknowledged(VARIANT_BOOL value)
{
    m_displayAcknowledged = value != VARIANT_FALSE;
    RefreshList();
    SetModifiedFlag();
    return S_OK;
}

HRESULT CAlarmListCtrl::GetEnablePrint(VARIANT_BOOL* value)
{
    *value = VariantBool(m_enablePrint);
    return S_OK;
}

HRESULT CAlarmListCtrl::SetEnablePrint(VARIANT_BOOL value)
{
    m_enablePrint = value != VARIANT_FALSE;
    UpdateToolbar();
    SetModifiedFlag();
    return S_OK;
}

HRESULT CAlarmListCtrl::GetAcknowledgeLevelReq(SHORT* value)
{
    // A stored level the short cannot hold tells the no-number level it is taken as.
    *value = SHORT(IsAcknowledgeLevelNumber(m_acknowledgeLevel) ? m_acknowledgeLevel : kWriteLevelNoNumber);
    return S_OK;
}

HRESULT CAlarmListCtrl::SetAcknowledgeLevelReq(SHORT value)
{
    if (!IsAcknowledgeLevelTaken(value))
        return CTL_E_INVALIDPROPERTYVALUE;
    m_acknowledgeLevel = value;
    UpdateToolbar();
    SetModifiedFlag();
    return S_OK;
}

HRESULT CAlarmListCtrl::GetDisplayToolbar(VARIANT_BOOL* value)
{
    *value = VariantBool(m_displayToolbar);
    return S_OK;
}

HRESULT CAlarmListCtrl::SetDisplayToolbar(VARIANT_BOOL value)
{
    m_displayToolbar = value != VARIANT_FALSE;
    UpdateToolbar();
    SetModifiedFlag();
    return S_OK;
}

HRESULT CAlarmListCtrl::GetStatus(SHORT* value)
{
    *value = SHORT(m_status);
    return S_OK;
}

HRESULT CAlarmListCtrl::PrintList(BSTR documentName, LONG useDefaults, LONG* result)
{
    if (!result)
        return E_POINTER;
    const std::string name = Utf8FromBstr(documentName);
    *result = m_window.PrintList(name.c_str(), useDefaults);
    return S_OK;
}

HRESULT CAlarmListCtrl::AcknowledgeSelected(VARIANT_BOOL* result)
{
    *result = VariantBool(AcknowledgeSelectedRows(true));
    return S_OK;
}

HRESULT CAlarmListCtrl::Acknowledge(SHORT index, VARIANT_BOOL* result)
{
    const SAlarmAck asked = AskAcknowledge({LONG(index)});
    // Refused as a write is, whatever the list shows (a closed connection may have emptied it).
    if (AcknowledgeRefused(asked, true)) {
        *result = VARIANT_FALSE;
        return S_OK;
    }
    const CAlarm* alarm = m_displayed.Find(index);
    if (!alarm || alarm->IsAcknowledged() || IsAcknowledgementPending(index)) {
        *result = VARIANT_FALSE;
        return S_OK;
    }
    *result = VariantBool(AcknowledgeAsked(asked, true));
    return S_OK;
}

HRESULT CAlarmListCtrl::AcknowledgeAll(VARIANT_BOOL* result)
{
    *result = VariantBool(AcknowledgeAllRows(true));
    return S_OK;
}

HRESULT CAlarmListCtrl::AboutBox()
{
    ShowAboutBox(IDS_ALARMLIST_TYPENAME, IDB_ALARMLIST);
    return S_OK;
}
