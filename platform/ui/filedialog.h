// The file dialogs: a file name asked for saving or opening, in a dialog of the window layer that
// runs through the modal hook (tests and tools answer it by filling its name edit). Relative names
// are taken in the initial folder, else the current one; the default extension is added to a
// name without one; an existing file is replaced only after the user agreed.
#ifndef QX_UI_FILEDIALOG_H
#define QX_UI_FILEDIALOG_H

#include "archive/cstring.h"
#include "ui/winuser.h"

#include <string>

class CWnd;

struct OPENFILENAMEA
{
    DWORD lStructSize = sizeof(OPENFILENAMEA);
    HWND hwndOwner = nullptr;
    HINSTANCE hInstance = nullptr;
    // Pairs of a name and a pattern ("*.csv;*.txt"), each ended by a NUL, the list by a second.
    LPCSTR lpstrFilter = nullptr;
    LPSTR lpstrCustomFilter = nullptr;
    DWORD nMaxCustFilter = 0;
    // The pair chosen, from 1 (0 is taken as 1).
    DWORD nFilterIndex = 0;
    // In: the name shown first; out: the full path.
    LPSTR lpstrFile = nullptr;
    DWORD nMaxFile = 0;
    // Out: the file's name without its folder.
    LPSTR lpstrFileTitle = nullptr;
    DWORD nMaxFileTitle = 0;
    LPCSTR lpstrInitialDir = nullptr;
    LPCSTR lpstrTitle = nullptr;
    DWORD Flags = 0;
    // Out: where the name and its extension begin in lpstrFile (the extension: 0 without one).
    WORD nFileOffset = 0;
    WORD nFileExtension = 0;
    // Without the dot.
    LPCSTR lpstrDefExt = nullptr;
    LPARAM lCustData = 0;
};
typedef OPENFILENAMEA* LPOPENFILENAMEA;

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_NOREADONLYRETURN 0x00008000

// The file dialogs' error of CommDlgExtendedError (ui/commdlg.h).
#define FNERR_BUFFERTOOSMALL 0x3003

// The ids of the dialog's controls.
enum : int {
    kFileDialogTypeLabel = 1089, // stc2
    kFileDialogNameLabel = 1090, // stc3
    kFileDialogTypes = 1136,     // cmb1
    kFileDialogName = 1152,      // edt1
};

extern "C" {
// FALSE when cancelled or failed (CommDlgExtendedError tells which: 0 for cancelled).
QX_EXPORT BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn);
QX_EXPORT BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
}
#define GetSaveFileName GetSaveFileNameA
#define GetOpenFileName GetOpenFileNameA

class QX_EXPORT CFileDialog
{
public:
    // The filter in the framework's form: "Text (*.txt)|*.txt|All (*.*)|*.*||".
    explicit CFileDialog(BOOL openFileDialog, LPCSTR defaultExtension = nullptr, LPCSTR fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr,
                         CWnd* parent = nullptr);
    virtual ~CFileDialog() = default;
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK or IDCANCEL.
    virtual INT_PTR DoModal();
    CString GetPathName() const { return CString(m_path); }
    CString GetFileName() const;
    // Without the dot; empty without an extension.
    CString GetFileExt() const;
    // The name without its extension.
    CString GetFileTitle() const;

    OPENFILENAMEA m_ofn;

private:
    BOOL m_open;
    char m_path[4096] = {};
    char m_title[1024] = {};
    std::string m_filter;
    std::string m_defaultExtension;
};

#endif
