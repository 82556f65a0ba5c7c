// Property pages of controls: the page interfaces (IPropertyPage, IPropertyPageSite,
// ISpecifyPropertyPages) and the framework's page class COlePropertyPage, a dialog that edits the
// properties of the objects a property frame hands it, by name through their IDispatch.
//
// A page's DoDataExchange pairs each control with a property: the DDP_ call first, then the DDX_
// call, and DDP_PostProcessing at the end:
//     DDP_Text(dx, IDC_CAPTION, m_caption, "Caption");
//     DDX_Text(dx, IDC_CAPTION, m_caption);
//     DDP_PostProcessing(dx);
// Loading, the DDP_ call reads the property of the first object into the member; saving (Apply),
// DDP_PostProcessing sets the property on every object, for the controls the user changed only.
// A page class is created by its factory (COleControlFactory<CMyPage>::Create serves pages too).
#ifndef QX_UI_OLEPROPAGE_H
#define QX_UI_OLEPROPAGE_H

#include "ui/dialog.h"

#include "com/dispatch.h"
#include "com/guid.h"

#include <functional>
#include <map>
#include <set>
#include <vector>

DEFINE_GUID(IID_IPropertyPageSite, 0xB196B28C, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D,
            0x07);
DEFINE_GUID(IID_IPropertyPage, 0xB196B28D, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
DEFINE_GUID(IID_ISpecifyPropertyPages, 0xB196B28B, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D,
            0x07);

// What a page tells its site (OnStatusChange).
#define PROPPAGESTATUS_DIRTY 0x1
#define PROPPAGESTATUS_VALIDATE 0x2
#define PROPPAGESTATUS_CLEAN 0x4

// A counted array of GUIDs in task memory (the receiver frees pElems with CoTaskMemFree).
struct CAUUID
{
    ULONG cElems;
    GUID* pElems;
};

// A page's title, size and help, its texts in task memory (the receiver frees them).
struct PROPPAGEINFO
{
    ULONG cb;
    LPOLESTR pszTitle;
    SIZE size; // pixels
    LPOLESTR pszDocString;
    LPOLESTR pszHelpFile;
    DWORD dwHelpContext;
};

// The frame a page stands in.
struct IPropertyPageSite : public IUnknown
{
    QX_INTERFACE(IPropertyPageSite, IUnknown, IID_IPropertyPageSite)

    // PROPPAGESTATUS_ bits: the page became dirty (the frame enables Apply) or clean.
    virtual HRESULT OnStatusChange(DWORD flags) = 0;
    virtual HRESULT GetLocaleID(LCID* locale) = 0;
    virtual HRESULT GetPageContainer(IUnknown** container) = 0;
    virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
};

struct IPropertyPage : public IUnknown
{
    QX_INTERFACE(IPropertyPage, IUnknown, IID_IPropertyPage)

    // The frame's site (null: the page lets its site go, before it is released).
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    // Makes the page's window, a child of parent at rect; E_UNEXPECTED when it has one.
    virtual HRESULT Activate(HWND parent, LPCRECT rect, BOOL modal) = 0;
    // Destroys the window; what was not applied is dropped.
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    // The objects to edit (count 0: none); each must answer IDispatch, else E_NOINTERFACE and the
    // page keeps none.
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
    virtual HRESULT Show(UINT command) = 0;
    virtual HRESULT Move(LPCRECT rect) = 0;
    // S_OK when there are changes not applied, S_FALSE otherwise.
    virtual HRESULT IsPageDirty() = 0;
    // Sets the changed properties on the objects; E_FAIL (the page stays dirty) when the page's
    // data does not validate or an object refuses a value.
    virtual HRESULT Apply() = 0;
    // The frame's Help button: S_OK when the page showed its help itself, anything else leaves
    // it to the frame (the application's help with the page's help file and context).
    virtual HRESULT Help(LPCOLESTR helpDir) = 0;
    // S_OK when the page used the key.
    virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
};

// What an object answers when asked for its property pages.
struct ISpecifyPropertyPages : public IUnknown
{
    QX_INTERFACE(ISpecifyPropertyPages, IUnknown, IID_ISpecifyPropertyPages)

    virtual HRESULT GetPages(CAUUID* pages) = 0;
};

class QX_EXPORT COlePropertyPage : public CDialog
{
    DECLARE_DYNAMIC(COlePropertyPage)

public:
    // The page's dialog template (a resource of AfxGetResourceHandle(), or SetTemplate) and the
    // string of its caption (0: the template's caption).
    COlePropertyPage(UINT templateId, UINT captionId);
    ~COlePropertyPage() override;

    // The objects the page edits (no references added), count in *count.
    LPDISPATCH* GetObjectArray(ULONG* count);
    // Marks the page changed (the site is told, the frame enables Apply) or clean.
    void SetModifiedFlag(BOOL modified = TRUE);
    BOOL IsModified() const { return m_bDirty; }
    IPropertyPageSite* GetPageSite() const { return m_pPageSite; }
    CString GetCaption() const;
    void SetHelpInfo(LPCSTR docString, LPCSTR helpFile = nullptr, DWORD helpContext = 0);
    DWORD GetHelpContext() const { return m_helpContext; }

    // The frame's Help button on this page (helpDir null when the frame knows no folder): TRUE
    // when the page showed its help; FALSE (the default) leaves it to the frame.
    virtual BOOL OnHelp(LPCSTR helpDir);

    // After SetObjects (the page may reload what it shows).
    virtual void OnObjectsChanged();
    // Loads the controls from the objects; the page is clean afterwards.
    BOOL OnInitDialog() override;

    // ---- What the DDP_ functions use
    // Loading: the property of the first object changed to vt into value (as VARIANT); FALSE when
    // there is none or it does not change.
    BOOL GetPropertyValue(LPCSTR name, VARTYPE vt, VARIANT* value);
    // Saving: a property to set after the data exchange, when the control id was changed.
    void AddPendingProperty(int id, LPCSTR name, std::function<void(VARIANT*)> makeValue);
    // Sets the pending properties on every object; an object's refusal is shown (its exception
    // text when it gives one) and fails the exchange.
    void SetPendingProperties(CDataExchange* dx);
    // Controls whose changes make the page dirty (the DDP_ calls name them while loading); a
    // change of one counts as a change of group (the first button of a radio group).
    void WatchControl(int id, int group = -1)
    {
        m_watched.insert(id);
        if (group >= 0 && group != id)
            m_groupOf[id] = group;
    }

    // Apply as the frame asks for it: the data exchange, then the properties set. S_OK, or E_FAIL.
    HRESULT ApplyChanges();

protected:
    void* GetInterfaceOf(REFIID iid) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}
    void OnCancel() override {}
    void PostNcDestroy() override {}

private:
    HRESULT Activate(HWND parent, LPCRECT rect);
    HRESULT SetObjects(ULONG count, IUnknown** objects);
    void ReleaseObjects();

    struct XPropertyPage : public CInterfacePart<IPropertyPage>
    {
        HRESULT SetPageSite(IPropertyPageSite* site) override;
        HRESULT Activate(HWND parent, LPCRECT rect, BOOL modal) override;
        HRESULT Deactivate() override;
        HRESULT GetPageInfo(PROPPAGEINFO* info) override;
        HRESULT SetObjects(ULONG count, IUnknown** objects) override;
        HRESULT Show(UINT command) override;
        HRESULT Move(LPCRECT rect) override;
        HRESULT IsPageDirty() override;
        HRESULT Apply() override;
        HRESULT Help(LPCOLESTR helpDir) override;
        HRESULT TranslateAccelerator(MSG* msg) override;
    } m_xPropertyPage;

    struct SPending
    {
        int id;
        CString name;
        std::function<void(VARIANT*)> makeValue;
    };

    UINT m_captionId;
    IPropertyPageSite* m_pPageSite = nullptr;
    std::vector<LPDISPATCH> m_objects;
    std::vector<SPending> m_pending;
    std::set<int> m_watched;
    std::map<int, int> m_groupOf;
    std::set<int> m_changed;
    SDialogTemplate m_childTemplate;
    CString m_docString;
    CString m_helpFile;
    DWORD m_helpContext = 0;
    BOOL m_bDirty = FALSE;
    BOOL m_bLoading = FALSE;
};

// Property and control bound by name. Loading reads the property into the member (a property the
// objects lack leaves it); saving sets it after the DDX_ call filled the member.
QX_EXPORT void DDP_Text(CDataExchange* dx, int id, CString& member, LPCSTR property);
QX_EXPORT void DDP_Text(CDataExchange* dx, int id, int& member, LPCSTR property);
QX_EXPORT void DDP_Text(CDataExchange* dx, int id, UINT& member, LPCSTR property);
QX_EXPORT void DDP_Text(CDataExchange* dx, int id, long& member, LPCSTR property);
QX_EXPORT void DDP_Text(CDataExchange* dx, int id, short& member, LPCSTR property);
QX_EXPORT void DDP_Text(CDataExchange* dx, int id, BYTE& member, LPCSTR property);
QX_EXPORT void DDP_Text(CDataExchange* dx, int id, float& member, LPCSTR property);
QX_EXPORT void DDP_Text(CDataExchange* dx, int id, double& member, LPCSTR property);
// A check box and a boolean property (an indeterminate box sets nothing).
QX_EXPORT void DDP_Check(CDataExchange* dx, int id, int& member, LPCSTR property);
// A group of radio buttons and a number property.
QX_EXPORT void DDP_Radio(CDataExchange* dx, int id, int& member, LPCSTR property);
// A combo box's selection as a number property, or its text as a text property.
QX_EXPORT void DDP_CBIndex(CDataExchange* dx, int id, int& member, LPCSTR property);
QX_EXPORT void DDP_CBString(CDataExchange* dx, int id, CString& member, LPCSTR property);
// Ends a page's exchange: saving, sets the properties the DDP_ calls gathered.
QX_EXPORT void DDP_PostProcessing(CDataExchange* dx);

#endif
