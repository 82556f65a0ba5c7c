/*
 * Evaluates arithmetic formulas over named variables. CLexicalAnalyser turns a formula into a
 * token list ending in TOKEN_END; it reads numbers with either '.' or the user's decimal sign and
 * matches registered symbols longest first. CFormulaParser registers the four operators and
 * parentheses, then parses by precedence climbing over Peek and Next. Identifiers and %-names are
 * looked up case-insensitively in two lists the caller passes. Any error is thrown inside as
 * SFailure and turned into FALSE by Evaluate.
 */
#include "comm/formula.h"

#include "textutil.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// Formulas come from forms: parentheses nested deeper than this are refused, not recursed into.
constexpr int kMaxNesting = 200;

bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// ASCII only: letters outside a-z and A-Z do not count for identifiers or word symbols.
bool IsLetter(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

bool IsAlnum(char ch)
{
    return IsLetter(ch) || IsDigit(ch);
}

// Falls back to '.' when the locale's separator is empty or longer than one character.
char UserDecimalSeparator()
{
    CString separator = GetLocaleText(LOCALE_SDECIMAL);
    return separator.GetLength() == 1 ? separator[0] : '.';
}

} // namespace

CFormulaVariable::CFormulaVariable(LPCTSTR name) : m_name(name) {}

CFormulaVariable::CFormulaVariable(LPCTSTR name, int value) : m_name(name), m_kind(integer), m_integer(value)
{
}

CFormulaVariable::CFormulaVariable(LPCTSTR name, double value)
    : m_name(name), m_kind(floating), m_floating(value)
{
}

CFormulaVariable::CFormulaVariable(LPCTSTR name, LPCTSTR value) : m_name(name), m_kind(text), m_text(value) {}

CFormulaVariable::CFormulaVariable(const CFormulaVariable& other)
    : CObject(), m_name(other.m_name), m_kind(other.m_kind), m_integer(other.m_integer),
      m_floating(other.m_floating), m_text(other.m_text)
{
}

CFormulaVariable& CFormulaVariable::operator=(const CFormulaVariable& other)
{
    m_name = other.m_name;
    m_kind = other.m_kind;
    m_integer = other.m_integer;
    m_floating = other.m_floating;
    m_text = other.m_text;
    return *this;
}

// A text variable counts as 0 in arithmetic; its text is not parsed.
double CFormulaVariable::AsDouble() const
{
    switch (m_kind) {
    case integer:
        return m_integer;
    case floating:
        return m_floating;
    default:
        return 0.0;
    }
}

// %f always writes six decimals: 2.5 becomes "2.500000".
CString CFormulaVariable::AsText() const
{
    CString text;
    switch (m_kind) {
    case integer:
        text.Format("%d", m_integer);
        break;
    case floating:
        text.Format("%f", m_floating);
        break;
    case CFormulaVariable::text:
        text = m_text;
        break;
    default:
        break;
    }
    return text;
}

CLexicalAnalyser::CLexicalAnalyser() : m_decimal(UserDecimalSeparator()) {}

// Inserts before the first shorter entry, so the list stays longest first and Tokenize's first
// match is the longest symbol.
void CLexicalAnalyser::AddSymbol(LPCTSTR text, int type)
{
    CSymbol symbol{text, type};
    int length = symbol.m_text.GetLength();
    INT_PTR count = m_symbols.GetSize();
    INT_PTR at = count;
    for (INT_PTR i = 0; i < count; ++i) {
        int other = m_symbols[i].m_text.GetLength();
        if (other < length || (other == length && count >= 2)) {
            at = i;
            break;
        }
    }
    m_symbols.InsertAt(at, symbol);
}

// Example: with ',' as the locale's sign, "1,5" and "1.5" both read as the real 1.5.
CToken CLexicalAnalyser::ReadNumber(const CString& text, int& pos) const
{
    CToken token;
    token.m_start = pos;
    std::string digits;
    int separators = 0;
    int length = text.GetLength();
    while (pos < length) {
        char ch = text[pos];
        if (IsDigit(ch)) {
            digits += ch;
        } else if (ch == '.' || ch == m_decimal) {
            // Read as written: whichever separator the text used stands for the decimal point.
            digits += '.';
            ++separators;
        } else {
            break;
        }
        ++pos;
    }
    token.m_end = pos - 1;
    token.m_text = text.Mid(token.m_start, pos - token.m_start);
    const char* first = digits.data();
    const char* last = first + digits.size();
    // A whole number too large for int, such as 3000000000, fails from_chars here and falls
    // through to be read as the real 3e9.
    if (separators == 0) {
        int value = 0;
        auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc() && end == last) {
            token.m_type = TOKEN_INTEGER;
            token.m_value.m_integer = value;
            return token;
        }
        // Too large for 32 bits: still the number written, as a real.
    }
    double value = 0.0;
    bool hasDigit = digits.find_first_of("0123456789") != std::string::npos;
    auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    // Refuses "1.2.3" for its two separators and a lone "." for having no digit.
    if (separators > 1 || !hasDigit || error != std::errc() || end != last || !std::isfinite(value)) {
        token.m_type = TOKEN_INVALID;
        return token;
    }
    token.m_type = TOKEN_REAL;
    token.m_value.m_real = value;
    return token;
}

void CLexicalAnalyser::Tokenize(const CString& formula)
{
    m_tokens.RemoveAll();
    m_current = nullptr;
    CString text = formula;
    text.Trim();
    int length = text.GetLength();
    int pos = 0;
    while (pos < length) {
        char ch = text[pos];
        if (ch == ' ' || ch == '\t') {
            ++pos;
            continue;
        }
        CToken token;
        token.m_start = pos;
        // An unclosed quote takes the rest of the formula as its text.
        if (ch == '"') {
            int close = text.Find('"', pos + 1);
            int stop = close < 0 ? length : close;
            token.m_type = TOKEN_TEXT;
            token.m_text = text.Mid(pos + 1, stop - pos - 1);
            pos = close < 0 ? length : close + 1;
        } else if (ch == '\r' && pos + 1 < length && text[pos + 1] == '\n') {
            token.m_type = TOKEN_NEWLINE;
            token.m_text = "\r\n";
            pos += 2;
        } else if (IsDigit(ch) || ch == '.' || ch == m_decimal) {
            token = ReadNumber(text, pos);
        } else {
            const CSymbol* match = nullptr;
            for (INT_PTR i = 0; i < m_symbols.GetSize() && match == nullptr; ++i) {
                const CSymbol& symbol = m_symbols[i];
                int n = symbol.m_text.GetLength();
                if (n == 0 || pos + n > length || text.Mid(pos, n) != symbol.m_text)
                    continue;
                // A word symbol does not match the start of a longer word.
                bool word = pos + n < length && IsAlnum(text[pos + n]);
                // The rule applies only when the symbol itself is all letters or digits; the
                // operators here never are, so "+x" still matches "+".
                for (int i2 = 0; word && i2 < n; ++i2)
                    word = IsAlnum(symbol.m_text[i2]);
                if (!word)
                    match = &symbol;
            }
            if (match != nullptr) {
                token.m_type = match->m_type;
                token.m_text = match->m_text;
                pos += match->m_text.GetLength();
            } else if (IsLetter(ch) || ch == '%' || ch == '_' || ch == '@') {
                bool percent = ch == '%';
                token.m_type = percent ? TOKEN_PERCENT : TOKEN_IDENTIFIER;
                int from = pos;
                if (ch == '@')
                    from = ++pos;
                while (pos < length) {
                    char c = text[pos];
                    if (!(IsAlnum(c) || c == '_' || c == '%' || (!percent && c == '.')))
                        break;
                    ++pos;
                }
                token.m_text = text.Mid(from, pos - from);
                // A lone '@' leaves an empty name and is marked invalid.
                if (token.m_text.IsEmpty())
                    token.m_type = TOKEN_INVALID;
            } else {
                token.m_type = TOKEN_INVALID;
                token.m_text = CString(ch, 1);
                ++pos;
            }
        }
        token.m_end = pos - 1;
        m_tokens.AddTail(token);
    }
    // Peek and Next stop at this token rather than at a default one, so the parser can check that
    // the whole formula was used.
    CToken end;
    end.m_type = TOKEN_END;
    end.m_start = end.m_end = length;
    m_tokens.AddTail(end);
    m_current = m_tokens.GetHeadPosition();
}

CToken CLexicalAnalyser::Peek() const
{
    return m_current == nullptr ? CToken() : m_tokens.GetAt(m_current);
}

CToken CLexicalAnalyser::Next()
{
    if (m_current == nullptr)
        return CToken();
    return m_tokens.GetNext(m_current);
}

CFormulaParser::CFormulaParser()
{
    AddSymbol("+", TOKEN_PLUS);
    AddSymbol("-", TOKEN_MINUS);
    AddSymbol("*", TOKEN_TIMES);
    AddSymbol("/", TOKEN_DIVIDE);
    AddSymbol("(", TOKEN_OPEN);
    AddSymbol(")", TOKEN_CLOSE);
}

BOOL CFormulaParser::Evaluate(const CString& formula, double& result, const CFormulaVarsList* identifiers,
                              const CFormulaVarsList* percentNames)
{
    m_identifiers = identifiers;
    m_percentNames = percentNames;
    try {
        Tokenize(formula);
        // -1 is below every operator's precedence, so the whole expression is taken.
        double value = ParseExpression(-1, 0);
        // "3 4" is no formula: whatever follows the expression makes it wrong.
        if (Peek().m_type != TOKEN_END || !std::isfinite(value))
            throw SFailure();
        result = value;
        return TRUE;
    } catch (SFailure&) {
        return FALSE;
    }
}

double CFormulaParser::ParseExpression(int minPrecedence, int depth)
{
    double left = ParsePrimary(depth);
    for (;;) {
        int type = Peek().m_type;
        int precedence = (type == TOKEN_PLUS || type == TOKEN_MINUS)     ? 0
                         : (type == TOKEN_TIMES || type == TOKEN_DIVIDE) ? 1
                                                                         : -1;
        // Returning on equal precedence makes operators left-associative: "8-3-2" gives (8-3)-2 =
        // 3, and "2+3*4" binds the product first, giving 14.
        if (precedence < 0 || precedence <= minPrecedence)
            return left;
        Next();
        double right = ParseExpression(precedence, depth);
        switch (type) {
        case TOKEN_PLUS:
            left += right;
            break;
        case TOKEN_MINUS:
            left -= right;
            break;
        case TOKEN_TIMES:
            left *= right;
            break;
        default:
            // Dividing by zero fails the formula instead of producing an infinity.
            if (right == 0.0)
                throw SFailure();
            left /= right;
            break;
        }
    }
}

// There is no unary minus: "-3" fails here on the minus token.
double CFormulaParser::ParsePrimary(int depth)
{
    CToken token = Next();
    CFormulaVariable variable;
    switch (token.m_type) {
    case TOKEN_IDENTIFIER:
        // A dotted name not found whole is tried by its part after the first dot, so "pump.speed"
        // falls back to "speed".
        if (m_identifiers == nullptr ||
            (!FindFormulaVariable(*m_identifiers, token.m_text, variable) &&
             !FindFormulaVariable(*m_identifiers, DottedNameSuffix(token.m_text), variable)))
            throw SFailure();
        return variable.AsDouble();
    case TOKEN_PERCENT:
        if (m_percentNames == nullptr || !FindFormulaVariable(*m_percentNames, token.m_text, variable))
            throw SFailure();
        return variable.AsDouble();
    case TOKEN_INTEGER:
        return token.m_value.m_integer;
    case TOKEN_REAL:
        return token.m_value.m_real;
    case TOKEN_OPEN: {
        // Only parentheses deepen the recursion, so depth counts open ones and long flat chains
        // are unaffected.
        if (depth >= kMaxNesting)
            throw SFailure();
        double value = ParseExpression(-1, depth + 1);
        if (Next().m_type != TOKEN_CLOSE)
            throw SFailure();
        return value;
    }
    default:
        throw SFailure();
    }
}

// Names are prepended, so they come out in reverse order with duplicates kept; names is not
// cleared, and a formula that would not evaluate still yields its identifiers.
void CFormulaParser::CollectVariables(const CString& formula, CStringList& names)
{
    Tokenize(formula);
    POSITION pos = m_tokens.GetHeadPosition();
    while (pos != nullptr) {
        const CToken& token = m_tokens.GetNext(pos);
        if (token.m_type == TOKEN_IDENTIFIER)
            names.AddHead(token.m_text);
    }
}

// Case-insensitive, and the first match wins when names repeat.
BOOL FindFormulaVariable(const CFormulaVarsList& list, const CString& name, CFormulaVariable& variable)
{
    POSITION pos = list.GetHeadPosition();
    while (pos != nullptr) {
        const CFormulaVariable& candidate = list.GetNext(pos);
        if (candidate.m_name.CompareNoCase(name) == 0) {
            variable = candidate;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL IsValidIdentifier(const CString& name)
{
    // Rejects a leading digit and a double underscore; dots are allowed anywhere, so "a." passes.
    if (name.IsEmpty() || IsDigit(name[0]) || name.Find("__") >= 0)
        return FALSE;
    for (int i = 0; i < name.GetLength(); ++i) {
        char ch = name[i];
        if (!IsAlnum(ch) && ch != '_' && ch != '.')
            return FALSE;
    }
    return TRUE;
}

// Splits at the first dot: "a.b.c" gives "a", and DottedNameSuffix gives "b.c".
CString DottedNamePrefix(const CString& name)
{
    int dot = name.Find('.');
    return dot < 0 ? CString() : name.Left(dot);
}

// A name without a dot is its own suffix.
CString DottedNameSuffix(const CString& name)
{
    int dot = name.Find('.');
    return dot < 0 ? name : name.Mid(dot + 1);
}
