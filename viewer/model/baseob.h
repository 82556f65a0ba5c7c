// The scriptable bases of every form object, page and frame: an automation object that scripts
// reach by name, and one with a name and the view that shows it. The operations that the view
// calls on every object are declared here with their neutral answers; the object base
// (object/hyperob.h), the page and the frame give them their behaviour.
#ifndef QX_MODEL_BASEOB_H
#define QX_MODEL_BASEOB_H

#include "archive/collections.h"
#include "archive/cstring.h"
#include "com/cmdtarget.h"
#include "gdi/geometry.h"

#include <vector>

class CBasicRun;
class CDC;
class CExtLF;
class IHyperRunView;
class IHyperServer;

// Type name of a form object class without a name of its own.
constexpr UINT IDS_DEFAULT_TYPENAME = 60446;

// One entry of an object's script list: a slot, its caption id and the result type of the
// procedure the script generator makes of it (VT_VOID: a Sub; VT_I4: a Function).
struct CScriptListEntry
{
    CBasicRun* script;
    UINT captionId;
    VARTYPE resultType;
};
using CScriptList = std::vector<CScriptListEntry>;

// Automation base of everything a form script reaches by name.
class CHyperVBPSOb : public CCmdTarget
{
    DECLARE_SERIAL(CHyperVBPSOb)
public:
    CHyperVBPSOb();
    ~CHyperVBPSOb() override;

    virtual CString GetName() const;
    // The page object answers its form name.
    virtual CString GetFormName() const;
    virtual void SetSelected(BOOL selected);
    virtual void OnCommand(UINT commandId);
    // Repaints the object; with recalculate its geometry is brought up to date first.
    virtual void Invalidate(int recalculate, CDC* dc);
    virtual BOOL GetPageRect(CRect& rect);
    virtual BOOL GetScreenRect(CRect& rect);
    // White.
    virtual COLORREF GetPageColor();
    virtual const CExtLF* GetPageFont();
};

class CHyperBaseOb : public CHyperVBPSOb
{
    DECLARE_SERIAL(CHyperBaseOb)
public:
    enum { DISPID_CODE = -100 };
    // What GetCategory answers.
    enum { CategoryObject = 0, CategoryPage = 1, CategoryFrame = 2 };

    CHyperBaseOb();
    ~CHyperBaseOb() override;

    CString GetName() const override;
    void SetSelected(BOOL selected) override;

    virtual void CopyFrom(const CHyperBaseOb* other);
    // The update pass: TRUE when what the object shows changed.
    virtual BOOL PumpData(int flag);
    // TRUE when the object had data to clear (the view repaints it).
    virtual BOOL ClearData();
    virtual void BindScripts();
    // Takes over state from another object of the same class; TRUE when it did.
    virtual BOOL ExchangeState(CHyperBaseOb* other);
    // Enters the object's name in its view, or removes it (and resets the scripts).
    virtual void RegisterName(BOOL remove);
    // A notification of the object's control window (control id, code) or an event of a
    // hosted control (control id, event record).
    virtual void Execute(UINT controlId, LPARAM notification);
    // Appends the object's scripts for the script generator.
    virtual void GetScriptList(CScriptList& list);
    // The first line of a string resource, else of string 60446; empty when neither loads.
    virtual CString GetResourceText(UINT id) const;
    virtual CString GetTypeName() const;
    // Names the object: the base when the number is negative, else the base followed by the
    // number; returns the number (no uniqueness test at this level).
    virtual int MakeUniqueName(LPCTSTR base, int number);
    // Appends the objects this one owns (pictures) to the array.
    virtual void CollectSubObjects(CObArray& objects);
    virtual int GetCategory() const;
    // TRUE in the viewer's wrappers of hosted data-bound controls.
    virtual BOOL IsExternalControl() const;
    virtual IHyperRunView* GetOwner() const;
    virtual void SetOwner(IHyperRunView* view);
    // The owner's data server, none without one.
    virtual IHyperServer* GetServer() const;
    // The base of relative variable ids: the frame object's, 0 without a frame.
    virtual UINT GetVariableBase() const;

    HRESULT GetCode(BSTR* code);
    HRESULT SetCode(BSTR code);

    LONG m_reserved = 0;
    BOOL m_selected = FALSE;
    IHyperRunView* m_owner = nullptr; // not owned
    // What form scripts call the object and the view's name map holds (automation `Code`).
    CString m_name;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
};

#endif
