// The IP address control (WC_IPADDRESS): four number fields of 0 to 255 (each field's range may
// be narrowed) with dots between them, and the framework's CIPAddressCtrl. A field's change tells
// the parent EN_CHANGE with the control's id; a field left with a number beyond its range is set
// to the range's nearest end. Values are Win32's.
#ifndef QX_UI_IPADDRESS_H
#define QX_UI_IPADDRESS_H

#include "ui/wnd.h"

#define WC_IPADDRESSA "SysIPAddress32"
#define WC_IPADDRESS WC_IPADDRESSA

#define IPM_CLEARADDRESS (WM_USER + 100)
// lParam: the address, first field in the highest byte.
#define IPM_SETADDRESS (WM_USER + 101)
// lParam: LPDWORD receiving the address (blank fields as 0); answers the fields not blank.
#define IPM_GETADDRESS (WM_USER + 102)
// wParam: field 0 to 3; lParam: MAKEIPRANGE(low, high). FALSE for another field or low > high.
#define IPM_SETRANGE (WM_USER + 103)
#define IPM_SETFOCUS (WM_USER + 104)
// TRUE when every field is blank.
#define IPM_ISBLANK (WM_USER + 105)

#define MAKEIPRANGE(low, high) LPARAM(WORD((BYTE(high) << 8) + BYTE(low)))
#define MAKEIPADDRESS(b1, b2, b3, b4)                                                                        \
    LPARAM(                                                                                                  \
        DWORD((DWORD(BYTE(b1)) << 24) + (DWORD(BYTE(b2)) << 16) + (DWORD(BYTE(b3)) << 8) + DWORD(BYTE(b4))))
#define FIRST_IPADDRESS(x) ((DWORD(x) >> 24) & 0xFF)
#define SECOND_IPADDRESS(x) ((DWORD(x) >> 16) & 0xFF)
#define THIRD_IPADDRESS(x) ((DWORD(x) >> 8) & 0xFF)
#define FOURTH_IPADDRESS(x) (DWORD(x) & 0xFF)

class QX_EXPORT CIPAddressCtrl : public CWnd
{
    DECLARE_DYNAMIC(CIPAddressCtrl)

public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(WC_IPADDRESSA, nullptr, style, rect, parent, id);
    }
    BOOL IsBlank() const { return BOOL(SendMessage(IPM_ISBLANK, 0, 0)); }
    void ClearAddress() { SendMessage(IPM_CLEARADDRESS, 0, 0); }
    // The fields that are not blank.
    int GetAddress(BYTE& b1, BYTE& b2, BYTE& b3, BYTE& b4) const;
    int GetAddress(DWORD& address) const { return int(SendMessage(IPM_GETADDRESS, 0, LPARAM(&address))); }
    void SetAddress(BYTE b1, BYTE b2, BYTE b3, BYTE b4) { SetAddress(DWORD(MAKEIPADDRESS(b1, b2, b3, b4))); }
    void SetAddress(DWORD address) { SendMessage(IPM_SETADDRESS, 0, LPARAM(address)); }
    void SetFieldFocus(WORD field) { SendMessage(IPM_SETFOCUS, WPARAM(field), 0); }
    void SetFieldRange(int field, BYTE low, BYTE high)
    {
        SendMessage(IPM_SETRANGE, WPARAM(field), MAKEIPRANGE(low, high));
    }
};

#endif
