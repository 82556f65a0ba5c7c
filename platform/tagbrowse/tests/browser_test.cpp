// The stand-in tag browser over the sample station files: what it lists for each mask, the values
// and E_NOTIMPL answers of its objects, a failed Open, and its registration for "Quorix".
#include "browser.h"
#include "com/quorixdata.h"

#include "com/bstr.h"
#include "com/objbase.h"
#include "com/variant.h"
#include "kernel/testing/tempdir.h"
#include "registry/registry.h"
#include "registry/testing/privatestore.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <vector>

using namespace tagbrowse;

namespace {

// The directory of the sample station files, given by the build as QX_TAGBROWSE_SAMPLES; each test
// opens plant.quorix or edge.quorix from it.
const std::string kSamples = QX_TAGBROWSE_SAMPLES;

// Takes ownership of a BSTR that a getter handed to the caller, converts it to UTF-8 and frees it,
// so each getter call in these tests is paired with exactly one free.
std::string Text(BSTR text)
{
    std::string out = Utf8FromBstr(text);
    SysFreeString(text);
    return out;
}

// Holds a BSTR made from UTF-8 and frees it when destroyed. A temporary such as CBstr(filter)
// lives until the end of the full expression, so the BSTR stays valid for the whole call it is
// passed to.
class CBstr
{
public:
    explicit CBstr(const std::string& text) : m_text(BstrFromUtf8(text)) {}
    ~CBstr() { SysFreeString(m_text); }
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

// Creates the browser class directly, without the registry, and asks for ILoggedTagBrowser. That
// interface derives from ITagBrowser, so the pointer also works with List and First. EXPECT is
// used instead of ASSERT because gtest's ASSERT needs a void function. On failure the returned
// pointer stays null.
CComPtr<ILoggedTagBrowser> NewBrowser()
{
    CComPtr<ILoggedTagBrowser> browser;
    EXPECT_EQ(CreateComObject<CTagBrowser>(IID_ILoggedTagBrowser, browser.ReleaseAndGetVoidAddress()), S_OK);
    return browser;
}

// One listed object as a line: "group NAME", "tag NAME", "station NAME" or "logged TABLE FLAGS".
std::string Describe(IUnknown* item)
{
    // The interfaces are queried in order: tag, then station, then group. A station listed under
    // kTagBrowseStations also answers ITagGroup, so IStation has to be tried before ITagGroup;
    // otherwise a station would read as "group NAME".
    CComPtr<ITag> tag;
    CComPtr<ITagGroup> group;
    CComPtr<IStation> station;
    CComPtr<IDataLoggingTag> logged;
    BSTR name = nullptr;
    if (SUCCEEDED(ComQuery(item, &tag)) && SUCCEEDED(tag->GetName(&name)))
        return "tag " + Text(name);
    if (SUCCEEDED(ComQuery(item, &station)) && SUCCEEDED(station->GetName(&name)))
        return "station " + Text(name);
    if (SUCCEEDED(ComQuery(item, &group)) && SUCCEEDED(group->GetName(&name)))
        return "group " + Text(name);
    // Numbers are printed in decimal, so a logged entry written with flags=0x2000 and table=2
    // reads "logged 2 8192".
    LONG table = 0, flags = 0;
    if (SUCCEEDED(ComQuery(item, &logged)) && SUCCEEDED(logged->GetNumber(&table)) &&
        SUCCEEDED(logged->GetKindWord(&flags)))
        return "logged " + std::to_string(table) + " " + std::to_string(flags);
    // An object that answers none of the four interfaces still yields a line, so an unexpected
    // kind shows up in the compared list instead of disappearing from it.
    return "?";
}

// Starts a new listing and drains it to the null end. Each item is released after it is described,
// because GetNextItem gives the caller its own reference.
std::vector<std::string> List(ITagBrowser* browser, const std::string& filter, LONG mask)
{
    std::vector<std::string> out;
    const LONG listed = browser->SetFilter(CBstr(filter), mask);
    while (IUnknown* item = browser->GetNextItem(0)) {
        out.push_back(Describe(item));
        item->Release();
    }
    // SetFilter's result must be nonzero exactly when at least one object came out. For example,
    // the filter "X*" under kTagBrowseStations must give 0 together with an empty list.
    EXPECT_EQ(listed != 0, !out.empty()) << filter << " " << mask;
    return out;
}

using Lines = std::vector<std::string>;

TEST(TagBrowser, ListsGroupsAndTagsOfTheCurrentGroupInFileOrder)
{
    auto browser = NewBrowser();
    ASSERT_EQ(browser->Open(CBstr(kSamples + "/plant.quorix")), S_OK);
    EXPECT_EQ(List(browser, "", kTagBrowseTags),
              (Lines{"tag Alarm", "tag Level", "tag Message", "group Pumps", "group Empty", "tag Free"}));
    // The current group starts at the station, group 0. It has no parent, so leaving it changes
    // nothing and returns 0.
    EXPECT_EQ(browser->ChangeGroup(kTagBrowseLeaveGroup, CBstr("")), 0) << "no parent above the station";
    EXPECT_EQ(browser->ChangeGroup(kTagBrowseEnterGroup, CBstr("Nowhere")), 0);
    // Group names are matched with ASCII case ignored, so "PUMPS" enters Pumps.
    ASSERT_NE(browser->ChangeGroup(kTagBrowseEnterGroup, CBstr("PUMPS")), 0);
    EXPECT_EQ(List(browser, "", kTagBrowseTags), (Lines{"tag Flow", "tag Running", "group Spare"}));
    ASSERT_NE(browser->ChangeGroup(kTagBrowseEnterGroup, CBstr("Spare")), 0);
    // Spare holds its own Flow, a name Pumps also uses: the same tag name may appear in more than
    // one group.
    EXPECT_EQ(List(browser, "", kTagBrowseTags), (Lines{"tag Flow"}));
    ASSERT_NE(browser->ChangeGroup(kTagBrowseLeaveGroup, CBstr("")), 0);
    // Two leaves go from Spare to Pumps and then to the station, which is why Empty can then be
    // entered from the station's level.
    ASSERT_NE(browser->ChangeGroup(kTagBrowseLeaveGroup, CBstr("")), 0);
    ASSERT_NE(browser->ChangeGroup(kTagBrowseEnterGroup, CBstr("Empty")), 0);
    EXPECT_EQ(List(browser, "", kTagBrowseTags), Lines{});
    EXPECT_EQ(browser->GetNextItem(0), nullptr) << "the end stays the end";
}

TEST(TagBrowser, FiltersByMaskAndName)
{
    auto browser = NewBrowser();
    ASSERT_EQ(browser->Open(CBstr(kSamples + "/plant.quorix")), S_OK);
    struct Case
    {
        const char* filter;
        LONG mask;
        Lines expected;
    };
    // A filter without wildcards matches the whole name with case ignored, so "alarm" gives only
    // Alarm. Under the logged mask the filter works as a source tag's name, not a pattern: "Flow"
    // gives three logged tags, "Fl*" gives none, and "LEVEL" matches Level. A mask of 0 lists
    // nothing.
    const Case cases[] = {
        {"", kTagBrowseStations, {"station PLANT"}},
        {"pl*", kTagBrowseStations, {"station PLANT"}},
        {"X*", kTagBrowseStations, {}},
        {"*e*", kTagBrowseTags, {"tag Level", "tag Message", "group Empty", "tag Free"}},
        {"?UMPS", kTagBrowseTags, {"group Pumps"}},
        {"alarm", kTagBrowseTags, {"tag Alarm"}},
        // Logged tags of the whole file by their source tag's name, case ignored.
        {"LEVEL", kTagBrowseLoggedTags, {"logged -1 1025", "logged 2 4096"}},
        {"Flow", kTagBrowseLoggedTags, {"logged 3 8192", "logged 4 4096", "logged 5 4096"}},
        {"Fl*", kTagBrowseLoggedTags, {}},
        {"",
         kTagBrowseLoggedTags,
         {"logged -1 1025", "logged 2 4096", "logged -1 2560", "logged 3 8192", "logged 4 4096",
          "logged 5 4096"}},
        {"", 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(List(browser, c.filter, c.mask), c.expected) << c.filter << " " << c.mask;
}

TEST(TagBrowser, WildcardsMatchWithoutBacktrackingBlowUp)
{
    EXPECT_TRUE(MatchesFilter("Level", "*"));
    EXPECT_TRUE(MatchesFilter("Level", "l*L"));
    EXPECT_FALSE(MatchesFilter("Level", "L*x"));
    EXPECT_TRUE(MatchesFilter("", "**"));
    EXPECT_FALSE(MatchesFilter("", "?"));
    // 200 'a's against 100 stars followed by 'b' must fail, and must return promptly. A matcher
    // that retried every split point for each star would take far too long on this input.
    EXPECT_FALSE(MatchesFilter(std::string(200, 'a'), std::string(100, '*') + "b"));
}

TEST(TagBrowser, StationAnswersItsValuesAndNotImplementedForWhatTheFileLacks)
{
    auto browser = NewBrowser();
    ASSERT_EQ(browser->Open(CBstr(kSamples + "/plant.quorix")), S_OK);
    CComPtr<IUnknown> item;
    ASSERT_EQ(browser->GetStation(&item), S_OK);
    CComPtr<IStation> station;
    ASSERT_EQ(ComQuery(item, &station), S_OK);
    BSTR text = nullptr;
    LONG value = 0;
    ASSERT_EQ(station->GetName(&text), S_OK);
    EXPECT_EQ(Text(text), "PLANT");
    // Reserved4 and Reserved5 give the station's two texts; the second shows that embedded double
    // quotes come through.
    ASSERT_EQ(station->Reserved4(&text), S_OK);
    EXPECT_EQ(Text(text), "North works");
    ASSERT_EQ(station->Reserved5(&text), S_OK);
    EXPECT_EQ(Text(text), "Line \"A\"");
    ASSERT_EQ(station->GetStationFile(&text), S_OK);
    EXPECT_EQ(Text(text), kSamples + "/plant.quorix");
    EXPECT_EQ(station->GetSlaveAddress(&value), S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(station->GetSecondAddress(&value), S_OK);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(station->GetId(&value), S_OK);
    EXPECT_EQ(value, 7);
    // This station has slave address, second address and id, but nothing in the file gives an
    // address word, so that getter answers E_NOTIMPL.
    EXPECT_EQ(station->GetAddressWord(&value), E_NOTIMPL);

    CComPtr<IProperty> property;
    ASSERT_EQ(ComQuery(item, &property), S_OK);
    VARIANT id;
    VariantInit(&id);
    // The property name is matched with case ignored; the value comes back as a VT_I4 holding the
    // station id.
    ASSERT_EQ(property->GetProperty(CBstr("stationid"), &id), S_OK);
    EXPECT_EQ(id.vt, VT_I4);
    EXPECT_EQ(id.lVal, 7);
    // An unknown property name is E_INVALIDARG. That is not the same as E_NOTIMPL, which means a
    // known property has no value in this file.
    EXPECT_EQ(property->GetProperty(CBstr("Other"), &id), E_INVALIDARG);

    // A station without options answers E_NOTIMPL for each, and the caller keeps its defaults.
    ASSERT_EQ(browser->Open(CBstr(kSamples + "/edge.quorix")), S_OK);
    ASSERT_EQ(browser->GetStation(&item), S_OK);
    ASSERT_EQ(ComQuery(item, &station), S_OK);
    // value is preset so that finding 99 afterwards proves the E_NOTIMPL getters left their out
    // parameter untouched.
    value = 99;
    EXPECT_EQ(station->GetSlaveAddress(&value), E_NOTIMPL);
    EXPECT_EQ(station->GetSecondAddress(&value), E_NOTIMPL);
    EXPECT_EQ(station->GetId(&value), E_NOTIMPL);
    EXPECT_EQ(value, 99);
    EXPECT_EQ(station->Reserved4(&text), E_NOTIMPL);
    ASSERT_EQ(ComQuery(item, &property), S_OK);
    EXPECT_EQ(property->GetProperty(CBstr("StationId"), &id), E_NOTIMPL);
}

// What a label or a grid column bound by name asks (the control module's tag resolution): the
// station selects the tags of a name with the kind mask 0x17 and gives them by number, and the
// browser takes the selection mode -1 before the file is opened.
TEST(TagBrowser, TheStationSelectsTagsByNameAndGivesThemByNumber)
{
    auto browser = NewBrowser();
    CComPtr<ITagBrowserOptions> options;
    ASSERT_EQ(ComQuery(browser.Get(), &options), S_OK);
    // The selection mode is set before Open. -1 is the only mode accepted; 2 is refused.
    EXPECT_EQ(options->SetSelectionMode(-1), S_OK);
    EXPECT_EQ(options->SetSelectionMode(2), E_INVALIDARG);
    ASSERT_EQ(browser->Open(CBstr(kSamples + "/plant.quorix")), S_OK);
    CComPtr<IUnknown> item;
    ASSERT_EQ(browser->GetStation(&item), S_OK);
    CComPtr<IStation> station;
    ASSERT_EQ(ComQuery(item, &station), S_OK);

    struct Case
    {
        const char* name;
        LONG kinds;
        std::vector<LONG> addresses; // of the selected tags, by number
    };
    // 0x17 includes the tags' kinds and 0x10 does not. Group names ("Pumps"), missing names, the
    // empty name and patterns ("Le*") all select nothing. "Free" is selected even though it has no
    // address (-1).
    const Case cases[] = {
        {"Level", 0x17, {0x200}},
        {"level", 0x17, {0x200}},
        // In a group, and a name two groups use: both, the first in the file first.
        {"Running", 0x17, {0x11}},
        {"FLOW", 0x17, {0x100, 0x120}},
        {"Free", 0x17, {-1}},
        {"Pumps", 0x17, {}},
        {"Nowhere", 0x17, {}},
        {"", 0x17, {}},
        {"Le*", 0x17, {}},
        // A mask without the tags' kinds selects none.
        {"Level", 0x10, {}},
    };
    // Each HasTag call replaces the previous selection and reports its size in holds. GetTag then
    // serves indexes 0 to holds-1 of that selection only, so after "FLOW" selected two tags,
    // "Free" allows only index 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LONG holds = -1;
        ASSERT_EQ(station->HasTag(CBstr(c.name), c.kinds, &holds), S_OK);
        ASSERT_EQ(holds, LONG(c.addresses.size()));
        for (size_t i = 0; i < c.addresses.size(); ++i) {
            CComPtr<IUnknown> selected;
            ASSERT_EQ(station->GetTag(LONG(i), &selected), S_OK);
            CComPtr<ITag> tag;
            ASSERT_EQ(ComQuery(selected.Get(), &tag), S_OK);
            LONG address = 0;
            ASSERT_EQ(tag->GetAddress(&address), S_OK);
            EXPECT_EQ(address, c.addresses[i]);
            BSTR name = nullptr;
            ASSERT_EQ(tag->GetName(&name), S_OK);
            EXPECT_TRUE(SameName(Text(name), c.name));
        }
        CComPtr<IUnknown> past;
        // An index at the count or below zero is E_INVALIDARG and leaves the out pointer null.
        EXPECT_EQ(station->GetTag(LONG(c.addresses.size()), &past), E_INVALIDARG);
        EXPECT_EQ(past.Get(), nullptr);
        EXPECT_EQ(station->GetTag(-1, &past), E_INVALIDARG);
    }
    LONG holds = 0;
    EXPECT_EQ(station->HasTag(CBstr("Level"), 0x17, nullptr), E_POINTER);
    // A null name is taken like the empty name: S_OK with nothing selected.
    EXPECT_EQ(station->HasTag(nullptr, 0x17, &holds), S_OK);
    EXPECT_EQ(holds, 0);
    EXPECT_EQ(station->GetTag(0, nullptr), E_POINTER);
}

// The first listed object of a mask and filter, as interface Q.
template <class Q> CComPtr<Q> First(ITagBrowser* browser, const std::string& filter, LONG mask)
{
    // Only the first object is taken. Attach adopts the reference GetNextItem gave without adding
    // one. The rest of the listing is left undrained, because the next SetFilter starts over.
    CComPtr<Q> out;
    EXPECT_NE(browser->SetFilter(CBstr(filter), mask), 0) << filter;
    CComPtr<IUnknown> item;
    item.Attach(browser->GetNextItem(0));
    if (item) {
        EXPECT_EQ(ComQuery(item.Get(), &out), S_OK) << filter;
    }
    return out;
}

TEST(TagBrowser, TagsAnswerAddressTypeTextLengthAndTerminal)
{
    auto browser = NewBrowser();
    ASSERT_EQ(browser->Open(CBstr(kSamples + "/plant.quorix")), S_OK);
    BSTR text = nullptr;
    LONG value = 0;

    auto level = First<ITag>(browser, "Level", kTagBrowseTags);
    ASSERT_TRUE(level);
    ASSERT_EQ(level->Reserved4(&text), S_OK);
    EXPECT_EQ(Text(text), "Tank level");
    // The address text is the address in hexadecimal digits without a prefix: 0x200 reads "200".
    ASSERT_EQ(level->GetAddressText(&text), S_OK);
    EXPECT_EQ(Text(text), "200");
    EXPECT_EQ(level->GetAddress(&value), S_OK);
    EXPECT_EQ(value, 0x200);
    // Type word 2 has 2 in its low three bits, not the text kind 5; that is why GetStringLength
    // answers E_FAIL below.
    EXPECT_EQ(level->GetTypeWord(&value), S_OK);
    EXPECT_EQ(value, 2);
    CComPtr<IUnknown> terminalObject;
    // The companion object is the tag's terminal information. A tag without a terminal number,
    // such as Alarm, gets S_OK with a null object and does not answer ITerminalInfo at all.
    ASSERT_EQ(level->GetTextCompanion(&terminalObject), S_OK);
    ASSERT_TRUE(terminalObject);
    CComPtr<ITerminalInfo> terminal;
    ASSERT_EQ(ComQuery(terminalObject.Get(), &terminal), S_OK);
    EXPECT_EQ(terminal->GetTerminalNumber(&value), S_OK);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(terminal->GetAddress(&value), S_OK);
    EXPECT_EQ(value, 0xC603);
    EXPECT_EQ(terminal->Reserved10(&value), E_NOTIMPL);
    CComPtr<ITag> back;
    EXPECT_EQ(ComQuery(terminal.Get(), &back), S_OK) << "the terminal part is the tag's";
    CComPtr<ITextTagInfo> textInfo;
    ASSERT_EQ(ComQuery(level.Get(), &textInfo), S_OK);
    // E_FAIL, not E_NOTIMPL: the tag is not a text tag. A text tag with no length written answers
    // E_NOTIMPL, as NoLength shows.
    EXPECT_EQ(textInfo->GetStringLength(&value), E_FAIL) << "not a text tag";

    auto alarm = First<ITag>(browser, "Alarm", kTagBrowseTags);
    ASSERT_TRUE(alarm);
    EXPECT_EQ(ComQuery(alarm.Get(), &terminal), E_NOINTERFACE);
    ASSERT_EQ(alarm->GetTextCompanion(&terminalObject), S_OK);
    EXPECT_FALSE(terminalObject);

    auto message = First<ITextTagInfo>(browser, "Message", kTagBrowseTags);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->GetStringLength(&value), S_OK);
    EXPECT_EQ(value, 40);

    auto free = First<ITag>(browser, "Free", kTagBrowseTags);
    ASSERT_TRUE(free);
    EXPECT_EQ(free->GetAddress(&value), S_OK);
    EXPECT_EQ(value, -1);
    ASSERT_EQ(free->GetAddressText(&text), S_OK);
    // An unbound tag (address -1) gives an empty address text.
    EXPECT_EQ(Text(text), "");
    EXPECT_EQ(free->Reserved4(&text), E_NOTIMPL) << "no description";

    // A second Open replaces the model; the filters below search edge.quorix.
    ASSERT_EQ(browser->Open(CBstr(kSamples + "/edge.quorix")), S_OK);
    auto tooLong = First<ITextTagInfo>(browser, "TooLong", kTagBrowseTags);
    ASSERT_TRUE(tooLong);
    EXPECT_EQ(tooLong->GetStringLength(&value), S_OK);
    EXPECT_EQ(value, 247) << "passed on as written: the reader checks the range";
    auto noLength = First<ITextTagInfo>(browser, "NoLength", kTagBrowseTags);
    ASSERT_TRUE(noLength);
    EXPECT_EQ(noLength->GetStringLength(&value), E_NOTIMPL);
}

TEST(TagBrowser, LoggedTagsGiveTheirSourceTagTableFlagsStatusAndText)
{
    auto browser = NewBrowser();
    ASSERT_EQ(browser->Open(CBstr(kSamples + "/plant.quorix")), S_OK);
    // Here the count SetFilter returns equals the three objects listed.
    ASSERT_EQ(browser->SetFilter(CBstr("Flow"), kTagBrowseLoggedTags), 3);
    std::vector<CComPtr<IDataLoggingTag>> logged;
    // ComQuery takes a reference of its own, so the listed item's reference is released at once
    // and the vector keeps the objects alive.
    while (IUnknown* item = browser->GetNextItem(0)) {
        CComPtr<IDataLoggingTag> one;
        EXPECT_EQ(ComQuery(item, &one), S_OK);
        item->Release();
        logged.push_back(one);
    }
    ASSERT_EQ(logged.size(), 3u);
    SHORT status = -1;
    EXPECT_EQ(logged[0]->GetShortValue(&status), S_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(logged[2]->GetShortValue(&status), S_OK);
    EXPECT_EQ(status, 1);
    BSTR text = nullptr;
    // A logged tag without a name answers E_NOTIMPL, and the caller keeps its default.
    EXPECT_EQ(logged[0]->GetName(&text), E_NOTIMPL);
    CComPtr<IUnknown> sourceObject;
    ASSERT_EQ(logged[0]->GetTag(&sourceObject), S_OK);
    CComPtr<ITag> source;
    ASSERT_EQ(ComQuery(sourceObject.Get(), &source), S_OK);
    LONG address = 0;
    EXPECT_EQ(source->GetAddress(&address), S_OK);
    EXPECT_EQ(address, 0x100) << "the first tag of the name in file order";

    // Listed objects outlive the browser and the file it opened next.
    browser.Release();
    EXPECT_EQ(source->GetName(&text), S_OK);
    EXPECT_EQ(Text(text), "Flow");
}

TEST(TagBrowser, AFailedOpenNamesTheLineAndListsNothing)
{
    const std::string bad = testing::TempDir() + "/bad.quorix";
    FILE* file = fopen(bad.c_str(), "w");
    ASSERT_TRUE(file);
    fputs("station S\ntag A address=1 type=0\ngroup G\ntag B address=zz type=0\nend\n", file);
    fclose(file);

    auto browser = NewBrowser();
    // LastOpenError is not on any interface. The cast is valid because NewBrowser created a
    // CTagBrowser.
    auto* object = static_cast<CTagBrowser*>(browser.Get());
    // A successful Open first, so the failing one can be seen to drop what was read before.
    ASSERT_EQ(browser->Open(CBstr(kSamples + "/plant.quorix")), S_OK);
    EXPECT_EQ(browser->Open(CBstr(bad)), E_FAIL);
    // The parser's "line N: why" gets the path put in front of it.
    EXPECT_EQ(object->LastOpenError(), bad + ": line 4: tag address is not a number: 'zz'");
    EXPECT_EQ(List(browser, "", kTagBrowseTags), Lines{}) << "what the earlier Open read is gone";
    CComPtr<IUnknown> station;
    EXPECT_EQ(browser->GetStation(&station), E_FAIL);
    // After the failure nothing is open, so even the file's group G cannot be entered.
    EXPECT_EQ(browser->ChangeGroup(kTagBrowseEnterGroup, CBstr("G")), 0);
    EXPECT_EQ(browser->Open(nullptr), E_POINTER);
    EXPECT_EQ(browser->Open(CBstr(kSamples + "/missing.quorix")), E_FAIL);
    // A file that cannot be opened fails with the reader's "cannot open" reason instead of a line
    // number.
    EXPECT_NE(object->LastOpenError().find("cannot open"), std::string::npos);
    remove(bad.c_str());
}

// Opens read through the process's kept station files: a file changed between two of them, as a
// page loaded after another in one process meets it, is read again, whether the browser is the
// same or a new one, and objects of the earlier file keep what it held.
TEST(TagBrowser, AnOpenAfterTheFileChangedListsWhatItHoldsNow)
{
    qxtesting::CTempDir dir("qx-tagbrowser");
    ASSERT_FALSE(dir.Path().empty());
    const std::string path = dir / "plant.quorix";
    // Each version is written beside the file and renamed over it, so the path changes in one
    // step.
    auto write = [&](const std::string& text) {
        FILE* file = fopen((path + ".new").c_str(), "w");
        ASSERT_TRUE(file);
        fputs(text.c_str(), file);
        fclose(file);
        ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
    };
    write("station S\ntag Alpha address=1 type=2\nlogged flags=0x1000 source=Alpha table=1\n");
    auto browser = NewBrowser();
    ASSERT_EQ(browser->Open(CBstr(path)), S_OK);
    // A second Open of the unchanged file must succeed and list the same content.
    ASSERT_EQ(browser->Open(CBstr(path)), S_OK);
    EXPECT_EQ(List(browser, "", kTagBrowseTags), Lines{"tag Alpha"});
    CComPtr<IUnknown> before;
    // The first Alpha object is kept across the rewrite, or null if nothing was listed.
    before.Attach(browser->SetFilter(CBstr("Alpha"), kTagBrowseTags) ? browser->GetNextItem(0) : nullptr);
    ASSERT_TRUE(before);

    write("station S\ntag Bravo address=2 type=2\nlogged flags=0x2000 source=Bravo table=2\n");
    // Both the browser that read the old version and a fresh one must see only the new version.
    for (CComPtr<ILoggedTagBrowser> reader : {browser, NewBrowser()}) {
        ASSERT_EQ(reader->Open(CBstr(path)), S_OK);
        EXPECT_EQ(List(reader, "", kTagBrowseTags), Lines{"tag Bravo"});
        EXPECT_EQ(List(reader, "", kTagBrowseLoggedTags), Lines{"logged 2 8192"});
        CComPtr<IUnknown> item;
        ASSERT_EQ(reader->GetStation(&item), S_OK);
        CComPtr<IStation> station;
        ASSERT_EQ(ComQuery(item, &station), S_OK);
        LONG holds = -1;
        // Alpha is gone from the new version, so the station selects nothing by that name.
        EXPECT_EQ(station->HasTag(CBstr("Alpha"), 0x17, &holds), S_OK);
        EXPECT_EQ(holds, 0);
    }
    EXPECT_EQ(Describe(before.Get()), "tag Alpha");
}

TEST(TagBrowserRegistration, RegistersTheClassAndTheQuorixDeviceType)
{
    // The registration goes into a private registry store, not the process's real one.
    qxtesting::CPrivateRegistryStore store;
    ASSERT_TRUE(store.Made());
    // The library is loaded by path so that its exported DllRegisterServer and DllUnregisterServer
    // can be called.
    void* library = dlopen(QX_TAGBROWSE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
    auto unreg = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllUnregisterServer"));
    ASSERT_TRUE(reg && unreg);

    ASSERT_EQ(reg(), S_OK);
    EXPECT_EQ(store.Read(HKEY_CLASSES_ROOT, "Quillmark.TagBrowsers\\Quorix"), "Dellora.TagBrowser");
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID("Dellora.TagBrowser", &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_QuorixTagBrowser));
    {
        CComPtr<ILoggedTagBrowser> browser;
        // This time the object is created through its CLSID, so the registration itself is what
        // the test exercises.
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ILoggedTagBrowser,
                                   browser.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(browser->Open(CBstr(kSamples + "/plant.quorix")), S_OK);
        EXPECT_EQ(List(browser, "Alarm", kTagBrowseLoggedTags), Lines{"logged -1 2560"});
        CComPtr<ITagBrowser> plain;
        // The same object also answers the plain ITagBrowser interface.
        EXPECT_EQ(browser.QueryInterface(&plain), S_OK);
    }

    ASSERT_EQ(unreg(), S_OK);
    EXPECT_EQ(store.Read(HKEY_CLASSES_ROOT, "Quillmark.TagBrowsers\\Quorix"), std::nullopt);
    // Unregistering removes both the device-type key and the ProgID.
    EXPECT_NE(CLSIDFromProgID("Dellora.TagBrowser", &clsid), S_OK);

    // A device type another component took over is left to it.
    ASSERT_EQ(reg(), S_OK);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Quillmark.TagBrowsers\\Quorix", &key), ERROR_SUCCESS);
    // 14 bytes: the 13 characters of "Other.Browser" plus the terminating zero.
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("Other.Browser"), 14),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(unreg(), S_OK);
    // A device-type key whose value is not this component's ProgID survives unregistration.
    EXPECT_EQ(store.Read(HKEY_CLASSES_ROOT, "Quillmark.TagBrowsers\\Quorix"), "Other.Browser");
    // The COM layer is asked to let go of unused libraries before this test closes its own handle
    // to the library.
    CoFreeUnusedLibrariesEx(0, 0);
    dlclose(library);
}

} // namespace
