// The viewer's run view and page: the access rights that choose the page's layers, the
// document's communication manager and default station as script items, the worker's
// completions and the logon retry; the page keeps the path of its own page beside the form.
#ifndef QX_CONTROL_GLIMMARVIEW_H
#define QX_CONTROL_GLIMMARVIEW_H

#include "comm/worker.h"

#include "hyperrunview.h"
#include "model/viewob.h"

#include <vector>

class CGlimmarDoc;
struct CScriptErrorReport;
struct TBizObElem;

// Posted by the view to itself when a form's script failed: the operator is told once the
// script has unwound.
constexpr UINT WM_GLIMMAR_SCRIPTFAILED = 0x8220;
// The operator's message: the form was stopped, %1 where and why (the error's location text).
constexpr UINT IDS_GLIMMAR_SCRIPT_FAILED = 27377;

class CGlimmarHyperViewOb : public CHyperViewOb
{
    DECLARE_SERIAL(CGlimmarHyperViewOb)
public:
    // The page's record, then the page path relative to the form file's folder (absolute in
    // memory; empty stays empty).
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;

    CString m_pagePath;

protected:
    CLayerFmt* NewLayerList() const override;
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

public:
    // Button 2 opens the page's context menu (when the view offers one); others run the
    // page's MouseDown event.
    void OnMouseDown(int button, UINT shift, int x, int y) override;

private:
    // The hosting page's window and document, each with a reference of the VARIANT's own;
    // VT_EMPTY outside a page.
    HRESULT GetHtmlWindow(VARIANT* value);
    HRESULT GetHtmlDocument(VARIANT* value);
};

// The language of the user-interface resources the module chose (what hosted controls get as
// their locale); English (United States) until the module sets it.
WORD GetResourceLanguage();
void SetResourceLanguage(WORD language);

class CGlimmarView : public CHyperRunView, public CComMsgView
{
    DECLARE_DYNCREATE(CGlimmarView)
public:
    CGlimmarView();

    // A type-2 form starts at the lowest rights: its higher layers wait for a logon to grant
    // them. The form's first script failure will be told.
    BOOL RunForm(BOOL quiet) override;
    CHyperViewOb* CreateViewOb() override;
    // The base's kinds, then the hosted controls' and their wrappers'.
    void RegisterObjectClasses() override;
    // "CommunicationManager" and "DefaultStation" for the scripts.
    virtual BOOL AddNamedItems(std::vector<TBizObElem>& items);

    // Keeps the rights; with apply set the page shows the layers they allow and hides the rest.
    void SetRights(DWORD rights, BOOL apply);
    // The rights of a unit's access level: 2 gives 3, 3 gives 7, any other 1.
    static DWORD RightsOfLevel(int level);
    // The layers of the level, then every hosted control is told the level.
    void SetAccessLevel(int level);
    // Tells every hosted control that communication started. The first call after an open that
    // left no connection tells no one.
    void NotifyControlsConnected();

    void OnCommStarted() override { NotifyControlsConnected(); }
    void OnAccessLevel(int level) override { SetAccessLevel(level); }

    CGlimmarDoc* GetGlimmarDoc() const;
    // The page's context menu at (x, y); the command chosen, or 0. None in a plain view.
    virtual UINT ShowContextMenu(int, int) { return 0; }
    // The hosting page's window and document, with a reference, or null (a plain view has none).
    virtual IDispatch* GetPageWindowDispatch() const { return nullptr; }
    virtual IDispatch* GetPageDocumentDispatch() const { return nullptr; }

    // The page's font (-703) and the language of the resources (-705) for hosted controls; the
    // run view's answers otherwise.
    BOOL OnAmbientProperty(COleControlSite* site, DISPID id, VARIANT* value) override;

    // The first failure of the running form's scripts (a compile or run-time error, a script
    // stopped at its time limit, the form's budget or its boxes) goes to the trace and, once per
    // form, to the operator in a message box: the form closes and its page would be left empty
    // without a word. Later ones go to the trace only.
    void TellScriptFailure(const CScriptErrorReport& report);
    // The running form's scripts failed or were stopped: it closes.
    BOOL HasFailed() const { return m_failureTold; }

    DWORD m_rights = 7;
    BOOL m_startPending = TRUE;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnComMsgComplete(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnScriptFailed(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnDestroy();

private:
    BOOL m_failureTold = FALSE;
    // When the box windows last stopped a form, as told: the loads stopped again within the
    // windows' span are stopped without a word more.
    ULONGLONG m_windowsStopTold = 0;
    // The message waiting for WM_GLIMMAR_SCRIPTFAILED.
    CString m_failureText;
};

#endif
