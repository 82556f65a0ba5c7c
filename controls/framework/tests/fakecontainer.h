// A container for the module's controls in tests: a client site that answers the ambient user
// mode and locale and, when asked to, the viewer document's interfaces (IGlimmarViewDoc and
// IProperty) with a communication manager, a default station and tags the test sets. What the
// viewer's site refuses (looking tags up, names and levels it does not know) it refuses alike.
#ifndef QX_PELLINX_TESTS_FAKECONTAINER_H
#define QX_PELLINX_TESTS_FAKECONTAINER_H

#include "framework/basectrl.h"
#include "framework/containerinterfaces.h"

#include "com/quorixdata.h"

#include "com/bstr.h"
#include "com/variant.h"
#include "ui/olecontrol.h"
#include "ui/olectl.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

namespace fakecontainer {

// Returns a new BSTR made from UTF-8 text; whoever receives it frees it with SysFreeString.
inline BSTR Bstr(const std::string& text)
{
    return BstrFromUtf8(text);
}

// The communication manager's settings.
class CFakeComManager : public CComObjectRoot<IDualComManager>
{
public:
    // The settings the getters report. Every setter returns E_NOTIMPL, so the code under test can
    // read these fields but never change them.
    LONG baudRate = 9600;
    LONG parity = 1;
    std::string portName = "COM2";
    SHORT commMode = 1;
    LONG type = 0;
    std::string address;
    // The text get_DefaultSorvikStation answers, unless defaultStationFails makes that call return
    // E_FAIL instead.
    std::string defaultStation;
    bool defaultStationFails = false;

    // IDispatch is not served; callers must use the interface's own methods.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    HRESULT put_Baudrate(LONG) override { return E_NOTIMPL; }
    HRESULT get_Baudrate(LONG* value) override { return Answer(value, baudRate); }
    HRESULT put_Parity(LONG) override { return E_NOTIMPL; }
    HRESULT get_Parity(LONG* value) override { return Answer(value, parity); }
    HRESULT put_PortName(BSTR) override { return E_NOTIMPL; }
    HRESULT get_PortName(BSTR* value) override { return Answer(value, portName); }
    HRESULT put_CommMode(SHORT) override { return E_NOTIMPL; }
    HRESULT get_CommMode(SHORT* value) override { return Answer(value, commMode); }
    HRESULT put_Type(LONG) override { return E_NOTIMPL; }
    HRESULT get_Type(LONG* value) override { return Answer(value, type); }
    HRESULT put_TcpIpAddress(BSTR) override { return E_NOTIMPL; }
    HRESULT get_TcpIpAddress(BSTR* value) override { return Answer(value, address); }
    HRESULT put_DefaultSorvikStation(BSTR) override { return E_NOTIMPL; }
    HRESULT get_DefaultSorvikStation(BSTR* value) override
    {
        return defaultStationFails ? E_FAIL : Answer(value, defaultStation);
    }

private:
    // Copies a plain value out. For a BSTR* paired with a std::string, the template cannot deduce
    // a single T, so the overload below is chosen and hands out a new BSTR.
    template <class T> static HRESULT Answer(T* out, const T& value)
    {
        *out = value;
        return S_OK;
    }
    static HRESULT Answer(BSTR* out, const std::string& value)
    {
        *out = Bstr(value);
        return S_OK;
    }
};

// A tag of the document, with its text length for a text tag.
class CFakeTag : public CComObjectRoot<IGMETag, ITag, ITextTagInfo>
{
public:
    // The values the getters answer; textLength also decides whether the text-length query
    // succeeds.
    std::string name;
    LONG address = 0;
    LONG typeWord = 0;
    SHORT unavailable = 0;
    SHORT kind = 0;
    LONG textLength = -1; // below 0: the tag has no text length

    // IGMETag
    HRESULT GetId(LONG* id) override { return Set(id, 0); }
    HRESULT GetName(BSTR* value) override
    {
        *value = Bstr(name);
        return S_OK;
    }
    HRESULT GetAddress(LONG* value) override { return Set(value, address); }
    // There is no station: the out pointer is set to null and the call succeeds.
    HRESULT GetStation(IStation** station) override { return Set(station, static_cast<IStation*>(nullptr)); }
    HRESULT GetTypeWord(LONG* value) override { return Set(value, typeWord); }
    HRESULT GetUnavailable(SHORT* value) override { return Set(value, unavailable); }
    HRESULT GetKind(SHORT* value) override { return Set(value, kind); }
    // ITag (the tag browser's): the same address and type word.
    HRESULT Reserved4(void*) override { return E_NOTIMPL; }
    HRESULT GetAddressText(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetTextCompanion(IUnknown** tag) override { return Set(tag, static_cast<IUnknown*>(nullptr)); }
    HRESULT GetStation(IUnknown** station) override { return Set(station, static_cast<IUnknown*>(nullptr)); }
    HRESULT SetName(BSTR) override { return E_NOTIMPL; }
    HRESULT Reserved13(LONG) override { return E_NOTIMPL; }
    HRESULT SetAddress(LONG) override { return E_NOTIMPL; }
    HRESULT SetTypeWord(LONG) override { return E_NOTIMPL; }
    // ITextTagInfo
    HRESULT GetStringLength(LONG* length) override
    {
        // A negative textLength fails with E_FAIL and leaves length unwritten.
        return textLength < 0 ? E_FAIL : Set(length, textLength);
    }
    HRESULT SetStringLength(LONG) override { return E_NOTIMPL; }

protected:
    // Refuses whatever is asked here, with E_NOINTERFACE and a null pointer.
    HRESULT QueryOtherInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    // Writes value through out and succeeds.
    template <class T> static HRESULT Set(T* out, T value)
    {
        *out = value;
        return S_OK;
    }
};

// The default station; as the tag browser's station it knows its tags by name.
class CFakeStation : public CComObjectRoot<IStation>
{
public:
    // The site's lookups compare a requested station id with id.
    std::string file;
    LONG slave = 1;
    LONG id = 1;
    // Tags the station holds, keyed by exact name; std::map compares names case-sensitively.
    std::map<std::string, CComPtr<CFakeTag>> tagsByName;
    // The tag the last HasTag found. GetTag hands it out, so HasTag must be called first.
    CComPtr<CFakeTag> selected;

    HRESULT GetName(BSTR* name) override
    {
        *name = Bstr("Station");
        return S_OK;
    }
    HRESULT Reserved4(void*) override { return E_NOTIMPL; }
    HRESULT Reserved5(void*) override { return E_NOTIMPL; }
    HRESULT HasTag(BSTR name, LONG, LONG* holds) override
    {
        auto found = tagsByName.find(Utf8FromBstr(name));
        // A miss clears selected, so a GetTag that follows fails with E_FAIL.
        selected = found == tagsByName.end() ? nullptr : found->second;
        *holds = selected ? 1 : 0;
        return S_OK;
    }
    // The LONG argument is ignored; the answer depends only on the last HasTag.
    HRESULT GetTag(LONG, IUnknown** tag) override
    {
        *tag = nullptr;
        if (!selected)
            return E_FAIL;
        // QueryInterface adds a reference, which the caller must release.
        return selected->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(tag));
    }
    HRESULT Reserved8(void*) override { return E_NOTIMPL; }
    HRESULT GetSlaveAddress(LONG* address) override
    {
        *address = slave;
        return S_OK;
    }
    HRESULT GetSecondAddress(LONG*) override { return E_NOTIMPL; }
    HRESULT GetAddressWord(LONG*) override { return E_NOTIMPL; }
    HRESULT GetFlags(LONG*) override { return E_NOTIMPL; }
    HRESULT GetStationFile(BSTR* path) override
    {
        *path = Bstr(file);
        return S_OK;
    }
    HRESULT GetId(LONG* value) override
    {
        *value = id;
        return S_OK;
    }
    HRESULT SetName(BSTR) override { return E_NOTIMPL; }
    HRESULT Reserved16(LONG) override { return E_NOTIMPL; }
    HRESULT Reserved17(LONG) override { return E_NOTIMPL; }
    HRESULT Reserved18(LONG) override { return E_NOTIMPL; }
    HRESULT Reserved19(LONG) override { return E_NOTIMPL; }
    HRESULT Reserved20(LONG) override { return E_NOTIMPL; }
    HRESULT SetSlaveAddress(LONG) override { return E_NOTIMPL; }
    HRESULT SetSecondAddress(LONG) override { return E_NOTIMPL; }
    HRESULT SetAddressWord(LONG) override { return E_NOTIMPL; }
    HRESULT SetFlags(LONG) override { return E_NOTIMPL; }
    HRESULT SetStationFile(BSTR) override { return E_NOTIMPL; }
};

// The control's client site, as a viewer's site or a plain page's.
class CFakeSite : public CComObjectRoot<IOleClientSite, IDispatch, IGlimmarViewDoc, IProperty>
{
public:
    // When one of these is false, QueryInterface refuses IGlimmarViewDoc or IProperty
    // respectively, as a plain page's site does.
    bool offerDocument = true;
    bool offerProperty = true;
    // Answered for DISPID_AMBIENT_USERMODE, as locale is for DISPID_AMBIENT_LOCALEID.
    VARIANT_BOOL userMode = VARIANT_TRUE;
    // DISPID_AMBIENT_UIDEAD, answered only when set.
    std::optional<VARIANT_BOOL> uiDead;
    LONG locale = 0x0409;
    // Each site makes its own manager and station. Setting either to null makes the matching
    // getter answer a null pointer with S_OK.
    CComPtr<CFakeComManager> manager{new CFakeComManager};
    CComPtr<CFakeStation> station{new CFakeStation};
    // Keyed by the id that GetTag is asked for.
    std::map<LONG, CComPtr<CFakeTag>> tags;
    // The lookups asked for; the viewer serves none.
    std::vector<std::string> lookups;
    // Named values of IProperty; the access levels SetProperty took.
    std::map<std::string, VARIANT> properties;
    // Each accepted access level, stored as the name given and the value converted to VT_I4.
    std::vector<std::pair<std::string, LONG>> setProperties;
    // The form's answer to a hosted control's connection (its communication manager's rule);
    // S_OK as on a page without a form.
    HRESULT connectionAnswer = S_OK;
    // Each connection SetProperty received, stored as the name, a space and the value text. An
    // entry is recorded even when connectionAnswer refuses the connection.
    std::vector<std::string> connections;

    // The map holds raw VARIANTs, so each one is cleared here to free what it owns.
    ~CFakeSite() override
    {
        for (auto& [name, value] : properties)
            VariantClear(&value);
    }

    // The offer flags are checked before the base answers, so turning one off hides just that
    // interface.
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if ((!offerDocument && IsEqualIID(iid, IID_IGlimmarViewDoc)) ||
            (!offerProperty && IsEqualIID(iid, IID_IProperty))) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return CComObjectRoot::QueryInterface(iid, object);
    }

    // IOleClientSite
    HRESULT SaveObject() override { return S_OK; }
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    HRESULT RequestNewObjectLayout() override { return S_OK; }
    HRESULT GetContainer(IOleContainer** container) override
    {
        *container = nullptr;
        return E_NOINTERFACE;
    }
    // IDispatch: the ambient properties.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // result is initialised first, so every refusal leaves it VT_EMPTY. DISPID_AMBIENT_UIDEAD is
    // answered only when uiDead holds a value; otherwise it gets DISP_E_MEMBERNOTFOUND like any
    // unknown id.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        if (!result)
            return E_POINTER;
        VariantInit(result);
        if (id == DISPID_AMBIENT_USERMODE) {
            result->vt = VT_BOOL;
            result->boolVal = userMode;
            return S_OK;
        }
        if (id == DISPID_AMBIENT_UIDEAD && uiDead) {
            result->vt = VT_BOOL;
            result->boolVal = *uiDead;
            return S_OK;
        }
        if (id == DISPID_AMBIENT_LOCALEID) {
            result->vt = VT_I4;
            result->lVal = locale;
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }
    // IGlimmarViewDoc
    HRESULT GetCommunicationManager(IUnknown** out) override
    {
        *out = nullptr;
        // A null manager gives a null pointer with S_OK, not a failure.
        return manager ? manager->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out)) : S_OK;
    }
    HRESULT GetDefaultStation(IUnknown** out) override
    {
        *out = nullptr;
        // The QueryInterface result is not checked; the call succeeds with or without a station.
        if (station)
            station->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
        return S_OK;
    }
    HRESULT GetStation(LONG, IUnknown**) override { return E_INVALIDARG; }
    HRESULT GetStationByName(BSTR, IUnknown**) override { return E_INVALIDARG; }
    HRESULT AddStation(BSTR, BSTR, LONG, LONG, LONG, LONG*, LONG*) override { return E_NOTIMPL; }
    // An unknown id answers S_OK with a null tag, so callers must test the pointer rather than the
    // result.
    HRESULT GetTag(LONG id, IGMETag** out) override
    {
        *out = nullptr;
        auto found = tags.find(id);
        if (found != tags.end())
            found->second->QueryInterface(IID_IGMETag, reinterpret_cast<void**>(out));
        return S_OK;
    }
    HRESULT FindTag(LONG, BSTR, IGMETag**) override { return E_INVALIDARG; }
    HRESULT FindTextTag(LONG, BSTR, IGMETag**) override { return E_INVALIDARG; }
    HRESULT AddTag(LONG, BSTR, LONG, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT AddTextTag(LONG, BSTR, LONG, LONG, LONG*) override { return E_NOTIMPL; }
    // Both lookups are recorded and refused alike; the kind word tells them apart in lookups.
    HRESULT LookupTag(LONG stationId, BSTR name, LONG* id, LONG* result) override
    {
        return Lookup("tag", stationId, name, id, result);
    }
    HRESULT LookupTextTag(LONG stationId, BSTR name, LONG* id, LONG* result) override
    {
        return Lookup("text", stationId, name, id, result);
    }
    HRESULT GetDocumentFlag(BYTE* flag) override
    {
        *flag = 0;
        return S_OK;
    }
    HRESULT Reserved16() override { return S_OK; }
    // IProperty
    HRESULT GetProperty(BSTR name, VARIANT* value) override
    {
        auto found = properties.find(Utf8FromBstr(name));
        if (found == properties.end())
            return E_INVALIDARG;
        return VariantCopy(value, &found->second);
    }
    // As the viewer's site: the engine's connections go to the form's rule, the access level
    // only from 0 to 3; any other name is refused.
    HRESULT SetProperty(BSTR name, VARIANT value) override
    {
        // Names compare without regard to case. A connection's value must be a BSTR, and it is
        // recorded before connectionAnswer is returned.
        const std::string text = Utf8FromBstr(name);
        if (strcasecmp(text.c_str(), kSiteEngineSocket) == 0 ||
            strcasecmp(text.c_str(), kSiteEngineSerial) == 0) {
            if (value.vt != VT_BSTR)
                return E_INVALIDARG;
            connections.push_back(text + " " + Utf8FromBstr(value.bstrVal));
            return connectionAnswer;
        }
        if (strcasecmp(text.c_str(), "SorvikAccessLevel") != 0)
            return E_INVALIDARG;
        VARIANT level;
        VariantInit(&level);
        // A value that will not convert to VT_I4, or a level such as -1 or 4, is refused, and
        // nothing is recorded.
        if (FAILED(VariantChangeType(&level, &value, 0, VT_I4)) || level.lVal < 0 || level.lVal > 3)
            return E_INVALIDARG;
        setProperties.emplace_back(text, level.lVal);
        return S_OK;
    }

    // Stores an integer under name after clearing whatever the slot held. A new name gets a zeroed
    // slot, which is VT_EMPTY and safe to clear.
    void SetNamedValue(const std::string& name, LONG value)
    {
        VARIANT& slot = properties[name];
        VariantClear(&slot);
        slot.vt = VT_I4;
        slot.lVal = value;
    }

private:
    // The viewer looks nothing up: E_FAIL for its station, E_INVALIDARG for one it has not.
    HRESULT Lookup(const char* kind, LONG stationId, BSTR name, LONG*, LONG*)
    {
        lookups.push_back(std::string(kind) + " " + std::to_string(stationId) + " " + Utf8FromBstr(name));
        // Answers E_FAIL when stationId is the default station's id, and E_INVALIDARG for any
        // other id or when there is no station. The out parameters are never written.
        return station && station->id == stationId ? E_FAIL : E_INVALIDARG;
    }
};

// An object made with new whose last reference the test gives back.
template <class T> struct SHeld
{
    // Created along with the holder; the destructor gives back that reference once through
    // InternalRelease.
    T* object = new T;
    ~SHeld() { object->InternalRelease(); }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
};

// The control's interface I with a reference, or null.
template <class I> CComPtr<I> QueryOf(COleControl& control)
{
    CComPtr<I> result;
    I* raw = nullptr;
    if (SUCCEEDED(control.ExternalQueryInterface(I::QxIid(), reinterpret_cast<void**>(&raw))))
        result.Attach(raw);
    return result;
}

// Gives the control the site (and takes it away again at the end of the scope).
class CSiteScope
{
public:
    // Queries IOleObject, sets the site and releases the query's reference at once. A control
    // without IOleObject is left alone.
    CSiteScope(COleControl& control, CFakeSite* site) : m_control(control)
    {
        if (IOleObject* object = Query())
            object->SetClientSite(site), object->Release();
    }
    // Takes the site away again through a fresh query, by setting a null client site.
    ~CSiteScope()
    {
        if (IOleObject* object = Query())
            object->SetClientSite(nullptr), object->Release();
    }
    // Not copyable, so the site is set and taken away once per scope.
    CSiteScope(const CSiteScope&) = delete;
    CSiteScope& operator=(const CSiteScope&) = delete;

private:
    IOleObject* Query()
    {
        IOleObject* object = nullptr;
        m_control.ExternalQueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object));
        return object;
    }
    COleControl& m_control;
};

// A registry store of its own, in a temporary folder, for as long as the object lives.
class CScratchRegistry
{
public:
    // mkdtemp fills in the XXXXXX and creates the folder. Only on success is QX_REGISTRY_DIR set,
    // overwriting any earlier value, to a store folder inside it. On failure Ready is false and
    // the environment is left untouched.
    CScratchRegistry()
    {
        char pattern[] = "/tmp/qxpellinx-XXXXXX";
        if (mkdtemp(pattern)) {
            m_dir = pattern;
            setenv("QX_REGISTRY_DIR", (m_dir + "/store").c_str(), 1);
        }
    }
    // Unsets the variable and removes the whole folder, ignoring errors through the error_code
    // overload. The variable is process-wide, so only one store can be in effect at a time.
    ~CScratchRegistry()
    {
        unsetenv("QX_REGISTRY_DIR");
        std::error_code ignored;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ignored);
    }
    CScratchRegistry(const CScratchRegistry&) = delete;
    CScratchRegistry& operator=(const CScratchRegistry&) = delete;
    bool Ready() const { return !m_dir.empty(); }

private:
    std::string m_dir;
};

} // namespace fakecontainer

#endif
