#include "control/glimmarview.h"

#include "control/actionobjects.h"
#include "control/genericocx.h"
#include "control/glimmardoc.h"
#include "control/layers.h"
#include "control/ocxwrappers.h"

#include "comm/commmanager.h"
#include "comm/portmessages.h"
#include "comm/station.h"

#include "program/scriptprogram.h"

#include <QDir>

#include <algorithm>
#include <memory>

// ---- CGlimmarHyperViewOb

IMPLEMENT_SERIAL(CGlimmarHyperViewOb, CHyperViewOb, 0)

namespace {
// The folder of the form file the archive reads or writes; empty without a file.
QString FormFolder(const CArchive& ar)
{
    const CFile* file = ar.GetFile();
    const CString path = file ? file->GetFilePath() : ar.m_strFileName;
    const QString text = QString::fromLocal8Bit(path.GetString());
    const qsizetype cut = std::max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
    return cut < 0 ? QString() : text.left(cut + 1);
}
} // namespace

void CGlimmarHyperViewOb::Serialize(CArchive& ar)
{
    CHyperViewOb::Serialize(ar);
    const QDir folder(FormFolder(ar));
    if (ar.IsStoring()) {
        CString relative;
        if (!m_pagePath.IsEmpty())
            relative = folder.relativeFilePath(QString::fromLocal8Bit(m_pagePath.GetString()))
                           .toLocal8Bit()
                           .constData();
        ar << relative;
        return;
    }
    CString stored;
    ar >> stored;
    m_pagePath.Empty();
    if (!stored.IsEmpty())
        m_pagePath = QDir::cleanPath(folder.absoluteFilePath(QString::fromLocal8Bit(stored.GetString())))
                         .toLocal8Bit()
                         .constData();
}

void CGlimmarHyperViewOb::CopyFrom(const CHyperBaseOb* other)
{
    CHyperViewOb::CopyFrom(other);
    if (const auto* page = dynamic_cast<const CGlimmarHyperViewOb*>(other))
        m_pagePath = page->m_pagePath;
}

CLayerFmt* CGlimmarHyperViewOb::NewLayerList() const
{
    return new CGMLayerFmt;
}

// ---- CGlimmarView

IMPLEMENT_DYNCREATE(CGlimmarView, CHyperRunView)

BEGIN_MESSAGE_MAP(CGlimmarView, CHyperRunView)
ON_MESSAGE(WM_COMMSG_COMPLETE, &CGlimmarView::OnComMsgComplete)
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CGlimmarView::CGlimmarView()
{
    if (CScriptProgram* program = GetProgram())
        program->m_addNamedItems = [this](std::vector<TBizObElem>& items) { return AddNamedItems(items); };
}

CGlimmarDoc* CGlimmarView::GetGlimmarDoc() const
{
    return dynamic_cast<CGlimmarDoc*>(GetRunDocument());
}

BOOL CGlimmarView::RunForm(BOOL quiet)
{
    CGlimmarDoc* document = GetGlimmarDoc();
    if (document != nullptr && document->m_type == 2)
        SetRights(1, TRUE);
    return CHyperRunView::RunForm(quiet);
}

CHyperViewOb* CGlimmarView::CreateViewOb()
{
    m_record.m_page = std::make_unique<CGlimmarHyperViewOb>();
    m_record.m_page->SetOwner(this);
    return m_record.m_page.get();
}

void CGlimmarView::RegisterObjectClasses()
{
    CHyperRunView::RegisterObjectClasses();
    RegisterActionObjectKinds(*this);
    RegisterHostedControlKinds(*this);
}

BOOL CGlimmarView::AddNamedItems(std::vector<TBizObElem>& items)
{
    CGlimmarDoc* document = GetGlimmarDoc();
    TBizObElem manager;
    manager.m_name = "CommunicationManager";
    manager.m_object = document ? document->GetCommManager() : nullptr;
    items.push_back(manager);
    TBizObElem station;
    station.m_name = "DefaultStation";
    station.m_object = document ? document->GetDefaultStation() : nullptr;
    items.push_back(station);
    return TRUE;
}

void CGlimmarView::SetRights(DWORD rights, BOOL apply)
{
    m_rights = rights;
    CHyperViewOb* page = GetPageObject();
    auto* layers = page ? dynamic_cast<CGMLayerFmt*>(page->GetLayerList()) : nullptr;
    if (layers != nullptr)
        layers->ApplyRights(*page, rights, apply);
}

DWORD CGlimmarView::RightsOfLevel(int level)
{
    return level == 2 ? 3 : level == 3 ? 7 : 1;
}

void CGlimmarView::SetAccessLevel(int level)
{
    if (!IsEditMode())
        SetRights(RightsOfLevel(level), TRUE);
    CGMGenericOcx::NotifyAllAccessLevel(*this, SHORT(level));
}

void CGlimmarView::NotifyControlsConnected()
{
    if (m_startPending) {
        m_startPending = FALSE;
        CGlimmarDoc* document = GetGlimmarDoc();
        if (document == nullptr || document->GetThread() == nullptr || !document->GetThread()->IsOpen())
            return;
    }
    CGMGenericOcx::NotifyAllConnected(*this);
}

LRESULT CGlimmarView::OnComMsgComplete(WPARAM, LPARAM lParam)
{
    CompleteComMsg(this, lParam);
    return 0;
}

void CGlimmarView::OnDestroy()
{
    // The worker answers this window: it ends first, so that no completion is posted after
    // those still queued are let go (a destroyed window's posts are dropped, messages with them).
    if (CGlimmarDoc* document = GetGlimmarDoc())
        document->EndCommunication();
    DiscardComMsgCompletions(m_hWnd);
    CHyperRunView::OnDestroy();
}

void CGlimmarView::OnTimer(UINT_PTR id)
{
    if (id != kLogonRetryTimer)
        return;
    KillTimer(id);
    CGlimmarDoc* document = GetGlimmarDoc();
    if (document == nullptr || document->GetThread() == nullptr || ComManagerInstance().m_active.m_mode == 0)
        return;
    PostLogonRetry(m_hWnd, *document->GetThread(), document->GetDefaultStation());
}
