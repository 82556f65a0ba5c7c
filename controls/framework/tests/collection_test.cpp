// The automation collections: Item, Add and Remove as scripts call them, the owners' hooks for
// every element that enters or leaves, references across walks and after the owner is gone.
#include "framework/collection.h"

#include "com/bstr.h"
#include "script/scriptengine.h"
#include "script/scriptsite.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// An automation command target that exposes its number as the read-only property Value. destroyed
// counts destructor runs across the whole test program, so a test compares it with the value it
// read at its start.
class CTestElement : public CCmdTarget
{
    DECLARE_DYNAMIC(CTestElement)

public:
    explicit CTestElement(LONG value) : m_value(value) { EnableAutomation(); }
    ~CTestElement() override { ++destroyed; }

    HRESULT GetValue(LONG* value)
    {
        *value = m_value;
        return S_OK;
    }
    LONG Value() const { return m_value; }

    static inline int destroyed = 0;

protected:
    // Scripts reach Value as DISPID 1 through this class's part; the base's parts are appended
    // after it.
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override
    {
        static const std::array<CDispatchMember, 1> members = {
            DispGet<CTestElement, &CTestElement::GetValue>("Value", 1),
        };
        parts.push_back(DispatchMapPart<CTestElement>(members));
        CCmdTarget::GetDispatchMap(parts);
    }

private:
    LONG m_value;
};
IMPLEMENT_DYNAMIC(CTestElement, CCmdTarget)

// A command target of another class: refused by an array of CTestElement.
class COtherElement : public CCmdTarget
{
    DECLARE_DYNAMIC(COtherElement)

public:
    COtherElement() { EnableAutomation(); }
};
IMPLEMENT_DYNAMIC(COtherElement, CCmdTarget)

// A dispatch object that is no command target of the module.
class CForeign : public CComObjectRoot<IDispatch>
{
public:
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }
};

// An owner's array that notes its hooks as "+value@position" and "-value@position".
class CHookedArray : public COleArray
{
public:
    // Bound to CTestElement's class, so Add refuses objects of any other class; Note's static_cast
    // relies on that.
    CHookedArray() : COleArray(RUNTIME_CLASS(CTestElement)) {}

    std::vector<std::string>* log = nullptr;

protected:
    void OnAdd(CCmdTarget* element) override { Note('+', element); }
    void OnRemove(CCmdTarget* element) override { Note('-', element); }

private:
    // Note scans every slot and keeps the last match, so the position is where the element stands
    // when the hook runs. With 10 in slots 0, 1 and 2 it reports @2; an element not in the array
    // gives @-1. Nothing is noted while log is null.
    void Note(char sign, CCmdTarget* element)
    {
        INT_PTR at = -1;
        for (INT_PTR i = 0; i < GetSize(); ++i)
            if (GetElement(i) == element)
                at = i;
        if (log)
            log->push_back(sign + std::to_string(static_cast<CTestElement*>(element)->Value()) + "@" +
                           std::to_string(at));
    }
};

// Long and Missing own nothing. Text allocates a BSTR that its user must free. Object stores the
// pointer without adding a reference, so a VARIANT made by Object must never be cleared.
VARIANT Long(LONG value)
{
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT Text(const char16_t* text)
{
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
}

VARIANT Object(IDispatch* object)
{
    VARIANT v;
    v.vt = VT_DISPATCH;
    v.pdispVal = object;
    return v;
}

VARIANT Missing()
{
    VARIANT v;
    // VT_ERROR holding DISP_E_PARAMNOTFOUND is how Automation marks an omitted optional argument.
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

// A call through IDispatch as a script makes it: the result, or the failure's description.
struct CCallResult
{
    HRESULT hr = S_OK;
    std::string description;
    VARIANT value{};
};

// The caller owns result.value and must clear it. The description is copied as UTF-8 before
// ClearExcepInfo frees the exception's strings.
CCallResult CallByName(IDispatch* object, const char* name, WORD flags, std::vector<VARIANT> args)
{
    CCallResult result;
    EXCEPINFO info{};
    VariantInit(&result.value);
    result.hr = InvokeByName(object, name, flags, args, &result.value, &info);
    if (info.bstrDescription)
        result.description = Utf8FromBstr(info.bstrDescription);
    ClearExcepInfo(&info);
    return result;
}

class CollectionTest : public ::testing::Test
{
public:
    // start holds each element's count right after creation, so Extra() measures only the
    // references that arrays, views and enumerators add.
    CollectionTest()
    {
        array = new CHookedArray;
        array->log = &log;
        for (LONG v = 1; v <= 4; ++v)
            elements.push_back(new CTestElement(v * 10));
        for (CTestElement* e : elements)
            start.push_back(e->RefCount());
    }
    ~CollectionTest() override
    {
        // A test that hands its array away sets array to null, so the array is not released here a
        // second time.
        if (array)
            array->Release();
        for (CTestElement* e : elements)
            e->ExternalRelease();
    }

    // The tests never release what Face and Dispatch return (asked for with FALSE); the pointer
    // taken with TRUE is released.
    IDispatch* Face() { return array->GetIDispatch(FALSE); }
    IDispatch* Dispatch(int i) { return elements[size_t(i)]->GetIDispatch(FALSE); }
    // The values in the array's order, "10 20 ...".
    std::string Order()
    {
        std::string text;
        for (INT_PTR i = 0; i < array->GetSize(); ++i)
            text +=
                (i ? " " : "") + std::to_string(static_cast<CTestElement*>(array->GetElement(i))->Value());
        return text;
    }
    void Fill(int count)
    {
        for (int i = 0; i < count; ++i)
            array->Add(elements[size_t(i)]);
        // The log is cleared after filling, so a test sees only the hooks of the step it checks.
        log.clear();
    }
    // The references the test's elements carry beyond those they had at the start.
    std::vector<LONG> Extra()
    {
        std::vector<LONG> extra;
        for (size_t i = 0; i < elements.size(); ++i)
            extra.push_back(elements[i]->RefCount() - start[i]);
        return extra;
    }

    CHookedArray* array = nullptr;
    std::vector<CTestElement*> elements;
    std::vector<LONG> start;
    std::vector<std::string> log;
};

TEST_F(CollectionTest, ItemConvertsItsIndexAndRefusesEverySlotThatHoldsNoElement)
{
    struct Case
    {
        int filled;
        VARIANT index;
        LONG value; // 0: refused
    };
    // With two elements, indexes 2 and -1 lie outside. "1" and "0.6" are converted as numbers and
    // both land on slot 1; "x" does not convert.
    const Case cases[] = {
        {0, Long(0), 0},     {2, Long(2), 0},    {2, Long(-1), 0},      {2, Long(1), 20},
        {2, Text(u"1"), 20}, {2, Text(u"x"), 0}, {2, Text(u"0.6"), 20},
    };
    for (const Case& c : cases) {
        array->RemoveAll();
        Fill(c.filled);
        VARIANT index = c.index;
        // Item and _Item must answer alike for each index.
        for (const char* name : {"Item", "_Item"}) {
            CCallResult r = CallByName(Face(), name, DISPATCH_PROPERTYGET, {index});
            if (c.value == 0) {
                EXPECT_EQ(r.hr, DISP_E_EXCEPTION) << name;
                EXPECT_EQ(r.description, QX_COLLECTION_INVALID_ARGUMENT) << name;
                continue;
            }
            ASSERT_EQ(r.hr, S_OK) << name;
            ASSERT_EQ(r.value.vt, VT_DISPATCH);
            CCallResult value = CallByName(r.value.pdispVal, "Value", DISPATCH_PROPERTYGET, {});
            EXPECT_EQ(value.value.lVal, c.value);
            VariantClear(&r.value);
        }
        // Clearing the copy frees the BSTR of the text cases; the Long cases own nothing.
        VariantClear(&index);
    }
    CCallResult count = CallByName(Face(), "Count", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(count.value.lVal, 2);
    // Each of the two filled elements carries only the array's reference, because every element
    // Item handed out was given back by VariantClear.
    EXPECT_EQ(Extra(), (std::vector<LONG>{1, 1, 0, 0}));
}

TEST_F(CollectionTest, AddPlacesByIndexBeforeOrAfterAndRefusesWhatWouldBreakTheArray)
{
    // foreign comes from CreateComObject and is given back with Release; other comes from new and
    // is given back with ExternalRelease at the end.
    CForeign* foreign = nullptr;
    CreateComObject<CForeign>(IID_IDispatch, reinterpret_cast<void**>(&foreign));
    COtherElement* other = new COtherElement;
    // elements 10 and 20 are in the array; 30 is added with the arguments given.
    struct Case
    {
        const char* what;
        IDispatch* object;
        VARIANT index, before, after;
        const char* order; // null: refused
        std::string description;
    };
    // An index equal to the size appends, but one past it is refused. The same element may be
    // added twice. An index together with before or after is refused, and so is before with after.
    // So are objects of another class, and an after that is a number, of the wrong class or not in
    // the array.
    const Case cases[] = {
        {"alone", Dispatch(2), Missing(), Missing(), Missing(), "10 20 30", ""},
        {"index 0", Dispatch(2), Long(0), Missing(), Missing(), "30 10 20", ""},
        {"index at the end", Dispatch(2), Long(2), Missing(), Missing(), "10 20 30", ""},
        {"index as text", Dispatch(2), Text(u"1"), Missing(), Missing(), "10 30 20", ""},
        {"after the first", Dispatch(2), Missing(), Missing(), Object(Dispatch(0)), "10 30 20", ""},
        {"after the last", Dispatch(2), Missing(), Missing(), Object(Dispatch(1)), "10 20 30", ""},
        {"before the first", Dispatch(2), Missing(), Object(Dispatch(0)), Missing(), "30 10 20", ""},
        {"an element twice", Dispatch(0), Missing(), Object(Dispatch(1)), Missing(), "10 10 20", ""},
        {"index past the end", Dispatch(2), Long(3), Missing(), Missing(), nullptr, "Invalid Argument"},
        {"negative index", Dispatch(2), Long(-1), Missing(), Missing(), nullptr, "Invalid Argument"},
        {"index not a number", Dispatch(2), Text(u"one"), Missing(), Missing(), nullptr, "Invalid Argument"},
        {"index and after", Dispatch(2), Long(0), Missing(), Object(Dispatch(0)), nullptr,
         "Invalid Argument"},
        {"before and after", Dispatch(2), Missing(), Object(Dispatch(0)), Object(Dispatch(1)), nullptr,
         "Invalid Argument"},
        {"a foreign object", foreign, Missing(), Missing(), Missing(), nullptr, "Invalid Argument"},
        {"a wrong class", other->GetIDispatch(FALSE), Missing(), Missing(), Missing(), nullptr,
         "Invalid Argument"},
        {"after a wrong class", Dispatch(2), Missing(), Missing(), Object(other->GetIDispatch(FALSE)),
         nullptr, "Invalid Argument"},
        {"after a number", Dispatch(2), Missing(), Missing(), Long(1), nullptr, "Invalid Argument"},
        {"after one not in the array", Dispatch(2), Missing(), Missing(), Object(Dispatch(3)), nullptr,
         std::string(CInvalidArgException().GetErrorText().Str())},
    };
    for (const Case& c : cases) {
        array->RemoveAll();
        Fill(2);
        // Taken after Fill, so a refused Add is checked to leave the references exactly as they
        // were.
        const std::vector<LONG> before = Extra();
        // Arguments left to right; trailing missing ones are left out as a script leaves them.
        std::vector<VARIANT> args = {Object(c.object), c.index, c.before, c.after};
        // The first argument is never dropped. "alone" keeps just the object, while "after the
        // first" keeps all four because its last one is present.
        while (args.size() > 1 && args.back().vt == VT_ERROR)
            args.pop_back();
        CCallResult r = CallByName(Face(), "Add", DISPATCH_METHOD, args);
        if (!c.order) {
            EXPECT_EQ(r.hr, DISP_E_EXCEPTION) << c.what;
            EXPECT_EQ(r.description, c.description) << c.what;
            EXPECT_EQ(Order(), "10 20") << c.what;
            EXPECT_EQ(Extra(), before) << c.what;
            // A refused Add changes nothing: same order, same references and no hook.
            EXPECT_TRUE(log.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(r.hr, S_OK) << c.what;
        EXPECT_EQ(Order(), c.order) << c.what;
        ASSERT_EQ(r.value.vt, VT_DISPATCH) << c.what;
        // Add answers with the very object it placed; VariantClear gives back the reference that
        // answer carried.
        EXPECT_EQ(r.value.pdispVal, c.object) << c.what;
        VariantClear(&r.value);
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(log[0][0], '+') << c.what;
    }
    // Only the text indexes own a BSTR, and the loop passed on copies that nobody freed.
    for (const Case& c : cases)
        if (c.index.vt == VT_BSTR)
            SysFreeString(c.index.bstrVal);
    array->RemoveAll();
    // RemoveAll gives back every reference the array took in the last case.
    EXPECT_EQ(Extra(), (std::vector<LONG>{0, 0, 0, 0}));
    other->ExternalRelease();
    foreign->Release();
}

TEST_F(CollectionTest, RemoveTakesOneElementOutWithItsHookAndRefusesOtherIndexes)
{
    Fill(3);
    // For three elements, both -1 and 3 lie outside.
    for (LONG bad : {-1, 3}) {
        CCallResult r = CallByName(Face(), "Remove", DISPATCH_METHOD, {Long(bad)});
        EXPECT_EQ(r.description, QX_COLLECTION_INVALID_ARGUMENT);
    }
    EXPECT_EQ(CallByName(Face(), "Remove", DISPATCH_METHOD, {Long(1)}).hr, S_OK);
    EXPECT_EQ(Order(), "10 30");
    // -20@1: the hook ran while 20 still stood at slot 1.
    EXPECT_EQ(log, (std::vector<std::string>{"-20@1"}));
    // The reference on 20 went out with it; 10 and 30 keep the array's.
    EXPECT_EQ(Extra(), (std::vector<LONG>{1, 0, 1, 0}));
}

TEST_F(CollectionTest, EveryElementThatEntersOrLeavesGetsItsHookAndItsReference)
{
    struct Step
    {
        const char* what;
        std::function<void(CollectionTest&)> run;
        const char* order;
        std::vector<std::string> hooks;
        std::vector<LONG> extra;
    };
    // The steps share one array, each starting from the previous step's result; the first starts
    // empty because nothing filled it.
    const Step steps[] = {
        {"insert three",
         [](CollectionTest& t) { t.array->InsertAt(0, t.elements[0], 3); },
         "10 10 10",
         {"+10@2", "+10@2", "+10@2"},
         {3, 0, 0, 0}},
        {"set the middle",
         [](CollectionTest& t) { t.array->SetAt(1, t.elements[1]); },
         "10 20 10",
         {"-10@2", "+20@1"},
         {2, 1, 0, 0}},
        {"set grows",
         [](CollectionTest& t) { t.array->SetAtGrow(3, t.elements[2]); },
         "10 20 10 30",
         {"+30@3"},
         {2, 1, 1, 0}},
        {"set grow inside replaces",
         [](CollectionTest& t) { t.array->SetAtGrow(0, t.elements[3]); },
         "40 20 10 30",
         {"-10@2", "+40@0"},
         {1, 1, 1, 1}},
        {"shrink",
         [](CollectionTest& t) { t.array->SetSize(1); },
         "40",
         {"-30@3", "-10@2", "-20@1"},
         {0, 0, 0, 1}},
        {"insert another array",
         [](CollectionTest& t) {
             // A plain array of no fixed class. InsertAt copies its elements in with a hook and a
             // reference each, so releasing it leaves 10 and 20 held once by the hooked array.
             COleArray* other = new COleArray;
             other->Add(t.elements[0]);
             other->Add(t.elements[1]);
             t.array->InsertAt(1, other);
             other->Release();
         },
         "40 10 20",
         {"+10@1", "+20@2"},
         {1, 1, 0, 1}},
        {"remove two",
         [](CollectionTest& t) { t.array->RemoveAt(0, 2); },
         "20",
         {"-40@0", "-10@1"},
         {0, 1, 0, 0}},
        {"remove past the end",
         [](CollectionTest& t) { EXPECT_THROW(t.array->RemoveAt(0, 2), CInvalidArgException); },
         "20",
         {},
         {0, 1, 0, 0}},
        {"set outside",
         [](CollectionTest& t) { EXPECT_THROW(t.array->SetAt(1, t.elements[0]), CInvalidArgException); },
         "20",
         {},
         {0, 1, 0, 0}},
        {"add then remove all",
         [](CollectionTest& t) {
             // RemoveAll runs its hooks from the last slot: -30@1 before -20@0.
             t.array->Add(t.elements[2]);
             t.array->RemoveAll();
         },
         "",
         {"+30@1", "-30@1", "-20@0"},
         {0, 0, 0, 0}},
    };
    for (const Step& step : steps) {
        log.clear();
        step.run(*this);
        // The order notes each hook's element at its position, so a hook run before the element
        // entered or after it left shows as @-1.
        EXPECT_EQ(Order(), step.order) << step.what;
        // A leaving element's hook runs while it is still in place; shrink's -30@3 would otherwise
        // read @-1. SetSize and RemoveAll go from the last slot, RemoveAt from the front, and a
        // call that throws runs no hook and changes nothing.
        EXPECT_EQ(log, step.hooks) << step.what;
        EXPECT_EQ(Extra(), step.extra) << step.what;
    }
}

TEST_F(CollectionTest, ReferenceAtAnswersTheCountOrMinusOnePastTheEnd)
{
    Fill(1);
    const LONG count = elements[0]->RefCount();
    // AddRefAt and ReleaseAt answer the element's new count, which includes the array's own
    // reference.
    EXPECT_EQ(array->AddRefAt(0), count + 1);
    EXPECT_EQ(array->ReleaseAt(0), count);
    // An index at or past the end answers -1, while a negative one throws.
    EXPECT_EQ(array->AddRefAt(1), -1);
    EXPECT_EQ(array->ReleaseAt(5), -1);
    EXPECT_THROW(array->AddRefAt(-1), CInvalidArgException);
}

TEST_F(CollectionTest, AScriptThatKeepsTheFaceKeepsTheArrayAfterItsOwnerLetGo)
{
    Fill(2);
    // TRUE adds a reference, and after the owner's Release that reference alone keeps the array
    // alive.
    IDispatch* kept = array->GetIDispatch(TRUE);
    array->Release();
    CHookedArray* stillThere = array;
    // Nulled so that the fixture's destructor does not release the array again.
    array = nullptr;
    // The elements are still held and reachable through the face alone.
    EXPECT_EQ(Extra(), (std::vector<LONG>{1, 1, 0, 0}));
    CCallResult count = CallByName(kept, "Count", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(count.value.lVal, 2);
    EXPECT_TRUE(log.empty());
    (void)stillThere;
    kept->Release();
    // The last reference took the elements out, with their hooks, last first.
    EXPECT_EQ(log, (std::vector<std::string>{"-20@1", "-10@0"}));
    EXPECT_EQ(Extra(), (std::vector<LONG>{0, 0, 0, 0}));
}

TEST_F(CollectionTest, AnEnumeratorHoldsItsElementsUntilReleasedAndStopsAtTheEnd)
{
    Fill(3);
    // _NewEnum answers an IUnknown that has to be queried for IEnumVARIANT.
    CCallResult made = CallByName(Face(), "_NewEnum", DISPATCH_PROPERTYGET, {});
    ASSERT_EQ(made.hr, S_OK);
    ASSERT_EQ(made.value.vt, VT_UNKNOWN);
    IEnumVARIANT* walk = nullptr;
    ASSERT_EQ(made.value.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&walk)), S_OK);
    VariantClear(&made.value);

    // A walk that stops after the first element, as an Exit For leaves it.
    VARIANT first;
    ULONG fetched = 0;
    ASSERT_EQ(walk->Next(1, &first, &fetched), S_OK);
    EXPECT_EQ(first.pdispVal, Dispatch(0));
    VariantClear(&first);

    // A clone goes on from where its source stood, and keeps the snapshot after the source is gone.
    IEnumVARIANT* clone = nullptr;
    ASSERT_EQ(walk->Clone(&clone), S_OK);
    walk->Release();
    // Emptying the array after the clone was made must not shorten the clone's walk.
    array->RemoveAll();
    VARIANT rest[5];
    // Asking for five with two left fills two slots and answers S_FALSE; rest[2] to rest[4] stay
    // untouched and need no clearing.
    EXPECT_EQ(clone->Next(5, rest, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(rest[0].pdispVal, Dispatch(1));
    EXPECT_EQ(rest[1].pdispVal, Dispatch(2));
    VariantClear(&rest[0]);
    VariantClear(&rest[1]);
    EXPECT_EQ(clone->Next(1, rest, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // At the end Skip answers S_FALSE. After Reset all three can be skipped, so the snapshot still
    // holds three elements.
    EXPECT_EQ(clone->Skip(1), S_FALSE);
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(clone->Skip(3), S_OK);
    // The clone still holds references to the elements the array gave up.
    EXPECT_NE(Extra(), (std::vector<LONG>{0, 0, 0, 0}));
    clone->Release();
    // Releasing the clone gives every one of them back.
    EXPECT_EQ(Extra(), (std::vector<LONG>{0, 0, 0, 0}));
}

TEST_F(CollectionTest, TheFaceMadeByItsProgIdIsAnEmptyCollectionThatAcceptsNothing)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(COleArrayCmdTarget::CreateClassFactory(IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    IDispatch* face = nullptr;
    // The instance is asked for as IID_IOleArray and then used as an IDispatch.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IOleArray, reinterpret_cast<void**>(&face)), S_OK);
    factory->Release();
    EXPECT_EQ(CallByName(face, "Count", DISPATCH_PROPERTYGET, {}).value.lVal, 0);
    EXPECT_EQ(CallByName(face, "Item", DISPATCH_PROPERTYGET, {Long(0)}).description,
              QX_COLLECTION_INVALID_ARGUMENT);
    // It refuses even a CTestElement and keeps no reference to it.
    EXPECT_EQ(CallByName(face, "Add", DISPATCH_METHOD, {Object(Dispatch(0))}).description,
              QX_COLLECTION_INVALID_ARGUMENT);
    EXPECT_EQ(Extra(), (std::vector<LONG>{0, 0, 0, 0}));
    CLSID clsid{};
    // FromIDispatch maps the face back to its command target, whose class id must be
    // CLSID_OleArray.
    EXPECT_EQ(static_cast<COleArrayCmdTarget*>(CCmdTarget::FromIDispatch(face))->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_OleArray));
    face->Release();
}

TEST_F(CollectionTest, AViewCountsEverySlotAndShowsOnlyCommandTargets)
{
    CObArray owned;
    CObArray notATarget;
    owned.Add(elements[0]);
    owned.Add(&notATarget);
    owned.Add(nullptr);
    // Element 0 gains one reference from the view; the slot holding a CObArray and the null slot
    // add none.
    IDispatch* view = COleCollection::CreateDispatch(&owned);
    EXPECT_EQ(Extra(), (std::vector<LONG>{1, 0, 0, 0}));
    IDispatch* same = nullptr;
    ASSERT_EQ(view->QueryInterface(IID_IOleCollection, reinterpret_cast<void**>(&same)), S_OK);
    // IOleCollection is answered with the same pointer as the IDispatch.
    EXPECT_EQ(same, view);
    same->Release();

    // Count includes all three slots, the non-target slot and the null slot too.
    EXPECT_EQ(CallByName(view, "Count", DISPATCH_PROPERTYGET, {}).value.lVal, 3);
    CCallResult first = CallByName(view, "Item", DISPATCH_PROPERTYGET, {Long(0)});
    EXPECT_EQ(first.value.pdispVal, Dispatch(0));
    VariantClear(&first.value);
    // Slot 1 is not a command target, slot 2 is null and 3 lies past the end; all three are
    // refused alike.
    for (LONG empty : {1, 2, 3})
        EXPECT_EQ(CallByName(view, "Item", DISPATCH_PROPERTYGET, {Long(empty)}).description,
                  QX_COLLECTION_INVALID_ARGUMENT);
    CCallResult made = CallByName(view, "_NewEnum", DISPATCH_PROPERTYGET, {});
    IEnumVARIANT* walk = nullptr;
    ASSERT_EQ(made.value.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&walk)), S_OK);
    VariantClear(&made.value);
    VARIANT items[4];
    ULONG fetched = 0;
    // The walk yields three items; a slot that holds no command target comes back as a VT_DISPATCH
    // holding null.
    EXPECT_EQ(walk->Next(4, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(items[0].pdispVal, Dispatch(0));
    EXPECT_EQ(items[1].vt, VT_DISPATCH);
    EXPECT_EQ(items[1].pdispVal, nullptr);
    for (ULONG i = 0; i < fetched; ++i)
        VariantClear(&items[i]);
    walk->Release();
    view->Release();
    EXPECT_EQ(Extra(), (std::vector<LONG>{0, 0, 0, 0}));
}

// ---- The view over an array a control owns, walked by a script that keeps it ----

class CSite : public CScriptSiteBase<>
{
public:
    // The site keeps raw pointers with no reference of its own and adds one for each item it hands
    // out. An unknown name, or no place to put the item, answers TYPE_E_ELEMENTNOTFOUND.
    HRESULT GetItemInfo(LPCOLESTR name, DWORD, IUnknown** item, ITypeInfo** typeInfo) override
    {
        if (typeInfo)
            *typeInfo = nullptr;
        auto it = items.find(name);
        if (it == items.end() || !item)
            return TYPE_E_ELEMENTNOTFOUND;
        *item = it->second;
        (*item)->AddRef();
        return S_OK;
    }
    HRESULT OnScriptError(IActiveScriptError* error) override
    {
        EXCEPINFO info{};
        error->GetExceptionInfo(&info);
        // An error without a description is noted as "?".
        errors.push_back(info.bstrDescription ? Utf8FromBstr(info.bstrDescription) : "?");
        ClearExcepInfo(&info);
        return S_OK;
    }

    std::map<std::u16string, IUnknown*> items;
    std::vector<std::string> errors;
};

// A control that owns its elements in a plain array and shows them through a fresh view.
struct CAlarmOwner
{
    // Each element is made with new and given back with ExternalRelease when the owner is
    // destroyed.
    CObArray alarms;
    explicit CAlarmOwner(std::initializer_list<LONG> values)
    {
        for (LONG v : values)
            alarms.Add(new CTestElement(v));
    }
    ~CAlarmOwner()
    {
        for (INT_PTR i = 0; i < alarms.GetSize(); ++i)
            static_cast<CCmdTarget*>(alarms[i])->ExternalRelease();
    }
};

TEST(CollectionScriptTest, AScriptWalksAViewWithForEachAndKeepsItAfterTheControlIsGone)
{
    const int destroyedBefore = CTestElement::destroyed;
    auto owner = std::make_unique<CAlarmOwner>(std::initializer_list<LONG>{1, 2, 3});
    IDispatch* view = COleCollection::CreateDispatch(&owner->alarms);
    // The counts are read after the view was made, so they include its references.
    std::vector<LONG> counts;
    for (INT_PTR i = 0; i < owner->alarms.GetSize(); ++i)
        counts.push_back(static_cast<CCmdTarget*>(owner->alarms[i])->RefCount());

    IActiveScript* script = nullptr;
    ASSERT_EQ(ScriptEngineCreate(CLSID_VBScript, IID_IActiveScript, reinterpret_cast<void**>(&script)), S_OK);
    IActiveScriptParse* parse = nullptr;
    ASSERT_EQ(script->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse)), S_OK);
    CSite* site = nullptr;
    CreateComObject<CSite>(IID_IActiveScriptSite, reinterpret_cast<void**>(&site));
    // The map holds the view without a reference, so it has to be cleared before view is released.
    site->items[u"Alarms"] = view;
    ASSERT_EQ(parse->InitNew(), S_OK);
    ASSERT_EQ(script->SetScriptSite(site), S_OK);
    ASSERT_EQ(script->AddNamedItem(u"Alarms", SCRIPTITEM_ISVISIBLE), S_OK);
    const char16_t* code = u"Dim kept, firstWalk\n"
                           u"Set kept = Alarms\n"
                           u"For Each a In kept\n"
                           u"  firstWalk = firstWalk & a.Value\n"
                           u"  If a.Value = 2 Then Exit For\n"
                           u"Next\n"
                           u"Set a = Nothing\n"
                           u"Function Walk()\n"
                           u"  For Each a In kept\n"
                           u"    Walk = Walk & a.Value\n"
                           u"  Next\n"
                           u"  Walk = Walk & \"/\" & kept.Count & \"/\" & kept(2).Value\n"
                           u"End Function\n";
    // kept(2).Value is the third element, 3, because the index counts from 0; Walk therefore
    // expects "123/3/3".
    ASSERT_EQ(parse->ParseScriptText(code, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr), S_OK);
    ASSERT_EQ(script->SetScriptState(SCRIPTSTATE_CONNECTED), S_OK);
    // The walk that ended early gave back what it held (its variable, which keeps the element it
    // stopped at, was emptied).
    for (INT_PTR i = 0; i < owner->alarms.GetSize(); ++i)
        EXPECT_EQ(static_cast<CCmdTarget*>(owner->alarms[i])->RefCount(), counts[size_t(i)]) << i;

    // The control goes, with its array and its own references; the site lets go of the item.
    site->items.clear();
    // Once the test's view reference and the owner are gone, the script's kept variable is the
    // only holder, so no element is destroyed.
    view->Release();
    owner.reset();
    EXPECT_EQ(CTestElement::destroyed, destroyedBefore);

    IDispatch* global = nullptr;
    ASSERT_EQ(script->GetScriptDispatch(nullptr, &global), S_OK);
    // Walk runs after the owner is gone and still reaches all three elements through kept.
    CCallResult walked = CallByName(global, "Walk", DISPATCH_METHOD, {});
    ASSERT_EQ(walked.hr, S_OK);
    ASSERT_EQ(walked.value.vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(walked.value.bstrVal), "123/3/3");
    VariantClear(&walked.value);
    CCallResult first = CallByName(global, "firstWalk", DISPATCH_PROPERTYGET, {});
    // The global dispatch exposes the script variable as a property; it holds "12" because the
    // first walk stopped at 2.
    EXPECT_EQ(first.value.vt == VT_BSTR ? Utf8FromBstr(first.value.bstrVal) : "", "12");
    VariantClear(&first.value);
    global->Release();
    // gtest builds the message after << only when the check fails, so front() is read only when
    // errors is not empty.
    EXPECT_TRUE(site->errors.empty()) << site->errors.front();

    script->Close();
    parse->Release();
    script->Release();
    site->Release();
    // Closing and releasing the engine drops its hold on the view, which lets all three elements
    // be destroyed.
    EXPECT_EQ(CTestElement::destroyed, destroyedBefore + 3);
}

} // namespace
