// CHyperFrameOb: the frame object of a form document. It holds the frame window's title, client
// size and window styles, the form's local lists and the base of its relative variable ids, and
// an automation interface that acts on all open forms.
//
// Files: frameob.cpp (data, record, copies, local lists, automation), framewindow.cpp (the
// frame window: title, styles and size).
#ifndef QX_MODEL_FRAMEOB_H
#define QX_MODEL_FRAMEOB_H

#include "model/baseob.h"
#include "model/basicrun.h"
#include "model/locallists.h"

#include <memory>

// String ids of the frame.
enum : UINT {
    IDS_FRAME_TYPENAME = 26689,
    IDS_FRAME_DEFAULT_TITLE = 26633,
};

// Who hears what happens to a form through its frame object: the form opened (code 0) or a GUI
// event of its scripts (the event's code), the form ended, and a record whose exchange failed.
class IHyperFrameHost
{
public:
    virtual void OnFormOpen(IHyperRunView* view, int code) = 0;
    virtual void OnFormEnded(IHyperRunView* view) = 0;
    virtual void OnExchangeError(IHyperRunView* view) = 0;

protected:
    ~IHyperFrameHost() = default;
};

class CHyperFrameOb : public CHyperBaseOb
{
    DECLARE_SERIAL(CHyperFrameOb)
public:
    // Automation ids of the frame.
    enum {
        DISPID_ONUPDATERESIZE = 1281,
        DISPID_ONUPDATE = 1282,
        DISPID_PUMPDATAALL = 1283,
        DISPID_GUIEVENTALL = 1284,
        DISPID_CLEARDATAALL = 1285,
        DISPID_MINIMIZEBOX = 1286,
        DISPID_MAXIMIZEBOX = 1287,
        DISPID_SIZINGBORDER = 1288,
        DISPID_WHATSTHISHELP = 1289,
        DISPID_WIDTH = 1290,
        DISPID_HEIGHT = 1291,
    };
    // The record version this class writes.
    enum { kVersion = 2 };
    // The window-style bits the frame's members stand for.
    enum : LONG {
        kMinimizeBox = 0x20000,
        kMaximizeBox = 0x10000,
        kSizingBorder = 0x40000,
        kContextHelp = 0x400, // an extended style
    };
    // Position flags of the repaint's ApplyWindowStyle: no move, no activation.
    enum : UINT { kRepaintPositionFlags = 0x12 };

    CHyperFrameOb();
    ~CHyperFrameOb() override;

    // ---- Record and copies
    // Record (version 2): title, width and height (WORDs), the three styles (DWORDs), the local
    // lists; versions 0 and 1 then an old command id (DWORD), version 1 its script; version 2 on
    // the context help (DWORD). Without a tag: the title to the border style, the local lists
    // behind 0x22222222 and a command id behind 0x33333333. A non-zero command id becomes the
    // legacy command (a command kind of the id's low 16 bits). The legacy command is not stored.
    void Serialize(CArchive& ar) override;
    virtual void SerializeBody(CArchive& ar);
    // Title, size, styles, local lists, context help, owner, parent frame and variable base.
    void CopyFrom(const CHyperBaseOb* other) override;
    virtual CHyperFrameOb* Clone();

    // ---- The frame in its document
    CString GetTypeName() const override;
    int GetCategory() const override;
    // The view; the view's frame window becomes the parent frame; the type name the name.
    void SetOwner(IHyperRunView* view) override;
    // The frame window takes the title; with recalculate the styles and size too.
    void Invalidate(int recalculate, CDC* dc) override;
    // Copies this frame's local lists into the other frame's; TRUE.
    BOOL ExchangeState(CHyperBaseOb* other) override;
    UINT GetVariableBase() const override;
    // The local lists give the frame the first id of the block they reserved.
    void SetVariableBase(UINT base) { m_variableBase = base; }
    virtual void SetParentFrame(HWND window) { m_parentFrame = window; }
    virtual HWND GetParentFrame() const { return m_parentFrame; }
    // Brings the frame window's minimize, maximize and sizing-border styles and its context-help
    // button in line with the members and, unless it is maximised or the viewer's own main
    // window, sizes it so that its client area is Width x Height. The flags are SetWindowPos's.
    virtual void ApplyWindowStyle(UINT positionFlags);

    // ---- Notifications: each goes to the frame's host, when it has one
    virtual void NotifyFormOpen(IHyperRunView* view, int code);
    virtual void NotifyFormEnded();
    virtual void NotifyExchangeError();
    // The host is not the frame's: it outlives the frame (its document) and is not copied.
    void SetHost(IHyperFrameHost* host) { m_host = host; }
    IHyperFrameHost* GetHost() const { return m_host; }

    // ---- The local lists at form start, stop and record
    BOOL BindLocalLists(IHyperRunView* view, BOOL reset) { return m_localLists.Bind(view, reset); }
    BOOL UnbindLocalLists() { return m_localLists.Unbind(); }
    BOOL CaptureLocalValues() { return m_localLists.CaptureChangedValues(); }

    // The old command that forms of the first editors ran at start; the form runtime moves it
    // into the page's Initialize script (none when the file had none).
    CBasicRun* GetLegacyCommand() const { return m_legacyCommand.get(); }
    // Hands the legacy command over; the frame has none afterwards.
    std::unique_ptr<CBasicRun> TakeLegacyCommand() { return std::move(m_legacyCommand); }

    // ---- Members
    CString m_title;
    LONG m_width = 100;  // client width; a WORD in the record
    LONG m_height = 100; // client height; a WORD in the record
    LONG m_minimizeBox = kMinimizeBox;
    LONG m_maximizeBox = kMaximizeBox;
    LONG m_borderStyle = kSizingBorder;
    LONG m_contextHelp = ~kContextHelp;
    CLocalFmt m_localLists;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    void OnUpdate() { Invalidate(1, nullptr); }
    HRESULT DispOnUpdate();
    HRESULT DispPumpDataAll();
    HRESULT DispGUIEventAll();
    HRESULT DispClearDataAll();

    std::unique_ptr<CBasicRun> m_legacyCommand;
    HWND m_parentFrame = nullptr; // not owned
    IHyperFrameHost* m_host = nullptr; // not owned
    UINT m_variableBase = 0;
};

#endif
