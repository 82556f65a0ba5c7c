// The base of the module's property pages: help information from the module and the page's help
// (the property frame's Help), the list of open page windows through which a page that changed a
// control makes the other pages of that control reload, and what a page asks of the edited
// control's container. The timer's page.
#ifndef QX_PELLINX_BASEPAGE_H
#define QX_PELLINX_BASEPAGE_H

#include "framework/basectrl.h"

#include "ui/olepropage.h"

#include <vector>

// WM_APP+1 to an open page: wParam the IDispatch of an object another page changed.
constexpr UINT WM_PAGE_OBJECT_CHANGED = WM_APP + 1;

class CBaseOlePropertyPage : public COlePropertyPage
{
public:
    CBaseOlePropertyPage(UINT templateId, UINT captionId);

    // Runs the framework's initialisation and joins the list of open pages (once).
    BOOL OnInitDialog() override;
    // Asks the application's help (WinHelpA: the handler the host or a module installed) for
    // the module's help file by its whole path (the page's help information names only the file,
    // which no help handler could find) at the page's context; TRUE, whatever the handler did
    // (it tells the user itself).
    BOOL OnHelp(LPCSTR helpDir) override;
    // Every other open page hears of every object this page edits (sent: they have reloaded
    // when this returns).
    void NotifyOtherPages();
    // Reloads the page when it edits the object; 0.
    virtual LRESULT OnEditedObjectChanged(WPARAM dispatch, LPARAM value);

    // The control of the first edited object; null when it is not a control of this module.
    CPellinxCtrl* GetEditedControl();
    // That control's viewer document with a reference, or null.
    IGlimmarViewDoc* GetContainerDoc();
    // The container reports "CreatedBy" 1 (the form viewer).
    BOOL IsInViewer();
    // -1 in the viewer or when it cannot be told; else the default station's "DeviceType".
    int GetDeviceType();
    BOOL HasStationSource();
    CString GetDefaultStationName();

    // The open page windows (tests).
    static const std::vector<HWND>& OpenPages();

protected:
    afx_msg void OnDestroy();
    afx_msg LRESULT OnObjectChangedMessage(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

// The timer control's page (dialog 292): "Enabled" (check box 501) and "Period" (edit 502).
class CTimerPropPage : public COlePropertyPage
{
public:
    CTimerPropPage();

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    int m_enabled = 0;
    long m_period = 0;
};

HRESULT TimerPropPageFactory(REFIID iid, void** object);

#endif
