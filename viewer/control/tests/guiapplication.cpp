// The control's tests run on a Qt application with the offscreen platform, as a container's UI
// thread does: text is drawn with real fonts and menus pop up as Qt menus. Made before the first
// test, so that every window of the program lives under it.
#include <QApplication>
#include <gtest/gtest.h>

namespace {

class CGuiApplication : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (QCoreApplication::instance())
            return;
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "qxviewercontrol_tests";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication* m_app = nullptr;
};

const auto* const g_guiApplication = ::testing::AddGlobalTestEnvironment(new CGuiApplication);

} // namespace
