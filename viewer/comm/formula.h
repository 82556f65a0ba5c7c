// The formula parser of set points: a formula over the operator's input and the unit's tag values
// ("__12*2+%user_input%") evaluated to a floating value, and the tokenizer it stands on, which
// also lists a formula's identifiers for the set-point action.
#ifndef QX_COMM_FORMULA_H
#define QX_COMM_FORMULA_H

#include "archive/collections.h"
#include "archive/cstring.h"
#include "archive/exceptions.h"
#include "archive/object.h"

// Token types of the tokenizer.
enum : int {
    TOKEN_NONE = 0,       // Peek or Next past the last token
    TOKEN_IDENTIFIER = 1, // letters, digits, "_", "%" and "." (an introducing "@" is dropped)
    TOKEN_PERCENT = 2,    // begins with "%": letters, digits, "_", "%"
    TOKEN_INTEGER = 3,
    TOKEN_REAL = 4,
    TOKEN_TEXT = 5,    // between double quotes
    TOKEN_INVALID = 6, // a character no rule takes, or a number that cannot be read
    TOKEN_NEWLINE = 7, // CR LF
    TOKEN_END = 8,
    TOKEN_PLUS = 9,
    TOKEN_MINUS = 10,
    TOKEN_TIMES = 11,
    TOKEN_DIVIDE = 12,
    TOKEN_OPEN = 13,
    TOKEN_CLOSE = 14,
};

struct CToken
{
    int m_type = TOKEN_NONE;
    int m_start = 0;
    int m_end = 0; // the token's last character
    CString m_text;
    union {
        int m_integer; // TOKEN_INTEGER
        double m_real; // TOKEN_REAL
    } m_value{};
};

struct CSymbol
{
    CString m_text;
    int m_type = TOKEN_NONE;
};

// Tokens, symbols and variables live in memory only: an archive of them is refused.
template <> inline void SerializeElements<CToken>(CArchive&, CToken*, INT_PTR)
{
    AfxThrowNotSupportedException();
}
template <> inline void SerializeElements<CSymbol>(CArchive&, CSymbol*, INT_PTR)
{
    AfxThrowNotSupportedException();
}

// A named value of a formula or a message template.
class CFormulaVariable : public CObject
{
public:
    enum EKind : int { integer = 0, floating = 1, text = 2, none = 3 };

    explicit CFormulaVariable(LPCTSTR name = "");
    CFormulaVariable(LPCTSTR name, int value);
    CFormulaVariable(LPCTSTR name, double value);
    CFormulaVariable(LPCTSTR name, LPCTSTR value);
    CFormulaVariable(const CFormulaVariable& other);
    CFormulaVariable& operator=(const CFormulaVariable& other);

    // Kind 0 the integer, kind 1 the floating value, others 0.
    double AsDouble() const;
    // Kind 0 "%d", kind 1 "%f", kind 2 the text, others empty.
    CString AsText() const;

    CString m_name;
    int m_kind = none;
    int m_integer = 0;
    double m_floating = 0.0;
    CString m_text;
};

template <> inline void SerializeElements<CFormulaVariable>(CArchive&, CFormulaVariable*, INT_PTR)
{
    AfxThrowNotSupportedException();
}

using CFormulaVarsList = CList<CFormulaVariable>;

// The tokenizer: a table of operator symbols tried longest first, numbers, names and texts.
class CLexicalAnalyser
{
public:
    CLexicalAnalyser();
    virtual ~CLexicalAnalyser() = default;

    // Keeps the table ordered by decreasing length, so the longest symbol at a place wins.
    void AddSymbol(LPCTSTR text, int type);
    // Replaces the tokens with those of the formula (a TOKEN_END last); the first is current.
    void Tokenize(const CString& formula);
    // The current token, or an empty token of type 0 when none is left.
    CToken Peek() const;
    // The same, and the following token becomes current.
    CToken Next();

    // The user's decimal separator, which reals may be written with beside "." (read from the
    // locale at construction; a separator of more than one character is not taken).
    void SetDecimalSeparator(char separator) { m_decimal = separator; }
    char GetDecimalSeparator() const { return m_decimal; }

protected:
    POSITION m_current = nullptr;
    CArray<CSymbol> m_symbols;
    CList<CToken> m_tokens;
    char m_decimal = '.';

private:
    CToken ReadNumber(const CString& text, int& pos) const;
};

// Evaluates formulas: + - * / and parentheses over integer and real literals, identifiers and
// percent names. Failures are answers (FALSE), never exceptions.
class CFormulaParser : public CLexicalAnalyser
{
public:
    CFormulaParser();

    // TRUE and the value in result; FALSE (result untouched) for a formula that is not one
    // whole expression, names a value the lists lack, divides by zero or gives no finite value.
    BOOL Evaluate(const CString& formula, double& result, const CFormulaVarsList* identifiers,
                  const CFormulaVarsList* percentNames);
    // Adds the text of every identifier at the head of the list (reverse order, repeats kept).
    void CollectVariables(const CString& formula, CStringList& names);

private:
    struct SFailure
    {
    };
    double ParseExpression(int minPrecedence, int depth);
    double ParsePrimary(int depth);

    const CFormulaVarsList* m_identifiers = nullptr;
    const CFormulaVarsList* m_percentNames = nullptr;
};

// The first variable of the list named so (case ignored); TRUE when found.
BOOL FindFormulaVariable(const CFormulaVarsList& list, const CString& name, CFormulaVariable& variable);
// Not empty; letters, digits, "_" and "."; no digit first and no "__".
BOOL IsValidIdentifier(const CString& name);
// The part before the first "." (empty without one).
CString DottedNamePrefix(const CString& name);
// The part after the first "." (the whole name without one).
CString DottedNameSuffix(const CString& name);

#endif
