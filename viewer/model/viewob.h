// CHyperViewOb: the page object of a form view. It holds the page's settings (colour, scroll
// size, print scale, font, record mode, 3D look), its scripts and events, its layer list, and
// the page as form scripts see it: open or find another form, pump data, record, cancel, show
// and hide layers.
//
// Files: viewob.cpp (data, record, copies, scripts, events), viewobdispatch.cpp (automation).
#ifndef QX_MODEL_VIEWOB_H
#define QX_MODEL_VIEWOB_H

#include "model/baseob.h"
#include "model/basicrun.h"
#include "model/extlf.h"
#include "model/layers.h"
#include "model/services/runview.h"

#include "com/variant.h"

#include <memory>

// String ids of the page.
enum : UINT {
    IDS_PAGE_TYPENAME = 26688,
    IDS_SCRIPT_TERMINATE = 27263,
    IDS_SCRIPT_DECLARATIONS = 27286,
    IDS_SCRIPT_DRAGENTER = 27470,
};

class CHyperViewOb : public CHyperBaseOb
{
    DECLARE_SERIAL(CHyperViewOb)
public:
    // Automation ids of the page.
    enum {
        DISPID_ISFORMOPEN = 1281,
        DISPID_FORMFIND = 1282,
        DISPID_ONUPDATERESIZE = 1283,
        DISPID_ONUPDATE = 1284,
        DISPID_PUMPDATA = 1285,
        DISPID_GUIEVENT = 1286,
        DISPID_RECORD = 1287,
        DISPID_CANCEL = 1288,
        DISPID_OPENDOC = 1289,
        DISPID_AUTORECORD = 1290,
        DISPID_REPORTLOCK = 1291,
        DISPID_PRINTSCALE = 1292,
        DISPID_CURSORPOINTER = 1293,
        DISPID_HELPCONTEXTID = 1294,
        DISPID_SCROLLBARS = 1295,
        DISPID_SCROLLWIDTH = 1296,
        DISPID_SCROLLHEIGHT = 1297,
        DISPID_TOOLTIPTEXT = 1298,
        DISPID_LAYER = 1299,
        DISPID_RUNINITIALIZE = 1300,
        DISPID_RUNTERMINATE = 1301,
        DISPID_RUNCLICK = 1302,
        DISPID_TAG = 1303,
    };
    // The record version this class writes.
    enum { kVersion = 4 };
    // Flags of the Layer property: bit 0 the visible state, this bit the layer's flag alone.
    enum { kLayerFlagOnly = 0x8000 };

    CHyperViewOb();
    ~CHyperViewOb() override;

    // ---- Record and copies
    // Record (version 4): colour, record mode, report lock, print scale, 3D look; version 1 on
    // the scroll bars, width and height; version 2 on the Initialize, Terminate, Click and
    // declarations scripts, font, cursor, tool tip, help id and form name; version 3 on the
    // layer list; version 4 on the tag text and the mouse and drag scripts behind a BYTE each.
    // Without a tag: the colour, then the other settings behind their markers. A page read
    // behind a tag always ends with at least one layer.
    void Serialize(CArchive& ar) override;
    virtual void SerializeBody(CArchive& ar);
    // Every member, the layer list as a copy of its own, and the owner.
    void CopyFrom(const CHyperBaseOb* other) override;
    virtual CHyperViewOb* Clone();

    // ---- The page in its view
    CString GetFormName() const override;
    CString GetTypeName() const override;
    int GetCategory() const override;
    // The view, the type name as the page's name, and a layer list with one layer when the
    // page has none.
    void SetOwner(IHyperRunView* view) override;
    // The whole view window is repainted; a DC given is prepared by the view.
    void Invalidate(int recalculate, CDC* dc) override;
    // Binds the event scripts; the declarations are not bound.
    void BindScripts() override;
    // At form end the event scripts are reset.
    void RegisterName(BOOL remove) override;
    void GetScriptList(CScriptList& list) override;
    // A new empty layer list in place of the page's.
    CLayerFmt& CreateLayerList();
    // None until the page is attached to its view or read from a file.
    CLayerFmt* GetLayerList() const { return m_layers.get(); }
    // The page's colour; the system's button face for -1.
    virtual COLORREF GetColor() const;
    COLORREF GetPageColor() override { return GetColor(); }
    const CExtLF* GetPageFont() override { return &m_font; }

    // ---- Events: each runs its script through the view; x and y relative to the page
    // TRUE when the Click script ran.
    virtual BOOL OnClick();
    virtual void OnDblClick();
    virtual void OnMouseMove(int button, UINT shift, int x, int y);
    virtual void OnMouseDown(int button, UINT shift, int x, int y);
    virtual void OnMouseUp(int button, UINT shift, int x, int y);
    // The script sees and may change the drop effect; TRUE when it is not 0.
    virtual BOOL OnDragOver(COleDataObject* data, DWORD keyState, int x, int y);
    // TRUE when the Drop script is not empty.
    virtual BOOL OnDrop(COleDataObject* data, int x, int y, DROPEFFECT effect);
    virtual void OnDragEnter(int x, int y, LONG value);

    // ---- Layers shown and hidden by name (the Layer property)
    // The visible flag of the layer of that name; FALSE when there is none.
    BOOL IsLayerShown(LPCTSTR name) const;
    // Bit 0 of the flags is the layer's new visible state. Unless kLayerFlagOnly is set (or
    // the view has no window yet), every object whose visibility changes by it is shown or
    // hidden as setting its Visible property does.
    void ShowLayer(LPCTSTR name, LONG flags);

    // ---- Members
    LONG m_autoRecord = 2;
    LONG m_reportLock = 0;
    double m_printScale = 1.0;
    LONG m_scrollBars = 0;
    LONG m_scrollWidth = 650;  // logical units; a WORD in the record
    LONG m_scrollHeight = 800; // logical units; a WORD in the record
    COLORREF m_color = COLORREF(-1);
    // Non-zero: window-backed objects keep the system's three-dimensional look.
    LONG m_look3D = 0xFFFF;
    CBasicRun m_initialize;
    CBasicRun m_terminate;
    CBasicRun m_click;
    CBasicRun m_declarations;
    CExtLF m_font;
    LONG m_cursor = 0;
    CString m_toolTip;
    LONG m_helpContext = 0;
    CString m_formName;
    CString m_tagText;
    VARIANT m_tagValue;
    CBasicRun m_dblClick;
    CBasicRun m_mouseDown;
    CBasicRun m_mouseMove;
    CBasicRun m_mouseUp;
    CBasicRun m_dragOver;
    CBasicRun m_drop;
    CBasicRun m_dragEnter;

protected:
    // The page's layer list as a new empty one; a viewer's page makes its own kind.
    virtual CLayerFmt* NewLayerList() const { return new CLayerFmt; }

    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    // The event scripts that form start binds and form end resets.
    std::vector<std::pair<CBasicRun*, UINT>> EventScripts();
    // The view's update pass and a repaint of the page.
    void OnUpdate();
    void OnUpdateResize() { OnUpdate(); }

    // Automation (viewobdispatch.cpp).
    HRESULT DispIsFormOpen(BSTR name, bool* open);
    HRESULT DispFormFind(BSTR name, IDispatch** page);
    HRESULT DispOnUpdate();
    HRESULT DispPumpData();
    HRESULT DispGUIEvent();
    HRESULT DispRecord();
    HRESULT DispCancel();
    HRESULT DispOpenDoc(BSTR path);
    HRESULT GetFont(BSTR* font);
    HRESULT SetFont(BSTR font);
    HRESULT GetLayer(BSTR name, bool* visible);
    HRESULT SetLayer(BSTR name, LONG flags);
    HRESULT GetTag(VARIANT* tag);
    HRESULT SetTag(VARIANT tag);
    // Runs the script through the view, without arguments.
    HRESULT RunPageScript(CBasicRun& script);
    HRESULT DispRunInitialize();
    HRESULT DispRunTerminate();
    HRESULT DispRunClick();
    // The page of that form name (case ignored) among the application's live form views.
    static CHyperViewOb* FindForm(const CString& name);

    std::unique_ptr<CLayerFmt> m_layers;
};

#endif
