/* IDispatch: calls by name and by id with VARIANT arguments, and a table-driven implementation
 * of it, so that a dual interface can be called from scripts and containers without a type
 * library. DISPPARAMS and EXCEPINFO keep the Win32 layout and rules: arguments are in reverse
 * order (the last argument first), and the value of a property put is the named argument
 * DISPID_PROPERTYPUT. */
#ifndef QX_COM_DISPATCH_H
#define QX_COM_DISPATCH_H

#include "base/wintypes.h"
#include "com/guid.h"
#include "com/hresult.h"
#include "com/variant.h"

typedef LONG DISPID;
typedef DISPID MEMBERID;

#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)
#define DISPID_EVALUATE (-5)
#define DISPID_CONSTRUCTOR (-6)
#define DISPID_DESTRUCTOR (-7)
#define DISPID_COLLECT (-8)

/* The stock properties of controls: the same ids in every object, so that a container and a
 * script find a colour, a font or the enabled state of any object. */
#define DISPID_AUTOSIZE (-500)
#define DISPID_BACKCOLOR (-501)
#define DISPID_BACKSTYLE (-502)
#define DISPID_BORDERCOLOR (-503)
#define DISPID_BORDERSTYLE (-504)
#define DISPID_BORDERWIDTH (-505)
#define DISPID_DRAWMODE (-507)
#define DISPID_DRAWSTYLE (-508)
#define DISPID_DRAWWIDTH (-509)
#define DISPID_FILLCOLOR (-510)
#define DISPID_FILLSTYLE (-511)
#define DISPID_FONT (-512)
#define DISPID_FORECOLOR (-513)
#define DISPID_ENABLED (-514)
#define DISPID_HWND (-515)
#define DISPID_TABSTOP (-516)
#define DISPID_TEXT (-517)
#define DISPID_CAPTION (-518)
#define DISPID_BORDERVISIBLE (-519)
#define DISPID_APPEARANCE (-520)
#define DISPID_MOUSEPOINTER (-521)
#define DISPID_MOUSEICON (-522)
#define DISPID_PICTURE (-523)
#define DISPID_VALID (-524)
#define DISPID_READYSTATE (-525)

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

typedef struct tagDISPPARAMS
{
    VARIANTARG* rgvarg;        /* cArgs arguments, the last one first */
    DISPID* rgdispidNamedArgs; /* ids of the first cNamedArgs entries of rgvarg */
    UINT cArgs;
    UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO EXCEPINFO;
struct tagEXCEPINFO
{
    WORD wCode; /* an error number of the object's own, or 0 when scode is set */
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

#ifdef __cplusplus
#include "archive/cstring.h"
#include "com/bstr.h"
#include "com/unknwn.h"

#include <cstring>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

/* Type information is not kept: GetTypeInfo has none to give. */
struct ITypeInfo;

struct IDispatch : public IUnknown
{
    QX_INTERFACE(IDispatch, IUnknown, IID_IDispatch)

    /* 1 when type information is available, else 0 (always 0 here). */
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    /* names[0] is a member, the others its parameters; every id is filled in (DISPID_UNKNOWN
     * for a name not known) and DISP_E_UNKNOWNNAME answered when one is not known. riid is
     * IID_NULL (else DISP_E_UNKNOWNINTERFACE). */
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
    /* Calls member id. result may be null. A failure of the member itself is DISP_E_EXCEPTION
     * with its code in excepInfo->scode when excepInfo is given, else that code. argErr gets
     * the index in rgvarg of an argument of the wrong type. */
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excepInfo, UINT* argErr) = 0;
};
typedef IDispatch* LPDISPATCH;

/* What a framework exception stands for as a caller of IDispatch sees it: E_NOTIMPL for the
 * not-supported exception (a failed or aborted form script), E_OUTOFMEMORY for a memory
 * exception, E_UNEXPECTED for the others. */
class CException;
QX_EXPORT HRESULT HResultFromException(const CException& e);

/* Frees the strings of an EXCEPINFO and zeroes it. */
QX_EXPORT void ClearExcepInfo(EXCEPINFO* info);

/* Calls member `name` of object (looked up with GetIDsOfNames) with args given left to right;
 * flags DISPATCH_PROPERTYPUT passes the last argument as the value. result may be null.
 * excepInfo may be null; when given it is zeroed first. */
QX_EXPORT HRESULT InvokeByName(IDispatch* object, const char* name, WORD flags, std::span<VARIANT> args,
                               VARIANT* result, EXCEPINFO* excepInfo = nullptr);

/* ---- The table-driven implementation ---- */

/* One call in progress, as a member's call function sees it. */
struct CDispatchCall
{
    VARIANTARG* args; /* in caller order: args[count - 1] is the first parameter */
    UINT count;
    VARIANT* result;       /* may be null */
    UINT argErr;           /* set with a conversion failure: the index in args */
    bool conversionFailed; /* the failure is an argument's, not the member's */
};

/* A member of a dispatch table. A property get and put share name and id; a put entry answers
 * DISPATCH_PROPERTYPUT and DISPATCH_PROPERTYPUTREF. */
struct CDispatchMember
{
    const char* name; /* ASCII; names compare without case */
    DISPID id;
    WORD kind;     /* DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT */
    UINT argCount; /* arguments the caller passes; a put's value is one of them */
    HRESULT (*call)(void* self, CDispatchCall& call);
    VARTYPE resultType; /* VT_EMPTY: the result as the member gives it; else changed to this type */
    /* How many of the last parameters a caller may leave out (methods and gets): a missing one
     * arrives as VT_ERROR with DISP_E_PARAMNOTFOUND, so such a parameter is a VARIANT. */
    UINT optionalCount = 0;
    /* VT_EMPTY: a put's value goes to the member as its parameter type takes it; else it is
     * first changed to this type (VT_BOOL: the texts "True" and "False" are taken for a
     * VARIANT_BOOL parameter, as a boolean data member takes them). */
    VARTYPE valueType = VT_EMPTY;

    /* The entry with its last `count` parameters optional:
     *   DispMethod<CThing, &CThing::Find>("Find", 5).Optional(1), */
    constexpr CDispatchMember Optional(UINT count) const
    {
        CDispatchMember member = *this;
        member.optionalCount = count <= argCount ? count : argCount;
        return member;
    }
};

/* The table lookups behind CDispatchImpl, for objects that implement IDispatch themselves.
 * A member that throws never lets the exception out to the caller: a framework exception
 * becomes the member's failure, E_NOTIMPL for the not-supported exception, E_OUTOFMEMORY for
 * a memory exception and E_UNEXPECTED for the others, with the exception's text as the
 * description of the EXCEPINFO. */
QX_EXPORT HRESULT DispatchGetIDsOfNames(std::span<const CDispatchMember> members, REFIID riid,
                                        LPOLESTR* names, UINT count, DISPID* ids);
QX_EXPORT HRESULT DispatchInvoke(std::span<const CDispatchMember> members, void* self, DISPID id, REFIID riid,
                                 WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                                 UINT* argErr);
/* The index of the first member of that name (compared without case), -1 when none has it. */
QX_EXPORT int DispatchFindName(std::span<const CDispatchMember> members, LPCOLESTR name);
/* Whether two member names are the same name (without case). */
QX_EXPORT bool DispatchSameName(const char* a, const char* b);

namespace qxdisp {

template <class A> constexpr bool IsText = std::is_same_v<A, BSTR> || std::is_same_v<A, const OLECHAR*>;
template <class A>
constexpr bool IsInterface = std::is_pointer_v<A>&& std::is_base_of_v<IUnknown, std::remove_pointer_t<A>>;
template <class A>
constexpr bool IsNumber = (std::is_integral_v<A> && !std::is_same_v<A, bool> &&
                           !std::is_same_v<A, char16_t> && !std::is_same_v<A, char>) ||
                          std::is_floating_point_v<A>;

/* The VARIANT type of a number type: by size and sign, so that LONG is VT_I4 and a 64-bit long
 * VT_I8. SHORT and VARIANT_BOOL are one type (VT_I2); a table entry may ask for VT_BOOL. */
template <class A> constexpr VARTYPE NumberType()
{
    if constexpr (std::is_same_v<A, float>)
        return VT_R4;
    else if constexpr (std::is_floating_point_v<A>)
        return VT_R8;
    else if constexpr (sizeof(A) == 1)
        return std::is_signed_v<A> ? VT_I1 : VT_UI1;
    else if constexpr (sizeof(A) == 2)
        return std::is_signed_v<A> ? VT_I2 : VT_UI2;
    else if constexpr (sizeof(A) == 4)
        return std::is_signed_v<A> ? VT_I4 : VT_UI4;
    else
        return std::is_signed_v<A> ? VT_I8 : VT_UI8;
}

/* A trailing pointer parameter that is not text or an interface is the member's result. */
template <class A> constexpr bool IsResult = std::is_pointer_v<A> && !IsText<A> && !IsInterface<A>;

QX_EXPORT HRESULT LoadInterface(const VARIANT& arg, REFIID iid, void** out);

/* One argument: converted from its VARIANT, handed to the member, freed after the call. */
template <class A> class CArg
{
public:
    CArg() { VariantInit(&m_value); }
    ~CArg()
    {
        if constexpr (IsInterface<A>) {
            if (m_object)
                m_object->Release();
        } else {
            VariantClear(&m_value);
        }
    }
    CArg(const CArg&) = delete;
    CArg& operator=(const CArg&) = delete;

    HRESULT Load(VARIANTARG& arg)
    {
        if constexpr (IsNumber<A>) {
            return VariantChangeType(&m_value, &arg, 0, NumberType<A>());
        } else if constexpr (std::is_same_v<A, bool>) {
            return VariantChangeType(&m_value, &arg, 0, VT_BOOL);
        } else if constexpr (IsText<A>) {
            return VariantChangeType(&m_value, &arg, 0, VT_BSTR);
        } else if constexpr (std::is_same_v<std::remove_cvref_t<A>, VARIANT>) {
            m_arg = &arg;
            return S_OK;
        } else if constexpr (IsInterface<A>) {
            using I = std::remove_pointer_t<A>;
            return LoadInterface(arg, I::QxIid(), reinterpret_cast<void**>(&m_object));
        } else {
            static_assert(sizeof(A) == 0, "this parameter type cannot be called through IDispatch");
            return E_NOTIMPL;
        }
    }
    A Get()
    {
        if constexpr (IsNumber<A>) {
            A value;
            std::memcpy(&value, &m_value.llVal, sizeof value);
            return value;
        } else if constexpr (std::is_same_v<A, bool>) {
            return m_value.boolVal != VARIANT_FALSE;
        } else if constexpr (IsText<A>) {
            return m_value.bstrVal;
        } else if constexpr (std::is_same_v<std::remove_cvref_t<A>, VARIANT>) {
            return *m_arg;
        } else {
            return m_object;
        }
    }

private:
    VARIANT m_value;
    VARIANTARG* m_arg = nullptr;
    std::remove_pointer_t<A>* m_object = nullptr;
};

/* The member's result: filled by the member, then moved into the caller's VARIANT. */
template <class R> struct CResult
{
    R value{};

    void Store(VARIANT* result)
    {
        if constexpr (std::is_same_v<R, VARIANT>) {
            if (result)
                *result = value;
            else
                VariantClear(&value);
        } else if constexpr (IsText<R>) {
            if (result) {
                result->vt = VT_BSTR;
                result->bstrVal = value;
            } else {
                SysFreeString(value);
            }
        } else if constexpr (IsInterface<R>) {
            if (!result) {
                if (value)
                    value->Release();
            } else if constexpr (std::is_base_of_v<IDispatch, std::remove_pointer_t<R>>) {
                result->vt = VT_DISPATCH;
                result->pdispVal = static_cast<IDispatch*>(value);
            } else {
                result->vt = VT_UNKNOWN;
                result->punkVal = static_cast<IUnknown*>(value);
            }
        } else if constexpr (std::is_same_v<R, bool>) {
            if (result) {
                result->vt = VT_BOOL;
                result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
            }
        } else if constexpr (IsNumber<R>) {
            if (result) {
                result->vt = NumberType<R>();
                std::memcpy(&result->llVal, &value, sizeof value);
            }
        } else {
            static_assert(sizeof(R) == 0, "this result type cannot be returned through IDispatch");
        }
    }
};

template <class M> struct CMemberOf;

template <class C, class... P> struct CMemberOf<HRESULT (C::*)(P...)>
{
    static constexpr size_t total = sizeof...(P);
    template <size_t N> using Param = std::tuple_element_t<N, std::tuple<P...>>;
    static constexpr bool HasResult()
    {
        if constexpr (total == 0)
            return false;
        else
            return IsResult<Param<total - 1>>;
    }
    static constexpr bool hasResult = HasResult();
    static constexpr size_t inCount = hasResult ? total - 1 : total;

    template <class T, auto Method, size_t... I>
    static HRESULT Run(T* object, CDispatchCall& call, std::index_sequence<I...>)
    {
        std::tuple<CArg<Param<I>>...> args;
        HRESULT hr = S_OK;
        // Parameter I is args[count - 1 - I]; stop at the first that does not convert.
        const bool loaded =
            ((SUCCEEDED(hr = std::get<I>(args).Load(call.args[call.count - 1 - I]))
                  ? true
                  : (call.argErr = UINT(call.count - 1 - I), call.conversionFailed = true, false)) &&
             ...);
        if (!loaded)
            return hr;
        if constexpr (hasResult) {
            CResult<std::remove_pointer_t<Param<total - 1>>> out;
            hr = (object->*Method)(std::get<I>(args).Get()..., &out.value);
            if (SUCCEEDED(hr))
                out.Store(call.result);
        } else {
            hr = (object->*Method)(std::get<I>(args).Get()...);
        }
        return hr;
    }
};

template <class C, class... P> struct CMemberOf<HRESULT (C::*)(P...) const> : CMemberOf<HRESULT (C::*)(P...)>
{
};

template <class T, auto Method> HRESULT Call(void* self, CDispatchCall& call)
{
    using M = CMemberOf<decltype(Method)>;
    return M::template Run<T, Method>(static_cast<T*>(self), call, std::make_index_sequence<M::inCount>{});
}

} // namespace qxdisp

namespace qxdisp {

template <class M> struct CDataMember;
template <class C, class V> struct CDataMember<V C::*>
{
    using Value = V;
};

/* The automation type a data member shows by default: text for a CString, a double, a bool;
 * any other integer by its size (a COLORREF or BOOL is a long, as scripts see colours and
 * flags). */
template <class V> constexpr VARTYPE DefaultMemberType()
{
    if constexpr (std::is_same_v<V, CString>)
        return VT_BSTR;
    else if constexpr (std::is_same_v<V, bool>)
        return VT_BOOL;
    else if constexpr (std::is_floating_point_v<V>)
        return sizeof(V) == 4 ? VT_R4 : VT_R8;
    else if constexpr (sizeof(V) == 1)
        return VT_UI1;
    else if constexpr (sizeof(V) == 2)
        return VT_I2;
    else if constexpr (sizeof(V) == 4)
        return VT_I4;
    else
        return VT_I8;
}

template <class V, VARTYPE Vt> constexpr void CheckMemberType()
{
    if constexpr (Vt == VT_BSTR)
        static_assert(std::is_same_v<V, CString>, "a text property is kept in a CString");
    else if constexpr (Vt == VT_BOOL)
        static_assert(std::is_same_v<V, bool> || sizeof(V) == 2 || sizeof(V) == 4,
                      "a boolean property is kept in a bool or an integer");
    else
        static_assert(std::is_arithmetic_v<V> && VariantValueBytes(Vt) == sizeof(V),
                      "the member keeps the bits of the property's type");
}

/* A member property's get: the member's value as the property's type. A number member is
 * taken by its bits, so that a COLORREF of 0xFFFFFFFF reads as the long -1. */
template <class T, auto Member, VARTYPE Vt> HRESULT GetDataMember(void* self, CDispatchCall& call)
{
    using V = typename CDataMember<decltype(Member)>::Value;
    const V& value = static_cast<T*>(self)->*Member;
    if (!call.result)
        return S_OK;
    VARIANT& result = *call.result;
    VariantInit(&result);
    if constexpr (Vt == VT_BSTR) {
        result.bstrVal = BstrFromUtf8(value.Str());
        if (!result.bstrVal)
            return E_OUTOFMEMORY;
    } else if constexpr (Vt == VT_BOOL) {
        result.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
        std::memcpy(&result.llVal, &value, sizeof value);
    }
    result.vt = Vt;
    return S_OK;
}

/* A member property's put: the argument changed to the property's type and stored, then the
 * notification (a member function without arguments, or none). A value that does not change
 * leaves the member as it was. */
template <class T, auto Member, VARTYPE Vt, auto Notify>
HRESULT PutDataMember(void* self, CDispatchCall& call)
{
    using V = typename CDataMember<decltype(Member)>::Value;
    T* object = static_cast<T*>(self);
    VARIANT changed;
    VariantInit(&changed);
    const HRESULT hr = VariantChangeType(&changed, &call.args[0], 0, Vt);
    if (FAILED(hr)) {
        call.argErr = 0;
        call.conversionFailed = true;
        return hr;
    }
    V& member = object->*Member;
    if constexpr (Vt == VT_BSTR) {
        member = CString(Utf8FromBstr(changed.bstrVal));
        VariantClear(&changed);
    } else if constexpr (Vt == VT_BOOL) {
        if constexpr (std::is_same_v<V, bool>)
            member = changed.boolVal != VARIANT_FALSE;
        else
            member = V(changed.boolVal != VARIANT_FALSE ? 1 : 0);
    } else {
        std::memcpy(&member, &changed.llVal, sizeof member);
    }
    if constexpr (!std::is_null_pointer_v<decltype(Notify)>)
        (object->*Notify)();
    return S_OK;
}

/* The put of a read-only property: the framework's not-supported exception, which the caller
 * sees as DISP_E_EXCEPTION with E_NOTIMPL. */
QX_EXPORT HRESULT PutNotSupported(void* self, CDispatchCall& call);

} // namespace qxdisp

/* Table entries for a member function of class T (or of a base of T):
 *   HRESULT Method(args...)              a method or put without a result;
 *   HRESULT Method(args..., R* result)   with a result (a trailing pointer that is not text or
 *                                        an interface).
 * Parameter types: integers (by size: LONG is VT_I4), float, double, bool, BSTR, VARIANT,
 * interface pointers. Result types: the same, BSTR*, VARIANT*, I**. */
template <class T, auto Method>
constexpr CDispatchMember DispMethod(const char* name, DISPID id, VARTYPE resultType = VT_EMPTY)
{
    using M = qxdisp::CMemberOf<decltype(Method)>;
    return {name, id, DISPATCH_METHOD, UINT(M::inCount), &qxdisp::Call<T, Method>, resultType};
}
template <class T, auto Method>
constexpr CDispatchMember DispGet(const char* name, DISPID id, VARTYPE resultType = VT_EMPTY)
{
    using M = qxdisp::CMemberOf<decltype(Method)>;
    static_assert(M::hasResult, "a property get has a result");
    return {name, id, DISPATCH_PROPERTYGET, UINT(M::inCount), &qxdisp::Call<T, Method>, resultType};
}
template <class T, auto Method>
constexpr CDispatchMember DispPut(const char* name, DISPID id, VARTYPE valueType = VT_EMPTY)
{
    using M = qxdisp::CMemberOf<decltype(Method)>;
    static_assert(!M::hasResult && M::inCount >= 1, "a property put takes the value last and has no result");
    constexpr auto call = &qxdisp::Call<T, Method>;
    return {name, id, DISPATCH_PROPERTYPUT, UINT(M::inCount), call, VT_EMPTY, 0, valueType};
}

/* A property kept in a data member of T (or of a base of T): the get gives the member as Vt
 * (by default the member's own type: a CString is text, a 4-byte integer a long), the put
 * changes the value to Vt, stores it and calls Notify (a member function without arguments,
 * often the object's repaint) when one is given:
 *   DispMemberGet<CThing, &CThing::m_backColor>("BackColor", DISPID_BACKCOLOR),
 *   DispMemberPut<CThing, &CThing::m_backColor, &CThing::OnUpdate>("BackColor", DISPID_BACKCOLOR), */
template <class T, auto Member,
          VARTYPE Vt = qxdisp::DefaultMemberType<typename qxdisp::CDataMember<decltype(Member)>::Value>()>
constexpr CDispatchMember DispMemberGet(const char* name, DISPID id)
{
    qxdisp::CheckMemberType<typename qxdisp::CDataMember<decltype(Member)>::Value, Vt>();
    return {name, id, DISPATCH_PROPERTYGET, 0, &qxdisp::GetDataMember<T, Member, Vt>, VT_EMPTY};
}
template <class T, auto Member, auto Notify = nullptr,
          VARTYPE Vt = qxdisp::DefaultMemberType<typename qxdisp::CDataMember<decltype(Member)>::Value>()>
constexpr CDispatchMember DispMemberPut(const char* name, DISPID id)
{
    qxdisp::CheckMemberType<typename qxdisp::CDataMember<decltype(Member)>::Value, Vt>();
    return {name, id, DISPATCH_PROPERTYPUT, 1, &qxdisp::PutDataMember<T, Member, Vt, Notify>, VT_EMPTY};
}
/* The put entry of a read-only property: setting it raises the not-supported exception. */
constexpr CDispatchMember DispPutNotSupported(const char* name, DISPID id)
{
    return {name, id, DISPATCH_PROPERTYPUT, 1, &qxdisp::PutNotSupported, VT_EMPTY};
}

/* IDispatch of a dual interface, from the table that class T gives with
 *   static std::span<const CDispatchMember> DispatchMembers();
 * List it in the object base in place of the interface:
 *   class CFoo : public CComObjectRoot<CDispatchImpl<CFoo, IFoo>> { ... }; */
template <class T, class Interface> class CDispatchImpl : public Interface
{
public:
    using QxImplemented = Interface;

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return DispatchGetIDsOfNames(T::DispatchMembers(), riid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override
    {
        return DispatchInvoke(T::DispatchMembers(), static_cast<T*>(this), id, riid, flags, params, result,
                              excepInfo, argErr);
    }
};
#endif

#endif
