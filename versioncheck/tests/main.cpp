// The version checker's tests run on a Qt application with the offscreen platform (the message
// boxes are windows on this thread, answered through the modal hook), with a runtime
// directory and a registry store of the program's own.
#include "kernel/testing/privateruntimedir.h"
#include "support.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    durnoktest::CTempDir registry;
    if (registry.Path().empty())
        return 1;
    setenv("QX_REGISTRY_DIR", registry.Path().c_str(), 1);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
