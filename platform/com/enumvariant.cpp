/*
 * Hands a fixed list of VARIANTs out through IEnumVARIANT. CreateEnumVariant copies the values
 * once into a CItems held by a shared pointer. Each enumerator, clones included, shares that copy
 * but keeps its own position. Next copies elements out, so the caller owns what it gets; Skip and
 * Reset only move the position.
 */
#include "com/enumvariant.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

// The elements, copied once and shared by an enumerator and its clones.
struct CItems
{
    std::vector<VARIANT> values;
    // Runs when the last enumerator sharing the list is released, clearing each copy and so
    // releasing any object it holds.
    ~CItems()
    {
        for (VARIANT& v : values)
            VariantClear(&v);
    }
};

class CEnumVariant : public CComObjectRoot<IEnumVARIANT>
{
public:
    CEnumVariant(std::shared_ptr<const CItems> items, size_t position)
        : m_items(std::move(items)), m_position(position)
    {
    }

    HRESULT Next(ULONG count, VARIANT* values, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (count == 0)
            return S_OK;
        if (!values || (!fetched && count != 1))
            return E_POINTER;
        const std::vector<VARIANT>& items = m_items->values;
        // Never underflows: Next adds at most left and Skip clamps, so the position stays within
        // the list. Example: five items, position 3, count 4 gives take 2, position 5, fetched 2
        // and S_FALSE.
        const size_t left = items.size() - m_position;
        const ULONG take = ULONG(std::min<size_t>(count, left));
        for (ULONG i = 0; i < take; ++i) {
            VariantInit(&values[i]);
            const HRESULT hr = VariantCopy(&values[i], &items[m_position + i]);
            if (FAILED(hr)) {
                // Nothing handed out on a failure: the caller owns no half-filled list.
                for (ULONG j = 0; j <= i; ++j)
                    VariantClear(&values[j]);
                return hr;
            }
        }
        m_position += take;
        if (fetched)
            *fetched = take;
        return take == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        const size_t left = m_items->values.size() - m_position;
        // Past the end, the position stops at the end rather than beyond it.
        if (count > left) {
            m_position = m_items->values.size();
            return S_FALSE;
        }
        m_position += count;
        return S_OK;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT** copy) override
    {
        if (!copy)
            return E_POINTER;
        return CreateComObject<CEnumVariant>(IID_IEnumVARIANT, reinterpret_cast<void**>(copy), m_items,
                                             m_position);
    }

private:
    std::shared_ptr<const CItems> m_items;
    size_t m_position;
};

} // namespace

HRESULT CreateEnumVariant(std::span<const VARIANT> items, IEnumVARIANT** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::shared_ptr<CItems> copied;
    try {
        copied = std::make_shared<CItems>();
        // resize zero-fills each VARIANT, which reads as VT_EMPTY, so slots left uncopied by a
        // failure below can still be cleared by ~CItems.
        copied->values.resize(items.size());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const HRESULT hr = VariantCopy(&copied->values[i], &items[i]);
        // Returning drops copied, whose destructor clears the values already copied.
        if (FAILED(hr))
            return hr;
    }
    return CreateComObject<CEnumVariant>(IID_IEnumVARIANT, reinterpret_cast<void**>(out),
                                         std::shared_ptr<const CItems>(std::move(copied)), size_t(0));
}
