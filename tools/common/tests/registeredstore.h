// A test suite's private registry store with the port-sharing driver registered in it, made
// before the suite's first test and removed after its last. The test program defines QX_REGSVR
// and QX_MULTIPELLIN_LIBRARY.
#ifndef QX_TOOLS_COMMON_TESTS_REGISTEREDSTORE_H
#define QX_TOOLS_COMMON_TESTS_REGISTEREDSTORE_H

#include "kernel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tooltest {

// `Prefix` names the store's directory; each suite gets its own.
template <const char* Prefix>
class TRegisteredStoreTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_store = new qxtesting::CTempDir(Prefix);
        const std::string command = "QX_REGISTRY_DIR=" + s_store->Path() + " " + QX_REGSVR + " " +
                                    QX_MULTIPELLIN_LIBRARY + " >/dev/null";
        s_registered = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_store;
        s_store = nullptr;
    }

    static inline qxtesting::CTempDir* s_store = nullptr;
    static inline bool s_registered = false;
};

} // namespace tooltest

#endif
