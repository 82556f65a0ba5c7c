// Stations: the table's record in each schema, the station extras, the table's operations,
// the three interfaces through their slots, the script's properties, and the references that
// keep a station a control holds alive.
#include "commtest.h"

#include "com/dispatch.h"

namespace {

// Two stations: the default one with a station file in a sibling folder and every flag, and one
// beside the form; the second names its class by index (0x8002).
Bytes TwoStations()
{
    // The bytes are both the load input and the expected store output, so the order of calls here
    // is the file's layout. Each StationFields tuple holds the id, name, stored station file,
    // slave address, second address, address word and flags; the first station carries its class
    // record in full, with schema 3.
    CRecordBuilder b;
    b.NewClass(1, "CStationList").Dword(2).NewClass(3, "CStation");
    StationFields(b, {1, "Plant", "..\\stations\\plant.stn", 17, 2, 0x1234, 0x07});
    b.Word(0x8002);
    StationFields(b, {5, "Pump", "pump.stn", 3, 0, 0, 0x01});
    return b;
}

// The lambda holds the list by reference, so the list must outlive each load that uses it; every
// test keeps its list in scope for that.
std::function<void(CArchive&)> Loader(CStationList& stations)
{
    return [&stations](CArchive& ar) { stations.Serialize(ar); };
}

// A load, a field check, a byte-exact store of the same list, and cut-short loads, all from one
// fixture.
TEST(StationTable, LoadsTheRecordsAndStoresTheSameBytes)
{
    const Bytes fixture = TwoStations();
    CStationList stations;
    LoadAt(fixture, Loader(stations));
    ASSERT_EQ(stations.GetCount(), 2);
    CStation* plant = stations.GetDefaultStation();
    ASSERT_NE(plant, nullptr);
    EXPECT_EQ(plant->m_name, "Plant");
    // The stored "..\stations\plant.stn" is read against the form's folder: from /forms/site, ".."
    // climbs to /forms, and the backslashes become slashes, giving /forms/stations/plant.stn.
    EXPECT_EQ(plant->m_stationFile, "/forms/stations/plant.stn");
    EXPECT_EQ(plant->m_slaveAddress, 17);
    EXPECT_EQ(plant->m_secondAddress, 2);
    EXPECT_EQ(plant->m_addressWord, 0x1234u);
    EXPECT_EQ(plant->m_flags, 7u);
    // The TCP port and device type are not in this record; the values checked are what a station
    // holds when only the record was read.
    EXPECT_EQ(plant->m_tcpPort, -1);
    EXPECT_EQ(plant->m_deviceType, 1280u);
    CStation* pump = stations.GetStation(5);
    ASSERT_NE(pump, nullptr);
    // A bare file name lands in the form's own folder, /forms/site.
    EXPECT_EQ(pump->m_stationFile, "/forms/site/pump.stn");
    EXPECT_EQ(stations.Entries()[0], plant); // file order kept

    // The store must give back the fixture byte for byte, including the 0x8002 back-reference for
    // the second station's class.
    EXPECT_EQ(Hex(StoreWith([&](CArchive& ar) { stations.Serialize(ar); })), Hex(fixture));
    ExpectCutsEndInEndOfFile(fixture, Loader(stations));
}

// The class record names schema 2, and StationFields is given an extra trailing 4 that the
// current-schema record below lacks.
TEST(StationTable, SchemaTwoHoldsTheAddressWordInFourBytes)
{
    CRecordBuilder b;
    b.NewClass(1, "CStationList").Dword(1).NewClass(2, "CStation");
    StationFields(b, {3, "Old", "", 9, 4, 0xBEEF, 0x04, 4});
    CStationList stations;
    LoadAt(b, Loader(stations));
    CStation* old = stations.GetStation(3);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->m_addressWord, 0xBEEFu);
    EXPECT_EQ(old->m_flags, 4u);
    // An empty station file stays empty and is not resolved against the form's folder.
    EXPECT_EQ(old->m_stationFile, "");

    // Written back in the current schema, with 2 bytes.
    CRecordBuilder current;
    // The expected store uses schema 3 and no extra field: loading the older schema leaves a
    // station that is always written in the current layout.
    current.NewClass(1, "CStationList").Dword(1).NewClass(3, "CStation");
    StationFields(current, {3, "Old", "", 9, 4, 0xBEEF, 0x04});
    EXPECT_EQ(Hex(StoreWith([&](CArchive& ar) { stations.Serialize(ar); })), Hex(current));
}

TEST(StationTable, RefusesWhatWouldMisplaceAStation)
{
    // Builds a table of the given ids; only the first station writes the class record, so the
    // schema argument only changes that one, and later stations refer back to it with 0x8002.
    auto table = [](std::initializer_list<DWORD> ids, WORD schema = 3) {
        CRecordBuilder b;
        b.NewClass(1, "CStationList").Dword(DWORD(ids.size()));
        bool first = true;
        for (DWORD id : ids) {
            if (first)
                b.NewClass(schema, "CStation");
            else
                b.Word(0x8002);
            first = false;
            // Only id and name are given; the other station fields take StationFields' defaults.
            StationFields(b, {id, "S" + std::to_string(id)});
        }
        return Bytes(b);
    };
    const struct
    {
        const char* name;
        Bytes bytes;
        // The CArchiveException cause that LoadCauseAt must report for this case.
        int cause;
    } cases[] = {
        // The second would orphan the first, and writes meant for one would go to the other.
        {"two stations with one id", table({4, 7, 4}), CArchiveException::genericException},
        {"a schema not known yet", table({4}, 4), CArchiveException::badSchema},
        {"a null record", CRecordBuilder().NewClass(1, "CStationList").Dword(1).Word(0),
         CArchiveException::badIndex},
        // The first station given again by reference: one station under two owners.
        {"a record naming an earlier one",
         [] {
             // Word(3) names the earlier station object by reference instead of a new record.
             CRecordBuilder b;
             b.NewClass(1, "CStationList").Dword(2).NewClass(3, "CStation");
             StationFields(b, {4, "S"});
             return Bytes(b.Word(3));
         }(),
         CArchiveException::badIndex},
        // A count far beyond the records: no room is made for it ahead of them.
        {"a count without records", CRecordBuilder().NewClass(1, "CStationList").Dword(0xFFFFFFF0),
         CArchiveException::endOfFile},
        {"another table's class", CRecordBuilder().NewClass(1, "CTagList").Dword(0),
         CArchiveException::badClass},
    };
    // Every case starts from a list holding one default station named "Kept", so a refused load
    // can be told apart from a partial one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CStationList stations;
        stations.CreateDefaultStation()->m_name = "Kept";
        // The cause must match exactly; a load that fails for a different reason still fails the
        // case.
        EXPECT_EQ(LoadCauseAt(c.bytes, Loader(stations)), c.cause);
        // A refused table leaves the stations as they were.
        ASSERT_EQ(stations.GetCount(), 1);
        EXPECT_EQ(stations.GetDefaultStation()->m_name, "Kept");
    }
}

// Each case stores a station under a form path, compares the stored bytes, then reloads them under
// the same form path.
TEST(StationTable, StationFilesAreStoredRelativeWithBackslashes)
{
    const struct
    {
        const char* path; // in memory
        const char* formPath;
        const char* stored;
    } cases[] = {
        {"/forms/site/units/a.stn", kFormPath, "units\\a.stn"},
        {"/forms/other/a.stn", kFormPath, "..\\other\\a.stn"},
        {"/forms/site/a.stn", kFormPath, "a.stn"},
        // Nothing in common but the root: kept absolute, as it is.
        {"/srv/a.stn", kFormPath, "/srv/a.stn"},
        {"", kFormPath, ""},
        // A form without a path keeps what it has.
        {"units\\a.stn", "", "units\\a.stn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CStationList stations;
        // A mask of 0 keeps the addresses at 0, so the expected record below can give 0 for them.
        CStation* station = stations.AddStation("S", c.path, 0, 0, 0, 0);
        const Bytes stored = StoreWith([&](CArchive& ar) { stations.Serialize(ar); }, c.formPath);
        CRecordBuilder expected;
        expected.NewClass(1, "CStationList").Dword(1).NewClass(3, "CStation");
        // The station's id comes from the list's counter, so the expected record reads it back
        // rather than fixing a number.
        StationFields(expected, {station->m_id, "S", c.stored, 0});
        EXPECT_EQ(Hex(stored), Hex(expected));

        CStationList again;
        LoadAt(stored, Loader(again), c.formPath);
        // With a form path, the reload gives the original absolute path again, for example
        // "..\other\a.stn" from /forms/site back to /forms/other/a.stn. Without one, only the last
        // case applies, and its stored "units\a.stn" comes back as "units/a.stn", with slashes.
        const CString expectedPath = c.formPath[0] ? CString(c.path) : CString("units/a.stn");
        EXPECT_EQ(again.GetStation(station->m_id)->m_stationFile, expectedPath);
    }
    // Both separators are read.
    CRecordBuilder slashes;
    slashes.NewClass(1, "CStationList").Dword(1).NewClass(3, "CStation");
    StationFields(slashes, {2, "S", "../other/b.stn"});
    CStationList stations;
    LoadAt(slashes, Loader(stations));
    // Forward slashes resolve the same way: "../other/b.stn" from /forms/site gives
    // /forms/other/b.stn.
    EXPECT_EQ(stations.GetStation(2)->m_stationFile, "/forms/other/b.stn");
}

// The extras follow the station records as one int per station, in file order, not in id order.
TEST(StationTable, ExtrasFollowTheRecordOrder)
{
    const Bytes fixture = TwoStations();
    const Bytes extras = CRecordBuilder().Int(502).Int(-1);
    Bytes file = fixture;
    file.insert(file.end(), extras.begin(), extras.end());
    CStationList stations;
    LoadAt(file, [&](CArchive& ar) {
        stations.Serialize(ar);
        stations.SerializeStationExtras(ar);
    });
    // 502 is the first int, so it goes to the first station in the file, id 1; -1 goes to id 5.
    EXPECT_EQ(stations.GetStation(1)->m_tcpPort, 502);
    EXPECT_EQ(stations.GetStation(5)->m_tcpPort, -1);
    // Storing both parts must rebuild the file exactly, extras included.
    EXPECT_EQ(Hex(StoreWith([&](CArchive& ar) {
                  stations.Serialize(ar);
                  stations.SerializeStationExtras(ar);
              })),
              Hex(file));
    // Without the extras, reading them runs off the end of the bytes and must fail with endOfFile,
    // not leave the ports as they were.
    EXPECT_EQ(LoadCauseAt(fixture,
                          [&](CArchive& ar) {
                              stations.Serialize(ar);
                              stations.SerializeStationExtras(ar);
                          }),
              CArchiveException::endOfFile);
}

// The default station holds id 1, and ids 2 and 3 are added by hand, so the counter meets used ids
// at once.
TEST(StationTable, NextFreeIdSkipsUsedIdsAndNeverGivesZeroOrOne)
{
    CStationList stations;
    stations.CreateDefaultStation();
    for (DWORD id : {2u, 3u}) {
        auto* station = new CStation;
        station->m_id = id;
        ASSERT_TRUE(stations.Add(station));
    }
    // GetNextId only reads the counter; it does not advance it.
    EXPECT_EQ(stations.GetNextId(), 2u);
    // From 2, the counter moves to 3, which is taken, then to 4, which is free. The next call
    // gives 5.
    EXPECT_EQ(stations.NextFreeId(), 4u);
    EXPECT_EQ(stations.NextFreeId(), 5u);
    // Past the last id the counter starts again at 2, and 2 and 3 are taken.
    stations.SetNextId(0xFFFFFFFD);
    // From 0xFFFFFFFD the counter advances to 0xFFFFFFFE, which is free.
    EXPECT_EQ(stations.NextFreeId(), 0xFFFFFFFEu);
    // 0xFFFFFFFF is not handed out either. After the wrap, 2 and 3 are taken, and 4 is free again
    // because NextFreeId reserves no station.
    EXPECT_EQ(stations.NextFreeId(), 4u);
    // A second default station is refused.
    EXPECT_EQ(stations.CreateDefaultStation(), nullptr);
}

// AddStation finds a station by name without regard to case, or creates one; the mask decides
// which address fields it writes.
TEST(StationTable, AddStationSetsOnlyWhatTheMaskNames)
{
    CStationList stations;
    // With a mask of 0 the new station ignores 9, 8 and 0x4321.
    CStation* s = stations.AddStation("Level", "/forms/a.stn", 9, 8, 0x4321, 0);
    EXPECT_EQ(s->m_id, 3u); // the counter starts at 2 and advances first
    EXPECT_EQ(s->m_slaveAddress, 0);
    EXPECT_EQ(s->m_secondAddress, 0);
    EXPECT_EQ(s->m_addressWord, 0u);
    EXPECT_EQ(s->m_flags, 0u);
    EXPECT_EQ(s->m_stationFile, "/forms/a.stn");

    // "LEVEL" matches "Level", so the same station is returned and only the slave address changes;
    // the flags take the mask.
    EXPECT_EQ(stations.AddStation("LEVEL", "/other.stn", 5, 8, 0x4321, kStationSlaveAddressSet), s);
    EXPECT_EQ(s->m_slaveAddress, 5);
    EXPECT_EQ(s->m_secondAddress, 0);
    EXPECT_EQ(s->m_flags, kStationSlaveAddressSet);
    EXPECT_EQ(s->m_stationFile, "/forms/a.stn"); // only a new station takes the file

    // The masks add up: after the three bits have been given, the flags read 7, and the given
    // slave address of 0 is not applied because its bit is not in this mask.
    stations.AddStation("level", "", 0, 8, 0xFEDC, kStationSecondAddressSet | kStationAddressWordSet);
    EXPECT_EQ(s->m_secondAddress, 8);
    EXPECT_EQ(s->m_addressWord, 0xFEDCu);
    EXPECT_EQ(s->m_flags, 7u);
    EXPECT_EQ(stations.GetCount(), 1);
    EXPECT_EQ(stations.FindByName("LeVeL"), s);
    EXPECT_EQ(stations.FindByName("Levels"), nullptr);
}

// The flags of the station asked decide which fields are left out of the comparison; the cases pin
// each pairing.
TEST(Station, IsSameStationComparesWhatTheFlagsLeaveOpen)
{
    CStation base;
    base.m_name = "Plant";
    base.m_stationFile = "/f/a.stn";
    base.m_slaveAddress = 1;
    base.m_secondAddress = 2;
    base.m_addressWord = 3;
    base.m_tcpPort = 502;
    const struct
    {
        const char* name;
        DWORD flags; // of the station asked
        void (*change)(CStation&);
        bool same;
    } cases[] = {
        {"a copy", 0, [](CStation&) {}, true},
        {"name in another case", 0, [](CStation& s) { s.m_name = "PLANT"; }, false},
        {"another station file", 0, [](CStation& s) { s.m_stationFile = "/f/b.stn"; }, false},
        {"another slave address", 0, [](CStation& s) { s.m_slaveAddress = 9; }, false},
        {"another slave address, slave set", kStationSlaveAddressSet,
         [](CStation& s) { s.m_slaveAddress = 9; }, true},
        {"another second address, slave set", kStationSlaveAddressSet,
         [](CStation& s) { s.m_secondAddress = 9; }, true},
        {"another second address, second set", kStationSecondAddressSet,
         [](CStation& s) { s.m_secondAddress = 9; }, false},
        {"another address word", 0, [](CStation& s) { s.m_addressWord = 9; }, false},
        {"another TCP port", 0, [](CStation& s) { s.m_tcpPort = 9; }, false},
        {"another port, word set", kStationAddressWordSet, [](CStation& s) { s.m_tcpPort = 9; }, true},
        {"another device type, all set", 7, [](CStation& s) { s.m_deviceType = 1; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the asked copy gets the flags; the other copy keeps base's flags and differs in one
        // field.
        CStation asked(base);
        asked.m_flags = c.flags;
        CStation other(base);
        c.change(other);
        EXPECT_EQ(asked.IsSameStation(other), c.same);
    }
}

TEST(Station, InterfaceSlotsThroughTheirTables)
{
    CStation station;
    station.m_id = 7;
    station.m_name = "Plant";
    station.m_stationFile = "/f/a.stn";
    station.m_slaveAddress = 200;
    station.m_secondAddress = 0x81;
    station.m_addressWord = 0xFFFF;
    station.m_flags = 5;

    // The interface returned is released further down, so InterfaceOf hands over a reference.
    IStation* is = InterfaceOf<IStation>(station);
    ASSERT_NE(is, nullptr);
    BSTR text = nullptr;
    LONG value = 0;
    ASSERT_EQ(is->GetName(&text), S_OK);
    EXPECT_EQ(TakeText(text), "Plant");
    const struct
    {
        HRESULT (IStation::*get)(LONG*);
        LONG expected;
    } gets[] = {
        {&IStation::GetSlaveAddress, 200},
        {&IStation::GetSecondAddress, 0x81},
        {&IStation::GetAddressWord, 0xFFFF},
        {&IStation::GetFlags, 5},
        {&IStation::GetId, 7},
    };
    // Walking member pointers reaches each getter slot through the interface's table.
    for (const auto& g : gets) {
        EXPECT_EQ((is->*g.get)(&value), S_OK);
        EXPECT_EQ(value, g.expected);
    }
    ASSERT_EQ(is->GetStationFile(&text), S_OK);
    EXPECT_EQ(TakeText(text), "/f/a.stn");
    // The reserved and unsupported slots must answer E_NOTIMPL instead of failing in another way.
    EXPECT_EQ(is->Reserved4(&value), E_NOTIMPL);
    EXPECT_EQ(is->Reserved5(&value), E_NOTIMPL);
    EXPECT_EQ(is->HasTag(nullptr, 1, &value), E_NOTIMPL);
    IUnknown* tag = nullptr;
    EXPECT_EQ(is->GetTag(1, &tag), E_NOTIMPL);
    EXPECT_EQ(is->Reserved8(&value), E_NOTIMPL);
    for (auto reserved : {&IStation::Reserved16, &IStation::Reserved17, &IStation::Reserved18,
                          &IStation::Reserved19, &IStation::Reserved20})
        EXPECT_EQ((is->*reserved)(1), E_NOTIMPL);

    BSTR name = BstrFromUtf8("Stätion");
    EXPECT_EQ(is->SetName(name), S_OK);
    SysFreeString(name);
    EXPECT_EQ(station.m_name, "Stätion");
    // Only the low byte is kept: 0x1FF gives 0xFF, and 0x102 gives 2.
    EXPECT_EQ(is->SetSlaveAddress(0x1FF), S_OK);
    EXPECT_EQ(station.m_slaveAddress, 0xFF);
    EXPECT_EQ(is->SetSecondAddress(0x102), S_OK);
    EXPECT_EQ(station.m_secondAddress, 2);
    // All 16 bits of the address word are kept (a unit address above 0xFF stays whole).
    EXPECT_EQ(is->SetAddressWord(0x1234), S_OK);
    EXPECT_EQ(station.m_addressWord, 0x1234u);
    // 0x71234 keeps its low 16 bits, 0x1234.
    EXPECT_EQ(is->SetAddressWord(0x71234), S_OK);
    EXPECT_EQ(station.m_addressWord, 0x1234u);
    EXPECT_EQ(is->SetFlags(2), S_OK);
    EXPECT_EQ(station.m_flags, 2u);
    BSTR path = BstrFromUtf8("/g/b.stn");
    EXPECT_EQ(is->SetStationFile(path), S_OK);
    SysFreeString(path);
    EXPECT_EQ(station.m_stationFile, "/g/b.stn");
    is->Release();

    IStationPortNumbers* ports = InterfaceOf<IStationPortNumbers>(station);
    ASSERT_NE(ports, nullptr);
    EXPECT_EQ(ports->GetTcpPort(&value), S_OK);
    // The port reads -1 when it was never set.
    EXPECT_EQ(value, -1);
    EXPECT_EQ(ports->SetTcpPort(8080), S_OK);
    EXPECT_EQ(station.m_tcpPort, 8080);
    for (auto reserved : {&IStationPortNumbers::Reserved3, &IStationPortNumbers::Reserved4,
                          &IStationPortNumbers::Reserved6, &IStationPortNumbers::Reserved7})
        EXPECT_EQ((ports->*reserved)(&value), E_NOTIMPL);
    for (auto reserved : {&IStationPortNumbers::Reserved9, &IStationPortNumbers::Reserved10,
                          &IStationPortNumbers::Reserved11, &IStationPortNumbers::Reserved12})
        EXPECT_EQ((ports->*reserved)(1), E_NOTIMPL);
    ports->Release();

    IProperty* property = InterfaceOf<IProperty>(station);
    ASSERT_NE(property, nullptr);
    VARIANT v;
    VariantInit(&v);
    BSTR deviceType = BstrFromUtf8("devicetype");
    EXPECT_EQ(property->GetProperty(deviceType, &v), S_OK);
    EXPECT_EQ(V_VT(&v), VT_I4);
    EXPECT_EQ(V_I4(&v), 1280);
    // A null result pointer is refused with E_POINTER before any lookup.
    EXPECT_EQ(property->GetProperty(deviceType, nullptr), E_POINTER);
    EXPECT_EQ(property->SetProperty(deviceType, v), E_NOTIMPL);
    SysFreeString(deviceType);
    BSTR other = BstrFromUtf8("Device");
    V_I4(&v) = 99;
    // An unknown name gives E_INVALIDARG and must not touch the VARIANT passed in.
    EXPECT_EQ(property->GetProperty(other, &v), E_INVALIDARG);
    EXPECT_EQ(V_I4(&v), 99); // left alone
    SysFreeString(other);
    property->Release();

    // Every interface leads to the same object, and the dispatch interface is the object's own.
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(station.ExternalQueryInterface(IID_IStationDispatch, reinterpret_cast<void**>(&dispatch)),
              S_OK);
    EXPECT_EQ(dispatch, station.GetIDispatch(FALSE));
    dispatch->Release();
    IStation* again = InterfaceOf<IStation>(station);
    again->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    station.ExternalQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    EXPECT_EQ(a, b);
    a->Release();
    b->Release();
    again->Release();
    // Each interface taken above was released, so only the object's own reference is left.
    EXPECT_EQ(station.RefCount(), 1);
}

// Kept at file scope so that a lambda without captures can serve as the listener and still record
// the station it was called with.
CStation* s_changed = nullptr;

TEST(Station, ScriptPropertiesAndTheSlaveAddressListener)
{
    CStation station;
    station.m_name = "Plant";
    station.m_slaveAddress = 4;
    IDispatch* dispatch = station.GetIDispatch(FALSE);
    VARIANT result;
    VariantInit(&result);
    // The "Id" property reads the slave address, 4, and not m_id.
    ASSERT_EQ(InvokeByName(dispatch, "Name", DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(TakeText(result.bstrVal), "Plant");
    VariantInit(&result);
    ASSERT_EQ(InvokeByName(dispatch, "Id", DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(V_I4(&result), 4);

    CStation::SetSlaveAddressListener([](CStation& changed) { s_changed = &changed; });
    VARIANT arg;
    VariantInit(&arg);
    V_VT(&arg) = VT_I4;
    V_I4(&arg) = 0x1FE;
    // Putting 0x1FE keeps the low byte, 0xFE, and calls the listener with this station.
    EXPECT_EQ(InvokeByName(dispatch, "Id", DISPATCH_PROPERTYPUT, {&arg, 1}, nullptr), S_OK);
    // The listener is shared by all stations, so it is cleared before the checks, and later
    // stations do not call into this test.
    CStation::SetSlaveAddressListener(nullptr);
    EXPECT_EQ(station.m_slaveAddress, 0xFE);
    EXPECT_EQ(s_changed, &station);

    V_VT(&arg) = VT_BSTR;
    arg.bstrVal = BstrFromUtf8("Renamed");
    EXPECT_EQ(InvokeByName(dispatch, "Name", DISPATCH_PROPERTYPUT, {&arg, 1}, nullptr), S_OK);
    // VariantClear frees the BSTR made for the argument.
    VariantClear(&arg);
    EXPECT_EQ(station.m_name, "Renamed");
}

// RemoveAll and the list's destruction drop the list's hold, while the interface taken here keeps
// the station alive.
TEST(StationTable, ReleasesAStationAControlStillHolds)
{
    IStation* held = nullptr;
    {
        CStationList stations;
        CStation* station = stations.AddStation("Plant", "", 3, 0, 0, kStationSlaveAddressSet);
        held = InterfaceOf<IStation>(*station);
        stations.RemoveAll();
        EXPECT_EQ(stations.GetCount(), 0);
    }
    // The table is gone; the station lives on for the control that holds it.
    LONG address = 0;
    EXPECT_EQ(held->GetSlaveAddress(&address), S_OK);
    EXPECT_EQ(address, 3);
    // Release returning 0 shows this was the last reference, so the station is freed here and not
    // earlier.
    EXPECT_EQ(held->Release(), 0u);
}

// The copy must hold new station objects with equal contents, and carry the list's id counter as
// well.
TEST(StationTable, CopiesCarryEveryMember)
{
    CStationList stations;
    CStation* s = stations.AddStation("Plant", "/f/a.stn", 1, 2, 3, 7);
    s->m_tcpPort = 502;
    stations.SetNextId(40);
    CStationList copy(stations);
    EXPECT_EQ(copy.GetNextId(), 40u);
    CStation* c = copy.GetStation(s->m_id);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, s);
    // IsSameStation uses c's flags, 7, so the check relies on the copied members compared under
    // those flags, with the flags and port checked on their own below.
    EXPECT_TRUE(c->IsSameStation(*s));
    EXPECT_EQ(c->m_flags, 7u);
    EXPECT_EQ(c->m_tcpPort, 502);
}

} // namespace
