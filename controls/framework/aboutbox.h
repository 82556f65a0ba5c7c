// The module's about box (dialog 220): the control's name and picture, the module's version and
// the driver's, and two links to the maker.
#ifndef QX_PELLINX_ABOUTBOX_H
#define QX_PELLINX_ABOUTBOX_H

#include "staticlink.h"

#include "archive/cstring.h"
#include "ui/dialog.h"

enum : UINT {
    IDD_PELLINX_ABOUT = 220,
    IDC_ABOUT_PICTURE = 284,
    IDC_ABOUT_DRIVER_VERSION = 1072,
    IDC_ABOUT_TITLE = 1336,
    IDC_ABOUT_WEB_LINK = 1570,
    IDC_ABOUT_MAIL_LINK = 1571,
};

// The ProgID of the module's version object.
inline constexpr char kPellinxVersionProgId[] = "PELLINX.VersionInfo";

// A template of a bundle with "%s" inserts filled in order ("%%" is a percent sign); any other
// "%" stays as it stands, and an insert beyond those given is empty. Bundle texts are never
// handed to printf.
CString FillTextInserts(const CString& text, std::initializer_list<const char*> inserts);
// The driver's version as "2.03 Build 41"; "?" when the driver cannot tell.
CString FormatDriverVersion();
// The module's version from its version object; "?" when the object cannot be made.
CString ReadModuleVersionText();

class CDialogAbout : public CDialog
{
public:
    CDialogAbout(UINT titleId, WORD bitmapId, CWnd* parent = nullptr);
    ~CDialogAbout() override;

protected:
    BOOL OnInitDialog() override;

private:
    UINT m_titleId;
    WORD m_bitmapId;
    HBITMAP m_bitmap = nullptr;
    CStaticLink m_webLink;
    CStaticLink m_mailLink;
};

#endif
