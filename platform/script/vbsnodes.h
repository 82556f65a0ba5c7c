// The compiled form of a program: a tree of expression and statement nodes built once per
// parse, with names resolved to local slots, global entries or built-ins where the language
// allows it at compile time. Running a program walks this tree.
#ifndef QX_SCRIPT_VBSNODES_H
#define QX_SCRIPT_VBSNODES_H

#include "script/vbsoperators.h"
#include "script/vbsruntime.h"

#include <memory>
#include <string>
#include <vector>

namespace qxvbs {

struct SBuiltin;

class CExpr
{
public:
    virtual ~CExpr() = default;
    virtual CValue Eval(CFrame& f) = 0;
    // The truth of the value as an If or loop condition.
    virtual bool Cond(CFrame& f) { return Truth(Eval(f)); }
    // The storage of a plain variable (for by-reference arguments and loop variables); null
    // for anything else.
    virtual CValue* Ref(CFrame& f)
    {
        (void)f;
        return nullptr;
    }
    // Assignment to this expression: Let (set false) or Set.
    virtual void Assign(CFrame& f, CValue value, bool set);
    // Run as a statement (a call whose result is dropped).
    virtual void CallStatement(CFrame& f) { Eval(f); }
    virtual bool Constant(CValue& out) const
    {
        (void)out;
        return false;
    }
    // A name or call that may be the callee of a call statement.
    virtual bool IsNameLike() const { return false; }
    // The call this is, or null (cheaper than a dynamic_cast on every call's arguments).
    virtual class CCallExpr* AsCall() { return nullptr; }

    int line = 0;
    int column = 0;
    int depth = 1; // of the tree below, bounded by the compiler so that evaluation stays shallow
    // False when evaluating this cannot change a local of the running frame: it passes no
    // argument to anything (only an argument passed by reference reaches the caller's locals).
    bool mayWriteLocals = true;
    // True for what Ref or AsCall may answer (a name, a local, a call): an argument that is
    // none of these goes by value without asking.
    bool mayBeVariable = false;
    // A comparison: the statements that test conditions run it without a virtual call.
    bool isComparison = false;
    // Set when the value is read straight from a slot or a constant, so that operators can take
    // it without a call (see Fetch).
    int localSlot = -1; // a local variable
    int refSlot = -1;   // a parameter passed by reference
    const CValue* constant = nullptr;

    bool Simple() const { return localSlot >= 0 || refSlot >= 0 || constant; }
};
using ExprPtr = std::unique_ptr<CExpr>;
using ExprList = std::vector<ExprPtr>;

// The value of a simple expression without copying it, or of any other into tmp.
inline const CValue& Fetch(CExpr* e, CFrame& f, CValue& tmp)
{
    if (e->localSlot >= 0)
        return f.locals[e->localSlot];
    if (e->refSlot >= 0)
        return *f.locals[e->refSlot].ref;
    if (e->constant)
        return *e->constant;
    tmp = e->Eval(f);
    return tmp;
}

// The value of a simple expression read in place, or null for any other.
QX_VBS_INLINE const CValue* InPlace(const CExpr* e, CFrame& f)
{
    if (e->localSlot >= 0)
        return &f.locals[e->localSlot];
    if (e->refSlot >= 0)
        return f.locals[e->refSlot].ref;
    return e->constant;
}

// Both operands of a binary operator, left first. A slot may be read in place only when the
// other side cannot run code that changes it: a simple one, or for a local of the frame one
// that passes no argument anywhere (s = s + (i Mod 7) * 2). Values computed here are made in
// place (no copy of a value just written).
class COperands
{
public:
    QX_VBS_INLINE COperands(CExpr* left, CExpr* right, CFrame& f)
    {
        if (right->Simple()) {
            a = left->Simple() ? &Read(left, f) : Made(m_ta, left, f);
            b = &Read(right, f);
        } else {
            if (left->constant)
                a = left->constant;
            else if (left->localSlot >= 0 && !right->mayWriteLocals)
                a = &f.locals[left->localSlot];
            else
                a = Made(m_ta, left, f);
            b = Made(m_tb, right, f);
        }
    }
    COperands(const COperands&) = delete;
    COperands& operator=(const COperands&) = delete;

    const CValue* a;
    const CValue* b;

private:
    // Each spare ends its own value, also when the other operand throws before the
    // constructor above is done.
    struct CSpare
    {
        CSpare() {}
        QX_VBS_INLINE ~CSpare()
        {
            if (made)
                value.~CValue();
        }
        union {
            CValue value;
        };
        bool made = false;
    };
    QX_VBS_INLINE static const CValue& Read(CExpr* e, CFrame& f)
    {
        if (e->localSlot >= 0)
            return f.locals[e->localSlot];
        if (e->refSlot >= 0)
            return *f.locals[e->refSlot].ref;
        return *e->constant;
    }
    QX_VBS_INLINE static const CValue* Made(CSpare& spare, CExpr* e, CFrame& f)
    {
        f.run->CheckStack();
        new (&spare.value) CValue(e->Eval(f));
        spare.made = true;
        return &spare.value;
    }

    CSpare m_ta;
    CSpare m_tb;
};

class CStmt
{
public:
    virtual ~CStmt() = default;
    virtual Flow Exec(CFrame& f) = 0;
    int line = 0;
    int column = 0;
};
using StmtPtr = std::unique_ptr<CStmt>;

class CStmtList final : public CStmt
{
public:
    Flow Exec(CFrame& f) override { return Run(f); }
    // The same, for the statements that hold blocks (If, loops, a procedure's body): inline
    // there, which keeps one machine frame per block out of every level of a script's recursion.
    QX_VBS_INLINE Flow Run(CFrame& f)
    {
        f.run->CheckStack();
        for (const StmtPtr& s : stmts) {
            f.run->SetPlace(f.module, s.get());
            try {
                const Flow flow = s->Exec(f);
                // Instances the statement dropped run their Terminate now that it is done.
                if (f.run->TerminatesWaiting()) [[unlikely]]
                    f.run->RunTerminates();
                if (flow != Flow::Normal)
                    return flow;
            } catch (CScriptError& e) {
                // An error in text made at run time stands at the form's statement that ran it.
                if (e.line < 0 && !f.module->dynamic) {
                    e.line = s->line;
                    e.column = s->column;
                    e.module = f.module;
                }
                if (!f.resumeNext || e.stop)
                    throw;
                f.run->SetErr(e);
            }
        }
        return Flow::Normal;
    }
    std::vector<StmtPtr> stmts;
};

// ---- Expressions ----

class CConstExpr : public CExpr
{
public:
    explicit CConstExpr(CValue v) : value(std::move(v))
    {
        constant = &value;
        mayWriteLocals = false;
    }
    CValue Eval(CFrame&) override { return value; }
    bool Constant(CValue& out) const override
    {
        out = value;
        return true;
    }
    CValue value;
};

// A local variable of a procedure or a hidden slot of global code.
class CLocalExpr : public CExpr
{
public:
    explicit CLocalExpr(int s) : slot(s)
    {
        localSlot = s;
        mayWriteLocals = false;
        mayBeVariable = true;
    }
    CValue Eval(CFrame& f) override { return f.locals[slot]; }
    bool Cond(CFrame& f) override;
    CValue* Ref(CFrame& f) override { return &f.locals[slot]; }
    void Assign(CFrame& f, CValue value, bool set) override;
    bool IsNameLike() const override { return true; }
    int slot;
};

// A name whose meaning is settled when its procedure ends (a local declared later is still a
// local) or at run time (a global, a named item, a built-in, or else an implicit variable).
class CNameExpr : public CExpr
{
public:
    // Member: a Sub, Function or Property of the class of the procedure, on its instance (slot
    // holds the member's index).
    enum class Mode : uint8_t { Unresolved, Local, LocalRef, Const, Global, Member };

    // Whatever the name turns out to be, reading it passes no argument (a procedure or member
    // it calls gets none).
    CNameExpr()
    {
        mayWriteLocals = false;
        mayBeVariable = true;
    }

    CValue Eval(CFrame& f) override;
    bool Cond(CFrame& f) override;
    CValue* Ref(CFrame& f) override;
    void Assign(CFrame& f, CValue value, bool set) override;
    void CallStatement(CFrame& f) override;
    bool Constant(CValue& out) const override;
    bool IsNameLike() const override { return true; }

    // What a call of this name with arguments reaches.
    CValue Call(CFrame& f, std::span<CExpr* const> args, bool statement);
    // The storage behind the name when it is a variable (for indexing and assignment);
    // null for procedures, named items and built-ins.
    CValue* Storage(CFrame& f, bool forWrite);
    // The object of a named item or global member, or null.
    IDispatch* ItemObject(CFrame& f);
    // The slot of a local (or the caller's variable of a by-reference parameter), or null.
    CValue* LocalValue(CFrame& f) const;
    // The implicit local, which text run by Execute reaches in its caller's frame.
    CValue& ImplicitLocal(CFrame& f) const
    {
        CValue& slot = f.locals[implicitSlot];
        return slot.type == vkRef ? *slot.ref : slot;
    }

    std::u16string name;
    Mode mode = Mode::Unresolved;
    int slot = -1;          // Local, LocalRef
    CValue constValue;      // Const
    CGlobal* entry = nullptr;  // Global
    int implicitSlot = -1;     // Global inside a procedure: the implicit local
    const SBuiltin* builtin = nullptr;
    bool optionExplicit = false;
    bool redimTarget = false; // ReDim declares the name where nothing else does
};

class CUnaryExpr : public CExpr
{
public:
    CUnaryExpr(bool n, ExprPtr e) : isNot(n), operand(std::move(e))
    {
        mayWriteLocals = operand->mayWriteLocals;
    }
    CValue Eval(CFrame& f) override
    {
        f.run->CheckStack();
        return isNot ? Not(operand->Eval(f)) : Negate(operand->Eval(f));
    }
    bool Constant(CValue& out) const override;
    bool isNot;
    ExprPtr operand;
};

class CBinaryExpr : public CExpr
{
public:
    CBinaryExpr(BinOp o, ExprPtr a, ExprPtr b) : op(o), left(std::move(a)), right(std::move(b))
    {
        mayWriteLocals = left->mayWriteLocals || right->mayWriteLocals;
    }
    CValue Eval(CFrame& f) override
    {
        COperands o(left.get(), right.get(), f);
        return Binary(op, *o.a, *o.b);
    }
    bool Constant(CValue& out) const override;
    BinOp op;
    ExprPtr left;
    ExprPtr right;
};

// Me: the instance a procedure of a class works on. It is no variable: nothing assigns to it.
class CMeExpr : public CExpr
{
public:
    explicit CMeExpr(int s) : slot(s) { mayWriteLocals = false; }
    CValue Eval(CFrame& f) override { return f.locals[slot]; }
    int slot;
};

// New Name: an instance of the program's class of that name, or of a built-in one (RegExp).
class CNewExpr : public CExpr
{
public:
    CNewExpr() { mayWriteLocals = false; }
    CValue Eval(CFrame& f) override;
    std::u16string name;
    CGlobal* entry = nullptr;
};

// Made for the operators that loops and counters use most, with their Integer, Long and Double
// cases inline.
ExprPtr MakeBinary(BinOp op, ExprPtr a, ExprPtr b);

// The argument expressions of a call, and the same as plain pointers for the calls.
struct CArgList
{
    void SetArgs(ExprList list)
    {
        args = std::move(list);
        argPtrs.clear();
        for (const ExprPtr& a : args)
            argPtrs.push_back(a.get());
    }
    std::span<CExpr* const> Args() const { return argPtrs; }

    ExprList args;
    std::vector<CExpr*> argPtrs;
};

// name(args) and name args: a procedure, a built-in, an array element or an object's default
// member.
class CCallExpr : public CExpr, public CArgList
{
public:
    CCallExpr() { mayBeVariable = true; }
    CValue Eval(CFrame& f) override;
    void CallStatement(CFrame& f) override;
    void Assign(CFrame& f, CValue value, bool set) override;
    bool IsNameLike() const override { return true; }
    CCallExpr* AsCall() override { return this; }

    std::unique_ptr<CNameExpr> callee;
};

// object.member, object.member(args): a late-bound call through IDispatch.
class CMemberExpr : public CExpr, public CArgList
{
public:
    CValue Eval(CFrame& f) override;
    void CallStatement(CFrame& f) override;
    void Assign(CFrame& f, CValue value, bool set) override;
    bool IsNameLike() const override { return true; }

    ExprPtr object;
    std::u16string member; // empty: the default member
    bool called = false;   // has its argument list
};

// An expression in parentheses: never a variable, so an argument written (x) goes by value.
class CParenExpr : public CExpr
{
public:
    explicit CParenExpr(ExprPtr e) : inner(std::move(e)) { mayWriteLocals = inner->mayWriteLocals; }
    CValue Eval(CFrame& f) override
    {
        f.run->CheckStack();
        return inner->Eval(f);
    }
    bool Constant(CValue& out) const override { return !ThreadStackLow() && inner->Constant(out); }
    ExprPtr inner;
};

// ---- Statements ----

class CExprStmt : public CStmt
{
public:
    Flow Exec(CFrame& f) override
    {
        call->CallStatement(f);
        return Flow::Normal;
    }
    ExprPtr call;
};

class CAssignStmt : public CStmt
{
public:
    Flow Exec(CFrame& f) override;
    ExprPtr target;
    ExprPtr value;
    bool set = false;
};

class CIfStmt : public CStmt
{
public:
    Flow Exec(CFrame& f) override;
    std::vector<std::pair<ExprPtr, std::unique_ptr<CStmtList>>> branches;
    std::unique_ptr<CStmtList> otherwise;
};

struct CCaseItem
{
    enum class Kind : uint8_t { Value, Range, Is } kind = Kind::Value;
    BinOp op = BinOp::Eq;
    ExprPtr a;
    ExprPtr b;
};

class CSelectStmt : public CStmt
{
public:
    Flow Exec(CFrame& f) override;
    ExprPtr test;
    struct CCase
    {
        std::vector<CCaseItem> items;
        std::unique_ptr<CStmtList> body;
    };
    std::vector<CCase> cases;
    std::unique_ptr<CStmtList> otherwise;
};

class CForStmt : public CStmt
{
public:
    Flow Exec(CFrame& f) override;
    ExprPtr var;
    ExprPtr start;
    ExprPtr limit;
    ExprPtr step; // null: 1
    std::unique_ptr<CStmtList> body;
};

class CForEachStmt : public CStmt
{
public:
    Flow Exec(CFrame& f) override;
    ExprPtr var;
    ExprPtr group;
    std::unique_ptr<CStmtList> body;
};

class CDoStmt : public CStmt
{
public:
    Flow Exec(CFrame& f) override;
    ExprPtr cond; // null: no condition
    bool until = false;
    bool atEnd = false;
    std::unique_ptr<CStmtList> body;
};

// The code of an Eval within a procedure: the expression's value as it is (an object stays one)
// into the slot of the code's value.
class CEvalStmt : public CStmt
{
public:
    Flow Exec(CFrame& f) override;
    int slot = 0;
    ExprPtr expr;
};

class CExitStmt : public CStmt
{
public:
    explicit CExitStmt(Flow f) : flow(f) {}
    Flow Exec(CFrame&) override { return flow; }
    Flow flow;
};

class CWithStmt : public CStmt
{
public:
    Flow Exec(CFrame& f) override;
    int slot = 0;
    ExprPtr object;
    std::unique_ptr<CStmtList> body;
};

class COnErrorStmt : public CStmt
{
public:
    Flow Exec(CFrame& f) override;
    bool resumeNext = false;
};

class CReDimStmt : public CStmt
{
public:
    Flow Exec(CFrame& f) override;
    struct CTarget
    {
        ExprPtr var;
        ExprList bounds;
    };
    std::vector<CTarget> targets;
    bool preserve = false;
};

class CEraseStmt : public CStmt
{
public:
    Flow Exec(CFrame& f) override;
    ExprPtr var;
};

// ---- Helpers shared by nodes and built-ins ----

// Let: an object variable gets its default property set; any other target the value (an
// object value gives its default value). Set: the value must be an object.
void StoreLet(CValue& target, CValue value);
void StoreSet(CValue& target, CValue value);

// A new array of the given upper bounds (each -1 or more), every element Empty; error 7 past
// the element limit.
CArray* MakeArray(std::span<const int32_t> upperBounds);
// The element of an array for the given index values (error 9 outside it).
CValue& ArrayElement(CArray& array, std::span<const CValue> indexes);
// An array a writer may change: shared arrays are copied first.
CArray& WritableArray(CValue& holder);

// Calls member of object (null name: the default member) with flags; the arguments are the
// caller's expressions, variables among them passed by reference and written back.
CValue InvokeMember(CFrame& f, IDispatch* object, std::u16string_view member, WORD flags,
                    std::span<CExpr* const> args, const CValue* putValue = nullptr);
// The same with values (no write-back).
CValue InvokeMemberValues(IDispatch* object, std::u16string_view member, WORD flags, std::span<const CValue> args,
                          const CValue* putValue = nullptr);

} // namespace qxvbs

#endif
