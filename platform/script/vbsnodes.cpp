/*
 * Runs the script's syntax tree: expression nodes evaluate to CValue, take assignments through
 * StoreLet and StoreSet, and reach procedures, builtins and objects, while statement nodes execute
 * against a CFrame and return a Flow that loops and branches either consume or pass up. A name is
 * resolved in a fixed order: frame locals, constants, members of the current object, globals,
 * builtins, global members of named items, then implicit locals. Calls on foreign objects pack
 * their arguments into VARIANTs for IDispatch::Invoke and copy by-reference arguments back
 * afterwards, while objects the run owns go to CallOwnMember. Arrays are reference-counted and are
 * cloned before a write whenever they are shared.
 */
#include "script/vbsnodes.h"

#include "com/enumvariant.h"
#include "script/vbsbuiltins.h"
#include "script/vbsclass.h"
#include "script/vbsconvert.h"
#include "script/vbsregexp.h"

#include <cmath>

namespace qxvbs {

namespace {

// Applies DropFixedArray to a value before it lands in a new place. StoreLet, the For Each loops,
// enumerated elements and CEvalStmt all store through it.
CValue Plain(CValue v)
{
    v.DropFixedArray();
    return v;
}

// Raises errObjectRequired (naming what) for a value that is not an object, and errObjectNotSet
// for an object value with no interface. Otherwise it returns the interface without adding a
// reference, so callers keep a CValue copy alive while they use the pointer.
IDispatch* RequireObject(const CValue& v, std::u16string_view what)
{
    if (v.type != vkObject)
        Raise(errObjectRequired, what);
    if (!v.o)
        Raise(errObjectNotSet);
    return v.o;
}

// The object of a name that stands for one of the global members of named items, or null.
IDispatch* GlobalMemberOwner(CFrame& f, const std::u16string& name)
{
    // Asks each item in GlobalMemberItems, in order, whether it knows the name, and the first one
    // that answers owns it. Each lookup costs one GetIDsOfNames per item until a match is found.
    for (CGlobal* item : f.run->Program().GlobalMemberItems()) {
        IDispatch* object = f.run->Host().NamedItemObject(*item);
        LPOLESTR names[1] = {const_cast<LPOLESTR>(name.c_str())};
        DISPID id;
        if (SUCCEEDED(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id)))
            return object;
    }
    return nullptr;
}

// Index values, evaluated before the array is looked at: an index may call code that changes it.
struct CIndexes
{
    // Up to four indexes are held here, so the common a(i) and a(i, j) forms need no heap
    // allocation. More than four go into the vector.
    CValue inlineValues[4];
    std::vector<CValue> more;
    // Points into whichever store Load filled, so a CIndexes must stay where it is while view is
    // in use.
    std::span<const CValue> view;

    void Load(CFrame& f, std::span<CExpr* const> args)
    {
        if (args.size() <= 4) {
            for (size_t i = 0; i < args.size(); ++i)
                inlineValues[i] = args[i]->Eval(f);
            view = std::span<const CValue>(inlineValues, args.size());
        } else {
            for (CExpr* a : args)
                more.push_back(a->Eval(f));
            view = more;
        }
    }
};

// The indexes, then the array the name holds once they are evaluated (they may change it).
CValue& IndexedArray(CFrame& f, CNameExpr& name, std::span<CExpr* const> args, CIndexes& indexes)
{
    // Storage is read only after every index expression has run, so the holder reflects any
    // reassignment that an index made.
    indexes.Load(f, args);
    CValue* holder = name.Storage(f, false);
    // The name holds no array at this point: it was never assigned, it holds a scalar, or an index
    // replaced it.
    if (!holder || holder->type != vkArray)
        Raise(errTypeMismatch, name.name);
    return *holder;
}

} // namespace

// ---- Stores ----

void CExpr::Assign(CFrame&, CValue, bool)
{
    // Nodes that do not override Assign cannot be assigned to.
    Raise(errIllegalAssign);
}

// Let semantics. If the target holds an object, the value goes to that object's default member
// (empty member, so Call uses DISPID_VALUE) as a property put. Otherwise an object value is first
// reduced to its default value, so Let never stores an object in a plain variable.
void StoreLet(CValue& target, CValue value)
{
    if (target.type == vkObject && target.o) {
        InvokeMemberValues(target.o, {}, DISPATCH_PROPERTYPUT, {}, &value);
        return;
    }
    if (target.flags & CValue::kFixedArray)
        Raise(errArrayLocked);
    if (value.type == vkObject)
        value = DefaultValue(value);
    target = Plain(std::move(value));
}

// Set semantics. Any object value, including one with no interface, is stored as it is and
// replaces whatever the target held. A fixed array still refuses the store.
void StoreSet(CValue& target, CValue value)
{
    if (value.type != vkObject)
        Raise(errObjectRequired);
    if (target.flags & CValue::kFixedArray)
        Raise(errArrayLocked);
    target = std::move(value);
}

// ---- Arrays ----

CArray* MakeArray(std::span<const int32_t> upperBounds)
{
    // Multiplies the element counts (upper bound + 1 each) in 64 bits and checks the limit after
    // every factor, so an oversized shape fails early. For example, bounds 2 and 3 give 3 * 4 = 12
    // elements.
    uint64_t total = 1;
    for (int32_t ub : upperBounds) {
        // An upper bound of -1 gives a dimension with zero elements; anything lower is a subscript
        // error.
        if (ub < -1)
            Raise(errSubscript);
        total *= uint64_t(int64_t(ub) + 1);
        if (total > CurrentLimits().maxArrayElements)
            Raise(errOutOfMemory);
    }
    // More than 60 dimensions raises errSubscript. The check comes after the size loop, so an
    // oversized shape reports out of memory first.
    if (upperBounds.size() > 60)
        Raise(errSubscript);
    // With no bounds, total stays 1, but the array gets no data and no dimensions, the same shape
    // Dim a() has.
    const size_t elements = upperBounds.empty() ? 0 : size_t(total);
    auto* array = new CArray;
    // On any failure while the array is sized, it is released before the error leaves. A bad_alloc
    // becomes the script's errOutOfMemory.
    try {
        array->Charge(elements, upperBounds.size());
        for (int32_t ub : upperBounds) {
            array->lbounds.push_back(0);
            array->counts.push_back(uint32_t(ub + 1));
        }
        array->data.resize(elements);
    } catch (const std::bad_alloc&) {
        array->Release();
        Raise(errOutOfMemory);
    } catch (...) {
        array->Release();
        throw;
    }
    return array;
}

// The first index varies fastest. For example, with counts {3, 4}, indexes (2, 1) give offset 2*1
// + 1*3 = 5. Each index goes through ToLong and is shifted by that dimension's lower bound.
CValue& ArrayElement(CArray& array, std::span<const CValue> indexes)
{
    // An array declared without dimensions (Dim a()) has no element at all, not even a().
    if (indexes.size() != array.counts.size() || array.counts.empty())
        Raise(errSubscript);
    size_t offset = 0;
    size_t stride = 1;
    for (size_t d = 0; d < indexes.size(); ++d) {
        // Computed in 64 bits, so subtracting the lower bound cannot wrap before the range test.
        const int64_t i = int64_t(ToLong(indexes[d])) - array.lbounds[d];
        if (i < 0 || i >= int64_t(array.counts[d]))
            Raise(errSubscript);
        offset += size_t(i) * stride;
        stride *= array.counts[d];
    }
    // A second bound check, made on the flat offset against the data actually held.
    if (offset >= array.data.size())
        Raise(errSubscript);
    return array.data[offset];
}

// Copy-on-write. An array that other holders share is cloned, and this holder's reference moves to
// the clone, so writes through the result are not seen by the others. The holder must contain an
// array.
CArray& WritableArray(CValue& holder)
{
    if (holder.a->refs > 1) {
        CArray* copy = holder.a->Clone();
        holder.a->Release();
        holder.a = copy;
    }
    return *holder.a;
}

// ---- Calls through IDispatch ----

namespace {

// Owns the VARIANTs of one IDispatch call. m_args holds the arguments in the reversed order that
// DISPPARAMS uses; m_targets holds the values that by-reference arguments point into.
class CVariantArgs
{
public:
    explicit CVariantArgs(size_t count) : m_args(count), m_targets(count)
    {
        for (VARIANT& v : m_args)
            VariantInit(&v);
        for (VARIANT& v : m_targets)
            VariantInit(&v);
    }
    ~CVariantArgs()
    {
        // By-reference slots own nothing themselves; the values they point at are cleared with
        // m_targets.
        for (VARIANT& v : m_args) {
            if (!(v.vt & VT_BYREF))
                VariantClear(&v);
        }
        for (VARIANT& v : m_targets)
            VariantClear(&v);
    }
    CVariantArgs(const CVariantArgs&) = delete;
    CVariantArgs& operator=(const CVariantArgs&) = delete;

    // Argument i of the call (left to right) sits at the mirrored place.
    VARIANT& At(size_t i) { return m_args[m_args.size() - 1 - i]; }
    // Indexed left to right, not mirrored, because each target only backs the argument of the same
    // position.
    VARIANT& Target(size_t i) { return m_targets[i]; }
    VARIANT* Data() { return m_args.data(); }

    // A value that ToVariant cannot express is reported as a type mismatch.
    static void Load(VARIANT& out, const CValue& v)
    {
        if (FAILED(ToVariant(v, &out)))
            Raise(errTypeMismatch);
    }

private:
    std::vector<VARIANT> m_args;
    std::vector<VARIANT> m_targets; // what by-reference arguments point at
};

// Resolves the member to a DISPID, or uses DISPID_VALUE for an empty name (the default member). It
// then invokes with the prepared arguments and converts the result. For a put, slot 0 is named
// DISPID_PROPERTYPUT and no result is requested.
CValue Call(IDispatch* object, std::u16string_view member, WORD flags, CVariantArgs& vars, size_t count,
            bool put)
{
    // Checked before control passes to the object, as it is in NewEnum and NextElement.
    CRun::StopBeforeHostOnThread();
    DISPID id = DISPID_VALUE;
    // Copied so that GetIDsOfNames gets a writable, null-terminated buffer, which a string_view
    // does not guarantee.
    std::u16string name(member);
    if (!member.empty()) {
        LPOLESTR names[1] = {name.data()};
        if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id)))
            Raise(errNoMember, member);
    }
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params = {vars.Data(), put ? &putId : nullptr, UINT(count), put ? 1u : 0u};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info = {};
    UINT argErr = 0;
    // Keep the object while it runs: the call may drop the last other reference.
    object->AddRef();
    const HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, put ? nullptr : &result, &info, &argErr);
    object->Release();
    // A failed HRESULT, together with its EXCEPINFO, becomes a script error naming the member; the
    // result is cleared first.
    if (FAILED(hr)) {
        VariantClear(&result);
        RaiseFromInvoke(hr, info, member.empty() ? std::u16string_view(u"") : member);
    }
    ClearExcepInfo(&info);
    CValue r;
    // If the conversion throws, the VARIANT is still cleared before the error propagates.
    try {
        r = FromVariant(result);
    } catch (...) {
        VariantClear(&result);
        throw;
    }
    VariantClear(&result);
    return r;
}

} // namespace

// Objects the run created itself skip marshalling and get the unevaluated arguments through
// CallOwnMember. For any other object, an argument with a storage place (Ref not null) is passed
// by reference to a copy in Target(i) and written back after the call, so the callee can change a
// script variable. All other arguments are passed by value.
CValue InvokeMember(CFrame& f, IDispatch* object, std::u16string_view member, WORD flags,
                    std::span<CExpr* const> args, const CValue* putValue)
{
    if (CScriptObject* own = f.run->OwnObject(object))
        return CallOwnMember(f, *own, member, flags, args, putValue);
    const size_t count = args.size() + (putValue ? 1 : 0);
    CVariantArgs vars(count);
    std::vector<CValue*> refs(args.size(), nullptr);
    for (size_t i = 0; i < args.size(); ++i) {
        if (CValue* ref = args[i]->Ref(f)) {
            CVariantArgs::Load(vars.Target(i), *ref);
            vars.At(i).vt = VT_BYREF | VT_VARIANT;
            vars.At(i).pvarVal = &vars.Target(i);
            refs[i] = ref;
        } else {
            CVariantArgs::Load(vars.At(i), args[i]->Eval(f));
        }
    }
    // DISPPARAMS lists arguments last to first, so the put value at index 0 is the last argument,
    // the one that putId names.
    if (putValue)
        CVariantArgs::Load(vars.Data()[0], *putValue);
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    CValue result = Call(object, member, flags, vars, count, put);
    // The host's code may have closed the engine or asked it to stop: nothing more runs then.
    if (f.run->StopRequest() != CRun::kStopNone)
        f.run->Poll();
    // Write-back runs after Poll, for by-reference arguments only. Each one receives whatever the
    // callee left in its target, changed or not.
    for (size_t i = 0; i < refs.size(); ++i) {
        if (refs[i])
            *refs[i] = FromVariant(vars.Target(i));
    }
    return result;
}

// The same call for values that are already evaluated. It has no own-object shortcut, no
// by-reference write-back and no stop check afterwards.
CValue InvokeMemberValues(IDispatch* object, std::u16string_view member, WORD flags, std::span<const CValue> args,
                          const CValue* putValue)
{
    const size_t count = args.size() + (putValue ? 1 : 0);
    CVariantArgs vars(count);
    for (size_t i = 0; i < args.size(); ++i)
        CVariantArgs::Load(vars.At(i), args[i]);
    if (putValue)
        CVariantArgs::Load(vars.Data()[0], *putValue);
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    return Call(object, member, flags, vars, count, put);
}

// ---- Locals ----

bool CLocalExpr::Cond(CFrame& f)
{
    // A Boolean local is tested directly; any other value goes through Truth's conversions.
    const CValue& v = f.locals[slot];
    return v.type == vkBoolean ? v.l != 0 : Truth(v);
}

void CLocalExpr::Assign(CFrame& f, CValue value, bool set)
{
    if (set)
        StoreSet(f.locals[slot], std::move(value));
    else
        StoreLet(f.locals[slot], std::move(value));
}

// ---- Names ----

CValue* CNameExpr::LocalValue(CFrame& f) const
{
    // Local is the frame slot itself. LocalRef is a slot that holds a pointer to another value,
    // and this follows that pointer.
    if (mode == Mode::Local)
        return &f.locals[slot];
    if (mode == Mode::LocalRef)
        return f.locals[slot].ref;
    return nullptr;
}

// Resolution order: local, constant, member of the current object, global entry, builtin, global
// member of a named item, implicit local. An unknown name then raises under Option Explicit and
// otherwise reads as a default CValue.
CValue CNameExpr::Eval(CFrame& f)
{
    if (const CValue* local = LocalValue(f))
        return *local;
    if (mode == Mode::Const)
        return constValue;
    if (mode == Mode::Member)
        return CallMemberOfMe(f, slot, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, nullptr);
    switch (entry->kind) {
    case CGlobal::Kind::Variable:
    case CGlobal::Kind::Constant:
        return entry->value;
    case CGlobal::Kind::Procedure:
        // A bare procedure name is a call with no arguments.
        return f.run->CallProc(entry->proc, {}, f);
    case CGlobal::Kind::NamedItem:
        return CValue::Object(f.run->Host().NamedItemObject(*entry));
    case CGlobal::Kind::Class:
        // A class name has no value of its own.
        Raise(errTypeMismatch, name);
    default:
        break;
    }
    if (builtin)
        return CallBuiltin(f, *builtin, {}, name);
    if (IDispatch* owner = GlobalMemberOwner(f, name))
        return InvokeMemberValues(owner, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {});
    // Reached only after builtins and global members have been tried, so an implicit local never
    // hides either of them.
    if (implicitSlot >= 0)
        return ImplicitLocal(f);
    if (optionExplicit)
        Raise(errUndefined, name);
    return CValue();
}

bool CNameExpr::Cond(CFrame& f)
{
    // A local is tested in place, without being copied.
    if (const CValue* local = LocalValue(f))
        return Truth(*local);
    return Truth(Eval(f));
}

// Returns where the name's value lives, or null when it has no place of its own: constants,
// members of the current object, procedures, named items, classes, builtins and global members.
// forWrite decides whether an undefined global may be created here.
CValue* CNameExpr::Storage(CFrame& f, bool forWrite)
{
    if (CValue* local = LocalValue(f))
        return local;
    if (mode == Mode::Const || mode == Mode::Member)
        return nullptr;
    switch (entry->kind) {
    case CGlobal::Kind::Variable:
        return &entry->value;
    case CGlobal::Kind::Undefined:
        break;
    default:
        return nullptr;
    }
    if (builtin)
        return nullptr;
    if (implicitSlot >= 0)
        return &ImplicitLocal(f);
    // A name that a named item answers for belongs to that item and is never made a variable. The
    // emptiness test skips the per-item lookup in the common case.
    if (!f.run->Program().GlobalMemberItems().empty() && GlobalMemberOwner(f, name))
        return nullptr;
    // A read never creates a variable, so an unknown name read here gets no place.
    if (!forWrite)
        return nullptr;
    if (optionExplicit)
        Raise(errUndefined, name);
    // Global code names a variable into being.
    entry->kind = CGlobal::Kind::Variable;
    return &entry->value;
}

// Gives the place that a by-reference argument, loop variable or ReDim binds to. It falls through
// to Storage with forWrite set, so an unknown global is created when Option Explicit is off.
CValue* CNameExpr::Ref(CFrame& f)
{
    if (CValue* local = LocalValue(f))
        return local;
    if (mode == Mode::Const || mode == Mode::Member)
        return nullptr;
    if (entry->kind == CGlobal::Kind::Undefined && optionExplicit && implicitSlot < 0 && !builtin)
        return nullptr; // evaluated instead, which reports the undefined name
    return Storage(f, true);
}

// Routes the assignment by what the name is. A constant or procedure refuses it. A member of the
// current object gets a put or putref. A named item takes Let through its default member but
// refuses Set. An undefined global that a named item answers for gets a put on that member.
// Everything else is stored in its place.
void CNameExpr::Assign(CFrame& f, CValue value, bool set)
{
    if (mode == Mode::Const)
        Raise(errIllegalAssign, name);
    if (mode == Mode::Member) {
        CallMemberOfMe(f, slot, set ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, {}, &value);
        return;
    }
    if (mode == Mode::Global) {
        switch (entry->kind) {
        case CGlobal::Kind::Constant:
        case CGlobal::Kind::Procedure:
            Raise(errIllegalAssign, name);
        case CGlobal::Kind::NamedItem:
            if (set)
                Raise(errIllegalAssign, name);
            InvokeMemberValues(f.run->Host().NamedItemObject(*entry), {}, DISPATCH_PROPERTYPUT, {}, &value);
            return;
        case CGlobal::Kind::Undefined:
            if (builtin)
                Raise(errIllegalAssign, name);
            // Only names without an implicit slot are offered to named items, so an implicit local
            // wins over a global member of the same name.
            if (implicitSlot < 0 && !f.run->Program().GlobalMemberItems().empty()) {
                if (IDispatch* owner = GlobalMemberOwner(f, name)) {
                    InvokeMemberValues(owner, name, set ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, {},
                                       &value);
                    return;
                }
            }
            break;
        default:
            break;
        }
    }
    CValue* target = Storage(f, true);
    if (!target)
        Raise(errIllegalAssign, name);
    if (set)
        StoreSet(*target, std::move(value));
    else
        StoreLet(*target, std::move(value));
}

// A bare name used as a statement is called with statement set, so it is invoked as a method and
// not read as a property.
void CNameExpr::CallStatement(CFrame& f)
{
    Call(f, {}, true);
}

// Exposes a named constant's value to constant folding; no other mode counts as constant.
bool CNameExpr::Constant(CValue& out) const
{
    if (mode != Mode::Const)
        return false;
    out = constValue;
    return true;
}

// The host object for a name bound to a named item, or null for anything else. CCallExpr::Assign
// uses it to put through the item's default member.
IDispatch* CNameExpr::ItemObject(CFrame& f)
{
    if (mode == Mode::Global && entry->kind == CGlobal::Kind::NamedItem)
        return f.run->Host().NamedItemObject(*entry);
    return nullptr;
}

namespace {

// Handles name(args) once the name is known to be data. An array is indexed, an object is invoked
// on its default member, and a scalar is returned as it is only when it is read with no arguments.
CValue IndexOrDefault(CFrame& f, CNameExpr& name, std::span<CExpr* const> args, bool statement)
{
    CValue* holder = name.Storage(f, false);
    // No storage. Under Option Explicit an unknown global is reported as undefined; otherwise the
    // name is something that cannot be indexed.
    if (!holder) {
        if (name.optionExplicit && name.mode == CNameExpr::Mode::Global)
            Raise(errUndefined, name.name);
        Raise(errTypeMismatch, name.name);
    }
    if (holder->type == vkArray) {
        CIndexes indexes;
        return ArrayElement(*IndexedArray(f, name, args, indexes).a, indexes.view);
    }
    if (holder->type == vkObject) {
        // The copy keeps the object alive even if an argument expression reassigns the variable
        // during the call.
        const CValue object = *holder;
        IDispatch* o = RequireObject(object, name.name);
        return InvokeMember(f, o, {}, statement ? DISPATCH_METHOD : DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
    }
    if (args.empty() && !statement)
        return *holder;
    Raise(errTypeMismatch, name.name);
}

} // namespace

// Calls or indexes a name. Members of the current object, procedures, named items, builtins and
// global members are invoked. Constants raise. Anything that holds data goes to IndexOrDefault.
CValue CNameExpr::Call(CFrame& f, std::span<CExpr* const> args, bool statement)
{
    if (mode == Mode::Const)
        Raise(errTypeMismatch, name);
    if (mode == Mode::Member)
        return CallMemberOfMe(f, slot, statement ? DISPATCH_METHOD : DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                              args, nullptr);
    if (mode == Mode::Global) {
        switch (entry->kind) {
        case CGlobal::Kind::Procedure:
            return f.run->CallProc(entry->proc, args, f);
        case CGlobal::Kind::Constant:
            Raise(errTypeMismatch, name);
        case CGlobal::Kind::NamedItem:
            return InvokeMember(f, f.run->Host().NamedItemObject(*entry), {},
                                statement ? DISPATCH_METHOD : DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
        case CGlobal::Kind::Undefined:
            if (builtin)
                return CallBuiltin(f, *builtin, args, name);
            // The lookup is skipped only when an implicit slot exists and no named item has global
            // members, a case where it could find nothing anyway.
            if (implicitSlot < 0 || !f.run->Program().GlobalMemberItems().empty()) {
                if (IDispatch* owner = GlobalMemberOwner(f, name))
                    return InvokeMember(f, owner, name,
                                        statement ? DISPATCH_METHOD : DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
            }
            // An implicit local is indexed or called as any variable is (below).
            if ((statement || !args.empty()) && implicitSlot < 0) {
                if (optionExplicit)
                    Raise(errUndefined, name);
                Raise(errTypeMismatch, name);
            }
            break;
        default:
            break;
        }
    }
    return IndexOrDefault(f, *this, args, statement);
}

// ---- Operators ----

bool CUnaryExpr::Constant(CValue& out) const
{
    // Folding recurses into the operand, so it gives up when the thread's stack runs low. An
    // operation that raises is left unfolded, so the error happens when the code runs.
    CValue v;
    if (ThreadStackLow() || !operand->Constant(v))
        return false;
    try {
        out = isNot ? Not(v) : Negate(v);
        return true;
    } catch (const CScriptError&) {
        return false;
    }
}

bool CBinaryExpr::Constant(CValue& out) const
{
    CValue a, b;
    if (ThreadStackLow() || !left->Constant(a) || !right->Constant(b))
        return false;
    try {
        // Both sides are literals, which matters where a text meets a number.
        out = Binary(op, a, b, kLeftLiteral | kRightLiteral);
        return true;
    } catch (const CScriptError&) {
        return false;
    }
}

namespace {

// An arithmetic operator with its common cases inline (Fast) before the general path.
template <bool (*Fast)(const CValue&, const CValue&, CValue&)> class CArithExpr : public CBinaryExpr
{
public:
    using CBinaryExpr::CBinaryExpr;
    // COperands evaluates both sides. Fast returns false for cases it does not cover, and those go
    // through the general Binary.
    CValue Eval(CFrame& f) override
    {
        COperands o(left.get(), right.get(), f);
        CValue r;
        if (Fast(*o.a, *o.b, r))
            return r;
        return Binary(op, *o.a, *o.b);
    }
};

// Adapters that give FastArith and FastDivide a plain function signature usable as a template
// argument, one instantiation per operator.
template <FastOp Op> bool FastArithOf(const CValue& a, const CValue& b, CValue& out)
{
    return FastArith(Op, a, b, out);
}
template <bool Mod> bool FastDivideOf(const CValue& a, const CValue& b, CValue& out)
{
    return FastDivide(Mod, a, b, out);
}

// Comparisons: both integral sides compare without building a value.
class CCompareExpr : public CBinaryExpr
{
public:
    // Setting isComparison lets Condition reach Test without a virtual call.
    CCompareExpr(BinOp o, ExprPtr a, ExprPtr b) : CBinaryExpr(o, std::move(a), std::move(b)), m_holds(HoldsMask(o))
    {
        isComparison = true;
    }
    CValue Eval(CFrame& f) override
    {
        const int c = Result(f);
        // kCompareNull means a Null took part. The expression then yields Null, and Test treats it
        // as false.
        if (c == kCompareNull)
            return CValue::Null();
        return CValue::Boolean(Holds(c));
    }
    bool Cond(CFrame& f) override { return Test(f); }
    QX_VBS_INLINE bool Test(CFrame& f)
    {
        const int c = Result(f);
        return c != kCompareNull && Holds(c);
    }

private:
    QX_VBS_INLINE int Result(CFrame& f)
    {
        // Two whole numbers read in place (n < 2, s > 1000000) compare here, before the general
        // path's spare values are set up; anything else takes that path.
        const CValue* a = InPlace(left.get(), f);
        // The right side is tried in place only when the left side was.
        const CValue* b = a ? InPlace(right.get(), f) : nullptr;
        if (b && a->IsIntegral() && b->IsIntegral())
            return a->l < b->l ? -1 : (a->l > b->l ? 1 : 0);
        return General(f);
    }
    // Kept out of line so that the inlined Result stays small. Two doubles compare directly; any
    // other pairing goes through CompareOperands along with both nodes.
    [[gnu::noinline]] int General(CFrame& f)
    {
        COperands o(left.get(), right.get(), f);
        const CValue& a = *o.a;
        const CValue& b = *o.b;
        if (a.IsIntegral() && b.IsIntegral())
            return a.l < b.l ? -1 : (a.l > b.l ? 1 : 0);
        if (a.type == vkDouble && b.type == vkDouble)
            return a.d < b.d ? -1 : (a.d > b.d ? 1 : 0);
        return CompareOperands(a, b, left.get(), right.get());
    }
    // Whether the operator holds for a comparison of -1, 0 or 1: a bit each, read by shifting
    // (a switch here became a jump through a table at every test).
    bool Holds(int c) const { return (m_holds >> (c + 1)) & 1; }
    // Bit 0 stands for less, bit 1 for equal, bit 2 for greater. For Le, 0b011, Holds(-1) reads
    // bit 0 and Holds(0) reads bit 1, both set, while Holds(1) reads bit 2, which is clear. The
    // default case covers Ge.
    static uint8_t HoldsMask(BinOp o)
    {
        switch (o) {
        case BinOp::Eq:
            return 0b010;
        case BinOp::Ne:
            return 0b101;
        case BinOp::Lt:
            return 0b001;
        case BinOp::Gt:
            return 0b100;
        case BinOp::Le:
            return 0b011;
        default:
            return 0b110;
        }
    }

    uint8_t m_holds;
};

// A condition of If, ElseIf or Do: a comparison inline, anything else through its node.
QX_VBS_INLINE bool Condition(CExpr& cond, CFrame& f)
{
    // The cast is unchecked: only CCompareExpr sets isComparison.
    if (cond.isComparison)
        return static_cast<CCompareExpr&>(cond).Test(f);
    return cond.Cond(f);
}

} // namespace

// Chooses the node class by operator when the tree is built, so Eval needs no switch. Add, Sub,
// Mul, Mod and IntDiv get a fast path, the six comparisons share CCompareExpr, and the rest use
// plain CBinaryExpr.
ExprPtr MakeBinary(BinOp op, ExprPtr a, ExprPtr b)
{
    switch (op) {
    case BinOp::Add:
        return std::make_unique<CArithExpr<FastArithOf<FastOp::Add>>>(op, std::move(a), std::move(b));
    case BinOp::Sub:
        return std::make_unique<CArithExpr<FastArithOf<FastOp::Sub>>>(op, std::move(a), std::move(b));
    case BinOp::Mul:
        return std::make_unique<CArithExpr<FastArithOf<FastOp::Mul>>>(op, std::move(a), std::move(b));
    case BinOp::Mod:
        return std::make_unique<CArithExpr<FastDivideOf<true>>>(op, std::move(a), std::move(b));
    case BinOp::IntDiv:
        return std::make_unique<CArithExpr<FastDivideOf<false>>>(op, std::move(a), std::move(b));
    case BinOp::Eq:
    case BinOp::Ne:
    case BinOp::Lt:
    case BinOp::Gt:
    case BinOp::Le:
    case BinOp::Ge:
        return std::make_unique<CCompareExpr>(op, std::move(a), std::move(b));
    default:
        return std::make_unique<CBinaryExpr>(op, std::move(a), std::move(b));
    }
}

// ---- Calls ----

CValue CCallExpr::Eval(CFrame& f)
{
    // Checked on every call node, because script recursion runs on the machine stack.
    f.run->CheckStack();
    // A procedure of the script goes straight to its call: one frame less on the machine stack
    // per level of a recursion.
    const CNameExpr& name = *callee;
    if (name.mode == CNameExpr::Mode::Global && name.entry->kind == CGlobal::Kind::Procedure)
        return f.run->CallProc(name.entry->proc, argPtrs, f);
    return callee->Call(f, argPtrs, false);
}

void CCallExpr::CallStatement(CFrame& f)
{
    f.run->CheckStack();
    callee->Call(f, argPtrs, true);
}

// Handles name(args) = value. A member of the current object or a named item gets a put with the
// arguments. An array variable has its element written. An object variable gets a put on its
// default member.
void CCallExpr::Assign(CFrame& f, CValue value, bool set)
{
    f.run->CheckStack();
    CNameExpr& name = *callee;
    if (name.mode == CNameExpr::Mode::Member) {
        CallMemberOfMe(f, name.slot, set ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, argPtrs, &value);
        return;
    }
    if (IDispatch* item = name.ItemObject(f)) {
        InvokeMember(f, item, {}, set ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, argPtrs, &value);
        return;
    }
    // Storage is fetched without forWrite, so assigning to an element never creates the variable.
    CValue* holder = name.Storage(f, false);
    if (!holder) {
        if (name.mode == CNameExpr::Mode::Global && name.entry->kind == CGlobal::Kind::Undefined &&
            !name.builtin && name.implicitSlot < 0 && name.optionExplicit)
            Raise(errUndefined, name.name);
        Raise(errIllegalAssign, name.name);
    }
    if (holder->type == vkArray) {
        CIndexes indexes;
        CValue& array = IndexedArray(f, name, argPtrs, indexes);
        // Let of an object stores the object's default value. Set keeps the object and requires
        // one.
        if (value.type == vkObject && !set)
            value = DefaultValue(value);
        // WritableArray clones a shared array first, so other values holding the same array keep
        // their element.
        CValue& element = ArrayElement(WritableArray(array), indexes.view);
        if (set) {
            if (value.type != vkObject)
                Raise(errObjectRequired);
            // Set replaces the element directly and skips StoreLet's put into an object that is
            // already there.
            element = std::move(value);
        } else {
            StoreLet(element, std::move(value));
        }
        return;
    }
    if (holder->type == vkObject) {
        const CValue object = *holder;
        IDispatch* o = RequireObject(object, name.name);
        InvokeMember(f, o, {}, set ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, argPtrs, &value);
        return;
    }
    Raise(errTypeMismatch, name.name);
}

// ---- Members ----

CValue CMemberExpr::Eval(CFrame& f)
{
    f.run->CheckStack();
    const CValue target = object->Eval(f);
    if (member.empty() && target.type == vkArray) {
        // A call's result indexed: Split(s)(1).
        CIndexes indexes;
        indexes.Load(f, argPtrs);
        return ArrayElement(*target.a, indexes.view);
    }
    IDispatch* o = RequireObject(target, member);
    return InvokeMember(f, o, member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, argPtrs);
}

void CMemberExpr::CallStatement(CFrame& f)
{
    f.run->CheckStack();
    const CValue target = object->Eval(f);
    IDispatch* o = RequireObject(target, member);
    // Only DISPATCH_METHOD is requested, since a statement does not read a property.
    InvokeMember(f, o, member, DISPATCH_METHOD, argPtrs);
}

void CMemberExpr::Assign(CFrame& f, CValue value, bool set)
{
    f.run->CheckStack();
    const CValue target = object->Eval(f);
    IDispatch* o = RequireObject(target, member);
    // Set checks for an object here, before the call; Let passes any value to the put.
    if (set && value.type != vkObject)
        Raise(errObjectRequired);
    InvokeMember(f, o, member, set ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, argPtrs, &value);
}

// ---- Objects ----

CValue CNewExpr::Eval(CFrame& f)
{
    // Builds a script class through CClassObject::Create. RegExp is matched without regard to
    // case, and only when no global of that name exists.
    if (entry->kind == CGlobal::Kind::Class)
        return CClassObject::Create(f, *entry->cls);
    if (entry->kind == CGlobal::Kind::Undefined && EqualNoCase(name, u"RegExp"))
        return NewRegExp(*f.run);
    Raise(errClassNotDefined, name);
}

// ---- Statements ----

Flow CEvalStmt::Exec(CFrame& f)
{
    // Stores the expression's result in a frame slot after Plain.
    f.locals[slot] = Plain(expr->Eval(f));
    return Flow::Normal;
}

Flow CAssignStmt::Exec(CFrame& f)
{
    // A local, parameter or constant is copied from its place without a virtual call.
    const CValue* in = InPlace(value.get(), f);
    CValue v = in ? *in : value->Eval(f);
    // Shortcut for Let into a plain local. An object already in the slot needs a put on its
    // default member, an object value needs reducing to its default value, and a fixed array must
    // raise, so those three cases take the full Assign.
    if (target->localSlot >= 0 && !set) {
        // A plain local that holds no object or fixed array takes the value as it is.
        CValue& slot = f.locals[target->localSlot];
        if (slot.type != vkObject && v.type != vkObject && !(slot.flags & CValue::kFixedArray)) {
            v.DropFixedArray();
            slot = std::move(v);
            return Flow::Normal;
        }
    }
    target->Assign(f, std::move(v), set);
    return Flow::Normal;
}

Flow CIfStmt::Exec(CFrame& f)
{
    // Branches are tried in order, and the first whose condition holds runs. Its Flow passes up
    // unchanged.
    for (auto& [cond, body] : branches) {
        if (Condition(*cond, f))
            return body->Run(f);
    }
    return otherwise ? otherwise->Run(f) : Flow::Normal;
}

Flow CSelectStmt::Exec(CFrame& f)
{
    // The test is evaluated once. Item expressions run lazily in order, and matching stops at the
    // first item that matches, so later items are not evaluated.
    const CValue value = test->Eval(f);
    for (CCase& c : cases) {
        for (CCaseItem& item : c.items) {
            bool match = false;
            if (item.kind == CCaseItem::Kind::Value) {
                match = CompareOperands(value, item.a->Eval(f), test.get(), item.a.get()) == 0;
            } else if (item.kind == CCaseItem::Kind::Range) {
                const CValue low = item.a->Eval(f);
                const CValue high = item.b->Eval(f);
                const int c1 = CompareOperands(value, low, test.get(), item.a.get());
                const int c2 = CompareOperands(value, high, test.get(), item.b.get());
                // A range matches inclusively when neither comparison is Null. For example, value
                // 5 in 3 To 7 gives c1 >= 0 and c2 <= 0.
                match = c1 != kCompareNull && c2 != kCompareNull && c1 >= 0 && c2 <= 0;
            } else {
                // The remaining kind applies item.op with the test value on the left.
                const unsigned literals = LiteralSides(test.get(), item.a.get());
                match = Truth(Binary(item.op, value, item.a->Eval(f), literals));
            }
            if (match)
                return c.body->Run(f);
        }
    }
    return otherwise ? otherwise->Run(f) : Flow::Normal;
}

namespace {

// A limit or step must be a number or a string that reads as one.
bool IsNumericForLoop(const CValue& v)
{
    double d;
    return IsNumberSubtype(v.type) || (v.type == vkString && ReadNumber(v.StringView(), d));
}

} // namespace

// The counter is assigned first with Let. Then the limit and step are evaluated once each and
// reduced to their default values, so later changes to those expressions do not affect the loop.
Flow CForStmt::Exec(CFrame& f)
{
    var->Assign(f, start->Eval(f), false);
    CValue end = DefaultValue(limit->Eval(f));
    CValue by = step ? DefaultValue(step->Eval(f)) : CValue::Integer(1);
    if (end.type == vkNull || by.type == vkNull)
        Raise(errInvalidNull);
    if (!IsNumericForLoop(end) || !IsNumericForLoop(by))
        Raise(errTypeMismatch);
    if (end.type == vkString)
        end = CValue::Double(ToDouble(end));
    if (by.type == vkString)
        by = CValue::Double(ToDouble(by));
    // The direction is fixed once from the sign of the step, and a step of 0 counts as upward.
    const bool up = ToDouble(by) >= 0;
    // Whole-number testing is possible only when both the limit and the step are Integer or Long.
    const bool fast = (end.type == vkInteger || end.type == vkLong) && (by.type == vkInteger || by.type == vkLong);
    if (fast && var->localSlot >= 0) {
        // A local counter over whole numbers: its place is the frame's for the whole loop, and
        // while it stays an Integer or Long it is tested and stepped here.
        CValue& counter = f.locals[var->localSlot];
        for (;;) {
            bool done;
            if (counter.type == vkInteger || counter.type == vkLong) [[likely]] {
                // For For i = 1 To 3, the body runs with 1, 2 and 3. Then the counter becomes 4, 4
                // > 3 ends the loop, and 4 stays in the variable.
                done = up ? counter.l > end.l : counter.l < end.l;
            } else {
                // The body may have stored another type in the counter; it is then compared
                // through Compare.
                const int c = Compare(counter, end);
                if (c == kCompareNull)
                    Raise(errInvalidNull);
                done = up ? c > 0 : c < 0;
            }
            if (done)
                break;
            const Flow flow = body->Run(f);
            if (flow == Flow::ExitFor)
                break;
            if (flow != Flow::Normal)
                return flow;
            f.run->Tick();
            CValue next;
            // Wherever FastArith declines, Binary computes the general sum.
            if (FastArith(FastOp::Add, counter, by, next))
                counter = std::move(next);
            else
                counter = Binary(BinOp::Add, counter, by);
        }
        return Flow::Normal;
    }
    // The counter's place is fetched again before each test and each step, instead of being held
    // across the body.
    auto variable = [this, &f]() {
        CValue* counter = var->localSlot >= 0 ? &f.locals[var->localSlot] : var->Ref(f);
        // A counter with no place, such as a member or a constant, cannot drive the loop.
        if (!counter)
            Raise(errInvalidForVariable);
        return counter;
    };
    for (;;) {
        CValue* counter = variable();
        bool done;
        if (fast && (counter->type == vkInteger || counter->type == vkLong))
            done = up ? counter->l > end.l : counter->l < end.l;
        else {
            const int c = Compare(*counter, end);
            if (c == kCompareNull)
                Raise(errInvalidNull);
            done = up ? c > 0 : c < 0;
        }
        if (done)
            break;
        const Flow flow = body->Run(f);
        if (flow == Flow::ExitFor)
            break;
        if (flow != Flow::Normal)
            return flow;
        f.run->Tick();
        counter = variable();
        if (fast) {
            CValue next;
            if (FastArith(FastOp::Add, *counter, by, next)) {
                *counter = std::move(next);
                continue;
            }
        }
        *counter = Binary(BinOp::Add, *counter, by);
    }
    return Flow::Normal;
}

namespace {

// The enumerator of a For Each over an object, released however the loop is left.
class CEnumHolder
{
public:
    explicit CEnumHolder(IEnumVARIANT* e) : m_enum(e) {}
    ~CEnumHolder() { m_enum->Release(); }
    CEnumHolder(const CEnumHolder&) = delete;
    CEnumHolder& operator=(const CEnumHolder&) = delete;
    IEnumVARIANT* operator->() const { return m_enum; }

private:
    IEnumVARIANT* m_enum;
};

// The collection's enumerator through its DISPID_NEWENUM member, asked as a get or a method
// (an object may answer only one of the two); error 451 when there is none.
IEnumVARIANT* NewEnum(IDispatch* object)
{
    static const WORD kinds[] = {DISPATCH_METHOD | DISPATCH_PROPERTYGET, DISPATCH_PROPERTYGET,
                                 DISPATCH_METHOD};
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = DISP_E_MEMBERNOTFOUND;
    CRun::StopBeforeHostOnThread();
    // The object is held until every kind of call has been tried.
    object->AddRef();
    for (WORD kind : kinds) {
        EXCEPINFO info = {};
        UINT argErr = 0;
        hr = object->Invoke(DISPID_NEWENUM, IID_NULL, 0, kind, &none, &result, &info, &argErr);
        // Member-not-found means this kind of call is not supported, so the next kind is tried.
        // Any other failure raises at once, and success ends the search.
        if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME) {
            ClearExcepInfo(&info);
            continue;
        }
        if (FAILED(hr)) {
            object->Release();
            VariantClear(&result);
            RaiseFromInvoke(hr, info, u"_NewEnum");
        }
        ClearExcepInfo(&info);
        break;
    }
    object->Release();
    IEnumVARIANT* e = nullptr;
    // The result must be an IUnknown or IDispatch that yields IEnumVARIANT. If all three tries
    // missed, hr is still a failure and no query is made.
    if (SUCCEEDED(hr) && (result.vt == VT_UNKNOWN || result.vt == VT_DISPATCH) && result.punkVal)
        result.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e));
    VariantClear(&result);
    if (!e)
        Raise(errNotCollection);
    return e;
}

// The next element into *out: false at the end.
bool NextElement(CEnumHolder& e, CValue& out)
{
    VARIANT v;
    VariantInit(&v);
    ULONG fetched = 0;
    CRun::StopBeforeHostOnThread();
    const HRESULT hr = e->Next(1, &v, &fetched);
    if (FAILED(hr)) {
        EXCEPINFO info = {};
        RaiseFromInvoke(hr, info, {});
    }
    // S_FALSE, or a fetch of fewer than one element, marks the end.
    if (hr != S_OK || fetched != 1) {
        VariantClear(&v);
        return false;
    }
    try {
        out = Plain(FromVariant(v));
    } catch (...) {
        VariantClear(&v);
        throw;
    }
    VariantClear(&v);
    return true;
}

Flow ForEachObject(CFrame& f, CForEachStmt& loop, IDispatch* object)
{
    CEnumHolder e(NewEnum(object));
    CValue element;
    while (NextElement(e, element)) {
        // The loop variable's place is looked up for every element, after the element has been
        // fetched.
        CValue* target = loop.var->Ref(f);
        if (!target)
            Raise(errInvalidForVariable);
        *target = std::move(element);
        // Reset after the move, so that element is empty before NextElement fills it again.
        element = CValue();
        const Flow flow = loop.body->Run(f);
        if (flow == Flow::ExitFor)
            break;
        if (flow != Flow::Normal)
            return flow;
        f.run->Tick();
    }
    return Flow::Normal;
}

} // namespace

Flow CForEachStmt::Exec(CFrame& f)
{
    // An object is enumerated through its enumerator; a non-array or a null object raises
    // errObjectRequired.
    const CValue source = group->Eval(f);
    if (source.type == vkObject) {
        if (!source.o)
            Raise(errObjectRequired);
        return ForEachObject(f, *this, source.o);
    }
    if (source.type != vkArray)
        Raise(errObjectRequired);
    // The loop runs over the array as it was: a change to the variable made inside the loop
    // leaves a copy behind (arrays are values).
    const CArray& array = *source.a;
    // Elements are visited in storage order, first index fastest, whatever the number of
    // dimensions.
    for (size_t i = 0; i < array.data.size(); ++i) {
        CValue* target = var->Ref(f);
        if (!target)
            Raise(errInvalidForVariable);
        *target = Plain(array.data[i]);
        const Flow flow = body->Run(f);
        if (flow == Flow::ExitFor)
            break;
        if (flow != Flow::Normal)
            return flow;
        f.run->Tick();
    }
    return Flow::Normal;
}

// A While loop stops when the condition is false; an Until loop stops when it is true. atEnd puts
// the test after the body, so those loops run the body at least once. Without cond, only Exit Do
// or another Flow ends the loop.
Flow CDoStmt::Exec(CFrame& f)
{
    for (;;) {
        if (cond && !atEnd && Condition(*cond, f) == until)
            break;
        const Flow flow = body->Run(f);
        if (flow == Flow::ExitDo)
            break;
        if (flow != Flow::Normal)
            return flow;
        f.run->Tick();
        if (cond && atEnd && Condition(*cond, f) == until)
            break;
    }
    return Flow::Normal;
}

Flow CWithStmt::Exec(CFrame& f)
{
    CValue target = object->Eval(f);
    RequireObject(target, u"With");
    // The object is kept in a frame slot while the body runs, and the slot is cleared after any
    // Flow.
    f.locals[slot] = std::move(target);
    const Flow flow = body->Run(f);
    f.locals[slot].Clear();
    return flow;
}

Flow COnErrorStmt::Exec(CFrame& f)
{
    // Both forms clear Err and only set the frame's resume-next mode.
    f.resumeNext = resumeNext;
    f.run->Err().Clear();
    return Flow::Normal;
}

// All bounds are evaluated before any place is fetched. With Preserve, the number of dimensions
// must match and only the last bound may change. Elements are then copied by flat position, and
// with the first index varying fastest each element keeps its indexes. For example, a(1, 2) to
// a(1, 4) keeps all 6 elements.
Flow CReDimStmt::Exec(CFrame& f)
{
    for (CTarget& t : targets) {
        std::vector<int32_t> bounds;
        for (const ExprPtr& b : t.bounds)
            bounds.push_back(ToLong(b->Eval(f)));
        CValue* holder = t.var->Ref(f);
        if (!holder)
            Raise(errIllegalAssign);
        if (holder->flags & CValue::kFixedArray)
            Raise(errArrayLocked);
        CArray* fresh = MakeArray(bounds);
        CValue made = CValue::Array(fresh);
        // An array with no dimensions, like Dim a(), has nothing to preserve.
        if (preserve && holder->type == vkArray && !holder->a->counts.empty()) {
            const CArray& old = *holder->a;
            if (old.counts.size() != bounds.size())
                Raise(errSubscript);
            for (size_t d = 0; d + 1 < bounds.size(); ++d) {
                if (old.counts[d] != fresh->counts[d])
                    Raise(errSubscript);
            }
            const size_t keep = std::min(old.data.size(), fresh->data.size());
            for (size_t i = 0; i < keep; ++i)
                fresh->data[i] = old.data[i];
        }
        holder = t.var->Ref(f);
        if (!holder)
            Raise(errIllegalAssign);
        *holder = std::move(made);
    }
    return Flow::Normal;
}

// A fixed array keeps its shape and has each element cleared, after copy-on-write so other holders
// keep their values. A dynamic array is replaced by a new array with no dimensions.
Flow CEraseStmt::Exec(CFrame& f)
{
    CValue* holder = var->Ref(f);
    if (!holder || holder->type != vkArray)
        Raise(errTypeMismatch);
    if (holder->flags & CValue::kFixedArray) {
        for (CValue& v : WritableArray(*holder).data)
            v.Clear();
        return Flow::Normal;
    }
    *holder = CValue::Array(new CArray);
    return Flow::Normal;
}

} // namespace qxvbs
