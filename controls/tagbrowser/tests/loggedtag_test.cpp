// The logged tag: its defaults and limits, what it forwards to the curve, equality, the keys it
// keeps in a control's state, its resolution through the stand-in tag browser, its registration
// with and refresh from a design-time container, and a script setting its properties by name.
#include "tagbrowser/loggedtag.h"

#include "framework/modulehelpers.h"
#include "framework/tests/fakecontainer.h"
#include "history/tests/recordingappearance.h"

#include "com/bstr.h"
#include "com/dispatcherror.h"
#include "com/propbag.h"
#include "registry/registry.h"
#include "script/scriptengine.h"
#include "script/scriptsite.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

using fakecontainer::CFakeStation;
using fakecontainer::CFakeTag;

namespace {

// Root directory of the sample station files, set at build time by QX_TAGBROWSE_SAMPLES; each
// station file path in the tests below is joined onto it with a slash.
const std::string kSamples = QX_TAGBROWSE_SAMPLES;

// Holds a BSTR converted from UTF-8 text for the span of one call, so a setter that takes a BSTR
// can be given a temporary CBstr that frees its string when the statement ends.
class CBstr
{
public:
    // Explicit, so a std::string is never turned into a BSTR by accident; the conversion allocates
    // with BstrFromUtf8.
    explicit CBstr(const std::string& text) : m_text(BstrFromUtf8(text)) {}
    ~CBstr() { SysFreeString(m_text); }
    // The implicit conversion lets a CBstr be passed straight to the tag's BSTR setters; the tag
    // gets the pointer but does not own it.
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

// Turns a BSTR that the code under test handed out into UTF-8 and frees it, so the caller keeps
// only the std::string.
std::string Take(BSTR text)
{
    std::string out = Utf8FromBstr(text);
    SysFreeString(text);
    return out;
}

// A logged tag of the container's document.
class CContainerLoggedTag : public CComObjectRoot<IDataLoggingTag>
{
public:
    // Kind word answered by GetKindWord; RefreshFromContainer derives the tag's type, chronology
    // and analog flags from it, as RefreshReadsTheContainersRecord checks case by case.
    LONG flags = 0;
    // Number answered by GetNumber; the refresh test at load expects it to become the tag's table
    // index (8 gives m_tableIndex 8).
    LONG table = -1;
    // Answered by GetShortValue; a nonzero status ("an unusable record") leaves the refreshed tag
    // unresolved with its fields at their defaults.
    SHORT status = 0;
    // Source tag of the record; the refreshed tag takes its name and address from it, and when it
    // is null the tag keeps an empty name and address -1.
    CComPtr<CFakeTag> source;

    // The out pointer is cleared first, so a record without a source still answers S_OK with null:
    // a missing source is not an error for the refresh.
    HRESULT GetTag(IUnknown** tag) override
    {
        *tag = nullptr;
        return source ? source->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(tag)) : S_OK;
    }
    // The record gives no name of its own; the refresh takes the name from the source tag instead.
    HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
    // The comma expression stores the value and then yields S_OK, so each getter is one statement;
    // the same pattern is used in the getters below.
    HRESULT GetKindWord(LONG* kind) override { return *kind = flags, S_OK; }
    HRESULT GetNumber(LONG* number) override { return *number = table, S_OK; }
    HRESULT GetStation(IUnknown** station) override { return *station = nullptr, S_OK; }
    HRESULT GetShortValue(SHORT* value) override { return *value = status, S_OK; }
    // Accepted and ignored, so a caller that uses this slot sees success.
    HRESULT Reserved9(LONG_PTR) override { return S_OK; }
    // The record cannot be changed through the tag: both setters refuse with E_NOTIMPL.
    HRESULT SetNumber(LONG) override { return E_NOTIMPL; }
    HRESULT SetKindWord(LONG) override { return E_NOTIMPL; }
};

// The form document of a design-time container: its default station, its logged tags by
// identifier, and the registrations it was asked for, each refused as the viewer refuses them.
class CFakeDocument : public CComObjectRoot<IGlimmarViewDoc, IGlimmarViewDoc2>
{
public:
    // Default station of the document; its id is sent with each registration, and
    // RegisterLoggedTag compares the id it receives with it to choose its error.
    CComPtr<CFakeStation> station{new CFakeStation};
    // Answered by GetDocumentFlag; with 1 the round-trip test expects the collection to save
    // LoggedTagId in place of the identity keys, with 0 to write the identity keys.
    BYTE documentFlag = 1;
    // Records served by GetLoggedTag, keyed by the container's identifier; an identifier missing
    // from the map answers null with S_OK.
    std::map<LONG, CComPtr<CContainerLoggedTag>> loggedTags;
    // One line per RegisterLoggedTag call, "station key word" with the word as eight hex digits,
    // e.g. "1 |5 0x00000000".
    std::vector<std::string> registrations;

    // No communication manager is offered, so the code under test has to get along with E_NOTIMPL
    // here.
    HRESULT GetCommunicationManager(IUnknown** out) override { return *out = nullptr, E_NOTIMPL; }
    // Out pointer cleared first so that a document without a station answers S_OK with null rather
    // than leaving garbage.
    HRESULT GetDefaultStation(IUnknown** out) override
    {
        *out = nullptr;
        return station ? station->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out)) : S_OK;
    }
    // The station and plain-tag lookups below all refuse or answer null, so any resolution in
    // these tests has to come from the logged-tag records or the station file.
    HRESULT GetStation(LONG, IUnknown**) override { return E_INVALIDARG; }
    HRESULT GetStationByName(BSTR, IUnknown**) override { return E_INVALIDARG; }
    HRESULT AddStation(BSTR, BSTR, LONG, LONG, LONG, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetTag(LONG, IGMETag** tag) override { return *tag = nullptr, S_OK; }
    HRESULT FindTag(LONG, BSTR, IGMETag**) override { return E_INVALIDARG; }
    HRESULT FindTextTag(LONG, BSTR, IGMETag**) override { return E_INVALIDARG; }
    HRESULT AddTag(LONG, BSTR, LONG, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT AddTextTag(LONG, BSTR, LONG, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT LookupTag(LONG, BSTR, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT LookupTextTag(LONG, BSTR, LONG*, LONG*) override { return E_NOTIMPL; }
    // Serves documentFlag, which decides how the collection saves its tags.
    HRESULT GetDocumentFlag(BYTE* flag) override { return *flag = documentFlag, S_OK; }
    HRESULT Reserved16() override { return S_OK; }

    // Looks the identifier up in loggedTags; an unknown one answers S_OK with a null tag, which is
    // how identifier 8 of the refresh-at-load test ends up unresolved.
    HRESULT GetLoggedTag(LONG id, IUnknown** tag) override
    {
        *tag = nullptr;
        auto found = loggedTags.find(id);
        return found == loggedTags.end()
                   ? S_OK
                   : found->second->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(tag));
    }
    // Finding a logged tag by name is refused, so the tag cannot bind by name through the
    // container.
    HRESULT FindLoggedTag(LONG, BSTR, void*, IUnknown** tag) override { return *tag = nullptr, E_INVALIDARG; }
    // Records the call and then refuses it, as the comment below says the viewer does; the tag
    // must therefore keep what the station file resolved.
    HRESULT RegisterLoggedTag(LONG stationId, BSTR key, LONG typeWord, ULONG*, LONG*) override
    {
        // Sixteen bytes hold "0x", eight hex digits and the terminator (eleven characters).
        char word[16];
        // The cast to unsigned prints a negative word such as 0x80000001 as its eight hex digits
        // rather than going through a signed value; typeWord 3 prints "0x00000003".
        snprintf(word, sizeof word, "0x%08X", unsigned(typeWord));
        registrations.push_back(std::to_string(stationId) + " " + Utf8FromBstr(key) + " " + word);
        // The viewer registers nothing: E_FAIL for its station, E_INVALIDARG for one it has not.
        return station && station->id == stationId ? E_FAIL : E_INVALIDARG;
    }
};

// The history control as its logged tags see it.
class COwner : public CLoggedTagOwner
{
public:
    // Records each curve call the tag makes as one text line; Take() hands the lines over and
    // empties the record, so each check sees only its own calls.
    CRecordingAppearance appearance;
    // StationFile that ResolveLoggedTag reads the logged tags from; empty means the control has
    // none, which refuses name and type puts with their own words.
    std::string stationFile;
    // RegistrationKeysAndWhenItHappens shows that in user mode RegisterWithContainer registers
    // nothing.
    BOOL userMode = FALSE;
    CComPtr<CFakeDocument> document; // null: outside a container
    // Counts OnLoggedTagModified calls; the forwarding test expects exactly one per put, including
    // the puts that send nothing to the curve.
    int modified = 0;
    // Lines "added N", "removed N" and "generation" in call order, N being the tag's index at the
    // moment of the call.
    std::vector<std::string> events;

    CBaseChart* GetAppearance() override { return &appearance; }
    CString GetStationFile() override { return CString(stationFile); }
    void OnLoggedTagModified() override { ++modified; }
    // Keeps only the low 24 bits, so the system colour 0x80000012 reaches the curve as 0x000012,
    // the value the Color forwarding case expects.
    COLORREF TranslateLoggedTagColor(OLE_COLOR color) override { return color & 0xFFFFFF; }
    BOOL IsUserMode() override { return userMode; }
    // Null when outside a container; otherwise the first document interface is queried from the
    // fake document.
    IGlimmarViewDoc* GetLoggedTagContainerDoc() override
    {
        IGlimmarViewDoc* out = nullptr;
        if (document)
            ComQuery(static_cast<IGlimmarViewDoc*>(document.Get()), &out);
        return out;
    }
    // The second interface is queried from the same object through its first one;
    // RegistrationKeysAndWhenItHappens expects no registration when the owner answers no document
    // here.
    IGlimmarViewDoc2* GetLoggedTagContainerDoc2() override
    {
        IGlimmarViewDoc2* out = nullptr;
        if (document)
            ComQuery(static_cast<IGlimmarViewDoc*>(document.Get()), &out);
        return out;
    }
    void OnLoggedTagAdded(CLoggedTag* tag) override
    {
        // The index is read before the collection changes it, so removal of the head reports
        // "removed 0".
        events.push_back("added " + std::to_string(tag->m_index));
    }
    void OnLoggedTagRemoved(CLoggedTag* tag) override
    {
        events.push_back("removed " + std::to_string(tag->m_index));
    }
    // Sent after a removal once the remaining indexes are renumbered, as the collection test
    // expects "removed 0" then "generation".
    void OnLoggedTagsChanged() override { events.push_back("generation"); }
};

// A tag of the test's own: created free, given back at the end.
struct STag
{
    // A tag made directly rather than through the class factory; ANewTagHasTheClassDefaults shows
    // it still reports m_createdByFactory as TRUE.
    CLoggedTag* tag = new CLoggedTag();
    // The tag is reference counted, so the test ends its hold with ExternalRelease rather than
    // delete.
    ~STag() { tag->ExternalRelease(); }
    CLoggedTag* operator->() const { return tag; }
    CLoggedTag& operator*() const { return *tag; }
};

// The stand-in component registered once in a registry of the program's own.
class TagBrowserRegistry : public ::testing::Environment
{
public:
    // The scratch registry, a member built with the environment, must be ready before the library
    // writes its classes into it.
    void SetUp() override
    {
        ASSERT_TRUE(m_registry.Ready());
        // RTLD_NOW binds every symbol at load, so a missing one fails here rather than during a
        // test; RTLD_LOCAL keeps the library's symbols out of the global namespace.
        m_library = dlopen(QX_TAGBROWSE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(m_library) << dlerror();
        // The library's own registration entry point writes its classes into the scratch registry;
        // every resolution through a station file below depends on it.
        auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(m_library, "DllRegisterServer"));
        ASSERT_TRUE(reg);
        ASSERT_EQ(reg(), S_OK);
    }

private:
    fakecontainer::CScratchRegistry m_registry;
    void* m_library = nullptr;
};
// The test framework takes ownership of the environment and runs its SetUp before any test; the
// variable only makes the registration happen during static initialisation.
const auto* const g_registry = ::testing::AddGlobalTestEnvironment(new TagBrowserRegistry);

// ---- Defaults, limits and forwarding

TEST(LoggedTag, ANewTagHasTheClassDefaults)
{
    STag tag;
    // Type 3 with the chronology flag set is the default kind; a table tag needs both changed.
    EXPECT_EQ(tag->m_type, 3);
    EXPECT_TRUE(tag->m_isChronology);
    EXPECT_FALSE(tag->m_isAnalog);
    EXPECT_EQ(tag->m_axisPosition, 1);
    EXPECT_EQ(tag->m_lineWidth, 1);
    // The scale defaults to minus to plus 500; the ScaleMinimum and ScaleMaximum forwarding cases
    // send the other bound from these values.
    EXPECT_EQ(tag->m_scaleMinimum, -500.0);
    EXPECT_EQ(tag->m_scaleMaximum, 500.0);
    EXPECT_TRUE(tag->m_scaleAutomatic);
    // Address -1 is the "none" value of the address rule; with the chronology flag still set the
    // defaults name no series.
    EXPECT_EQ(tag->m_tagAddress, -1);
    EXPECT_EQ(tag->m_tableIndex, -1);
    // Index -1 means the tag is in no collection; with it the tag stores texts without forwarding
    // them to a curve.
    EXPECT_EQ(tag->m_index, -1);
    EXPECT_EQ(tag->m_owner, nullptr);
    // A new tag's colour is 0, while a tag loaded from a state without Color0 gets 0xFFFFFF (see
    // the persistence tests).
    EXPECT_EQ(tag->m_color, 0u);
    EXPECT_EQ(tag->m_conversionFactor, 1.0);
    EXPECT_EQ(tag->m_loggedTagId, 0u);
    EXPECT_TRUE(tag->m_createdByFactory);
    // The module's strings 284 and 285, "??" where the bundle lacks them.
    EXPECT_EQ(tag->m_onText, LoadResString(IDS_LOGGEDTAG_ON_TEXT));
    EXPECT_EQ(tag->m_offText, LoadResString(IDS_LOGGEDTAG_OFF_TEXT));
    EXPECT_FALSE(tag->m_onText.IsEmpty());
}

TEST(LoggedTag, TheClassFactoryMakesAFreeTagThatKeepsTheModuleLoaded)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CLoggedTag::CreateClassFactory(IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // The lock count is taken after the factory exists, so the comparisons below measure only the
    // instance.
    const LONG locksBefore = g_comModule.LockCount();
    IDispatch* dispatch = nullptr;
    // Created through IID_ILoggedTag and kept as an IDispatch, the interface the later call by
    // name needs.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ILoggedTag, reinterpret_cast<void**>(&dispatch)), S_OK);
    // A live instance holds a module lock, keeping the module loaded while the tag exists.
    EXPECT_GT(g_comModule.LockCount(), locksBefore);
    VARIANT type;
    VariantInit(&type);
    // Reads Type by name through dispatch, checking that the default 3 crosses the automation
    // boundary as a VT_I4.
    ASSERT_EQ(InvokeByName(dispatch, "Type", DISPATCH_PROPERTYGET, {}, &type), S_OK);
    EXPECT_EQ(type.vt, VT_I4);
    EXPECT_EQ(type.lVal, 3);
    IUnknown* outer = dispatch;
    IUnknown* aggregated = nullptr;
    // Passing an outer object asks for aggregation, which the factory refuses with
    // CLASS_E_NOAGGREGATION and no object.
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&aggregated)),
              CLASS_E_NOAGGREGATION);
    dispatch->Release();
    // Releasing the only reference gives back the instance's lock, returning the count to its
    // earlier value.
    EXPECT_EQ(g_comModule.LockCount(), locksBefore);
    factory->Release();
}

TEST(LoggedTag, LimitsRefuseAndKeepTheOldValue)
{
    struct Case
    {
        const char* what;
        // Put and read are functions so one table can cover setters with different argument types,
        // colour taking a VARIANT.
        std::function<HRESULT(CLoggedTag&)> put;
        std::function<LONG(CLoggedTag&)> read;
        HRESULT expected;
        LONG after;
    };
    auto width = [](CLoggedTag& t) { return t.m_lineWidth; };
    auto axis = [](CLoggedTag& t) { return t.m_axisPosition; };
    auto type = [](CLoggedTag& t) { return t.m_type; };
    auto color = [](CLoggedTag& t) { return LONG(t.m_color); };
    auto address = [](CLoggedTag& t) { return t.m_tagAddress; };
    // Builds a put that sends the colour as a VT_I4 variant, the way a script hands over a number.
    auto putColor = [](LONG value) {
        return [value](CLoggedTag& t) {
            VARIANT v;
            v.vt = VT_I4;
            v.lVal = value;
            return t.SetColor(v);
        };
    };
    // Accepted ranges shown by the cases: line width 0 to 10, axis position 0 to 2, type 0 to 4,
    // colour a plain RGB up to 0x00FFFFFF or a system colour such as 0x80000012, address 0 to
    // 65535 or -1; each refused put answers CTL_E_INVALIDPROPERTYVALUE and leaves the default.
    const Case cases[] = {
        {"LineWidth 10", [](CLoggedTag& t) { return t.SetLineWidth(10); }, width, S_OK, 10},
        {"LineWidth 0", [](CLoggedTag& t) { return t.SetLineWidth(0); }, width, S_OK, 0},
        {"LineWidth 11", [](CLoggedTag& t) { return t.SetLineWidth(11); }, width, CTL_E_INVALIDPROPERTYVALUE,
         1},
        {"LineWidth -1", [](CLoggedTag& t) { return t.SetLineWidth(-1); }, width, CTL_E_INVALIDPROPERTYVALUE,
         1},
        {"AxisPosition 2", [](CLoggedTag& t) { return t.SetAxisPosition(2); }, axis, S_OK, 2},
        {"AxisPosition 3", [](CLoggedTag& t) { return t.SetAxisPosition(3); }, axis,
         CTL_E_INVALIDPROPERTYVALUE, 1},
        {"AxisPosition -1", [](CLoggedTag& t) { return t.SetAxisPosition(-1); }, axis,
         CTL_E_INVALIDPROPERTYVALUE, 1},
        {"Type 4, free", [](CLoggedTag& t) { return t.SetType(4); }, type, S_OK, 4},
        {"Type 5", [](CLoggedTag& t) { return t.SetType(5); }, type, CTL_E_INVALIDPROPERTYVALUE, 3},
        {"Type -1", [](CLoggedTag& t) { return t.SetType(-1); }, type, CTL_E_INVALIDPROPERTYVALUE, 3},
        // A colour that names none would draw black.
        {"Color red", putColor(255), color, S_OK, 255},
        {"Color button text", putColor(LONG(0x80000012)), color, S_OK, LONG(0x80000012)},
        {"Color -2", putColor(-2), color, CTL_E_INVALIDPROPERTYVALUE, 0},
        {"Color -1", putColor(-1), color, CTL_E_INVALIDPROPERTYVALUE, 0},
        {"Color 0x8000FFFF", putColor(LONG(0x8000FFFF)), color, CTL_E_INVALIDPROPERTYVALUE, 0},
        {"Color 0x01000000", putColor(0x01000000), color, CTL_E_INVALIDPROPERTYVALUE, 0},
        // The label's address rule: a register or -1 (none).
        {"TagAddress 65535", [](CLoggedTag& t) { return t.SetTagAddress(65535); }, address, S_OK, 65535},
        {"TagAddress 0", [](CLoggedTag& t) { return t.SetTagAddress(0); }, address, S_OK, 0},
        {"TagAddress 65616", [](CLoggedTag& t) { return t.SetTagAddress(65616); }, address,
         CTL_E_INVALIDPROPERTYVALUE, -1},
        {"TagAddress 2^31-1", [](CLoggedTag& t) { return t.SetTagAddress(0x7FFFFFFF); }, address,
         CTL_E_INVALIDPROPERTYVALUE, -1},
        {"TagAddress -2", [](CLoggedTag& t) { return t.SetTagAddress(-2); }, address,
         CTL_E_INVALIDPROPERTYVALUE, -1},
    };
    // Each case gets a fresh tag, so a refused put is compared with the class default rather than
    // with an earlier case's value.
    for (const Case& c : cases) {
        STag tag;
        EXPECT_EQ(c.put(*tag), c.expected) << c.what;
        EXPECT_EQ(c.read(*tag), c.after) << c.what;
    }
}

TEST(LoggedTag, SettersForwardToTheOwnersCurve)
{
    struct Case
    {
        const char* what;
        std::function<void(CLoggedTag&)> put;
        std::vector<std::string> forwarded;
    };
    // Each expected line is the recording's text for one curve call with the tag's index 2;
    // ScaleMinimum and ScaleMaximum each send both bounds, the other taken from the default 500 or
    // -500, and axis position 0 sends only the visibility call while 1 and 2 also send the side.
    const Case cases[] = {
        {"Description",
         [](CLoggedTag& t) { t.SetDescription(CBstr("Tank")); },
         {"30 SetCurveDescription 2 \"Tank\""}},
        {"OnText", [](CLoggedTag& t) { t.SetOnText(CBstr("Open")); }, {"31 SetCurveValueOneText 2 \"Open\""}},
        {"OffText",
         [](CLoggedTag& t) { t.SetOffText(CBstr("Shut")); },
         {"32 SetCurveValueZeroText 2 \"Shut\""}},
        {"Units", [](CLoggedTag& t) { t.SetUnits(CBstr("bar")); }, {"34 SetCurveUnits 2 \"bar\""}},
        {"Name", [](CLoggedTag& t) { t.SetName(CBstr("P1")); }, {"29 SetCurveName 2 \"P1\""}},
        {"Color",
         [](CLoggedTag& t) {
             VARIANT v;
             v.vt = VT_I4;
             v.lVal = LONG(0x80000012);
             t.SetColor(v);
         },
         {"27 SetCurveLineColor 2 0x000012"}},
        {"LineWidth", [](CLoggedTag& t) { t.SetLineWidth(3); }, {"33 SetCurveLineWidth 2 3"}},
        {"ShowPoints", [](CLoggedTag& t) { t.SetShowPoints(true); }, {"28 SetCurvePointVisibility 2 1"}},
        {"IsAnalog", [](CLoggedTag& t) { t.SetIsAnalog(true); }, {"38 SetCurveAnalog 2 1"}},
        {"ScaleAutomatic", [](CLoggedTag& t) { t.SetScaleAutomatic(false); }, {"39 SetCurveAutoScale 2 0"}},
        {"ScaleMinimum", [](CLoggedTag& t) { t.SetScaleMinimum(-5); }, {"40 SetCurveMinMax 2 -5 500"}},
        {"ScaleMaximum", [](CLoggedTag& t) { t.SetScaleMaximum(7); }, {"40 SetCurveMinMax 2 -500 7"}},
        {"AxisPosition 2",
         [](CLoggedTag& t) { t.SetAxisPosition(2); },
         {"36 SetCurveAxisVisibility 2 1", "37 SetCurveAxisRightSide 2 1"}},
        {"AxisPosition 1",
         [](CLoggedTag& t) { t.SetAxisPosition(1); },
         {"36 SetCurveAxisVisibility 2 1", "37 SetCurveAxisRightSide 2 0"}},
        {"AxisPosition 0", [](CLoggedTag& t) { t.SetAxisPosition(0); }, {"36 SetCurveAxisVisibility 2 0"}},
        {"IsChronology", [](CLoggedTag& t) { t.SetIsChronology(false); }, {}},
        {"TagAddress", [](CLoggedTag& t) { t.SetTagAddress(5); }, {}},
        {"TableIndex", [](CLoggedTag& t) { t.SetTableIndex(5); }, {}},
        {"DisplayRawData", [](CLoggedTag& t) { t.SetDisplayRawData(1); }, {}},
    };
    // A fresh owner per case keeps the recording and the modified count to the one put.
    for (const Case& c : cases) {
        COwner owner;
        STag tag;
        tag->m_owner = &owner;
        // Index 2 places the tag in a curve slot, which is what lets the setters forward; the 2
        // appears in every expected line.
        tag->m_index = 2;
        c.put(*tag);
        EXPECT_EQ(owner.appearance.Take(), c.forwarded) << c.what;
        // Even the last four puts, which send nothing to the curve, mark the control modified
        // once.
        EXPECT_EQ(owner.modified, 1) << c.what;
    }

    // Without an index the texts are only stored; without an owner everything is.
    COwner owner;
    STag tag;
    tag->m_owner = &owner;
    // The tag has an owner but index -1, so these texts are stored and not forwarded.
    tag->SetName(CBstr("kept"));
    tag->SetDescription(CBstr("kept"));
    EXPECT_TRUE(owner.appearance.Take().empty());
    EXPECT_EQ(tag->m_name, CString("kept"));
    // The control's own setters reach the curve without the modified flag.
    tag->m_index = 0;
    // The counter is reset so the check below counts only the two calls that follow.
    owner.modified = 0;
    // These calls forward the format and units to curve 0 without counting a modification, unlike
    // the property puts above.
    tag->ApplyValueFormat(9);
    tag->ApplyUnits("m");
    EXPECT_EQ(owner.appearance.Take(),
              (std::vector<std::string>{"35 SetCurveFormat 0 9", "34 SetCurveUnits 0 \"m\""}));
    EXPECT_EQ(owner.modified, 0);
}

TEST(LoggedTag, LoadAndSaveDataAnswerFalseAndTheUsedDatabaseTellsTheKind)
{
    STag tag;
    // Preset to true so the check shows LoadData itself wrote false.
    bool done = true;
    EXPECT_EQ(tag->LoadData(CBstr("any.dat"), &done), S_OK);
    EXPECT_FALSE(done);
    done = true;
    // An empty path still answers S_OK with false; neither call reports an error.
    EXPECT_EQ(tag->SaveData(CBstr(""), &done), S_OK);
    EXPECT_FALSE(done);

    UsedQuorixData::IUsedDataBase* used = nullptr;
    // The used-database interface is reached through ExternalQueryInterface on the tag itself.
    ASSERT_EQ(tag->ExternalQueryInterface(IID_IUsedDataBase, reinterpret_cast<void**>(&used)), S_OK);
    struct Case
    {
        BOOL chronology, analog;
        LONG table, kind, index;
    };
    // An analog chronology gives kind 0 and a digital one kind 1, both with index -1 whatever
    // m_tableIndex holds; a table gives kind 2 and its table index, here 4.
    for (const Case& c :
         {Case{TRUE, TRUE, 4, 0, -1}, Case{TRUE, FALSE, 4, 1, -1}, Case{FALSE, TRUE, 4, 2, 4}}) {
        tag->m_isChronology = c.chronology;
        tag->m_isAnalog = c.analog;
        tag->m_tableIndex = c.table;
        // -9 is a value neither getter would answer, so the checks show both wrote their outputs.
        LONG kind = -9, index = -9;
        EXPECT_EQ(used->GetValue2(&kind), S_OK);
        EXPECT_EQ(used->GetValue3(&index), S_OK);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(index, c.index);
    }
    BSTR text = nullptr;
    LONG number = -1;
    // GetText hands out a string the caller owns; Take frees it after reading "".
    EXPECT_EQ(used->GetText(&text), S_OK);
    EXPECT_EQ(Take(text), "");
    EXPECT_EQ(used->GetNumber(&number), S_OK);
    EXPECT_EQ(number, 0);
    IDispatch* dispatch = nullptr;
    // Querying back to ILoggedTag from the used-database interface reaches the same tag's
    // dispatch; both references are released below.
    EXPECT_EQ(used->QueryInterface(IID_ILoggedTag, reinterpret_cast<void**>(&dispatch)), S_OK);
    dispatch->Release();
    used->Release();
}

// ---- Equality

struct SIdentity
{
    // The logged tag's name in the station file; name below is the curve's display name, which
    // equality ignores.
    const char* tagName;
    const char* name;
    LONG type;
    BOOL chronology;
    BOOL analog;
    LONG address;
    LONG table;
};

// Writes only the fields equality and the key texts read, leaving the others at the class
// defaults.
void Give(CLoggedTag& tag, const SIdentity& identity)
{
    tag.m_tagName = identity.tagName;
    tag.m_name = identity.name;
    tag.m_type = identity.type;
    tag.m_isChronology = identity.chronology;
    tag.m_isAnalog = identity.analog;
    tag.m_tagAddress = identity.address;
    tag.m_tableIndex = identity.table;
}

TEST(LoggedTag, EqualityIsByTagNameAndTypeOrByAddressOrTableAndTheSameBothWays)
{
    struct Case
    {
        const char* what;
        SIdentity a, b;
        bool equal;
    };
    // With a tag name, tags are equal when the names match ignoring case, the types match and both
    // are chronologies or both tables; unnamed chronologies compare address and analog; unnamed
    // tables compare only the table index; a named tag never equals an unnamed one.
    const Case cases[] = {
        {"one display name, two tables",
         {"Flow", "Curve", 0, FALSE, FALSE, -1, 4},
         {"Level", "Curve", 0, FALSE, FALSE, -1, 2},
         false},
        {"renamed curve",
         {"Flow", "Old", 0, FALSE, FALSE, -1, 4},
         {"FLOW", "New", 0, FALSE, FALSE, -1, 4},
         true},
        {"one name, two types",
         {"Flow", "", 0, FALSE, FALSE, -1, 4},
         {"Flow", "", 1, FALSE, FALSE, -1, 4},
         false},
        {"chronology and sampling of one name",
         {"Level", "", 3, TRUE, TRUE, 0x200, -1},
         {"Level", "", 3, FALSE, TRUE, 0x200, -1},
         false},
        {"sampling asked against a chronology",
         {"", "", 3, FALSE, FALSE, 5, 7},
         {"", "", 3, TRUE, FALSE, 5, 7},
         false},
        {"unnamed chronologies of one address and kind",
         {"", "a", 3, TRUE, TRUE, 0x200, 1},
         {"", "b", 3, TRUE, TRUE, 0x200, 2},
         true},
        {"unnamed chronologies, analog and digital",
         {"", "", 3, TRUE, TRUE, 0x200, -1},
         {"", "", 3, TRUE, FALSE, 0x200, -1},
         false},
        {"unnamed chronologies, two addresses",
         {"", "", 3, TRUE, TRUE, 0x200, -1},
         {"", "", 3, TRUE, TRUE, 0x201, -1},
         false},
        {"unnamed tables of one index",
         {"", "", 0, FALSE, FALSE, 1, 3},
         {"", "", 4, FALSE, TRUE, 9, 3},
         true},
        {"unnamed tables, two indexes",
         {"", "", 0, FALSE, FALSE, 1, 3},
         {"", "", 0, FALSE, FALSE, 1, 4},
         false},
        {"a name against none",
         {"Flow", "", 0, FALSE, FALSE, -1, 3},
         {"", "", 0, FALSE, FALSE, -1, 3},
         false},
    };
    for (const Case& c : cases) {
        STag a, b;
        Give(*a, c.a);
        Give(*b, c.b);
        // Both directions are checked so the comparison is shown to be symmetric for every case.
        EXPECT_EQ(bool(a->IsSameLoggedTag(*b)), c.equal) << c.what;
        EXPECT_EQ(bool(b->IsSameLoggedTag(*a)), c.equal) << c.what << " (the other way)";
    }
}

TEST(LoggedTag, KeyTextsListsAndCopies)
{
    STag named, chronology, table, same;
    Give(*named, {"Flow", "", 0, FALSE, FALSE, -1, 4});
    Give(*chronology, {"", "", 3, TRUE, TRUE, 0x200, -1});
    Give(*table, {"", "", 0, FALSE, FALSE, -1, 7});
    Give(*same, {"flow", "", 0, FALSE, FALSE, -1, 4});
    // The key text is the tag name when there is one; otherwise the address in decimal for a
    // chronology (0x200 gives "512") or the table index for a table ("7").
    EXPECT_EQ(named->GetTagKeyText(), CString("Flow"));
    EXPECT_EQ(chronology->GetTagKeyText(), CString("512"));
    EXPECT_EQ(table->GetTagKeyText(), CString("7"));

    CLoggedTagList list;
    // AddUniqueLoggedTag puts a new tag at the head and leaves out one equal to a tag already
    // listed: adding named, chronology and then same gives {chronology, named}, since "flow"
    // equals "Flow".
    AddUniqueLoggedTag(list, named.tag);
    AddUniqueLoggedTag(list, chronology.tag);
    AddUniqueLoggedTag(list, same.tag);
    EXPECT_EQ(list, (CLoggedTagList{chronology.tag, named.tag}))
        << "the head first, a second equal one left out";
    // The list comparison ignores order, tag by tag: {same, chronology} matches {chronology,
    // named}, while a different member or a different size does not.
    EXPECT_TRUE(IsSameLoggedTagList(list, CLoggedTagList{same.tag, chronology.tag}));
    EXPECT_FALSE(IsSameLoggedTagList(list, CLoggedTagList{same.tag, table.tag}));
    EXPECT_FALSE(IsSameLoggedTagList(list, CLoggedTagList{same.tag}));

    COwner owner;
    named->m_owner = &owner;
    named->m_index = 3;
    named->m_valuesReceived = 12;
    named->m_loggedTagId = 9;
    // The copy constructor drops the owner, resets the received count and marks the tag as not
    // made by the factory, but keeps its index and container identifier.
    CLoggedTag* copy = new CLoggedTag(*named);
    EXPECT_EQ(copy->m_owner, nullptr);
    EXPECT_FALSE(copy->m_createdByFactory);
    EXPECT_EQ(copy->m_valuesReceived, 0);
    EXPECT_EQ(copy->m_index, 3);
    EXPECT_EQ(copy->m_loggedTagId, 9u);
    EXPECT_TRUE(copy->IsSameLoggedTag(*named));
    *table = *named;
    EXPECT_EQ(table->m_tagName, CString("Flow"));
    EXPECT_EQ(table->m_owner, nullptr) << "assignment keeps the owner";
    EXPECT_TRUE(table->m_createdByFactory);
    // The copy was made with new outside STag, so it is released here.
    copy->ExternalRelease();
}

// ---- The collection

// What a tag must hold to be asked of the unit: the keys' defaults (a chronology at address -1)
// name nothing.
TEST(LoggedTag, ATagNamesASeriesByNameIdentifierAddressOrTable)
{
    // A tag names a series through a tag name, a container identifier, a chronology's address in 0
    // to 65535, or a table with its table index; an address outside the rule cancels every one of
    // these.
    const struct
    {
        const char* what;
        void (*set)(CLoggedTag&);
        bool names;
    } cases[] = {
        {"the defaults", [](CLoggedTag&) {}, false},
        {"a display name only", [](CLoggedTag& t) { t.m_name = "Pressure"; }, false},
        {"a table without its index", [](CLoggedTag& t) { t.m_isChronology = FALSE; }, false},
        {"a table's index elsewhere",
         [](CLoggedTag& t) {
             t.m_tagAddress = 5;
             t.m_isChronology = FALSE;
         },
         false},
        {"a chronology's address", [](CLoggedTag& t) { t.m_tagAddress = 0; }, true},
        {"a table's index",
         [](CLoggedTag& t) {
             t.m_isChronology = FALSE;
             t.m_tableIndex = 1;
         },
         true},
        {"a tag name", [](CLoggedTag& t) { t.m_tagName = "LEVEL"; }, true},
        {"the container's identifier", [](CLoggedTag& t) { t.m_loggedTagId = 9; }, true},
        // An address the rule refuses names nothing, whatever else the tag holds: its low 16
        // bits are another register's chronology.
        {"a chronology's address 65535", [](CLoggedTag& t) { t.m_tagAddress = 65535; }, true},
        {"a chronology's address 65616", [](CLoggedTag& t) { t.m_tagAddress = 65616; }, false},
        {"a tag name at address 65616",
         [](CLoggedTag& t) {
             t.m_tagName = "LEVEL";
             t.m_tagAddress = 65616;
         },
         false},
        {"a table's index at address -7",
         [](CLoggedTag& t) {
             t.m_isChronology = FALSE;
             t.m_tableIndex = 1;
             t.m_tagAddress = -7;
         },
         false},
    };
    for (const auto& c : cases) {
        STag tag;
        c.set(*tag);
        EXPECT_EQ(tag->NamesUnitSeries(), c.names) << c.what;
    }
}

TEST(LoggedTagCollection, JoiningAndLeavingSetOwnerIndexesAndTellTheControl)
{
    COwner owner;
    auto* collection = new CLoggedTagCollection(&owner);
    STag a, b, c;
    // a sits at 0x10200, an address past 16 bits whose low bits equal b's register 0x200.
    Give(*a, {"", "", 3, TRUE, TRUE, 0x10200, -1});
    Give(*b, {"", "", 3, TRUE, FALSE, 0x200, -1});
    Give(*c, {"", "", 0, FALSE, FALSE, -1, 6});
    // Add gives indexes in order and the owner, and reports each join through OnLoggedTagAdded.
    collection->Add(a.tag);
    collection->Add(b.tag);
    collection->Add(c.tag);
    EXPECT_EQ(owner.events, (std::vector<std::string>{"added 0", "added 1", "added 2"}));
    EXPECT_EQ(b->m_owner, &owner);
    EXPECT_EQ(c->m_index, 2);

    // The arguments are the chronology flag, table index, address and analog flag; the address is
    // matched in full, so 0x200 analog finds nothing.
    EXPECT_EQ(collection->FindLoggedTag(TRUE, -1, 0x200, TRUE), nullptr)
        << "0x10200 is no register: its low 16 bits are register 0x200's, not its own";
    EXPECT_EQ(collection->FindLoggedTag(TRUE, -1, 0x10200, TRUE), a.tag);
    EXPECT_EQ(collection->FindLoggedTag(TRUE, -1, 0x200, FALSE), b.tag);
    EXPECT_EQ(collection->FindLoggedTag(FALSE, 6, 0, FALSE), c.tag);
    EXPECT_EQ(collection->FindLoggedTag(FALSE, 7, 0, FALSE), nullptr);
    CLoggedTagList atAddress;
    // Only b is counted at 0x200 as digital; a's 0x10200 is not taken for 0x200.
    EXPECT_EQ(collection->LoggedTagsAtAddress(0x200, FALSE, atAddress), 1);
    c->m_valuesReceived = 5;
    // Clears the received-values count of the tags in the collection.
    collection->ResetValueCounts();
    EXPECT_EQ(c->m_valuesReceived, 0);

    owner.events.clear();
    // The removed tag loses its owner and gets index -1, and the tags after it move down by one;
    // the removal is reported with the old index before the renumbering is announced.
    collection->RemoveAt(0);
    EXPECT_EQ(owner.events, (std::vector<std::string>{"removed 0", "generation"}));
    EXPECT_EQ(a->m_owner, nullptr);
    EXPECT_EQ(a->m_index, -1);
    EXPECT_EQ(b->m_index, 0);
    EXPECT_EQ(c->m_index, 1);
    // The remaining tags drop their owner, so none of them calls into a control that is going
    // away.
    collection->DetachOwner();
    EXPECT_EQ(c->m_owner, nullptr);
    collection->Release();
}

// ---- Persistence

std::string BagText(IPropertyBag* bag, const char* name)
{
    std::string text;
    return ReadBagText(bag, name, text) ? text : "<none>";
}

TEST(LoggedTagPersistence, AStateWithoutTheTagsKeysGivesThePersistedDefaults)
{
    COwner owner;
    auto* collection = new CLoggedTagCollection(&owner);
    // Only the count is stored, so every other key of the tag must fall back to its persisted
    // default.
    IPropertyBag* bag = CreatePropertyBag({{"NumberLoggedTags", "1"}});
    // TRUE makes the exchange a load from the bag; FALSE, as in the round-trip test, saves into
    // it.
    CPropbagPropExchange load(bag, nullptr, TRUE);
    collection->ExchangeProperties(&load);
    ASSERT_EQ(collection->GetSize(), 1);
    CLoggedTag* tag = collection->GetTag(0);
    // Loaded defaults differ from a new tag's: the on and off texts become "1" and "0" and the
    // colour 0xFFFFFF rather than the resource texts and 0.
    EXPECT_EQ(tag->m_onText, CString("1"));
    EXPECT_EQ(tag->m_offText, CString("0"));
    EXPECT_EQ(tag->m_color, 0xFFFFFFu);
    EXPECT_EQ(tag->m_lineWidth, 1);
    EXPECT_EQ(tag->m_axisPosition, 1);
    EXPECT_EQ(tag->m_type, 3);
    EXPECT_TRUE(tag->m_isChronology);
    EXPECT_EQ(tag->m_tagAddress, -1);
    // A loaded tag joins the collection, getting index 0 and the collection's owner.
    EXPECT_EQ(tag->m_index, 0);
    EXPECT_EQ(tag->m_owner, &owner);
    bag->Release();

    // A state without a count holds no tags; a count beyond the bound is cut to it.
    bag = CreatePropertyBag({});
    CPropbagPropExchange empty(bag, nullptr, TRUE);
    // Loading replaces what the collection held: the tag loaded before is gone.
    collection->ExchangeProperties(&empty);
    EXPECT_EQ(collection->GetSize(), 0);
    bag->Release();
    bag = CreatePropertyBag({{"NumberLoggedTags", "32767"}});
    CPropbagPropExchange huge(bag, nullptr, TRUE);
    // 32767 is cut to kMaxLoggedTags rather than refused.
    collection->ExchangeProperties(&huge);
    EXPECT_EQ(collection->GetSize(), kMaxLoggedTags);
    bag->Release();
    collection->Release();
}

// A stored colour that names none loads as the key's default (it drew black), and a curve is
// never given one, whatever put it in the tag: the control's curve configuration and the put's
// forwarding both take the tag's curve colour.
TEST(LoggedTagPersistence, AStoredColourThatNamesNoneLoadsAsTheDefault)
{
    // Refused values load as 0xFFFFFF: -2, -1, 2147549183 (0x8000FFFF, refused by the limits test)
    // and 16777216 (0x01000000); 255, 2147483666 (0x80000012) and 0 are kept.
    const struct
    {
        const char* stored;
        OLE_COLOR loaded;
    } cases[] = {
        {"-2", 0xFFFFFF}, {"2147549183", 0xFFFFFF},   {"-1", 0xFFFFFF}, {"16777216", 0xFFFFFF},
        {"255", 255},     {"2147483666", 0x80000012}, {"0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        COwner owner;
        auto* collection = new CLoggedTagCollection(&owner);
        IPropertyBag* bag = CreatePropertyBag({{"NumberLoggedTags", "1"}, {"Color0", c.stored}});
        CPropbagPropExchange load(bag, nullptr, TRUE);
        collection->ExchangeProperties(&load);
        bag->Release();
        ASSERT_EQ(collection->GetSize(), 1);
        CLoggedTag* tag = collection->GetTag(0);
        EXPECT_EQ(tag->m_color, c.loaded);
        // A field set by hand (a page of the control's own) is drawn in the default too.
        tag->m_color = 0xFFFFFFFE;
        // CurveColor replaces a colour that names none with kLoggedTagDefaultColor, so the curve
        // never gets the raw field.
        EXPECT_EQ(tag->CurveColor(), kLoggedTagDefaultColor);
        collection->Release();
    }
}

// A stored TagAddress outside the address rule (past 16 bits, below -1, no number) is kept as
// stored and names no series: the tag is never asked of the unit, where its low 16 bits would
// have downloaded another register's chronology.
TEST(LoggedTagPersistence, AStoredAddressTheRuleRefusesNamesNothing)
{
    const struct
    {
        const char* stored;
        LONG loaded;
        bool names;
    } cases[] = {
        {"65535", 65535, true},           {"80", 80, true},
        {"65616", 65616, false},          {"-7", -7, false},
        {"abc", LONG(0x80000000), false}, {"2147483648", LONG(0x80000000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        COwner owner;
        auto* collection = new CLoggedTagCollection(&owner);
        // IsAnalog0 makes the loaded tag an analog chronology, so the search below for analog
        // register 80 can match.
        IPropertyBag* bag = CreatePropertyBag({{"NumberLoggedTags", "1"},
                                               {"TagAddress0", c.stored},
                                               {"IsAnalog0", "1"}});
        CPropbagPropExchange load(bag, nullptr, TRUE);
        collection->ExchangeProperties(&load);
        bag->Release();
        ASSERT_EQ(collection->GetSize(), 1);
        CLoggedTag* tag = collection->GetTag(0);
        EXPECT_EQ(tag->m_tagAddress, c.loaded);
        EXPECT_EQ(tag->NamesUnitSeries(), c.names);
        // Only the tag loaded with address 80 is found; 65535 names a series, but another one.
        EXPECT_EQ(collection->FindLoggedTag(TRUE, -1, 80, TRUE) != nullptr, c.loaded == 80)
            << "only the tag of register 80 stands for its chronology";
        collection->Release();
    }
}

TEST(LoggedTagPersistence, RoundTripsWithAndWithoutTheContainersIdentifier)
{
    struct Case
    {
        const char* what;
        bool container;
        BYTE documentFlag;
        const char* savedId;
        bool identityWritten;
    };
    // The identifier is saved only inside a container whose document flag is 1, and then TagName0
    // and TableIndex0 are not written; otherwise LoggedTagId0 is "0" and the identity keys are
    // written.
    const Case cases[] = {
        {"outside a container", false, 0, "0", true},
        {"the document not saving", true, 0, "0", true},
        {"the document saving", true, 1, "42", false},
    };
    for (const Case& c : cases) {
        COwner owner;
        // RegistrationKeysAndWhenItHappens shows registration does nothing in user mode, so the
        // document's registrations stay out of the way here.
        owner.userMode = TRUE;
        if (c.container) {
            owner.document = new CFakeDocument;
            owner.document->documentFlag = c.documentFlag;
        }
        auto* collection = new CLoggedTagCollection(&owner);
        STag first, second;
        // A table entry of table 2 with a tag name; whether its identity survives the round trip
        // depends on the case.
        Give(*first, {"Level", "Tank", 0, FALSE, TRUE, 0x200, 2});
        first->m_loggedTagId = 42;
        first->m_color = 0x123456;
        first->m_lineWidth = 4;
        first->m_scaleMinimum = -1.5;
        first->m_units = "m";
        // An unnamed digital chronology at 0x10; it is saved by address and analog flag, so it
        // comes back equal in every case.
        Give(*second, {"", "Alarm", 3, TRUE, FALSE, 0x10, -1});
        collection->Add(first.tag);
        collection->Add(second.tag);
        IPropertyBag* bag = CreatePropertyBag();
        CPropbagPropExchange save(bag, nullptr, FALSE);
        collection->ExchangeProperties(&save);
        EXPECT_EQ(BagText(bag, "NumberLoggedTags"), "2") << c.what;
        EXPECT_EQ(BagText(bag, "LoggedTagId0"), c.savedId) << c.what;
        EXPECT_EQ(BagText(bag, "TagName0") != "<none>", c.identityWritten) << c.what;
        EXPECT_EQ(BagText(bag, "TableIndex0") != "<none>", c.identityWritten) << c.what;
        EXPECT_EQ(BagText(bag, "Name1"), "Alarm") << c.what;
        EXPECT_EQ(BagText(bag, "LoggedTagId1"), "0") << c.what;
        // The address is saved in decimal: 0x10 gives "16".
        EXPECT_EQ(BagText(bag, "TagAddress1"), "16") << c.what;
        // Saving 0 into the bag leaves the identifier held in memory unchanged.
        EXPECT_EQ(first->m_loggedTagId, 42u) << "the identifier in memory stays";

        // The reader has no document, so a loaded identifier cannot be refreshed and the identity
        // keys it skipped stay empty.
        COwner reader;
        reader.userMode = TRUE;
        auto* loaded = new CLoggedTagCollection(&reader);
        CPropbagPropExchange load(bag, nullptr, TRUE);
        loaded->ExchangeProperties(&load);
        ASSERT_EQ(loaded->GetSize(), 2) << c.what;
        CLoggedTag* back = loaded->GetTag(0);
        EXPECT_EQ(back->m_name, CString("Tank")) << c.what;
        EXPECT_EQ(back->m_color, 0x123456u) << c.what;
        EXPECT_EQ(back->m_lineWidth, 4) << c.what;
        EXPECT_EQ(back->m_scaleMinimum, -1.5) << c.what;
        EXPECT_EQ(back->m_units, CString("m")) << c.what;
        if (c.identityWritten) {
            EXPECT_EQ(back->m_tagName, CString("Level")) << c.what;
            EXPECT_EQ(back->m_type, 0) << c.what;
            EXPECT_FALSE(back->m_isChronology) << c.what;
            EXPECT_EQ(back->m_tableIndex, 2) << c.what;
        } else {
            EXPECT_EQ(back->m_loggedTagId, 42u) << c.what;
            EXPECT_EQ(back->m_tagName, CString("")) << c.what << ": identity keys not read";
        }
        EXPECT_TRUE(loaded->GetTag(1)->IsSameLoggedTag(*second)) << c.what;
        bag->Release();
        loaded->Release();
        collection->Release();
    }
}

TEST(LoggedTagPersistence, AnIdentifierKeepsTheIdentityKeysUnreadAndRefreshesFromTheContainer)
{
    COwner owner;
    owner.document = new CFakeDocument;
    CComPtr<CContainerLoggedTag> known(new CContainerLoggedTag);
    // With this kind word and a source tag the refresh expects type 1 and a digital chronology.
    known->flags = 0x0201 | 0x2000;
    known->table = 8;
    known->source = new CFakeTag;
    known->source->name = "Pump";
    known->source->address = 0x44;
    owner.document->loggedTags[7] = known;
    auto* collection = new CLoggedTagCollection(&owner);
    // TagName0 and TableIndex0 contradict the record; because LoggedTagId0 is present they are not
    // read, and the tag is refreshed from the container instead.
    IPropertyBag* bag = CreatePropertyBag({{"NumberLoggedTags", "2"},
                                           {"LoggedTagId0", "7"},
                                           {"TagName0", "Other"},
                                           {"TableIndex0", "99"},
                                           {"LoggedTagId1", "8"}});
    CPropbagPropExchange load(bag, nullptr, TRUE);
    collection->ExchangeProperties(&load);
    CLoggedTag* tag = collection->GetTag(0);
    // The name and address come from the record's source tag, the table index from its number.
    EXPECT_EQ(tag->m_tagName, CString("Pump")) << "from the container, not from TagName0";
    EXPECT_EQ(tag->m_type, 1);
    EXPECT_EQ(tag->m_tableIndex, 8);
    EXPECT_EQ(tag->m_tagAddress, 0x44);
    EXPECT_TRUE(tag->m_isChronology);
    EXPECT_FALSE(tag->m_isAnalog);
    EXPECT_FALSE(tag->m_unresolved);
    // Identifier 8 is absent from the document, so the second tag loads marked unresolved.
    EXPECT_TRUE(collection->GetTag(1)->m_unresolved) << "an identifier the container does not know";
    bag->Release();
    collection->Release();
}

// ---- Resolution through the stand-in tag browser

TEST(LoggedTagResolution, ResolvesNameAndTypeThroughTheStationFilesComponent)
{
    struct Case
    {
        const char* what;
        const char* file;
        const char* name;
        LONG type;
        HRESULT expected;
        BOOL chronology, analog;
        LONG table, address;
    };
    const std::string plant = kSamples + "/plant.quorix";
    // A file that was read but lacks the entry answers CTL_E_INVALIDPROPERTYVALUE, a file no
    // component reads answers S_FALSE, and both leave the fields at their defaults; "level"
    // matches ignoring case, and Flow type 0 takes table 4, the first of its two entries.
    const Case cases[] = {
        {"an analog chronology", "plant.quorix", "Level", 3, S_OK, TRUE, TRUE, -1, 0x200},
        {"a table entry of the same name", "plant.quorix", "level", 0, S_OK, FALSE, FALSE, 2, 0x200},
        {"a digital chronology", "plant.quorix", "Alarm", 3, S_OK, TRUE, FALSE, -1, 0x10},
        {"the first of two entries of one type", "plant.quorix", "Flow", 0, S_OK, FALSE, FALSE, 4, 0x100},
        {"the entry of the other type", "plant.quorix", "Flow", 1, S_OK, FALSE, FALSE, 3, 0x100},
        {"no entry of the type", "plant.quorix", "Flow", 4, CTL_E_INVALIDPROPERTYVALUE, TRUE, FALSE, -1, -1},
        {"no entry of the name", "plant.quorix", "Nothing", 3, CTL_E_INVALIDPROPERTYVALUE, TRUE, FALSE, -1,
         -1},
        {"a file without extension", "plant", "Level", 3, S_FALSE, TRUE, FALSE, -1, -1},
        {"an unknown extension", "plant.v2", "Level", 3, S_FALSE, TRUE, FALSE, -1, -1},
        {"a missing file", "missing.quorix", "Level", 3, S_FALSE, TRUE, FALSE, -1, -1},
    };
    for (const Case& c : cases) {
        COwner owner;
        owner.stationFile = kSamples + "/" + c.file;
        STag tag;
        tag->m_owner = &owner;
        // Receives the reason text, printed when a case fails.
        CString why;
        EXPECT_EQ(tag->ResolveLoggedTag(c.name, c.type, &why), c.expected)
            << c.what << ": " << why.GetString();
        EXPECT_EQ(tag->m_isChronology, c.chronology) << c.what;
        EXPECT_EQ(tag->m_isAnalog, c.analog) << c.what;
        EXPECT_EQ(tag->m_tableIndex, c.table) << c.what;
        EXPECT_EQ(tag->m_tagAddress, c.address) << c.what;
        // A resolved tag takes the name and type; any other answer leaves them.
        const bool resolved = c.expected == S_OK;
        // On success the name is stored as given, so "level" stays lower case.
        EXPECT_EQ(tag->m_tagName, CString(resolved ? c.name : "")) << c.what;
        EXPECT_EQ(tag->m_type, resolved ? c.type : 3) << c.what;
    }
}

TEST(LoggedTagResolution, TheDeviceTypeIsTheFileNamesExtensionAlone)
{
    // Only a plain extension of the file's own last path component is a device type; a folder's
    // extension, a dot folder, an empty extension, braces and either kind of separator after the
    // dot are refused with "no device type".
    const char* refused[] = {
        "dir.quorix/plant",      // a folder's extension
        "C:\\dir.quorix\\plant", // the same in a form written on Windows
        "plant.quorix/..",       // a dot folder
        "plant.",                // nothing after the dot
        "plant.{3F0A52C1-6B7D}", // not a plain name
        "plant.quorix\\..\\x",   // separators
    };
    for (const char* file : refused) {
        COwner owner;
        owner.stationFile = file;
        STag tag;
        tag->m_owner = &owner;
        CString why;
        EXPECT_EQ(tag->ResolveLoggedTag("Level", 3, &why), S_FALSE) << file;
        EXPECT_NE(why.Find("no device type"), -1) << file << ": " << why.GetString();
    }
}

// The administrator's key may name a type's component by its class identifier (here the
// stand-in's) in place of a ProgID: that class is made, in-process, and reads the type's station
// file. The form only names the file; a class identifier as its type is refused above.
TEST(LoggedTagResolution, ADeviceTypeNamingAClassIdentifierCreatesThatClass)
{
    HKEY key = nullptr;
    // The device type's key is made in the scratch registry, and its default value below is a
    // class identifier.
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Quillmark.TagBrowsers\\Byclass", &key), ERROR_SUCCESS);
    const char clsid[] = "{3F0A52C1-6B7D-4E19-9A44-21C85E0D7B93}";
    // sizeof includes the terminator, as REG_SZ data is stored.
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid), sizeof clsid),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // mkdtemp replaces the X characters, giving a directory of the test's own for the copied file.
    char dir[] = "/tmp/qxloggedtag-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/plant.byclass";
    // The copy holds the sample plant under the new extension, so only the device type changes.
    std::filesystem::copy_file(kSamples + "/plant.quorix", file);
    COwner owner;
    owner.stationFile = file;
    STag tag;
    tag->m_owner = &owner;
    CString why;
    EXPECT_EQ(tag->ResolveLoggedTag("Level", 3, &why), S_OK) << why.GetString();
    EXPECT_TRUE(tag->m_isChronology);
    EXPECT_TRUE(tag->m_isAnalog);
    EXPECT_EQ(tag->m_tagAddress, 0x200);
    // Removes the key and the directory so later tests meet the registry and files as before.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "Quillmark.TagBrowsers\\Byclass");
    std::filesystem::remove_all(dir);
}

// The words of a put the tag refuses (it throws, as the label's does, for its caller's
// EXCEPINFO); S_OK and no words when it takes it.
std::pair<HRESULT, std::string> PutRefusal(const std::function<HRESULT()>& put)
{
    try {
        // A put that takes the value returns normally with no words.
        return {put(), std::string()};
    } catch (const CDispatchErrorException& e) {
        // The refusal's code and description, the words a caller would find in its EXCEPINFO.
        return {e.m_scode, e.m_description.GetString()};
    }
}

TEST(LoggedTagResolution, TagNameAndTypeAreStoredOnlyWhenResolved)
{
    COwner owner;
    owner.stationFile = kSamples + "/plant.quorix";
    STag tag;
    tag->m_owner = &owner;
    // Index 0 lets the puts forward to a curve, as in a control.
    tag->m_index = 0;
    // Resolved with the current type 3: Level is an analog chronology in the sample file.
    ASSERT_EQ(tag->SetTagName(CBstr("Level")), S_OK);
    EXPECT_EQ(tag->m_tagName, CString("Level"));
    EXPECT_TRUE(tag->m_isAnalog);
    // Changing the type resolves the name again, now to Level's table 2.
    ASSERT_EQ(tag->SetType(0), S_OK);
    EXPECT_EQ(tag->m_type, 0);
    EXPECT_EQ(tag->m_tableIndex, 2);
    const std::string plant = kSamples + "/plant.quorix";
    // Level has no type 4: the put throws with words naming the tag, the file and the reason,
    // ending in a full stop.
    EXPECT_EQ(PutRefusal([&] { return tag->SetType(4); }),
              std::make_pair(CTL_E_INVALIDPROPERTYVALUE,
                             "The logged tag Level cannot be resolved through the station file " + plant +
                                 ": no logged tag Level of type 4."));
    // Type and table stay those of the last resolution; nothing of a failed lookup is stored.
    EXPECT_EQ(tag->m_type, 0);
    EXPECT_EQ(tag->m_tableIndex, 2) << "nothing of another entry stored";
    // The lookup uses the current type 0, which the words repeat.
    EXPECT_EQ(PutRefusal([&] { return tag->SetTagName(CBstr("Nothing")); }),
              std::make_pair(CTL_E_INVALIDPROPERTYVALUE,
                             "The logged tag Nothing cannot be resolved through the station file " + plant +
                                 ": no logged tag Nothing of type 0."));
    EXPECT_EQ(tag->m_tagName, CString("Level"));

    // A component that cannot answer refuses the put, the name kept.
    owner.stationFile = kSamples + "/plant.v2";
    EXPECT_EQ(PutRefusal([&] { return tag->SetTagName(CBstr("Alarm")); }),
              std::make_pair(CTL_E_INVALIDPROPERTYVALUE,
                             "The logged tag Alarm cannot be resolved through the station file " + kSamples +
                                 "/plant.v2: no tag browser for the device type v2."));
    EXPECT_EQ(tag->m_tagName, CString("Level"));
    // Without a station file the name and type cannot be resolved at all.
    owner.stationFile.clear();
    const std::string none = "The logged tag Alarm cannot be resolved: the control has no StationFile.";
    EXPECT_EQ(PutRefusal([&] { return tag->SetTagName(CBstr("Alarm")); }),
              std::make_pair(CTL_E_INVALIDPROPERTYVALUE, none));
    // A type put is refused the same way, and the type stays 0.
    EXPECT_EQ(PutRefusal([&] { return tag->SetType(3); }).first, CTL_E_INVALIDPROPERTYVALUE);
    EXPECT_EQ(tag->m_type, 0);
    // A free tag stores them as they come.
    STag free;
    EXPECT_EQ(free->SetTagName(CBstr("Anything")), S_OK);
    EXPECT_EQ(free->m_tagName, CString("Anything"));
}

TEST(LoggedTagResolution, TheToolsLineForEachOutcome)
{
    struct Case
    {
        const char* file;
        const char* name;
        LONG type;
        int status;
        const char* line;
    };
    // A resolution prints its flags, table, address and type with status 0; each error prints
    // "error" and its reason with status 1; a type outside 0 to 4 and an empty name have their own
    // reasons.
    const Case cases[] = {
        {"plant.quorix", "Level", 3, 0, "resolved chronology=1 analog=1 table=-1 address=512 type=3"},
        {"plant.quorix", "Level", 0, 0, "resolved chronology=0 analog=0 table=2 address=512 type=0"},
        {"plant.quorix", "Flow", 4, 1, "error no logged tag Flow of type 4"},
        {"plant.quorix", "Flow", 7, 1, "error no logged-tag type 7"},
        {"plant.quorix", "", 3, 1, "error no logged tag name"},
        {"plant", "Level", 3, 1, "error no device type in the station file's name"},
        {"plant.v2", "Level", 3, 1, "error no tag browser for the device type v2"},
    };
    for (const Case& c : cases) {
        // -1 is neither answer, so the check shows the call set the status.
        int status = -1;
        EXPECT_EQ(ResolveLoggedTagLine(CString(kSamples + "/" + c.file), c.name, c.type, status),
                  CString(c.line))
            << c.file << " " << c.name;
        EXPECT_EQ(status, c.status) << c.file << " " << c.name;
    }
}

// ---- Registration with the container and refresh

// No container this system ships registers a logged tag (the viewer refuses, and its forms run in
// user mode; qxhost's designed pages offer no document): a refused registration leaves the tag
// as its station file resolved it, without a container's identifier.
TEST(LoggedTagContainer, ARefusedRegistrationKeepsTheStationFilesResolution)
{
    // Both a nonzero station id and 0 are tried; either way the registration is refused and sent
    // with the station's id, name Level and word 3.
    for (LONG stationId : {12, 0}) {
        SCOPED_TRACE(stationId);
        COwner owner;
        owner.stationFile = kSamples + "/plant.quorix";
        owner.document = new CFakeDocument;
        owner.document->station->id = stationId;
        STag tag;
        tag->m_owner = &owner;
        ASSERT_EQ(tag->SetTagName(CBstr("Level")), S_OK);
        EXPECT_EQ(owner.document->registrations,
                  std::vector<std::string>{std::to_string(stationId) + " Level 0x00000003"});
        EXPECT_EQ(tag->m_tagName, CString("Level"));
        EXPECT_EQ(tag->m_type, 3);
        // No identifier is kept from a refused registration, and the tag is not marked unresolved.
        EXPECT_EQ(tag->m_loggedTagId, 0u);
        EXPECT_FALSE(tag->m_unresolved);
    }
}

TEST(LoggedTagContainer, RegistrationKeysAndWhenItHappens)
{
    COwner owner;
    owner.document = new CFakeDocument;
    STag tag;
    tag->m_owner = &owner;
    // An unnamed type 1 chronology at 0x2A registers under "|42" with the word 0x80000001; the
    // table tag below registers under "|5" with type 0 and no high bit.
    Give(*tag, {"", "", 1, TRUE, FALSE, 0x2A, -1});
    // The call answers S_OK even though the document refused the registration.
    ASSERT_EQ(tag->RegisterWithContainer(), S_OK);
    Give(*tag, {"", "", 0, FALSE, FALSE, -1, 5});
    ASSERT_EQ(tag->RegisterWithContainer(), S_OK);
    EXPECT_EQ(owner.document->registrations,
              (std::vector<std::string>{"1 |42 0x80000001", "1 |5 0x00000000"}));
    EXPECT_FALSE(tag->m_unresolved);

    // Not in user mode, nor without the second document interface.
    owner.document->registrations.clear();
    owner.userMode = TRUE;
    EXPECT_EQ(tag->RegisterWithContainer(), S_OK);
    owner.userMode = FALSE;
    // The document is kept here so its record can be read after the owner no longer offers it.
    CComPtr<CFakeDocument> document = owner.document;
    owner.document = nullptr;
    EXPECT_EQ(tag->RegisterWithContainer(), S_OK);
    EXPECT_TRUE(document->registrations.empty());
}

TEST(LoggedTagContainer, RefreshReadsTheContainersRecord)
{
    struct Case
    {
        const char* what;
        LONG flags;
        SHORT status;
        bool source;
        bool unresolved;
        LONG type;
        BOOL chronology, analog;
    };
    // The type follows the kind word; the chronology flag comes from bit 31 or from a source tag's
    // chronology bits; a nonzero status leaves the tag unresolved with defaults 3, chronology,
    // digital.
    const Case cases[] = {
        {"table type 0", 0x1000 | 0x0100, 0, false, false, 0, FALSE, FALSE},
        {"type 1", 0x2000, 0, false, false, 1, FALSE, FALSE},
        {"type 2", 0x4000 | 0x0100, 0, false, false, 2, FALSE, FALSE},
        {"type 4", 0x0100, 0, false, false, 4, FALSE, FALSE},
        {"type 3, chronology by bit 31", LONG(0x80000000), 0, false, false, 3, TRUE, FALSE},
        {"a source tag: digital chronology", 0x0200, 0, true, false, 3, TRUE, FALSE},
        {"a source tag: analog chronology", 0x0001, 0, true, false, 3, TRUE, TRUE},
        {"a source tag: no chronology bits", 0x1000, 0, true, false, 0, FALSE, TRUE},
        {"an unusable record", 0x1000, 1, false, true, 3, TRUE, FALSE},
    };
    for (const Case& c : cases) {
        COwner owner;
        owner.document = new CFakeDocument;
        CComPtr<CContainerLoggedTag> known(new CContainerLoggedTag);
        known->flags = c.flags;
        known->status = c.status;
        known->table = 3;
        if (c.source) {
            known->source = new CFakeTag;
            known->source->name = "Valve";
            known->source->address = 0x77;
        }
        owner.document->loggedTags[5] = known;
        STag tag;
        tag->m_owner = &owner;
        // Identifier 5 matches the record's key in the document's map.
        tag->m_loggedTagId = 5;
        ASSERT_EQ(tag->RefreshFromContainer(), S_OK) << c.what;
        EXPECT_EQ(bool(tag->m_unresolved), c.unresolved) << c.what;
        EXPECT_EQ(tag->m_type, c.type) << c.what;
        EXPECT_EQ(tag->m_isChronology, c.chronology) << c.what;
        EXPECT_EQ(tag->m_isAnalog, c.analog) << c.what;
        EXPECT_EQ(tag->m_tagName, CString(c.source ? "Valve" : "")) << c.what;
        EXPECT_EQ(tag->m_tagAddress, c.source ? 0x77 : -1) << c.what;
    }
}

// ---- A script of our engine

class CScriptSite : public CScriptSiteBase<>
{
public:
    // Answers the dispatch of a named item with an added reference for the engine; an unknown name
    // or no item slot gives TYPE_E_ELEMENTNOTFOUND.
    HRESULT GetItemInfo(LPCOLESTR name, DWORD, IUnknown** item, ITypeInfo** typeInfo) override
    {
        if (typeInfo)
            *typeInfo = nullptr;
        auto found = items.find(name);
        if (found == items.end() || !item)
            return TYPE_E_ELEMENTNOTFOUND;
        *item = found->second;
        (*item)->AddRef();
        return S_OK;
    }
    // Errors are accepted silently; the scripts use On Error Resume Next and read Err themselves.
    HRESULT OnScriptError(IActiveScriptError*) override { return S_OK; }
    // Not owned by the site; the caller keeps these references.
    std::map<std::u16string, IDispatch*> items;
};

// Runs the script with the named items and answers its variable `result` as text.
std::string RunScript(const std::map<std::u16string, IDispatch*>& items, const char16_t* code)
{
    IActiveScript* script = nullptr;
    // "<no engine>" and "<not run>" tell a missing engine and a failed setup from a script result.
    if (FAILED(ScriptEngineCreate(CLSID_VBScript, IID_IActiveScript, reinterpret_cast<void**>(&script))))
        return "<no engine>";
    IActiveScriptParse* parse = nullptr;
    script->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse));
    CScriptSite* site = nullptr;
    CreateComObject<CScriptSite>(IID_IActiveScriptSite, reinterpret_cast<void**>(&site));
    site->items = items;
    std::string text = "<not run>";
    // The engine needs InitNew and its site before named items can be added and the text parsed.
    if (parse && SUCCEEDED(parse->InitNew()) && SUCCEEDED(script->SetScriptSite(site))) {
        for (const auto& item : items)
            script->AddNamedItem(item.first.c_str(), SCRIPTITEM_ISVISIBLE);
        // Entering the connected state runs the parsed code.
        if (SUCCEEDED(parse->ParseScriptText(code, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr)) &&
            SUCCEEDED(script->SetScriptState(SCRIPTSTATE_CONNECTED))) {
            // The script's global dispatch exposes its variables, so result is read by name like a
            // property.
            IDispatch* global = nullptr;
            VARIANT result;
            VariantInit(&result);
            if (SUCCEEDED(script->GetScriptDispatch(nullptr, &global)) &&
                SUCCEEDED(InvokeByName(global, "result", DISPATCH_PROPERTYGET, {}, &result)) &&
                result.vt == VT_BSTR)
                text = Utf8FromBstr(result.bstrVal);
            VariantClear(&result);
            if (global)
                global->Release();
        }
    }
    // Closing before the releases makes the engine drop its hold on the site and items.
    script->Close();
    if (parse)
        parse->Release();
    script->Release();
    site->Release();
    return text;
}

TEST(LoggedTagScript, AScriptSetsPropertiesByNameAndMeetsTheLimits)
{
    COwner owner;
    owner.stationFile = kSamples + "/plant.quorix";
    STag tag;
    tag->m_owner = &owner;
    tag->m_index = 0;
    // LineWidth 11 fails with 380 and Type 4 fails with 380 because Level has no type 4, so width
    // stays 7, type 3, analog True from Level, and LoadData answers False.
    const char16_t* code =
        u"Dim result\n"
        u"On Error Resume Next\n"
        u"Curve.Name = \"Tank\"\n"
        u"Curve.LineWidth = 7\n"
        u"Curve.Color = 65280\n"
        u"Curve.ShowPoints = True\n"
        u"Curve.TagName = \"Level\"\n"
        u"Curve.LineWidth = 11\n"
        u"result = Err.Number\n"
        u"Err.Clear\n"
        u"Curve.Type = 4\n"
        u"result = result & \" \" & Err.Number & \" \" & Curve.LineWidth & \" \" & Curve.Type\n"
        u"result = result & \" \" & Curve.IsAnalog & \" \" & Curve.LoadData(\"x\")\n";
    EXPECT_EQ(RunScript({{u"Curve", tag->GetIDispatch(FALSE)}}, code), "380 380 7 3 True False");
    EXPECT_EQ(tag->m_name, CString("Tank"));
    // 65280 is 0xFF00, a plain colour kept as given.
    EXPECT_EQ(tag->m_color, 0xFF00u);
    EXPECT_TRUE(tag->m_showPoints);
    EXPECT_EQ(tag->m_tagName, CString("Level"));
}

TEST(LoggedTagScript, AScriptAddsTagsToTheCollectionAndTheyJoinTheControl)
{
    COwner owner;
    owner.stationFile = kSamples + "/plant.quorix";
    auto* collection = new CLoggedTagCollection(&owner);
    STag level;
    // A free tag, named and typed but not yet resolved against any file.
    level->m_tagName = "Level";
    level->m_type = 0;
    CComPtr<IDispatch> foreign;
    // The collection's dispatch is queried as IDispatch so the script can call Add, Count and
    // Item.
    ASSERT_EQ(
        collection->GetIDispatch(FALSE)->QueryInterface(IID_IDispatch, foreign.ReleaseAndGetVoidAddress()),
        S_OK);
    // Adding Level resolves it through the owner's station file and it joins; adding the
    // collection itself raises an error, so result starts True; Count is 1 and the table index 2.
    const char16_t* code = u"Dim result\n"
                           u"On Error Resume Next\n"
                           u"Tags.Add Level\n"
                           u"Tags.Add Tags\n"
                           u"result = Err.Number <> 0\n"
                           u"Err.Clear\n"
                           u"result = result & \" \" & Tags.Count & \" \" & Tags.Item(0).TableIndex\n"
                           u"Tags.Item(0).Name = \"Hourly\"\n";
    EXPECT_EQ(RunScript({{u"Tags", foreign.Get()}, {u"Level", level->GetIDispatch(FALSE)}}, code), "True 1 2")
        << "a collection is no logged tag; the tag joined resolved";
    // Only the resolved tag joined.
    EXPECT_EQ(owner.events, std::vector<std::string>{"added 0"});
    EXPECT_EQ(level->m_owner, &owner);
    // The name put through Item(0) forwards to curve 0.
    EXPECT_EQ(owner.appearance.Take(), std::vector<std::string>{"29 SetCurveName 0 \"Hourly\""});
    foreign.Release();
    collection->Release();
}

// A name the chart's station file does not give binds nothing on every way in: a script's add
// and a put are refused with words naming the tag and the file, a stored one loads unresolved
// (not downloaded, the download names why) rather than downloading its stored keys as the name's.
TEST(LoggedTagScript, ANameTheStationFileLacksIsRefusedOrBindsNothingOnEveryWayIn)
{
    const std::string plant = kSamples + "/plant.quorix";
    const struct
    {
        const char* what;
        std::string file;
        const char* name;
        // Words expected after "cannot be resolved", with PLANT and PLANTV2 as placeholders for
        // the paths.
        const char* why; // null: resolved (table 2 of Level)
    } cases[] = {
        {"a name the file has", plant, "Level", nullptr},
        {"a name the file lacks", plant, "NoSuchTag",
         "through the station file PLANT: no logged tag NoSuchTag of type 0"},
        {"no station file", "", "Level", ": the control has no StationFile"},
        {"a file no component reads", kSamples + "/plant.v2", "Level",
         "through the station file PLANTV2: no tag browser for the device type v2"},
    };
    // PLANTV2 is replaced before PLANT because PLANT is its prefix; the other order would leave
    // "V2" after the path.
    auto words = [&](const char* why) {
        std::string text = why;
        for (const auto& [key, path] : {std::pair<std::string, std::string>{"PLANTV2", kSamples + "/plant.v2"},
                                        std::pair<std::string, std::string>{"PLANT", plant}})
            if (const size_t at = text.find(key); at != std::string::npos)
                text.replace(at, key.size(), path);
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = c.name;
        // The words without their full stop.
        const std::string unresolved = !c.why ? std::string()
                                              : "The logged tag " + name + " cannot be resolved" +
                                                    (c.why[0] == ':' ? "" : " ") + words(c.why);
        // Added by a script.
        {
            COwner owner;
            owner.stationFile = c.file;
            auto* collection = new CLoggedTagCollection(&owner);
            STag tag;
            tag->m_tagName = c.name;
            tag->m_type = 0;
            CComPtr<IDispatch> tags;
            ASSERT_EQ(collection->GetIDispatch(FALSE)->QueryInterface(IID_IDispatch, tags.ReleaseAndGetVoidAddress()),
                      S_OK);
            const std::string result = RunScript({{u"Tags", tags.Get()}, {u"Tag", tag->GetIDispatch(FALSE)}},
                                                 u"Dim result\nOn Error Resume Next\nTags.Add Tag\n"
                                                 u"result = Err.Number & \"|\" & Err.Description & \"|\" & Tags.Count\n");
            if (c.why) {
                // A refused add raises 380 with the words and a full stop, and the tag joins
                // nothing.
                EXPECT_EQ(result, "380|" + unresolved + ".|0");
                EXPECT_TRUE(owner.events.empty()) << "nothing joined";
                EXPECT_EQ(tag->m_owner, nullptr);
            } else {
                EXPECT_EQ(result, "0||1");
                // The resolved add takes Level's table 2 from the file.
                EXPECT_EQ(tag->m_tableIndex, 2);
            }
            tags.Release();
            collection->Release();
        }
        // Stored: the file's table for a name it has, whatever table the keys give; else nothing.
        {
            COwner owner;
            owner.stationFile = c.file;
            // User mode, as at run time.
            owner.userMode = TRUE;
            auto* collection = new CLoggedTagCollection(&owner);
            // The stored keys give table 7; a name the file has loads with the file's table
            // instead.
            IPropertyBag* bag = CreatePropertyBag({{"NumberLoggedTags", "1"},
                                                   {"TagName0", c.name},
                                                   {"Type0", "0"},
                                                   {"IsChronology0", "0"},
                                                   {"TableIndex0", "7"}});
            CPropbagPropExchange load(bag, nullptr, TRUE);
            collection->ExchangeProperties(&load);
            bag->Release();
            ASSERT_EQ(collection->GetSize(), 1);
            const CLoggedTag* tag = collection->GetTag(0);
            // An unresolved tag keeps the stored table 7 but names no series, so it is never
            // downloaded.
            EXPECT_EQ(tag->NamesUnitSeries(), c.why == nullptr);
            EXPECT_EQ(tag->m_tableIndex, c.why ? 7 : 2);
            // The reason is kept without its full stop, and is empty when the name resolved.
            EXPECT_EQ(std::string(tag->m_unresolvedWhy.GetString()), unresolved);
            collection->Release();
        }
    }
}
} // namespace
