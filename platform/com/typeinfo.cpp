/*
 * Builds an ITypeInfo over a fixed list of dispatch members. CreateTableTypeInfo turns each
 * CTypeInfoMember into a name and a FUNCDESC, clamping the counts, and passes the list to a
 * reference-counted CTableTypeInfo. That object looks up descriptors by index in GetFuncDesc and
 * names by member id in GetNames. Each descriptor it returns is a heap copy that the caller gives
 * back through the matching Release method.
 */
#include "com/typeinfo.h"

#include "com/bstr.h"

#include <new>
#include <string>
#include <vector>

namespace {

struct CEntry
{
    std::string name;
    FUNCDESC desc;
};

// Put takes priority over get when both bits are set; a kind with neither bit becomes a plain
// function.
INVOKEKIND InvokeKind(WORD kind)
{
    if (kind & DISPATCH_PROPERTYPUT)
        return INVOKE_PROPERTYPUT;
    if (kind & DISPATCH_PROPERTYGET)
        return INVOKE_PROPERTYGET;
    return INVOKE_FUNC;
}

class CTableTypeInfo : public CComObjectRoot<ITypeInfo>
{
public:
    explicit CTableTypeInfo(std::vector<CEntry> entries) : m_entries(std::move(entries)) {}

    HRESULT GetTypeAttr(TYPEATTR** attr) override
    {
        if (!attr)
            return E_POINTER;
        *attr = new (std::nothrow) TYPEATTR{WORD(m_entries.size()), 0};
        return *attr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override
    {
        if (!desc)
            return E_POINTER;
        *desc = nullptr;
        if (index >= m_entries.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *desc = new (std::nothrow) FUNCDESC(m_entries[index].desc);
        return *desc ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) override
    {
        if (!names || !count)
            return E_POINTER;
        *count = 0;
        // Linear search by memid; if ids repeat, the first entry in table order answers.
        for (const CEntry& entry : m_entries) {
            if (entry.desc.memid != id)
                continue;
            // With maxNames 0 a known id still answers S_OK, with count left at 0.
            if (maxNames > 0) {
                names[0] = BstrFromUtf8(entry.name.c_str());
                *count = 1;
            }
            return S_OK;
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
    void ReleaseFuncDesc(FUNCDESC* desc) override { delete desc; }

private:
    std::vector<CEntry> m_entries;
};

} // namespace

HRESULT CreateTableTypeInfo(std::span<const CTypeInfoMember> members, ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    std::vector<CEntry> entries;
    for (const CTypeInfoMember& member : members) {
        // A table's count never reaches a SHORT's range; the cap keeps a wrong one from wrapping.
        const SHORT params = SHORT(member.argCount > 0x7FFF ? 0x7FFF : member.argCount);
        // optionalCount is capped at params, so cParamsOpt never exceeds cParams; for example,
        // argCount 2 with optionalCount 5 gives 2 and 2.
        const SHORT optional = SHORT(member.optionalCount > UINT(params) ? params : member.optionalCount);
        entries.push_back(
            {member.name ? member.name : "", {member.id, InvokeKind(member.kind), params, optional}});
    }
    return CreateComObject<CTableTypeInfo>(IID_ITypeInfo, reinterpret_cast<void**>(info), std::move(entries));
}
