/*
 * Splits a message template into literal and placeholder tokens, then either checks every
 * placeholder against a variable list or joins the tokens into the filled-in text. Check and
 * Substitute both store the variable list and run Tokenize again first, so the token list always
 * belongs to the last text given. Check adds Validate and lets CParsingError escape to its caller.
 * Substitute skips validation and turns any CException into a return of 0.
 */
#include "comm/template.h"

#include "resstring.h"

IMPLEMENT_DYNAMIC(CParsingError, CException)

namespace {

// Only ASCII letters, digits and the underscore may sit between the percent signs. Any other
// character ends the name, and unless it is the closing '%' the template is refused.
bool IsNameChar(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

} // namespace

CParsingError::CParsingError(int start, int end, LPCTSTR message)
    : m_start(start), m_end(end), m_message(message)
{
}

CParsingError::CParsingError(int start, int end, UINT messageId)
    : m_start(start), m_end(end), m_message(MakeResourceString(messageId))
{
}

int CStringParser::Check(const CString& text, const CFormulaVarsList* variables)
{
    m_variables = variables;
    Tokenize(text);
    Validate();
    return 1;
}

int CStringParser::Substitute(const CString& text, CString& result, const CFormulaVarsList* variables)
{
    m_variables = variables;
    try {
        Tokenize(text);
        CString joined = Join();
        result = joined;
        return 1;
    } catch (CException&) {
        return 0;
    }
}

void CStringParser::Tokenize(const CString& source)
{
    m_tokens.RemoveAll();
    CString text = source;
    text.Trim();
    int length = text.GetLength();
    CString literal;
    int pos = 0;
    while (pos < length) {
        char ch = text[pos];
        // The escape is kept as the two characters "\%", so a literal never begins with '%' and
        // Validate and Join can tell it from a placeholder. Join turns the escape back into '%'.
        if (ch == '\\' && pos + 1 < length && text[pos + 1] == '%') {
            literal += "\\%";
            pos += 2;
            continue;
        }
        if (ch != '%') {
            literal += ch;
            ++pos;
            continue;
        }
        if (!literal.IsEmpty())
            m_tokens.AddTail(literal);
        literal.Empty();
        int open = pos++;
        while (pos < length && IsNameChar(text[pos]))
            ++pos;
        // Refused cases: an opening '%' at the end of the text, a name broken by another
        // character, or "%%" with nothing between. Start and end are positions in the trimmed
        // text.
        if (pos >= length || text[pos] != '%' || pos == open + 1)
            throw CParsingError(open, pos, IDS_TEMPLATE_SYNTAX);
        // For "Value %user_input% saved", open is 6 and pos stops at 17. The 12 characters
        // "%user_input%" become one token between the literals "Value " and " saved".
        CString placeholder = text.Mid(open, pos - open + 1);
        if (placeholder.Find("__") >= 0)
            throw CParsingError(open, pos, IDS_TEMPLATE_SYNTAX);
        m_tokens.AddTail(placeholder);
        ++pos;
    }
    if (!literal.IsEmpty())
        m_tokens.AddTail(literal);
}

void CStringParser::Validate() const
{
    CFormulaVariable variable;
    POSITION pos = m_tokens.GetHeadPosition();
    while (pos != nullptr) {
        const CString& piece = m_tokens.GetNext(pos);
        if (piece.GetLength() < 2 || piece[0] != '%')
            continue;
        if (m_variables == nullptr || !FindFormulaVariable(*m_variables, piece, variable))
            throw CParsingError(0, 0, FormatResourceString(IDS_TEMPLATE_UNKNOWN_NAME, piece));
    }
}

CString CStringParser::Join() const
{
    CString joined;
    CFormulaVariable variable;
    POSITION pos = m_tokens.GetHeadPosition();
    while (pos != nullptr) {
        const CString& piece = m_tokens.GetNext(pos);
        if (piece.GetLength() >= 2 && piece[0] == '%') {
            // An unknown placeholder adds nothing, and so does every placeholder when no list was
            // given.
            if (m_variables != nullptr && FindFormulaVariable(*m_variables, piece, variable))
                joined += variable.AsText();
        } else {
            CString text = piece;
            text.Replace("\\%", "%");
            joined += text;
        }
        // The length is checked after each piece, so a result of exactly kMaxResult characters
        // passes. The throw reaches Substitute's catch before result is assigned, so result keeps
        // its old value.
        if (joined.GetLength() > kMaxResult)
            throw CParsingError(0, 0, IDS_TEMPLATE_SYNTAX);
    }
    return joined;
}
