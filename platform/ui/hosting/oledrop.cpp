/*
 * Bridges OLE-style drag and drop and clipboard data onto Qt widgets and GDI handles.
 * COleDropTarget::Register installs a CDropFilter on the window's widget. For each Qt drag event,
 * the filter builds a COleDataObject over a new COleDataSource holding the dragged text as a
 * CF_TEXT block, maps the position into the window's client coordinates and calls the target's
 * virtual handlers. The effect they return decides whether the event is accepted. COleDataSource
 * owns one handle per format and frees it by format kind, while COleDataObject deletes its source
 * only when attached with autoRelease.
 */
#include "ui/oledrop.h"

#include "gdi/wingdi.h"
#include "ui/qtbridge.h"
#include "ui/qtwidget.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QObject>
#include <QWidget>

#include <cstring>
#include <string>

namespace {

// Formats held by handle rather than in a global block.
bool IsHandleFormat(CLIPFORMAT format)
{
    // These two are GDI handles rather than global blocks, so FreeData deletes them with their own
    // calls and GetGlobalData refuses to copy them.
    return format == CF_ENHMETAFILE || format == CF_BITMAP;
}

// A null handle is ignored, so a failed allocation cached as null costs nothing.
void FreeData(CLIPFORMAT format, HANDLE data)
{
    if (data == nullptr)
        return;
    if (format == CF_ENHMETAFILE)
        DeleteEnhMetaFile(HENHMETAFILE(data));
    else if (format == CF_BITMAP)
        DeleteObject(HGDIOBJ(data));
    else
        GlobalFree(data);
}

// Returns a new movable block with the same bytes, owned by the caller, or null when the source
// cannot be locked; a zero-byte source still gets a one-byte block.
HGLOBAL CopyBlock(HGLOBAL block)
{
    const size_t size = GlobalSize(block);
    const void* from = GlobalLock(block);
    if (from == nullptr)
        return nullptr;
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
    if (void* to = copy ? GlobalLock(copy) : nullptr) {
        std::memcpy(to, from, size);
        GlobalUnlock(copy);
    }
    GlobalUnlock(block);
    return copy;
}

// The terminating zero is copied too: "ab" becomes a 3-byte CF_TEXT block. The result is null if
// allocation fails.
HGLOBAL TextBlock(const std::string& text)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (char* to = block ? static_cast<char*>(GlobalLock(block)) : nullptr) {
        std::memcpy(to, text.c_str(), text.size() + 1);
        GlobalUnlock(block);
    }
    return block;
}

// The first matching bit wins, in the order move, copy, link: COPY|MOVE gives Qt::MoveAction.
Qt::DropAction ActionOf(DROPEFFECT effect)
{
    if (effect & DROPEFFECT_MOVE)
        return Qt::MoveAction;
    if (effect & DROPEFFECT_COPY)
        return Qt::CopyAction;
    if (effect & DROPEFFECT_LINK)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

// Qt's drag events on a registered window's widget, handed to its target.
class CDropFilter : public QObject
{
public:
    explicit CDropFilter(COleDropTarget& target) : m_target(target) {}

    // Returning true keeps the drag event from the widget itself. Other events, and windows
    // without a handle, pass on.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The target's handlers (a form's drop script) may show a box: the widget stays meanwhile.
        qxui::CWidgetEventScope scope;
        CWnd* window = m_target.GetWindow();
        auto* widget = qobject_cast<QWidget*>(watched);
        if (window == nullptr || widget == nullptr || window->m_hWnd == nullptr)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            COleDataObject data;
            // Each event gets a fresh source that holds only text; Attach with TRUE makes data
            // delete it when data goes out of scope.
            auto* source = new COleDataSource;
            if (drop->mimeData() != nullptr && drop->mimeData()->hasText())
                source->CacheGlobalData(CF_TEXT, TextBlock(drop->mimeData()->text().toStdString()));
            data.Attach(source, TRUE);
            // The position is mapped from widget to screen to the window's client area, because
            // the handlers work in window coordinates.
            const QPoint global = widget->mapToGlobal(drop->position().toPoint());
            POINT client{global.x(), global.y()};
            ::ScreenToClient(window->m_hWnd, &client);
            const DWORD keys = DWORD(qxui::MouseKeyFlags(drop->buttons(), drop->modifiers()));
            // DragMove and Drop both ask OnDragOver; OnDrop then runs only for an effect other
            // than none, and a FALSE from it ignores the drop.
            DROPEFFECT effect = event->type() == QEvent::DragEnter
                                    ? m_target.OnDragEnter(window, &data, keys, CPoint(client))
                                    : m_target.OnDragOver(window, &data, keys, CPoint(client));
            if (event->type() == QEvent::Drop && effect != DROPEFFECT_NONE &&
                !m_target.OnDrop(window, &data, effect, CPoint(client)))
                effect = DROPEFFECT_NONE;
            if (effect == DROPEFFECT_NONE) {
                drop->ignore();
            } else {
                drop->setDropAction(ActionOf(effect));
                drop->accept();
            }
            return true;
        }
        case QEvent::DragLeave:
            m_target.OnDragLeave(window);
            return true;
        default:
            return false;
        }
    }

private:
    COleDropTarget& m_target;
};

} // namespace

// ---- COleDataSource

COleDataSource::~COleDataSource()
{
    Empty();
}

// The source takes ownership. Replacing a format frees the previous handle, unless it is the very
// handle being stored.
void COleDataSource::CacheGlobalData(CLIPFORMAT format, HGLOBAL data)
{
    auto it = m_data.find(format);
    if (it != m_data.end()) {
        if (it->second == data)
            return;
        FreeData(format, it->second);
    }
    m_data[format] = data;
}

HANDLE COleDataSource::GetData(CLIPFORMAT format) const
{
    auto it = m_data.find(format);
    return it == m_data.end() ? nullptr : it->second;
}

void COleDataSource::Empty()
{
    for (auto& [format, data] : m_data)
        FreeData(format, data);
    m_data.clear();
}

// Fails only when the clipboard cannot be opened, leaving the data in place. Otherwise the source
// ends up empty: handles the clipboard refused are freed here.
BOOL COleDataSource::SetClipboard()
{
    if (!OpenClipboard(nullptr))
        return FALSE;
    EmptyClipboard();
    for (auto& [format, data] : m_data) {
        // The clipboard owns what it took; what it refused is freed here.
        if (SetClipboardData(format, data) == nullptr)
            FreeData(format, data);
    }
    m_data.clear();
    CloseClipboard();
    return TRUE;
}

// ---- COleDataObject

COleDataObject::~COleDataObject()
{
    Release();
}

void COleDataObject::Attach(COleDataSource* source, BOOL autoRelease)
{
    // A source attached earlier is released first.
    Release();
    m_source = source;
    m_autoRelease = autoRelease;
}

// Takes a snapshot of the clipboard text as its own copy, since the clipboard keeps its handle.
// With no text, the source is empty but the call still succeeds.
BOOL COleDataObject::AttachClipboard()
{
    Release();
    if (!OpenClipboard(nullptr))
        return FALSE;
    auto* source = new COleDataSource;
    if (HANDLE text = GetClipboardData(CF_TEXT))
        source->CacheGlobalData(CF_TEXT, CopyBlock(text));
    CloseClipboard();
    Attach(source, TRUE);
    return TRUE;
}

void COleDataObject::Release()
{
    if (m_autoRelease)
        delete m_source;
    m_source = nullptr;
    m_autoRelease = FALSE;
}

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT format) const
{
    return m_source != nullptr && m_source->IsDataAvailable(format);
}

// The caller gets its own copy to free; handle formats give null.
HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT format) const
{
    HANDLE data = m_source != nullptr ? m_source->GetData(format) : nullptr;
    if (data == nullptr || IsHandleFormat(format))
        return nullptr;
    return CopyBlock(data);
}

// ---- COleDropTarget

COleDropTarget::COleDropTarget() = default;

COleDropTarget::~COleDropTarget()
{
    Revoke();
}

BOOL COleDropTarget::Register(CWnd* window)
{
    // One window per target: a second Register fails until Revoke, as does a handle with no
    // widget.
    if (m_window != nullptr || window == nullptr)
        return FALSE;
    QWidget* widget = WidgetFromHandle(window->m_hWnd);
    if (widget == nullptr)
        return FALSE;
    m_window = window;
    m_filter = std::make_unique<CDropFilter>(*this);
    widget->setAcceptDrops(true);
    widget->installEventFilter(m_filter.get());
    return TRUE;
}

// Also runs when nothing is registered; the filter is removed from the widget before it is
// destroyed, and a window whose handle is gone is not touched.
void COleDropTarget::Revoke()
{
    if (m_window != nullptr && m_window->m_hWnd != nullptr) {
        if (QWidget* widget = WidgetFromHandle(m_window->m_hWnd)) {
            widget->removeEventFilter(m_filter.get());
            widget->setAcceptDrops(false);
        }
    }
    m_filter.reset();
    m_window = nullptr;
}

// The default handlers refuse every drop until a subclass overrides them.
DROPEFFECT COleDropTarget::OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint)
{
    return DROPEFFECT_NONE;
}

DROPEFFECT COleDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint)
{
    return DROPEFFECT_NONE;
}

void COleDropTarget::OnDragLeave(CWnd*) {}

BOOL COleDropTarget::OnDrop(CWnd*, COleDataObject*, DROPEFFECT, CPoint)
{
    return FALSE;
}
