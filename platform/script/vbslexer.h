// The lexer: program text to tokens, with their line and column (both counted from 0). Line
// continuations ("_" at the end of a line) and comments ("'" and Rem) are consumed here.
#ifndef QX_SCRIPT_VBSLEXER_H
#define QX_SCRIPT_VBSLEXER_H

#include "script/vbsvalue.h"

#include <string>
#include <string_view>
#include <vector>

namespace qxvbs {

enum class Tok : uint8_t {
    End,
    Newline, // a line end
    Colon,   // ":" between statements
    Ident,   // identifiers and keywords (kw tells)
    Number,  // value holds it
    String,
    Date,
    Plus,
    Minus,
    Star,
    Slash,
    Backslash,
    Caret,
    Amp,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    LParen,
    RParen,
    Comma,
    Dot,
};

enum class Kw : uint8_t {
    None,
    And,
    ByRef,
    ByVal,
    Call,
    Case,
    Class,
    Const,
    Dim,
    Do,
    Each,
    Else,
    ElseIf,
    Empty,
    End,
    Eqv,
    Erase,
    Exit,
    False,
    For,
    Function,
    GoTo,
    If,
    Imp,
    In,
    Is,
    Let,
    Loop,
    Me,
    Mod,
    New,
    Next,
    Not,
    Nothing,
    Null,
    On,
    Option,
    Or,
    Private,
    Property,
    Public,
    ReDim,
    Select,
    Set,
    Stop,
    Sub,
    Then,
    To,
    True,
    Until,
    Wend,
    While,
    With,
    Xor,
};

struct CToken
{
    Tok kind = Tok::End;
    Kw kw = Kw::None;
    bool spaceBefore = false;
    int line = 0;
    int column = 0;
    std::u16string text; // identifiers as written, string contents
    CValue value;        // numbers and dates
};

// Identifiers longer than this are a compile error.
constexpr size_t kMaxIdentifierLength = 255;

// The tokens of text, ending with Newline and End. Throws CScriptError (compile) at the first
// bad token. With held, the tokens count against the budget current on the thread while held
// lives (error 7 past it).
std::vector<CToken> Tokenize(std::u16string_view text, CBudgetHold* held = nullptr);

// The keyword of an identifier (Kw::None for an ordinary name).
Kw KeywordOf(std::u16string_view name);
// "Error", "Explicit" ... compared without case.
bool IsWord(const CToken& t, std::u16string_view word);

} // namespace qxvbs

#endif
