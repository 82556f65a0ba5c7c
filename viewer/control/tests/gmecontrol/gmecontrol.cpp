// The data-bound control stand-in (see gmecontrol.h) and its library's exports.
#include "gmecontrol.h"

#include "control/ocxwrappersids.h"

#include "glimmarviewdoc.h"
#include "com/quorixdata.h"

#include "archive/exceptions.h"
#include "com/comserver.h"
#include "com/variant.h"
#include "ui/olectl.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

namespace {

// Turns a result into the text the answers use: the three named codes by name, any other as "0x"
// and eight upper-case hex digits, e.g. E_NOINTERFACE becomes "0x80004002".
std::string HrText(HRESULT hr)
{
    switch (hr) {
    case S_OK:
        return "S_OK";
    case E_INVALIDARG:
        return "E_INVALIDARG";
    case E_FAIL:
        return "E_FAIL";
    default:
        char text[16];
        // The cast to unsigned prints a negative HRESULT as its bit pattern; 16 bytes hold "0x",
        // eight digits and the terminator.
        std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
        return text;
    }
}

// Takes ownership of a BSTR an out parameter returned: the text is converted first, then the
// string is freed, so callers must not free it again.
std::string TakeText(BSTR text)
{
    std::string utf8 = Utf8FromBstr(text);
    SysFreeString(text);
    return utf8;
}

// The answer to a call with an interface out pointer the control preset to a mark: the result,
// then what the pointer holds (released here). The pointer is taken by reference: callers pass
// the call and its out pointer in one argument list, and a copy could be made before the call.
template <class I>
std::string Answer(HRESULT hr, I* const& out, I* mark, const std::function<std::string(I*)>& describe)
{
    std::string text = HrText(hr);
    if (out == mark)
        return text + " untouched";
    if (out == nullptr)
        return text + " null";
    text += " " + describe(out);
    // The answer owns the reference the call handed out, so it is released only after describe has
    // used it; describe functions must not release the object themselves.
    out->Release();
    return text;
}

// Names an object through its IStation interface, or "?" when it has none; the extra reference
// from QueryInterface is released here, while the object's own reference is left for Answer.
std::string StationName(IUnknown* object)
{
    IStation* station = nullptr;
    if (FAILED(object->QueryInterface(IID_IStation, reinterpret_cast<void**>(&station))))
        return "?";
    BSTR name = nullptr;
    station->GetName(&name);
    station->Release();
    return TakeText(name);
}

// The tag arrives already typed, so no query is needed and nothing is released here; Answer
// releases the tag.
std::string TagName(IGMETag* tag)
{
    BSTR name = nullptr;
    tag->GetName(&name);
    return TakeText(name);
}

// Gives a logged tag's number as decimal text, or "?" without IDataLoggingTag; number starts at 0,
// so a GetNumber that writes nothing yields "0".
std::string LoggedTagNumber(IUnknown* object)
{
    IDataLoggingTag* logged = nullptr;
    if (FAILED(object->QueryInterface(IID_IDataLoggingTag, reinterpret_cast<void**>(&logged))))
        return "?";
    LONG number = 0;
    logged->GetNumber(&number);
    logged->Release();
    return std::to_string(number);
}

// Records IGMEComponent calls through its nested part into m_calls, answers automation through the
// dispatch map and reaches the document through its client site; m_component decides both whether
// IGMEComponent is offered and which class id is reported.
class CGmeControl : public COleControl
{
public:
    explicit CGmeControl(bool component = true) : m_component(component)
    {
        InitializeIIDs(&IID_IQxTestGme, &DIID_QxTestGmeEvents);
        SetInitialSize(80, 40);
        // The nested part reaches the control only through m_outer, so this must be set before any
        // IGMEComponent call can arrive at Record.
        m_xComponent.m_outer = this;
    }

    // The id follows m_component, not the id the object was created under: an object made for
    // CLSID_QxTestNotAControl, built by PlainFactory, reports CLSID_QxTestPlainControl.
    HRESULT GetClassID(LPCLSID clsid) override
    {
        *clsid = m_component ? CLSID_QxTestGmeControl : CLSID_QxTestPlainControl;
        return S_OK;
    }

    // After the base handling, samples the document flag once; without a site or without
    // IGlimmarViewDoc, m_flagAtSite keeps its initial -1.
    void OnSetClientSite() override
    {
        COleControl::OnSetClientSite();
        IGlimmarViewDoc* document = nullptr;
        if (GetClientSite() == nullptr ||
            FAILED(GetClientSite()->QueryInterface(IID_IGlimmarViewDoc, reinterpret_cast<void**>(&document))))
            return;
        // The flag is preset and the call's result is not checked, so a GetDocumentFlag that fails
        // without writing leaves 0xEE as what FlagAtSite reports.
        BYTE flag = 0xEE;
        document->GetDocumentFlag(&flag);
        m_flagAtSite = flag;
        document->Release();
    }

    // ---- IGMEComponent, recorded
    HRESULT Record(const std::string& call)
    {
        // Mode 2 throws before recording, so a throwing call leaves no trace in m_calls; mode 1
        // records the call and still answers E_FAIL.
        if (m_failMode == 2)
            AfxThrowNotSupportedException();
        m_calls += call + ";";
        return m_failMode == 1 ? E_FAIL : S_OK;
    }

    // ---- Automation
    HRESULT GetCalls(BSTR* calls)
    {
        *calls = BstrFromUtf8(m_calls);
        return S_OK;
    }
    HRESULT GetFailMode(LONG* mode)
    {
        *mode = m_failMode;
        return S_OK;
    }
    HRESULT PutFailMode(LONG mode)
    {
        m_failMode = mode;
        return S_OK;
    }
    HRESULT GetFlagAtSite(LONG* flag)
    {
        *flag = m_flagAtSite;
        return S_OK;
    }
    HRESULT GetWindowKept(LONG* kept)
    {
        *kept = m_windowKept;
        return S_OK;
    }
    // m_hWnd is copied before SetProperty so the handle tested afterwards is the one the control
    // had when it pushed. The call's HRESULT goes back as the LONG result while the method answers
    // S_OK; without an IProperty on the site, m_windowKept stays -1.
    HRESULT PushLevel(VARIANT level, LONG* result)
    {
        IProperty* property = nullptr;
        HRESULT hr = QuerySite(IID_IProperty, &property);
        if (SUCCEEDED(hr)) {
            BSTR name = BstrFromUtf8("SorvikAccessLevel");
            const HWND window = m_hWnd;
            hr = property->SetProperty(name, level);
            m_windowKept = window != nullptr && ::IsWindow(window) ? 1 : 0;
            SysFreeString(name);
            property->Release();
        }
        *result = hr;
        return S_OK;
    }
    // The method answers S_OK; the outcome of the request is carried in the answer text.
    HRESULT Ask(BSTR request, BSTR* answer)
    {
        *answer = BstrFromUtf8(AskSite(Utf8FromBstr(request)));
        return S_OK;
    }

protected:
    // IGMEComponent is offered only while m_component is set, which is what makes CPlainControl a
    // control without it; every other interface falls to the base.
    void* GetInterfaceOf(REFIID iid) override
    {
        if (m_component && IsEqualIID(iid, IID_IGMEComponent))
            return static_cast<IGMEComponent*>(&m_xComponent);
        return COleControl::GetInterfaceOf(iid);
    }
    // The static table is built once for the class and pushed ahead of the base's parts; FailMode
    // has a getter and a setter under the same DISPID.
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override
    {
        using T = CGmeControl;
        static const CDispatchMember s_members[] = {
            DispGet<T, &T::GetCalls>("Calls", kGmeCalls),
            DispMethod<T, &T::Ask>("Ask", kGmeAsk, VT_BSTR),
            DispMethod<T, &T::PushLevel>("PushLevel", kGmePushLevel, VT_I4),
            DispGet<T, &T::GetFailMode>("FailMode", kGmeFailMode),
            DispPut<T, &T::PutFailMode>("FailMode", kGmeFailMode),
            DispGet<T, &T::GetFlagAtSite>("FlagAtSite", kGmeFlagAtSite),
            DispGet<T, &T::GetWindowKept>("WindowKept", kGmeWindowKept),
        };
        parts.push_back(DispatchMapPart<T>(s_members));
        COleControl::GetDispatchMap(parts);
    }

private:
    // Clears the out pointer first, so a failed query leaves null; without a site it answers
    // E_NOINTERFACE instead of calling through a null site.
    template <class I> HRESULT QuerySite(REFIID iid, I** out)
    {
        *out = nullptr;
        IOleClientSite* site = GetClientSite();
        return site ? site->QueryInterface(iid, reinterpret_cast<void**>(out)) : E_NOINTERFACE;
    }

    // Dispatches on the first word and leaves the rest of the stream for the handler: "tag 5"
    // reads verb "tag" and leaves " 5". Logged-tag verbs need IGlimmarViewDoc2, so they go to
    // AskLogged; the rest get an IGlimmarViewDoc held for the call.
    std::string AskSite(const std::string& request)
    {
        std::istringstream words(request);
        std::string verb;
        words >> verb;
        if (verb == "property" || verb == "docflag")
            return AskProperty(verb, words);
        if (verb == "loggedtag" || verb == "findloggedtag")
            return AskLogged(verb, words);
        IGlimmarViewDoc* document = nullptr;
        if (FAILED(QuerySite(IID_IGlimmarViewDoc, &document)))
            return "no document";
        std::string answer = AskDocument(document, verb, words);
        document->Release();
        return answer;
    }

    // Each verb reads its own arguments, makes one call and formats it with Answer or HrText; an
    // unlisted verb gives "unknown request". Arguments missing from the text leave number at 0 and
    // name empty.
    static std::string AskDocument(IGlimmarViewDoc* document, const std::string& verb,
                                   std::istringstream& words)
    {
        // Every out pointer starts as this mark, so an answer shows whether it was touched.
        auto* const unknownMark = reinterpret_cast<IUnknown*>(uintptr_t(0x10));
        auto* const tagMark = reinterpret_cast<IGMETag*>(uintptr_t(0x10));
        IUnknown* object = unknownMark;
        IGMETag* tag = tagMark;
        LONG number = 0;
        std::string name;
        if (verb == "station") {
            words >> number;
            return Answer<IUnknown>(document->GetStation(number, &object), object, unknownMark, StationName);
        }
        if (verb == "stationname") {
            words >> name;
            // The BSTR built for the call is freed right after it, so the document must not keep
            // it.
            BSTR text = BstrFromUtf8(name);
            const HRESULT hr = document->GetStationByName(text, &object);
            SysFreeString(text);
            return Answer<IUnknown>(hr, object, unknownMark, StationName);
        }
        if (verb == "defaultstation")
            return Answer<IUnknown>(document->GetDefaultStation(&object), object, unknownMark, StationName);
        if (verb == "manager")
            return Answer<IUnknown>(document->GetCommunicationManager(&object), object, unknownMark,
                                    [](IUnknown*) { return std::string("manager"); });
        if (verb == "tag") {
            words >> number;
            return Answer<IGMETag>(document->GetTag(number, &tag), tag, tagMark, TagName);
        }
        // addtag reports the id the call wrote; it is preset to -7, so an id left unwritten shows
        // as, e.g., "E_FAIL -7".
        if (verb == "findtag" || verb == "findtexttag" || verb == "addtag") {
            words >> number >> name;
            BSTR text = BstrFromUtf8(name);
            HRESULT hr = E_NOTIMPL;
            std::string answer;
            if (verb == "addtag") {
                LONG id = -7;
                hr = document->AddTag(number, text, 100, 2, &id);
                answer = HrText(hr) + " " + std::to_string(id);
            } else {
                // Both find calls share the tag mark, so a tag the call did not write shows as
                // untouched.
                hr = verb == "findtag" ? document->FindTag(number, text, &tag)
                                       : document->FindTextTag(number, text, &tag);
                answer = Answer<IGMETag>(hr, tag, tagMark, TagName);
            }
            SysFreeString(text);
            return answer;
        }
        if (verb == "lookuptag") {
            words >> number;
            LONG id = 0;
            LONG result = 0;
            // A null name is passed and only the result is reported; the id and result outputs are
            // discarded.
            return HrText(document->LookupTag(number, nullptr, &id, &result));
        }
        return "unknown request";
    }

    // The kind travels as a pointer-sized value, not an address: "findloggedtag 1 3 Flow" passes
    // station 1, the value 3 cast to a pointer and the name Flow.
    std::string AskLogged(const std::string& verb, std::istringstream& words)
    {
        IGlimmarViewDoc2* document = nullptr;
        if (FAILED(QuerySite(IID_IGlimmarViewDoc2, &document)))
            return "no document";
        auto* const mark = reinterpret_cast<IUnknown*>(uintptr_t(0x10));
        IUnknown* object = mark;
        LONG number = 0;
        std::string answer;
        if (verb == "loggedtag") {
            words >> number;
            answer = Answer<IUnknown>(document->GetLoggedTag(number, &object), object, mark, LoggedTagNumber);
        } else {
            LONG kind = 0;
            std::string name;
            words >> number >> kind >> name;
            BSTR text = BstrFromUtf8(name);
            answer = Answer<IUnknown>(
                document->FindLoggedTag(number, text, reinterpret_cast<void*>(uintptr_t(kind)), &object),
                object, mark, LoggedTagNumber);
            SysFreeString(text);
        }
        document->Release();
        return answer;
    }

    // docflag answers the result and the flag as a decimal byte; property answers the result, then
    // the variant type and, when it converts to text, the value, e.g. "S_OK vt3 5" for a VT_I4 of
    // 5.
    std::string AskProperty(const std::string& verb, std::istringstream& words)
    {
        if (verb == "docflag") {
            IGlimmarViewDoc* document = nullptr;
            if (FAILED(QuerySite(IID_IGlimmarViewDoc, &document)))
                return "no document";
            BYTE flag = 0xEE;
            const HRESULT hr = document->GetDocumentFlag(&flag);
            document->Release();
            return HrText(hr) + " " + std::to_string(flag);
        }
        IProperty* property = nullptr;
        if (FAILED(QuerySite(IID_IProperty, &property)))
            return "no properties";
        std::string name;
        words >> name;
        BSTR text = BstrFromUtf8(name);
        VARIANT value;
        // Initialised before the call so the VariantClear at the end is valid even when
        // GetProperty fails without writing.
        VariantInit(&value);
        const HRESULT hr = property->GetProperty(text, &value);
        SysFreeString(text);
        property->Release();
        std::string answer = HrText(hr);
        if (SUCCEEDED(hr)) {
            answer += " vt" + std::to_string(value.vt);
            VARIANT shown;
            VariantInit(&shown);
            if (SUCCEEDED(VariantChangeType(&shown, &value, 0, VT_BSTR)))
                answer += " " + Utf8FromBstr(shown.bstrVal);
            // The converted copy holds its own BSTR, so it is cleared apart from the original
            // value.
            VariantClear(&shown);
        }
        VariantClear(&value);
        return answer;
    }

    // The two tag queries answer zero tags and leave the id array alone; the four commands go to
    // Record, so their order in m_calls is the order the host called them.
    struct XComponent : public CInterfacePart<IGMEComponent>
    {
        CGmeControl* Outer() const { return static_cast<CGmeControl*>(m_outer); }
        HRESULT GetTagCount(LONG* count) override
        {
            *count = 0;
            return S_OK;
        }
        HRESULT GetTagIds(LONG* count, LONG*) override
        {
            *count = 0;
            return S_OK;
        }
        HRESULT SetStationName(BSTR name) override
        {
            return Outer()->Record("SetStationName(" + Utf8FromBstr(name) + ")");
        }
        HRESULT StartCommunication() override { return Outer()->Record("StartCommunication"); }
        HRESULT SetAccessLevel(SHORT level) override
        {
            return Outer()->Record("SetAccessLevel(" + std::to_string(level) + ")");
        }
        HRESULT RefreshTags() override { return Outer()->Record("RefreshTags"); }
    } m_xComponent;

    // Set once at construction: it decides both the class id reported and whether IGMEComponent is
    // offered.
    bool m_component;
    std::string m_calls;
    LONG m_failMode = 0;
    LONG m_flagAtSite = -1;
    LONG m_windowKept = -1;
};

// Lets a factory build the control without IGMEComponent through a default constructor.
class CPlainControl : public CGmeControl
{
public:
    CPlainControl() : CGmeControl(false) {}
};

// Each call builds a new control; the class id that led here does not reach the object, so every
// wrapper id yields a CGmeControl reporting CLSID_QxTestGmeControl.
HRESULT GmeFactory(REFIID iid, void** object)
{
    return COleControlFactory<CGmeControl>::Create(iid, object);
}

HRESULT PlainFactory(REFIID iid, void** object)
{
    return COleControlFactory<CPlainControl>::Create(iid, object);
}

// Only the first entry carries a prog id; the not-a-control entry shares PlainFactory with the
// plain control, and nothing in this table marks a class as a control.
const CComClassEntry s_classes[] = {
    {&CLSID_QxTestGmeControl, QX_GMECONTROL_PROGID, nullptr, "Test data-bound control", "Apartment",
     &GmeFactory},
    {&CLSID_QxTestPlainControl, nullptr, nullptr, "Test plain control", "Apartment", &PlainFactory},
    {&CLSID_QxTestNotAControl, nullptr, nullptr, "Test component", "Apartment", &PlainFactory},
    {&CLSID_PellinxAlarmList, nullptr, nullptr, "Test alarm list", "Apartment", &GmeFactory},
    {&CLSID_PellinxChart, nullptr, nullptr, "Test chart", "Apartment", &GmeFactory},
    {&CLSID_PellinxChrono, nullptr, nullptr, "Test chronology", "Apartment", &GmeFactory},
    {&CLSID_PellinxDate, nullptr, nullptr, "Test date", "Apartment", &GmeFactory},
    {&CLSID_PellinxGrid, nullptr, nullptr, "Test grid", "Apartment", &GmeFactory},
    {&CLSID_PellinxLabel, nullptr, nullptr, "Test label", "Apartment", &GmeFactory},
    {&CLSID_PellinxSampling, nullptr, nullptr, "Test sampling table", "Apartment", &GmeFactory},
    {&CLSID_PellinxStationState, nullptr, nullptr, "Test station state", "Apartment", &GmeFactory},
    {&CLSID_PellinxTime, nullptr, nullptr, "Test time", "Apartment", &GmeFactory},
    {&CLSID_PellinxTimer, nullptr, nullptr, "Test timer", "Apartment", &GmeFactory},
};

} // namespace

// Makes s_classes the table the library's exported entry points serve.
QX_COM_SERVER_EXPORTS(s_classes, nullptr)
