// A single-document template inside a control: the control owns the template, and the template's
// frame is a child window of the control, so that a form document and its run view show in a
// page exactly as they show in a program's window.
#ifndef QX_CONTROL_ACTIVEXDOC_H
#define QX_CONTROL_ACTIVEXDOC_H

#include "ui/frame.h"
#include "ui/olectl.h"

class CActiveXDocTemplate : public CSingleDocTemplate
{
    DECLARE_DYNAMIC(CActiveXDocTemplate)
public:
    CActiveXDocTemplate(CRuntimeClass* docClass, CRuntimeClass* frameClass, CRuntimeClass* viewClass);

    // Makes the document, frame and view inside parent, opening the document file name when
    // there is one; the frame shown, or null.
    CFrameWnd* CreateDocViewFrame(CWnd* parent);
    // A document or frame that cannot be made is told to the user (the framework's prompt).
    CDocument* CreateNewDocument() override;
    // The frame is a visible child of the parent given to CreateDocViewFrame.
    CFrameWnd* CreateNewFrame(CDocument* document, CFrameWnd* other) override;
    // The single-document open, with this template's frame as the thread's main window meanwhile.
    CDocument* OpenDocumentFile(LPCSTR path, BOOL makeVisible = TRUE) override;
    virtual CString GetDocumentFileName() const { return m_docFile; }

    CWnd* GetParentWnd() const { return m_pParentWnd; }
    CFrameWnd* GetFrame() const { return m_pFrameWnd; }
    // The frame's window went (its pointer must not be used any more).
    void OnFrameDestroyed(CFrameWnd* frame);

protected:
    CFrameWnd* MakeFrame(CDocument* document, CFrameWnd* other);

    CWnd* m_pParentWnd = nullptr;
    CFrameWnd* m_pFrameWnd = nullptr;
    CString m_docFile;
};

class CActiveXDocControl : public COleControl
{
    DECLARE_DYNAMIC(CActiveXDocControl)
public:
    CActiveXDocControl();
    ~CActiveXDocControl() override;

    // The control's template (owned from here on).
    void AddDocTemplate(CActiveXDocTemplate* docTemplate);
    CActiveXDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
    CFrameWnd* GetFrame() const { return m_pFrameWnd; }
    // The frame tells its control when its window goes.
    void OnFrameDestroyed(CFrameWnd* frame);

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnDestroy();

    CActiveXDocTemplate* m_pDocTemplate = nullptr;
    CFrameWnd* m_pFrameWnd = nullptr;
};

#endif
