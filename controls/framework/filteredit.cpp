/*
 * The typing filters and the number reader are free functions of text, selection and character.
 * The two edit classes fetch their window's text and selection, ask the filter, and pass accepted
 * characters on to CEdit. The mode of CHexEdit decides its filter, how GetValue reads the text
 * through ParseEditNumber, and how SetValue writes it. For that reason SwitchMode reads in the old
 * mode before it writes in the new one. DDX_HexEdit picks the exchange by that mode, and DDX_Hex
 * does hexadecimal with the same reader.
 */
#include "framework/filteredit.h"

#include "ui/resources.h"
#include "ui/winthread.h"

#include "base/textconv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

IMPLEMENT_DYNAMIC(CFloatEdit, CEdit)
IMPLEMENT_DYNAMIC(CHexEdit, CEdit)

BEGIN_MESSAGE_MAP(CFloatEdit, CEdit)
ON_WM_CHAR()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CHexEdit, CEdit)
ON_WM_CHAR()
END_MESSAGE_MAP()

namespace {

bool IsDigit(UINT c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(UINT c)
{
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int DigitValue(char c)
{
    if (IsDigit(UINT(c)))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // 99 is above any base used, so a character that is not a digit ends the digit loop of
    // ParseEditNumber.
    return 99;
}

CString EditText(const CWnd& edit)
{
    CString text;
    edit.GetWindowText(text);
    return text;
}

} // namespace

bool FloatEditAccepts(std::u16string_view text, int selStart, int selEnd, UINT character)
{
    // Characters below 32, backspace among them, always pass; above that only '.', '-' and digits
    // are considered.
    if (character >= 32 && character != '.' && character != '-' && !IsDigit(character))
        return false;
    // In an empty edit any of these is taken, even a lone '.' or '-'.
    if (text.empty())
        return true;
    const int start = std::min(selStart, selEnd);
    const int end = std::max(selStart, selEnd);
    // A minus goes only at the start, and not with an empty selection at 0 in front of an existing
    // minus. Example: for "-5", selection 0..0 refuses '-', while 0..1 replaces the old sign and
    // takes it.
    if (character == '-')
        return start == 0 && !(end == 0 && text[0] == u'-');
    if (character == '.') {
        // A point outside the selection refuses a new one, while a point inside it would be
        // replaced. Example: "1.5" with 1..3 selected takes '.', and with 3..3 refuses it.
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == u'.' && (int(i) < start || int(i) >= end))
                return false;
    }
    // Nothing may go in front of a leading minus: for "-5", '7' with selection 0..0 is refused,
    // and with 0..1 it is taken.
    return !(text[0] == u'-' && end == 0);
}

bool HexEditAccepts(int mode, UINT character)
{
    // Backspace passes in every mode; other control characters are refused in the two number
    // modes.
    if (character == 8)
        return true;
    switch (mode) {
    case kHexEditHexadecimal:
        return IsHexDigit(character);
    case kHexEditDecimal:
        return IsDigit(character);
    default:
        return true;
    }
}

BOOL ParseEditNumber(std::string_view text, int base, DWORD& value)
{
    size_t i = 0;
    // Blanks are space and '\t' through '\r', the C locale's white space.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            return FALSE;
        ++i;
    }
    // "0x" is skipped only when a hex digit follows it. So "0x" alone reads the '0' and stops at
    // 'x', giving 0.
    if (base == 16 && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        DigitValue(text[i + 2]) < 16)
        i += 2;
    unsigned long long number = 0;
    // Overflow is checked after each digit in 64 bits, which no single step can exceed. Example:
    // "FFFFFFFF" gives 0xFFFFFFFF, and a ninth digit passes 2^32 - 1, so the read fails.
    for (; i < text.size() && DigitValue(text[i]) < base; ++i) {
        number = number * unsigned(base) + unsigned(DigitValue(text[i]));
        if (number > 0xFFFFFFFFull)
            return FALSE;
    }
    value = DWORD(number);
    return TRUE;
}

void CFloatEdit::OnChar(UINT character, UINT repeat, UINT flags)
{
    int start = 0, end = 0;
    GetSel(start, end);
    // The text is turned into UTF-16 so that it is indexed in the same characters as the selection
    // from GetSel.
    if (FloatEditAccepts(Utf8ToUtf16(EditText(*this).Str()), start, end, character))
        CEdit::OnChar(character, repeat, flags);
}

void CHexEdit::OnChar(UINT character, UINT repeat, UINT flags)
{
    if (HexEditAccepts(m_mode, character))
        CEdit::OnChar(character, repeat, flags);
}

BOOL CHexEdit::GetValue(DWORD& value) const
{
    // Any other mode reads nothing and leaves value as it was.
    if (m_mode != kHexEditHexadecimal && m_mode != kHexEditDecimal)
        return TRUE;
    DWORD parsed = 0;
    if (!ParseEditNumber(EditText(*this).Str(), m_mode == kHexEditHexadecimal ? 16 : 10, parsed))
        return FALSE;
    value = parsed;
    return TRUE;
}

BOOL CHexEdit::SwitchMode(int mode)
{
    DWORD value = 0;
    // A failed read leaves mode and text unchanged. Example: "FF" in hexadecimal, switched to
    // decimal, shows "255".
    if (m_mode == mode || !m_hWnd || !GetValue(value))
        return FALSE;
    m_mode = mode;
    SetValue(value);
    return TRUE;
}

void CHexEdit::SetValue(DWORD value)
{
    // With a mode that is neither, the text stays empty and the edit is cleared.
    char text[16] = "";
    // Decimal as unsigned: the signed form showed values from 0x80000000 on as negative.
    if (m_mode == kHexEditHexadecimal)
        std::snprintf(text, sizeof text, "%X", unsigned(value));
    else if (m_mode == kHexEditDecimal)
        std::snprintf(text, sizeof text, "%u", unsigned(value));
    SetWindowText(text);
}

void DDX_HexEdit(CDataExchange* dx, CHexEdit& edit, DWORD& value)
{
    switch (edit.GetMode()) {
    case kHexEditHexadecimal:
        DDX_Hex(dx, edit.GetDlgCtrlID(), value);
        break;
    case kHexEditDecimal:
        DDX_Text(dx, edit.GetDlgCtrlID(), value);
        break;
    default:
        break;
    }
}

void DDX_Hex(CDataExchange* dx, int id, DWORD& value)
{
    HWND control = dx->PrepareEditCtrl(id);
    if (!dx->m_bSaveAndValidate) {
        char text[16];
        std::snprintf(text, sizeof text, "%x", unsigned(value));
        ::SetWindowTextA(control, text);
        return;
    }
    const int length = ::GetWindowTextLengthA(control);
    // One extra char holds the terminator written by GetWindowTextA; the resize below keeps only
    // what lies before the first zero.
    std::string text(size_t(std::max(length, 0)) + 1, '\0');
    ::GetWindowTextA(control, text.data(), length + 1);
    text.resize(std::strlen(text.c_str()));
    DWORD parsed = 0;
    if (!ParseEditNumber(text, 16, parsed)) {
        char message[256];
        if (!::LoadStringA(AfxGetResourceHandle(), AFX_IDP_PARSE_UINT, message, sizeof message))
            std::snprintf(message, sizeof message, "%s", "Please enter a positive integer.");
        AfxMessageBox(message, MB_ICONEXCLAMATION);
        dx->Fail();
    }
    value = parsed;
}
