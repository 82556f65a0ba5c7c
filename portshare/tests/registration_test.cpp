// Registration in the registry store, and creation by ProgID in a program that links only the
// component layer.
#include "support.h"

#include "multipellin.h"

#include "unitsim.h"

#include "com/objbase.h"
#include "registry/registry.h"

#include <gtest/gtest.h>

using namespace pstest;

namespace {

// Runs the registration program on the library, pointed at the given store through QX_REGISTRY_DIR
// so that it writes there. It returns Finish's status: 0 on success, 128 plus the signal if the
// program was killed, or -1 if it did not end in time.
int RunRegsvr(const std::string& store, bool unregister)
{
    std::vector<std::string> args;
    if (unregister)
        args.push_back("-u");
    args.push_back(PORTSHARE_LIBRARY);
    CProcess regsvr(PORTSHARE_REGSVR, args, {{"QX_REGISTRY_DIR", store}});
    return regsvr.Finish();
}

TEST(Registration, RoundTripAndCreationByProgId)
{
    CTempDir store;
    ASSERT_FALSE(store.Path().empty());
    // This process's own lookups below (CLSIDFromProgID, RegOpenKeyExA) must read the same store
    // the registration program writes. The variable is removed again at the end of the test.
    setenv("QX_REGISTRY_DIR", store.Path().c_str(), 1);
    ASSERT_EQ(RunRegsvr(store.Path(), false), 0);

    struct CCase
    {
        const char* progId;
        const CLSID* clsid;
    };
    // Each class is registered under a ProgID without a version and one ending in ".1". Both forms
    // must resolve to the same CLSID.
    const CCase cases[] = {
        {"MultiPellin.SerialPorts", &CLSID_SerialPorts},
        {"MultiPellin.SerialPorts.1", &CLSID_SerialPorts},
        {"MultiPellin.SerialPort", &CLSID_SerialPort},
        {"MultiPellin.SerialPort.1", &CLSID_SerialPort},
        {"MultiPellin.Modem", &CLSID_Modem},
        {"MultiPellin.Modem.1", &CLSID_Modem},
        {"MultiPellin.ModemPool", &CLSID_ModemPool},
        {"MultiPellin.ModemPool.1", &CLSID_ModemPool},
        {"MultiPellin.ModemManager", &CLSID_ModemManager},
        {"MultiPellin.ModemManager.1", &CLSID_ModemManager},
    };
    for (const CCase& c : cases) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(c.progId, &clsid), S_OK) << c.progId;
        EXPECT_TRUE(IsEqualGUID(clsid, *c.clsid)) << c.progId;
    }
    // Looking up a CLSID gives back the versioned ProgID, not the one without a version.
    EXPECT_EQ(ProgIdOfClsid(CLSID_SerialPorts), "MultiPellin.SerialPorts.1");
    struct CModel
    {
        const CLSID* clsid;
        const char* model;
    };
    for (const CModel& m : {CModel{&CLSID_SerialPorts, "Both"}, CModel{&CLSID_Modem, "Both"},
                            CModel{&CLSID_ModemPool, "Free"}, CModel{&CLSID_ModemManager, "Free"}}) {
        const std::string key = "CLSID\\" + GuidToString(*m.clsid) + "\\InprocServer32";
        HKEY handle = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle), ERROR_SUCCESS) << key;
        // The buffer starts zeroed, so a stored value shorter than 32 bytes is compared as a
        // terminated string.
        char model[32] = {};
        DWORD size = sizeof model;
        EXPECT_EQ(RegQueryValueExA(handle, "ThreadingModel", nullptr, nullptr, reinterpret_cast<BYTE*>(model),
                                   &size),
                  ERROR_SUCCESS);
        EXPECT_STREQ(model, m.model) << key;
        RegCloseKey(handle);
    }

    unitsim::CUnitSim sim;
    unitsim::CUnitSimOptions options;
    options.unitText = "word 0x0010 1234\n";
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    // The client program gets the unit's Modbus/TCP address and word 16, and finds the class
    // through the same store. It prints one line for each step, and the unit serves 1234 at word
    // 0x10.
    CProcess client(PORTSHARE_CLIENT, {"127.0.0.1:" + std::to_string(sim.ModbusTcpPort()), "16"},
                    {{"QX_REGISTRY_DIR", store.Path()}});
    std::vector<std::string> lines;
    EXPECT_EQ(client.Finish(&lines), 0);
    const std::vector<std::string> expected = {"progid hr=0x00000000", "created hr=0x00000000",
                                               "open hr=0x00000000", "read hr=0x00000000 value=1234"};
    EXPECT_EQ(lines, expected);
    sim.Stop();

    // After unregistering, both ProgID forms of every class must fail with CO_E_CLASSSTRING.
    ASSERT_EQ(RunRegsvr(store.Path(), true), 0);
    for (const CCase& c : cases) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(c.progId, &clsid), CO_E_CLASSSTRING) << c.progId;
    }
    unsetenv("QX_REGISTRY_DIR");
}

} // namespace
