#include "script/vbsvalue.h"

#include "base/textconv.h"
#include "script/vbserrors.h"

#include <new>

namespace qxvbs {

CStr* CStr::Alloc(size_t length)
{
    if (length > UINT32_MAX / 2 - 16)
        Raise(errOutOfMemory);
    void* block = std::malloc(offsetof(CStr, text) + (length + 1) * sizeof(char16_t));
    if (!block)
        Raise(errOutOfMemory);
    CStr* s = static_cast<CStr*>(block);
    s->refs = 1;
    s->length = uint32_t(length);
    s->text[length] = 0;
    return s;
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

CArray* CArray::Clone() const
{
    CArray* copy = new CArray;
    copy->lbounds = lbounds;
    copy->counts = counts;
    copy->data = data;
    return copy;
}

} // namespace qxvbs
