/*
 * Implements instances of script classes and the calls made on them. Create fills the array fields
 * and runs Initialize; member calls arrive by DISPID (CallMember, InvokeValues) or by member index
 * (CallIndex), and fields go to FieldAccess while procedures go to the run's CallProc or
 * CallProcValues. When the last reference goes, OnFinalRelease either queues the instance with the
 * run for its Terminate or frees it. Terminate and Drop each take and release one reference, so
 * the final release comes round a second time with m_terminated set. Free flattens chains of
 * instances that die together into one loop through two thread-local values.
 */
#include "script/vbsclass.h"

#include "script/vbsconvert.h"
#include "script/vbsnodes.h"

namespace qxvbs {

namespace {

// Instances that an instance being freed held alone, freed after it in one loop.
thread_local CClassObject* t_instancesToFree = nullptr;
// Set while Free's loop runs, so that a nested Free only links its instance onto the list instead
// of deleting it.
thread_local bool t_freeingInstances = false;

// The value of a put, passed as the last argument of a Property Let or Set.
class CPutValueExpr final : public CExpr
{
public:
    // Refers to the put value and does not copy it, so it must not outlive that value; CallIndex
    // builds it on its own stack around a single CallProc.
    explicit CPutValueExpr(const CValue& v) : m_value(v) { mayWriteLocals = false; }
    CValue Eval(CFrame&) override { return m_value; }

private:
    const CValue& m_value;
};

// Copies the value and clears its fixed-array mark through DropFixedArray, so the mark stays with
// the field and not with the copy read from it.
CValue PlainCopy(const CValue& v)
{
    CValue copy = v;
    copy.DropFixedArray();
    return copy;
}

// A field reached from outside or by a member call: its value, an element of the array it holds,
// or the default member of the object it holds; a put stores as Let or Set does.
CValue FieldAccess(CValue& field, WORD flags, std::span<const CValue> indexes, const CValue* put,
                   std::u16string_view name)
{
    // DISPATCH_PROPERTYPUTREF marks a Set; any other put is stored as a Let.
    const bool set = (flags & DISPATCH_PROPERTYPUTREF) != 0;
    if (indexes.empty()) {
        if (!put)
            return PlainCopy(field);
        if (set)
            StoreSet(field, *put);
        else
            StoreLet(field, *put);
        return CValue();
    }
    // A read with indexes is left to ValueAt, which handles either an array or an object held by
    // the field.
    if (!put)
        return ValueAt(field, indexes, name);
    // An indexed Let of an object stores the object's default value, while a Set stores the
    // reference itself; for example a(1) = obj stores DefaultValue(obj).
    if (field.type == vkArray) {
        CValue value = *put;
        if (value.type == vkObject && !set)
            value = DefaultValue(value);
        // The value is fully computed before the element is reached, so an error from DefaultValue
        // leaves the array untouched.
        CValue& element = ArrayElement(WritableArray(field), indexes);
        if (set)
            StoreSet(element, std::move(value));
        else
            StoreLet(element, std::move(value));
        return CValue();
    }
    if (field.type == vkObject && field.o) {
        // The copy holds the object while the call runs, so a put that replaces the field cannot
        // free it in the middle of the call.
        const CValue object = field;
        return InvokeMemberValues(object.o, {}, flags, indexes, put);
    }
    // Indexes on a field that holds neither an array nor a set object are a type mismatch; this
    // includes Nothing.
    Raise(errTypeMismatch, name);
}

} // namespace

// The size given to CScriptObject counts the fields and the class name; for example 3 fields and a
// 4-letter name add 3 * sizeof(CValue) + 8 bytes.
CClassObject::CClassObject(CRun& run, const CClass& cls)
    : CScriptObject(run, sizeof(CClassObject) + cls.fields.size() * sizeof(CValue) +
                             cls.name.size() * sizeof(char16_t)),
      m_class(&cls), m_className(cls.name), m_fields(cls.fields.size())
{
}

CClassObject::~CClassObject() = default;

CValue CClassObject::Create(CFrame& f, const CClass& cls)
{
    auto* object = new CClassObject(*f.run, cls);
    // The instance is held before Initialize runs, so an error from Initialize releases it through
    // this value; m_initialized is still false at that point, so OnFinalRelease skips the
    // Terminate.
    CValue held = CValue::Object(object);
    for (size_t i = 0; i < cls.fields.size(); ++i) {
        const CClass::CField& field = cls.fields[i];
        if (!field.isArray)
            continue;
        object->m_fields[i] = CValue::Array(MakeArray(field.bounds));
        // A field with bounds is marked fixed; a field with no bounds stays unmarked.
        if (!field.bounds.empty())
            object->m_fields[i].flags |= CValue::kFixedArray;
    }
    if (cls.initialize)
        f.run->CallProc(cls.initialize, {}, f, object);
    object->m_initialized = true;
    return held;
}

void CClassObject::OnFinalRelease()
{
    // Terminate is queued only once (m_terminated), only after Initialize has finished, and not
    // while the run is closing. The run later calls Terminate or Drop, each of which brings the
    // count back to zero, so this method runs again and this time frees.
    if (m_run && m_initialized && !m_terminated && m_class && m_class->terminate && !m_run->Closing()) {
        m_terminated = true;
        // Stays alive (its count at 0) until the run has called its Terminate.
        m_run->QueueTerminate(this);
        return;
    }
    Free();
}

void CClassObject::Free()
{
    // A Free that happens inside a running Free (the delete of another instance released this one)
    // only links this instance onto the list, and the outer loop deletes it.
    if (t_freeingInstances) {
        m_nextFree = t_instancesToFree;
        t_instancesToFree = this;
        return;
    }
    t_freeingInstances = true;
    // Deleting this releases its fields, which can reach Free again for instances that only it
    // held; those join t_instancesToFree instead of recursing.
    delete this;
    while (CClassObject* next = t_instancesToFree) {
        t_instancesToFree = next->m_nextFree;
        delete next;
    }
    t_freeingInstances = false;
}

void CClassObject::Terminate()
{
    // Me holds the instance while its Terminate runs (the count was 0).
    AddRef();
    // Runs the procedure with this instance as Me. The Release at the end drops the count to zero
    // again, and OnFinalRelease then frees because m_terminated is already set.
    try {
        if (m_run && m_class && m_class->terminate)
            m_run->CallProcValues(m_class->terminate, {}, {}, this);
    } catch (const CScriptError& e) {
        // An error ends the Terminate alone: the statement that dropped the instance had nothing
        // to do with it. A stop stops the run.
        if (e.stop) {
            // The reference is released before the stop propagates, so the instance is still
            // freed.
            Release();
            throw;
        }
    }
    Release();
}

void CClassObject::Drop()
{
    // AddRef followed by Release gives OnFinalRelease a second call; m_terminated is already set,
    // so the instance is freed without its Terminate.
    AddRef();
    Release();
}

void CClassObject::Detach()
{
    // The fields are moved into a local, so they are released only on return, after m_class is
    // cleared and the base has detached; a release that calls back into this instance finds no
    // class.
    std::vector<CValue> fields = std::move(m_fields);
    m_fields.clear();
    m_class = nullptr;
    CScriptObject::Detach();
    // The values go now: the objects among them end or detach in turn.
}

std::u16string CClassObject::TypeName() const
{
    return m_className;
}

DISPID CClassObject::MemberId(std::u16string_view name) const
{
    const int index = m_class ? m_class->Find(name) : -1;
    // DISPID 1 names member 0, which keeps 0 (DISPID_VALUE) free for the default member; Private
    // members answer DISPID_UNKNOWN.
    if (index < 0 || !m_class->members[size_t(index)].isPublic)
        return DISPID_UNKNOWN;
    return DISPID(index + 1);
}

int CClassObject::MemberOf(DISPID id) const
{
    if (!m_class)
        return -1;
    if (id == DISPID_VALUE)
        return m_class->defaultMember;
    // Reverses MemberId, so DISPID 3 is member 2; ids out of range, Private ids and a detached
    // instance all give -1.
    const int index = int(id) - 1;
    if (index < 0 || size_t(index) >= m_class->members.size() || !m_class->members[size_t(index)].isPublic)
        return -1;
    return index;
}

CValue CClassObject::CallIndex(CFrame& f, int index, WORD flags, std::span<CExpr* const> args,
                               const CValue* put)
{
    if (!m_class)
        Raise(errObjectRequired);
    // The index is not checked here, so callers must pass one that is within members.
    const CClassMember& m = m_class->members[size_t(index)];
    if (m.field >= 0) {
        std::vector<CValue> indexes;
        for (CExpr* a : args)
            indexes.push_back(a->Eval(f));
        return FieldAccess(Field(m.field), flags, indexes, put, m.name);
    }
    // A put calls the Let or Set procedure with the put value appended as its last argument; if no
    // such procedure exists, errArgCount is raised.
    if (put) {
        const CProc* proc = (flags & DISPATCH_PROPERTYPUTREF) ? m.set : m.let;
        if (!proc)
            Raise(errArgCount, m.name);
        CPutValueExpr value(*put);
        std::vector<CExpr*> all(args.begin(), args.end());
        all.push_back(&value);
        f.run->CallProc(proc, all, f, this);
        return CValue();
    }
    // A read prefers the Sub or Function over the Property Get.
    const CProc* proc = m.method ? m.method : m.get;
    if (!proc)
        Raise(errArgCount, m.name);
    // Arguments given to a procedure that takes none index its result instead: obj.Items(2), where
    // Items has no parameters, calls Items and then takes element 2 of what it returns.
    if (!args.empty() && proc->ParamCount() == 0) {
        std::vector<CValue> indexes;
        for (CExpr* a : args)
            indexes.push_back(a->Eval(f));
        return ValueAt(f.run->CallProc(proc, {}, f, this), indexes, m.name);
    }
    return f.run->CallProc(proc, args, f, this);
}

CValue CClassObject::CallMember(CFrame& f, DISPID id, WORD flags, std::span<CExpr* const> args,
                                const CValue* put)
{
    const int index = MemberOf(id);
    if (index < 0)
        Raise(errNoMember);
    return CallIndex(f, index, flags, args, put);
}

CValue CClassObject::InvokeValues(DISPID id, WORD flags, std::span<CValue> args, std::span<CValue*> refs,
                                  const CValue* put)
{
    const int index = MemberOf(id);
    // Routed as in CallIndex but with values already evaluated. A detached instance has no class,
    // so MemberOf gives -1 and errNoMember is raised.
    if (index < 0 || !m_run)
        Raise(errNoMember);
    const CClassMember& m = m_class->members[size_t(index)];
    if (m.field >= 0)
        return FieldAccess(Field(m.field), flags, args, put, m.name);
    if (put) {
        const CProc* proc = (flags & DISPATCH_PROPERTYPUTREF) ? m.set : m.let;
        if (!proc)
            Raise(errArgCount, m.name);
        std::vector<CValue> all(args.begin(), args.end());
        all.push_back(*put);
        std::vector<CValue*> allRefs(refs.begin(), refs.end());
        // The appended put value gets a null ref, so it is passed by value.
        allRefs.resize(all.size(), nullptr);
        m_run->CallProcValues(proc, all, allRefs, this);
        return CValue();
    }
    const CProc* proc = m.method ? m.method : m.get;
    if (!proc)
        Raise(errArgCount, m.name);
    if (!args.empty() && proc->ParamCount() == 0)
        return ValueAt(m_run->CallProcValues(proc, {}, {}, this), args, m.name);
    return m_run->CallProcValues(proc, args, refs, this);
}

CValue CallMemberOfMe(CFrame& f, int member, WORD flags, std::span<CExpr* const> args, const CValue* put)
{
    // Held by the copy while the member runs.
    const CValue me = f.locals[f.proc->meSlot];
    // The meSlot local holds the instance, so the running procedure must belong to a class.
    return static_cast<CClassObject*>(me.o)->CallIndex(f, member, flags, args, put);
}

} // namespace qxvbs
