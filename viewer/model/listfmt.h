// CHyperListFmt: the base of every attribute list of a form object (layers, anchors, local
// lists, choice lists): an array of elements that the list owns, with copy, compare and a
// count-prefixed record. Derived lists choose the element class and add their own fields.
#ifndef QX_MODEL_LISTFMT_H
#define QX_MODEL_LISTFMT_H

#include "archive/archive.h"
#include "archive/collections.h"
#include "base/windefs.h"

class CHyperListFmt : public CObject
{
    DECLARE_DYNCREATE(CHyperListFmt)
public:
    CHyperListFmt();
    // Deletes every element.
    ~CHyperListFmt() override;

    // Record: the element count (WORD), then each element's own record in array order.
    // Loading appends the elements it reads; a derived list empties itself first.
    void Serialize(CArchive& ar) override;

    // Empties the list, then appends a copy of each of the other list's elements.
    virtual void CopyFrom(const CHyperListFmt& other);
    // Same count and every pair at the same index equal.
    virtual BOOL IsEqual(const CHyperListFmt& other) const;
    // Deletes every element and empties the list.
    virtual void RemoveAll();
    // Empties the list, then takes the elements a list box without strings holds as item
    // values, in its order (null ones skipped), and empties the list box. TRUE.
    virtual BOOL TakeListItems(HWND listBox);
    // A new element of the list's class; none in the base.
    virtual CObject* NewElement() const;
    virtual void CopyElement(CObject* destination, const CObject* source) const;
    virtual BOOL CompareElements(const CObject* a, const CObject* b) const;

    INT_PTR GetSize() const { return m_elements.GetSize(); }
    CObject* GetAt(INT_PTR index) const { return m_elements.GetAt(index); }
    // The list takes the element.
    INT_PTR Add(CObject* element) { return m_elements.Add(element); }

protected:
    // Owned: every element is deleted with the list.
    CObArray m_elements;
};

// A list of elements of one class that offers CopyFrom and IsEqual: the element operations
// of the list, and loading that replaces what the list held.
template <class TElement> class CHyperListOf : public CHyperListFmt
{
public:
    void Serialize(CArchive& ar) override
    {
        if (ar.IsLoading())
            RemoveAll();
        CHyperListFmt::Serialize(ar);
    }
    CObject* NewElement() const override { return new TElement; }
    void CopyElement(CObject* destination, const CObject* source) const override
    {
        static_cast<TElement*>(destination)->CopyFrom(*static_cast<const TElement*>(source));
    }
    BOOL CompareElements(const CObject* a, const CObject* b) const override
    {
        return static_cast<const TElement*>(a)->IsEqual(*static_cast<const TElement*>(b));
    }
    TElement* GetEntry(INT_PTR index) const { return static_cast<TElement*>(GetAt(index)); }
};

// Deletes the elements of an array that owns them, then empties it.
template <class TElement, class TArray> void DeleteElements(TArray& array)
{
    for (INT_PTR i = 0; i < array.GetSize(); ++i)
        delete static_cast<TElement*>(array.GetAt(i));
    array.RemoveAll();
}

#endif
