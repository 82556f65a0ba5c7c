// The language dialog: the language bundles beside the module, the current language, and the
// choice for the next start (the profile's "LanguageId").
#ifndef QX_UTIL_UI_LANGUAGEDIALOG_H
#define QX_UTIL_UI_LANGUAGEDIALOG_H

#include "ui/controls.h"
#include "ui/dialog.h"

#include "localetable.h"

#include "archive/cstring.h"

constexpr UINT IDD_LANGUAGE = 28656;
constexpr UINT IDC_LANGUAGE_LIST = 28656;
constexpr UINT IDC_CURRENT_LANGUAGE = 28657;
constexpr UINT ID_LANGUAGE_HELP = 57670;

class CDialogLanguage : public CDialog
{
    DECLARE_DYNAMIC(CDialogLanguage)

public:
    // The dialog for the module's current language; `modulePath` names another module whose
    // bundles to list (null: this one).
    explicit CDialogLanguage(LANGID current, CWnd* parent = nullptr, LPCSTR modulePath = nullptr);

    LANGID m_language;
    int m_index = -1;
    CListBox m_list;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnDoubleClick() { OnOK(); }
    DECLARE_MESSAGE_MAP()

private:
    CString m_modulePath;
};

// Shows the language dialog for the current language; TRUE when the user closed it with OK.
BOOL ChooseLanguage();

#endif
