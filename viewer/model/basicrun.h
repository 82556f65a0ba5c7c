// CBasicRun: one scriptable slot of a form object. It holds a property value (a constant), an
// event script (a VBScript procedure body), a reference to a data-server variable or a built-in
// command of the data server. At form start Bind ties it to its owner and caption; the view's
// script generator turns each script into a procedure, which runs through the script host.
#ifndef QX_MODEL_BASICRUN_H
#define QX_MODEL_BASICRUN_H

#include "archive/archive.h"
#include "archive/collections.h"
#include "com/dispatch.h"

class CHyperBaseOb;
class IHyperRunView;
class IVarGet;

// Kinds of a slot; any other value is a data-server variable id.
enum : LONG {
    BASICRUN_CONSTANT = 0,
    BASICRUN_SCRIPT = -1,
    BASICRUN_NONE = -2,
};
// Kinds with these upper 16 bits are built-in commands; the id is in the lower 16 bits.
constexpr DWORD kBasicRunCommandBits = 0xFFFE0000u;
// Ends a record from version 2 on.
constexpr DWORD kBasicRunEndMarker = 0xA5A5A5A5u;

// Caption ids of the script slots of a form object (the declaration of caption n is string n+1).
enum : UINT {
    IDS_SCRIPT_INITIALIZE = 27262,
    IDS_SCRIPT_PUMPDATA = 27256,
    IDS_SCRIPT_CLICK = 27257,
    IDS_SCRIPT_CHANGE = 27258,
    IDS_SCRIPT_ENABLE = 27149,
    IDS_SCRIPT_VISIBLE = 27150,
    IDS_SCRIPT_DBLCLICK = 27432,
    IDS_SCRIPT_MOUSEDOWN = 27434,
    IDS_SCRIPT_MOUSEMOVE = 27436,
    IDS_SCRIPT_MOUSEUP = 27438,
    IDS_SCRIPT_DRAGOVER = 27466,
    IDS_SCRIPT_DROP = 27468,
    // Captions of hosted controls' events: 27391 followed by the event's own name.
    IDS_CONTROL_EVENT_PREFIX = 27391,
    IDS_CONTROL_EVENT_FIRST = 27392,
    IDS_CONTROL_EVENT_LAST = 27423,
    // Shown for a slot that has nothing to show.
    IDS_SCRIPT_NOTHING = 26625,
};

// Longest text a script result gives as text.
constexpr int kMaxScriptResultText = 240;

class CBasicRun : public CObject
{
    DECLARE_DYNAMIC(CBasicRun)
public:
    // A constant "0.0".
    CBasicRun();
    ~CBasicRun() override;

    // Record (current version 2): version tag, kind (DWORD), text (archive string); behind a
    // tag the declared flag (int) and, when it is set, caption and declaration (archive
    // strings); version 1 then a WORD; version 2 on, whatever comes up to the end marker
    // 0xA5A5A5A5. Stores version 2 with the WORD 0 and the marker.
    void Serialize(CArchive& ar) override;

    virtual LONG GetLong(DISPPARAMS* args);
    virtual double GetDouble(DISPPARAMS* args);
    virtual CString GetText(LPCTSTR format, DISPPARAMS* args);
    // TRUE unless there is something to run: a script whose text is not blank (and, for the
    // event script of a hosted control, whose caption is a name and whose declaration an
    // argument list), or a command with a non-zero id.
    virtual BOOL IsEmpty() const;
    virtual CString GetDisplayText(IHyperRunView* view) const;
    // Runs a script or command; TRUE. A script error throws the not-supported exception.
    virtual BOOL Run(DISPPARAMS* args);
    // Kind, text, declared flag, caption and declaration all equal.
    virtual BOOL IsEqual(const CBasicRun& other) const;
    virtual BOOL IsDifferent(const CBasicRun& other) const { return !IsEqual(other); }

    // Sets kind and text (none means "0.0"); a constant parses its text at once.
    void SetText(LONG kind, LPCTSTR text);
    // A script with the text (none means empty).
    void SetScriptText(LPCTSTR text);
    // Forgets the owner and the variable.
    void Reset();
    void CopyFrom(const CBasicRun& other);
    // Ties the slot to its owner at form start: parses a constant, names a script's procedure,
    // finds a variable.
    void Bind(CHyperBaseOb* owner, UINT captionId, int scriptIndex);
    // Runs the bound procedure and gives its result; an empty VARIANT when there is nothing to
    // run or no script context. A script error throws the not-supported exception.
    VARIANT Evaluate(DISPPARAMS* args);
    // The event text of the slot: string 27391 and the event name for a hosted control's event,
    // empty for ids 0, -1 and -2, else the string of the id.
    CString GetCaption(UINT captionId) const;
    // The argument list of the generated procedure: the declaration (or string id + 1 when it
    // begins with "*") without "ByVal " and without " As " and its type name. Empty when the
    // result is not an argument list.
    CString GetDeclaration(UINT captionId) const;

    BOOL IsCommand() const { return (DWORD(m_kind) & 0xFFFF0000u) == kBasicRunCommandBits; }
    UINT GetCommandId() const { return UINT(DWORD(m_kind) & 0xFFFFu); }

    CHyperBaseOb* m_owner = nullptr; // set by Bind, not persisted
    CString m_procedureName;         // not persisted
    IVarGet* m_variable = nullptr;   // not persisted, not owned
    LONG m_kind = BASICRUN_CONSTANT;
    CString m_text;
    LONG m_declared = 0;
    CString m_caption;
    CString m_declaration;
    double m_constantDouble = 0.0; // parsed from a constant's text
    LONG m_constantLong = 0;

private:
    void ParseConstant();
    BOOL HasSafeHeading() const;
    BOOL IsNegated() const;
};

// Owned CBasicRun pointers; emptying or destroying the array deletes them.
class CBasicArray : public CPtrArray
{
    DECLARE_DYNAMIC(CBasicArray)
public:
    CBasicArray();
    ~CBasicArray() override;
    CBasicArray(const CBasicArray&) = delete;
    CBasicArray& operator=(const CBasicArray&) = delete;

    CBasicRun* GetRun(INT_PTR index) const { return static_cast<CBasicRun*>(GetAt(index)); }
    // Deletes every element and empties the array.
    void RemoveAll();
};

#endif
