// The alarm list's property page (alarmlistpage.h).
#include "history/alarmlistpage.h"

#include "framework/modulehelpers.h"

#include "ui/controls.h"
#include "ui/olectl.h"

#include <algorithm>
#include <string>

namespace {

// Only a checked box maps to unchecked; unchecked and any other state, such as indeterminate, map
// to checked.
int Inverted(int check)
{
    return check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
}

} // namespace

CAlarmListPropPage::CAlarmListPropPage() : CBaseOlePropertyPage(IDD_ALARMLIST_PAGE, IDS_ALARMLIST_PAGE_CAPTION) {}

BOOL CAlarmListPropPage::OnInitDialog()
{
    // The levels before the first exchange selects one.
    if (CWnd* levels = GetDlgItem(IDC_ALARMPAGE_LEVEL)) {
        // The items are split at each '|', so "A|B" adds "A" (start 0, end 1) and then "B" (start
        // 2, end 3), and stops at start 4. A trailing '|' adds one more, empty item.
        const std::string names = LoadResString(IDS_ALARMLIST_LEVELS).GetString();
        size_t start = 0;
        while (start <= names.size()) {
            // find returns npos past the last '|', and the min turns that into the string's end,
            // so the last item is still added.
            const size_t end = std::min(names.find('|', start), names.size());
            levels->SendMessage(CB_ADDSTRING, 0, LPARAM(names.substr(start, end - start).c_str()));
            start = end + 1;
        }
    }
    return CBaseOlePropertyPage::OnInitDialog();
}

void CAlarmListPropPage::DoDataExchange(CDataExchange* dx)
{
    DDP_Check(dx, IDC_ALARMPAGE_HIDE_ACKNOWLEDGED, m_displayAcknowledged, "DisplayAcknowledged");
    // When loading, the DDP call has just filled m_displayAcknowledged, so the box's value is
    // derived from it before DDX shows it.
    if (!dx->m_bSaveAndValidate)
        m_hideAcknowledged = Inverted(m_displayAcknowledged);
    DDX_Check(dx, IDC_ALARMPAGE_HIDE_ACKNOWLEDGED, m_hideAcknowledged);
    // When saving, DDX has just read the box, so its inverse is what goes back into the property's
    // member.
    if (dx->m_bSaveAndValidate)
        m_displayAcknowledged = Inverted(m_hideAcknowledged);
    DDP_Check(dx, IDC_ALARMPAGE_ENABLE_PRINT, m_enablePrint, "EnablePrint");
    DDX_Check(dx, IDC_ALARMPAGE_ENABLE_PRINT, m_enablePrint);
    DDP_Check(dx, IDC_ALARMPAGE_DISPLAY_TOOLBAR, m_displayToolbar, "DisplayToolbar");
    DDX_Check(dx, IDC_ALARMPAGE_DISPLAY_TOOLBAR, m_displayToolbar);
    // The combo box's index is the level; the default of -1 selects no item.
    DDP_CBIndex(dx, IDC_ALARMPAGE_LEVEL, m_acknowledgeLevel, "AcknowledgeLevelReq");
    DDX_CBIndex(dx, IDC_ALARMPAGE_LEVEL, m_acknowledgeLevel);
    DDP_PostProcessing(dx);
}

HRESULT AlarmListPropPageFactory(REFIID iid, void** object)
{
    return COleControlFactory<CAlarmListPropPage>::Create(iid, object);
}
