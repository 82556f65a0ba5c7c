// The worker thread's tests run on a Qt application with the offscreen platform, so that the
// main thread is a UI thread: completions, message boxes and timers run there as in the viewer.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
