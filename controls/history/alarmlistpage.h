// The alarm list's property page ("PELLINX.AlarmListPropPage.1"): its four persisted
// properties. The first box stands for hiding the acknowledged alarms, so it shows the
// inverse of DisplayAcknowledged.
#ifndef QX_PELLINX_ALARMLISTPAGE_H
#define QX_PELLINX_ALARMLISTPAGE_H

#include "framework/basepage.h"

enum : UINT {
    IDD_ALARMLIST_PAGE = 217,
    IDS_ALARMLIST_PAGE_CAPTION = 227,
    IDS_ALARMLIST_PAGE_TYPENAME = 8,
    // The level list's items, '|' between them, the item index being the level.
    IDS_ALARMLIST_LEVELS = 298,
    IDC_ALARMPAGE_HIDE_ACKNOWLEDGED = 245,
    IDC_ALARMPAGE_ENABLE_PRINT = 206,
    IDC_ALARMPAGE_DISPLAY_TOOLBAR = 247,
    IDC_ALARMPAGE_LEVEL = 250,
};

class CAlarmListPropPage : public CBaseOlePropertyPage
{
public:
    CAlarmListPropPage();
    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    int m_hideAcknowledged = 0;
    int m_displayAcknowledged = BST_CHECKED; // the property, the box's inverse
    int m_enablePrint = 0;
    int m_displayToolbar = 0;
    int m_acknowledgeLevel = -1;
};

HRESULT AlarmListPropPageFactory(REFIID iid, void** object);

#endif
