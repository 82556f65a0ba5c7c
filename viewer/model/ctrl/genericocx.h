// CGenericOcx: the form object of a hosted control named by its class id. It keeps the class
// id, the control's saved state, one event script per control event and a few texts; at form
// start it creates the control in the view through a CGenericWnd, and it runs the script bound
// to each event the control fires. Only classes the component registry names as in-process
// servers are ever created: any other class id leaves the object without window, drawing its
// imitation.
#ifndef QX_MODEL_CTRL_GENERICOCX_H
#define QX_MODEL_CTRL_GENERICOCX_H

#include "model/basicrun.h"
#include "model/ctrl/hyperocx.h"

#include <memory>
#include <vector>

class CGenericOcx;

// The window object that carries one hosted control; plain window handling.
class CGenericWnd : public CWnd
{
    DECLARE_DYNAMIC(CGenericWnd)
public:
    explicit CGenericWnd(CGenericOcx* owner) : m_owner(owner) {}

    CGenericOcx* m_owner;
};

class CGenericOcx : public CHyperOcx
{
    DECLARE_SERIAL(CGenericOcx)
public:
    // The record version this class writes.
    enum { kVersion = 3 };

    CGenericOcx();
    ~CGenericOcx() override;

    // The CHyperOcx record, then version tag 3: class id; the back-colour dispid, the script
    // count (signed WORD) and the scripts (v >= 1); BackColor, type name, second text (v >= 2);
    // third text (v >= 3).
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    // Event script i is bound with caption 27392 + i.
    void BindScripts() override;
    // Form start creates the control window; form end destroys it and resets the scripts.
    void RegisterName(BOOL remove) override;
    // Runs the script of the control event (an AFX_EVENT) under the data server's lock.
    void Execute(UINT controlId, LPARAM notification) override;
    void GetScriptList(CScriptList& list) override;
    CString GetTypeName() const override;
    BOOL IsExternalControl() const override { return TRUE; }
    CString MakeShortClassName() const override;
    // Nothing moves a live control while the view is in edit mode.
    void SetRect(const RECT& rect) override;
    BOOL UsesControlDispatch() const override { return m_useControlDispatch; }
    // The hosted control's dispatch when the object hands it out, else the object's own.
    LPDISPATCH GetObjectDispatch(BOOL addRef) override;
    // Also sets the control's colour property (when it has one) and saves its state.
    COLORREF SetBackColor(COLORREF color) override;
    BOOL CopyLogFont(LOGFONT&, BOOL) override { return FALSE; }
    BOOL GetForeColor(COLORREF&) override { return FALSE; }
    // Creates the control by class id with its saved state; FALSE (and no window) when it
    // cannot be created.
    BOOL CreateWnd(DWORD clearBits, DWORD setBits) override;
    BOOL PaintsItself() override { return m_paintsItself; }
    // Tab stop and group with WS_CHILD and WS_VISIBLE.
    DWORD GetWndStyle() override;
    CWnd* CreateControlWnd() override { return new CGenericWnd(this); }

    // Currency, date, variant, decimal, the 1-byte, 8-byte and machine integers and the string
    // pointers.
    virtual BOOL IsSpecialVarType(VARTYPE type);

    CBasicRun* GetScript(size_t index) const { return m_scripts[index].get(); }
    size_t GetScriptCount() const { return m_scripts.size(); }
    // A new event script for the control event dispid (never 0), appended.
    CBasicRun* AddScript(DISPID dispid, LPCTSTR caption, LPCTSTR declaration, LPCTSTR text);
    // No event scripts any more (a record of another form replaces them).
    void DeleteScripts()
    {
        m_scripts.clear();
        m_scriptCount = -1;
    }

    CLSID m_clsid{};
    // The control's property that follows the object's BackColor; 0: none.
    DISPID m_backColorDispid = 0;
    // The record's script count: -1 when there are none.
    SHORT m_scriptCount = -1;
    CString m_typeName;
    CString m_secondText;
    CString m_thirdText;
    // Scripts reach the control's own dispatch instead of the object's.
    BOOL m_useControlDispatch = TRUE;
    BOOL m_paintsItself = FALSE;

private:
    // The control's property as VT_I4; FALSE when it cannot be read.
    BOOL GetControlProperty(DISPID dispid, LONG& value);
    BOOL SetControlProperty(DISPID dispid, LONG value);

    std::vector<std::unique_ptr<CBasicRun>> m_scripts;
};

#endif
