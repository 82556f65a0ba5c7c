// The language dialog.
#include "languagedialog.h"

#include "bundleresources.h"
#include "fileutil.h"
#include "format.h"
#include "language.h"
#include "localetable.h"
#include "resstring.h"

#include "ui/winthread.h"

#include <string>

IMPLEMENT_DYNAMIC(CDialogLanguage, CDialog)

BEGIN_MESSAGE_MAP(CDialogLanguage, CDialog)
ON_LBN_DBLCLK(IDC_LANGUAGE_LIST, &CDialogLanguage::OnDoubleClick)
END_MESSAGE_MAP()

CDialogLanguage::CDialogLanguage(LANGID current, CWnd* parent, LPCSTR modulePath)
    : CDialog(IDD_LANGUAGE, parent), m_language(current), m_modulePath(modulePath ? modulePath : "")
{
    // The dialog's template and texts come from the resources GetModuleResources returns for this
    // module.
    SetResourceModule(GetModuleResources());
}

void CDialogLanguage::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    // m_index gets the list's selected index when data is saved; with nothing selected it is -1,
    // which OnOK checks before storing anything.
    DDX_LBIndex(dx, IDC_LANGUAGE_LIST, m_index);
    DDX_Control(dx, IDC_LANGUAGE_LIST, m_list);
}

BOOL CDialogLanguage::OnInitDialog()
{
    CDialog::OnInitDialog();
    std::vector<SLanguageEntry> languages;
    languages.reserve(10);
    // Without a module path the language DLLs are listed; with one, the bundles found for that
    // module.
    if (m_modulePath.IsEmpty())
        ListLanguageDlls(languages);
    else
        ListLanguageBundles(m_modulePath, languages);
    for (const SLanguageEntry& entry : languages) {
        int index = m_list.AddString(entry.nativeName);
        // Each item carries its LANGID as item data, which OnOK reads back as a WORD.
        m_list.SetItemData(index, entry.language);
        // The current language is preselected; when no entry matches it, nothing is selected.
        if (entry.language == m_language)
            m_list.SetCurSel(index);
    }
    CString name = GetLanguageNativeName(m_language);
    if (!name.IsEmpty())
        SetDlgItemText(IDC_CURRENT_LANGUAGE, name);
    return TRUE;
}

void CDialogLanguage::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    // With nothing selected there is nothing to keep: the old design stored the list's error
    // value, 65535, a language nobody has.
    if (m_index >= 0)
        SetLanguageId(int(WORD(m_list.GetItemData(m_index))));
    EndDialog(IDOK);
    // The text is the bundle's: it is a template for one text and nothing else.
    CString restart;
    size_t start = 0, length = 0;
    // The fallback is used when the string can't be loaded or is not exactly one %s conversion; in
    // it, %s starts at offset 15 and is 2 characters long.
    if (!LoadResourceString(IDS_QM_RESTART, restart) ||
        !IsSinglePrintfConversion(restart.GetString(), "s", &start, &length)) {
        restart = "Please restart %s.";
        start = 15;
        length = 2;
    }
    std::string text = restart.GetString();
    // The text around the %s is shown as it stands, not passed through printf, so each escaped %%
    // is reduced to a single %.
    auto literal = [](std::string part) {
        for (size_t at = part.find("%%"); at != std::string::npos; at = part.find("%%", at + 1))
            part.erase(at, 1);
        return part;
    };
    std::string message =
        literal(text.substr(0, start)) + AfxGetAppName() + literal(text.substr(start + length));
    AfxMessageBox(message.c_str(), MB_ICONINFORMATION);
}

BOOL ChooseLanguage()
{
    CDialogLanguage dialog(GetCurrentLanguageId());
    return dialog.DoModal() == IDOK;
}
