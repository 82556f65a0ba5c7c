// A session's form on the form runtime's own document and view: a CHyperRunDoc with a
// CHyperRunView in a frame window, the view served by the session's data server. The form starts
// when the session says so (the frame's initial update), and the view tells the session whether
// it started, which names it found twice and when the form's end ran.
#ifndef QX_TOOLS_QXFORM_RUNVIEWHOST_H
#define QX_TOOLS_QXFORM_RUNVIEWHOST_H

#include "hyperrunview.h"

#include "ui/frame.h"

#include <QImage>

#include <functional>
#include <string>

namespace qxform {

// The run view with the session's ears on its start.
class CSessionRunView : public CHyperRunView
{
    DECLARE_DYNCREATE(CSessionRunView)

public:
    BOOL RunForm(BOOL quiet) override;
    void PostNcDestroy() override;

    // Told the result of every RunForm.
    std::function<void(BOOL started)> m_onRunForm;
    // Told when the window goes (the view goes with it).
    std::function<void()> m_onDestroyed;
};

class CRunViewHost
{
public:
    CRunViewHost() = default;
    ~CRunViewHost();
    CRunViewHost(const CRunViewHost&) = delete;
    CRunViewHost& operator=(const CRunViewHost&) = delete;

    // Makes the document, the frame of the client size (none: the page's) and the view, then
    // reads the form file into the document. False with the reason: a file that is no form, a
    // broken frame part. A cut object list loads what was read, and the cut is in `report`.
    bool Load(const std::string& path, IHyperServer* server, ULONG timeLimitMs, int zoom, CSize clientSize,
              std::string& error, std::string& report);
    // The frame's initial update: the view runs its form.
    void Start();
    // The view, none before Load and after its window closed.
    CSessionRunView* GetView() const { return m_view; }
    CHyperRunDoc* GetDocument() const { return m_doc; }
    // The page's scroll size through the zoom (at least 1 by 1).
    CSize GetPageSize();
    // The page as the view draws it on a picture of that size.
    QImage Render(CSize size);

private:
    CHyperRunDoc* m_doc = nullptr;
    CFrameWnd* m_frame = nullptr;
    CSessionRunView* m_view = nullptr;
};

} // namespace qxform

#endif
