// CExtOcx and CHyperOcx: a hosted control's saved state and the object base that hosts it.
#include "model/ctrl/hyperocx.h"

#include "model/versioninfo.h"

#include "archive/exceptions.h"
#include "gdi/dc.h"
#include "ui/olecontrol.h"

#include <utility>

IMPLEMENT_DYNCREATE(CExtOcx, CObject)
IMPLEMENT_SERIAL(CHyperOcx, CHyperCtrl, 0)

// ---- CExtOcx ----------------------------------------------------------------------------------

void CExtOcx::Serialize(CArchive& ar)
{
    // The version tag comes first in both directions; on loading, a record without the tag is read
    // no further and the block keeps its bytes.
    CVersionInfo version(ar, this, 0);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << GetSize();
        if (!m_bytes.empty())
            ar.Write(m_bytes.data(), UINT(m_bytes.size()));
        return;
    }
    if (!version.ReadTag())
        return;
    DWORD size = 0;
    ar >> size;
    // The count comes from the file: it may ask for no more than the file still holds.
    if (size > ar.GetBytesLeft())
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
    // The bytes go to a local vector and replace m_bytes only once all of them arrived, so a read
    // cut short by the exception leaves the earlier block in place.
    std::vector<BYTE> bytes(size);
    if (size > 0 && ar.Read(bytes.data(), size) != size)
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
    m_bytes = std::move(bytes);
}

// ---- CHyperOcx --------------------------------------------------------------------------------

void CHyperOcx::Serialize(CArchive& ar)
{
    CHyperCtrl::Serialize(ar);
    m_extOcx.Serialize(ar);
}

void CHyperOcx::CopyFrom(const CHyperBaseOb* base)
{
    CHyperCtrl::CopyFrom(base);
    // Only another hosted-control object carries a state block; a copy onto itself leaves the
    // block alone.
    if (const auto* other = dynamic_cast<const CHyperOcx*>(base); other && other != this)
        m_extOcx.CopyFrom(other->m_extOcx);
}

CString CHyperOcx::GetTypeName() const
{
    return GetResourceText(IDS_HOSTED_CONTROL_TYPENAME);
}

LPUNKNOWN CHyperOcx::GetControlUnknown() const
{
    return m_wnd ? m_wnd->GetControlUnknown() : nullptr;
}

LPUNKNOWN CHyperOcx::GetControlInterface(BOOL wantUnknown)
{
    LPUNKNOWN control = GetControlUnknown();
    if (control == nullptr)
        return nullptr;
    // The IUnknown path adds its own reference and the IDispatch path gets one from the query, so
    // the caller releases either result.
    if (wantUnknown) {
        control->AddRef();
        return control;
    }
    IDispatch* dispatch = nullptr;
    return SUCCEEDED(ComQuery(control, &dispatch)) ? dispatch : nullptr;
}

IPersistStreamInit* CHyperOcx::QueryPersistStream(IStream** stream)
{
    if (stream != nullptr)
        *stream = nullptr;
    IPersistStreamInit* persist = nullptr;
    // Without the persistence interface no stream is made; when the memory stream cannot be made,
    // *stream stays null while the interface is still returned.
    if (GetControlUnknown() == nullptr || FAILED(ComQuery(GetControlUnknown(), &persist)))
        return nullptr;
    if (stream != nullptr)
        *stream = SHCreateMemStream(nullptr, 0);
    return persist;
}

BOOL CHyperOcx::SaveControlState(CExtOcx* block)
{
    CExtOcx& target = block != nullptr ? *block : m_extOcx;
    IStream* stream = nullptr;
    IPersistStreamInit* persist = QueryPersistStream(&stream);
    if (persist == nullptr)
        return FALSE;
    std::vector<BYTE> bytes;
    // Save with TRUE clears the control's dirty flag; the target's bytes change only when the save
    // and the reading of the whole stream both succeed, so on failure it keeps its earlier state.
    const BOOL saved =
        stream != nullptr && SUCCEEDED(persist->Save(stream, TRUE)) && ReadWholeStream(stream, bytes);
    if (saved)
        target.m_bytes = std::move(bytes);
    if (stream != nullptr)
        stream->Release();
    persist->Release();
    return saved;
}

IStream* CHyperOcx::GetStateStream()
{
    if (m_extOcx.IsEmpty())
        return nullptr;
    return SHCreateMemStream(m_extOcx.m_bytes.data(), UINT(m_extOcx.m_bytes.size()));
}

BOOL CHyperOcx::LoadControlState(CExtOcx* block)
{
    const CExtOcx& source = block != nullptr ? *block : m_extOcx;
    // An empty block is success without asking the control, so an object with no saved state loads
    // even when no control exists.
    if (source.IsEmpty())
        return TRUE;
    IPersistStreamInit* persist = nullptr;
    if (GetControlUnknown() == nullptr || FAILED(ComQuery(GetControlUnknown(), &persist)))
        return FALSE;
    IStream* stream = SHCreateMemStream(source.m_bytes.data(), UINT(source.m_bytes.size()));
    const BOOL loaded = stream != nullptr && SUCCEEDED(persist->Load(stream));
    if (stream != nullptr)
        stream->Release();
    persist->Release();
    // After a successful load the window is put back at the object's place, less the scroll
    // position, without a repaint.
    if (loaded && HasWindow()) {
        const CRect place = GetWindowPlace();
        m_wnd->MoveWindow(&place, FALSE);
    }
    return loaded;
}

void CHyperOcx::DrawImitation(CDC* dc)
{
    LPUNKNOWN control = GetControlUnknown();
    if (control == nullptr) {
        CHyperCtrl::DrawImitation(dc);
        return;
    }
    // In the run view the control's window shows it; only a printout needs its picture.
    IHyperRunView* view = GetOwner();
    // In a design view, or when printing, the control paints its own picture through IViewObject.
    if (view != nullptr && !view->IsEditMode() && !dc->IsPrinting())
        return;
    IViewObject* viewObject = nullptr;
    if (FAILED(ComQuery(control, &viewObject)))
        return;
    const CRect rect = EnsureTransform()->m_rect;
    const RECTL bounds{rect.left, rect.top, rect.right, rect.bottom};
    // A printer gets the control's picture as a metafile, replayed in the printer's mapping:
    // the control never draws on the printer's DC itself.
    const HDC target = dc->IsPrinting() ? CreateMetaFileA(nullptr) : dc->m_hDC;
    // When no metafile can be made nothing is drawn, but the interface is still released.
    if (target != nullptr)
        viewObject->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, target, &bounds, nullptr, nullptr,
                         0);
    viewObject->Release();
    // Only a metafile differs from the DC's own handle: it is closed, replayed into the printer DC
    // and deleted.
    if (target != nullptr && target != dc->m_hDC) {
        if (const HMETAFILE picture = CloseMetaFile(target)) {
            dc->PlayMetaFile(picture);
            DeleteMetaFile(picture);
        }
    }
}
