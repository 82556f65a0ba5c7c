// Edit controls of the property pages that filter what is typed into them: CFloatEdit for
// signed decimal numbers with a fraction (the point is always '.', whatever the user's locale),
// CHexEdit for unsigned 32-bit numbers in hexadecimal or decimal, with its dialog data exchange.
// The filters are pure functions of the text, the selection and the character, so that they can
// be checked without a window.
#ifndef QX_CONTROLS_FRAMEWORK_FILTEREDIT_H
#define QX_CONTROLS_FRAMEWORK_FILTEREDIT_H

#include "ui/controls.h"
#include "ui/dialog.h"

#include <string_view>

// Whether CFloatEdit passes the character on, for the edit's text and selection (in characters).
// Only control characters, '.', '-' and digits are considered; nothing may be typed in front of
// the sign, a second sign or point is refused unless the selection replaces the first.
bool FloatEditAccepts(std::u16string_view text, int selStart, int selEnd, UINT character);

// The modes of CHexEdit; any other value filters and converts nothing.
enum : int {
    kHexEditHexadecimal = 0,
    kHexEditDecimal = 1,
};

// Whether CHexEdit in that mode passes the character on (backspace always does).
bool HexEditAccepts(int mode, UINT character);

// The unsigned number of an edit's text in base 16 or 10, read as the C library's unsigned
// conversion reads it (leading blanks, an optional '+', in base 16 an optional "0x", digits up
// to the first other character; no digits is 0). FALSE for a minus sign or a number that does
// not fit 32 bits: such text was cut to its low bits before, and showed another value than typed.
BOOL ParseEditNumber(std::string_view text, int base, DWORD& value);

class CFloatEdit : public CEdit
{
    DECLARE_DYNAMIC(CFloatEdit)

protected:
    afx_msg void OnChar(UINT character, UINT repeat, UINT flags);
    DECLARE_MESSAGE_MAP()
};

class CHexEdit : public CEdit
{
    DECLARE_DYNAMIC(CHexEdit)

public:
    int GetMode() const { return m_mode; }
    void SetMode(int mode) { m_mode = mode; }

    // The text's number in the edit's base; FALSE, and the value left as it was, when the text
    // holds no 32-bit number (ParseEditNumber). Any other mode leaves the value and answers TRUE.
    BOOL GetValue(DWORD& value) const;
    // Shows the value in upper-case hexadecimal or in decimal; any other mode shows nothing.
    void SetValue(DWORD value);
    // Shows the number of the text in the other radix. FALSE, nothing changed, when the mode is
    // already that one, the edit has no window or its text holds no number.
    BOOL SwitchMode(int mode);

protected:
    afx_msg void OnChar(UINT character, UINT repeat, UINT flags);
    DECLARE_MESSAGE_MAP()

private:
    int m_mode = kHexEditHexadecimal;
};

// The exchange of a CHexEdit by its mode: hexadecimal (DDX_Hex), decimal (the framework's
// unsigned text exchange), or nothing.
void DDX_HexEdit(CDataExchange* dx, CHexEdit& edit, DWORD& value);
// The hexadecimal exchange of a dialog item: loading shows lower-case digits; saving refuses
// text that holds no 32-bit number with the framework's message and fails the exchange.
void DDX_Hex(CDataExchange* dx, int id, DWORD& value);

#endif
