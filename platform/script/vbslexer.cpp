/*
 * Turns program text into the token list the compiler reads, stopping at the first bad token with
 * a compile error that carries its line and column. CLexer walks the text once, keeping the
 * current position, the start of the current line and the line number. Run looks at the current
 * character and hands off to a reader for names, bracketed names, numbers, &H/&O literals,
 * strings, dates or operators; each reader moves m_pos past what it consumed. Every error goes
 * through LexError, which fills in the position. KeywordOf looks names up by binary search in a
 * table sorted by upper-case spelling, and Tokenize builds a new lexer for each call.
 */
#include "script/vbslexer.h"

#include "script/vbsconvert.h"
#include "script/vbserrors.h"

#include <algorithm>
#include <cmath>

namespace qxvbs {

namespace {

// One row of the keyword table: the upper-case spelling and its keyword. KeywordOf's lower_bound
// only works while the rows stay in the order the string_view comparison gives.
struct SKeyword
{
    const char16_t* name;
    Kw kw;
};

// Sorted by upper-case name.
constexpr SKeyword kKeywords[] = {
    {u"AND", Kw::And},         {u"BYREF", Kw::ByRef},       {u"BYVAL", Kw::ByVal},   {u"CALL", Kw::Call},
    {u"CASE", Kw::Case},       {u"CLASS", Kw::Class},       {u"CONST", Kw::Const},   {u"DIM", Kw::Dim},
    {u"DO", Kw::Do},           {u"EACH", Kw::Each},         {u"ELSE", Kw::Else},     {u"ELSEIF", Kw::ElseIf},
    {u"EMPTY", Kw::Empty},     {u"END", Kw::End},           {u"EQV", Kw::Eqv},       {u"ERASE", Kw::Erase},
    {u"EXIT", Kw::Exit},       {u"FALSE", Kw::False},       {u"FOR", Kw::For},       {u"FUNCTION", Kw::Function},
    {u"GOTO", Kw::GoTo},       {u"IF", Kw::If},             {u"IMP", Kw::Imp},       {u"IN", Kw::In},
    {u"IS", Kw::Is},           {u"LET", Kw::Let},           {u"LOOP", Kw::Loop},     {u"ME", Kw::Me},
    {u"MOD", Kw::Mod},         {u"NEW", Kw::New},           {u"NEXT", Kw::Next},     {u"NOT", Kw::Not},
    {u"NOTHING", Kw::Nothing}, {u"NULL", Kw::Null},         {u"ON", Kw::On},         {u"OPTION", Kw::Option},
    {u"OR", Kw::Or},           {u"PRIVATE", Kw::Private},   {u"PROPERTY", Kw::Property},
    {u"PUBLIC", Kw::Public},   {u"REDIM", Kw::ReDim},       {u"SELECT", Kw::Select}, {u"SET", Kw::Set},
    {u"STOP", Kw::Stop},       {u"SUB", Kw::Sub},           {u"THEN", Kw::Then},     {u"TO", Kw::To},
    {u"TRUE", Kw::True},       {u"UNTIL", Kw::Until},       {u"WEND", Kw::Wend},     {u"WHILE", Kw::While},
    {u"WITH", Kw::With},       {u"XOR", Kw::Xor},
};

// Raise throws a CScriptError with the standard text and no position. Catching it here lets the
// token's line and column be written into that same object before it is rethrown, so this function
// never returns.
[[noreturn]] void LexError(int number, int line, int column)
{
    try {
        Raise(number);
    } catch (CScriptError& e) {
        e.line = line;
        e.column = column;
        throw;
    }
}

// Accepts ASCII letters, Latin-1 letters from 0xC0 except the multiplication and division signs,
// then ranges up to 0x2000, 0x3040 up to the surrogates, and 0xF900 to 0xFDFF. Surrogate halves
// are never letters, so a character outside the BMP cannot start a name.
bool IsLetter(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0x2000) ||
           (c >= 0x3040 && c < 0xD800) || (c >= 0xF900 && c < 0xFE00);
}

// Digits and "_" may continue a name but cannot start one: Run only begins a name on IsLetter, so
// "_x" ends in ReadOperator as an invalid character.
bool IsIdentChar(char16_t c)
{
    return IsLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

bool IsLexDigit(char16_t c)
{
    return c >= '0' && c <= '9';
}

class CLexer
{
public:
    // With held null, Count does nothing and the tokens are not charged to any budget.
    CLexer(std::u16string_view text, CBudgetHold* held) : m_text(text), m_held(held) {}

    std::vector<CToken> Run()
    {
        std::vector<CToken> tokens;
        // Becomes true after blanks, line ends and continuations, and false after any token. It is
        // copied into spaceBefore, which decides whether ".5" is a number.
        bool space = true;
        while (m_pos < m_text.size()) {
            const char16_t c = m_text[m_pos];
            if (c == ' ' || c == '\t' || c == 0xA0 || c == 0x3000 || c == 0xFEFF || c == '\f' || c == '\v') {
                ++m_pos;
                space = true;
                continue;
            }
            // NewLine consumes CR LF as a single line end.
            if (c == '\r' || c == '\n') {
                NewLine(tokens);
                space = true;
                continue;
            }
            // The comment is skipped only up to the line end, so the Newline token that ends the
            // statement is still produced.
            if (c == '\'') {
                SkipComment();
                continue;
            }
            if (c == '_' && (m_pos + 1 >= m_text.size() || !IsIdentChar(m_text[m_pos + 1]))) {
                // A continuation: only blanks may stand between it and the line end.
                size_t p = m_pos + 1;
                while (p < m_text.size() && (m_text[p] == ' ' || m_text[p] == '\t'))
                    ++p;
                if (p < m_text.size() && (m_text[p] == '\r' || m_text[p] == '\n')) {
                    m_pos = p;
                    if (m_text[m_pos] == '\r' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\n')
                        ++m_pos;
                    ++m_pos;
                    ++m_line;
                    m_lineStart = m_pos;
                    space = true;
                    continue;
                }
                LexError(errInvalidCharacter, m_line, Column());
            }
            // The position is taken before the reader moves on, so errors and the parser point at
            // the token's first character.
            CToken t;
            t.spaceBefore = space;
            t.line = m_line;
            t.column = Column();
            space = false;
            if (IsLetter(c)) {
                const size_t start = m_pos;
                while (m_pos < m_text.size() && IsIdentChar(m_text[m_pos]))
                    ++m_pos;
                const std::u16string_view word = m_text.substr(start, m_pos - start);
                // The check runs after the whole name is scanned, so a 256-character name fails at
                // its start column.
                if (word.size() > kMaxIdentifierLength)
                    LexError(errIdentifierTooLong, t.line, t.column);
                // Rem starts a comment only as a whole word followed by a blank, a line end, ":"
                // or the end of the text. "Remark" and "Rem(" stay names, and the comment runs to
                // the line end even past a ":".
                if (EqualNoCase(word, u"Rem") &&
                    (m_pos >= m_text.size() || m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                     m_text[m_pos] == '\r' || m_text[m_pos] == '\n' || m_text[m_pos] == ':')) {
                    SkipComment();
                    continue;
                }
                t.kind = Tok::Ident;
                t.text = word;
                // Keywords stay Tok::Ident and are told apart only by kw.
                t.kw = KeywordOf(word);
            } else if (c == '[') {
                // A bracketed name may hold any character except "]" and line ends, and "[]" gives
                // an empty name. kw is left at None, so [End] is an ordinary name.
                const size_t start = ++m_pos;
                while (m_pos < m_text.size() && m_text[m_pos] != ']' && m_text[m_pos] != '\r' && m_text[m_pos] != '\n')
                    ++m_pos;
                if (m_pos >= m_text.size() || m_text[m_pos] != ']')
                    LexError(errExpectIdentifier, t.line, t.column);
                if (m_pos - start > kMaxIdentifierLength)
                    LexError(errIdentifierTooLong, t.line, t.column);
                t.kind = Tok::Ident;
                t.text = m_text.substr(start, m_pos - start);
                ++m_pos;
            } else if (IsLexDigit(c) || (c == '.' && m_pos + 1 < m_text.size() && IsLexDigit(m_text[m_pos + 1]) &&
                                      (t.spaceBefore || NumberMayStart(tokens)))) {
                t.kind = Tok::Number;
                t.value = ReadNumber(t);
            } else if (c == '&' && m_pos + 1 < m_text.size() &&
                       (m_text[m_pos + 1] == 'h' || m_text[m_pos + 1] == 'H' || m_text[m_pos + 1] == 'o' ||
                        m_text[m_pos + 1] == 'O') &&
                       m_pos + 2 < m_text.size() && HexOrOctDigit(m_text[m_pos + 2], m_text[m_pos + 1])) {
                t.kind = Tok::Number;
                t.value = ReadRadix(t);
            } else if (c == '"') {
                t.kind = Tok::String;
                t.text = ReadString(t);
            } else if (c == '#') {
                t.kind = Tok::Date;
                t.value = ReadDate(t);
            } else {
                t.kind = ReadOperator(t);
            }
            // Counted before the token is moved into the list, while its text is still there to
            // measure.
            Count(t);
            tokens.push_back(std::move(t));
        }
        // The closing Newline and End are appended every time, so the last statement is terminated
        // even when the text has no final line end.
        CToken end;
        end.kind = Tok::Newline;
        end.line = m_line;
        end.column = Column();
        tokens.push_back(end);
        end.kind = Tok::End;
        tokens.push_back(std::move(end));
        return tokens;
    }

private:
    // Counts UTF-16 units from the line start; a tab counts as one column.
    int Column() const { return int(m_pos - m_lineStart); }

    // The tokens count against the budget as they are made, a batch at a time: text from a
    // script (Execute) may be as long as any string.
    void Count(const CToken& t)
    {
        if (!m_held)
            return;
        m_uncounted += sizeof(CToken) + t.text.size() * sizeof(char16_t);
        // The budget is charged in batches of 64 KiB (65536 bytes). As the header says, going past
        // the budget surfaces from Add as error 7.
        if (m_uncounted >= kCountedBatch) {
            m_held->Add(m_uncounted);
            m_uncounted = 0;
        }
    }
    static constexpr size_t kCountedBatch = 64 << 10;

    void NewLine(std::vector<CToken>& tokens)
    {
        CToken t;
        t.kind = Tok::Newline;
        t.line = m_line;
        // Records the position of the line end itself, before m_pos moves to the next line.
        t.column = Column();
        if (m_text[m_pos] == '\r' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\n')
            ++m_pos;
        ++m_pos;
        ++m_line;
        m_lineStart = m_pos;
        // Runs of empty lines make one line end.
        if (tokens.empty() || tokens.back().kind != Tok::Newline)
            tokens.push_back(std::move(t));
    }

    void SkipComment()
    {
        while (m_pos < m_text.size() && m_text[m_pos] != '\r' && m_text[m_pos] != '\n')
            ++m_pos;
    }

    // A "." followed by a digit is a number after a blank (no member name starts with a digit,
    // so "Host.Echo .5" and ".5" in a With block are numbers) or after anything a member could
    // not follow; "a.5" stays a member access, which then fails to compile.
    static bool NumberMayStart(const std::vector<CToken>& tokens)
    {
        // At the start of the text, ".5" is a number.
        if (tokens.empty())
            return true;
        const CToken& last = tokens.back();
        // After an ordinary name or ")", as in "a.5" or "f(x).5", the "." is a member access.
        // After a keyword or an operator, as in "Then.5" or "=.5", it is a number.
        return !(last.kind == Tok::Ident && last.kw == Kw::None) && last.kind != Tok::RParen;
    }

    static bool HexOrOctDigit(char16_t c, char16_t radix)
    {
        // Any radix other than "o"/"O" is treated as hexadecimal.
        if (radix == 'o' || radix == 'O')
            return c >= '0' && c <= '7';
        return IsLexDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    CValue ReadNumber(const CToken& t)
    {
        const size_t start = m_pos;
        bool real = false;
        while (m_pos < m_text.size() && IsLexDigit(m_text[m_pos]))
            ++m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            real = true;
            ++m_pos;
            while (m_pos < m_text.size() && IsLexDigit(m_text[m_pos]))
                ++m_pos;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            size_t p = m_pos + 1;
            if (p < m_text.size() && (m_text[p] == '+' || m_text[p] == '-'))
                ++p;
            // "1e" and "1e+" with no digit after the exponent are errInvalidNumber, reported at
            // the number's start.
            if (p < m_text.size() && IsLexDigit(m_text[p])) {
                real = true;
                m_pos = p;
                while (m_pos < m_text.size() && IsLexDigit(m_text[m_pos]))
                    ++m_pos;
            } else {
                LexError(errInvalidNumber, t.line, t.column);
            }
        }
        // A letter right after a number, as in "12abc", is reported at the letter's own column.
        if (m_pos < m_text.size() && IsLetter(m_text[m_pos]))
            LexError(errExpectEndOfStatement, m_line, Column());
        double value;
        if (!ParseNumber(m_text.substr(start, m_pos - start), value) || !std::isfinite(value))
            LexError(errInvalidNumber, t.line, t.column);
        // A literal never carries a sign here, because "-" is a separate token. Whole numbers up
        // to 32767 are Integer, up to 2147483647 Long, and larger ones Double. Any point or
        // exponent gives Double, even "1.0".
        if (!real && value <= 32767)
            return CValue::Integer(int32_t(value));
        if (!real && value <= 2147483647.0)
            return CValue::Long(int32_t(value));
        return CValue::Double(value);
    }

    CValue ReadRadix(const CToken& t)
    {
        const bool hex = m_text[m_pos + 1] == 'h' || m_text[m_pos + 1] == 'H';
        m_pos += 2;
        uint64_t value = 0;
        size_t digits = 0;
        while (m_pos < m_text.size() && HexOrOctDigit(m_text[m_pos], hex ? 'h' : 'o')) {
            const char16_t c = m_text[m_pos++];
            const int d = IsLexDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
            value = value * (hex ? 16 : 8) + d;
            // Checked after each digit, so a value needing more than 32 bits, such as &H100000000,
            // fails before uint64_t could wrap.
            if (value > 0xFFFFFFFFu)
                LexError(errOverflow, t.line, t.column);
            ++digits;
        }
        bool forceLong = false;
        if (m_pos < m_text.size() && m_text[m_pos] == '&') {
            forceLong = true;
            ++m_pos;
        }
        // Integer needs at most 4 hex or 6 octal digits, a value up to 0xFFFF and no "&" suffix.
        // &HFFFF and &O177777 become Integer -1. &HFFFF& and &H0FFFF become Long 65535, and
        // &HFFFFFFFF becomes Long -1.
        if (!forceLong && value <= 0xFFFF && digits <= (hex ? 4u : 6u))
            return CValue::Integer(int16_t(uint16_t(value)));
        return CValue::Long(int32_t(uint32_t(value)));
    }

    std::u16string ReadString(const CToken& t)
    {
        std::u16string out;
        ++m_pos;
        for (;;) {
            // Strings cannot span lines: a line end or the end of the text before the closing
            // quote is an unterminated string at the opening quote.
            if (m_pos >= m_text.size() || m_text[m_pos] == '\r' || m_text[m_pos] == '\n')
                LexError(errUnterminatedString, t.line, t.column);
            const char16_t c = m_text[m_pos++];
            if (c == '"') {
                // A doubled quote stands for one quote character, so the token's text holds the
                // contents without delimiters.
                if (m_pos < m_text.size() && m_text[m_pos] == '"') {
                    out += u'"';
                    ++m_pos;
                    continue;
                }
                return out;
            }
            out += c;
        }
    }

    CValue ReadDate(const CToken& t)
    {
        // Everything between the two "#" on the same line goes to ParseDate. A missing "#" and
        // text ParseDate refuses are both errSyntax at the opening "#".
        const size_t start = ++m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != '#' && m_text[m_pos] != '\r' && m_text[m_pos] != '\n')
            ++m_pos;
        if (m_pos >= m_text.size() || m_text[m_pos] != '#')
            LexError(errSyntax, t.line, t.column);
        double d;
        if (!ParseDate(m_text.substr(start, m_pos - start), d))
            LexError(errSyntax, t.line, t.column);
        ++m_pos;
        return CValue::Date(d);
    }

    Tok ReadOperator(const CToken& t)
    {
        const char16_t c = m_text[m_pos++];
        const char16_t next = m_pos < m_text.size() ? m_text[m_pos] : 0;
        // Only "<>", "<=" and ">=" are two-character operators. Any other character is invalid and
        // reported at the token's column, even though m_pos has already moved past it.
        switch (c) {
        case '+':
            return Tok::Plus;
        case '-':
            return Tok::Minus;
        case '*':
            return Tok::Star;
        case '/':
            return Tok::Slash;
        case '\\':
            return Tok::Backslash;
        case '^':
            return Tok::Caret;
        case '&':
            return Tok::Amp;
        case '=':
            return Tok::Eq;
        case '(':
            return Tok::LParen;
        case ')':
            return Tok::RParen;
        case ',':
            return Tok::Comma;
        case '.':
            return Tok::Dot;
        case ':':
            return Tok::Colon;
        case '<':
            if (next == '>') {
                ++m_pos;
                return Tok::Ne;
            }
            if (next == '=') {
                ++m_pos;
                return Tok::Le;
            }
            return Tok::Lt;
        case '>':
            if (next == '=') {
                ++m_pos;
                return Tok::Ge;
            }
            return Tok::Gt;
        default:
            LexError(errInvalidCharacter, t.line, t.column);
        }
    }

    // A view into the caller's text, read only within Tokenize's single call.
    std::u16string_view m_text;
    CBudgetHold* m_held;
    size_t m_uncounted = 0;
    size_t m_pos = 0;
    size_t m_lineStart = 0;
    // Counted from 0, as are columns.
    int m_line = 0;
};

} // namespace

Kw KeywordOf(std::u16string_view name)
{
    // Every keyword is 2 to 8 characters long. The length check also keeps the fixed 8-element
    // buffer below from being overrun.
    if (name.size() < 2 || name.size() > 8)
        return Kw::None;
    char16_t upper[8];
    for (size_t i = 0; i < name.size(); ++i)
        upper[i] = UpperChar(name[i]);
    const std::u16string_view key(upper, name.size());
    // The name is upper-cased with UpperChar and then looked up by binary search. For example,
    // "elseif" becomes "ELSEIF" and is found as Kw::ElseIf.
    auto it = std::lower_bound(std::begin(kKeywords), std::end(kKeywords), key,
                               [](const SKeyword& k, std::u16string_view n) { return k.name < n; });
    if (it != std::end(kKeywords) && it->name == key)
        return it->kw;
    return Kw::None;
}

bool IsWord(const CToken& t, std::u16string_view word)
{
    // Compares the text whether or not it is a keyword, so a bracketed [Explicit] matches
    // "Explicit" as well.
    return t.kind == Tok::Ident && EqualNoCase(t.text, word);
}

std::vector<CToken> Tokenize(std::u16string_view text, CBudgetHold* held)
{
    return CLexer(text, held).Run();
}

} // namespace qxvbs
