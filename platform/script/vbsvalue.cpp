/*
 * Implements the memory budget and the heap parts of values: strings, arrays and their reference
 * counts. A thread-local current budget, set and restored by CBudgetScope, is what new strings,
 * arrays and holds are charged to. Each charged block remembers its budget and credits it back
 * when freed. Each Charge also takes a count on the budget, which Credit drops. Arrays are freed
 * in a loop over a chain of dead arrays, so deep nesting does not recurse.
 */
#include "script/vbsvalue.h"

#include "base/textconv.h"
#include "script/vbserrors.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace qxvbs {

// ---- The memory budget ----

namespace {

thread_local CMemoryBudget* t_budget = nullptr;

size_t StringBytes(size_t length)
{
    return offsetof(CStr, text) + (length + 1) * sizeof(char16_t);
}

} // namespace

void CMemoryBudget::Charge(size_t bytes)
{
    // The test subtracts instead of adding, so it cannot overflow: with a limit of 100, 90 used
    // and 20 asked, 90 > 80 raises error 7 and nothing is counted.
    if (bytes > m_limit || m_used > m_limit - bytes)
        Raise(errOutOfMemory);
    m_used += bytes;
    ++m_refs;
}

void CMemoryBudget::Credit(size_t bytes)
{
    // Clamped, so a credit larger than the bytes counted leaves zero instead of wrapping around.
    m_used -= std::min(bytes, m_used);
    Release();
}

void CMemoryBudget::ChargeMore(size_t bytes)
{
    if (bytes > m_limit || m_used > m_limit - bytes)
        Raise(errOutOfMemory);
    m_used += bytes;
}

void CBudgetHold::Add(size_t bytes)
{
    // A hold that already has its budget grows on it without a second count. Only the first Add
    // takes the count and fixes the budget. With no budget held or current, nothing is charged.
    if (m_budget) {
        m_budget->ChargeMore(bytes);
        m_bytes += bytes;
        return;
    }
    if (CMemoryBudget* budget = t_budget) {
        budget->Charge(bytes);
        m_budget = budget;
        m_bytes = bytes;
    }
}

void CBudgetHold::Clear()
{
    // The pointer is nulled before Credit, because Credit's Release may delete the budget.
    if (m_budget)
        std::exchange(m_budget, nullptr)->Credit(m_bytes);
    m_bytes = 0;
}

CMemoryBudget* CurrentBudget()
{
    return t_budget;
}

CBudgetScope::CBudgetScope(CMemoryBudget* budget) : m_saved(t_budget)
{
    t_budget = budget;
}

CBudgetScope::~CBudgetScope()
{
    t_budget = m_saved;
}

// ---- Strings ----

CStr* CStr::Alloc(size_t length)
{
    // Caps the length so the 32-bit length field and the byte count stay in range.
    if (length > UINT32_MAX / 2 - 16)
        Raise(errOutOfMemory);
    const size_t bytes = StringBytes(length);
    CMemoryBudget* budget = t_budget;
    if (budget)
        budget->Charge(bytes);
    void* block = std::malloc(bytes);
    // The budget was charged before the block existed, so a failed malloc credits it back to keep
    // the used bytes and the count balanced.
    if (!block) {
        if (budget)
            budget->Credit(bytes);
        Raise(errOutOfMemory);
    }
    CStr* s = static_cast<CStr*>(block);
    s->refs = 1;
    s->length = uint32_t(length);
    // Free credits this budget, not whichever budget is current when the string dies.
    s->budget = budget;
    s->text[length] = 0;
    return s;
}

void CStr::Free()
{
    if (budget)
        budget->Credit(StringBytes(length));
    std::free(this);
}

CStr* CStr::Make(std::u16string_view text)
{
    CStr* s = Alloc(text.size());
    if (!text.empty())
        std::memcpy(s->text, text.data(), text.size() * sizeof(char16_t));
    return s;
}

CStr* CStr::FromUtf8(std::string_view text)
{
    return Make(Utf8ToUtf16(text));
}

CValue CValue::String(CStr* s)
{
    CValue r;
    r.head = vkString | (uint64_t(kHeap) << 16);
    // A null pointer becomes a new empty string, so a string value never holds null.
    r.s = s ? s : CStr::Alloc(0);
    return r;
}

void CValue::AddRefPayload()
{
    switch (type) {
    case vkString:
        s->AddRef();
        break;
    case vkObject:
        if (o)
            o->AddRef();
        break;
    case vkArray:
        a->AddRef();
        break;
    default:
        break;
    }
}

void CValue::ReleasePayload()
{
    switch (type) {
    case vkString:
        s->Release();
        break;
    case vkObject:
        if (o)
            o->Release();
        break;
    case vkArray:
        a->Release();
        break;
    default:
        break;
    }
}

// ---- Arrays ----

void CArray::Charge(size_t elements, size_t dimensions)
{
    CMemoryBudget* budget = t_budget;
    if (!budget)
        return;
    // Bounds the element count so the byte sum below cannot overflow size_t.
    if (elements > SIZE_MAX / sizeof(CValue) / 2)
        Raise(errOutOfMemory);
    const size_t bytes =
        sizeof(CArray) + elements * sizeof(CValue) + dimensions * (sizeof(int32_t) + sizeof(uint32_t));
    budget->Charge(bytes);
    // When the array was charged before, the new size is counted first and the old charge is
    // credited only after. A failed charge therefore leaves the old one in place.
    if (m_budget)
        m_budget->Credit(m_charged);
    m_budget = budget;
    m_charged = bytes;
}

CArray* CArray::Clone() const
{
    CArray* copy = new CArray;
    try {
        copy->Charge(data.size(), counts.size());
        copy->lbounds = lbounds;
        copy->counts = counts;
        copy->data = data;
    } catch (const std::bad_alloc&) {
        // Release runs the destructor, which credits whatever Charge counted.
        copy->Release();
        Raise(errOutOfMemory);
    } catch (...) {
        copy->Release();
        throw;
    }
    return copy;
}

CArray::~CArray()
{
    if (m_budget)
        m_budget->Credit(m_charged);
}

void CArray::Destroy(CArray* array)
{
    array->m_nextDead = nullptr;
    CArray* dead = array;
    while (dead) {
        CArray* a = dead;
        dead = a->m_nextDead;
        for (CValue& v : a->data) {
            if (v.type != vkArray)
                continue;
            CArray* inner = v.a;
            // Zeroing the head keeps delete a from releasing the inner array a second time. An
            // inner array whose count reaches zero joins the dead chain instead of recursing.
            v.head = 0; // taken over here
            if (--inner->refs == 0) {
                inner->m_nextDead = dead;
                dead = inner;
            }
        }
        delete a;
    }
}

} // namespace qxvbs
