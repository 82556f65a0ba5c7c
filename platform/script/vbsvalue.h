// The interpreter's value: a 16-byte tagged variant with the language's subtypes (their numbers
// are the VarType numbers), strings and arrays counted by reference inside one engine, objects
// as IDispatch pointers. Values never leave the engine's thread; at the edges they become
// VARIANTs (ToVariant, FromVariant).
#ifndef QX_SCRIPT_VBSVALUE_H
#define QX_SCRIPT_VBSVALUE_H

#include "com/dispatch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The few members every node runs through: compilers left them out of line in the hot paths.
#define QX_VBS_INLINE [[gnu::always_inline]] inline

namespace qxvbs {

enum VarKind : uint16_t {
    vkEmpty = 0,
    vkNull = 1,
    vkInteger = 2,
    vkLong = 3,
    vkSingle = 4,
    vkDouble = 5,
    vkCurrency = 6,
    vkDate = 7,
    vkString = 8,
    vkObject = 9,
    vkError = 10,
    vkBoolean = 11,
    vkVariant = 12,
    vkByte = 17,
    vkArray = 0x2000 | vkVariant,
    // A parameter passed by reference: the slot points at the caller's storage.
    vkRef = 0x4000,
};

// What the strings and arrays of one engine may take together. A block made while a budget is
// current (CBudgetScope) is charged to it and holds a count on it; it gives its bytes back when
// it is freed, whenever that is, so a budget lives until its engine and its last block are gone.
class CMemoryBudget
{
public:
    explicit CMemoryBudget(size_t limit) : m_limit(limit) {}
    CMemoryBudget(const CMemoryBudget&) = delete;
    CMemoryBudget& operator=(const CMemoryBudget&) = delete;

    void AddRef() { ++m_refs; }
    void Release()
    {
        if (--m_refs == 0)
            delete this;
    }
    // Counts a block of that many bytes, which then holds a count on the budget; error 7 when
    // it would pass the limit (nothing is counted then).
    void Charge(size_t bytes);
    // Gives a freed block's bytes back and drops its count.
    void Credit(size_t bytes);
    // Counts more bytes for a block that holds a count already (error 7 past the limit).
    void ChargeMore(size_t bytes);
    size_t Used() const { return m_used; }
    void SetLimit(size_t limit) { m_limit = limit; }

private:
    ~CMemoryBudget() = default;

    size_t m_refs = 1;
    size_t m_used = 0;
    size_t m_limit;
};

// The budget blocks made on this thread are charged to (null: none).
CMemoryBudget* CurrentBudget();
class CBudgetScope
{
public:
    explicit CBudgetScope(CMemoryBudget* budget);
    ~CBudgetScope();
    CBudgetScope(const CBudgetScope&) = delete;
    CBudgetScope& operator=(const CBudgetScope&) = delete;

private:
    CMemoryBudget* m_saved;
};

// Bytes of what is no string or array (a compiled text, an object a script made) charged to the
// budget current when it was first charged, and given back when the holder goes.
class CBudgetHold
{
public:
    CBudgetHold() = default;
    ~CBudgetHold() { Clear(); }
    CBudgetHold(CBudgetHold&& other) noexcept
        : m_budget(std::exchange(other.m_budget, nullptr)), m_bytes(std::exchange(other.m_bytes, 0))
    {
    }
    CBudgetHold& operator=(CBudgetHold&& other) noexcept
    {
        if (this != &other) {
            Clear();
            m_budget = std::exchange(other.m_budget, nullptr);
            m_bytes = std::exchange(other.m_bytes, 0);
        }
        return *this;
    }
    CBudgetHold(const CBudgetHold&) = delete;
    CBudgetHold& operator=(const CBudgetHold&) = delete;

    // Charges that many bytes more: error 7 past the budget (nothing is charged then); nothing
    // at all when no budget is current.
    void Add(size_t bytes);
    void Clear();
    size_t Bytes() const { return m_bytes; }

private:
    CMemoryBudget* m_budget = nullptr;
    size_t m_bytes = 0;
};

// An immutable UTF-16 string counted by its users.
struct CStr
{
    uint32_t refs;
    uint32_t length;
    CMemoryBudget* budget; // charged with the block, or null
    char16_t text[1];      // length characters and a NUL

    // A new string of length characters (NUL set, text left for the caller); the count is 1.
    // Error 7 past the budget of the run.
    static CStr* Alloc(size_t length);
    static CStr* Make(std::u16string_view text);
    static CStr* FromUtf8(std::string_view text);
    void AddRef() { ++refs; }
    void Release()
    {
        if (--refs == 0)
            Free();
    }
    std::u16string_view View() const { return {text, length}; }

private:
    void Free();
};

struct CArray;
class CValue;

// A string pointer that owns one reference.
class CStrPtr
{
public:
    CStrPtr() = default;
    explicit CStrPtr(CStr* adopted) : m_p(adopted) {}
    CStrPtr(const CStrPtr& other) : m_p(other.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    CStrPtr(CStrPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~CStrPtr()
    {
        if (m_p)
            m_p->Release();
    }
    CStrPtr& operator=(CStrPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    CStr* Get() const { return m_p; }
    CStr* Detach() { return std::exchange(m_p, nullptr); }
    std::u16string_view View() const { return m_p ? m_p->View() : std::u16string_view(); }

private:
    CStr* m_p = nullptr;
};

class CValue
{
public:
    enum : uint16_t {
        kHeap = 1,       // the payload is counted (string, object, array)
        kFixedArray = 2, // a variable declared with its bounds: it cannot be ReDim'ed
    };

    CValue() { Zero(); }
    // Copies go word by word: a value is usually read right after it was made, and whole-word
    // loads of whole-word stores are served from the store buffer. The words pass through
    // registers the compiler may not merge: a 16-byte load of the two 8-byte stores that made
    // the value waits until both have reached the cache, which cost a third of a call.
    QX_VBS_INLINE CValue(const CValue& other)
    {
        CopyWords(other);
        if (flags & kHeap)
            AddRefPayload();
    }
    QX_VBS_INLINE CValue(CValue&& other) noexcept
    {
        CopyWords(other);
        other.head = 0;
    }
    QX_VBS_INLINE ~CValue()
    {
        if (flags & kHeap)
            ReleasePayload();
    }
    QX_VBS_INLINE CValue& operator=(const CValue& other)
    {
        if (this != &other) {
            CValue copy(other);
            Swap(copy);
        }
        return *this;
    }
    QX_VBS_INLINE CValue& operator=(CValue&& other) noexcept
    {
        if (this != &other) {
            if (flags & kHeap)
                ReleasePayload();
            CopyWords(other);
            other.head = 0;
        }
        return *this;
    }
    void Swap(CValue& other) noexcept
    {
        uint64_t h = head, b = bits, oh = other.head, ob = other.bits;
        asm("" : "+r"(h), "+r"(b), "+r"(oh), "+r"(ob));
        head = oh;
        bits = ob;
        other.head = h;
        other.bits = b;
    }
    // Makes an empty value (one that owns nothing) an Integer, Long, Byte or Boolean in place.
    void SetWhole(uint16_t t, int32_t v)
    {
        head = t;
        bits = uint32_t(v);
    }
    void SetDouble(double v)
    {
        head = vkDouble;
        d = v;
    }
    // Makes the value plain (no fixed-array mark). Only a marked value is written: a store of
    // the flags alone into a value just made would keep the next read of the whole header
    // waiting for the cache.
    QX_VBS_INLINE void DropFixedArray()
    {
        if (head & (uint64_t(kFixedArray) << 16)) [[unlikely]]
            head &= ~(uint64_t(kFixedArray) << 16);
    }
    void Clear()
    {
        if (flags & kHeap)
            ReleasePayload();
        Zero();
    }

    static CValue Null() { return Make(vkNull); }
    static CValue Integer(int32_t v) { return MakeInt(vkInteger, v); }
    static CValue Long(int32_t v) { return MakeInt(vkLong, v); }
    static CValue Byte(int32_t v) { return MakeInt(vkByte, v); }
    static CValue Boolean(bool v) { return MakeInt(vkBoolean, v ? -1 : 0); }
    static CValue Error(int32_t code) { return MakeInt(vkError, code); }
    static CValue Single(float v)
    {
        CValue r = Make(vkSingle);
        uint32_t raw;
        std::memcpy(&raw, &v, sizeof raw);
        r.bits = raw;
        return r;
    }
    static CValue Double(double v)
    {
        CValue r = Make(vkDouble);
        r.d = v;
        return r;
    }
    static CValue Date(double v)
    {
        CValue r = Make(vkDate);
        r.d = v;
        return r;
    }
    // A Currency: a whole number of ten-thousandths.
    static CValue Currency(int64_t scaled)
    {
        CValue r = Make(vkCurrency);
        r.cy = scaled;
        return r;
    }
    // Takes over the reference of s (null makes the empty string).
    static CValue String(CStr* s);
    static CValue String(CStrPtr s) { return String(s.Detach()); }
    static CValue String(std::u16string_view text) { return String(CStr::Make(text)); }
    // Adds a reference to the object (null is Nothing).
    static CValue Object(IDispatch* o)
    {
        CValue r;
        r.head = vkObject | (uint64_t(kHeap) << 16);
        r.o = o;
        if (o)
            o->AddRef();
        return r;
    }
    static CValue Nothing() { return Object(nullptr); }
    // Takes over the reference of a.
    static CValue Array(CArray* a)
    {
        CValue r;
        r.head = vkArray | (uint64_t(kHeap) << 16);
        r.a = a;
        return r;
    }
    static CValue Ref(CValue* target)
    {
        CValue r = Make(vkRef);
        r.ref = target;
        return r;
    }

    bool IsEmpty() const { return type == vkEmpty; }
    bool IsNull() const { return type == vkNull; }
    bool IsString() const { return type == vkString; }
    bool IsObject() const { return type == vkObject; }
    bool IsArray() const { return type == vkArray; }
    // Integer, Long, Byte and Boolean keep their value in l.
    bool IsIntegral() const
    {
        return type == vkInteger || type == vkLong || type == vkByte || type == vkBoolean;
    }
    std::u16string_view StringView() const { return s->View(); }

    // The header and the payload are each written as one 64-bit word where a value is made,
    // so that copying a fresh value reads back what was just stored in whole words.
    union {
        struct
        {
            uint16_t type;
            uint16_t flags;
            uint32_t spare;
        };
        uint64_t head;
    };
    union {
        int32_t l;
        float f;
        double d;
        int64_t cy; // Currency
        CStr* s;
        IDispatch* o;
        CArray* a;
        CValue* ref;
        uint64_t bits;
    };

private:
    static CValue Make(uint16_t t)
    {
        CValue r;
        r.head = t;
        return r;
    }
    static CValue MakeInt(uint16_t t, int32_t v)
    {
        CValue r;
        r.head = t;
        r.bits = uint32_t(v);
        return r;
    }
    void Zero()
    {
        head = 0;
        bits = 0;
    }
    void CopyWords(const CValue& other)
    {
        uint64_t h = other.head, b = other.bits;
        asm("" : "+r"(h), "+r"(b));
        head = h;
        bits = b;
    }
    void AddRefPayload();
    void ReleasePayload();
};

static_assert(sizeof(CValue) == 16, "a value is 16 bytes");

// A safe array of values: any number of dimensions, each with a lower bound (0 for arrays made
// by scripts) and a count; elements are stored with the first dimension varying fastest, so
// that ReDim Preserve of the last dimension keeps every element in place.
struct CArray
{
    uint32_t refs = 1;
    std::vector<int32_t> lbounds;
    std::vector<uint32_t> counts;
    std::vector<CValue> data;

    CArray() = default;
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;

    void AddRef() { ++refs; }
    void Release()
    {
        if (--refs == 0)
            Destroy(this);
    }
    size_t Dimensions() const { return counts.size(); }
    // Charges the budget of the run for this array with that many elements and dimensions,
    // before they are made; error 7 past it.
    void Charge(size_t elements, size_t dimensions);
    // A copy of the elements for a writer while others still hold this array; error 7 past
    // the budget.
    CArray* Clone() const;

private:
    ~CArray();
    // Frees the array and every array only it held, in a loop: a script can nest arrays deeper
    // than any stack.
    static void Destroy(CArray* array);

    CMemoryBudget* m_budget = nullptr;
    size_t m_charged = 0;
    CArray* m_nextDead = nullptr;
};

} // namespace qxvbs

#endif
