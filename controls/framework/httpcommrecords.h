// The records of the HTTP cycle with the unit's web server: the request of one pass (which
// values, descriptions, station states and texts the controls want), the unit's reply, and
// the record that makes the unit forget an exchange. Each is archived by calling Serialize on
// a plain archive: no class name, schema or object tag precedes it, and the bytes are the
// unit's to the byte.
//
// A reply is outside input. It is read into a freshly made record; every count and length is
// checked against the bytes that are there, a value of a type without an archive form ends the
// read, and a reply that ends inside a record throws CArchiveException endOfFile.
#ifndef QX_PELLINX_HTTPCOMMRECORDS_H
#define QX_PELLINX_HTTPCOMMRECORDS_H

#include "framework/tagvalueformatting.h"

#include "web/httprecords.h"

#include "archive/archive.h"
#include "archive/cstring.h"
#include "archive/object.h"

#include <map>
#include <set>
#include <string_view>

namespace OVN {

// A tag without identifier (asked for by name), and an exchange the unit has not assigned yet.
constexpr DWORD kNoTagId = 0xFFFFFFFFu;
constexpr DWORD kNoExchangeId = 0xFFFFFFFFu;

// The version this system writes into a request, and into a reply it makes.
constexpr BYTE kRequestVersion = 3;
constexpr BYTE kResponseVersion = 1;

// Case-sensitive order of the byte strings (the tag and station names).
struct StringLess
{
    bool operator()(const CString& a, const CString& b) const { return a.Compare(b) < 0; }
};

// A text tag asked for by identifier: count of characters, kind (the controls put 1) and start
// word (0).
struct AddressKey
{
    DWORD id = kNoTagId;
    WORD count = 0;
    WORD kind = 0;
    WORD start = 0;
    bool operator==(const AddressKey&) const = default;
};

// Identifier, then start word, then count word, then kind word (signed).
struct AddressKeyLess
{
    bool operator()(const AddressKey& a, const AddressKey& b) const;
};

// A text tag asked for by name ("STATION.TAG"), its words as AddressKey's.
struct NameKey
{
    CString name;
    WORD count = 0;
    WORD kind = 0;
    WORD start = 0;
};

// Name without regard to case, then count word, then kind word (signed), then start word.
struct NameKeyLess
{
    bool operator()(const NameKey& a, const NameKey& b) const;
};

using DwordSet = std::set<DWORD>;
using StringSet = std::set<CString, StringLess>;
using WordSet = std::set<WORD>;
using AddressKeySet = std::set<AddressKey, AddressKeyLess>;
using NameKeySet = std::set<NameKey, NameKeyLess>;

// A tag's value as the unit reports it. The time stamp is a FILETIME count (100 ns since
// 1601-01-01 UTC); a stale record means the unit has no current value for the tag.
struct TagValueRecord
{
    DWORD id = kNoTagId;
    CHttpValue value;
    ULONGLONG time = 0;
    bool stale = false;

    // The merge of a newer record: a stale one only marks this one stale, keeping the last
    // value and its time; a fresh one replaces value and time and clears the mark.
    void Assign(const TagValueRecord& newer);
};

struct TagDescription
{
    DWORD id = kNoTagId;
    CString name;
    bool isRegister = false;
    WORD address = 0xFFFF;
    CString shortText;
    CString longText;
    CTagValueFormatting formatting;

    void Assign(const TagDescription& newer) { *this = newer; }
};

struct StationStateRecord
{
    WORD station = 0;
    CString name;
    DWORD state = 0;

    void Assign(const StationStateRecord& newer) { *this = newer; }
};

// Keyed by the record's first field, ascending.
using TagValueSet = std::map<DWORD, TagValueRecord>;
using TagDescriptionSet = std::map<DWORD, TagDescription>;
using StationStateSet = std::map<WORD, StationStateRecord>;

// The request of one HTTP pass, posted to "/system/orvanecomm.bin".
class COrvaneCommRequest : public CObject
{
public:
    COrvaneCommRequest(DWORD exchangeId, BYTE demandSampling);

    void Serialize(CArchive& ar) override;

    // The six sets are all empty.
    bool IsEmpty() const;
    // Exchange identifier, version, the six sets and the demand-sampling flag; the keep flag
    // takes no part.
    bool operator==(const COrvaneCommRequest& other) const;
    bool operator!=(const COrvaneCommRequest& other) const { return !(*this == other); }
    // The same fields; the keep flag stays this record's.
    void Assign(const COrvaneCommRequest& other);

    DWORD m_exchangeId;
    BYTE m_version = kRequestVersion;
    BYTE m_demandSampling;
    DwordSet m_tagIds;
    StringSet m_tagNames;
    WordSet m_stations;
    StringSet m_stationNames;
    AddressKeySet m_addressKeys;
    NameKeySet m_nameKeys;
    // With six empty sets: 1 asks for the list last sent in full, 0 says the list is empty.
    BYTE m_keep = 1;
};

// The unit's reply to a request.
class CSorvikCommResponse : public CObject
{
public:
    CSorvikCommResponse(BYTE accessLevel, DWORD exchangeId);

    void Serialize(CArchive& ar) override;

    bool IsEmpty() const { return m_values.empty() && m_descriptions.empty() && m_states.empty(); }

    DWORD m_exchangeId;
    BYTE m_version = kResponseVersion;
    BYTE m_accessLevel;
    TagValueSet m_values;
    TagDescriptionSet m_descriptions;
    StationStateSet m_states;
};

// Makes the unit forget an exchange; posted to "/system/orvaneunreg.bin".
class COrvaneUnreg : public CObject
{
public:
    explicit COrvaneUnreg(DWORD exchangeId) : m_exchangeId(exchangeId) {}

    void Serialize(CArchive& ar) override;

    DWORD m_exchangeId;
};

// Merges one set of a reply into the same set of the accumulated reply: a new key is inserted,
// a known one takes the newer element by its Assign; keys the reply does not name stay.
void MergeResponseSet(TagValueSet& accumulated, const TagValueSet& reply);
void MergeResponseSet(TagDescriptionSet& accumulated, const TagDescriptionSet& reply);
void MergeResponseSet(StationStateSet& accumulated, const StationStateSet& reply);

// (The bytes as Serialize stores them: ArchiveRecord of comm/httprecords.h.)
// Reads a record from its bytes; throws what Serialize throws (CArchiveException endOfFile for
// bytes cut short). Bytes after the record are left unread.
void LoadRecord(CObject& record, std::string_view bytes);

} // namespace OVN

#endif
