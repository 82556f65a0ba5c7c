// Data that travels by drag and drop or by the clipboard: COleDataSource holds it by format,
// COleDataObject reads it (from a source, the clipboard or a drop), and COleDropTarget lets a
// window take Qt's drops, offering their text as CF_TEXT.
#ifndef QX_UI_OLEDROP_H
#define QX_UI_OLEDROP_H

#include "ui/clipboard.h"
#include "ui/wnd.h"

#include <map>
#include <memory>

typedef WORD CLIPFORMAT;
typedef DWORD DROPEFFECT;

#define DROPEFFECT_NONE 0
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4

class QObject;

// Data by format, made by this program: a global block per format, or for CF_ENHMETAFILE and
// CF_BITMAP the handle. The source owns what it holds until it gives it to the clipboard.
class QX_EXPORT COleDataSource
{
public:
    COleDataSource() = default;
    virtual ~COleDataSource();
    COleDataSource(const COleDataSource&) = delete;
    COleDataSource& operator=(const COleDataSource&) = delete;

    // Takes the block (or handle); one of the same format before it is freed.
    void CacheGlobalData(CLIPFORMAT format, HGLOBAL data);
    void CacheData(CLIPFORMAT format, HANDLE data) { CacheGlobalData(format, data); }
    BOOL IsDataAvailable(CLIPFORMAT format) const { return m_data.count(format) != 0; }
    // The handle the source keeps; null when absent.
    HANDLE GetData(CLIPFORMAT format) const;
    // Frees everything held.
    void Empty();
    // Everything held goes to the clipboard, which is emptied first; the source is left empty.
    // FALSE when the clipboard cannot be opened (the source keeps its data).
    BOOL SetClipboard();

private:
    std::map<CLIPFORMAT, HANDLE> m_data;
};

// The reading side: the formats of a source, of the clipboard or of a drop.
class QX_EXPORT COleDataObject
{
public:
    COleDataObject() = default;
    ~COleDataObject();
    COleDataObject(const COleDataObject&) = delete;
    COleDataObject& operator=(const COleDataObject&) = delete;

    // Reads a source that outlives the attachment; with autoRelease the object deletes it.
    void Attach(COleDataSource* source, BOOL autoRelease = TRUE);
    // Takes a copy of the clipboard's text as it is now; FALSE when it cannot be opened.
    BOOL AttachClipboard();
    void Release();
    BOOL IsDataAvailable(CLIPFORMAT format) const;
    // A copy of the format's global block, freed by the caller (GlobalFree); null when absent
    // or when the format is held by handle.
    HGLOBAL GetGlobalData(CLIPFORMAT format) const;

private:
    COleDataSource* m_source = nullptr;
    BOOL m_autoRelease = FALSE;
};

// A window that takes drops. Qt's drags over its widget come to the handlers below with a data
// object offering the dragged text as CF_TEXT (UTF-8, zero-terminated), the key state as MK_*
// flags and the point in client coordinates. The target must outlive its registration.
class QX_EXPORT COleDropTarget
{
public:
    COleDropTarget();
    virtual ~COleDropTarget();
    COleDropTarget(const COleDropTarget&) = delete;
    COleDropTarget& operator=(const COleDropTarget&) = delete;

    // FALSE when the window has no widget (not made on the UI thread) or is registered already.
    BOOL Register(CWnd* window);
    void Revoke();
    CWnd* GetWindow() const { return m_window; }

    // The effect a drop here would have; none by default.
    virtual DROPEFFECT OnDragEnter(CWnd* window, COleDataObject* data, DWORD keyState, CPoint point);
    virtual DROPEFFECT OnDragOver(CWnd* window, COleDataObject* data, DWORD keyState, CPoint point);
    virtual void OnDragLeave(CWnd* window);
    // TRUE when the data was taken.
    virtual BOOL OnDrop(CWnd* window, COleDataObject* data, DROPEFFECT effect, CPoint point);

private:
    CWnd* m_window = nullptr;
    std::unique_ptr<QObject> m_filter;
};

#endif
