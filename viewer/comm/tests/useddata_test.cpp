// Used addresses and databases: their records in field order, the lists with the framework's
// counts, the refusal of an equal element, and the two interfaces through their slots.
#include "commtest.h"

namespace {

// Writes an address record's fields in the order the loader reads them; value5 is not among them,
// so it loads as 0.
CRecordBuilder& UsedAddressFields(CRecordBuilder& b, std::string_view station, LONG address, LONG count,
                                  LONG value2, LONG value4, LONG value6, std::string_view second)
{
    return b.String(station).Int(address).Int(count).Int(value2).Int(value4).Int(value6).String(second);
}

TEST(UsedData, ListsLoadTheRecordsAndStoreTheSameBytes)
{
    CRecordBuilder b;
    // The list's count is a WORD; the list class and element class take indices 1 and 2, and the
    // first element becomes object 3.
    b.NewClass(1, "CUsedAddressesList").Word(2).NewClass(1, "CUsedAddress"); // classes 1, 2; object 3
    UsedAddressFields(b, "Plant", 0x1000, 8, 2, 4, 6, "Second");
    // 0x8002 refers back to class 2, CUsedAddress, and this second element becomes object 4.
    b.Word(0x8002);
    UsedAddressFields(b, "Pump", -1, 1, 0, 0, -1, "");
    // Numbering carries on across both lists because one archive holds them: 5 and 6 for the
    // classes, 7 for the database.
    b.NewClass(1, "CUsedDatabasesList").Word(1).NewClass(1, "CUsedDatabase"); // classes 5, 6; object 7
    // The database record holds value2, value3, value1 and then the name, so 20, 30 and 10 load as
    // value2, value3 and value1.
    b.Int(20).Int(30).Int(10).String("Alarms");
    const Bytes fixture = b;

    CUsedAddressesList addresses;
    CUsedDatabasesList databases;
    auto load = [&](CArchive& ar) {
        addresses.Serialize(ar);
        databases.Serialize(ar);
    };
    LoadAt(fixture, load);
    ASSERT_EQ(addresses.GetCount(), 2);
    const CUsedAddress* first = addresses.GetAt(0);
    EXPECT_EQ(first->m_stationText, "Plant");
    EXPECT_EQ(first->m_address, 0x1000);
    EXPECT_EQ(first->m_count, 8);
    EXPECT_EQ(first->m_value2, 2);
    EXPECT_EQ(first->m_value4, 4);
    EXPECT_EQ(first->m_value5, 0);
    EXPECT_EQ(first->m_value6, 6);
    EXPECT_EQ(first->m_secondText, "Second");
    ASSERT_EQ(databases.GetCount(), 1);
    const CUsedDatabase* db = databases.GetAt(0);
    EXPECT_EQ(db->m_value1, 10);
    EXPECT_EQ(db->m_value2, 20);
    EXPECT_EQ(db->m_value3, 30);
    EXPECT_EQ(db->m_name, "Alarms");

    EXPECT_EQ(Hex(StoreWith([&](CArchive& ar) {
                  addresses.Serialize(ar);
                  databases.Serialize(ar);
              })),
              Hex(fixture));
    // Fresh lists for each shortened copy, so no attempt can leave elements behind for the next
    // one.
    ExpectCutsEndInEndOfFile(fixture, [](CArchive& ar) {
        CUsedAddressesList a;
        CUsedDatabasesList d;
        a.Serialize(ar);
        d.Serialize(ar);
    });
}

TEST(UsedData, LoadingAppendsAndRefusesWhatCouldBeReleasedTwice)
{
    const struct
    {
        const char* name;
        Bytes bytes;
        int cause;
    } cases[] = {
        // The framework's long count form, far beyond the records.
        {"a count without records",
         CRecordBuilder().NewClass(1, "CUsedAddressesList").Word(0xFFFF).Dword(0x10000),
         CArchiveException::endOfFile},
        {"a null element", CRecordBuilder().NewClass(1, "CUsedAddressesList").Word(1).Word(0),
         CArchiveException::badIndex},
        {"an element given twice",
         [] {
             CRecordBuilder b;
             b.NewClass(1, "CUsedAddressesList").Word(2).NewClass(1, "CUsedAddress");
             UsedAddressFields(b, "Plant", 1, 1, 0, 0, -1, "");
             // 3 refers back to object 3, the element just loaded; taking it again would put one
             // object into the list twice.
             return Bytes(b.Word(3));
         }(),
         CArchiveException::badIndex},
        {"a database where an address stands",
         CRecordBuilder().NewClass(1, "CUsedAddressesList").Word(1).NewClass(1, "CUsedDatabase"),
         CArchiveException::badClass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUsedAddressesList list;
        EXPECT_EQ(LoadCauseAt(c.bytes, [&](CArchive& ar) { list.Serialize(ar); }), c.cause);
    }

    CRecordBuilder one;
    one.NewClass(1, "CUsedAddressesList").Word(1).NewClass(1, "CUsedAddress");
    UsedAddressFields(one, "Plant", 1, 1, 0, 0, -1, "");
    CUsedAddressesList list;
    auto* own = new CUsedAddress;
    list.Add(own);
    // The creator's reference is dropped; the list still holds the element through its own.
    own->ExternalRelease();
    // Loading appends: the element added beforehand stays and the loaded one follows it.
    LoadAt(one, [&](CArchive& ar) { list.Serialize(ar); });
    EXPECT_EQ(list.GetCount(), 2);
}

TEST(UsedData, AnEqualElementIsRefused)
{
    CUsedAddressesList addresses;
    auto* a = new CUsedAddress;
    a->m_stationText = "Plant";
    a->m_secondText = "Level";
    // Add answers whether the element was taken into the list.
    EXPECT_TRUE(addresses.Add(a));
    auto* b = new CUsedAddress;
    b->m_stationText = "PLANT";
    b->m_secondText = "level";
    EXPECT_FALSE(addresses.Add(b)); // equal but for the letter case
    // A difference in value5 alone makes the two unequal, so b is taken this time.
    b->m_value5 = 1;
    EXPECT_TRUE(addresses.Add(b));
    EXPECT_EQ(addresses.GetCount(), 2);
    // The list holds its own reference: the creators' go, the elements stay.
    a->ExternalRelease();
    b->ExternalRelease();
    EXPECT_EQ(addresses.GetAt(0)->m_stationText, "Plant");

    CUsedDatabasesList databases;
    auto* d = new CUsedDatabase;
    d->m_name = "Alarms";
    d->m_value1 = 1;
    auto* e = new CUsedDatabase;
    e->m_name = "ALARMS";
    e->m_value1 = 1;
    EXPECT_TRUE(databases.Add(d));
    // Names equal but for the case, with equal values, so e is refused until value3 sets it apart.
    EXPECT_FALSE(databases.Add(e));
    e->m_value3 = 3;
    EXPECT_TRUE(databases.Add(e));
    d->ExternalRelease();
    e->ExternalRelease();
    // RemoveAll drops the list's references and leaves it empty.
    databases.RemoveAll();
    EXPECT_EQ(databases.GetCount(), 0);
}

TEST(UsedData, InterfaceSlotsThroughTheirTables)
{
    CUsedAddress address;
    address.m_stationText = "Plant";
    address.m_secondText = "Second";
    address.m_address = 0x100;
    address.m_value2 = 2;
    address.m_count = 3;
    address.m_value4 = 4;
    address.m_value5 = 5;
    address.m_value6 = 6;
    auto* ia = InterfaceOf<UsedQuorixData::IUsedAddress>(address);
    BSTR text = nullptr;
    EXPECT_EQ(ia->GetSecondText(&text), S_OK);
    EXPECT_EQ(TakeText(text), "Second");
    EXPECT_EQ(ia->GetStationText(&text), S_OK);
    EXPECT_EQ(TakeText(text), "Plant");
    // Each getter slot paired with the field value it should return, called in turn through the
    // member pointers.
    const struct
    {
        HRESULT (UsedQuorixData::IUsedAddress::*get)(LONG*);
        LONG expected;
    } gets[] = {
        {&UsedQuorixData::IUsedAddress::GetValue6, 6}, {&UsedQuorixData::IUsedAddress::GetAddress, 0x100},
        {&UsedQuorixData::IUsedAddress::GetValue2, 2}, {&UsedQuorixData::IUsedAddress::GetCount, 3},
        {&UsedQuorixData::IUsedAddress::GetValue4, 4}, {&UsedQuorixData::IUsedAddress::GetValue5, 5},
    };
    LONG value = 0;
    for (const auto& g : gets) {
        EXPECT_EQ((ia->*g.get)(&value), S_OK);
        EXPECT_EQ(value, g.expected);
    }
    ia->Release();

    CUsedDatabase database;
    database.m_name = "Alarms";
    database.m_value1 = 1;
    database.m_value2 = 2;
    database.m_value3 = 3;
    auto* id = InterfaceOf<UsedQuorixData::IUsedDataBase>(database);
    EXPECT_EQ(id->GetText(&text), S_OK);
    EXPECT_EQ(TakeText(text), ""); // always empty
    EXPECT_EQ(id->GetNumber(&value), S_OK);
    EXPECT_EQ(value, 0); // always 0
    EXPECT_EQ(id->GetValue2(&value), S_OK);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(id->GetValue3(&value), S_OK);
    EXPECT_EQ(value, 3);
    id->Release();
    // Every interface pointer handed out was released, so the count is back to the object's own
    // single reference.
    EXPECT_EQ(database.RefCount(), 1);
}

} // namespace
