// Local lists and choice lists, two attribute lists on CHyperListFmt.
//  - A local list belongs to the form's frame object: the form's own variables, which exist
//    only while the form runs. Bind reserves a block of temporary ids in the data server and
//    makes one variable per entry at base + entry id; Unbind removes them again.
//  - A choice list belongs to combo box and radio objects: texts offered to the user, each with
//    the value it stands for.
#ifndef QX_MODEL_LOCALLISTS_H
#define QX_MODEL_LOCALLISTS_H

#include "model/listfmt.h"

class IHyperRunView;
class IHyperServer;

// Store mask of local variables.
constexpr DWORD kLocalStoreMask = 0x80000000u;

class CLocalOb : public CObject
{
    DECLARE_DYNCREATE(CLocalOb)
public:
    CLocalOb();
    ~CLocalOb() override;

    // Record (no version tag): id, type (DWORD), name, value (archive strings), keep flag (BYTE).
    void Serialize(CArchive& ar) override;
    virtual void CopyFrom(const CLocalOb& other);
    // Every field equal; texts compared with case.
    virtual BOOL IsEqual(const CLocalOb& other) const;

    LONG m_id = 0;   // relative to the block's base
    LONG m_type = 0; // a variable type of the data server
    CString m_name;
    CString m_value; // the initial value, and the captured one
    BYTE m_keep = 0; // capture the variable's value back
};

// The record is that of CHyperListFmt; loading empties the list first.
class CLocalFmt : public CHyperListOf<CLocalOb>
{
    DECLARE_DYNCREATE(CLocalFmt)
public:
    CLocalFmt();
    // A block still bound stays with the server, which removes it when it goes.
    ~CLocalFmt() override;

    // Makes the variables exist in the view's data server. TRUE when done, when the list is
    // empty, when the view has no server or when the list is already bound. FALSE, unbound and
    // with nothing made, when an entry id lies outside 0 to count - 1 or is listed twice, or no
    // block of ids is free; FALSE, bound, when an entry has a type the server cannot make (the
    // entries before it stay made). The view's frame object gets the block's base.
    virtual BOOL Bind(IHyperRunView* view, BOOL reset);
    // Releases the block and removes the entries' variables; TRUE.
    virtual BOOL Unbind();
    // Copies back the values of the kept entries whose variable changed in the server's
    // current update; TRUE when any was copied.
    virtual BOOL CaptureChangedValues();

    BOOL IsBound() const { return m_server != nullptr; }
    WORD GetBase() const { return m_base; }

private:
    BOOL HasValidIds() const;

    IHyperRunView* m_view = nullptr;
    IHyperServer* m_server = nullptr;
    WORD m_base = 0;
};

class CChoiceOb : public CObject
{
    DECLARE_DYNCREATE(CChoiceOb)
public:
    CChoiceOb();
    ~CChoiceOb() override;

    // Record (no version tag): text (archive string), value (DWORD).
    void Serialize(CArchive& ar) override;
    virtual void CopyFrom(const CChoiceOb& other);
    // Text compared with case, and value.
    virtual BOOL IsEqual(const CChoiceOb& other) const;

    CString m_text;
    LONG m_value = 0;
};

// The record is that of CHyperListFmt; loading empties the list first.
class CChoiceFmt : public CHyperListOf<CChoiceOb>
{
    DECLARE_DYNCREATE(CChoiceFmt)
public:
    CChoiceFmt();
    ~CChoiceFmt() override;
};

#endif
