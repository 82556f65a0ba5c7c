// The actions of form objects: what a click on a text, button, picture or area does (open a
// link, write a set point, call or hang up a station, download its database, drive a hosted
// recipe control). An action keeps one properties object per type, so that switching types
// back and forth keeps each type's settings, and runs the selected one.
#ifndef QX_CONTROL_ACTION_H
#define QX_CONTROL_ACTION_H

#include "archive/archive.h"
#include "archive/cstring.h"
#include "archive/object.h"
#include "base/windefs.h"
#include "com/guid.h"

#include <functional>
#include <memory>
#include <vector>

class CBaseGlimmarDoc;
class CGMAction;
class CHyperOb;
class CThreadMsg;
class CWnd;

// Strings of the viewer's bundle.
enum : UINT {
    IDS_LINK_REFUSED = 3102,   // %1 the link as the form gives it
    IDS_NOT_HYPERLINK = 65209, // HyperlinkDestination of an action of another type
    IDS_CONTROL_FAILED = 3103  // a recipe or ActiveX action's control could not be created
};

// The page that hosts the viewer, as a link needs it.
class IHostPage
{
public:
    virtual ~IHostPage() = default;
    // The location's protocol ("http:"), host ("10.0.0.7:8080") and path ("/forms/a.htm").
    virtual CString GetProtocol() = 0;
    virtual CString GetHost() = 0;
    virtual CString GetPathname() = 0;
    // The page's window opens the URL in the target ("_self": the page navigates).
    virtual void Navigate(const CString& url, const CString& target) = 0;
};

// What an action needs of the view that shows its object and of the view's document.
class IActionSite
{
public:
    virtual ~IActionSite() = default;
    // The window the worker's completions go to.
    virtual HWND GetViewWindow() = 0;
    // The document's worker takes the message; without one it is deleted.
    virtual void PostMsg(CThreadMsg* message) = 0;
    // The document; null when there is none.
    virtual CBaseGlimmarDoc* GetDocument() = 0;
    // The page hosting the viewer; null when it is not in a page.
    virtual IHostPage* GetHostPage() = 0;
    // A hosted control for a recipe or ActiveX action; null when it cannot be made.
    virtual CWnd* CreateControl(const GUID& clsid, const RECT& rect, const std::vector<BYTE>& state) = 0;
    // The worker's connection a message asked now runs on (CComThread::GetAskedConnection); 0:
    // whichever it holds then.
    virtual ULONG GetAskedConnection() { return 0; }
    // The form's window went under the entry that runs the action (a button's script that waited
    // while the form was closed): nothing of the form acts any more.
    virtual BOOL IsFormGone() { return FALSE; }
};

// How an action finds its site when none was set: by default the viewer's view that owns the
// object (null for any other owner). The viewer's control sets the host page the same way.
using ActionSiteFinder = std::function<IActionSite*(CHyperOb* owner)>;
ActionSiteFinder SetActionSiteFinder(ActionSiteFinder finder);
using HostPageFinder = std::function<IHostPage*(HWND view)>;
HostPageFinder SetHostPageFinder(HostPageFinder finder);
IHostPage* FindHostPage(HWND view);

class CGMActionProperties : public CObject
{
    DECLARE_DYNAMIC(CGMActionProperties)
public:
    virtual void CopyFrom(const CGMActionProperties&) {}
    virtual BOOL IsEqual(const CGMActionProperties&) const { return TRUE; }
    virtual void EditProperties() {}
    // A click (x, y in the view, the window message); TRUE when handled.
    virtual BOOL Execute(int, int, UINT) { return FALSE; }
    virtual void OnSelect() {}
    virtual void Activate() {}
    // After the properties object in the action's record (only the set point has any).
    virtual void StoreExtras(CArchive&) {}
    virtual void LoadExtras(CArchive&) {}
    // Everything a copy made from this one takes (the copy of CGMAction::CreateProperties).
    virtual void CopyFromSource(const CGMActionProperties& source) { CopyFrom(source); }

    IActionSite* GetSite() const;

    CGMAction* m_action = nullptr;
};

class CGMHyperlinkProperties : public CGMActionProperties
{
    DECLARE_SERIAL(CGMHyperlinkProperties)
public:
    // Versioned header (0), the destination.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CGMActionProperties& other) override;
    BOOL IsEqual(const CGMActionProperties& other) const override;
    // Opens the link on a left click or a command; a link that cannot be opened (empty, not
    // canonical, or of a scheme other than http, https and file) shows IDS_LINK_REFUSED only.
    BOOL Execute(int x, int y, UINT message) override;

    // The URL a page with this location opens for the destination; empty when it is refused.
    static CString ResolveUrl(const CString& destination, IHostPage* page);

    CString m_destination;
};

class CGMActivexProperties : public CGMActionProperties
{
    DECLARE_SERIAL(CGMActivexProperties)
public:
    // The saved state: a 32-bit length and the bytes.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CGMActionProperties& other) override;
    BOOL IsEqual(const CGMActionProperties& other) const override;
    // Creates the control at the owner's rectangle once the action is active; a control that
    // cannot be made shows IDS_CONTROL_FAILED and the action's type becomes 0.
    void Activate() override;
    virtual GUID GetControlClsid() const;

    CWnd* m_control = nullptr;
    std::vector<BYTE> m_state;
};

class CGMRecipeProperties : public CGMActivexProperties
{
    DECLARE_SERIAL(CGMRecipeProperties)
public:
    GUID GetControlClsid() const override;
    // The control's method 2; TRUE also without a control.
    BOOL Execute(int x, int y, UINT message) override;
};

class CGMStationCallProperties : public CGMActionProperties
{
    DECLARE_SERIAL(CGMStationCallProperties)
public:
    // The station name.
    void Serialize(CArchive& ar) override;
    BOOL IsEqual(const CGMActionProperties& other) const override;
    void CopyFromSource(const CGMActionProperties& source) override;
    // Posts the request to the document's worker; TRUE.
    BOOL Execute(int x, int y, UINT message) override;

    CString m_stationName;
};

class CGMStationDisconnectProperties : public CGMStationCallProperties
{
    DECLARE_SERIAL(CGMStationDisconnectProperties)
public:
    BOOL Execute(int x, int y, UINT message) override;
};

class CDBDownloadProperties : public CGMStationCallProperties
{
    DECLARE_SERIAL(CDBDownloadProperties)
public:
    BOOL Execute(int x, int y, UINT message) override;
};

class CGMAction : public CObject
{
    DECLARE_DYNAMIC(CGMAction)
public:
    enum : int {
        typeNone = 0,
        typeHyperlink = 1,
        typeSetPoint = 2,
        typeStationCall = 3,
        typeStationDisconnect = 4,
        typeRecipe = 5,
        typeDbDownload = 6,
        kSlots = 8
    };

    CGMAction() = default;
    ~CGMAction() override;
    CGMAction(const CGMAction&) = delete;
    CGMAction& operator=(const CGMAction&) = delete;

    // The other's owner and a copy of each of its types' properties, then its type.
    void Assign(const CGMAction& other);
    // New properties of the type's class, copied from the source when given; null for a type
    // without properties.
    static CGMActionProperties* CreateProperties(int type, const CGMActionProperties* source);
    // The class a type's properties have; null for none.
    static const CRuntimeClass* PropertiesClass(int type);
    void SetType(int type);
    void Activate();
    BOOL Run(int x, int y, UINT message);
    // The given properties (owned from here) take the selected type's slot.
    void ReplaceSelected(CGMActionProperties* properties);
    // Versioned header (1), the type, then the selected properties as an object and their
    // extras. A type outside 0-6, or properties of another class than the type's, refuse the
    // record (badClass) and leave the action as it was.
    void Serialize(CArchive& ar) override;

    int GetType() const { return m_type; }
    CGMActionProperties* GetSelected() const { return m_selected; }
    CGMActionProperties* GetSlot(int type) const;
    BOOL IsActive() const { return m_active; }

    // The site the action's properties use: the one set, else the finder's for the owner.
    IActionSite* GetSite() const;
    void SetSite(IActionSite* site) { m_site = site; }

    CHyperOb* m_owner = nullptr;

private:
    int m_type = typeNone;
    CGMActionProperties* m_selected = nullptr;
    BOOL m_active = FALSE;
    std::unique_ptr<CGMActionProperties> m_slots[kSlots];
    IActionSite* m_site = nullptr;
};

#endif
