// A second process writing to the registry store.
//   regprobe write PREFIX COUNT   sets HKCU\Software\Probe\PREFIX<i> = i for i in 0..COUNT-1,
//                                 one call each; exits 0 when every call succeeded
//   regprobe spin PREFIX          the same without end, each value carrying 4 KiB of data so
//                                 that a write takes a while (to be killed in the middle)
#include "registry/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    const bool spin = std::strcmp(argv[1], "spin") == 0;
    const std::string prefix = argv[2];
    const long count = spin ? -1 : std::atol(argv[3]);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Probe", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 3;
    std::vector<BYTE> payload(spin ? 4096 : 4);
    for (long i = 0; count < 0 || i < count; ++i) {
        std::string name = prefix + std::to_string(i);
        DWORD v = DWORD(i);
        std::memcpy(payload.data(), &v, 4);
        LONG r = RegSetValueExA(key, name.c_str(), 0, spin ? REG_BINARY : REG_DWORD, payload.data(),
                                DWORD(payload.size()));
        if (r != ERROR_SUCCESS) {
            std::fprintf(stderr, "regprobe: %s failed with %ld\n", name.c_str(), long(r));
            return 4;
        }
    }
    RegCloseKey(key);
    return 0;
}
