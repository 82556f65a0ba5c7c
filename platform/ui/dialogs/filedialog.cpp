/*
 * Implements GetOpenFileNameA and GetSaveFileNameA as a small modal dialog built from a template:
 * a name edit, a type combo filled from the filter, and Open/Save and Cancel buttons. AskFileName
 * parses the filter into an SFileAsk on its own stack and hands it to FileDialogProc as the
 * WM_INITDIALOG lParam, which keeps it in DWLP_USER for later messages. On OK the procedure
 * resolves the typed name to an absolute path, checks it against the OFN flags and stores it. If
 * the dialog ends with IDOK without that check, AskFileName resolves and checks the text saved at
 * WM_DESTROY instead. The accepted path is then copied into the caller's buffers with its name and
 * extension offsets, and CFileDialog wraps all this around buffers it owns.
 */
#include "ui/filedialog.h"

#include "ui/commctrl.h"
#include "ui/commdlg.h"
#include "ui/modal.h"
#include "ui/resources.h"
#include "ui/uicore.h"
#include "ui/wnd.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Per-call state shared by AskFileName and FileDialogProc, living on AskFileName's stack for the
// whole modal run; ofn is the caller's struct, read for flags and folders and written back for
// nFilterIndex.
struct SFileAsk
{
    LPOPENFILENAMEA ofn = nullptr;
    BOOL open = FALSE;
    // The names and patterns of the filter, in order.
    std::vector<std::pair<std::string, std::string>> types;
    // What the name edit held when the dialog ended, and whether OK already checked it.
    std::string typed;
    // The resolved path once OK accepted it; checked tells AskFileName not to check it a second
    // time.
    std::string path;
    bool checked = false;
};

// Reads NUL-separated name and pattern strings until an empty string, at most 256 pairs. Example:
// "Text\0*.txt\0\0" gives one pair ("Text", "*.txt"); "A\0\0" gives ("A", "") and stops there.
std::vector<std::pair<std::string, std::string>> ParseFilter(LPCSTR filter)
{
    std::vector<std::pair<std::string, std::string>> types;
    if (filter == nullptr)
        return types;
    // Bounded: a filter that never ends its list stops at a sane size.
    for (int guard = 0; *filter != '\0' && guard < 256; ++guard) {
        std::string name = filter;
        // Steps past the name and its NUL to the pattern.
        filter += name.size() + 1;
        std::string pattern = filter;
        const bool last = pattern.empty();
        // The NUL of an empty, list-ending pattern is not stepped over, since parsing stops on it.
        filter += pattern.size() + (last ? 0 : 1);
        types.emplace_back(std::move(name), std::move(pattern));
        if (last)
            break;
    }
    return types;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CurrentFolder()
{
    char buffer[4096];
    // When getcwd fails, for example on a path longer than the buffer, "." is used.
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

// The full path of what was typed: in the initial folder (else the current one) when relative,
// with the default extension when the name has none.
std::string ResolveName(const SFileAsk& ask, std::string name)
{
    // Leading and trailing spaces and tabs are dropped; an all-blank name returns empty, which
    // Acceptable rejects with a beep.
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
        name.erase(name.begin());
    if (name.empty())
        return name;
    // Example: "report" with initial folder "/home/x" and default extension "txt" becomes
    // "/home/x/report.txt".
    if (name.front() != '/') {
        std::string folder = ask.ofn->lpstrInitialDir && *ask.ofn->lpstrInitialDir ? ask.ofn->lpstrInitialDir
                                                                                   : CurrentFolder();
        if (folder.back() != '/')
            folder += '/';
        name = folder + name;
    }
    // A slash is always found here, since the name now starts with '/' or was joined after one;
    // only the part after it is looked at, so "x.d/notes" still gets the extension while "notes."
    // does not.
    const size_t slash = name.rfind('/');
    const std::string file = name.substr(slash + 1);
    if (file.find('.') == std::string::npos && ask.ofn->lpstrDefExt && *ask.ofn->lpstrDefExt)
        name += std::string(".") + ask.ofn->lpstrDefExt;
    return name;
}

// Whether the path may be taken: asks before replacing, refuses a missing file to open. Boxes
// are owned by the dialog while it is up.
bool Acceptable(const SFileAsk& ask, const std::string& path, HWND owner)
{
    // An empty path, a trailing slash or an existing folder only beeps, leaving the dialog up.
    if (path.empty() || path.back() == '/' || IsFolder(path)) {
        MessageBeep(MB_OK);
        return false;
    }
    const DWORD flags = ask.ofn->Flags;
    // Existence is checked before the parent folder, so a missing file under a missing folder
    // reports "File not found".
    if (ask.open && (flags & OFN_FILEMUSTEXIST) && !Exists(path)) {
        const std::string text = path + "\nFile not found.\nCheck the file name and try again.";
        MessageBoxA(owner, text.c_str(), ask.ofn->lpstrTitle ? ask.ofn->lpstrTitle : "Open",
                    MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    const size_t slash = path.rfind('/');
    // A path right under the root (slash at 0) skips the folder check.
    if ((flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_OVERWRITEPROMPT)) &&
        slash != std::string::npos && slash > 0 && !IsFolder(path.substr(0, slash))) {
        const std::string text = path + "\nPath does not exist.\nCheck the path and try again.";
        MessageBoxA(owner, text.c_str(), ask.ofn->lpstrTitle ? ask.ofn->lpstrTitle : "Save As",
                    MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // Yes accepts the path; No returns false, so the dialog stays up or AskFileName fails.
    if (!ask.open && (flags & OFN_OVERWRITEPROMPT) && Exists(path)) {
        const std::string text = path + " already exists.\nDo you want to replace it?";
        return MessageBoxA(owner, text.c_str(), ask.ofn->lpstrTitle ? ask.ofn->lpstrTitle : "Save As",
                           MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
    }
    return true;
}

std::string NameText(HWND dialog)
{
    HWND edit = GetDlgItem(dialog, kFileDialogName);
    // One more char than the reported length leaves room for the NUL; the result is then cut at
    // the first NUL, since fewer chars may be copied than reported.
    std::string text(size_t(std::max(0, GetWindowTextLengthA(edit))) + 1, '\0');
    GetWindowTextA(edit, text.data(), int(text.size()));
    text.resize(std::strlen(text.c_str()));
    return text;
}

INT_PTR CALLBACK FileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_INITDIALOG stores the SFileAsk; the later cases check for that before using
    // it.
    auto* ask = reinterpret_cast<SFileAsk*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        ask = reinterpret_cast<SFileAsk*>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        if (ask->ofn->lpstrFile != nullptr && ask->ofn->nMaxFile > 0) {
            // strnlen bounds the read by nMaxFile, so an unterminated caller buffer is not read
            // past its size.
            std::string initial(ask->ofn->lpstrFile, strnlen(ask->ofn->lpstrFile, ask->ofn->nMaxFile));
            SetDlgItemTextA(dialog, kFileDialogName, initial.c_str());
        }
        HWND types = GetDlgItem(dialog, kFileDialogTypes);
        for (const auto& type : ask->types)
            SendMessageA(types, CB_ADDSTRING, 0, LPARAM(type.first.c_str()));
        // nFilterIndex is 1-based; 0 counts as 1 and larger values clamp to the last type, so 5
        // with 3 types selects the third.
        const DWORD index = ask->ofn->nFilterIndex == 0 ? 1 : ask->ofn->nFilterIndex;
        if (!ask->types.empty())
            SendMessageA(types, CB_SETCURSEL, WPARAM(std::min<size_t>(index, ask->types.size()) - 1), 0);
        SetFocus(GetDlgItem(dialog, kFileDialogName));
        // FALSE keeps the dialog manager from moving the focus just set to the name edit.
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK && ask != nullptr) {
            std::string path = ResolveName(*ask, NameText(dialog));
            // A rejected path keeps the dialog open; TRUE marks the command handled.
            if (!Acceptable(*ask, path, dialog))
                return TRUE;
            ask->path = std::move(path);
            ask->checked = true;
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        // A hook that ends the dialog itself has filled the edit: what it holds is checked after.
        if (ask != nullptr) {
            ask->typed = NameText(dialog);
            // nFilterIndex is written back 1-based; CB_ERR (-1) with nothing selected leaves it
            // unchanged.
            const LRESULT type = SendMessageA(GetDlgItem(dialog, kFileDialogTypes), CB_GETCURSEL, 0, 0);
            if (type >= 0)
                ask->ofn->nFilterIndex = DWORD(type + 1);
        }
        return FALSE;
    default:
        return FALSE;
    }
}

BOOL AskFileName(LPOPENFILENAMEA ofn, BOOL open)
{
    // Cleared first, so a cancel or a rejected path returns FALSE with code 0; only a bad struct
    // or a short buffer set a code.
    SetCommDlgExtendedError(0);
    if (ofn == nullptr || ofn->lStructSize < sizeof(OPENFILENAMEA)) {
        SetCommDlgExtendedError(CDERR_STRUCTSIZE);
        return FALSE;
    }
    SFileAsk ask;
    ask.ofn = ofn;
    ask.open = open;
    ask.types = ParseFilter(ofn->lpstrFilter);
    const char* caption = ofn->lpstrTitle ? ofn->lpstrTitle : (open ? "Open" : "Save As");
    SDialogTemplate box;
    box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    box.caption = caption;
    box.fontName = "MS Shell Dlg";
    box.pointSize = 8;
    box.cx = 260;
    box.cy = 68;
    // Positions and sizes are in dialog units.
    box.items = {
        {WC_STATICA, "File &name:", kFileDialogNameLabel, WS_VISIBLE | SS_LEFT, 0, 7, 10, 50, 10},
        {WC_EDITA, "", kFileDialogName, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 60, 8, 193,
         12},
        {WC_STATICA, open ? "Files of &type:" : "Save as &type:", kFileDialogTypeLabel, WS_VISIBLE | SS_LEFT,
         0, 7, 28, 50, 10},
        {WC_COMBOBOXA, "", kFileDialogTypes, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 60,
         26, 193, 80},
        {WC_BUTTONA, open ? "&Open" : "&Save", IDOK, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0,
         149, 47, 50, 14},
        {WC_BUTTONA, "Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 203, 47, 50, 14},
    };
    SModalLoop loop;
    loop.kind = EModalKind::Dialog;
    loop.caption = caption;
    const INT_PTR result = qxui::RunDialogBox(nullptr, &box, ofn->hwndOwner, FileDialogProc,
                                              reinterpret_cast<LPARAM>(&ask), loop);
    if (result != IDOK)
        return FALSE;
    // Here the dialog is gone, so any message box is owned by the caller's owner window.
    if (!ask.checked) {
        ask.path = ResolveName(ask, ask.typed);
        if (!Acceptable(ask, ask.path, ofn->hwndOwner))
            return FALSE;
    }
    // The buffer must hold the path and its NUL: a 10-char path needs nMaxFile of at least 11.
    if (ofn->lpstrFile == nullptr || ask.path.size() + 1 > ofn->nMaxFile) {
        SetCommDlgExtendedError(FNERR_BUFFERTOOSMALL);
        return FALSE;
    }
    std::memcpy(ofn->lpstrFile, ask.path.c_str(), ask.path.size() + 1);
    // Example: "/home/x/report.txt" has its last slash at 7 and dot at 14, giving nFileOffset 8
    // and nFileExtension 15; a dot before the name, as in "/a.b/c", gives 0.
    const size_t slash = ask.path.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = ask.path.rfind('.');
    ofn->nFileOffset = WORD(std::min<size_t>(nameAt, 0xFFFF));
    ofn->nFileExtension =
        dot == std::string::npos || dot < nameAt ? 0 : WORD(std::min<size_t>(dot + 1, 0xFFFF));
    // The title is the name with its extension, cut to nMaxFileTitle - 1 chars and always
    // NUL-terminated.
    if (ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle > 0) {
        const std::string title = ask.path.substr(nameAt);
        const size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
        std::memcpy(ofn->lpstrFileTitle, title.data(), n);
        ofn->lpstrFileTitle[n] = '\0';
    }
    return TRUE;
}

} // namespace

extern "C" {

BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn)
{
    return AskFileName(ofn, FALSE);
}

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn)
{
    return AskFileName(ofn, TRUE);
}

} // extern "C"

// ---- CFileDialog

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExtension, LPCSTR fileName, DWORD flags,
                         LPCSTR filter, CWnd* parent)
    : m_open(openFileDialog)
{
    // "A|*.a|B|*.b||" becomes the NUL-separated pairs.
    if (filter != nullptr) {
        m_filter = filter;
        for (char& c : m_filter) {
            if (c == '|')
                c = '\0';
        }
        // Two more NULs end the list even when the text lacks its trailing "||".
        m_filter.push_back('\0');
        m_filter.push_back('\0');
    }
    if (defaultExtension != nullptr)
        m_defaultExtension = defaultExtension;
    if (fileName != nullptr) {
        // A longer file name is cut to fit m_path and still terminated.
        std::strncpy(m_path, fileName, sizeof m_path - 1);
        m_path[sizeof m_path - 1] = '\0';
    }
    m_ofn.hwndOwner = parent ? parent->GetSafeHwnd() : nullptr;
    // m_ofn points into m_filter, m_defaultExtension, m_path and m_title, so these must stay
    // unchanged while it is used.
    m_ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
    m_ofn.nFilterIndex = 1;
    m_ofn.lpstrFile = m_path;
    m_ofn.nMaxFile = sizeof m_path;
    m_ofn.lpstrFileTitle = m_title;
    m_ofn.nMaxFileTitle = sizeof m_title;
    m_ofn.Flags = flags;
    m_ofn.lpstrDefExt = m_defaultExtension.empty() ? nullptr : m_defaultExtension.c_str();
}

INT_PTR CFileDialog::DoModal()
{
    // Any FALSE, whether a cancel, a rejected path or an error, reads as IDCANCEL.
    const BOOL done = m_open ? GetOpenFileNameA(&m_ofn) : GetSaveFileNameA(&m_ofn);
    return done ? IDOK : IDCANCEL;
}

CString CFileDialog::GetFileName() const
{
    // After DoModal m_path holds the full path; the name is what follows its last '/'.
    const char* slash = std::strrchr(m_path, '/');
    return CString(slash ? slash + 1 : m_path);
}

CString CFileDialog::GetFileExt() const
{
    const std::string name = GetFileName().GetString();
    const size_t dot = name.rfind('.');
    // "archive.tar.gz" gives "gz"; a name with no dot gives an empty string.
    return dot == std::string::npos ? CString() : CString(name.substr(dot + 1).c_str());
}

CString CFileDialog::GetFileTitle() const
{
    const std::string name = GetFileName().GetString();
    const size_t dot = name.rfind('.');
    // "archive.tar.gz" gives "archive.tar"; ".bashrc" gives an empty title.
    return CString(dot == std::string::npos ? name.c_str() : name.substr(0, dot).c_str());
}
