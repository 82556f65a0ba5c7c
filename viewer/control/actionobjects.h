// The form objects that carry an action: a text, a button, a picture (also from a JPEG file)
// and an area that is seen only while the form is edited. A left click on the object runs the
// action through a hot spot over the whole object; the click is then the action's alone.
#ifndef QX_CONTROL_ACTIONOBJECTS_H
#define QX_CONTROL_ACTIONOBJECTS_H

#include "control/action.h"

#include "objects/bitmapob.h"
#include "objects/borderob.h"
#include "objects/btnob.h"
#include "objects/textob.h"

#include "model/ctrl/ctrlwindows.h"
#include "model/versioninfo.h"

// The hit code of an action object's hot spot.
constexpr int kActionHotSpotHit = 1095;

// Kind ids of the viewer's run view.
enum : WORD {
    kKindActionText = 3002,
    kKindActionButton = 3025,
    kKindActionExBitmap = 3026,
    kKindActionArea = 3027
};

class CHyperRunView;
// Enters the four action objects' kinds in the view's kind map.
void RegisterActionObjectKinds(CHyperRunView& view);
// The action an object carries; null for an object that carries none.
CGMAction* GetObjectAction(CHyperOb* object);

// What the four action objects share over their base's behaviour.
template <class Base> class CActionObject : public Base
{
public:
    CActionObject() { m_action.m_owner = this; }

    // The base's record, a versioned header (1), the action's record.
    void Serialize(CArchive& ar) override
    {
        Base::Serialize(ar);
        CVersionInfo version(ar, this, 1);
        if (ar.IsStoring())
            version.WriteTag();
        else
            version.ReadTag();
        m_action.Serialize(ar);
    }
    void CopyFrom(const CHyperBaseOb* other) override
    {
        Base::CopyFrom(other);
        if (const auto* same = dynamic_cast<const CActionObject*>(other))
            m_action.Assign(same->m_action);
        m_action.m_owner = this;
    }
    void RegisterName(BOOL remove) override
    {
        Base::RegisterName(remove);
        if (!remove)
            this->UpdateHotSpots();
    }
    void Invalidate(int recalculate, CDC* dc) override
    {
        Base::Invalidate(recalculate, dc);
        m_action.Activate();
    }
    void Draw(CDC* dc) override
    {
        m_action.Activate();
        Base::Draw(dc);
    }
    void UpdateHotSpots() override
    {
        this->m_hotSpots.RemoveAll();
        if (m_action.GetType() != CGMAction::typeNone)
            this->m_hotSpots.Add(new CHotSpotOb(WM_LBUTTONDOWN, this));
        Base::UpdateHotSpots();
    }
    BOOL OnHotSpot(UINT, CHotSpotOb*, int x, int y, UINT message) override
    {
        if (message != WM_LBUTTONDOWN || !m_action.Run(x, y, WM_LBUTTONDOWN))
            return FALSE;
        m_clickTaken = TRUE;
        return TRUE;
    }
    // With act set, the hot spot runs the action.
    int HitTestHotSpots(int x, int y, UINT message, UINT act) override
    {
        return this->m_hotSpots.HitTest(x, y, message, act != 0) ? kActionHotSpotHit : 0;
    }
    // A click whose press the action took is not the Click script's.
    BOOL OnClick() override
    {
        if (m_clickTaken) {
            m_clickTaken = FALSE;
            return FALSE;
        }
        return Base::OnClick();
    }

    CGMAction m_action;

protected:
    // The action handled the last press on the object.
    BOOL m_clickTaken = FALSE;
};

class CActionTextOb : public CActionObject<CTextOb>
{
    DECLARE_SERIAL(CActionTextOb)
};

class CGMHyperButton : public CHyperButton
{
    DECLARE_DYNAMIC(CGMHyperButton)
public:
    explicit CGMHyperButton(CHyperCtrl* owner) : CHyperButton(owner, TRUE) {}
};

class CActionButtonOb : public CActionObject<CBtnRteOb>
{
    DECLARE_SERIAL(CActionButtonOb)
public:
    enum { DISPID_HYPERLINKDESTINATION = 4097 };

    // The button's own handling, then the action at the button's centre (WM_COMMAND).
    void Execute(UINT controlId, LPARAM notification) override;

protected:
    CWnd* CreateButtonWindow() override;
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    // The action at the centre; the button's click script when the action does not take it.
    HRESULT DispRunClick();
    // Of a hyperlink action only; another type fails with string 65209.
    HRESULT GetHyperlinkDestination(BSTR* destination);
    HRESULT SetHyperlinkDestination(BSTR destination);
};

class CActionBitmapOb : public CActionObject<CBitmapOb>
{
    DECLARE_SERIAL(CActionBitmapOb)
};

// A picture that may come from a JPEG file: a file named ".jpg" is decoded as JPEG; any other
// (or one that does not decode) is left to the picture's own loading.
class CActionExBitmapOb : public CActionBitmapOb
{
    DECLARE_SERIAL(CActionExBitmapOb)
public:
    CActionExBitmapOb();
    static HBITMAP LoadJpegPicture(LPCTSTR path, COLORREF* transparent);
};

// An area drawn only in a view that edits the form: a dash-dot outline in the foreground
// colour over the background colour (none when transparent).
class CHotspotArea : public CBorderOb
{
    DECLARE_SERIAL(CHotspotArea)
public:
    CHotspotArea();
    void Draw(CDC* dc) override;
};

class CActionAreaOb : public CActionObject<CHotspotArea>
{
    DECLARE_SERIAL(CActionAreaOb)
};

#endif
