// What the window core asks of a window's widget (private to qxui). Every call is made on the
// UI thread, without the window lock held.
#ifndef QX_UI_BACKEND_H
#define QX_UI_BACKEND_H

#include "ui/uicore.h"

#include <QPoint>

class QWidget;

class CWindowBackend
{
public:
    virtual ~CWindowBackend() = default;
    virtual QWidget* Widget() = 0;
    // The window moved, was resized, reparented or restacked, or its frame changed.
    virtual void SyncGeometry() = 0;
    // Only the widget's place: the window's visible part, or its parent's widget, moved.
    virtual void SyncPlacement() = 0;
    // Where the widget's top-left corner is in window coordinates (the frame of a top-level
    // window; the visible part of a window that paints itself).
    virtual QPoint WidgetOrigin() const = 0;
    virtual void SyncVisible() = 0;
    virtual void SyncEnabled() = 0;
    virtual void SyncText() = 0;
    virtual void SyncFocus() = 0;
    virtual void SyncCursor() = 0;
    // Shows pixels of the window's surface that changed (client coordinates; empty: all).
    virtual void ShowSurface(const QRegion& clientRegion) = 0;
    // The window is gone: the widget is hidden now and deleted later (DeleteReleasedWidgets).
    virtual void Release() = 0;
};

#endif
