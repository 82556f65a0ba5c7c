// The requests of a value control in driver mode that learn from the unit how to show a tag
// (its presentation texts and raw value) and read a text tag. The result operation is the
// control's.
#ifndef QX_PELLINX_COMMREQUESTREAD_H
#define QX_PELLINX_COMMREQUESTREAD_H

#include "framework/commrequest.h"

#include "archive/cstring.h"

class CReadPresentationParams : public CCommRequest
{
public:
    enum : BYTE { kWantShortText = 0x01, kWantLongText = 0x02, kWantValueText = 0x04, kWantRawValue = 0x08 };

    CReadPresentationParams(HWND owner, WORD address, DWORD addressClass, BOOL wantShortText,
                            BOOL wantLongText, BOOL wantValueText, BOOL wantRawValue, DWORD rawValue);
    void Execute() override;

    CObject* m_control = nullptr;
    WORD m_address;
    BYTE m_wanted = 0; // the upper four bits are the owner's
    DWORD m_addressClass;
    CString m_shortText;
    CString m_longText;
    CString m_valueText; // as the driver wrote it: a number in the C form
    DWORD m_rawValue;
    // The value text as the controls show it: a number's with the operator's decimal sign (the
    // sign their dialogs read), a text tag's value or a state's text as the unit's.
    CString ShownValueText() const;

private:
    bool m_valueTextIsNumber = false;
};

class CReadStringCommRequest : public CCommRequest
{
public:
    CReadStringCommRequest(HWND owner, DWORD textKind, WORD address, BOOL indirect, DWORD length);
    void Execute() override;

    DWORD m_textKind; // 253, 254 or 255
    WORD m_address;
    DWORD m_indirect;
    DWORD m_length;
    CString m_text;
    // The pointer of an indirect text led where the text passes the last register: nothing of it
    // was read (status kRequestBadAddress, the binding's "?" with status 3).
    bool m_pointsNowhere = false;
};

// The longest text a string request reads: what a register text of the unit can hold.
constexpr DWORD kMaxStringRequestLength = 4096;

#endif
