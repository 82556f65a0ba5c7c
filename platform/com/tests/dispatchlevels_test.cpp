// Dispatch by name through the levels of a class chain: each name reaches the member of the
// level that declares it, also where two levels publish different names under one id; by id the
// most derived level answers.
#include "com/cmdtarget.h"
#include "com/variant.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

constexpr DISPID DISPID_SHARED = -504;

// A drawn object's level: PenStyle under the shared id, and Width and Height of its own.
class CDrawnLevel : public CCmdTarget
{
public:
    CDrawnLevel() { EnableAutomation(); }

    LONG m_pen = 1;
    LONG m_width = 10;
    LONG m_height = 20;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override
    {
        using T = CDrawnLevel;
        static const std::array members = {
            DispMemberGet<T, &T::m_pen>("PenStyle", DISPID_SHARED),
            DispMemberPut<T, &T::m_pen>("PenStyle", DISPID_SHARED),
            DispMemberGet<T, &T::m_width>("Width", 7),
            DispMemberPut<T, &T::m_width>("Width", 7),
            DispMemberGet<T, &T::m_height>("Height", 8),
            DispMemberPut<T, &T::m_height>("Height", 8),
        };
        parts.push_back(DispatchMapPart<T>(members));
        CCmdTarget::GetDispatchMap(parts);
    }
};

// A bordered object's level: BorderStyle under the same id, Width again (it hides the base's),
// and only a get of Height (the put stays the base's).
class CBorderedLevel : public CDrawnLevel
{
public:
    LONG m_border = 5;

    HRESULT GetWidth(LONG* width)
    {
        *width = m_width * 100;
        return S_OK;
    }
    HRESULT GetHeight(LONG* height)
    {
        *height = -m_height;
        return S_OK;
    }

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override
    {
        using T = CBorderedLevel;
        static const std::array members = {
            DispMemberGet<T, &T::m_border>("BorderStyle", DISPID_SHARED),
            DispMemberPut<T, &T::m_border>("BorderStyle", DISPID_SHARED),
            DispGet<T, &T::GetWidth>("Width", 7),
            DispGet<T, &T::GetHeight>("Height", 8),
        };
        parts.push_back(DispatchMapPart<T>(members));
        CDrawnLevel::GetDispatchMap(parts);
    }
};

// One more level on top that declares nothing shared.
class CTopLevel : public CBorderedLevel
{
protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override
    {
        static const std::array<CDispatchMember, 0> members = {};
        parts.push_back(DispatchMapPart<CTopLevel>(members));
        CBorderedLevel::GetDispatchMap(parts);
    }
};

DISPID IdOf(CCmdTarget& object, const char* name)
{
    std::u16string wide(name, name + std::char_traits<char>::length(name));
    LPOLESTR names[] = {wide.data()};
    DISPID id = DISPID_UNKNOWN;
    object.GetIDispatch(FALSE)->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return id;
}

LONG Get(CCmdTarget& object, const char* name)
{
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(InvokeByName(object.GetIDispatch(FALSE), name, DISPATCH_PROPERTYGET, {}, &result), S_OK)
        << name;
    EXPECT_EQ(result.vt, VT_I4) << name;
    return result.lVal;
}

HRESULT Put(CCmdTarget& object, const char* name, LONG value)
{
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = value;
    return InvokeByName(object.GetIDispatch(FALSE), name, DISPATCH_PROPERTYPUT, {&arg, 1}, nullptr);
}

HRESULT InvokeId(CCmdTarget& object, DISPID id, WORD flags, VARIANT* result, LONG value = 0)
{
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = value;
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    if (flags & DISPATCH_PROPERTYPUT)
        params = DISPPARAMS{&arg, &putId, 1, 1};
    UINT argErr = 0;
    return object.GetIDispatch(FALSE)->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result,
                                              nullptr, &argErr);
}

template <class T> void EachNameReachesItsOwnLevel()
{
    T object;
    EXPECT_EQ(Get(object, "PenStyle"), 1);
    EXPECT_EQ(Get(object, "BorderStyle"), 5);
    EXPECT_EQ(Put(object, "PenStyle", 3), S_OK);
    EXPECT_EQ(Put(object, "borderstyle", 9), S_OK);
    EXPECT_EQ(object.m_pen, 3);
    EXPECT_EQ(object.m_border, 9);
    // A name declared again in the derived level is the derived one; its put, which only the
    // base declares, is the base's.
    EXPECT_EQ(Get(object, "Width"), 1000);
    EXPECT_EQ(Get(object, "Height"), -20);
    EXPECT_EQ(Put(object, "Height", 4), S_OK);
    EXPECT_EQ(object.m_height, 4);
}

TEST(DispatchLevels, EachNameReachesTheMemberOfItsOwnLevel)
{
    EachNameReachesItsOwnLevel<CBorderedLevel>();
    EachNameReachesItsOwnLevel<CTopLevel>(); // a level between changes nothing
}

TEST(DispatchLevels, PublishedIdsStayAndByIdTheDerivedLevelAnswers)
{
    CBorderedLevel bordered;
    EXPECT_EQ(IdOf(bordered, "BorderStyle"), DISPID_SHARED);
    EXPECT_EQ(IdOf(bordered, "Width"), 7);
    EXPECT_EQ(IdOf(bordered, "Height"), 8);
    // Only the hidden name gets an id of its own level.
    const DISPID pen = IdOf(bordered, "PenStyle");
    EXPECT_GE(pen, kLevelDispidFirst);
    EXPECT_EQ(pen, IdOf(bordered, "PENSTYLE"));
    CDrawnLevel drawn;
    EXPECT_EQ(IdOf(drawn, "PenStyle"), DISPID_SHARED);

    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(InvokeId(bordered, DISPID_SHARED, DISPATCH_PROPERTYGET, &result), S_OK);
    EXPECT_EQ(result.lVal, 5);
    EXPECT_EQ(InvokeId(bordered, DISPID_SHARED, DISPATCH_PROPERTYPUT, nullptr, 6), S_OK);
    EXPECT_EQ(bordered.m_border, 6);
    EXPECT_EQ(bordered.m_pen, 1);
    EXPECT_EQ(InvokeId(drawn, DISPID_SHARED, DISPATCH_PROPERTYGET, &result), S_OK);
    EXPECT_EQ(result.lVal, 1);
}

TEST(DispatchLevels, LevelIdsThatNameNoMemberAreNotFound)
{
    CBorderedLevel object;
    const DISPID pen = IdOf(object, "PenStyle");
    VARIANT result;
    VariantInit(&result);
    // Beyond the levels, beyond a level's table, and the hidden name as a method.
    for (DISPID id : {DISPID(kLevelDispidFirst | (9 << 16)), DISPID(kLevelDispidFirst | (1 << 16) | 0xFFFF),
                      kLevelDispidLast})
        EXPECT_EQ(InvokeId(object, id, DISPATCH_PROPERTYGET, &result), DISP_E_MEMBERNOTFOUND)
            << std::hex << id;
    EXPECT_EQ(InvokeId(object, pen, DISPATCH_METHOD, &result), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(InvokeId(object, pen, DISPATCH_PROPERTYGET, &result), S_OK);
    EXPECT_EQ(result.lVal, 1);
}

} // namespace
