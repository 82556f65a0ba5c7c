// A headless Qt application for the whole test program: the print command posts to real
// windows.
#include <QApplication>

#include <gtest/gtest.h>

namespace {

class QtWidgetsApplication : public ::testing::Environment
{
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "qxviewerserver_tests";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override { delete m_app; }

private:
    QApplication* m_app = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtWidgetsApplication);

} // namespace
