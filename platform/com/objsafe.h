/* IObjectSafety: how an object created by a page tells its container which uses it is safe
 * for: being called by an untrusted script, being initialised from untrusted data. */
#ifndef QX_COM_OBJSAFE_H
#define QX_COM_OBJSAFE_H

#include "com/unknwn.h"

#ifdef __cplusplus
#include <span>
#endif

#define INTERFACESAFE_FOR_UNTRUSTED_CALLER 0x00000001u
#define INTERFACESAFE_FOR_UNTRUSTED_DATA 0x00000002u

#ifdef __cplusplus

DEFINE_GUID(IID_IObjectSafety, 0x197BB6C2, 0xFE48, 0x47A2, 0x89, 0xE9, 0x90, 0x7D, 0xE8, 0x7A, 0x1B, 0xDC);

struct IObjectSafety : public IUnknown
{
    QX_INTERFACE(IObjectSafety, IUnknown, IID_IObjectSafety)

    /* The options the object supports and those enabled now for interface iid. E_NOINTERFACE
     * when the object does not answer iid; E_POINTER for a null out pointer. */
    virtual HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) = 0;
    /* Enables the bits of `enabled` that `mask` selects and clears the other bits of mask.
     * E_FAIL when mask asks for an option the object does not support; E_NOINTERFACE when the
     * object does not answer iid. */
    virtual HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) = 0;
};

/* A safety table: what an object answers through IObjectSafety, per interface. An object lists
 * the interfaces it is safe for with the option each is safe for; the helpers below answer
 * IObjectSafety from the table, so the answers of every object of a kind are one table. */
struct CSafetyEntry
{
    const IID* iid;
    DWORD options; /* INTERFACESAFE_ bits enabled for the interface */
};

struct CSafetyTable
{
    std::span<const CSafetyEntry> entries;
    /* What GetInterfaceSafetyOptions answers as supported, for every interface. */
    DWORD supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    /* What SetInterfaceSafetyOptions answers for an interface the object does not answer. */
    HRESULT unansweredSet = E_NOINTERFACE;
};

/* GetInterfaceSafetyOptions from the table: E_POINTER for a null out pointer; otherwise supported
 * is the table's and enabled 0, then E_NOINTERFACE when the object does not answer iid
 * (`answers`) or the table has no entry for it, else S_OK with the entry's options. */
QX_EXPORT HRESULT SafetyTableGet(const CSafetyTable& table, BOOL answers, REFIID iid, DWORD* supported,
                                 DWORD* enabled);
/* SetInterfaceSafetyOptions from the table: mask 0 with enabled 0 is S_OK for any iid; for an
 * interface the object does not answer the table's unansweredSet; S_OK when the table's entry for
 * iid has exactly these options as mask and enabled (what is on stays on); E_FAIL otherwise. */
QX_EXPORT HRESULT SafetyTableSet(const CSafetyTable& table, BOOL answers, REFIID iid, DWORD mask,
                                 DWORD enabled);

#endif

#endif
