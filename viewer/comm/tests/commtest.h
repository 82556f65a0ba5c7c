// Helpers of the communication model's tests: archives over memory that name a form file, the
// table records composed field by field from the record tables, and interface look-ups.
#pragma once

#include "recordbuilder.h"

#include "comm/loggedtag.h"
#include "comm/station.h"
#include "comm/tag.h"
#include "comm/useddata.h"

#include "com/bstr.h"

#include <string>

// The path the tests' form files have: station files are relative to its folder.
inline constexpr const char* kFormPath = "/forms/site/plant.dfn";

// Stores through fn into an archive whose file has the path.
Bytes StoreWith(const std::function<void(CArchive&)>& store, const char* path = kFormPath);
// Loads the bytes through fn from an archive whose file has the path.
void LoadAt(const Bytes& bytes, const std::function<void(CArchive&)>& load, const char* path = kFormPath);
// The archive exception's cause of such a load; 0 when none is thrown.
int LoadCauseAt(const Bytes& bytes, const std::function<void(CArchive&)>& load, const char* path = kFormPath);

// A station record's fields (schema 3 unless wordBytes is 4).
struct SStationFields
{
    DWORD id = 1;
    std::string name = "Plant";
    std::string file = "";
    BYTE slave = 1;
    BYTE second = 0;
    DWORD word = 0;
    BYTE flags = 0;
    int wordBytes = 2;
};
CRecordBuilder& StationFields(CRecordBuilder& b, const SStationFields& station);

// A tag record's fields in schema 2: the type word only for kind 0.
CRecordBuilder& TagFields(CRecordBuilder& b, DWORD id, std::string_view name, DWORD station, DWORD address,
                          DWORD kind, DWORD type);

// The text of a BSTR, which it frees.
std::string TakeText(BSTR text);

// The interface I of an object, with a reference the caller releases.
template <class I> I* InterfaceOf(CCmdTarget& object)
{
    I* result = nullptr;
    EXPECT_EQ(object.ExternalQueryInterface(I::QxIid(), reinterpret_cast<void**>(&result)), S_OK);
    return result;
}
