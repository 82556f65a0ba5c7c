// The scriptable bases of every form object, page and frame: an automation object, and one with
// a name and the view that shows it. This floor holds what property values, event scripts and
// local lists need of them; the object base of the form objects grows on top.
#ifndef QX_MODEL_BASEOB_H
#define QX_MODEL_BASEOB_H

#include "archive/cstring.h"
#include "com/cmdtarget.h"

class IHyperRunView;
class IHyperServer;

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
