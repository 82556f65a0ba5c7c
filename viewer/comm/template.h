// Message templates of set points: a text with placeholders between percent signs
// ("Value %user_input% saved") checked against the known variables and filled in from them.
#ifndef QX_COMM_TEMPLATE_H
#define QX_COMM_TEMPLATE_H

#include "archive/collections.h"
#include "archive/cstring.h"
#include "archive/exceptions.h"
#include "comm/formula.h"

// Strings of the viewer's bundle that the parser reports with.
enum : UINT {
    IDS_TEMPLATE_SYNTAX = 3016,      // a placeholder that is not closed, empty, or holds "__"
    IDS_TEMPLATE_UNKNOWN_NAME = 3017 // %1 the placeholder no variable answers
};

// A template the parser refuses: where (character positions of the trimmed text) and why.
class CParsingError : public CException
{
    DECLARE_DYNAMIC(CParsingError)
public:
    CParsingError(int start, int end, LPCTSTR message);
    CParsingError(int start, int end, UINT messageId);
    CString GetErrorText() const override { return m_message; }

    int m_start;
    int m_end;
    CString m_message;
};

class CStringParser
{
public:
    virtual ~CStringParser() = default;

    // 1 when every placeholder is well formed and known; else throws CParsingError.
    int Check(const CString& text, const CFormulaVarsList* variables);
    // 1 and the filled-in text in result; 0 (result unchanged) when the text is malformed or
    // the filled-in text would pass kMaxResult. Unknown placeholders give nothing.
    int Substitute(const CString& text, CString& result, const CFormulaVarsList* variables);

    // The pieces of the last text parsed: placeholders with their percent signs, and literals.
    const CStringList& GetTokens() const { return m_tokens; }

    // A filled-in text longer than this is refused: repeated placeholders of long values
    // would otherwise make a text of any size.
    static constexpr int kMaxResult = 64 * 1024;

private:
    void Tokenize(const CString& text);
    void Validate() const;
    CString Join() const;

    const CFormulaVarsList* m_variables = nullptr;
    CStringList m_tokens;
};

#endif
