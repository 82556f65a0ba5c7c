// Equations: the text, its nodes and their value.
#include "server/eqrun.h"

#include "model/numtext.h"

#include <cmath>

IMPLEMENT_DYNAMIC(CEqNode, CObject)
IMPLEMENT_DYNAMIC(CEqStack, CObList)

CEqStack::~CEqStack()
{
    // The list holds raw node pointers that the stack owns, so every node is deleted here before
    // the list itself goes.
    DeleteAll();
}

void CEqStack::DeleteAll()
{
    while (!IsEmpty())
        delete static_cast<CEqNode*>(RemoveTail());
}

IMPLEMENT_SERIAL(CEqRun, CObject, 0)

CEqRun::CEqRun() = default;

// A null text becomes the empty text, for which Parse adds no node, so this equation evaluates to
// 0.
CEqRun::CEqRun(LPCTSTR text) : m_text(text ? text : "")
{
    Parse();
}

CEqRun::~CEqRun() = default;

void CEqRun::SetText(LPCTSTR text)
{
    m_text = text ? text : "";
    Parse();
}

void CEqRun::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_text;
    } else {
        ar >> m_text;
        // Only loading parses, because only loading replaces the text; storing leaves the nodes as
        // they were.
        Parse();
    }
}

BOOL CEqRun::Parse()
{
    // The old nodes go first, so an empty text leaves no nodes rather than the previous
    // equation's.
    m_nodes.DeleteAll();
    const char* p = m_text.GetString();
    if (*p == '\0')
        return FALSE;
    // For "-12.5" this skips the sign, adds a number node 12.5 and then a negate node, so
    // evaluation gives -12.5; "-$" gives the variable node, then negate.
    const bool negate = *p == '-';
    if (negate)
        ++p;
    if (*p == '$')
        m_nodes.AddTail(new CEqNode(CEqNode::kVariable, 0));
    else
        m_nodes.AddTail(new CEqNode(CEqNode::kNumber, *p ? ParseDouble(p) : 0.0));
    if (negate)
        m_nodes.AddTail(new CEqNode(CEqNode::kNegate, 0));
    return TRUE;
}

double CEqRun::Evaluate(IVarGet* variable, bool asLong) const
{
    double result = 0;
    // Nodes apply in list order: variable and number nodes replace the running result and negate
    // flips its sign, so "-$" over a value of 3 gives 3, then -3.
    for (POSITION position = m_nodes.GetHeadPosition(); position != nullptr;) {
        const auto* node = static_cast<const CEqNode*>(m_nodes.GetNext(position));
        switch (node->m_kind) {
        case CEqNode::kVariable:
            result = variable == nullptr ? 0.0 : asLong ? double(variable->GetLong()) : variable->GetDouble();
            break;
        case CEqNode::kNumber:
            result = node->m_number;
            break;
        case CEqNode::kNegate:
            result = -result;
            break;
        default:
            break;
        }
    }
    return result;
}

double CEqRun::EvaluateDouble(IVarGet* variable) const
{
    return Evaluate(variable, false);
}

LONG CEqRun::EvaluateLong(IVarGet* variable) const
{
    // Rounding is floor(x + 0.5), so 2.5 gives 3 and -2.5 gives -2.
    return ClampDoubleToLong(std::floor(Evaluate(variable, true) + 0.5));
}

BOOL CEqRun::IsNotHash(LPCTSTR text)
{
    // Only the exact text "#" gives FALSE; null, any other first character and "#x" all give TRUE.
    return text == nullptr || text[0] != '#' || text[1] != '\0';
}

CString MakeEquationText(LPCTSTR text)
{
    // Parsing never changes the stored text, so the result equals the input, and null gives the
    // empty text.
    return CEqRun(text).GetText();
}
