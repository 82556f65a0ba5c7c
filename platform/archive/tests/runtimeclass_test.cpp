// Run-time classes: the registry, creation by name, and the base chain.
#include "testclasses.h"

#include <gtest/gtest.h>

namespace {

TEST(RuntimeClass, FromNameFindsOnlyRegisteredClasses)
{
    // FromName matches names exactly, so case or a trailing space misses. CreateObject gives an
    // object only for creatable classes, so CTestDynamic, CObject and CArchiveException give
    // nullptr.
    const struct
    {
        const char* name;
        CRuntimeClass* expected;
        bool creatable;
    } cases[] = {
        {"CTestPoint", RUNTIME_CLASS(CTestPoint), true},
        {"CTestDyncreate", RUNTIME_CLASS(CTestDyncreate), true},
        {"CTestDynamic", RUNTIME_CLASS(CTestDynamic), false},
        {"CObArray", RUNTIME_CLASS(CObArray), true},
        {"CObject", RUNTIME_CLASS(CObject), false},
        {"CArchiveException", RUNTIME_CLASS(CArchiveException), false},
        {"ctestpoint", nullptr, false}, // names are exact
        {"CTestPoint ", nullptr, false},
        {"", nullptr, false},
        {"CNoSuchClass", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CRuntimeClass::FromName(c.name), c.expected);
        // Unknown names also give nullptr, so every row can delete the result.
        CObject* created = CRuntimeClass::CreateObject(c.name);
        EXPECT_EQ(created != nullptr, c.creatable);
        if (created != nullptr) {
            EXPECT_EQ(created->GetRuntimeClass(), c.expected);
        }
        delete created;
    }
    EXPECT_EQ(CRuntimeClass::FromName(nullptr), nullptr);
}

TEST(RuntimeClass, RecordsNameSizeSchemaAndBase)
{
    const CRuntimeClass* c = RUNTIME_CLASS(CTestDerivedPoint);
    // Checks what the class macros record: the name, the object size, the schema and the
    // base-class pointer.
    EXPECT_STREQ(c->m_lpszClassName, "CTestDerivedPoint");
    EXPECT_EQ(c->m_nObjectSize, static_cast<int>(sizeof(CTestDerivedPoint)));
    EXPECT_EQ(c->m_wSchema, 1u);
    EXPECT_EQ(c->m_pBaseClass, RUNTIME_CLASS(CTestPoint));
    EXPECT_EQ(RUNTIME_CLASS(CTestPoint)->m_pBaseClass, RUNTIME_CLASS(CObject));
    EXPECT_EQ(RUNTIME_CLASS(CObject)->m_pBaseClass, nullptr);
    // A versionable schema is VERSIONABLE_SCHEMA ORed with the version, here 3.
    EXPECT_EQ(RUNTIME_CLASS(CTestVersioned)->m_wSchema, VERSIONABLE_SCHEMA | 3u);
    // A dynamic-only class records 0xFFFF as its schema. The test pairs this with IsSerializable
    // being false.
    EXPECT_EQ(RUNTIME_CLASS(CTestDynamic)->m_wSchema, 0xFFFFu);
}

TEST(RuntimeClass, KindOfFollowsTheBaseChain)
{
    CTestDerivedPoint derived;
    CTestPoint point;
    // IsKindOf follows m_pBaseClass upward, so a derived object matches its bases but not the
    // reverse, and a null class never matches.
    EXPECT_TRUE(derived.IsKindOf(RUNTIME_CLASS(CTestDerivedPoint)));
    EXPECT_TRUE(derived.IsKindOf(RUNTIME_CLASS(CTestPoint)));
    EXPECT_TRUE(derived.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(point.IsKindOf(RUNTIME_CLASS(CTestDerivedPoint)));
    EXPECT_FALSE(point.IsKindOf(RUNTIME_CLASS(CTestNode)));
    EXPECT_FALSE(point.IsKindOf(nullptr));
    EXPECT_TRUE(point.IsSerializable());
    EXPECT_FALSE(CTestDynamic().IsSerializable());
    CObject* asObject = &derived;
    // DYNAMIC_DOWNCAST gives the pointer when IsKindOf holds, and nullptr otherwise or for a null
    // input.
    EXPECT_EQ(DYNAMIC_DOWNCAST(CTestPoint, asObject), &derived);
    EXPECT_EQ(DYNAMIC_DOWNCAST(CTestNode, asObject), nullptr);
    EXPECT_EQ(DYNAMIC_DOWNCAST(CTestNode, static_cast<CObject*>(nullptr)), nullptr);
}

TEST(RuntimeClass, ASecondClassOfTheSameNameDoesNotReplaceTheFirst)
{
    CRuntimeClass impostor = {"CTestPoint", 1, 1, nullptr, RUNTIME_CLASS(CObject), nullptr};
    // Registering a second class under a taken name leaves lookup on the first, and unregistering
    // the second does not remove the first.
    RegisterRuntimeClass(&impostor);
    EXPECT_EQ(CRuntimeClass::FromName("CTestPoint"), RUNTIME_CLASS(CTestPoint));
    UnregisterRuntimeClass(&impostor);
    EXPECT_EQ(CRuntimeClass::FromName("CTestPoint"), RUNTIME_CLASS(CTestPoint));

    CRuntimeClass temporary = {"CTestTemporary", 1, 1, nullptr, RUNTIME_CLASS(CObject), nullptr};
    {
        // The registrar registers the class on construction and unregisters it on destruction, so
        // the name resolves only inside this block.
        CRuntimeClassRegistrar registrar(&temporary);
        EXPECT_EQ(CRuntimeClass::FromName("CTestTemporary"), &temporary);
    }
    // Gone with its registrar, as when a library is unloaded.
    EXPECT_EQ(CRuntimeClass::FromName("CTestTemporary"), nullptr);
}

} // namespace
