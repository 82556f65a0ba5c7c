// The alarm list control ("PELLINX.AlarmListCtrl.1"): the alarms of one unit, read through the
// module's engine (alarmrequests.h), merged into the rows of the list (alarmrows.h) with an
// event for every change, and acknowledged by the operator exactly once each.
#ifndef QX_PELLINX_ALARMLISTCTRL_H
#define QX_PELLINX_ALARMLISTCTRL_H

#include "framework/basectrl.h"
#include "history/alarm.h"
#include "history/alarmrequests.h"
#include "history/alarmlistdlg.h"
#include "history/alarmlistwnd.h"
#include "history/alarmrows.h"
#include "value/writelevel.h"

#include "com/guid.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

DEFINE_GUID(CLSID_AlarmListCtrl, 0xE3BEE182, 0xC3BA, 0x4AA9, 0xBC, 0x66, 0x4A, 0x88, 0xD7, 0xC9, 0x53, 0x97);
DEFINE_GUID(DIID_DAlarmList, 0xC8B5E615, 0x9579, 0x4FE3, 0x95, 0x7A, 0xD8, 0x68, 0x91, 0x0E, 0x63, 0x8E);
DEFINE_GUID(DIID_DAlarmListEvents, 0xEFA5D6CD, 0x7FA3, 0x4E14, 0x84, 0xFB, 0x24, 0xFF, 0xA9, 0x4B, 0xAF,
            0x22);
DEFINE_GUID(CLSID_AlarmListPropPage, 0x5AD683E6, 0x0E23, 0x48A4, 0xA2, 0x38, 0x07, 0x7E, 0x03, 0x52, 0x66,
            0xAE);

// The control's strings in the module's bundle.
enum : UINT {
    IDS_ALARMLIST_TYPENAME = 7,
    IDB_ALARMLIST = 217,
    IDS_ALARM_NO_LOCAL_TIME = 228,
    IDS_ALARM_ACKNOWLEDGED = 229,
    IDS_ALARM_AUTO_ACKNOWLEDGED = 235,
    IDS_ALARM_NOT_ACKNOWLEDGED = 236,
    IDS_ALARMLIST_EMPTY = 237,
    IDS_ALARMLIST_FAILED = 238,
    IDS_ALARMLIST_PRINT_TITLE = 239,
    IDS_ALARMLIST_CONFIRM_ALL = 261,
    IDS_ALARMLIST_WAITING = 282,
    IDS_ALARM_END_ACKNOWLEDGED = 293,
    IDS_ALARM_END_AUTO_ACKNOWLEDGED = 294,
    IDS_ALARM_END_NOT_ACKNOWLEDGED = 295,
    IDS_ALARMLIST_TABLE_CUT = 5520, // %1 the alarms the unit holds, %2 those one read takes
    IDS_ALARMLIST_LEVEL_REFUSED = 5561, // %1 the stored level
    IDS_ALARMLIST_LEVEL_NO_NUMBER = 5564, // a stored level that was no number of its size
};

// Events of _DAlarmListEvents.
enum : DISPID {
    kAlarmEventNew = 1,
    kAlarmEventStateChanged = 2,
    kAlarmEventDeleted = 3,
    kAlarmEventListChanged = 4,
    kAlarmEventCommStateChanged = 5,
    kAlarmEventInitialization = 50,
};

// AcknowledgeLevelReq.
enum : LONG {
    kAckNotAcknowledgeable = 0,
    kAckReadWrite = 2,
    kAckEngineer = 3,
};
// The property is a short, stored as a long: a stored level outside the short is no level of its
// size, as one that was no number is (kWriteLevelNoNumber), where the get cut it to 16 bits (65538
// read 2, and -65534 read 2 while every access level acknowledged).
constexpr bool IsAcknowledgeLevelNumber(LONG level)
{
    return level >= -32768 && level <= 32767 && level != kWriteLevelNoNumber;
}
// A level the engine's access level can reach, or 0: the write levels' rule (WriteLevelTaken).
// The put refuses another; one stored so is kept as it was stored and every acknowledgement
// refused with why, until a put gives a level.
constexpr bool IsAcknowledgeLevelTaken(LONG level)
{
    return IsAcknowledgeLevelNumber(level) && WriteLevelTaken(level);
}

// What an acknowledgement is asked of, fixed when its asker was shown the alarms (a script's call,
// the operator's click, the context menu or the question of "Acknowledge all" opening): the
// alarms' numbers, and the connection the engine talked to then. The alarms go over that
// connection while the list's rows are still the ones it read over it, or nowhere (5560): a box or
// menu serves messages, and a port put or a reopen inside it must not take the operator's yes to
// another unit's alarms of the same numbers.
struct SAlarmAck
{
    std::vector<LONG> indexes;
    SConnectionMark over;
    bool shownOver = false; // the rows shown were read over `over`
};

constexpr DWORD kAlarmListStatusBits = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE |
                                       OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE |
                                       OLEMISC_SETCLIENTSITEFIRST;

// The text of a unit's time: "-" for 0, else the user's short date, two spaces and the time;
// string 228 when it has no local time.
CString FormatAlarmTime(ULONG time);

HRESULT AlarmListCtrlFactory(REFIID iid, void** object);

class CAlarmListCtrl : public CPellinxCtrl
{
public:
    CAlarmListCtrl();
    ~CAlarmListCtrl() override;

    HRESULT GetClassID(LPCLSID clsid) override;
    void DoPropExchange(CPropExchange* px) override;
    void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid) override;
    const CLSID* GetPropPageIDs(ULONG& count) override;
    // The acknowledge buttons follow the engine's level.
    void SetAccessLevel(LONG level) override;
    // A container going into or out of design mode disables or enables the window's buttons.
    void OnAmbientPropertyChange(DISPID dispid) override;

    // ---- The merge and what the rows show
    void RefreshList();
    bool IsAlarmDisplayed(const CAlarm& alarm) const;
    int GetAlarmImage(const CAlarm& alarm) const;
    CString GetAlarmStatusText(const CAlarm& alarm) const;
    void SetCommunicationState(bool failing);
    void QueueFullRead();
    void SetAddresseeName(LONG number, const CString& name);

    // ---- The requests' results (user-interface thread)
    void OnFullReadResult(CAlarmListCommRequest& request);
    void OnLastAlertResult(int32_t value);
    void OnChangesResult(uint32_t lastIndex, int32_t recordCount);
    void OnAcknowledgeResult(const CAlarmListAckCommRequest& request);
    void OnAddresseeResult(LONG number, bool read, const CString& name);

    // ---- Acknowledgements: what the buttons, the menu and the script ask. Each answers FALSE
    // below AcknowledgeLevelReq; an alarm already acknowledged, or whose acknowledgement is
    // queued or under way, is left out until a full read has shown its state. The alarms are
    // those of the station and connection the list read them over: asked once the engine talks to
    // another, nothing is acknowledged and the asker is told why (5560), a script by its error.
    // The asked alarms, fixed now (SAlarmAck).
    SAlarmAck AskAcknowledge(std::vector<LONG> indexes) const;
    // The one way every acknowledgement goes (Acknowledge n, AcknowledgeSelected, AcknowledgeAll,
    // the buttons, the menu): the rules below, then the alarms asked, to where they were asked.
    BOOL AcknowledgeAsked(const SAlarmAck& asked, bool byScript);
    // The window's commands (buttons 203 and 204, the menu, the dispatch methods).
    BOOL AcknowledgeSelectedRows(bool byScript = false);
    BOOL AcknowledgeAllRows(bool byScript = false);
    bool IsAcknowledgeAllowed() const;
    // The rules of every way to the unit, before anything is queued or the operator asked to
    // confirm: a stored level refused (5561, 5564 for no number), a closed connection (5556), the
    // level against the engine's access level (5535), alarms shown over a connection the engine
    // has left (5560). True when refused, the asker told (a script by its error).
    // AcknowledgeLevelReq 0 (not acknowledgeable) refuses with no word, as the buttons are hidden.
    bool AcknowledgeRefused(const SAlarmAck& asked, bool byScript);
    bool IsAcknowledgementPending(LONG index) const { return m_pendingAcks.count(index) != 0; }
    // An acknowledgement asked (TRUE answered) whose request the engine has not answered yet:
    // a host that closes the list meanwhile drops it unsent and unheard.
    bool IsAcknowledgementUnderWay() const
    {
        return std::any_of(m_pendingAcks.begin(), m_pendingAcks.end(),
                           [](const auto& pending) { return pending.second == 0; });
    }

    // ---- For the window, tools and tests
    const CAlarmRows& GetRows() const { return m_rows; }
    CDialogAlarmList& GetAlarmWindow() { return m_window; }
    CAlarmListView& GetView() { return m_window.GetView(); }
    // The buttons the operator may have: by AcknowledgeLevelReq against the engine's access
    // level, and EnablePrint.
    AlarmButtonFlags GetButtonsAvailable() const;
    bool IsToolbarDisplayed() const { return m_displayToolbar != FALSE; }
    SAlarmRowsState GetRowsState() const;
    const CAlarmArray& GetDisplayedAlarms() const { return m_displayed; }
    const CAlarmArray& GetReceivedAlarms() const { return m_received; }
    LONG GetDeviceType() const { return m_deviceType; }
    LONG GetStatusValue() const { return m_status; }
    int GetEmptyTextId() const { return m_emptyTextId; }
    uint32_t GetLastIndex() const { return m_lastIndex; }
    // The monotonic clock of the full reads, in seconds (tests put their own).
    void SetClockForTesting(std::function<int64_t()> clock) { m_clock = std::move(clock); }
    // The requests the control handed to the engine's queue go here instead (tests, tools).
    void SetRequestSinkForTesting(std::function<void(CCommRequest*)> sink) { m_sink = std::move(sink); }
    // The sort: column (-1 none) and direction; the rows are sorted again.
    void SetSort(int column, bool ascending);

    // ---- Dispatch members
    HRESULT GetAlarms(IDispatch** value);
    HRESULT GetDisplayAcknowledged(VARIANT_BOOL* value);
    HRESULT SetDisplayAcknowledged(VARIANT_BOOL value);
    HRESULT GetEnablePrint(VARIANT_BOOL* value);
    HRESULT SetEnablePrint(VARIANT_BOOL value);
    HRESULT GetAcknowledgeLevelReq(SHORT* value);
    HRESULT SetAcknowledgeLevelReq(SHORT value);
    HRESULT GetDisplayToolbar(VARIANT_BOOL* value);
    HRESULT SetDisplayToolbar(VARIANT_BOOL value);
    HRESULT GetStatus(SHORT* value);
    HRESULT PrintList(BSTR documentName, LONG useDefaults, LONG* result);
    HRESULT AcknowledgeSelected(VARIANT_BOOL* result);
    HRESULT Acknowledge(SHORT index, VARIANT_BOOL* result);
    HRESULT AcknowledgeAll(VARIANT_BOOL* result);
    HRESULT AboutBox();

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    void RefreshTags() override {}

    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnRequestDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnGetRequest(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEngineStopped(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void Queue(CCommRequest* request);
    void FireAlarmEvent(DISPID dispid, CAlarm* alarm);
    void DeleteRow(int row, LONG index);
    void UpdateRow(CAlarm& received, int row);
    void InsertRow(CAlarm& received);
    void WriteRow(int row, CAlarm& alarm);
    void ClearAlarms();
    // Tells the operator, once, that only the newest of the unit's alarms are listed.
    void NoteTableCut(uint32_t held, int32_t listed);
    void SortRows();
    void ShowRows();
    // Lays the tool bar and the list out by what the operator may do.
    void UpdateToolbar();
    // Enables the buttons and the list by the rows and the container's mode.
    void UpdateButtons();
    int64_t Now() const { return m_clock(); }

    CDialogAlarmList m_window;
    CAlarmRows m_rows;
    LONG m_status = 2;
    CAlarmArray m_displayed;
    CAlarmArray m_received;
    LONG m_deviceType = -1;
    LONG m_acknowledgeLevel = kAckReadWrite;
    std::unordered_map<LONG, CString> m_addresseeNames;
    // Addressee numbers whose name request is in the engine's queue.
    std::unordered_map<LONG, bool> m_namesAsked;
    int32_t m_lastAlertPointer = -1;
    uint32_t m_lastIndex = 0;
    bool m_fullReadDone = false;
    // The operator was told that the unit holds more alarms than the list shows; told again
    // once a read was whole or a failure emptied the list.
    bool m_cutTold = false;
    int64_t m_lastFullRead = 0;
    BOOL m_displayAcknowledged = TRUE;
    BOOL m_enablePrint = TRUE;
    BOOL m_displayToolbar = TRUE;
    BOOL m_initialized = FALSE;
    int m_emptyTextId = IDS_ALARMLIST_WAITING;
    // The sort until the window's list holds it.
    int m_sortColumn = kAlarmColumnTime;
    bool m_sortAscending = false;
    // Acknowledgements sent and not yet shown by a full read: by index, the count of
    // acknowledgement results when theirs came (0 while under way).
    std::map<LONG, uint64_t> m_pendingAcks;
    uint64_t m_acknowledgementResults = 0;
    // The station and connection of the alarms shown (the last full read's).
    SConnectionMark m_alarmsOver;
    std::function<int64_t()> m_clock;
    std::function<void(CCommRequest*)> m_sink;
};

#endif
