// The viewer's about box (dialog 207): the product with the viewer's version, the driver's and
// the data-bound controls' versions, the maker's web and mail links and the language button. A
// branded installation (the machine's "OEMProductName" of the module) shows its product name
// alone in a shorter box.
#ifndef QX_CONTROL_ABOUTDLG_H
#define QX_CONTROL_ABOUTDLG_H

#include "staticlink.h"

#include "ui/dialog.h"

#include "archive/cstring.h"

#include <initializer_list>

constexpr UINT IDD_GLIMMAR_ABOUT = 207;

// A template of the about box with each "%s" replaced, in order, by the texts (a "%s" beyond
// them becomes empty; no other '%' sequence is read).
CString FillAboutTemplate(const CString& text, std::initializer_list<CString> inserts);
// The branding of the module with this title: the machine's "OEMProductName" under
// Software\Quillmark\<title>, empty when there is none.
CString ReadBrandingName(const CString& moduleTitle);

class CAboutDlg : public CDialog
{
public:
    explicit CAboutDlg(CWnd* parent = nullptr);

    // The module's title whose branding is read; by default the module this code is in.
    CString m_moduleTitle;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnLanguage();
    DECLARE_MESSAGE_MAP()

private:
    void FillProductTexts(const CString& product);

    CStaticLink m_web;
    CStaticLink m_mail;
};

// Shows the about box modally over parent (the view's command, between the control's
// PreModalDialog and PostModalDialog).
void ShowGlimmarAbout(CWnd* parent);

#endif
