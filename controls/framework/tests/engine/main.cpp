// The engine's tests run on a Qt application with the offscreen platform, so that the main
// thread is a user-interface thread: the controls' windows, their messages and the engine's
// boxes live there as in a container.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
