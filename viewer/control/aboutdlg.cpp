// The viewer's about box. Every version it shows is the one built in: the viewer's and the data-
// bound controls' are the project's version the module was built as (no module is looked up by
// name), the driver's what the driver linked in answers.
#include "aboutdlg.h"

#include "glimmarapp.h"
#include "moduleversion.h"

#include "fileutil.h"
#include "languagedialog.h"
#include "resstring.h"

#include "pellin.h"

#include "registry/registry.h"

#include <cstdio>

namespace {

constexpr int IDC_ABOUT_LINE = 201;
constexpr int IDC_ABOUT_COPYRIGHT = 202;
constexpr int IDC_ABOUT_PRODUCT = 1336;
constexpr int IDC_ABOUT_DRIVER = 1072;
constexpr int IDC_ABOUT_CONTROLS = 1073;
constexpr int IDC_ABOUT_LANGUAGE = 1074;
constexpr int IDC_ABOUT_WEB = 1570;
constexpr int IDC_ABOUT_MAIL = 1571;

constexpr char kProductName[] = "Orvane Viewer";
constexpr char kMakerWeb[] = "https://www.quillmark.example/";
constexpr char kMakerMail[] = "mailto:support@quillmark.example";

// Reads an item's current text, the template the dialog resource holds, into a fixed buffer;
// longer text comes back cut to 1023 characters, since GetDlgItemTextA always keeps room for the
// terminating zero.
CString ItemText(CWnd& dialog, int id)
{
    char buffer[1024] = {};
    ::GetDlgItemTextA(dialog.m_hWnd, id, buffer, int(sizeof buffer));
    return buffer;
}

} // namespace

// Walks the text once, copying each character; for example "%s, version %s" with {"Viewer", "2.1"}
// gives "Viewer, version 2.1", while a '%' not followed by 's', or one at the very end, is copied
// unchanged.
CString FillAboutTemplate(const CString& text, std::initializer_list<CString> inserts)
{
    CString filled;
    auto next = inserts.begin();
    const char* p = text.GetString();
    for (; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (next != inserts.end())
                filled += *next++;
            // Skips the 's' so that the loop's own increment moves past the whole "%s" pair.
            ++p;
        } else {
            filled += *p;
        }
    }
    return filled;
}

CString ReadBrandingName(const CString& moduleTitle)
{
    HKEY key = nullptr;
    const CString path = "Software\\Quillmark\\" + moduleTitle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.GetString(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char buffer[256] = {};
    // One byte short of the buffer, so a value stored without its terminating zero still ends at
    // the buffer's last zero byte.
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    const LONG result =
        RegQueryValueExA(key, "OEMProductName", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    // A missing value, or one of any other type such as REG_EXPAND_SZ, counts as no branding.
    return result == ERROR_SUCCESS && type == REG_SZ ? CString(buffer) : CString();
}

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
ON_BN_CLICKED(IDC_ABOUT_LANGUAGE, &CAboutDlg::OnLanguage)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(IDD_GLIMMAR_ABOUT, parent), m_moduleTitle(GetModuleTitle()) {}

void CAboutDlg::FillProductTexts(const CString& product)
{
    const CString version = FormatModuleVersion(BuiltModuleVersion());
    SetDlgItemText(IDC_ABOUT_PRODUCT,
                   FillAboutTemplate(ItemText(*this, IDC_ABOUT_PRODUCT), {product, version}));
    SetWindowText(FormatResourceString(IDS_GLIMMAR_ABOUT_TITLE, product));
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    const CString branding = ReadBrandingName(m_moduleTitle);
    if (!branding.IsEmpty()) {
        // A branded box keeps only its product line: these two items are hidden and the window is
        // cut to the caption height plus a fixed amount, while the driver, controls and link items
        // keep their resource texts.
        for (int id : {IDC_ABOUT_COPYRIGHT, IDC_ABOUT_LINE})
            if (HWND item = ::GetDlgItem(m_hWnd, id))
                ::ShowWindow(item, SW_HIDE);
        CRect frame;
        GetWindowRect(&frame);
        SetWindowPos(nullptr, 0, 0, frame.Width(), GetSystemMetrics(SM_CYCAPTION) + 78,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        FillProductTexts(branding);
        return TRUE;
    }
    FillProductTexts(kProductName);
    int major = 0, minor = 0, build = 0;
    CString driver;
    // When the driver reports no version, the driver stays empty, so the "%s" in its item becomes
    // empty.
    if (PellinGetVersion(&major, &minor, &build))
        driver = FormatMessageString("%1!d!.%2!02d! Build %3!d!", major, minor, build);
    SetDlgItemText(IDC_ABOUT_DRIVER, FillAboutTemplate(ItemText(*this, IDC_ABOUT_DRIVER), {driver}));
    SetDlgItemText(IDC_ABOUT_CONTROLS, FillAboutTemplate(ItemText(*this, IDC_ABOUT_CONTROLS),
                                                         {FormatModuleVersion(BuiltModuleVersion())}));
    // Each link gets its target only if its static item exists and could be subclassed; otherwise
    // it stays a plain label.
    if (m_web.SubclassDlgItem(IDC_ABOUT_WEB, this))
        m_web.m_link = kMakerWeb;
    if (m_mail.SubclassDlgItem(IDC_ABOUT_MAIL, this))
        m_mail.m_link = kMakerMail;
    return TRUE;
}

void CAboutDlg::OnLanguage()
{
    ChooseLanguage();
}

void ShowGlimmarAbout(CWnd* parent)
{
    // The dialog lives on the stack: DoModal returns only once the box is closed, so the dialog
    // and its link items outlive the whole time it is shown.
    CAboutDlg about(parent);
    about.DoModal();
}
