/* ITypeInfo: what a dispatch table publishes, member by member, for a caller that lists an
 * object's members rather than knowing them (a test that calls every member, a tool that shows
 * them). Only the description of functions is kept: each table entry is one FUNCDESC with its
 * id, kind and parameter counts; there are no variables, types of parameters or help. */
#ifndef QX_COM_TYPEINFO_H
#define QX_COM_TYPEINFO_H

#include "com/dispatch.h"
#include "com/unknwn.h"

#include <span>

#ifndef TYPE_E_ELEMENTNOTFOUND
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802BL)
#endif

DEFINE_GUID(IID_ITypeInfo, 0x00020401, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

typedef DISPID MEMBERID;

enum INVOKEKIND {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8
};

struct TYPEATTR
{
    WORD cFuncs; /* the FUNCDESCs, 0 to cFuncs - 1 */
    WORD cVars;  /* always 0 */
};

struct FUNCDESC
{
    MEMBERID memid;     /* the id Invoke takes for this member */
    INVOKEKIND invkind; /* a put's value counts in cParams */
    SHORT cParams;
    SHORT cParamsOpt; /* how many of the last parameters a caller may leave out */
};

struct ITypeInfo : public IUnknown
{
    QX_INTERFACE(ITypeInfo, IUnknown, IID_ITypeInfo)

    /* The type's counts; freed with ReleaseTypeAttr. */
    virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
    /* Function index (0 to cFuncs - 1, else TYPE_E_ELEMENTNOTFOUND); freed with ReleaseFuncDesc. */
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
    /* The member's name in names[0] (the caller frees it); count 1, or TYPE_E_ELEMENTNOTFOUND
     * for an id no function has. */
    virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
};

/* One member as the type information lists it: its name, the id GetIDsOfNames gives that name,
 * its kind (DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT) and counts. */
struct CTypeInfoMember
{
    const char* name;
    DISPID id;
    WORD kind;
    UINT argCount;
    UINT optionalCount;
};
/* Type information listing the members in the order given; E_POINTER, E_OUTOFMEMORY. */
QX_EXPORT HRESULT CreateTableTypeInfo(std::span<const CTypeInfoMember> members, ITypeInfo** info);

#endif
