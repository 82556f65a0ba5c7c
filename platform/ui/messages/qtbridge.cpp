// The widgets of windows on the UI thread: geometry, visibility and focus follow the window
// records; input becomes queued messages; a window that paints itself shows its surface.
#include "ui/qtbridge.h"
#include "ui/commctrl.h"
#include "ui/cursor.h"
#include "ui/ncmetrics.h"
#include "ui/pumphooks.h"
#include "ui/qtwidget.h"

#include "base/timebase.h"
#include "kernel/sync.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTreeView>
#include <QWheelEvent>
#include <QWidget>
#include <mutex>
#include <vector>

using namespace qxui;

namespace {

// Pairs each window record with a Qt widget on the UI thread. CreateQtBackend picks a widget by
// window kind: a Qt control for buttons, edits, lists and similar kinds, or a plain widget that
// paints the window's surface. It wraps the widget in TWindowWidget and couples it to a
// CWidgetBridge. The Sync methods push record state into the widget, while the widget's event
// override sends mouse, wheel and key input through the bridge into QueueInput messages.
// ReplayToWidget works the other way, turning messages back into Qt events that the widget handles
// itself. Released widgets are deleted through deferred delete, but only once no widget event is
// still running.
struct SKeyPair
{
    WPARAM vk;
    int key;
};

// Searched linearly in both directions, and the first match wins. Letters, digits, function keys
// and numpad digits are handled by ranges before this table is searched.
const SKeyPair kKeys[] = {
    {VK_BACK, Qt::Key_Backspace},  {VK_TAB, Qt::Key_Tab},
    {VK_RETURN, Qt::Key_Return},   {VK_SHIFT, Qt::Key_Shift},
    {VK_CONTROL, Qt::Key_Control}, {VK_MENU, Qt::Key_Alt},
    {VK_PAUSE, Qt::Key_Pause},     {VK_CAPITAL, Qt::Key_CapsLock},
    {VK_ESCAPE, Qt::Key_Escape},   {VK_SPACE, Qt::Key_Space},
    {VK_PRIOR, Qt::Key_PageUp},    {VK_NEXT, Qt::Key_PageDown},
    {VK_END, Qt::Key_End},         {VK_HOME, Qt::Key_Home},
    {VK_LEFT, Qt::Key_Left},       {VK_UP, Qt::Key_Up},
    {VK_RIGHT, Qt::Key_Right},     {VK_DOWN, Qt::Key_Down},
    {VK_INSERT, Qt::Key_Insert},   {VK_DELETE, Qt::Key_Delete},
    {VK_HELP, Qt::Key_Help},       {VK_MULTIPLY, Qt::Key_Asterisk},
    {VK_ADD, Qt::Key_Plus},        {VK_SUBTRACT, Qt::Key_Minus},
    {VK_DECIMAL, Qt::Key_Period},  {VK_DIVIDE, Qt::Key_Slash},
};

// Bit 0x8000 of GetKeyState means the key is down, so these modifiers reflect the key state as
// GetKeyState reports it rather than any Qt event.
Qt::KeyboardModifiers ModifiersFromKeyState()
{
    Qt::KeyboardModifiers modifiers;
    if (GetKeyState(VK_SHIFT) & 0x8000)
        modifiers |= Qt::ShiftModifier;
    if (GetKeyState(VK_CONTROL) & 0x8000)
        modifiers |= Qt::ControlModifier;
    if (GetKeyState(VK_MENU) & 0x8000)
        modifiers |= Qt::AltModifier;
    return modifiers;
}

int ModifierBits(Qt::KeyboardModifiers modifiers)
{
    // Shift is 1, Control 2 and Alt 4, so Ctrl+Alt gives 6; this is the form that QueueInput
    // takes.
    return ((modifiers & Qt::ShiftModifier) ? 1 : 0) | ((modifiers & Qt::ControlModifier) ? 2 : 0) |
           ((modifiers & Qt::AltModifier) ? 4 : 0);
}

// The part of a window's frame that its widget does not cover: for a top-level window the frame
// and caption (the window system draws those), nothing for a child window.
void OuterFrame(const WindowPtr& window, int& left, int& top)
{
    left = top = 0;
    if (window->style & WS_CHILD)
        return;
    int right, bottom;
    ClientOffset(window, left, top, right, bottom);
    // The widget draws a client edge itself (an edit's or list's frame), so that edge is taken
    // back out of the offset: a client offset of (8, 31) with WS_EX_CLIENTEDGE leaves (6, 29).
    int edge = (window->exStyle & WS_EX_CLIENTEDGE) ? 2 : (window->exStyle & WS_EX_STATICEDGE) ? 1 : 0;
    left -= edge;
    top -= edge;
}

bool IsSelfDrawn(const WindowPtr& window)
{
    // The kinds listed here draw into the window's surface, which their widget then shows; among
    // buttons, only owner-draw, group box and user buttons do. Kinds that CreateQtBackend gives no
    // Qt control are drawn from the surface too.
    switch (KindOf(window)) {
    case EWindowKind::Plain:
    case EWindowKind::Dialog:
    case EWindowKind::Static:
    case EWindowKind::StatusBar:
    case EWindowKind::UpDown:
    case EWindowKind::Tooltip:
        return true;
    case EWindowKind::Button: {
        DWORD type = window->style & BS_TYPEMASK;
        return type == BS_OWNERDRAW || type == BS_GROUPBOX || type == BS_USERBUTTON;
    }
    default:
        return false;
    }
}

class CWidgetBridge;

// Widgets of destroyed windows not deleted yet, and the Qt events of windows' widgets under way
// (UI thread only).
std::vector<QPointer<QWidget>> g_releasedWidgets;
// Raised by CWidgetEventScope in every widget event and event filter; DeleteReleasedWidgets waits
// while it is above zero.
int g_widgetEvents = 0;

// What the template widget gives the bridge.
class IBridgedWidget
{
public:
    virtual ~IBridgedWidget() = default;
    // Lets ReplayToWidget reach a TWindowWidget through dynamic_cast without knowing its Qt base
    // class.
    virtual void ReplayEvent(QEvent* event, bool viewport) = 0;
};

// One bridge exists per window that has a widget. Record state reaches the widget through the Sync
// methods, user input comes back through the Translate methods, and the window's surface is
// painted or shown from here. The bridge is deleted when its widget is destroyed.
class CWidgetBridge : public CWindowBackend
{
public:
    CWidgetBridge(HWND window, QWidget* widget, bool selfDrawn)
        : m_window(window), m_widget(widget), m_selfDrawn(selfDrawn)
    {
    }

    QWidget* Widget() override { return m_widget; }
    HWND Window() const { return m_window; }
    bool SelfDrawn() const { return m_selfDrawn; }

    // The window-coordinate point that sits at the widget's (0,0); scroll bars, surface painting
    // and ShowSurface regions are all placed relative to it.
    QPoint WidgetOrigin() const override { return m_origin; }

    void SyncGeometry() override
    {
        SyncPlacement();
        WindowPtr window = LookupWindow(m_window);
        if (!window)
            return;
        if (window->style & WS_CHILD) {
            if (WindowPtr parent = LookupWindow(window->parent))
                Restack(parent);
        }
        if ((window->style & (WS_HSCROLL | WS_VSCROLL)) || m_scrollBars[0] || m_scrollBars[1]) {
            // A scroll bar control or a list shows its own; this is for plain windows.
            if (m_selfDrawn)
                SyncScrollBars();
        }
    }

    void SyncPlacement() override
    {
        WindowPtr window = LookupWindow(m_window);
        if (!window)
            return;
        // Marks the sync, so Resized does not take the Resize events that setGeometry raises for a
        // user's resize.
        ScopedFlag busy(m_syncing);
        RECT rect;
        {
            std::lock_guard<std::recursive_mutex> guard(WindowLock());
            rect = window->rect;
        }
        if (window->style & WS_CHILD) {
            WindowPtr parent = LookupWindow(window->parent);
            QWidget* parentWidget = parent && parent->backend ? parent->backend->Widget() : nullptr;
            int pl = 0, pt = 0, pr, pb;
            QPoint parentOrigin;
            if (parent) {
                ClientOffset(parent, pl, pt, pr, pb);
                if (parent->backend)
                    parentOrigin = parent->backend->WidgetOrigin();
            }
            // Qt hides a widget when it changes parent, so visibility is set again; a child whose
            // parent has no widget stays hidden.
            if (m_widget->parentWidget() != parentWidget) {
                bool visible = window->style & WS_VISIBLE;
                m_widget->setParent(parentWidget);
                m_widget->setVisible(visible && parentWidget);
            }
            // The widget's corners in window coordinates: a window that paints itself shows
            // only its visible part (its surface); a Qt control covers its whole rectangle.
            int64_t x0 = 0, y0 = 0;
            int64_t x1 = int64_t(rect.right) - rect.left, y1 = int64_t(rect.bottom) - rect.top;
            // Example: a child at {10,20,110,70}, under a parent with client offset (2,2) and
            // origin (0,0), gets dx 12 and dy 22. As a Qt control it is placed at (12,22) with
            // size 100x50; drawing itself with a visible area of (0,0) 100x30, it becomes 100x30.
            if (m_selfDrawn) {
                QRect area = VisibleAreaOf(window);
                x0 = area.left();
                y0 = area.top();
                x1 = x0 + area.width();
                y1 = y0 + area.height();
            }
            // Window coordinates to the parent widget's.
            int64_t dx = int64_t(rect.left) + pl - parentOrigin.x();
            int64_t dy = int64_t(rect.top) + pt - parentOrigin.y();
            int64_t left = ToQt(x0 + dx), top = ToQt(y0 + dy);
            int64_t right = std::max(left, ToQt(x1 + dx)), bottom = std::max(top, ToQt(y1 + dy));
            // When clamping moves the left or top edge, the origin moves with it, so WidgetOrigin
            // still names the window point under the widget's (0,0).
            m_origin = QPoint(int(left - dx), int(top - dy));
            m_widget->setGeometry(int(left), int(top), int(right - left), int(bottom - top));
        } else {
            if (m_widget->parentWidget())
                m_widget->setParent(nullptr);
            // Later rules replace earlier ones: a tool window becomes Qt::Tool whatever its owner,
            // and a popup tooltip becomes Qt::ToolTip whatever else applies. Only the frameless
            // hint is added rather than set.
            Qt::WindowFlags flags = window->owner ? Qt::Dialog : Qt::Window;
            // The window system gives a tool window its small caption.
            if (window->exStyle & WS_EX_TOOLWINDOW)
                flags = Qt::Tool;
            if ((window->style & WS_CAPTION) != WS_CAPTION)
                flags |= Qt::FramelessWindowHint;
            if ((window->style & WS_POPUP) && KindOf(window) == EWindowKind::Tooltip)
                flags = Qt::ToolTip;
            // setWindowFlags hides the widget, so it is shown again if it was visible; the flags
            // are set only when they differ.
            if (m_widget->windowFlags() != flags) {
                bool visible = m_widget->isVisible();
                m_widget->setWindowFlags(flags);
                if (visible)
                    m_widget->show();
            }
            int l, t, r, b;
            ClientOffset(window, l, t, r, b);
            int ol, ot;
            OuterFrame(window, ol, ot);
            // l - ol is the client edge, so outerRight and outerBottom are the parts of the right
            // and bottom frame that lie outside the widget.
            int outerRight = r - (l - ol);
            int outerBottom = b - (t - ot);
            // A window that its procedure let grow past the screen shows the part a screen holds.
            SIZE track = MaxTrackSize();
            // Example: a 400x300 window with offsets l 8, t 31, r 8, b 8 and no client edge gets a
            // 384x261 widget at its left + 8, top + 31.
            int64_t width = std::min<int64_t>(int64_t(rect.right) - rect.left, track.cx) - ol - outerRight;
            int64_t height = std::min<int64_t>(int64_t(rect.bottom) - rect.top, track.cy) - ot - outerBottom;
            m_origin = QPoint(ol, ot);
            // Remembered so that the Resize this causes, capped size included, is not sent back as
            // a new window size.
            m_placedSize = QSize(int(std::max<int64_t>(0, width)), int(std::max<int64_t>(0, height)));
            m_widget->setGeometry(QRect(
                QPoint(int(ToQt(int64_t(rect.left) + ol)), int(ToQt(int64_t(rect.top) + ot))), m_placedSize));
        }
    }

    static void Restack(const WindowPtr& parent)
    {
        std::vector<HWND> children;
        {
            std::lock_guard<std::recursive_mutex> guard(WindowLock());
            children = parent->children;
        }
        // Raising in reverse order leaves the first child of the list on top.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (QWidget* widget = WidgetOf(*it))
                widget->raise();
        }
        // A group box frames the controls after it and lets them be seen, as Win32's does.
        for (HWND child : children) {
            QWidget* widget = WidgetOf(child);
            WindowPtr window = widget ? LookupWindow(child) : nullptr;
            if (window && KindOf(window) == EWindowKind::Button &&
                (window->style & BS_TYPEMASK) == BS_GROUPBOX)
                widget->lower();
        }
    }

    void SyncVisible() override
    {
        WindowPtr window = LookupWindow(m_window);
        if (!window)
            return;
        // A child window is shown only when its widget has a parent widget to appear in.
        bool visible = window->style & WS_VISIBLE;
        if ((window->style & WS_CHILD) && !m_widget->parentWidget())
            visible = false;
        m_widget->setVisible(visible);
    }

    void SyncEnabled() override
    {
        WindowPtr window = LookupWindow(m_window);
        if (window)
            m_widget->setEnabled(!(window->style & WS_DISABLED));
    }

    void SyncText() override
    {
        WindowPtr window = LookupWindow(m_window);
        if (!window)
            return;
        QString text = QString::fromStdString(window->text);
        if (!(window->style & WS_CHILD)) {
            m_widget->setWindowTitle(text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(m_widget)) {
            button->setText(text);
        } else if (m_selfDrawn) {
            InvalidateRect(m_window, nullptr, TRUE);
        }
    }

    void SyncFocus() override
    {
        ScopedFlag busy(m_syncing);
        // A top-level window is activated instead of being given focus.
        if (m_widget->isWindow()) {
            m_widget->activateWindow();
            return;
        }
        m_widget->setFocus(Qt::OtherFocusReason);
    }

    void SyncCursor() override {}

    // The scroll bars of a window with WS_HSCROLL or WS_VSCROLL: Qt scroll bars in its frame,
    // showing the window's scroll state and telling the window what the user does.
    void SyncScrollBars()
    {
        WindowPtr window = LookupWindow(m_window);
        if (!window)
            return;
        int l, t, r, b;
        ClientOffset(window, l, t, r, b);
        const int ol = m_origin.x(), ot = m_origin.y();
        RECT client = ClientRectOf(window);
        for (int bar : {SB_HORZ, SB_VERT}) {
            bool wanted = window->style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL);
            // SB_HORZ and SB_VERT are 0 and 1, the indices into m_scrollBars. A bar is created
            // when first needed and is hidden, not deleted, when its style bit goes.
            QScrollBar*& widget = m_scrollBars[bar];
            if (!wanted) {
                if (widget)
                    widget->hide();
                continue;
            }
            if (!widget) {
                widget = new QScrollBar(bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, m_widget);
                HWND handle = m_window;
                // User actions become WM_HSCROLL or WM_VSCROLL, sent synchronously. Only a drag
                // carries the slider position in the high word; other actions carry 0, and
                // unmapped actions send nothing.
                QObject::connect(
                    widget, &QAbstractSlider::actionTriggered, widget, [handle, bar, widget](int action) {
                        UINT code;
                        switch (action) {
                        case QAbstractSlider::SliderSingleStepAdd:
                            code = SB_LINEDOWN;
                            break;
                        case QAbstractSlider::SliderSingleStepSub:
                            code = SB_LINEUP;
                            break;
                        case QAbstractSlider::SliderPageStepAdd:
                            code = SB_PAGEDOWN;
                            break;
                        case QAbstractSlider::SliderPageStepSub:
                            code = SB_PAGEUP;
                            break;
                        case QAbstractSlider::SliderToMinimum:
                            code = SB_TOP;
                            break;
                        case QAbstractSlider::SliderToMaximum:
                            code = SB_BOTTOM;
                            break;
                        case QAbstractSlider::SliderMove:
                            code = SB_THUMBTRACK;
                            break;
                        default:
                            return;
                        }
                        WPARAM wParam =
                            MAKEWPARAM(code, code == SB_THUMBTRACK ? widget->sliderPosition() : 0);
                        SendMessageA(handle, bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, wParam, 0);
                    });
                // Releasing the thumb sends its final position and then the end of scrolling, in
                // that order.
                QObject::connect(widget, &QAbstractSlider::sliderReleased, widget, [handle, bar, widget] {
                    UINT message = bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
                    SendMessageA(handle, message, MAKEWPARAM(SB_THUMBPOSITION, widget->sliderPosition()), 0);
                    SendMessageA(handle, message, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
                });
            }
            SScrollBarState state;
            {
                std::lock_guard<std::recursive_mutex> guard(WindowLock());
                state = window->scroll[bar];
            }
            // Signals are blocked while the bar is set from the window's state, so this sync sends
            // no scroll messages back.
            QSignalBlocker block(widget);
            int page = int(state.page);
            // The highest thumb position is max - page + 1. With min 0, max 99 and page 10, the
            // range is 0..90 with page step 10; with page 0 it is 0..99 with step 1.
            widget->setRange(state.min, std::max(state.min, state.max - std::max(0, page - 1)));
            widget->setPageStep(std::max(1, page));
            widget->setValue(state.pos);
            widget->setEnabled(!state.disabled);
            // Placed in widget coordinates, where the client's left edge is at l - ol from the
            // widget's origin. The vertical bar runs down the client's right side and the
            // horizontal bar along its bottom, each as long as that client side.
            if (bar == SB_VERT)
                widget->setGeometry(int(ToQt(int64_t(l) - ol + client.right)), int(ToQt(int64_t(t) - ot)),
                                    VScrollWidth(), int(ToQt(client.bottom)));
            else
                widget->setGeometry(int(ToQt(int64_t(l) - ol)), int(ToQt(int64_t(t) - ot + client.bottom)),
                                    int(ToQt(client.right)), HScrollHeight());
            widget->show();
        }
    }

    void ShowSurface(const QRegion& clientRegion) override
    {
        WindowPtr window = LookupWindow(m_window);
        if (!window)
            return;
        // A Qt control shows the surface on its layer, when it has one: an update of the
        // control alone repaints only what its own children leave uncovered, so what the owner
        // drew over them would stay as it was until something else repainted them.
        QWidget* shows = m_widget;
        if (!m_selfDrawn) {
            m_widget->update();
            shows = m_surfaceLayer.data();
            if (!shows)
                return;
        }
        int l, t, r, b;
        ClientOffset(window, l, t, r, b);
        // The client region moves into window coordinates by the client offset, then into widget
        // coordinates by the origin. An empty region repaints the whole widget or layer.
        if (clientRegion.isEmpty())
            shows->update();
        else
            shows->update(clientRegion.translated(l, t).translated(-m_origin));
    }

    void SetSurfaceLayer(QWidget* layer) { m_surfaceLayer = layer; }

    void Release() override
    {
        // Cleared first, so the widget's events stop reaching the bridge and event() passes them
        // straight to Qt.
        m_window = nullptr;
        m_widget->hide();
        // Not now: Qt or a window procedure may be inside one of the widget's handlers.
        m_widget->deleteLater();
        // Recorded so that DeleteReleasedWidgets or DestroyEndedWindow can carry out the deferred
        // delete outside the event loop.
        g_releasedWidgets.emplace_back(m_widget);
    }

    // Paints the window's surface (a window that draws itself).
    void PaintSurface(QPainter& painter)
    {
        WindowPtr window = LookupWindow(m_window);
        if (!window)
            return;
        // The lock is held while drawing, so CreateWindowDC cannot replace the surface or its
        // visible area partway through.
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        if (!window->surface)
            return;
        // Surface pixel (0,0) is window point visibleArea.topLeft() and widget (0,0) is window
        // point m_origin, so the image is drawn at their difference.
        painter.drawImage(window->visibleArea.topLeft() - m_origin, *window->surface);
    }

    // A mouse event at a point of the widget (or of its viewport) becomes a queued message.
    bool TranslateMouse(QMouseEvent* event, QWidget* source)
    {
        WindowPtr window = LookupWindow(m_window);
        if (!window)
            return false;
        QPoint global = source->mapToGlobal(event->position().toPoint());
        // The cursor position is recorded from every mouse event, before the target is chosen.
        SetCursorPosition(POINT{global.x(), global.y()});
        HWND target = m_window;
        // A window holding the capture gets the message, whichever widget Qt delivered the event
        // to.
        if (HWND capture = GetCapture()) {
            target = capture;
        } else {
            // A window that answers HTTRANSPARENT (a plain static) lets the mouse through to
            // its parent.
            LPARAM at = MAKELPARAM(global.x(), global.y());
            while (HWND parent = ::GetParent(target)) {
                // The walk stops at a top-level window, or at the first child that does not answer
                // HTTRANSPARENT.
                if (!(GetWindowLongA(target, GWL_STYLE) & WS_CHILD) ||
                    SendMessageA(target, WM_NCHITTEST, 0, at) != HTTRANSPARENT)
                    break;
                target = parent;
            }
        }
        WindowPtr targetWindow = LookupWindow(target);
        if (!targetWindow)
            return false;
        POINT client{global.x(), global.y()};
        ScreenToClient(target, &client);
        UINT message = 0;
        Qt::MouseButton button = event->button();
        // Without CS_DBLCLKS in the target's class, a double click arrives as a second
        // button-down.
        bool dblclk = event->type() == QEvent::MouseButtonDblClick && (targetWindow->cls->style & CS_DBLCLKS);
        switch (event->type()) {
        case QEvent::MouseMove:
            message = WM_MOUSEMOVE;
            // WM_SETCURSOR, with HTCLIENT as the hit test, is sent synchronously before the move
            // is queued.
            SendMessageA(target, WM_SETCURSOR, WPARAM(target), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Any button other than right or middle is taken as the left button.
            message = button == Qt::RightButton    ? (dblclk ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN)
                      : button == Qt::MiddleButton ? (dblclk ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN)
                                                   : (dblclk ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
            // A press first activates the target's top-level window, if that window is enabled and
            // not already active.
            ActivateOnClick(target);
            break;
        case QEvent::MouseButtonRelease:
            message = button == Qt::RightButton    ? WM_RBUTTONUP
                      : button == Qt::MiddleButton ? WM_MBUTTONUP
                                                   : WM_LBUTTONUP;
            break;
        default:
            return false;
        }
        // For a press, the pressed button is counted in the key flags; a release leaves the
        // released button out. lParam holds client coordinates and pt holds screen coordinates.
        MSG msg{target,
                message,
                MouseKeyFlags(event->buttons() |
                                  (event->type() == QEvent::MouseButtonRelease ? Qt::NoButton : button),
                              event->modifiers()),
                MAKELPARAM(client.x, client.y),
                GetTickCount(),
                POINT{global.x(), global.y()}};
        QueueInput(target, msg, {}, ModifierBits(event->modifiers()));
        return true;
    }

    bool TranslateWheel(QWheelEvent* event, QWidget* source)
    {
        QPoint global = source->mapToGlobal(event->position().toPoint());
        // The wheel goes to the focus window rather than to the window under the mouse, and lParam
        // carries screen coordinates.
        HWND target = GetFocus() ? GetFocus() : m_window;
        // Only the vertical angle delta is used; Qt reports it in eighths of a degree, 120 for a
        // common notch, the same unit WM_MOUSEWHEEL uses.
        int delta = event->angleDelta().y();
        MSG msg{target,
                WM_MOUSEWHEEL,
                MAKEWPARAM(MouseKeyFlags(event->buttons(), event->modifiers()), SHORT(delta)),
                MAKELPARAM(global.x(), global.y()),
                GetTickCount(),
                POINT{global.x(), global.y()}};
        QueueInput(target, msg, {}, ModifierBits(event->modifiers()));
        return true;
    }

    bool TranslateKey(QKeyEvent* event)
    {
        HWND target = GetFocus();
        if (!target || !IsWindow(target))
            target = m_window;
        if (!target)
            return false;
        WPARAM vk = VirtualKeyFromQtKey(event->key());
        // A key with no virtual key is left to the Qt widget, because Intercept then returns
        // false.
        if (!vk)
            return false;
        bool alt = event->modifiers() & Qt::AltModifier;
        bool press = event->type() == QEvent::KeyPress;
        UINT message = press ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        // The repeat count is 1. Bit 29 is set for Alt, bit 30 on an auto-repeated press, and bits
        // 30 and 31 on every release.
        LPARAM lParam =
            1 | (event->isAutoRepeat() ? (1 << 30) : 0) | (press ? 0 : (3u << 30)) | (alt ? (1 << 29) : 0);
        std::u16string text;
        // Only a press carries the text that Qt produced for it, as UTF-16 units.
        if (press) {
            QString chars = event->text();
            text.assign(reinterpret_cast<const char16_t*>(chars.utf16()), size_t(chars.size()));
        }
        POINT pt{};
        GetCursorPos(&pt);
        QueueInput(target, MSG{target, message, vk, lParam, GetTickCount(), pt}, std::move(text),
                   ModifierBits(event->modifiers()));
        return true;
    }

    void ClosePressed()
    {
        // SC_CLOSE is posted so that the window procedure decides whether the window closes;
        // event() ignores the Qt close itself.
        if (m_window)
            PostMessageA(m_window, WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    void Resized(const QSize& size)
    {
        // The window system resized a top-level window (a user dragged its frame).
        // The size it was given, held to a screenful, is no change of the window's.
        if (m_syncing || !m_window || !m_widget->isWindow() || size == m_placedSize)
            return;
        WindowPtr window = LookupWindow(m_window);
        if (!window)
            return;
        int l, t, r, b, ol, ot;
        ClientOffset(window, l, t, r, b);
        OuterFrame(window, ol, ot);
        // This reverses SyncPlacement's sum: a 384x261 widget with frame parts 8, 31, 8, 8 gives a
        // 400x300 window.
        int width = size.width() + ol + (r - (l - ol));
        int height = size.height() + ot + (b - (t - ot));
        RECT rect = window->rect;
        // Only a real change of size reaches SetWindowPos.
        if (rect.right - rect.left != width || rect.bottom - rect.top != height)
            SetWindowPos(m_window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

private:
    struct ScopedFlag
    {
        bool& flag;
        bool old;
        // The previous value is restored on exit, so nested syncs keep the flag set until the
        // outermost one ends.
        explicit ScopedFlag(bool& f) : flag(f), old(f) { flag = true; }
        ~ScopedFlag() { flag = old; }
    };

    static void ActivateOnClick(HWND target)
    {
        HWND top = GetAncestor(target, GA_ROOT);
        if (top && GetActiveWindow() != top && IsWindowEnabled(top))
            SetActiveWindow(top);
    }

    // Qt keeps widget coordinates within its own limits; a window that outside input put
    // beyond them shows the part that falls inside.
    static int64_t ToQt(int64_t value)
    {
        return std::clamp<int64_t>(value, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }

    HWND m_window;
    QWidget* m_widget;
    // Fixed at creation; it decides whether the widget paints the surface and whether its
    // placement follows the visible area.
    bool m_selfDrawn;
    QPoint m_origin;
    // The widget size set by the last top-level placement, which Resized compares against.
    QSize m_placedSize;
    // True while SyncPlacement or SyncFocus runs; Resized ignores events during that time.
    bool m_syncing = false;
    QScrollBar* m_scrollBars[2] = {nullptr, nullptr};
    QPointer<QWidget> m_surfaceLayer; // over a Qt control: shows the window's surface
};

// Base is the Qt widget class; this template adds the bridge link, input interception and surface
// painting to it.
template <class Base> class TWindowWidget : public Base, public IBridgedWidget
{
public:
    template <class... Args> explicit TWindowWidget(Args&&... args) : Base(std::forward<Args>(args)...)
    {
        // Closing never deletes the widget; it goes only through the bridge's Release.
        Base::setAttribute(Qt::WA_DeleteOnClose, false);
        // A scroll area receives mouse events on its viewport, so the viewport is filtered too.
        if constexpr (std::is_base_of_v<QAbstractScrollArea, Base>)
            Base::viewport()->installEventFilter(this);
    }

    void SetBridge(CWidgetBridge* bridge) { m_bridge = bridge; }
    CWidgetBridge* Bridge() const { return m_bridge; }

    void ReplayEvent(QEvent* event, bool viewport) override
    {
        // While this is set, event() and eventFilter() hand the event to Qt instead of turning it
        // back into a message.
        m_replaying = true;
        if constexpr (std::is_base_of_v<QAbstractScrollArea, Base>) {
            if (viewport) {
                Base::viewportEvent(event);
                m_replaying = false;
                return;
            }
        }
        (void)viewport;
        Base::event(event);
        m_replaying = false;
    }

protected:
    bool event(QEvent* event) override
    {
        // Counted so that DeleteReleasedWidgets waits until this event returns.
        CWidgetEventScope scope;
        // A widget with no bridge, or one already released, behaves as a plain Qt widget.
        if (!m_bridge || !m_bridge->Window())
            return Base::event(event);
        if (!m_replaying && Intercept(event, this))
            return true;
        switch (event->type()) {
        case QEvent::Paint:
            // A self-drawn widget paints only its surface; Qt controls paint themselves.
            if (m_bridge->SelfDrawn()) {
                QPainter painter(this);
                m_bridge->PaintSurface(painter);
                return true;
            }
            break;
        case QEvent::Close:
            event->ignore();
            m_bridge->ClosePressed();
            return true;
        case QEvent::Resize:
            // The bridge sees the resize first, and the event is then passed on to Qt.
            m_bridge->Resized(static_cast<QResizeEvent*>(event)->size());
            break;
        default:
            break;
        }
        return Base::event(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        CWidgetEventScope scope;
        // Viewport events are taken with the viewport as their source, so coordinates are mapped
        // from the widget that received them.
        if (m_bridge && m_bridge->Window() && !m_replaying && watched->isWidgetType() &&
            Intercept(event, static_cast<QWidget*>(watched)))
            return true;
        return Base::eventFilter(watched, event);
    }

    // Qt's own Tab handling would move the focus behind the dialog manager's back.
    bool focusNextPrevChild(bool) override { return false; }

private:
    bool Intercept(QEvent* event, QWidget* source)
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            // Mouse and wheel events are always consumed, even when no message could be queued.
            m_bridge->TranslateMouse(static_cast<QMouseEvent*>(event), source);
            event->accept();
            return true;
        case QEvent::Wheel:
            m_bridge->TranslateWheel(static_cast<QWheelEvent*>(event), source);
            event->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (m_bridge->TranslateKey(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            return false;
        case QEvent::ShortcutOverride:
            // Every key is ours first; Qt shortcuts never take one.
            event->accept();
            return true;
        default:
            return false;
        }
    }

    CWidgetBridge* m_bridge = nullptr;
    bool m_replaying = false;
};

template <class W> CWindowBackend* MakeBackend(const WindowPtr& window, W* widget, bool selfDrawn)
{
    auto* bridge = new CWidgetBridge(window->handle, widget, selfDrawn);
    widget->SetBridge(bridge);
    widget->setObjectName(QString::fromStdString(window->cls->name));
    // The bridge lives as long as its widget.
    QObject::connect(widget, &QObject::destroyed, [bridge] { delete bridge; });
    // The focus is ours to move (SetFocus, the dialog manager); Qt only follows it, and keys
    // reach our focus window whichever widget Qt gave them to.
    widget->setFocusPolicy(Qt::NoFocus);
    // Hidden until SyncVisible shows it.
    widget->hide();
    return bridge;
}

CWindowBackend* CreateQtBackend(const WindowPtr& window)
{
    // Off the UI thread, or without a QApplication, no widget is made and null is returned.
    if (!IsUiThread() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    CWindowBackend* backend = nullptr;
    const bool selfDrawn = IsSelfDrawn(window);
    // Any border style gives a Qt control its own frame.
    const bool bordered =
        (window->style & WS_BORDER) || (window->exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
    switch (KindOf(window)) {
    case EWindowKind::Button:
        if (!selfDrawn) {
            DWORD type = window->style & BS_TYPEMASK;
            if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
                type == BS_AUTO3STATE) {
                auto* widget = new TWindowWidget<QCheckBox>();
                // Only the three-state styles allow the partial state.
                widget->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
                backend = MakeBackend(window, widget, false);
            } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
                auto* widget = new TWindowWidget<QRadioButton>();
                // Turned off so that Qt never unchecks sibling radio buttons on its own.
                widget->setAutoExclusive(false);
                backend = MakeBackend(window, widget, false);
            } else {
                auto* widget = new TWindowWidget<QPushButton>();
                // Qt gives the button no default-button behaviour of its own.
                widget->setAutoDefault(false);
                backend = MakeBackend(window, widget, false);
            }
        }
        break;
    case EWindowKind::Edit:
        // A bordered window's frame is the widget's own.
        if (window->style & ES_MULTILINE) {
            auto* widget = new TWindowWidget<QPlainTextEdit>();
            widget->setFrameShape(bordered ? QFrame::StyledPanel : QFrame::NoFrame);
            backend = MakeBackend(window, widget, false);
        } else {
            auto* widget = new TWindowWidget<QLineEdit>();
            widget->setFrame(bordered);
            backend = MakeBackend(window, widget, false);
        }
        break;
    case EWindowKind::ListBox: {
        auto* widget = new TWindowWidget<QListWidget>();
        widget->setFrameShape(bordered ? QFrame::StyledPanel : QFrame::NoFrame);
        backend = MakeBackend(window, widget, false);
        break;
    }
    case EWindowKind::ListView:
        backend = MakeBackend(window, new TWindowWidget<QTreeView>(), false);
        break;
    case EWindowKind::ComboBox:
        backend = MakeBackend(window, new TWindowWidget<QComboBox>(), false);
        break;
    case EWindowKind::Trackbar:
        backend = MakeBackend(window, new TWindowWidget<QSlider>(), false);
        break;
    case EWindowKind::Progress:
        backend = MakeBackend(window, new TWindowWidget<QProgressBar>(), false);
        break;
    case EWindowKind::ScrollBar:
        backend = MakeBackend(window, new TWindowWidget<QScrollBar>(), false);
        break;
    default:
        break;
    }
    // Self-drawn buttons, and every kind without a Qt control, fall back to a plain widget that
    // shows the surface.
    if (!backend) {
        auto* widget = new TWindowWidget<QWidget>();
        // The widget paints every pixel from the surface, so Qt need not clear it first.
        widget->setAttribute(Qt::WA_OpaquePaintEvent, true);
        backend = MakeBackend(window, widget, true);
    }
    return backend;
}

} // namespace

namespace qxui {

WPARAM MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    // Alt has no MK_ flag, so it is dropped.
    WPARAM flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

QWidget* WidgetOf(HWND window)
{
    WindowPtr record = LookupWindow(window);
    if (!record)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    return record->backend ? record->backend->Widget() : nullptr;
}

int QtKeyFromVirtualKey(WPARAM vk)
{
    // Letters and digits share their ASCII codes with Qt keys, and F1..F12 and the numpad digits
    // are contiguous ranges: VK_F5 gives Key_F1 + 4, which is Key_F5, and VK_NUMPAD3 gives Key_3.
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return int(vk);
    if (vk >= VK_F1 && vk <= VK_F12)
        return Qt::Key_F1 + int(vk - VK_F1);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return Qt::Key_0 + int(vk - VK_NUMPAD0);
    for (const SKeyPair& pair : kKeys) {
        if (pair.vk == vk)
            return pair.key;
    }
    // 0 means there is no Qt key, and ReplayToWidget then declines the message.
    return 0;
}

WPARAM VirtualKeyFromQtKey(int key)
{
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return WPARAM(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return VK_F1 + WPARAM(key - Qt::Key_F1);
    // The keypad Enter and Shift+Tab's Backtab map onto the same virtual keys as Return and Tab.
    if (key == Qt::Key_Enter)
        return VK_RETURN;
    if (key == Qt::Key_Backtab)
        return VK_TAB;
    for (const SKeyPair& pair : kKeys) {
        if (pair.key == key)
            return pair.vk;
    }
    // Other printable keys still carry their characters to WM_CHAR.
    if (key >= 0x20 && key < 0x7F)
        return 0xDE;
    return 0;
}

void SetSurfaceLayer(HWND window, QWidget* layer)
{
    WindowPtr record = LookupWindow(window);
    if (!record)
        return;
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    // Only a bridge made here takes a layer; its QPointer drops the layer once the layer is
    // deleted.
    if (auto* bridge = dynamic_cast<CWidgetBridge*>(record->backend))
        bridge->SetSurfaceLayer(layer);
}

// Turns a message back into the Qt event it stands for and delivers it to the window's widget for
// Qt's own handling, bypassing interception. Returns false when the widget is not a bridged one or
// the message has no Qt form.
bool ReplayToWidget(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    QWidget* widget = WidgetOf(window);
    auto* bridged = dynamic_cast<IBridgedWidget*>(widget);
    if (!bridged)
        return false;
    // The modifiers come from the current key state, not from the message.
    Qt::KeyboardModifiers modifiers = ModifiersFromKeyState();
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
        int key = QtKeyFromVirtualKey(wParam);
        if (!key)
            return false;
        QKeyEvent event(message == WM_KEYDOWN || message == WM_SYSKEYDOWN ? QEvent::KeyPress
                                                                          : QEvent::KeyRelease,
                        key, modifiers);
        bridged->ReplayEvent(&event, false);
        return true;
    }
    case WM_CHAR:
    case WM_SYSCHAR: {
        char16_t unit = char16_t(wParam);
        // Backspace, Return and Tab become keys without text; other control characters have no Qt
        // form, so false is returned.
        int key = unit == 0x08   ? int(Qt::Key_Backspace)
                  : unit == 0x0D ? int(Qt::Key_Return)
                  : unit == 0x09 ? int(Qt::Key_Tab)
                                 : 0;
        QString text = (unit >= 0x20) ? QString(QChar(unit)) : QString();
        if (!key && text.isEmpty())
            return false;
        // A printable character's key is its upper-case code when that code is ASCII, so 'a' gives
        // key 'A' with text "a"; other characters give Key_unknown together with their text.
        if (!key)
            key = QChar(unit).toUpper().unicode() < 0x80 ? int(QChar(unit).toUpper().unicode())
                                                         : int(Qt::Key_unknown);
        QKeyEvent event(QEvent::KeyPress, key, modifiers & ~Qt::AltModifier, text);
        bridged->ReplayEvent(&event, false);
        return true;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE: {
        QWidget* target = widget;
        bool viewport = false;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
            target = area->viewport();
            viewport = true;
        }
        POINT client{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // lParam holds client coordinates, which are mapped through the screen into the target
        // widget's own coordinates.
        ClientToScreen(window, &client);
        QPointF local = target->mapFromGlobal(QPoint(client.x, client.y));
        QEvent::Type type = message == WM_MOUSEMOVE     ? QEvent::MouseMove
                            : message == WM_LBUTTONUP   ? QEvent::MouseButtonRelease
                            : message == WM_LBUTTONDOWN ? QEvent::MouseButtonPress
                                                        : QEvent::MouseButtonDblClick;
        // Only the left button and mouse moves are replayed, and the held-button state comes from
        // MK_LBUTTON alone.
        Qt::MouseButton button = message == WM_MOUSEMOVE ? Qt::NoButton : Qt::LeftButton;
        Qt::MouseButtons buttons = (wParam & MK_LBUTTON) ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, local, target->mapToGlobal(local), button, buttons, modifiers);
        bridged->ReplayEvent(&event, viewport);
        return true;
    }
    default:
        return false;
    }
}

void ApplyCursor(HCURSOR cursor)
{
    if (!IsUiThread())
        return;
    POINT pt{};
    GetCursorPos(&pt);
    // The cursor is set on the widget of the window under the current cursor position, not on any
    // given window.
    if (QWidget* widget = WidgetOf(WindowFromPoint(pt)))
        widget->setCursor(CursorOf(cursor));
}

void DestroyEndedWindow(HWND window)
{
    // The QPointer is taken before destruction, so it is null if the widget is already gone when
    // the flush comes.
    const QPointer<QWidget> widget = IsUiThread() ? WidgetOf(window) : nullptr;
    DestroyWindow(window);
    // What the window's release left to the loop, done now: posted from this very level.
    if (widget)
        QCoreApplication::sendPostedEvents(widget, QEvent::DeferredDelete);
}

CWidgetEventScope::CWidgetEventScope()
{
    ++g_widgetEvents;
}

CWidgetEventScope::~CWidgetEventScope()
{
    --g_widgetEvents;
}

void DeleteReleasedWidgets()
{
    // Nothing is done while any widget event is still running.
    if (g_releasedWidgets.empty() || g_widgetEvents > 0)
        return;
    std::vector<QPointer<QWidget>> released;
    // The list is swapped out first, so widgets released during the flush go into the fresh list
    // rather than into this loop.
    released.swap(g_releasedWidgets);
    for (const QPointer<QWidget>& widget : released) {
        // Qt's rule still holds: a widget released inside a Qt event that has not returned yet
        // (a deeper level than this one) stays until it has. A parent takes its children with it.
        if (widget)
            QCoreApplication::sendPostedEvents(widget, QEvent::DeferredDelete);
        if (widget)
            g_releasedWidgets.push_back(widget);
    }
}

void InstallQtBackend()
{
    SetBackendFactory(CreateQtBackend);
}

} // namespace qxui

// Gives code outside the namespace the widget of a window, or null.
QWidget* WidgetFromHandle(HWND window)
{
    return qxui::WidgetOf(window);
}
