// The modem manager's lists and its telephony thread, and the modem pool, against simulated
// modems.
#include "modemsupport.h"

#include "modempool.h"

#include <atomic>
#include <thread>

using namespace pstest;
using namespace std::chrono_literals;

namespace {

class ModemPoolTest : public ModemFixture
{
protected:
    // The base fixture's modem goes in first, so m_sims[i] is line i+1 and, as the manager test
    // shows, device id i; DialledOn's answers follow that numbering.
    void SetUp() override
    {
        ModemFixture::SetUp();
        m_sims.push_back(m_sim);
        m_sims.push_back(m_rig.AddModem(2, "Line modem B"));
        m_sims.push_back(m_rig.AddModem(3, "Line modem C"));
        // Checked after the push_backs: a failed AddModem gives nullptr, and a fatal failure here
        // ends SetUp so the test body is skipped.
        ASSERT_NE(m_sims[1], nullptr);
        ASSERT_NE(m_sims[2], nullptr);
    }
    // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
    // returning void; on failure the returned pointer stays null.
    CComPtr<IModemPool> MakePool()
    {
        CComPtr<IModemPool> pool;
        EXPECT_EQ(CreateComObject<portshare::CModemPool>(IID_IModemPool, reinterpret_cast<void**>(&pool)),
                  S_OK);
        return pool;
    }
    // Which simulated modem a number was dialled on: 0, 1, 2, or -1.
    int DialledOn(const std::string& number)
    {
        for (size_t i = 0; i < m_sims.size(); ++i) {
            if (m_sims[i]->LastDialled() == number)
                return int(i);
        }
        return -1;
    }

    // Filled only in SetUp, indexed as above.
    std::vector<unitsim::CSimModem*> m_sims;
};

TEST_F(ModemPoolTest, DialsGoRoundTheModemsAndPassOverABusyOne)
{
    CComPtr<IModemPool> pool = MakePool();
    std::vector<CComPtr<IModem>> modems(3);
    std::vector<CComPtr<CEventLog>> logs(3);
    for (LONG i = 0; i < 3; ++i) {
        ASSERT_EQ(pool->CreateModem(i + 1, nullptr, 0, &modems[i]), S_OK);
        ASSERT_EQ(CreateComObject<CEventLog>(IID_IModemEvents, reinterpret_cast<void**>(&logs[i])), S_OK);
        ASSERT_EQ(modems[i]->Advise(logs[i], 0), S_OK);
    }
    // None busy: the second, the third, the first, and the second again.
    const int order[] = {1, 2, 0, 1};
    for (int round = 0; round < 4; ++round) {
        const std::string number = "01" + std::to_string(round);
        CComPtr<IModem> used;
        CBstr text(number);
        ASSERT_EQ(pool->Dial(text, &used), S_OK);
        EXPECT_EQ(used.Get(), modems[order[round]].Get()) << round;
        ASSERT_TRUE(logs[order[round]]->WaitFor("Connected port incoming=0"));
        EXPECT_EQ(DialledOn(number), order[round]);
        // Each call is hung up so every modem is free again for the next round.
        HangUp(used, *logs[order[round]]);
    }
    // The third modem is in a call of its own: the pool passes over it.
    ASSERT_TRUE(Dial(modems[2], "0999"));
    ASSERT_TRUE(logs[2]->WaitFor("Connected port incoming=0"));
    CComPtr<IModem> first;
    CBstr other("0555");
    // The last round used modem 1, so the search starts at 2; modem 2 is busy, so it passes on to
    // 0.
    ASSERT_EQ(pool->Dial(other, &first), S_OK);
    EXPECT_EQ(first.Get(), modems[0].Get());
    CComPtr<IModem> second;
    // Modem 0 now has its own dial under way, so the same number goes to modem 1.
    ASSERT_EQ(pool->Dial(other, &second), S_OK);
    EXPECT_EQ(second.Get(), modems[1].Get());
    // All three busy.
    CComPtr<IModem> none;
    // With every modem busy the dial fails and the output stays null.
    EXPECT_EQ(pool->Dial(other, &none), E_FAIL);
    EXPECT_FALSE(none);
    // Modems 0 and 1 were dialled without waiting, so each connection is awaited before it is hung
    // up.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(logs[i]->WaitFor("Connected port incoming=0"));
        HangUp(modems[i], *logs[i]);
    }
}

TEST_F(ModemPoolTest, OneModemPerLineWhetherMadeByIdOrByName)
{
    CComPtr<IModemPool> pool = MakePool();
    CComPtr<IModem> none;
    CBstr number("0123");
    EXPECT_EQ(pool->Dial(number, &none), E_FAIL) << "an empty pool";
    EXPECT_FALSE(none);

    CComPtr<IModem> a;
    CComPtr<IModem> b;
    CBstr nameA("Line modem A");
    CBstr nameB("Line modem B");
    ASSERT_EQ(pool->CreateModem(0, nameA, 0, &a), S_OK);
    // Two modems made by name are two modems.
    ASSERT_EQ(pool->CreateModem(0, nameB, 0, &b), S_OK);
    CComPtr<IModem> again;
    // A second modem on the same line is refused whether it is asked for by name or, below, by its
    // id.
    EXPECT_EQ(pool->CreateModem(0, nameA, 0, &again), E_INVALIDARG);
    EXPECT_FALSE(again);
    EXPECT_EQ(pool->CreateModem(1, nullptr, 0, &again), E_INVALIDARG) << "line 1 by id is modem A";
    // An unknown id is a different error from a duplicate, and still leaves the output null.
    EXPECT_EQ(pool->CreateModem(9, nullptr, 0, &again), E_MODEMNOTFOUND);
    EXPECT_FALSE(again);

    CComPtr<CEventLog> log;
    // A modem made outside the pool is not one of its members, so removing it is refused.
    CComPtr<IModem> foreign = MakeModem(3, log);
    EXPECT_EQ(pool->RemoveModem(foreign), E_INVALIDARG);
    EXPECT_EQ(pool->RemoveModem(a), S_OK);
    // Removal is not idempotent: a second removal of the same modem is refused.
    EXPECT_EQ(pool->RemoveModem(a), E_INVALIDARG);
    // The modem lives on with its client; the pool has only B now.
    LONG device = -1;
    EXPECT_EQ(a->GetDeviceId(&device), S_OK);
    CComPtr<IModem> used;
    // Only B is left, so the dial must go to it.
    ASSERT_EQ(pool->Dial(number, &used), S_OK);
    EXPECT_EQ(used.Get(), b.Get());
    EXPECT_EQ(used->Hangup(), S_OK);
    // The drop after Hangup runs asynchronously, so the test waits for the simulated line to leave
    // its call.
    EXPECT_TRUE(m_sims[1]->WaitFor([&] { return !m_sims[1]->InCall(); }, 5s));
}

TEST_F(ModemPoolTest, APoolUsedFromSeveralThreadsStaysWhole)
{
    CComPtr<IModemPool> pool = MakePool();
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> changers;
    // One thread per line id: since no other thread touches that id, each create must find the
    // line absent and each remove must find it present; any other answer counts as a failure.
    for (LONG id = 1; id <= 3; ++id) {
        changers.emplace_back([&, id] {
            for (int i = 0; i < 15; ++i) {
                CComPtr<IModem> modem;
                if (pool->CreateModem(id, nullptr, 0, &modem) != S_OK || pool->RemoveModem(modem) != S_OK)
                    ++failures;
            }
        });
    }
    std::thread dialler([&] {
        // A number no modem takes: every dial walks the whole pool and fails.
        CBstr refused("12;H");
        // Keeps dialling while the lists change under it, and stops only once every changer has
        // joined.
        while (!stop) {
            CComPtr<IModem> used;
            if (pool->Dial(refused, &used) != E_FAIL)
                ++failures;
        }
    });
    for (std::thread& t : changers)
        t.join();
    stop = true;
    dialler.join();
    EXPECT_EQ(failures, 0);
    CComPtr<IModem> none;
    CBstr number("0123");
    // Every create was paired with a remove, so the pool ends empty.
    EXPECT_EQ(pool->Dial(number, &none), E_FAIL) << "every modem was removed";
}

TEST_F(ModemPoolTest, TheManagerListsModemsAndCreatesWhatItsHelpTextsSay)
{
    CComPtr<IModemManager> manager;
    ASSERT_EQ(
        CreateComObject<portshare::CComModemManager>(IID_IModemManager, reinterpret_cast<void**>(&manager)),
        S_OK);
    LONG count = 0;
    MODEMENTRY* modems = nullptr;
    ASSERT_EQ(manager->GetModemsList(&count, &modems), S_OK);
    ASSERT_EQ(count, 3);
    const char* names[] = {"Line modem A", "Line modem B", "Line modem C"};
    for (LONG i = 0; i < count; ++i) {
        // Entries come in permanent-id order, 1 to 3.
        EXPECT_EQ(modems[i].dwPermanentId, i + 1);
        EXPECT_EQ(Utf8FromBstr(modems[i].bsName), names[i]);
        // The caller owns what it gets back: each name is freed with SysFreeString and the array
        // with CoTaskMemFree.
        SysFreeString(modems[i].bsName);
    }
    CoTaskMemFree(modems);

    BSTR name = nullptr;
    BSTR port = nullptr;
    ASSERT_EQ(manager->GetModemInfo(2, &name, &port), S_OK);
    EXPECT_EQ(Utf8FromBstr(name), "Line modem B");
    EXPECT_EQ(Utf8FromBstr(port), m_rig.LinkOf(2));
    SysFreeString(name);
    SysFreeString(port);
    // An unknown id is not an error but S_FALSE, with both outputs null.
    EXPECT_EQ(manager->GetModemInfo(9, &name, &port), S_FALSE);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(port, nullptr);

    // Created, with the output written, or failed with it null.
    CComPtr<IModem> modem;
    ASSERT_EQ(manager->CreateModem(3, nullptr, 0, &modem), S_OK);
    ASSERT_TRUE(modem);
    LONG device = -1;
    EXPECT_EQ(modem->GetDeviceId(&device), S_OK);
    EXPECT_EQ(device, 2);
    CComPtr<IModem> missing;
    EXPECT_EQ(manager->CreateModem(9, nullptr, 0, &missing), E_MODEMNOTFOUND);
    EXPECT_FALSE(missing);
    CComPtr<IModemPool> pool;
    ASSERT_EQ(manager->CreateModemPool(&pool), S_OK);
    ASSERT_TRUE(pool);
    CComPtr<IModem> pooled;
    EXPECT_EQ(pool->CreateModem(1, nullptr, 0, &pooled), S_OK);
}

TEST_F(ModemPoolTest, CountriesAndTheUsersCountry)
{
    CComPtr<IModemManager> manager;
    ASSERT_EQ(
        CreateComObject<portshare::CComModemManager>(IID_IModemManager, reinterpret_cast<void**>(&manager)),
        S_OK);
    LONG count = 0;
    COUNTRYENTRY* countries = nullptr;
    ASSERT_EQ(manager->GetCountryList(&count, &countries), S_OK);
    // Only a lower bound is checked, so the test holds however long the platform's list is.
    ASSERT_GT(count, 200);
    bool france = false;
    for (LONG i = 0; i < count; ++i) {
        france = france || (countries[i].dwId == 250 && countries[i].dwCode == 33 &&
                            Utf8FromBstr(countries[i].bsName) == "France");
        SysFreeString(countries[i].bsName);
    }
    CoTaskMemFree(countries);
    EXPECT_TRUE(france);

    COUNTRYENTRY entry{};
    ASSERT_EQ(manager->GetCountryInfo(826, &entry), S_OK);
    EXPECT_EQ(entry.dwCode, 44);
    EXPECT_EQ(Utf8FromBstr(entry.bsName), "United Kingdom");
    SysFreeString(entry.bsName);
    // An unknown country fails and clears the entry rather than leaving the earlier UK data in it.
    EXPECT_EQ(manager->GetCountryInfo(9999, &entry), E_INVALIDARG);
    EXPECT_EQ(entry.dwId, 0);
    EXPECT_EQ(entry.bsName, nullptr);

    struct CCase
    {
        const char* code;
        LONG id;
    };
    // By the location's dialling code; a code several countries share gives the one it is
    // chiefly known for.
    for (const CCase c : {CCase{"33", 250}, CCase{"1", 840}, CCase{"7", 643}}) {
        ASSERT_TRUE(m_rig.SetLocation({{"CountryCode", c.code}}));
        ASSERT_EQ(manager->GetCurrentCountry(&entry), S_OK) << c.code;
        EXPECT_EQ(entry.dwId, c.id) << c.code;
        SysFreeString(entry.bsName);
    }
}

// The manager is a process-wide singleton; the injected source fails only its first call, showing
// that a failed read is not cached.
TEST(ModemManager, ACountryListThatFailedOnceIsReadAgain)
{
    portshare::CModemManager& manager = portshare::ModemManager();
    int calls = 0;
    manager.SetCountrySource([&](DWORD id, DWORD version, LPLINECOUNTRYLIST list) -> LONG {
        if (++calls == 1)
            return LINEERR_OPERATIONFAILED;
        return lineGetCountryA(id, version, list);
    });
    LONG count = -1;
    COUNTRYENTRY* countries = nullptr;
    EXPECT_EQ(manager.GetCountryList(&count, &countries), E_FAIL);
    // On failure the outputs are reset to zero and null, not left as the caller set them.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(countries, nullptr);
    ASSERT_EQ(manager.GetCountryList(&count, &countries), S_OK);
    EXPECT_GT(count, 200);
    for (LONG i = 0; i < count; ++i)
        SysFreeString(countries[i].bsName);
    CoTaskMemFree(countries);
    // Removes the injected source, since the manager outlives this test.
    manager.SetCountrySource(nullptr);
}

TEST(ModemManager, TheThreadRunsWhileObjectsLiveEvenWhenTheyComeAndGoAtOnce)
{
    // An empty modem store, so the list below must come back empty.
    qxtesting::CModemRig rig; // a store with no modems
    portshare::CModemManager& manager = portshare::ModemManager();
    // No thread runs before the first object exists.
    ASSERT_EQ(manager.ThreadId(), 0u);
    {
        CComPtr<IModemManager> one;
        ASSERT_EQ(
            CreateComObject<portshare::CComModemManager>(IID_IModemManager, reinterpret_cast<void**>(&one)),
            S_OK);
        EXPECT_NE(manager.ThreadId(), 0u);
        LONG count = -1;
        // Preset to a non-null pointer, so the test proves that an empty list writes null back.
        MODEMENTRY* modems = reinterpret_cast<MODEMENTRY*>(1);
        EXPECT_EQ(one->GetModemsList(&count, &modems), S_OK);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(modems, nullptr);
    }
    // Releasing the last object stops the thread and brings the use count to zero.
    EXPECT_EQ(manager.ThreadId(), 0u);
    EXPECT_EQ(manager.UseCount(), 0);

    // First users and last users racing: every object finds a running thread, and at the end
    // none is left.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Six threads each create and release an object 15 times, so first and last users overlap;
    // LineApp is read right after creation to check the thread is already up.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 15; ++i) {
                CComPtr<IModemManager> object;
                if (CreateComObject<portshare::CComModemManager>(IID_IModemManager,
                                                                 reinterpret_cast<void**>(&object)) != S_OK ||
                    manager.LineApp() == 0)
                    ++failures;
                LONG count = -1;
                MODEMENTRY* modems = nullptr;
                if (object && object->GetModemsList(&count, &modems) != S_OK)
                    ++failures;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Once every thread has joined, no object is left, so the thread must be gone.
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(manager.UseCount(), 0);
    EXPECT_EQ(manager.ThreadId(), 0u);
    CComPtr<IModemManager> later;
    ASSERT_EQ(
        CreateComObject<portshare::CComModemManager>(IID_IModemManager, reinterpret_cast<void**>(&later)),
        S_OK);
    // The thread starts again for a later user.
    EXPECT_NE(manager.LineApp(), 0u);
}

TEST_F(ModemPoolTest, AModemLetGoMidDialLeavesNothingBehind)
{
    // Three rounds, each releasing the modem while its call's messages are still pending.
    for (int round = 0; round < 3; ++round) {
        CComPtr<CEventLog> log;
        CComPtr<IModem> modem = MakeModem(1, log);
        ASSERT_TRUE(Dial(modem, "0123"));
        // Released while the telephony messages of its call are still on their way.
        modem->Unadvise();
        modem.Release();
    }
    // The call was dropped with the modem, the modems let go of the telephony thread (a slow
    // machine may still be closing their lines), and the modem is free for the next one.
    EXPECT_TRUE(m_sim->WaitFor([&] { return !m_sim->InCall(); }, 10s));
    // Polled rather than checked once, since lines may still be closing; ten seconds is the limit.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (portshare::ModemManager().UseCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(portshare::ModemManager().UseCount(), 0);
    CComPtr<CEventLog> log;
    CComPtr<IModem> modem = MakeModem(1, log);
    // A fresh modem on the same line must still be able to dial and connect.
    ASSERT_TRUE(Dial(modem, "0123"));
    EXPECT_TRUE(log->WaitFor("Connected port incoming=0")) << testing::PrintToString(log->Events());
    HangUp(modem, *log);
}

} // namespace
