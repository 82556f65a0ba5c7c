/*
 * Registers the four action objects with the run view and finds the action an object carries. It
 * also covers the button's command and automation paths, the JPEG loader of the extended picture,
 * and the area's edit-time drawing. A button's command or RunClick runs its action at the button's
 * centre, since no mouse point comes with it. Its HyperlinkDestination property reads or writes
 * the hyperlink slot of the action.
 */
#include "control/actionobjects.h"

#include "hyperrunview.h"
#include "model/draw/picturefile.h"

#include "resstring.h"

#include "com/bstr.h"
#include "exceptions.h"

#include <array>

IMPLEMENT_SERIAL(CActionTextOb, CTextOb, 1)
IMPLEMENT_SERIAL(CActionButtonOb, CBtnRteOb, 1)
IMPLEMENT_SERIAL(CActionBitmapOb, CBitmapOb, 1)
IMPLEMENT_SERIAL(CActionExBitmapOb, CActionBitmapOb, 1)
IMPLEMENT_SERIAL(CHotspotArea, CBorderOb, 1)
IMPLEMENT_SERIAL(CActionAreaOb, CHotspotArea, 1)
IMPLEMENT_DYNAMIC(CGMHyperButton, CHyperButton)

namespace {

constexpr LPARAM kButtonClicked = 0; // BN_CLICKED, also the view's Enter

// Used as the click point when the action is run by a command or automation call rather than a
// mouse press.
CPoint CentreOf(CHyperOb& object)
{
    CRect rect;
    object.GetDeviceRect(rect, nullptr);
    return rect.CenterPoint();
}

} // namespace

void RegisterActionObjectKinds(CHyperRunView& view)
{
    view.RegisterObjectClass(kKindActionText, RUNTIME_CLASS(CActionTextOb));
    view.RegisterObjectClass(kKindActionButton, RUNTIME_CLASS(CActionButtonOb));
    view.RegisterObjectClass(kKindActionExBitmap, RUNTIME_CLASS(CActionExBitmapOb));
    view.RegisterObjectClass(kKindActionArea, RUNTIME_CLASS(CActionAreaOb));
}

CGMAction* GetObjectAction(CHyperOb* object)
{
    if (auto* text = dynamic_cast<CActionTextOb*>(object))
        return &text->m_action;
    if (auto* button = dynamic_cast<CActionButtonOb*>(object))
        return &button->m_action;
    // CActionExBitmapOb derives from CActionBitmapOb, so this one cast also covers the JPEG
    // picture.
    if (auto* bitmap = dynamic_cast<CActionBitmapOb*>(object))
        return &bitmap->m_action;
    if (auto* area = dynamic_cast<CActionAreaOb*>(object))
        return &area->m_action;
    return nullptr;
}

// ---- The button

void CActionButtonOb::Execute(UINT controlId, LPARAM notification)
{
    // The base handles every notification first; only a click or double click then runs the
    // action.
    CBtnRteOb::Execute(controlId, notification);
    if (notification != kButtonClicked && notification != kButtonDoubleClicked)
        return;
    const CPoint centre = CentreOf(*this);
    m_action.Run(centre.x, centre.y, WM_COMMAND);
}

CWnd* CActionButtonOb::CreateButtonWindow()
{
    return new CGMHyperButton(this);
}

HRESULT CActionButtonOb::DispRunClick()
{
    const CPoint centre = CentreOf(*this);
    // Run returns TRUE only when the selected properties handled the press, so a type-0 action
    // falls through to the click script.
    if (m_action.Run(centre.x, centre.y, WM_LBUTTONDOWN))
        return S_OK;
    if (IHyperRunView* view = GetOwner())
        view->RunScript(&m_clickScript, nullptr);
    return S_OK;
}

HRESULT CActionButtonOb::GetHyperlinkDestination(BSTR* destination)
{
    // Another type is reported by throwing the resource string rather than by a failed HRESULT.
    if (m_action.GetType() != CGMAction::typeHyperlink)
        throw CStringException(MakeResourceString(IDS_NOT_HYPERLINK));
    const auto* link = dynamic_cast<const CGMHyperlinkProperties*>(m_action.GetSelected());
    // The type says hyperlink but the selected properties are of another class.
    if (link == nullptr)
        AfxThrowNotSupportedException();
    *destination = BstrFromUtf8(link->m_destination.Str());
    return *destination != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CActionButtonOb::SetHyperlinkDestination(BSTR destination)
{
    auto link = std::make_unique<CGMHyperlinkProperties>();
    link->m_destination = CString(Utf8FromBstr(destination));
    // The type is set first so that ReplaceSelected puts the new properties in the hyperlink slot.
    m_action.SetType(CGMAction::typeHyperlink);
    m_action.ReplaceSelected(link.release());
    // Rebuilds the hot spots: a type other than none now adds the click hot spot.
    UpdateHotSpots();
    return S_OK;
}

void CActionButtonOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CActionButtonOb;
    // The getter and setter share one dispatch id; the table is built once for all buttons.
    static const std::array members = {
        DispMethod<T, &T::DispRunClick>("RunClick", CBtnRteOb::DISPID_RUNCLICK),
        DispGet<T, &T::GetHyperlinkDestination>("HyperlinkDestination", DISPID_HYPERLINKDESTINATION),
        DispPut<T, &T::SetHyperlinkDestination>("HyperlinkDestination", DISPID_HYPERLINKDESTINATION),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CBtnRteOb::GetDispatchMap(parts);
}

// ---- JPEG pictures

CActionExBitmapOb::CActionExBitmapOb()
{
    m_picture.SetLoader(&CActionExBitmapOb::LoadJpegPicture);
}

HBITMAP CActionExBitmapOb::LoadJpegPicture(LPCTSTR path, COLORREF* transparent)
{
    // A null path becomes an empty name, which has no dot and so yields null.
    const CString name(path != nullptr ? path : "");
    const int dot = name.ReverseFind('.');
    // The extension is compared without case: "a.JPG" is read here, while "a.jpeg" returns null
    // and is left to other loading.
    if (dot < 0 || name.Mid(dot + 1).CompareNoCase("jpg") != 0)
        return nullptr;
    return ReadPictureFile(path, transparent);
}

// ---- The area

CHotspotArea::CHotspotArea()
{
    m_backColor = COLORREF(-1);
    // In a COLORREF's 0x00BBGGRR layout this default outline is blue.
    m_foreColor = COLORREF(0xFF0000);
}

void CHotspotArea::Draw(CDC* dc)
{
    IHyperRunView* view = GetOwner();
    // Outside edit mode the area draws nothing, so a running form shows only what lies under it.
    if (dc == nullptr || view == nullptr || !view->IsEditMode())
        return;
    COLORREF line = m_foreColor;
    COLORREF fill = 0;
    GetForeColor(line);
    GetBackColor(fill);
    CPen pen(PS_DASHDOT, 0, line);
    CBrush brush(fill);
    CPen* oldPen = dc->SelectObject(&pen);
    CBrush* oldBrush = dc->SelectObject(&brush);
    const COLORREF oldBack = dc->SetBkColor(fill);
    CRect rect;
    GetDeviceRect(rect, nullptr);
    // A transparent area keeps only the dash-dot outline over whatever is beneath.
    if (!IsTransparent())
        dc->FillRect(&rect, &brush);
    dc->MoveTo(rect.left, rect.top);
    dc->LineTo(rect.right, rect.top);
    dc->LineTo(rect.right, rect.bottom);
    dc->LineTo(rect.left, rect.bottom);
    dc->LineTo(rect.left, rect.top);
    // The DC's background, brush and pen are put back so the caller's drawing state is unchanged.
    dc->SetBkColor(oldBack);
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
}
