// The test program's Qt application.
#include <QApplication>
#include <gtest/gtest.h>

namespace {

// A headless Qt application for the windows of this program, unless another part of it made one.
class CQtApplication : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (QApplication::instance())
            return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "pellinx_framework_tests";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override { delete m_app; }

private:
    QApplication* m_app = nullptr;
};

const auto* const kQtApplication = ::testing::AddGlobalTestEnvironment(new CQtApplication);

} // namespace
