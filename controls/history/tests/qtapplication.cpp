// The test program's Qt application: the alarm list's windows need one.
#include <QApplication>
#include <gtest/gtest.h>

namespace {

// A headless Qt application, unless another part of the program made one.
class CHistoryQtApplication : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (QApplication::instance())
            return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "pellinx_history_tests";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override { delete m_app; }

private:
    QApplication* m_app = nullptr;
};

const auto* const kHistoryQtApplication = ::testing::AddGlobalTestEnvironment(new CHistoryQtApplication);

} // namespace
