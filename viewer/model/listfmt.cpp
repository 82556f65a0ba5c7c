#include "model/listfmt.h"

#include "ui/controls.h"
#include "ui/winuser.h"

IMPLEMENT_DYNCREATE(CHyperListFmt, CObject)

CHyperListFmt::CHyperListFmt() = default;

CHyperListFmt::~CHyperListFmt()
{
    // Virtual calls from a destructor reach this class's own RemoveAll, which is all it needs.
    CHyperListFmt::RemoveAll();
}

void CHyperListFmt::RemoveAll()
{
    DeleteElements<CObject>(m_elements);
}

BOOL CHyperListFmt::TakeListItems(HWND listBox)
{
    RemoveAll();
    const LRESULT count = ::SendMessageA(listBox, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // A list box without strings answers LB_GETTEXT with the item's value.
        CObject* element = nullptr;
        if (::SendMessageA(listBox, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(&element)) != LB_ERR &&
            element != nullptr)
            m_elements.Add(element);
    }
    ::SendMessageA(listBox, LB_RESETCONTENT, 0, 0);
    return TRUE;
}

CObject* CHyperListFmt::NewElement() const
{
    return nullptr;
}

void CHyperListFmt::CopyElement(CObject*, const CObject*) const {}

BOOL CHyperListFmt::CompareElements(const CObject*, const CObject*) const
{
    return FALSE;
}

void CHyperListFmt::CopyFrom(const CHyperListFmt& other)
{
    if (&other == this)
        return;
    RemoveAll();
    for (INT_PTR i = 0; i < other.GetSize(); ++i) {
        CObject* element = NewElement();
        if (element == nullptr)
            continue;
        CopyElement(element, other.GetAt(i));
        m_elements.Add(element);
    }
}

BOOL CHyperListFmt::IsEqual(const CHyperListFmt& other) const
{
    if (GetSize() != other.GetSize())
        return FALSE;
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        if (!CompareElements(GetAt(i), other.GetAt(i)))
            return FALSE;
    }
    return TRUE;
}

void CHyperListFmt::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<WORD>(GetSize());
        for (INT_PTR i = 0; i < GetSize(); ++i)
            GetAt(i)->Serialize(ar);
        return;
    }
    WORD count = 0;
    ar >> count;
    // Every element record takes at least one byte: a count past the data is refused before
    // anything is made for it.
    ar.CheckAvailable(count);
    const INT_PTR first = GetSize();
    for (WORD i = 0; i < count; ++i) {
        CObject* element = NewElement();
        if (element == nullptr)
            AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
        m_elements.Add(element);
    }
    for (INT_PTR i = first; i < GetSize(); ++i)
        GetAt(i)->Serialize(ar);
}
