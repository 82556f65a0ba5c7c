/* Property bags: the named values a page gives an object it embeds (its <param> elements), and
 * the persistence interfaces a control offers to be initialised from them or from memory.
 *
 * CreatePropertyBag makes a ready-made bag (names compared without case, values kept as
 * copies), for containers that hand parameters to a control and for tests. */
#ifndef QX_COM_PROPBAG_H
#define QX_COM_PROPBAG_H

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/objidl.h"
#include "com/variant.h"

#include <string>
#include <utility>
#include <vector>

#ifdef __cplusplus

DEFINE_GUID(IID_IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
DEFINE_GUID(IID_IErrorLog, 0x3127CA40, 0x446E, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
DEFINE_GUID(IID_IPersistPropertyBag, 0x37D84F60, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
            0x51);
DEFINE_GUID(IID_IPersistMemory, 0xBD1AE5E0, 0xA6AE, 0x11CE, 0xBD, 0x37, 0x50, 0x42, 0x00, 0xC1, 0x00, 0x00);
DEFINE_GUID(IID_IPersistStorage, 0x0000010A, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

/* A reader of a bag reports values it could not take here. */
struct IErrorLog : public IUnknown
{
    QX_INTERFACE(IErrorLog, IUnknown, IID_IErrorLog)

    virtual HRESULT AddError(LPCOLESTR propertyName, EXCEPINFO* excepInfo) = 0;
};

struct IPropertyBag : public IUnknown
{
    QX_INTERFACE(IPropertyBag, IUnknown, IID_IPropertyBag)

    /* The value named name. On entry value->vt is the type the caller wants (VT_EMPTY: as
     * stored); the bag changes the value to it. E_INVALIDARG when the bag has no such value,
     * the change's error when it does not convert (value then stays VT_EMPTY). */
    virtual HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* errorLog) = 0;
    /* Stores a copy of the value under name, replacing one of the same name. */
    virtual HRESULT Write(LPCOLESTR name, VARIANT* value) = 0;
};

struct IPersistPropertyBag : public IPersist
{
    QX_INTERFACE(IPersistPropertyBag, IPersist, IID_IPersistPropertyBag)

    virtual HRESULT InitNew() = 0;
    virtual HRESULT Load(IPropertyBag* bag, IErrorLog* errorLog) = 0;
    /* saveAll FALSE may leave out values that still have their defaults. */
    virtual HRESULT Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) = 0;
};

struct IPersistMemory : public IPersist
{
    QX_INTERFACE(IPersistMemory, IPersist, IID_IPersistMemory)

    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(void* memory, ULONG size) = 0;
    virtual HRESULT Save(void* memory, BOOL clearDirty, ULONG size) = 0;
    virtual HRESULT GetSizeMax(ULONG* size) = 0;
    virtual HRESULT InitNew() = 0;
};

struct IPersistStorage : public IPersist
{
    QX_INTERFACE(IPersistStorage, IPersist, IID_IPersistStorage)

    virtual HRESULT IsDirty() = 0;
    virtual HRESULT InitNew(IStorage* storage) = 0;
    virtual HRESULT Load(IStorage* storage) = 0;
    virtual HRESULT Save(IStorage* storage, BOOL sameAsLoad) = 0;
    virtual HRESULT SaveCompleted(IStorage* storage) = 0;
    virtual HRESULT HandsOffStorage() = 0;
};

/* A property bag over a list of values, with one reference for the caller; values given here
 * are copied. nullptr when memory runs out. The bag holds at most kMaxPropertyBagValues
 * values (a page decides how many it gives): Write of one more answers E_OUTOFMEMORY. */
constexpr size_t kMaxPropertyBagValues = 4096;
QX_EXPORT IPropertyBag*
CreatePropertyBag(const std::vector<std::pair<std::string, std::string>>& values = {});

/* What the readers of a bag made by CreatePropertyBag did with its values, each list in the
 * order the values were written: the names no Read asked for, and those asked for whose value
 * never changed to a type asked (a text where a number was wanted). A value written again
 * counts as not read. False, the report empty, for another bag. */
struct SBagReadReport
{
    std::vector<std::string> unread;
    std::vector<std::string> refused;
};
QX_EXPORT bool GetBagReadReport(IPropertyBag* bag, SBagReadReport& report);
/* A reader that took the value under name as stored and found it none of its type says so, so
 * that the report counts it refused rather than taken. Nothing for another bag. */
QX_EXPORT void NoteBagValueRefused(IPropertyBag* bag, LPCOLESTR name);

/* What a bag holds under name as UTF-8 text; false when it has none or it is not text. */
QX_EXPORT bool ReadBagText(IPropertyBag* bag, const char* name, std::string& text);

#endif

#endif
