// The framework's control class: COleControl is a window (CWnd) that is also a hosted control
// (olecontrol.h is the container's side). A control library derives from it, lists the class
// with COleControlFactory<T> in its class table, and gets:
//  - the OLE interfaces a container uses: IOleObject (client site, verbs, close), in-place
//    activation and its window (IOleInPlaceObject, IOleInPlaceActiveObject), IOleControl (keys
//    and mnemonics, ambient changes, frozen events), IViewObject (drawing into any DC),
//    IDispatch over the class's dispatch tables (with the stock ReadyState, and BackColor,
//    ForeColor and Font for a control that keeps them), events through a connection point
//    (IConnectionPointContainer, IProvideClassInfo2), and persistence through DoPropExchange
//    (IPersistPropertyBag by name; IPersistStreamInit, IPersistMemory and IPersistStorage in the
//    stream form of olestream.h);
//  - ambient properties of its site, and the site's container, where the page is found;
//  - PreModalDialog/PostModalDialog, which tell the container to disable its frame.
//
// Life: the object is counted (CCmdTarget); the container's last release deletes it, its window
// first. Everything runs on the thread of the container's windows.
#ifndef QX_UI_OLECTL_H
#define QX_UI_OLECTL_H

#include "ui/olecontrol.h"
#include "ui/olepropage.h"
#include "ui/olestock.h"
#include "ui/winhook.h"
#include "ui/wnd.h"

#include "com/htmlwindow.h"
#include "com/objsafe.h"
#include "com/olefont.h"
#include "com/propbag.h"

#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#define DISPID_READYSTATECHANGE (-609)
#define READYSTATE_UNINITIALIZED 0
#define READYSTATE_LOADING 1
#define READYSTATE_LOADED 2
#define READYSTATE_INTERACTIVE 3
#define READYSTATE_COMPLETE 4

// OLE status bits a control class reports.
#define OLEMISC_RECOMPOSEONRESIZE 0x00000001
#define OLEMISC_CANTLINKINSIDE 0x00000010
#define OLEMISC_INSIDEOUT 0x00000080
#define OLEMISC_ACTIVATEWHENVISIBLE 0x00000100
#define OLEMISC_SETCLIENTSITEFIRST 0x00020000

#define OLEIVERB_UIACTIVATE (-4)
#define OLEIVERB_PROPERTIES (-7)
#define OLEOBJ_S_INVALIDVERB HRESULT(0x00040180)

class CFile;

// ---- Property exchange ------------------------------------------------------------------------

// What DoPropExchange talks to: a loading exchange stores into the control's members, a saving
// one reads them. A property missing from the source gets its default.
class QX_EXPORT CPropExchange
{
public:
    virtual ~CPropExchange() = default;

    BOOL IsLoading() const { return m_bLoading; }
    DWORD GetVersion() const { return m_dwVersion; }
    // The state's version: loading reads "_Version" (defaultVersion when missing), saving writes
    // it. TRUE when it could be exchanged.
    virtual BOOL ExchangeVersion(DWORD& version, DWORD defaultVersion, BOOL convert);
    // One property: vt VT_BOOL (BOOL), VT_I2 (short), VT_I4 (LONG), VT_UI4 (ULONG, OLE_COLOR),
    // VT_R4 (float), VT_R8 (double) or VT_BSTR (CString); defaultValue of the same type, or null
    // for none. FALSE when loading found no usable value (the default, when given, is then
    // stored) or saving failed.
    virtual BOOL ExchangeProp(LPCSTR name, VARTYPE vt, void* value, const void* defaultValue) = 0;
    // Bytes (at most kMaxPropertyBlobBytes); defaultValue may be null (empty). An exchange that
    // has no form for them: loading stores the default, and FALSE.
    virtual BOOL ExchangeBlobProp(LPCSTR name, std::vector<BYTE>& value,
                                  const std::vector<BYTE>* defaultValue);
    // A font: loading gives the holder a font of its own, the default a copy of the ambient font
    // when given, else of defaultDesc (null: the holder's default). An exchange that has no form
    // for it: loading stores the default, and FALSE.
    virtual BOOL ExchangeFontProp(LPCSTR name, CFontHolder& font, const FONTDESC* defaultDesc,
                                  IFontDisp* ambient);
    // TRUE when properties follow one another without names (the stream form): every property
    // a state holds must then be exchanged, in its order, also one the control no longer uses.
    virtual BOOL IsSequential() const { return FALSE; }
    // Loading: TRUE when the source held the property last exchanged but in no form of its type
    // (for a number, a text that does not read whole as one within the type's range: "abc", "",
    // "0x50", "80.7" for a long), so that the default was stored as for a property it lacks.
    // A control tells the two apart where the default would stand for something the source
    // did not ask for (a register).
    BOOL LastPropRefused() const { return m_lastPropRefused; }

protected:
    BOOL m_bLoading = FALSE;
    DWORD m_dwVersion = 0;
    BOOL m_lastPropRefused = FALSE;
};

// Text longer than this from a property source is not taken (the default stands).
constexpr size_t kMaxPropertyTextBytes = 1024 * 1024;
// Nor bytes of a blob beyond this.
constexpr size_t kMaxPropertyBlobBytes = 16 * 1024 * 1024;

QX_EXPORT BOOL PX_Bool(CPropExchange* px, LPCSTR name, BOOL& value);
QX_EXPORT BOOL PX_Bool(CPropExchange* px, LPCSTR name, BOOL& value, BOOL defaultValue);
QX_EXPORT BOOL PX_Long(CPropExchange* px, LPCSTR name, LONG& value);
QX_EXPORT BOOL PX_Long(CPropExchange* px, LPCSTR name, LONG& value, LONG defaultValue);
QX_EXPORT BOOL PX_String(CPropExchange* px, LPCSTR name, CString& value);
QX_EXPORT BOOL PX_String(CPropExchange* px, LPCSTR name, CString& value, const CString& defaultValue);
QX_EXPORT BOOL PX_Short(CPropExchange* px, LPCSTR name, short& value);
QX_EXPORT BOOL PX_Short(CPropExchange* px, LPCSTR name, short& value, short defaultValue);
QX_EXPORT BOOL PX_ULong(CPropExchange* px, LPCSTR name, ULONG& value);
QX_EXPORT BOOL PX_ULong(CPropExchange* px, LPCSTR name, ULONG& value, ULONG defaultValue);
QX_EXPORT BOOL PX_Color(CPropExchange* px, LPCSTR name, OLE_COLOR& value);
QX_EXPORT BOOL PX_Color(CPropExchange* px, LPCSTR name, OLE_COLOR& value, OLE_COLOR defaultValue);
QX_EXPORT BOOL PX_Float(CPropExchange* px, LPCSTR name, float& value);
QX_EXPORT BOOL PX_Float(CPropExchange* px, LPCSTR name, float& value, float defaultValue);
QX_EXPORT BOOL PX_Double(CPropExchange* px, LPCSTR name, double& value);
QX_EXPORT BOOL PX_Double(CPropExchange* px, LPCSTR name, double& value, double defaultValue);
QX_EXPORT BOOL PX_Blob(CPropExchange* px, LPCSTR name, std::vector<BYTE>& value,
                       const std::vector<BYTE>* defaultValue = nullptr);
QX_EXPORT BOOL PX_Font(CPropExchange* px, LPCSTR name, CFontHolder& font,
                       const FONTDESC* defaultDesc = nullptr, IFontDisp* ambient = nullptr);

// The exchange over a property bag (a page's parameters). An integer property (VT_I2, VT_I4,
// VT_UI4) stored as text is read whole as one decimal integer within the type's range
// (ParseIntegerText): "80.7", "1,000", "&H50" or "" is none, and the default is stored
// (LastPropRefused); a type change would have rounded or read a prefix.
class QX_EXPORT CPropbagPropExchange : public CPropExchange
{
public:
    CPropbagPropExchange(IPropertyBag* bag, IErrorLog* errorLog, BOOL loading);
    BOOL ExchangeProp(LPCSTR name, VARTYPE vt, void* value, const void* defaultValue) override;
    // A blob travels as a string of hexadecimal digits, two per byte.
    BOOL ExchangeBlobProp(LPCSTR name, std::vector<BYTE>& value,
                          const std::vector<BYTE>* defaultValue) override;
    // A font travels as a font object (VT_DISPATCH).
    BOOL ExchangeFontProp(LPCSTR name, CFontHolder& font, const FONTDESC* defaultDesc,
                          IFontDisp* ambient) override;

private:
    IPropertyBag* m_bag;
    IErrorLog* m_errorLog;
};

// The exchange of a fresh state: loading, every property gets its default.
class QX_EXPORT CResetPropExchange : public CPropExchange
{
public:
    CResetPropExchange() { m_bLoading = TRUE; }
    BOOL ExchangeVersion(DWORD& version, DWORD defaultVersion, BOOL) override
    {
        version = m_dwVersion = defaultVersion;
        return TRUE;
    }
    BOOL ExchangeProp(LPCSTR name, VARTYPE vt, void* value, const void* defaultValue) override;
    BOOL ExchangeBlobProp(LPCSTR name, std::vector<BYTE>& value,
                          const std::vector<BYTE>* defaultValue) override;
    BOOL ExchangeFontProp(LPCSTR name, CFontHolder& font, const FONTDESC* defaultDesc,
                          IFontDisp* ambient) override;
};

// ---- The control ---------------------------------------------------------------------------

class QX_EXPORT COleControl : public CWnd
{
    DECLARE_DYNAMIC(COleControl)

public:
    COleControl();
    ~COleControl() override;

    // The class's identifier (what IPersist answers).
    virtual HRESULT GetClassID(LPCLSID clsid) = 0;
    // What the constructor of a derived control sets: its dispatch interface (answered by the
    // automation IDispatch too) and its event interface (the connection point, the default
    // source); either may be null.
    void InitializeIIDs(const IID* primary, const IID* events);
    void SetInitialSize(int cx, int cy);
    void GetControlSize(int* cx, int* cy) const;
    void SetMiscStatus(DWORD status) { m_dwMiscStatus = status; }
    DWORD GetMiscStatus() const { return m_dwMiscStatus; }

    // ---- Properties
    // Exchanges the control's properties: a derived control calls ExchangeVersion first, then
    // the base (the extent and the stock properties), then its own PX_ calls.
    virtual void DoPropExchange(CPropExchange* px);
    // The extent ("_ExtentX", "_ExtentY", HIMETRIC); a loaded extent beyond 32767 pixels or below
    // 0 is not taken.
    void ExchangeExtent(CPropExchange* px);
    // "_StockProps" (the STOCKPROP_ bits a state holds), then each stock property it holds:
    // "BackColor", "ForeColor", "Font".
    void ExchangeStockProps(CPropExchange* px);
    // The state's version (MAKELONG(minor, major)); loading a state without one takes
    // versionDefault.
    BOOL ExchangeVersion(CPropExchange* px, DWORD versionDefault, BOOL convert = TRUE);
    // A fresh state: DoPropExchange with every default.
    virtual void OnResetState();
    BOOL IsModified() const { return m_bModified; }
    void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }

    // ---- Stock properties (olestock.cpp)
    // The stock properties the control keeps (STOCKPROP_ bits), set by its constructor: only
    // those are answered through IDispatch and saved.
    void EnableStockProperties(DWORD stockProps) { m_dwStockProps = stockProps & STOCKPROP_ALL; }
    DWORD GetStockProperties() const { return m_dwStockProps; }
    OLE_COLOR GetBackColor() const { return m_clrBackColor; }
    void SetBackColor(OLE_COLOR color);
    OLE_COLOR GetForeColor() const { return m_clrForeColor; }
    void SetForeColor(OLE_COLOR color);
    // The font object's automation with a reference (null when the control keeps no font).
    LPFONTDISP GetFont();
    // Takes a copy of the font (any font object); a null font gives the default font.
    void SetFont(LPFONTDISP font);
    using CWnd::SetFont;
    CFontHolder& InternalGetFont() { return m_font; }
    // Selects the stock font into the DC; the font selected before.
    CFont* SelectStockFont(CDC* dc);
    // The colour to draw with (system colours resolved); black for a colour that is none.
    COLORREF TranslateColor(OLE_COLOR color, HPALETTE palette = nullptr) const;
    // Each stock property's change, after it was stored: default a repaint.
    virtual void OnBackColorChanged();
    virtual void OnForeColorChanged();
    virtual void OnFontChanged();

    // ---- Ready state (stock property -525, event -609)
    LONG GetReadyState() const { return m_lReadyState; }
    // Sets the state; a change fires ReadyStateChange with the new state.
    void InternalSetReadyState(LONG state);

    // ---- Events
    // Fires dispid with the arguments left to right (the caller keeps them) to every sink of
    // the event interface; nothing while events are frozen.
    void FireEvent(DISPID dispid, std::initializer_list<VARIANT> args = {});
    BOOL AreEventsFrozen() const { return m_nFreezeEvents > 0; }

    // ---- The site and its container
    // The client site (no reference added); null before SetClientSite or after Close.
    IOleClientSite* GetClientSite() const { return m_pClientSite; }
    // The site's container, with a reference; null when the site offers none.
    IOleContainer* GetContainer() const;
    // The page the control stands in, when its container is one (with a reference), else null.
    IHTMLDocument2* GetContainerDocument() const;
    // The page's window (the document's parentWindow), with a reference, or null.
    IHTMLWindow2* GetPageWindow() const;

    // ---- Ambient properties of the site
    // Reads dispid changed to vt into value (BOOL for VT_BOOL, LONG for VT_I4, DWORD for
    // VT_UI4/colours, CString for VT_BSTR, a referenced IDispatch* for VT_DISPATCH); FALSE when
    // the site does not answer it or it does not change.
    BOOL GetAmbientProperty(DISPID dispid, VARTYPE vt, void* value) const;
    BOOL AmbientUserMode() const;       // TRUE when not asked
    LCID AmbientLocaleID() const;       // 0 when not asked
    OLE_COLOR AmbientBackColor() const; // button face when not asked
    OLE_COLOR AmbientForeColor() const; // window text when not asked
    CString AmbientDisplayName() const; // empty when not asked
    // The ambient font with a reference, or null.
    IFontDisp* AmbientFont() const;
    virtual void OnAmbientPropertyChange(DISPID dispid);

    // ---- Window and drawing
    // Draws the control into dc within bounds (its window's paint, and IViewObject::Draw).
    virtual void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid);
    void InvalidateControl(LPCRECT rect = nullptr, BOOL erase = TRUE);
    BOOL IsInPlaceActive() const { return m_bInPlaceActive; }
    // The container closes the control (IOleObject::Close): the window goes, sinks are let go.
    virtual void OnClose(DWORD saveOption);
    // The properties verb (OLEIVERB_PROPERTIES): the property frame with the control's pages,
    // modal between PreModalDialog and PostModalDialog. FALSE when it could not be shown (the
    // control names no page, or none could be made).
    virtual BOOL OnProperties(LPMSG msg, HWND parent, LPCRECT position);
    // The class ids of the control's property pages (what ISpecifyPropertyPages answers and the
    // frame shows); default none.
    virtual const CLSID* GetPropPageIDs(ULONG& count);
    // A verb the base does not know; OLEOBJ_E_INVALIDVERB unless handled.
    virtual HRESULT OnDoVerb(LONG verb, LPMSG msg, HWND parent, LPCRECT position);

    // ---- Keys offered by the container
    // The control's mnemonics: default none.
    virtual void OnGetControlInfo(LPCONTROLINFO info);
    // A key of those mnemonics: default nothing.
    virtual void OnMnemonic(LPMSG msg);

    // ---- Modal dialogs: the container's frame is disabled from the first Pre to the last Post.
    void PreModalDialog(HWND owner = nullptr);
    void PostModalDialog(HWND owner = nullptr);

    // TRUE when the object answers iid (an interface a derived class adds included).
    BOOL ExposesInterface(REFIID iid);

    // ---- Safety (olesafety.cpp)
    // Makes the control answer IObjectSafety from the table (kept by the caller: a static one);
    // null: no IObjectSafety.
    void EnableObjectSafety(const CSafetyTable* table) { m_pSafetyTable = table; }
    // The table of a control safe for scripting through IDispatch and for initialisation through
    // its four persistence interfaces (the property bag, the stream, memory and storage forms).
    static const CSafetyTable& ScriptAndDataSafetyTable();

protected:
    void* GetInterfaceOf(REFIID iid) override;
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    void OnFinalRelease() override;
    // Called after the client site changed (also to null).
    virtual void OnSetClientSite();

    afx_msg void OnPaint();
    afx_msg void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

private:
    HRESULT GetReadyStateProperty(LONG* state);
    HRESULT GetBackColorProperty(LONG* color);
    HRESULT PutBackColorProperty(LONG color);
    HRESULT GetForeColorProperty(LONG* color);
    HRESULT PutForeColorProperty(LONG color);
    HRESULT GetFontProperty(IFontDisp** font);
    HRESULT PutFontProperty(IDispatch* font);
    void GetStockDispatchMap(std::vector<CDispatchMapPart>& parts);
    // The stream form (olestream.cpp): the whole state from the file's position, or the
    // defaults when it does not read; into a file.
    HRESULT LoadStateFrom(CFile& file, const char* what);
    void SaveStateTo(CFile& file);
    HRESULT LoadStream(IStream* stream);
    HRESULT SaveStream(IStream* stream, BOOL clearDirty);
    HRESULT GetControlWindow(HWND* window) const;
    HRESULT SetClientSite(IOleClientSite* site);
    HRESULT InPlaceActivate(HWND parent, LPCRECT position);
    void InPlaceDeactivate();
    HRESULT LoadBag(IPropertyBag* bag, IErrorLog* errorLog);
    HRESULT SaveBag(IPropertyBag* bag, BOOL clearDirty);
    HRESULT InitNewState();
    void FireEventParams(DISPID dispid, DISPPARAMS* params);
    HRESULT GetConnectionPoint(REFIID iid, IConnectionPoint** point);

    struct XOleObject : public CInterfacePart<IOleObject>
    {
        HRESULT SetClientSite(IOleClientSite* site) override;
        HRESULT GetClientSite(IOleClientSite** site) override;
        HRESULT Close(DWORD saveOption) override;
        HRESULT DoVerb(LONG verb, LPMSG msg, IOleClientSite* activeSite, LONG index, HWND parent,
                       LPCRECT position) override;
    } m_xOleObject;
    struct XOleInPlaceObject : public CInterfacePart<IOleInPlaceObject>
    {
        HRESULT GetWindow(HWND* window) override;
        HRESULT InPlaceDeactivate() override;
        HRESULT SetObjectRects(LPCRECT position, LPCRECT clip) override;
    } m_xOleInPlaceObject;
    struct XOleInPlaceActiveObject : public CInterfacePart<IOleInPlaceActiveObject>
    {
        HRESULT GetWindow(HWND* window) override;
        HRESULT TranslateAccelerator(LPMSG msg) override;
    } m_xOleInPlaceActiveObject;
    struct XOleControl : public CInterfacePart<IOleControl>
    {
        HRESULT GetControlInfo(LPCONTROLINFO info) override;
        HRESULT OnMnemonic(LPMSG msg) override;
        HRESULT OnAmbientPropertyChange(DISPID dispid) override;
        HRESULT FreezeEvents(BOOL freeze) override;
    } m_xOleControl;
    struct XViewObject : public CInterfacePart<IViewObject>
    {
        HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, void* targetDevice, HDC targetDc, HDC drawDc,
                     LPCRECTL bounds, LPCRECTL windowBounds, BOOL (*continueProc)(ULONG_PTR),
                     ULONG_PTR continueArg) override;
    } m_xViewObject;
    struct XPersistPropertyBag : public CInterfacePart<IPersistPropertyBag>
    {
        HRESULT GetClassID(CLSID* clsid) override;
        HRESULT InitNew() override;
        HRESULT Load(IPropertyBag* bag, IErrorLog* errorLog) override;
        HRESULT Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;
    } m_xPersistPropertyBag;
    struct XPersistStreamInit : public CInterfacePart<IPersistStreamInit>
    {
        HRESULT GetClassID(CLSID* clsid) override;
        HRESULT IsDirty() override;
        HRESULT Load(IStream* stream) override;
        HRESULT Save(IStream* stream, BOOL clearDirty) override;
        HRESULT GetSizeMax(ULARGE_INTEGER* size) override;
        HRESULT InitNew() override;
    } m_xPersistStreamInit;
    struct XPersistMemory : public CInterfacePart<IPersistMemory>
    {
        HRESULT GetClassID(CLSID* clsid) override;
        HRESULT IsDirty() override;
        HRESULT Load(void* memory, ULONG size) override;
        HRESULT Save(void* memory, BOOL clearDirty, ULONG size) override;
        HRESULT GetSizeMax(ULONG* size) override;
        HRESULT InitNew() override;
    } m_xPersistMemory;
    struct XPersistStorage : public CInterfacePart<IPersistStorage>
    {
        HRESULT GetClassID(CLSID* clsid) override;
        HRESULT IsDirty() override;
        HRESULT InitNew(IStorage* storage) override;
        HRESULT Load(IStorage* storage) override;
        HRESULT Save(IStorage* storage, BOOL sameAsLoad) override;
        HRESULT SaveCompleted(IStorage*) override { return S_OK; }
        HRESULT HandsOffStorage() override { return S_OK; }
    } m_xPersistStorage;
    struct XObjectSafety : public CInterfacePart<IObjectSafety>
    {
        HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
        HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;
    } m_xObjectSafety;
    struct XSpecifyPropertyPages : public CInterfacePart<ISpecifyPropertyPages>
    {
        HRESULT GetPages(CAUUID* pages) override;
    } m_xSpecifyPropertyPages;
    struct XConnPtContainer : public CInterfacePart<IConnectionPointContainer>
    {
        HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;
    } m_xConnPtContainer;
    struct XProvideClassInfo : public CInterfacePart<IProvideClassInfo2>
    {
        HRESULT GetClassInfo(ITypeInfo** info) override;
        HRESULT GetGUID(DWORD kind, GUID* guid) override;
    } m_xProvideClassInfo;

    IOleClientSite* m_pClientSite = nullptr;
    IOleInPlaceFrame* m_pInPlaceFrame = nullptr;
    std::unique_ptr<CConnectionPoint> m_events;
    IID m_iidPrimary{};
    IID m_iidEvents{};
    bool m_hasPrimary = false;
    bool m_hasEvents = false;
    LONG m_lReadyState = READYSTATE_UNINITIALIZED;
    DWORD m_dwMiscStatus = 0;
    DWORD m_dwStockProps = 0;
    const CSafetyTable* m_pSafetyTable = nullptr;
    OLE_COLOR m_clrBackColor = 0x80000000u | COLOR_WINDOW;
    OLE_COLOR m_clrForeColor = 0x80000000u | COLOR_WINDOWTEXT;
    CFontHolder m_font;
    int m_cxExtent = 100;
    int m_cyExtent = 100;
    int m_nFreezeEvents = 0;
    int m_nModalDialogs = 0;
    BOOL m_bModified = FALSE;
    BOOL m_bInPlaceActive = FALSE;
    BOOL m_bInitialized = FALSE;
};

// The class factory of control class T (in the control's library): each object counts in the
// library's module while it lives, so the library stays loaded under it.
template <class T> class COleControlFactory : public CComObjectRoot<IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        CCounted* control = nullptr;
        try {
            control = new CCounted;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
        const HRESULT hr = control->ExternalQueryInterface(iid, object);
        control->InternalRelease();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            g_comModule.Lock();
        else
            g_comModule.Unlock();
        return S_OK;
    }
    // What a class table entry names.
    static HRESULT Create(REFIID iid, void** object)
    {
        return CreateComObject<COleControlFactory<T>>(iid, object);
    }

private:
    class CCounted final : public T
    {
    public:
        CCounted() { g_comModule.Lock(); }
        ~CCounted() override { g_comModule.Unlock(); }
    };
};

#endif
