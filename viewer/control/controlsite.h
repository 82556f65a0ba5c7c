// The site of every control hosted in a form: besides the framework's site services it offers
// the control the form document of the view that hosts it (IGlimmarViewDoc, IGlimmarViewDoc2:
// stations, tags, logged tags, the communication manager, the loading flag) and extended
// properties (IProperty: the default station name, the creator type, demand sampling, and the
// access level a control reports back). The interfaces keep no state: every call reads the
// document through the site's container window at that moment, and none throws.
//
// CGMOccManager is the viewer's manager of hosted controls: it gives every control this site,
// and creates only classes registered as controls (the Control key of their class key).
#ifndef QX_CONTROL_CONTROLSITE_H
#define QX_CONTROL_CONTROLSITE_H

#include "glimmarviewdoc.h"

#include "ui/olecontrol.h"

class CBaseGlimmarDoc;
class CGlimmarView;

class CGMControlSite : public COleControlSite
{
public:
    explicit CGMControlSite(CWnd* parent);

    // The view that hosts the control and its document; null when either is gone or is not
    // the viewer's.
    CGlimmarView* GetView() const;
    CBaseGlimmarDoc* GetDocument() const;

    // TRUE only while a control's access level is being handed to the view: hosted controls
    // then hide rather than destroy the windows of objects that become invisible, so the
    // control still inside the call keeps its window.
    static bool IsPassingAccessLevel() { return s_passingAccessLevel; }

    // Whether the document's form may reach a socket (the value its address) or a serial line
    // ("PORT,BAUD", which may ask the operator): S_OK or E_ACCESSDENIED. A hosted control asks
    // before it points the control module's engine anywhere.
    HRESULT MayConnect(bool socket, const VARIANT& value) const;

protected:
    void* GetInterfaceOf(REFIID iid) override;

private:
    struct XGMEDoc : public CInterfacePart<IGlimmarViewDoc>
    {
        HRESULT GetCommunicationManager(IUnknown** manager) override;
        HRESULT GetDefaultStation(IUnknown** station) override;
        HRESULT GetStation(LONG id, IUnknown** station) override;
        HRESULT GetStationByName(BSTR name, IUnknown** station) override;
        HRESULT AddStation(BSTR name, BSTR path, LONG slaveAddress, LONG secondAddress, LONG addressWord,
                           LONG* mask, LONG* id) override;
        HRESULT GetTag(LONG id, IGMETag** tag) override;
        HRESULT FindTag(LONG station, BSTR name, IGMETag** tag) override;
        HRESULT FindTextTag(LONG station, BSTR name, IGMETag** tag) override;
        HRESULT AddTag(LONG station, BSTR name, LONG address, LONG typeWord, LONG* id) override;
        HRESULT AddTextTag(LONG station, BSTR name, LONG address, LONG typeWord, LONG* id) override;
        HRESULT LookupTag(LONG station, BSTR name, LONG* id, LONG* result) override;
        HRESULT LookupTextTag(LONG station, BSTR name, LONG* id, LONG* result) override;
        HRESULT GetDocumentFlag(BYTE* flag) override;
        HRESULT Reserved16() override { return S_OK; }

        CGMControlSite* Site() const { return static_cast<CGMControlSite*>(m_outer); }
        HRESULT FindTagOfKind(LONG station, BSTR name, DWORD kind, IGMETag** tag);
        HRESULT AddTagOfKind(LONG station, BSTR name, LONG address, LONG typeWord, DWORD kind, LONG* id);
    } m_xGMEDoc;
    struct XGMEDoc2 : public CInterfacePart<IGlimmarViewDoc2>
    {
        HRESULT GetLoggedTag(LONG id, IUnknown** tag) override;
        HRESULT FindLoggedTag(LONG station, BSTR name, void* argument, IUnknown** tag) override;
        HRESULT RegisterLoggedTag(LONG station, BSTR, LONG, ULONG*, LONG*) override;

        CGMControlSite* Site() const { return static_cast<CGMControlSite*>(m_outer); }
    } m_xGMEDoc2;
    struct XProperty : public CInterfacePart<IProperty>
    {
        HRESULT GetProperty(BSTR name, VARIANT* value) override;
        HRESULT SetProperty(BSTR name, VARIANT value) override;

        CGMControlSite* Site() const { return static_cast<CGMControlSite*>(m_outer); }
    } m_xProperty;

    // E_FAIL for a known station (the slots the viewer does not serve), else E_INVALIDARG.
    HRESULT NotServed(LONG station) const;

    HWND m_hWndContainer = nullptr;
    static bool s_passingAccessLevel;
};

class CGMOccManager : public COccManager
{
public:
    COleControlSite* CreateSite(CWnd* parent) override;
    // Only classes registered as controls: a form names the class, and any other registered
    // component (a server, a port sharing object) has no business in it.
    BOOL IsCreatable(REFCLSID clsid) override;
};

// TRUE when the component registry has the class registered as a control (its Control key).
BOOL IsRegisteredControl(REFCLSID clsid);

// Installs the viewer's manager for the process (the module does it at its start).
void InstallGlimmarOccManager();

#endif
