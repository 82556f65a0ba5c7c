// A logged tag: one series of a unit's logged data that a history control downloads and draws as
// one curve: a chronology (time-stamped changes of one tag, analog or digital) or a column of a
// sampling table. It carries the series' identity (tag name, type, address, table index, or an
// identifier the container gave) and the curve's display properties, which it forwards to the
// owner's appearance at once.
//
// The history controls keep their logged tags in a CLoggedTagCollection (their LoggedTags); the
// tag's position there is its curve's index. The identity is resolved through the tag-browser
// component of the owner's station file, and registered with, or refreshed from, the form
// document of a design-time container.
#ifndef QX_CONTROLS_TAGBROWSER_LOGGEDTAG_H
#define QX_CONTROLS_TAGBROWSER_LOGGEDTAG_H

#include "framework/collection.h"
#include "framework/containerinterfaces.h"
#include "history/chartappearance.h"

#include "archive/cstring.h"
#include "ui/olectl.h"

#include <vector>

DEFINE_GUID(CLSID_LoggedTag, 0xB66D3CF9, 0x43AD, 0x4861, 0xAE, 0xAD, 0xD6, 0x03, 0xF2, 0xCB, 0xAC, 0x35);
DEFINE_GUID(IID_ILoggedTag, 0x772EC671, 0x17A2, 0x45DE, 0xB0, 0x78, 0x17, 0x73, 0x86, 0x33, 0x60, 0x3C);
#define QX_LOGGEDTAG_PROGID "PellinX.LoggedTag"

// The dispids of ILoggedTag (5 and 6 are not used).
enum : DISPID {
    kLoggedTagDescription = 1,
    kLoggedTagTagName = 2,
    kLoggedTagType = 3,
    kLoggedTagIsChronology = 4,
    kLoggedTagOnText = 7,
    kLoggedTagOffText = 8,
    kLoggedTagAxisPosition = 9,
    kLoggedTagUnits = 10,
    kLoggedTagColor = 11,
    kLoggedTagLineWidth = 12,
    kLoggedTagShowPoints = 13,
    kLoggedTagIsAnalog = 14,
    kLoggedTagTagAddress = 15,
    kLoggedTagTableIndex = 16,
    kLoggedTagScaleAutomatic = 17,
    kLoggedTagScaleMinimum = 18,
    kLoggedTagScaleMaximum = 19,
    kLoggedTagDisplayRawData = 20,
    kLoggedTagName = 21,
    kLoggedTagLoadData = 22,
    kLoggedTagSaveData = 23,
};

// The module's texts of the default on and off texts.
enum : UINT {
    IDS_LOGGEDTAG_ON_TEXT = 284,
    IDS_LOGGEDTAG_OFF_TEXT = 285,
};

// The logged-tag types (Type) and the flag bits of a logged-tag record.
constexpr LONG kLoggedTagTypeCount = 5; // 0 to 4
// A loaded control keeps at most this many logged tags, whatever count its state gives.
constexpr INT_PTR kMaxLoggedTags = 1024;

// The curve colour of the "Color" key's default, which a stored colour that names none takes.
constexpr OLE_COLOR kLoggedTagDefaultColor = 0xFFFFFF;
// Whether an OLE colour names one: an RGB value, a palette entry or a system colour the drawing
// layer knows. Another (-2, 0x8000FFFF) would draw black: a put refuses it, a stored one loads
// as the default, and no curve is given one.
bool IsLoggedTagColor(OLE_COLOR color);

class CLoggedTag;

// What a logged tag and its collection need of the history control that owns them.
class CLoggedTagOwner
{
public:
    virtual ~CLoggedTagOwner() = default;
    // The control's appearance; null while it has none.
    virtual CBaseChart* GetAppearance() = 0;
    // The control's StationFile.
    virtual CString GetStationFile() = 0;
    // A property of the control's state changed (its modified flag).
    virtual void OnLoggedTagModified() = 0;
    // An OLE colour as the appearance takes it.
    virtual COLORREF TranslateLoggedTagColor(OLE_COLOR color) = 0;
    // The container's ambient user mode: FALSE while a designer edits the page.
    virtual BOOL IsUserMode() = 0;
    // The form document services of the container, with a reference for the caller; null
    // outside the viewer.
    virtual IGlimmarViewDoc* GetLoggedTagContainerDoc() = 0;
    virtual IGlimmarViewDoc2* GetLoggedTagContainerDoc2() = 0;
    // A tag joined the collection (its index is its position): the control adds its curve and
    // applies its display properties.
    virtual void OnLoggedTagAdded(CLoggedTag* tag) = 0;
    // A tag leaves the collection, still at its position: the control removes its curve.
    virtual void OnLoggedTagRemoved(CLoggedTag* tag) = 0;
    // The running download's results must be dropped (its download generation moves on).
    virtual void OnLoggedTagsChanged() = 0;
};

class CLoggedTag : public CCmdTarget
{
    DECLARE_DYNCREATE(CLoggedTag)

public:
    // A free tag, as the class factory and the collection make it: it keeps the module loaded
    // while it lives.
    CLoggedTag();
    // A copy of every field but the owner (null), the created-by-factory flag (FALSE) and the
    // values received; its index is the original's.
    CLoggedTag(const CLoggedTag& other);
    // The same fields as the copy; the owner, the flag and the values received stay.
    CLoggedTag& operator=(const CLoggedTag& other);
    ~CLoggedTag() override;

    // The class factory the module's class table names for CLSID_LoggedTag.
    static HRESULT CreateClassFactory(REFIID iid, void** object);

    // Equality of two series (to find, merge and compare lists): both chronologies or both not;
    // then, when either has a tag name, the same TagName (case ignored) and the same type; else
    // for chronologies the same address and analog flag, for tables the same table index.
    BOOL IsSameLoggedTag(const CLoggedTag& other) const;
    // The tag name, else the decimal address (chronology) or table index (table).
    CString GetTagKeyText() const;
    // Whether the tag names a series of the unit: a chronology's tag name, container identifier
    // or address, or a table's index (TableIndexNamesTable); never while unresolved. One that names none (the keys of a
    // page that counts more tags than it gives) is never asked of the unit.
    bool NamesUnitSeries() const;
    // Whether a table index names one of the unit's sampling tables: 1 to 256, as the unit numbers
    // them 0 to 255 in one byte of its request. 257 was asked as the driver's table 259 and named
    // so in the failure's box.
    static bool TableIndexNamesTable(LONG index) { return index >= 1 && index <= kLoggedTableIndexMost; }
    static constexpr LONG kLoggedTableIndexMost = 256;
    // Whether its TagAddress is one the address rule refuses (value/valueaddress.h): neither a
    // register (0 to 65535) nor -1 (none). Such a tag, of a chronology or a table, downloads and
    // draws nothing: the low 16 bits of 65616 would name register 80's chronology.
    bool AddressRefused() const;
    // The colour its curve is drawn in: Color, or the default when that names none.
    OLE_COLOR CurveColor() const;

    // Resolves the series of name and type through the tag-browser component of the owner's
    // station file and registers it with the container. S_OK: resolved (the tag takes the name,
    // the type and what the container confirmed), or nothing to do (no owner, empty name); S_FALSE: no
    // component could answer (no ProgID, not created, the file not opened), nothing changed;
    // CTL_E_INVALIDPROPERTYVALUE: no item of that name and type, nothing changed; another failure: a COM
    // error of the component or the container. why, when given, receives a reason for S_FALSE and the errors.
    HRESULT ResolveLoggedTag(const CString& name, LONG type, CString* why = nullptr);
    // The identity fields of the item of name and type in the station file (as ResolveLoggedTag
    // answers, without the container); the caller stores the name or type.
    HRESULT ResolveThroughComponent(const CString& stationFile, const CString& name, LONG type, CString* why);
    // Registers the tag with a design-time container (only while the owner is in design mode
    // and the container offers IGlimmarViewDoc2): status 0 refreshes it from the container,
    // another marks it unresolved. S_OK, or the container's failure.
    HRESULT RegisterWithContainer();
    // Reads the identity of the container's logged tag of the identifier (when the container
    // offers IGlimmarViewDoc2); a tag the container does not know or calls unusable is marked
    // unresolved. S_OK, or the container's failure.
    HRESULT RefreshFromContainer();

    // The tag's keys (Name0, Description0 ... for index 0) in the owner's property exchange;
    // loading refreshes or registers the tag afterwards, as its identifier says.
    void ExchangeProperties(CPropExchange* px, int index);

    // Setters of the control when it applies presentation parameters: like the properties,
    // without the modified flag.
    void ApplyDescription(const CString& text);
    void ApplyOnText(const CString& text);
    void ApplyOffText(const CString& text);
    void ApplyUnits(const CString& text);
    void ApplyName(const CString& text);
    void ApplyValueFormat(int format);

    // ILoggedTag: the plain reads are the fields themselves (the dispatch table reads them).
    HRESULT SetDescription(BSTR value);
    HRESULT SetTagName(BSTR value);
    HRESULT SetType(LONG value);
    HRESULT SetIsChronology(bool value);
    HRESULT SetOnText(BSTR value);
    HRESULT SetOffText(BSTR value);
    HRESULT GetAxisPosition(SHORT* value);
    HRESULT SetAxisPosition(SHORT value);
    HRESULT SetUnits(BSTR value);
    HRESULT SetColor(VARIANT value);
    HRESULT GetLineWidth(SHORT* value);
    HRESULT SetLineWidth(SHORT value);
    HRESULT SetShowPoints(bool value);
    HRESULT SetIsAnalog(bool value);
    HRESULT SetTagAddress(LONG value);
    HRESULT SetTableIndex(LONG value);
    HRESULT SetScaleAutomatic(bool value);
    HRESULT SetScaleMinimum(double value);
    HRESULT SetScaleMaximum(double value);
    HRESULT SetDisplayRawData(LONG value);
    HRESULT SetName(BSTR value);
    // Logged data is never read from or written to a file here: FALSE, whatever the name.
    HRESULT LoadData(BSTR fileName, bool* done);
    HRESULT SaveData(BSTR fileName, bool* done);

    // Fields, in the order and with the initial values of the class.
    CLoggedTagOwner* m_owner = nullptr;
    int m_index = -1;
    CString m_description;
    CString m_presentationName;
    BOOL m_createdByFactory = TRUE;
    CString m_tagName;
    LONG m_type = 3;
    BOOL m_isChronology = TRUE;
    BOOL m_isAnalog = FALSE;
    LONG m_tagAddress = -1;
    LONG m_tableIndex = -1;
    BOOL m_scaleAutomatic = TRUE;
    double m_scaleMinimum = -500.0;
    double m_scaleMaximum = 500.0;
    CString m_onText;
    CString m_offText;
    CString m_units;
    int m_valueFormat = 0;
    LONG m_axisPosition = 1;
    OLE_COLOR m_color = 0;
    LONG m_lineWidth = 1;
    BOOL m_showPoints = FALSE;
    BOOL m_displayRawData = FALSE;
    // A stored name the station file did not give (why in words), or a container's tag it does
    // not confirm: the tag binds nothing and is not downloaded.
    BOOL m_unresolved = FALSE;
    CString m_unresolvedWhy;
    double m_conversionOffset = 0.0;
    double m_conversionFactor = 1.0;
    BOOL m_presentationKnown = FALSE;
    int m_valuesReceived = 0; // set by the control for each download
    int m_downloadId = -1;
    CString m_name;
    ULONG m_loggedTagId = 0;

protected:
    void* GetInterfaceOf(REFIID iid) override;
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    void CopyFields(const CLoggedTag& other);
    // The owner's appearance when the tag has an owner (and, for curve texts, an index).
    CBaseChart* Appearance(bool needIndex) const;
    void Modified();
    // A put's name and type resolved through the owner's station file, or refused with
    // 0x800A017C and words naming the tag and the file (none chosen, unread, no such tag).
    void ResolvePutName(const CString& name, LONG type);
    // A loaded name: resolved, or marked unresolved with the reason.
    void ResolveStoredName();

    struct XUsedDataBase : public UsedQuorixData::IUsedDataBase
    {
        CLoggedTag* m_outer = nullptr;
        HRESULT QueryInterface(REFIID iid, void** object) override;
        ULONG AddRef() override;
        ULONG Release() override;
        HRESULT GetText(BSTR* text) override;
        HRESULT GetNumber(LONG* number) override;
        HRESULT GetValue2(LONG* kind) override;
        HRESULT GetValue3(LONG* tableIndex) override;
    } m_xUsedDataBase;
};

// Lists of logged tags that pages and downloads build (not owning).
using CLoggedTagList = std::vector<CLoggedTag*>;
// Puts the tag at the head unless an equal one is in the list already.
void AddUniqueLoggedTag(CLoggedTagList& list, CLoggedTag* tag);
// The same count, and every tag of the first has an equal one in the second.
BOOL IsSameLoggedTagList(const CLoggedTagList& first, const CLoggedTagList& second);

// A logged tag of the station file resolved through its tag browser, as `tagbrowse resolve`
// prints it: "resolved chronology=0|1 analog=0|1 table=N address=N type=N" with status 0, or
// "error TEXT" with status 1.
CString ResolveLoggedTagLine(const CString& stationFile, const CString& name, LONG type, int& status);

// A StationFile put of a history control: an empty one, or a file that can be read; else
// refused with 0x800A017C and words naming the file and why (none, a folder, unreadable).
void RefuseUnreadStationFile(const CString& stationFile);

// The LoggedTags of a history control: holds one reference on each tag. Made with new; the
// owner gives back its reference with Release() (the face owns the array).
class CLoggedTagCollection : public COleArray
{
public:
    explicit CLoggedTagCollection(CLoggedTagOwner* owner);

    CLoggedTagOwner* GetOwner() const { return m_owner; }
    // When the control goes: no tag reaches it any more.
    void DetachOwner();
    CLoggedTag* GetTag(INT_PTR index) const;

    // The first chronology whose address, or the low 16 bits of it, is address and whose analog
    // flag is analog (chronology search), or the first with the table index; null when none.
    CLoggedTag* FindLoggedTag(BOOL chronology, LONG tableIndex, LONG address, BOOL analog) const;
    // Adds (unique) every tag of that address and analog flag to list; the list's count.
    INT_PTR LoggedTagsAtAddress(LONG address, BOOL analog, CLoggedTagList& list) const;
    void ResetValueCounts();

    // "NumberLoggedTags" and each tag's keys. Loading replaces the tags (at most kMaxLoggedTags).
    void ExchangeProperties(CPropExchange* px);

protected:
    void OnAdd(CCmdTarget* element) override;
    void OnRemove(CCmdTarget* element) override;
    // A script's tag with a name the owner's station file does not give is refused.
    void OnAccept(CCmdTarget* element) override;

private:
    CLoggedTagOwner* m_owner;
};

#endif
