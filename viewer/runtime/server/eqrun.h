// Equations of form objects: a minimum or maximum that is a constant or the object's data
// variable, optionally negated ("$", "-$", "-12.5"). CEqRun keeps the text (stored in the form
// file) and a short list of nodes that it evaluates against a variable.
#ifndef QX_RUNTIME_SERVER_EQRUN_H
#define QX_RUNTIME_SERVER_EQRUN_H

#include "model/services/server.h"

#include "archive/archive.h"
#include "archive/collections.h"

// One step of an equation.
class CEqNode : public CObject
{
    DECLARE_DYNAMIC(CEqNode)
public:
    enum : WORD {
        kVariable = 0, // the result becomes the variable's value
        kNumber = 1,   // the result becomes the number
        kNegate = 2,   // the result changes its sign
    };
    CEqNode(WORD kind, double number) : m_kind(kind), m_number(number) {}

    WORD m_kind;
    double m_number; // kNumber only
};

// The nodes of an equation, in order; owns them.
class CEqStack : public CObList
{
    DECLARE_DYNAMIC(CEqStack)
public:
    CEqStack() = default;
    ~CEqStack() override;
    CEqStack(const CEqStack&) = delete;
    CEqStack& operator=(const CEqStack&) = delete;

    // Deletes every node, from the tail.
    void DeleteAll();
};

class CEqRun : public CObject
{
    DECLARE_SERIAL(CEqRun)
public:
    // The text "$", not parsed: no nodes until the equation is loaded or parsed.
    CEqRun();
    // Keeps the text and parses it.
    explicit CEqRun(LPCTSTR text);
    ~CEqRun() override;

    // The text as a framework string; loading parses it.
    void Serialize(CArchive& ar) override;
    // Rebuilds the nodes from the text: an optional '-', then '$' (the rest ignored) or the
    // number the C runtime reads there (0 when none; no blanks skipped before a '$'). TRUE when
    // a node was added (FALSE only for the empty text).
    BOOL Parse();
    // The nodes in order from 0: the variable's double (0 without one), the number, negation.
    double EvaluateDouble(IVarGet* variable) const;
    // The same over the variable's long, rounded as floor(x + 0.5) and kept within a long.
    LONG EvaluateLong(IVarGet* variable) const;
    // TRUE unless the text is "#".
    static BOOL IsNotHash(LPCTSTR text);

    const CString& GetText() const { return m_text; }
    // Keeps the text and parses it.
    void SetText(LPCTSTR text);
    const CEqStack& GetNodes() const { return m_nodes; }

private:
    double Evaluate(IVarGet* variable, bool asLong) const;

    CString m_text = "$";
    CEqStack m_nodes;
};

// The text of an equation made from the text, as a graph stores a limit after zooming: the
// equation keeps its text as given (none gives the empty text).
CString MakeEquationText(LPCTSTR text);

#endif
