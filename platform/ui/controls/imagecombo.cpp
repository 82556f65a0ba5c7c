// CImageComboBox over the combo box: the images go to the shown list's entries, the edit's end
// is taken from Return (before the dialog acts on it) and from the combo losing the focus.
#include "ui/imagecombo.h"

#include "ui/qtbridge.h"

#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <cstring>
#include <strings.h>

// The edit's end is reported to the parent as ICBN_ENDEDIT from three places: Return or Escape in
// PreTranslateMessage, and the edit losing the focus to a window outside the combo. Each report
// then sets a new baseline through BeginEdit.
IMPLEMENT_DYNAMIC(CImageComboBox, CComboBox)

BEGIN_MESSAGE_MAP(CImageComboBox, CComboBox)
ON_CONTROL_REFLECT_EX(CBN_EDITUPDATE, &CImageComboBox::OnEditUpdate)
ON_CONTROL_REFLECT_EX(CBN_SETFOCUS, &CImageComboBox::OnSetFocusReflect)
ON_CONTROL_REFLECT_EX(CBN_SELENDOK, &CImageComboBox::OnSelEndOkReflect)
END_MESSAGE_MAP()

namespace {

bool SameText(const CString& a, const CString& b, BOOL caseSensitive)
{
    return caseSensitive ? std::strcmp(a, b) == 0 : strcasecmp(a, b) == 0;
}

// An empty prefix always matches. A text shorter than the prefix never matches, so the compare
// never reads past the end of the text.
bool BeginsWith(const CString& text, const CString& prefix, BOOL caseSensitive)
{
    const size_t length = std::strlen(prefix);
    if (std::strlen(text) < length)
        return false;
    return caseSensitive ? std::strncmp(text, prefix, length) == 0 : strncasecmp(text, prefix, length) == 0;
}

} // namespace

HWND CImageComboBox::Edit() const
{
    return m_hWnd ? ::GetDlgItem(m_hWnd, IDC_COMBO_EDIT) : nullptr;
}

void CImageComboBox::SetImageList(CImageList* images)
{
    m_images = images;
    ShowImages();
}

// Each entry's image index is kept in m_itemImages, parallel to the list, with -1 for no image.
int CImageComboBox::InsertItem(int index, LPCSTR text, int image, DWORD_PTR data)
{
    HookEdit();
    const int at = InsertString(index, text ? text : "");
    if (at < 0)
        return CB_ERR;
    SetItemData(at, data);
    // Keeps the image vector one slot per entry while the new image is put at its position. For
    // example, with two entries [a,b] and the new one at 1, the vector goes [a,b,-1], then
    // [a,img,b,-1], then is cut back to [a,img,b].
    m_itemImages.resize(size_t(GetCount()), -1);
    m_itemImages.insert(m_itemImages.begin() + at, image);
    m_itemImages.resize(size_t(GetCount()));
    ShowImages();
    return at;
}

BOOL CImageComboBox::DeleteItem(int index)
{
    if (DeleteString(UINT(index)) < 0)
        return FALSE;
    if (index >= 0 && size_t(index) < m_itemImages.size())
        m_itemImages.erase(m_itemImages.begin() + index);
    ShowImages();
    return TRUE;
}

void CImageComboBox::ResetItems()
{
    ResetContent();
    m_itemImages.clear();
}

int CImageComboBox::GetItemImage(int index) const
{
    if (index < 0 || size_t(index) >= m_itemImages.size())
        return -1;
    return m_itemImages[size_t(index)];
}

// Rebuilds the icon of every entry from the image list. Entries with no image, or an index the
// list has no pixels for, get an empty icon.
void CImageComboBox::ShowImages()
{
    auto* widget = qxui::WidgetAs<QComboBox>(m_hWnd);
    if (!widget)
        return;
    for (int i = 0; i < widget->count(); ++i) {
        const std::vector<uint32_t>* pixels = m_images ? m_images->Pixels(GetItemImage(i)) : nullptr;
        if (!pixels) {
            widget->setItemIcon(i, QIcon());
            continue;
        }
        QImage image(m_images->Width(), m_images->Height(), QImage::Format_ARGB32);
        // Rows are copied one at a time because the QImage scan lines may be padded, while the
        // pixel vector is packed at the image's width.
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(image.scanLine(y), pixels->data() + size_t(y) * size_t(image.width()),
                        size_t(image.width()) * sizeof(uint32_t));
        widget->setItemIcon(i, QIcon(QPixmap::fromImage(image)));
    }
    if (m_images)
        widget->setIconSize(QSize(m_images->Width(), m_images->Height()));
}

int CImageComboBox::FindPrefix(LPCSTR prefix) const
{
    // An empty prefix finds nothing, so an empty edit is never completed.
    if (!prefix || !*prefix)
        return -1;
    CString text;
    for (int i = 0; i < GetCount(); ++i) {
        GetLBText(i, text);
        if (BeginsWith(text, prefix, m_caseSensitive))
            return i;
    }
    return -1;
}

int CImageComboBox::FindExact(LPCSTR wanted) const
{
    CString text;
    for (int i = 0; i < GetCount(); ++i) {
        GetLBText(i, text);
        if (SameText(text, wanted ? wanted : "", m_caseSensitive))
            return i;
    }
    return -1;
}

CString CImageComboBox::GetEditText() const
{
    CString text;
    GetWindowText(text);
    return text;
}

void CImageComboBox::SetEditText(LPCSTR text)
{
    HookEdit();
    // m_completing keeps OnEditUpdate from completing this programmatic text.
    m_completing = true;
    SetWindowText(text ? text : "");
    // Typing goes on at the end of the text.
    const WORD end = WORD(std::min<size_t>(std::strlen(text ? text : ""), 0xFFFF));
    SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(end, end));
    m_completing = false;
    // A new baseline is set, so text set here does not count as changed when the edit ends.
    BeginEdit();
}

void CImageComboBox::BeginEdit()
{
    m_editStart = GetEditText();
    m_typed = m_editStart;
}

BOOL CImageComboBox::IsEditChanged() const
{
    return std::strcmp(GetEditText(), m_editStart) != 0;
}

void CImageComboBox::EndEdit(int why)
{
    // m_ending stops reentry, for example when the parent's handler moves the focus and the edit's
    // WM_KILLFOCUS would end the edit again.
    if (m_ending || !m_hWnd)
        return;
    m_ending = true;
    NMIMAGECOMBOEDIT info{};
    // selection is the index of an entry equal to the final text, or -1 when there is none.
    info.changed = IsEditChanged();
    const CString text = GetEditText();
    info.selection = FindExact(text);
    info.why = why;
    // info was zero-filled and at most size-1 bytes are copied, so the text stays terminated.
    // Longer text is cut.
    std::strncpy(info.text, text, sizeof(info.text) - 1);
    info.hdr.hwndFrom = m_hWnd;
    info.hdr.idFrom = UINT_PTR(GetDlgCtrlID());
    info.hdr.code = ICBN_ENDEDIT;
    if (HWND parent = ::GetParent(m_hWnd))
        ::SendMessageA(parent, WM_NOTIFY, WPARAM(info.hdr.idFrom), LPARAM(&info));
    // The parent may destroy the control while handling the notification, so the saved handle is
    // checked before any member is used.
    if (::IsWindow(info.hdr.hwndFrom)) {
        OnEndEdit(info.changed, why);
        BeginEdit();
    }
    m_ending = false;
}

void CImageComboBox::OnEndEdit(BOOL, int) {}

BOOL CImageComboBox::PreTranslateMessage(MSG* msg)
{
    // Return is seen here and left to the dialog, whose default button then acts.
    if (msg && msg->message == WM_KEYDOWN && (msg->hwnd == m_hWnd || msg->hwnd == Edit())) {
        if (msg->wParam == VK_RETURN)
            EndEdit(ICB_ENDEDIT_RETURN);
        else if (msg->wParam == VK_ESCAPE)
            EndEdit(ICB_ENDEDIT_ESCAPE);
    }
    return CComboBox::PreTranslateMessage(msg);
}

// Returning FALSE lets the parent get CBN_EDITUPDATE as well.
BOOL CImageComboBox::OnEditUpdate()
{
    if (m_completing)
        return FALSE;
    const CString text = GetEditText();
    // Only a text grown by typing is completed: a deletion must be able to shorten it.
    const bool grown = std::strlen(text) > std::strlen(m_typed) && BeginsWith(text, m_typed, TRUE);
    m_typed = text;
    if (!grown)
        return FALSE;
    const int match = FindPrefix(text);
    if (match < 0)
        return FALSE;
    CString entry;
    GetLBText(match, entry);
    // The typed part is kept as typed; the rest of the entry follows, selected.
    CString completed = text;
    // The matched entry begins with text, up to case, so skipping strlen(text) characters stays
    // inside the entry.
    completed += LPCSTR(entry) + std::strlen(text);
    m_completing = true;
    SetWindowText(completed);
    // The selection runs from the end of the typed part to 0xFFFF, which reaches the end of the
    // text.
    SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(WORD(std::strlen(text)), WORD(0xFFFF)));
    m_completing = false;
    return FALSE;
}

BOOL CImageComboBox::OnSetFocusReflect()
{
    // The edit is hooked lazily because its child window may not exist yet when the combo is made.
    HookEdit();
    BeginEdit();
    return FALSE;
}

// The edit's loss of the focus is watched on the edit itself, which knows where the focus goes:
// a move between the edit and its combo does not end the edit.
class CImageComboBox::CEditHook : public CWnd
{
public:
    explicit CEditHook(CImageComboBox* owner) : m_owner(owner) {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_KILLFOCUS) {
            HWND next = reinterpret_cast<HWND>(wParam);
            HWND combo = m_owner->m_hWnd;
            // For WM_KILLFOCUS, wParam is the window taking the focus. It may be null, and null
            // counts as leaving the combo.
            if (next != combo && !(next && ::IsChild(combo, next)))
                m_owner->EndEdit(ICB_ENDEDIT_FOCUS);
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

private:
    CImageComboBox* m_owner;
};

CImageComboBox::CImageComboBox() = default;

CImageComboBox::~CImageComboBox()
{
    // The edit's window procedure is restored before the hook object is freed with this combo.
    if (m_editHook && m_editHook->m_hWnd)
        m_editHook->UnsubclassWindow();
}

void CImageComboBox::HookEdit()
{
    HWND edit = Edit();
    // Nothing is done when there is no edit yet, or when the same edit is already hooked. A
    // different edit handle is rehooked.
    if (!edit || (m_editHook && m_editHook->m_hWnd == edit))
        return;
    if (m_editHook && m_editHook->m_hWnd)
        m_editHook->UnsubclassWindow();
    m_editHook = std::make_unique<CEditHook>(this);
    m_editHook->SubclassWindow(edit);
}

BOOL CImageComboBox::OnSelEndOkReflect()
{
    // With the baseline empty, the next edit update counts any nonempty text as grown.
    m_typed.Empty();
    return FALSE;
}
