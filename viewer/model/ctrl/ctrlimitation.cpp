// CHyperCtrl: the imitations drawn where no live control window shows the object.
#include "model/ctrl/hyperctrl.h"

#include "model/extlf.h"
#include "model/services/runtime.h"

#include "gdi/dc.h"
#include "resstring.h"

namespace {

// Between the glyph box and the label of a check or radio imitation.
constexpr int kLabelGap = 4;

} // namespace

void CHyperCtrl::DrawImitation(CDC* dc)
{
    // In logical units: the view's DC maps them through the zoom itself.
    CRect rect;
    // The object's device rectangle is filled with the window colour and framed in the button-text
    // colour; the 4-unit inset that follows keeps the centred text off that frame.
    GetDeviceRect(rect, nullptr);
    dc->FillSolidRect(&rect, GetSysColor(COLOR_WINDOW));
    CBrush frame(GetSysColor(COLOR_BTNTEXT));
    dc->FrameRect(&rect, &frame);
    rect.DeflateRect(4, 4);

    CString text;
    // The text is the prefix resource followed by the owner's description of this object; without
    // an owner the prefix stands alone.
    LoadResourceString(IDS_IMITATION_PREFIX, text);
    CString description;
    if (IHyperRunView* view = GetOwner())
        view->GetObjectDescription(description, this);
    text += description;

    CExtLF font;
    CFont made;
    CFont* oldFont = nullptr;
    // The imitation font is selected only when its resource string loads and the font is created;
    // otherwise the DC's current font draws, and oldFont stays null so nothing is selected back.
    if (font.LoadString(IDS_IMITATION_FONT) && made.CreateFontIndirect(&font.m_logFont))
        oldFont = dc->SelectObject(&made);
    const COLORREF oldColor = dc->SetTextColor(GetSysColor(COLOR_BTNTEXT));
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    dc->DrawText(text, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // Mode, colour and font go back in reverse order, leaving the caller's DC as it came.
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldColor);
    if (oldFont != nullptr)
        dc->SelectObject(oldFont);
}

CRect CHyperCtrl::DrawCheckLayout(CDC* dc, COLORREF back, const CRect& rect, int glyphSize, LPCTSTR text,
                                  BOOL textLeft, CRect* captionRect)
{
    // COLORREF(-1) means no fill.
    if (back != COLORREF(-1))
        dc->FillSolidRect(&rect, back);
    const CString label(text ? text : "");
    CRect box;
    // The glyph is centred vertically, one unit low: a rect 20 high with a 13-unit glyph gives top
    // = rect.top + 3 + 1.
    box.top = rect.top + (rect.Height() - glyphSize) / 2 + 1;
    box.bottom = box.top + glyphSize;
    // An empty label centres the glyph across the rect; with a label the glyph sits at the right
    // edge when the text goes left of it, else at the left edge.
    if (label.IsEmpty())
        box.left = rect.left + (rect.Width() - glyphSize) / 2;
    else if (textLeft)
        box.left = rect.right - glyphSize;
    else
        box.left = rect.left;
    box.right = box.left + glyphSize;

    CRect textRect = rect;
    if (!label.IsEmpty()) {
        CRect measured(0, 0, rect.Width(), 0);
        // DT_CALCRECT only measures; the measured height centres the label's rectangle vertically,
        // while its width keeps all the space beside the glyph, short of kLabelGap.
        dc->DrawText(label, &measured, DT_SINGLELINE | DT_CALCRECT);
        if (textLeft)
            textRect.right = box.left - kLabelGap;
        else
            textRect.left = box.right + kLabelGap;
        textRect.top = rect.top + (rect.Height() - measured.Height()) / 2;
        textRect.bottom = textRect.top + measured.Height();
    }
    // The returned box tells the caller where the glyph belongs; captionRect, when given, gets the
    // label's space.
    DrawCheckLabel(dc, label, textRect, box);
    if (captionRect != nullptr)
        *captionRect = textRect;
    return box;
}

void CHyperCtrl::DrawCheckLabel(CDC* dc, LPCTSTR text, const CRect& textRect, const CRect& glyphBox)
{
    const CString label(text ? text : "");
    CRect bounds = textRect;
    if (!label.IsEmpty()) {
        // Right alignment is chosen when the text space ends before the glyph, which is how
        // DrawCheckLayout lays out a label on the left.
        const UINT align = DT_SINGLELINE | DT_VCENTER | (bounds.right < glyphBox.left ? DT_RIGHT : DT_LEFT);
        dc->DrawText(label, &bounds, align);
        // The focus mark hugs the text, not the whole space left for it.
        CRect measured(0, 0, bounds.Width(), 0);
        dc->DrawText(label, &measured, DT_SINGLELINE | DT_CALCRECT);
        if (align & DT_RIGHT)
            bounds.left = bounds.right - measured.Width();
        else
            bounds.right = bounds.left + measured.Width();
    } else {
        // With no label the focus mark surrounds the glyph box.
        bounds = glyphBox;
    }
    // Plain colours are the run settings' quiet look: no focus marks either.
    if ((m_ctrlFlags & CTRLFLAG_FOCUSRECT) && !GetHyperRuntime().GetRunSettings().m_plainColours) {
        // Inflated by 2 so the dotted focus rectangle stands clear of the text or glyph.
        bounds.InflateRect(2, 2);
        dc->DrawFocusRect(&bounds);
    }
}
