// The tests of window-backed objects run on a Qt application with the offscreen platform, so
// that the main thread is a user-interface thread as in the viewer.
#include "ctrltest.h"

#include <QApplication>
#include <gtest/gtest.h>

void PumpMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
