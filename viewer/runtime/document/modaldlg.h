// A form run as a modal dialog over a parent window: the dialog reads the form itself (no
// document), sizes itself to the frame object's client size, and returns the result code that
// the form closed it with; the page's Tag is its result value.
#ifndef QX_RUNTIME_DOCUMENT_MODALDLG_H
#define QX_RUNTIME_DOCUMENT_MODALDLG_H

#include "archive/cstring.h"
#include "com/variant.h"
#include "ui/dialog.h"

#include <vector>

class CArchive;
class CHyperRunView;

// The largest form file read whole (a form with every object is far smaller).
constexpr ULONGLONG kMaxFormFile = ULONGLONG(64) << 20;
// The largest client side a form's frame may ask of its window.
constexpr LONG kMaxFormSide = 16384;

// A form file's bytes; FALSE when it cannot be read or is larger than kMaxFormFile.
BOOL ReadFormFileBytes(LPCTSTR path, std::vector<char>& bytes);
// Reads a form's body (the frame's name, the frame object, the view record) into a view that
// has no document: the view owns the frame it read. An archive exception passes to the caller,
// the view keeping no frame.
void ReadFormBody(CArchive& ar, CHyperRunView& view);

class CHyperModalDlg : public CDialog
{
public:
    enum { IDD = 27935 };

    CHyperModalDlg(CRuntimeClass* viewClass, LPCTSTR formPath, CWnd* parent);
    ~CHyperModalDlg() override;
    CHyperModalDlg(const CHyperModalDlg&) = delete;
    CHyperModalDlg& operator=(const CHyperModalDlg&) = delete;

    // The result code (1 without a dialog when the form cannot be read).
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    // Esc, however it reaches the dialog, closes it as the form's Esc does: with 2.
    void OnCancel() override;

    // The page's Tag (its value, else its text) when the dialog closed; VT_EMPTY before.
    VARIANT m_resultValue;
    CRuntimeClass* m_viewClass;
    CString m_formPath;
    LONG m_borderWidth = 0;
    LONG m_captionHeight = 0;
    // Until its window goes; the window deletes it.
    CHyperRunView* m_view = nullptr;
    int m_resultCode = 1;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnClose();
    afx_msg LRESULT OnEndModal(WPARAM wParam, LPARAM lParam);

private:
    // The run ends and the page's result is kept, once.
    void TakeResult();

    BOOL m_viewCreated = FALSE;
    BOOL m_resultTaken = FALSE;
};

#endif
