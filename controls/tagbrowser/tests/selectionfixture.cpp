// The selection controls' test environment (selectionfixture.h).
#include "selectionfixture.h"

#include "bundleresources.h"
#include "language.h"

#include "com/unknwn.h"
#include "registry/testing/privatestore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <unistd.h>

namespace selectiontest {

// Joins the samples directory, fixed at build time, with the file name, e.g. "plant.quorix".
std::string Sample(const std::string& name)
{
    return std::string(QX_TAGBROWSE_SAMPLES) + "/" + name;
}

// Walks the tree depth first, writing each node before its children, with the root's items at
// depth 0.
std::vector<std::string> TreeLines(const QMCTreeItemList& root)
{
    std::vector<std::string> lines;
    // A std::function, because a lambda cannot call itself by name.
    std::function<void(const QMCTreeItemList&, int)> walk = [&](const QMCTreeItemList& list, int depth) {
        for (const QMCTreeItem* node : list.m_items) {
            std::string line = std::to_string(depth) + " " + std::to_string(node->m_image) + " " +
                               std::to_string(node->GetKind()) + " " + node->m_text.GetString();
            for (const CString& column : node->m_columns)
                line += std::string(" | ") + column.GetString();
            lines.push_back(line);
            walk(node->m_children, depth + 1);
        }
    };
    walk(root, 0);
    return lines;
}

std::vector<std::string> ListTexts(const IBrowseList& list)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list.Count(); ++i)
        texts.push_back(list.Text(i).GetString());
    return texts;
}

namespace {

// One Qt application, one registry store with the stand-in registered, and the module's bundle
// beside this program under its name, for the whole program.
class CSelectionEnvironment : public ::testing::Environment
{
public:
    // Creates the Qt application only if none exists, on the offscreen platform chosen before
    // construction. The argument count and vector are static because the application keeps
    // references to them for its lifetime. ASSERT stops SetUp at the first step that fails.
    void SetUp() override
    {
        if (!QApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "pellinx_tagbrowser_tests";
            static char* argv[] = {name, nullptr};
            m_app = new QApplication(argc, argv);
        }
        m_store = std::make_unique<qxtesting::CPrivateRegistryStore>();
        ASSERT_TRUE(m_store->Made());
        // RTLD_NOW resolves every symbol at load, so a library with an unresolved symbol fails
        // here rather than at first use.
        m_library = dlopen(QX_TAGBROWSE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(m_library) << dlerror();
        auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(m_library, "DllRegisterServer"));
        ASSERT_TRUE(reg);
        ASSERT_EQ(reg(), S_OK);
        // The bundle is read from beside the program, named after it (the build copies it).
        ASSERT_TRUE(LoadLanguageDll(1033));
        // Reloads the module's resources after the language bundle is loaded, so strings come from
        // that bundle.
        ReloadModuleResources();
    }
    // The store is released before the application is deleted; the library handle stays open.
    void TearDown() override
    {
        m_store.reset();
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication* m_app = nullptr;
    std::unique_ptr<qxtesting::CPrivateRegistryStore> m_store;
    void* m_library = nullptr;
};

// Registered during static initialization, so Google Test runs SetUp before any test; Google Test
// takes ownership of the environment.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CSelectionEnvironment);

} // namespace

} // namespace selectiontest
