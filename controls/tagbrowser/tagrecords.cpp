// Records read from the tag-browser component, and finding the component of a station file.
#include "tagbrowser/tagrecords.h"

#include "framework/tagbrowserlookup.h"

#include "tagbrowse/tagbrowser.h"

#include "com/quorixdata.h"

#include "base/trace.h"
#include "com/bstr.h"
#include "com/objbase.h"

QMCTag& QMCTag::operator=(const QMCTag& other)
{
    // Self-assignment returns at once and leaves the fields as they are.
    if (this == &other)
        return *this;
    Name = other.Name;
    Description = other.Description;
    Station = other.Station;
    Address = other.Address;
    AddressText = other.AddressText;
    Type = other.Type;
    HasTerminalInfo = other.HasTerminalInfo;
    // Without terminal information only the texts are emptied; the number, address, values and
    // reals keep this object's own values.
    if (other.HasTerminalInfo) {
        Terminal = other.Terminal;
    } else {
        Terminal.text5.Empty();
        for (CString& text : Terminal.texts)
            text.Empty();
    }
    MaxTextLength = other.MaxTextLength;
    return *this;
}

// The bits are tested in order and the first match wins: flags 0x0201 take the 0x0200 row
// (chronology, digital, type 3, image 7), and flags 0 fall through to type 3, image 12.
SLoggedTagKind LoggedTagKindOf(LONG flags)
{
    if (flags & 0x0200)
        return SLoggedTagKind{TRUE, TRUE, 3, 7};
    if (flags & 0x0001)
        return SLoggedTagKind{TRUE, FALSE, 3, 8};
    if (flags & 0x1000)
        return SLoggedTagKind{FALSE, FALSE, 0, 9};
    if (flags & 0x2000)
        return SLoggedTagKind{FALSE, FALSE, 1, 10};
    if (flags & 0x4000)
        return SLoggedTagKind{FALSE, FALSE, 2, 11};
    if (flags & 0x0100)
        return SLoggedTagKind{FALSE, FALSE, 4, 15};
    return SLoggedTagKind{FALSE, FALSE, 3, 12};
}

QMCDataLoggingTag& QMCDataLoggingTag::operator=(const QMCDataLoggingTag& other)
{
    if (this == &other)
        return *this;
    Name = other.Name;
    // The copy gets its own QMCTag because a unique_ptr cannot be shared; a null source stays
    // null.
    SourceTag = other.SourceTag ? std::make_unique<QMCTag>(*other.SourceTag) : nullptr;
    Text = other.Text;
    Station = other.Station;
    Type = other.Type;
    Chronology = other.Chronology;
    Digital = other.Digital;
    m_flag1 = other.m_flag1;
    m_flag2 = other.m_flag2;
    TableIndex = other.TableIndex;
    Status = other.Status;
    Flags = other.Flags;
    return *this;
}

// A component that cannot be created gives a null result, and the reason is traced instead of
// thrown.
CComPtr<IUnknown> CreateTagBrowserFor(const CString& stationFile, REFIID iid)
{
    CComPtr<IUnknown> browser;
    CComPtr<IUnknown> object;
    CString why;
    if (CreateStationFileBrowser(stationFile, &object, &why) != S_OK) {
        Trace("tagbrowser", "%s", why.GetString());
        return browser;
    }
    // A failed query throws, so a null result always means no component.
    const HRESULT hr = object->QueryInterface(iid, browser.ReleaseAndGetVoidAddress());
    if (FAILED(hr))
        throw CTagBrowseError{hr, "the tag browser's interface"};
    return browser;
}

// The UTF-8 text is converted once; a temporary CCallText lives to the end of the full expression,
// so the BSTR lasts through the call it is passed to.
CCallText::CCallText(const CString& text) : m_text(BstrFromUtf8(text.GetString())) {}

CCallText::~CCallText()
{
    SysFreeString(m_text);
}

CComPtr<IUnknown> OpenStationFile(const CString& stationFile, REFIID iid, CString& error)
{
    // CreateTagBrowserFor may throw CTagBrowseError, which is not caught here.
    CComPtr<IUnknown> object = CreateTagBrowserFor(stationFile, iid);
    if (!object) {
        error = "no tag browser for the station file";
        return object;
    }
    // Both browser interfaces begin with ITagBrowser's operations.
    if (FAILED(static_cast<ITagBrowser*>(object.Get())->Open(CCallText(stationFile)))) {
        // The component knows why (missing, not a file, too large, a bad line): its words say it.
        const std::string reason = TagBrowserOpenError(object.Get());
        // When the component gives no reason, a general text is used.
        error = reason.empty() ? CString("the station file could not be opened")
                               : CString("the station file could not be used: ") + reason.c_str();
        // On failure the object is released, so the caller receives null together with the error
        // text.
        object.Release();
    }
    return object;
}

BOOL ReadStationOf(ITagBrowser* browser, const CString& stationFile, QMCStation& record, CString& error)
{
    CComPtr<IUnknown> object;
    CComPtr<IStation> station;
    // A failed call, a null station or one without IStation all give the same error.
    if (FAILED(browser->GetStation(&object)) || !object || FAILED(ComQuery(object.Get(), &station))) {
        error = "no station";
        return FALSE;
    }
    // ReadStation throws on any failure other than E_NOTIMPL.
    ReadStation(station, stationFile, record);
    // The node shows the name as the station gives it now.
    BSTR text = nullptr;
    if (SUCCEEDED(station->GetName(&text)))
        record.Name = Utf8FromBstr(text).c_str();
    // SysFreeString accepts null, so the text is freed whether or not GetName succeeded.
    SysFreeString(text);
    return TRUE;
}

namespace {

// An E_NOTIMPL answer keeps the field; another failure ends the loading.
bool Answered(HRESULT hr, const char* what)
{
    // E_NOTIMPL gives false without throwing; any other failure throws with `what`; every success,
    // S_FALSE included, counts as answered.
    if (hr == E_NOTIMPL)
        return false;
    if (FAILED(hr))
        throw CTagBrowseError{hr, what};
    return true;
}

// The text by reference: callers read it in the same call that fills it, and the order in which
// a call's arguments are evaluated is the compiler's.
void ReadText(HRESULT hr, BSTR& text, CString& field, const char* what, size_t limit = 0)
{
    // The BSTR is freed on every path, and the field changes only when the call answered.
    const bool answered = Answered(hr, what);
    if (answered) {
        std::string value = Utf8FromBstr(text);
        // A limit of 0 means no cut. With limit 255 and a two-byte character in bytes 254 and 255,
        // byte 255 is a continuation byte, so cut moves to 254 and the result keeps 254 bytes.
        if (limit && value.size() > limit) {
            // Never cut inside a UTF-8 character.
            size_t cut = limit;
            while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
                --cut;
            value.resize(cut);
        }
        field = value.c_str();
    }
    SysFreeString(text);
}

template <class F> void ReadLong(F call, LONG& field, const char* what)
{
    // The call starts from the field's value, and the field is written only when the call
    // answered.
    LONG value = field;
    if (Answered(call(&value), what))
        field = value;
}

} // namespace

void ReadStation(IStation* station, const CString& stationFile, QMCStation& record)
{
    BSTR text = nullptr;
    ReadText(station->GetName(&text), text, record.Name, "station name");
    record.StationFile = stationFile;
    LONG value = 0;
    // Only the low byte is kept, so 0x1234 is stored as 0x34; the read flag records that the
    // component gave a value.
    if (Answered(station->GetSlaveAddress(&value), "slave address")) {
        record.m_slaveAddress = BYTE(value & 0xFF);
        record.m_slaveAddressRead = TRUE;
    }
    if (Answered(station->GetSecondAddress(&value), "second address")) {
        record.m_secondAddress = BYTE(value & 0xFF);
        record.m_secondAddressRead = TRUE;
    }
    // These two fields are reset on every read and never taken from the component.
    record.m_word = 0;
    record.m_long = 0;
    // The text is set to null before each call because the previous ReadText has already freed it.
    text = nullptr;
    ReadText(station->Reserved4(&text), text, record.m_text1, "station text 1");
    text = nullptr;
    ReadText(station->Reserved5(&text), text, record.m_text2, "station text 2");
    // Slots 6 and 7 of this interface are the tag look-ups of the viewer's stations, not values:
    // only slot 8 is read as one.
    ReadLong([&](LONG* out) { return station->Reserved8(out); }, record.m_value8, "station value 8");
}

void ReadTag(ITag* tag, QMCStation* station, QMCTag& record)
{
    // The record keeps the station pointer without owning it.
    record.Station = station;
    BSTR text = nullptr;
    ReadText(tag->GetName(&text), text, record.Name, "tag name");
    text = nullptr;
    ReadText(tag->Reserved4(&text), text, record.Description, "tag description");
    ReadLong([&](LONG* out) { return tag->GetAddress(out); }, record.Address, "tag address");
    text = nullptr;
    ReadText(tag->GetAddressText(&text), text, record.AddressText, "tag address text");
    ReadLong([&](LONG* out) { return tag->GetTypeWord(out); }, record.Type, "tag type");
    // Only text tags ask for a length. A tag without ITextTagInfo keeps MaxTextLength, and a
    // length outside 1 to 246, such as 0 or 247, throws.
    if (record.Kind() == 5) {
        CComPtr<ITextTagInfo> info;
        if (SUCCEEDED(ComQuery(tag, &info))) {
            LONG length = record.MaxTextLength;
            if (Answered(info->GetStringLength(&length), "text length")) {
                if (length < 1 || length > 246)
                    throw CTagBrowseError{E_INVALIDARG, "text length"};
                record.MaxTextLength = length;
            }
        }
    }
    CComPtr<IUnknown> terminal;
    const HRESULT hr = tag->GetTextCompanion(&terminal);
    // E_NOTIMPL counts as having no terminal information.
    if (hr != E_NOTIMPL && FAILED(hr))
        throw CTagBrowseError{hr, "terminal information"};
    record.HasTerminalInfo = terminal ? TRUE : FALSE;
    // The same rule applies as in operator=: the texts are emptied and the other terminal fields
    // stay.
    if (!terminal) {
        record.Terminal.text5.Empty();
        for (CString& t : record.Terminal.texts)
            t.Empty();
        return;
    }
    CComPtr<ITerminalInfo> info;
    // A companion object without ITerminalInfo is an error, not a missing block.
    const HRESULT query = ComQuery(terminal.Get(), &info);
    if (FAILED(query))
        throw CTagBrowseError{query, "terminal information"};
    QMCTerminalInfo& block = record.Terminal;
    ReadLong([&](LONG* out) { return info->GetTerminalNumber(out); }, block.number, "terminal number");
    ReadLong([&](LONG* out) { return info->Reserved4(out); }, block.value4, "terminal value 4");
    text = nullptr;
    ReadText(info->Reserved5(&text), text, block.text5, "terminal text", 255);
    ReadLong([&](LONG* out) { return info->Reserved6(out); }, block.value6, "terminal value 6");
    ReadLong([&](LONG* out) { return info->Reserved7(out); }, block.value7, "terminal value 7");
    // The four reals are read in order Reserved8 to Reserved11 into reals[0] to reals[3], each
    // starting from its stored value.
    HRESULT(ITerminalInfo::*reals[4])
    (void*) = {&ITerminalInfo::Reserved8, &ITerminalInfo::Reserved9, &ITerminalInfo::Reserved10,
               &ITerminalInfo::Reserved11};
    for (int i = 0; i < 4; ++i) {
        float value = block.reals[i];
        if (Answered((info.Get()->*reals[i])(&value), "terminal real"))
            block.reals[i] = value;
    }
    ReadLong([&](LONG* out) { return info->Reserved12(out); }, block.value12, "terminal value 12");
    // The three texts go into texts[0] to texts[2], each cut to 255 bytes.
    HRESULT(ITerminalInfo::*texts[3])
    (void*) = {&ITerminalInfo::Reserved13, &ITerminalInfo::Reserved14, &ITerminalInfo::Reserved15};
    for (int i = 0; i < 3; ++i) {
        text = nullptr;
        ReadText((info.Get()->*texts[i])(&text), text, block.texts[i], "terminal text", 255);
    }
    ReadLong([&](LONG* out) { return info->GetAddress(out); }, block.address, "terminal address");
}

void ReadLoggedTag(IDataLoggingTag* logged, QMCStation* station, QMCDataLoggingTag& record)
{
    record.Station = station;
    BSTR text = nullptr;
    ReadText(logged->GetName(&text), text, record.Text, "logged tag text");
    ReadLong([&](LONG* out) { return logged->GetNumber(out); }, record.TableIndex, "logged tag table");
    // The status is read as a SHORT and widened through WORD, so -1 is stored as 65535.
    SHORT status = SHORT(record.Status);
    if (Answered(logged->GetShortValue(&status), "logged tag status"))
        record.Status = LONG(WORD(status));
    ReadLong([&](LONG* out) { return logged->GetKindWord(out); }, record.Flags, "logged tag flags");
    // Type, Chronology and Digital come from whatever Flags holds after the read, which is the old
    // value when GetKindWord is not implemented.
    const SLoggedTagKind kind = LoggedTagKindOf(record.Flags);
    record.Type = kind.type;
    record.Chronology = kind.chronology;
    record.Digital = kind.digital;
    record.m_flag1 = TRUE;
    record.m_flag2 = TRUE;
    CComPtr<IUnknown> source;
    const HRESULT hr = logged->GetTag(&source);
    if (hr != E_NOTIMPL && FAILED(hr))
        throw CTagBrowseError{hr, "logged tag source"};
    // The old source tag is dropped before reading, so a logged tag without a source ends with
    // none, and its Name is left unchanged.
    record.SourceTag.reset();
    if (!source)
        return;
    CComPtr<ITag> tag;
    const HRESULT query = ComQuery(source.Get(), &tag);
    if (FAILED(query))
        throw CTagBrowseError{query, "logged tag source"};
    // The source tag is read into a fresh record first, so a throwing ReadTag leaves SourceTag
    // null; on success the logged tag takes the source tag's name.
    auto read = std::make_unique<QMCTag>();
    ReadTag(tag, station, *read);
    record.Name = read->Name;
    record.SourceTag = std::move(read);
}
