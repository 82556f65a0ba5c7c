// A drop-down combo box with an image per entry, item data, an edit field whose end of edit
// (Return or the focus leaving the combo) is told to the combo and its parent, and completion
// of a typed prefix from the list, case ignored unless asked otherwise.
#ifndef QX_UI_IMAGECOMBO_H
#define QX_UI_IMAGECOMBO_H

#include "ui/controls.h"
#include "ui/imagelist.h"

#include "archive/cstring.h"

#include <memory>
#include <vector>

// WM_NOTIFY code to the parent at the end of an edit, with an NMIMAGECOMBOEDIT.
constexpr UINT ICBN_ENDEDIT = 0xFFFFF000u;

// Why an edit ended.
enum : int { ICB_ENDEDIT_RETURN = 1, ICB_ENDEDIT_FOCUS = 2, ICB_ENDEDIT_ESCAPE = 3 };

struct NMIMAGECOMBOEDIT
{
    NMHDR hdr;
    BOOL changed;   // the edit's text differs from what it was when the edit began
    int selection;  // the list entry the text designates (exact, case ignored), -1 for none
    int why;        // ICB_ENDEDIT_*
    char text[260]; // the edit's text, cut at 259 bytes
};

class QX_EXPORT CImageComboBox : public CComboBox
{
    DECLARE_DYNAMIC(CImageComboBox)

public:
    CImageComboBox();
    ~CImageComboBox() override;

    // Images of the entries come from this list (not owned; null for none).
    void SetImageList(CImageList* images);
    CImageList* GetImageList() const { return m_images; }

    // Inserts an entry at `index` (-1: the end) with its image and item data; its index or CB_ERR.
    int InsertItem(int index, LPCSTR text, int image, DWORD_PTR data);
    BOOL DeleteItem(int index);
    void ResetItems();
    int GetItemImage(int index) const;

    // Completion and the exact search compare without regard to case unless set.
    void SetCaseSensitive(BOOL sensitive) { m_caseSensitive = sensitive; }
    BOOL IsCaseSensitive() const { return m_caseSensitive; }
    // The first entry whose text begins with the prefix; -1 for none or an empty prefix.
    int FindPrefix(LPCSTR prefix) const;
    // The first entry whose whole text equals the text; -1 for none.
    int FindExact(LPCSTR text) const;

    // The edit field's text; setting it starts a new edit (not changed).
    CString GetEditText() const;
    void SetEditText(LPCSTR text);
    // Whether the edit's text changed since the edit began.
    BOOL IsEditChanged() const;
    // Ends the edit as the user would: the parent gets ICBN_ENDEDIT, then OnEndEdit runs.
    void EndEdit(int why);

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    // After the parent has been told of the end of an edit; nothing here.
    virtual void OnEndEdit(BOOL changed, int why);

    afx_msg BOOL OnEditUpdate();
    afx_msg BOOL OnSetFocusReflect();
    afx_msg BOOL OnSelEndOkReflect();
    DECLARE_MESSAGE_MAP()

private:
    class CEditHook;
    HWND Edit() const;
    void HookEdit();
    void ShowImages();
    void BeginEdit();

    std::unique_ptr<CEditHook> m_editHook;
    CImageList* m_images = nullptr;
    std::vector<int> m_itemImages;
    BOOL m_caseSensitive = FALSE;
    CString m_editStart; // the text when the edit began
    CString m_typed;     // what the user had typed at the last completion
    bool m_completing = false;
    bool m_ending = false;
};

#endif
