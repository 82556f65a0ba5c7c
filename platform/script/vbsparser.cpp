/*
 * Turns the tokens of a text into the statement and expression tree of a module, a single
 * expression, or a procedure run by Execute or Eval in a running procedure's frame. CCompiler is a
 * recursive-descent parser that moves m_pos over m_tokens, switching m_scope as it enters
 * procedures. Each name node it makes is recorded in the current scope and resolved by Finalize
 * when that scope ends, into a local, a constant, a class member, or a global with an
 * implicit-local fallback. Nesting is bounded both by counters and by the stack through CNesting,
 * and expression height through SetDepth. CompileText keeps the source and its line index for
 * static modules, charges the text and tokens to the module's budget, and runs one of the
 * compiler's entry points.
 */
#include "script/vbsparser.h"

#include "script/vbsbuiltins.h"
#include "script/vbsconvert.h"
#include "script/vbslexer.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace qxvbs {

namespace {

class CCompiler
{
public:
    // The larger of the two floors is the stricter one, since CNesting fails as soon as a frame
    // lies below it.
    CCompiler(std::vector<CToken> tokens, CProgram& program, CModule& module, const char* stackFloor)
        : m_tokens(std::move(tokens)), m_program(program), m_module(module),
          m_stackFloor(std::max(stackFloor, ThreadStackFloor()))
    {
        // Declarations start at module level; ParseProcedure and CompileInFrame swap in a scope of
        // their own.
        m_scope = &m_moduleScope;
    }

    void CompileModule()
    {
        // The whole text is parsed before Finalize, so a name used before its module-level
        // declaration still resolves to it.
        auto code = std::make_unique<CStmtList>();
        ParseToEnd(*code);
        Finalize(m_moduleScope);
        m_module.globalCode = std::move(code);
    }

    // The text must be exactly one expression, optionally surrounded by separators.
    ExprPtr CompileExpression()
    {
        SkipSeparators();
        ExprPtr e = ParseExpression();
        SkipSeparators();
        if (!Is(Tok::End))
            Error(errExpectEndOfStatement);
        Finalize(m_moduleScope);
        return e;
    }

    // Text run by Execute or Eval within a running procedure: the statements (or the value of
    // the expression) of a procedure of its own, whose first slots refer to the caller's names.
    std::unique_ptr<CProc> CompileInFrame(const CProc& caller, bool expression)
    {
        using Kind = CProc::CSlotName::Kind;
        // The caller's class carries over, so bare names reach its members and Me works.
        auto proc = std::make_unique<CProc>();
        proc->module = &m_module;
        proc->isFunction = expression;
        proc->cls = caller.cls;
        CScope scope;
        scope.proc = proc.get();
        scope.cls = caller.cls;
        scope.frameText = true;
        // Slots are numbered in the order of caller.slotNames, constants taking none. Constants
        // are copied in as values; the caller's Result name becomes resultRefSlot; every other
        // name becomes a Ref or Implicit slot referring to the caller's.
        for (const CProc::CSlotName& name : caller.slotNames) {
            if (name.kind == Kind::Constant) {
                scope.locals.emplace(name.name, SLocal{SLocal::Kind::Const, -1, name.value});
            } else if (name.kind == Kind::Result) {
                scope.resultName = name.name;
                scope.resultRefSlot = scope.nextSlot++;
            } else {
                const SLocal::Kind kind =
                    name.kind == Kind::Implicit ? SLocal::Kind::Implicit : SLocal::Kind::Ref;
                scope.locals.emplace(name.name, SLocal{kind, scope.nextSlot++, {}});
            }
        }
        // The result and Me slots follow the caller's names, so they never collide with them.
        if (expression)
            proc->resultSlot = scope.nextSlot++;
        if (caller.cls)
            proc->meSlot = scope.nextSlot++;
        m_scope = &scope;
        auto code = std::make_unique<CStmtList>();
        SkipSeparators();
        if (expression) {
            // Eval is one statement that stores the expression's value in the result slot.
            auto eval = std::make_unique<CEvalStmt>();
            eval->slot = proc->resultSlot;
            eval->expr = ParseExpression();
            SkipSeparators();
            if (!Is(Tok::End))
                Error(errExpectEndOfStatement);
            code->stmts.push_back(std::move(eval));
        } else {
            ParseToEnd(*code);
        }
        // Finalize and ClassMember allocate slots, so localCount is read only after Finalize.
        Finalize(scope);
        proc->body = std::move(code);
        proc->localCount = scope.nextSlot;
        // Module scope is restored for any later compilation with this compiler.
        m_scope = &m_moduleScope;
        return proc;
    }

private:
    // ---- Tokens ----

    const CToken& Peek(size_t ahead = 0) const { return m_tokens[std::min(m_pos + ahead, m_tokens.size() - 1)]; }
    // Never moves past the last token, so repeated calls at the end keep returning it.
    const CToken& Next()
    {
        const CToken& t = m_tokens[m_pos];
        if (m_pos + 1 < m_tokens.size())
            ++m_pos;
        return t;
    }
    // Peek clamps to the last token, so any look past the end sees that token.
    bool Is(Tok k) const { return Peek().kind == k; }
    bool IsKw(Kw k) const { return Peek().kind == Tok::Ident && Peek().kw == k; }
    // A name is an identifier that is not a keyword.
    bool IsName() const { return Peek().kind == Tok::Ident && Peek().kw == Kw::None; }
    bool Accept(Tok k)
    {
        if (!Is(k))
            return false;
        Next();
        return true;
    }
    bool AcceptKw(Kw k)
    {
        if (!IsKw(k))
            return false;
        Next();
        return true;
    }
    void Expect(Tok k, int error)
    {
        if (!Accept(k))
            Error(error);
    }
    void ExpectKw(Kw k, int error)
    {
        if (!AcceptKw(k))
            Error(error);
    }
    bool AtEndOfStatement() const { return Is(Tok::Newline) || Is(Tok::Colon) || Is(Tok::End); }
    // Newlines and colons both separate statements, and any run of them is skipped.
    void SkipSeparators()
    {
        while (Is(Tok::Newline) || Is(Tok::Colon))
            Next();
    }
    void RequireEndOfStatement()
    {
        if (!AtEndOfStatement())
            Error(errExpectEndOfStatement);
    }
    // The keywords that close or divide a block. ParseBlock stops on them and leaves checking
    // which one to its caller.
    bool AtBlockEnd() const
    {
        if (Peek().kind != Tok::Ident)
            return false;
        switch (Peek().kw) {
        case Kw::End:
        case Kw::Else:
        case Kw::ElseIf:
        case Kw::Case:
        case Kw::Loop:
        case Kw::Next:
        case Kw::Wend:
            return true;
        default:
            return false;
        }
    }
    // At the top level a closing keyword has no block to close; Next and Loop get their own
    // messages.
    [[noreturn]] void UnexpectedBlockEnd()
    {
        if (IsKw(Kw::Next))
            Error(errUnexpectedNext);
        if (IsKw(Kw::Loop))
            Error(errLoopWithoutDo);
        Error(errExpectStatement);
    }

    // Every compile error carries the position of the token it points at. Without text, the
    // number's standard message is used.
    [[noreturn]] static void ErrorAt(int number, const CToken& at, std::u16string text = {})
    {
        CScriptError e;
        e.hr = MAKE_SCRIPT_ERROR(number);
        e.number = number;
        e.description = text.empty() ? std::u16string(ErrorText(number)) : std::move(text);
        e.source = kCompileErrorSource;
        e.compile = true;
        e.line = at.line;
        e.column = at.column;
        throw e;
    }
    [[noreturn]] void Error(int number) const { ErrorAt(number, Peek()); }
    // One level of a recursion of the compiler: every such recursion passes one, so that both
    // the count and the stack (the thread's, or what the running entry may use when a script
    // compiles text) bound how deep text may nest.
    struct CNesting
    {
        CNesting(const char* floor, int& counter, int limit, const CToken& at) : m_counter(counter)
        {
            // The counter is restored before the throw, because a destructor does not run for an
            // object whose constructor throws.
            if (++m_counter > limit || FrameAddress() < floor) {
                --m_counter;
                ErrorAt(errTooComplex, at);
            }
        }
        ~CNesting() { --m_counter; }
        CNesting(const CNesting&) = delete;
        CNesting& operator=(const CNesting&) = delete;
        int& m_counter;
    };

    // Every node gets the position of the token it came from, for run-time error reports.
    template <class T, class... A> std::unique_ptr<T> Make(const CToken& at, A&&... args)
    {
        auto node = std::make_unique<T>(std::forward<A>(args)...);
        node->line = at.line;
        node->column = at.column;
        return node;
    }
    // depth is the height of the node's subtree, and text whose height passes kMaxExpressionDepth
    // is too complex.
    void SetDepth(CExpr& e, int depth, const CToken& at)
    {
        e.depth = depth;
        if (depth > kMaxExpressionDepth)
            ErrorAt(errTooComplex, at);
    }
    // An empty list has depth 0.
    static int DepthOf(const ExprList& list)
    {
        int d = 0;
        for (const ExprPtr& e : list)
            d = std::max(d, e->depth);
        return d;
    }

    // ---- Scopes ----

    // Implicit: a name of the procedure that runs text compiled at run time, which is a global
    // when one is defined and else that procedure's implicit local (reached through the slot).
    struct SLocal
    {
        // Var is a value slot and Ref a slot referring to another variable. Const has slot -1 and
        // keeps its value. Implicit is a name of the frame whose text this is.
        enum class Kind : uint8_t { Var, Ref, Const, Implicit } kind;
        int slot;
        CValue value;
    };
    struct CScope
    {
        CProc* proc = nullptr;
        std::unordered_map<std::u16string, SLocal> locals;
        // Name nodes made in this scope, waiting for Finalize; they point into the tree, which
        // owns them.
        std::vector<CNameExpr*> names;
        // Names ReDim'd in a procedure; under Option Explicit they still get an implicit local.
        std::unordered_set<std::u16string> redimmed;
        int nextSlot = 0;
        // The class whose members bare names reach (a procedure of a class).
        const CClass* cls = nullptr;
        // Text run by Execute within a procedure: it may define procedures and classes, which
        // join the global namespace; the name of the caller's Function reaches its value.
        bool frameText = false;
        std::u16string resultName;
        int resultRefSlot = -1;
    };

    // Keys are upper case, so names compare without regard to case. A Function's own name cannot
    // be declared again inside it.
    int DeclareLocal(const CToken& name, SLocal::Kind kind)
    {
        std::u16string key = UpperText(name.text);
        const CProc* proc = m_scope->proc;
        if (m_scope->locals.count(key) || (proc->isFunction && EqualNoCase(name.text, proc->name)))
            ErrorAt(errNameRedefined, name);
        const int slot = m_scope->nextSlot++;
        m_scope->locals.emplace(std::move(key), SLocal{kind, slot, {}});
        return slot;
    }

    // m_moduleDecls covers every module-level variable, constant, procedure and class, so any two
    // of them clash by name.
    CGlobalDecl& DeclareGlobal(const CToken& name, CGlobalDecl::Kind kind)
    {
        std::u16string key = UpperText(name.text);
        if (!m_moduleDecls.insert(key).second)
            ErrorAt(errNameRedefined, name);
        CGlobalDecl decl;
        decl.kind = kind;
        decl.entry = m_program.Intern(name.text);
        decl.line = name.line;
        decl.column = name.column;
        m_module.decls.push_back(std::move(decl));
        return m_module.decls.back();
    }

    // Inside a procedure a temporary is a local slot; at module level it is one of the module's
    // globalTemps.
    int AllocTemp()
    {
        if (m_scope->proc)
            return m_scope->nextSlot++;
        return m_module.globalTemps++;
    }

    // Names are settled when their scope ends: a local, a constant, or the global namespace
    // (with an implicit local as the fallback inside procedures).
    void Finalize(CScope& scope)
    {
        std::unordered_map<std::u16string, int> implicit;
        for (CNameExpr* n : scope.names) {
            const std::u16string key = UpperText(n->name);
            int callerImplicit = -1;
            // Inside a procedure, locals come first. A class member is looked for only when there
            // is no local, so a local hides a member of the same name.
            if (scope.proc) {
                auto it = scope.locals.find(key);
                if (it == scope.locals.end() && scope.cls && ClassMember(scope, *n, key))
                    continue;
                // In text run in a frame, a caller's implicit name still prefers a defined global,
                // with the caller's slot as the fallback.
                if (it != scope.locals.end() && it->second.kind == SLocal::Kind::Implicit)
                    callerImplicit = it->second.slot;
                else if (it != scope.locals.end()) {
                    switch (it->second.kind) {
                    case SLocal::Kind::Var:
                        n->mode = CNameExpr::Mode::Local;
                        n->slot = it->second.slot;
                        n->localSlot = n->slot;
                        break;
                    case SLocal::Kind::Ref:
                        n->mode = CNameExpr::Mode::LocalRef;
                        n->slot = it->second.slot;
                        n->refSlot = n->slot;
                        break;
                    case SLocal::Kind::Const:
                        n->mode = CNameExpr::Mode::Const;
                        n->constValue = it->second.value;
                        n->constant = &n->constValue;
                        break;
                    case SLocal::Kind::Implicit:
                        break;
                    }
                    continue;
                }
            }
            CValue constant;
            // A module declaration of the same name hides a builtin constant, and a caller's
            // implicit local keeps the name from being treated as one.
            if (callerImplicit < 0 && !m_moduleDecls.count(key) && FindBuiltinConstant(key, constant)) {
                n->mode = CNameExpr::Mode::Const;
                n->constValue = std::move(constant);
                n->constant = &n->constValue;
                continue;
            }
            n->mode = CNameExpr::Mode::Global;
            n->entry = m_program.Intern(n->name);
            n->builtin = FindBuiltin(key);
            n->optionExplicit = m_module.optionExplicit;
            if (callerImplicit >= 0) {
                n->implicitSlot = callerImplicit;
            } else if (scope.proc && (!m_module.optionExplicit || scope.redimmed.count(key))) {
                auto [pos, fresh] = implicit.try_emplace(key, 0);
                if (fresh)
                    pos->second = scope.nextSlot++;
                n->implicitSlot = pos->second;
            }
        }
        // Names are cleared once resolved, so their nodes are not resolved twice.
        scope.names.clear();
        if (scope.proc)
            NameSlots(scope, implicit);
    }

    // A bare name inside a class that names a member: a field is reached through a slot of the
    // procedure's own that refers to the instance's field; a procedure is called on Me.
    bool ClassMember(CScope& scope, CNameExpr& n, const std::u16string& key)
    {
        auto member = scope.cls->byName.find(key);
        if (member == scope.cls->byName.end())
            return false;
        // A member with a field index below 0 is a procedure or property, called through Me by
        // member index.
        const int field = scope.cls->members[size_t(member->second)].field;
        if (field < 0) {
            n.mode = CNameExpr::Mode::Member;
            n.slot = member->second;
            return true;
        }
        // A field gets a Ref slot that fieldSlots pairs with the field index. Because it is also
        // entered in locals, later uses of the same field in this procedure find that slot instead
        // of adding another.
        const int slot = scope.nextSlot++;
        scope.proc->fieldSlots.push_back({slot, field});
        scope.locals.emplace(key, SLocal{SLocal::Kind::Ref, slot, {}});
        n.mode = CNameExpr::Mode::LocalRef;
        n.slot = slot;
        n.refSlot = slot;
        return true;
    }

    // The names of a procedure's slots, for text compiled while it runs.
    void NameSlots(CScope& scope, const std::unordered_map<std::u16string, int>& implicit)
    {
        using Kind = CProc::CSlotName::Kind;
        CProc& proc = *scope.proc;
        for (const auto& [key, local] : scope.locals) {
            Kind kind = Kind::Value;
            if (local.kind == SLocal::Kind::Ref)
                kind = Kind::Reference;
            else if (local.kind == SLocal::Kind::Const)
                kind = Kind::Constant;
            else if (local.kind == SLocal::Kind::Implicit)
                kind = Kind::Implicit;
            // Locals keys are already upper case, so slot names are upper case throughout.
            proc.slotNames.push_back({key, kind, local.slot, local.value});
        }
        for (const auto& [key, slot] : implicit)
            proc.slotNames.push_back({key, Kind::Implicit, slot, {}});
        // A Function's own name reaches its result slot. Text run in a frame passes the caller's
        // result name on through its reference slot, so Execute inside that text sees it too.
        if (proc.isFunction && !proc.name.empty())
            proc.slotNames.push_back({UpperText(proc.name), Kind::Result, proc.resultSlot, {}});
        else if (scope.resultRefSlot >= 0)
            proc.slotNames.push_back({scope.resultName, Kind::Result, scope.resultRefSlot, {}});
    }

    // Every name node goes through here, which is how Finalize finds it.
    std::unique_ptr<CNameExpr> MakeName(const CToken& t)
    {
        auto n = Make<CNameExpr>(t);
        n->name = t.text;
        m_scope->names.push_back(n.get());
        return n;
    }

    // The name of the running Function (or of the one whose text this is): its value, unless
    // called with parentheses.
    bool IsOwnFunction(const CToken& t) const
    {
        // In text run in a frame, the caller's result name counts as the own Function; otherwise
        // the running Function's or Property Get's name does.
        if (m_scope->resultRefSlot >= 0)
            return EqualNoCase(t.text, m_scope->resultName);
        return m_scope->proc && m_scope->proc->isFunction && EqualNoCase(t.text, m_scope->proc->name);
    }
    ExprPtr OwnResult(const CToken& at)
    {
        // Here the result is a direct slot of the procedure.
        if (m_scope->resultRefSlot < 0)
            return Make<CLocalExpr>(at, m_scope->proc->resultSlot);
        // The caller's slot, through the reference that text run in its frame holds.
        auto n = Make<CNameExpr>(at);
        n->name = at.text;
        n->mode = CNameExpr::Mode::LocalRef;
        n->slot = m_scope->resultRefSlot;
        n->refSlot = n->slot;
        return n;
    }

    // ---- Statements ----

    std::unique_ptr<CStmtList> ParseBlock()
    {
        // Counts block nesting and checks the stack while the block is parsed; the closing keyword
        // is left for the caller to check.
        CNesting nesting(m_stackFloor, m_blockDepth, kMaxBlockNesting, Peek());
        auto list = std::make_unique<CStmtList>();
        for (;;) {
            SkipSeparators();
            if (Is(Tok::End) || AtBlockEnd())
                return list;
            ParseStatement(*list);
            RequireEndOfStatement();
        }
    }

    // The statements of a whole text.
    void ParseToEnd(CStmtList& code)
    {
        for (;;) {
            SkipSeparators();
            if (Is(Tok::End))
                return;
            // At the top level a closing keyword has nothing to close.
            if (AtBlockEnd())
                UnexpectedBlockEnd();
            ParseStatement(code);
            RequireEndOfStatement();
        }
    }

    // Statements of a one-line If, up to the line end (or Else).
    std::unique_ptr<CStmtList> ParseLine(bool stopAtElse)
    {
        // Colons separate statements and are skipped. The line ends at a newline or at the end of
        // the text, and the first part of an If also ends at Else.
        CNesting nesting(m_stackFloor, m_blockDepth, kMaxBlockNesting, Peek());
        auto list = std::make_unique<CStmtList>();
        for (;;) {
            if (Is(Tok::Newline) || Is(Tok::End) || (stopAtElse && IsKw(Kw::Else)))
                return list;
            if (Accept(Tok::Colon))
                continue;
            ParseStatement(*list);
            if (!AtEndOfStatement() && !(stopAtElse && IsKw(Kw::Else)))
                Error(errExpectEndOfStatement);
        }
    }

    void ParseStatement(CStmtList& list)
    {
        // Kept as a copy, because its position is stamped on the statement after parsing moves on.
        const CToken first = Peek();
        StmtPtr s;
        // A leading dot starts a statement on the current With object.
        if (first.kind == Tok::Dot) {
            s = ParseAssignOrCall(false, true);
        } else if (first.kind != Tok::Ident) {
            Error(errExpectStatement);
        } else {
            switch (first.kw) {
            case Kw::None:
                s = ParseAssignOrCall(false, true);
                break;
            case Kw::Dim:
                Next();
                ParseDim();
                break;
            case Kw::Public:
            case Kw::Private:
                Next();
                // Text run by Execute inside a procedure may still define procedures and classes,
                // which join the global namespace.
                if (m_scope->frameText && (IsKw(Kw::Sub) || IsKw(Kw::Function) || IsKw(Kw::Class))) {
                    if (IsKw(Kw::Class))
                        ParseClass();
                    else
                        ParseProcedure();
                    break;
                }
                // Outside that case, Public and Private are allowed only at module level.
                if (m_scope->proc)
                    ErrorAt(errSyntax, first);
                if (IsKw(Kw::Sub) || IsKw(Kw::Function)) {
                    ParseProcedure();
                } else if (IsKw(Kw::Class)) {
                    ParseClass();
                } else if (AcceptKw(Kw::Const)) {
                    ParseConst();
                } else {
                    // Public or Private followed by names declares variables, as Dim does.
                    ParseDim();
                }
                break;
            case Kw::Const:
                Next();
                ParseConst();
                break;
            case Kw::ReDim:
                s = ParseReDim();
                break;
            case Kw::Erase: {
                Next();
                if (!IsName())
                    Error(errExpectIdentifier);
                auto e = std::make_unique<CEraseStmt>();
                e->var = MakeName(Next());
                s = std::move(e);
                break;
            }
            case Kw::If:
                s = ParseIf();
                break;
            case Kw::Select:
                s = ParseSelect();
                break;
            case Kw::For:
                s = ParseFor();
                break;
            case Kw::Do:
                s = ParseDo();
                break;
            case Kw::While:
                s = ParseWhile();
                break;
            case Kw::With:
                s = ParseWith();
                break;
            case Kw::Exit:
                s = ParseExit();
                break;
            case Kw::On:
                s = ParseOnError();
                break;
            case Kw::Set:
                Next();
                s = ParseAssignOrCall(true, false);
                break;
            case Kw::Let:
                Next();
                s = ParseAssignOrCall(false, false);
                break;
            case Kw::Call:
                s = ParseCall();
                break;
            case Kw::Sub:
            case Kw::Function:
                if (m_scope->proc && !m_scope->frameText)
                    ErrorAt(errSyntax, first);
                ParseProcedure();
                break;
            case Kw::Class:
                if (m_scope->proc && !m_scope->frameText)
                    ErrorAt(errSyntax, first);
                ParseClass();
                break;
            case Kw::Me:
                s = ParseAssignOrCall(false, true);
                break;
            case Kw::Option:
                ParseOption();
                // Returns before m_sawStatement is set, so Option Explicit does not count as a
                // statement that must come first.
                return;
            case Kw::Stop:
                Next(); // no debugger here
                break;
            default:
                if (AtBlockEnd())
                    UnexpectedBlockEnd();
                Error(errExpectStatement);
            }
        }
        // Declarations count too, so an Option Explicit after a Dim fails.
        m_sawStatement = true;
        if (s) {
            s->line = first.line;
            s->column = first.column;
            list.stmts.push_back(std::move(s));
        }
    }

    void ParseOption()
    {
        const CToken option = Next();
        // Explicit is matched as a word, not as a keyword.
        if (!IsWord(Peek(), u"Explicit"))
            Error(errSyntax);
        Next();
        // Option Explicit must come before every statement and cannot be inside a procedure.
        if (m_sawStatement || m_scope->proc)
            ErrorAt(errMustBeFirst, option);
        m_module.optionExplicit = true;
    }

    // Upper bounds of a declaration: constant whole numbers.
    CBounds ParseDimBounds()
    {
        CBounds bounds;
        // "Dim a()" gives no bounds: a dynamic array.
        if (Accept(Tok::RParen))
            return bounds;
        for (;;) {
            const CToken at = Peek();
            ExprPtr e = ParseExpression();
            CValue v;
            // Each bound must fold to a constant whole, Single or Double number; any other
            // constant is rejected before conversion.
            if (!e->Constant(v) || !(v.IsIntegral() || v.type == vkDouble || v.type == vkSingle))
                ErrorAt(errExpectInteger, at);
            int32_t ub;
            // ToLong errors, such as a value past the Long range, are reported as an expected
            // integer at the bound.
            try {
                ub = ToLong(v);
            } catch (const CScriptError&) {
                ErrorAt(errExpectInteger, at);
            }
            // -1 is accepted; anything lower is not.
            if (ub < -1)
                ErrorAt(errExpectInteger, at);
            bounds.push_back(ub);
            if (Accept(Tok::RParen))
                return bounds;
            Expect(Tok::Comma, errExpectRParen);
        }
    }

    void ParseDim()
    {
        for (;;) {
            if (!IsName())
                Error(errExpectIdentifier);
            const CToken name = Next();
            bool isArray = false;
            CBounds bounds;
            if (Accept(Tok::LParen)) {
                isArray = true;
                bounds = ParseDimBounds();
            }
            if (m_scope->proc) {
                const int slot = DeclareLocal(name, SLocal::Kind::Var);
                // The last field records whether the array was given bounds.
                if (isArray)
                    m_scope->proc->arrays.push_back({slot, bounds, !bounds.empty()});
            } else {
                CGlobalDecl& d = DeclareGlobal(name, CGlobalDecl::Kind::Variable);
                d.isArray = isArray;
                d.bounds = std::move(bounds);
            }
            if (!Accept(Tok::Comma))
                return;
        }
    }

    void ParseConst()
    {
        for (;;) {
            if (!IsName())
                Error(errExpectIdentifier);
            const CToken name = Next();
            Expect(Tok::Eq, errExpectEquals);
            const CToken at = Peek();
            // While set, ParsePrimary accepts only literals and earlier constants.
            m_inConst = true;
            ExprPtr e = ParseExpression();
            m_inConst = false;
            CValue v;
            // The value must fold to a constant that is neither an object nor an array.
            if (!e->Constant(v) || v.type == vkObject || v.type == vkArray)
                ErrorAt(errExpectLiteral, at);
            if (m_scope->proc) {
                std::u16string key = UpperText(name.text);
                if (m_scope->locals.count(key) ||
                    (m_scope->proc->isFunction && EqualNoCase(name.text, m_scope->proc->name)))
                    ErrorAt(errNameRedefined, name);
                // A local constant takes no slot; uses of it get the value itself.
                m_scope->locals.emplace(std::move(key), SLocal{SLocal::Kind::Const, -1, v});
            } else {
                CGlobalDecl& d = DeclareGlobal(name, CGlobalDecl::Kind::Constant);
                d.value = v;
                // Also kept in m_moduleConsts, so later Const values in this module can use it.
                m_moduleConsts[UpperText(name.text)] = v;
            }
            if (!Accept(Tok::Comma))
                return;
        }
    }

    StmtPtr ParseReDim()
    {
        Next();
        auto r = std::make_unique<CReDimStmt>();
        // Preserve counts only when an identifier follows, so a variable named Preserve can still
        // be ReDim'd, as in "ReDim Preserve(3)".
        if (IsWord(Peek(), u"Preserve") && Peek(1).kind == Tok::Ident) {
            Next();
            r->preserve = true;
        }
        for (;;) {
            if (!IsName())
                Error(errExpectIdentifier);
            const CToken name = Next();
            CReDimStmt::CTarget target;
            // A Function's own name ReDims its result.
            if (IsOwnFunction(name)) {
                target.var = OwnResult(name);
            } else {
                auto n = MakeName(name);
                n->redimTarget = true;
                const std::u16string key = UpperText(name.text);
                // In a procedure the name is marked for an implicit local. At module level an
                // undeclared name becomes a global declaration.
                if (m_scope->proc)
                    m_scope->redimmed.insert(key);
                else if (!m_moduleDecls.count(key))
                    DeclareGlobal(name, CGlobalDecl::Kind::Variable);
                target.var = std::move(n);
            }
            Expect(Tok::LParen, errExpectLParen);
            for (;;) {
                // Unlike Dim, ReDim bounds are any expressions, evaluated at run time.
                target.bounds.push_back(ParseExpression());
                if (Accept(Tok::RParen))
                    break;
                Expect(Tok::Comma, errExpectRParen);
            }
            r->targets.push_back(std::move(target));
            if (!Accept(Tok::Comma))
                return r;
        }
    }

    StmtPtr ParseIf()
    {
        Next();
        auto s = std::make_unique<CIfStmt>();
        ExprPtr cond = ParseExpression();
        ExpectKw(Kw::Then, errExpectThen);
        // Anything after Then on the same line selects the one-line form.
        if (!Is(Tok::Newline) && !Is(Tok::End)) {
            // The one-line form: If c Then a : b Else d : e
            s->branches.emplace_back(std::move(cond), ParseLine(true));
            if (AcceptKw(Kw::Else))
                s->otherwise = ParseLine(false);
            return s;
        }
        s->branches.emplace_back(std::move(cond), ParseBlock());
        for (;;) {
            if (AcceptKw(Kw::ElseIf)) {
                ExprPtr c = ParseExpression();
                ExpectKw(Kw::Then, errExpectThen);
                s->branches.emplace_back(std::move(c), ParseBlock());
            } else if (AcceptKw(Kw::Else)) {
                s->otherwise = ParseBlock();
                break;
            } else {
                break;
            }
        }
        ExpectKw(Kw::End, errExpectEnd);
        ExpectKw(Kw::If, errExpectIf);
        return s;
    }

    BinOp ComparisonOp()
    {
        switch (Peek().kind) {
        case Tok::Eq:
            Next();
            return BinOp::Eq;
        case Tok::Ne:
            Next();
            return BinOp::Ne;
        case Tok::Lt:
            Next();
            return BinOp::Lt;
        case Tok::Gt:
            Next();
            return BinOp::Gt;
        case Tok::Le:
            Next();
            return BinOp::Le;
        case Tok::Ge:
            Next();
            return BinOp::Ge;
        default:
            Error(errSyntax);
        }
    }

    // Case Else must come last; a Case after it makes End the expected token.
    StmtPtr ParseSelect()
    {
        Next();
        ExpectKw(Kw::Case, errExpectCase);
        auto s = std::make_unique<CSelectStmt>();
        s->test = ParseExpression();
        RequireEndOfStatement();
        SkipSeparators();
        // Each Case holds comma-separated items: a value, "a To b", or "Is op value".
        while (IsKw(Kw::Case)) {
            Next();
            if (AcceptKw(Kw::Else)) {
                s->otherwise = ParseBlock();
                break;
            }
            CSelectStmt::CCase c;
            for (;;) {
                CCaseItem item;
                if (AcceptKw(Kw::Is)) {
                    item.kind = CCaseItem::Kind::Is;
                    item.op = ComparisonOp();
                    item.a = ParseExpression();
                } else {
                    item.a = ParseExpression();
                    if (AcceptKw(Kw::To)) {
                        item.kind = CCaseItem::Kind::Range;
                        item.b = ParseExpression();
                    }
                }
                c.items.push_back(std::move(item));
                if (!Accept(Tok::Comma))
                    break;
            }
            c.body = ParseBlock();
            s->cases.push_back(std::move(c));
        }
        // With no Case at all, the error asks for Case rather than End.
        if (!IsKw(Kw::End))
            Error(s->cases.empty() ? errExpectCase : errExpectEnd);
        Next();
        ExpectKw(Kw::Select, errExpectSelect);
        return s;
    }

    ExprPtr ParseLoopVariable()
    {
        if (!IsName())
            Error(errExpectIdentifier);
        const CToken name = Next();
        // Only a plain variable can be a loop variable, so "For a(1) = ..." and "For o.x = ..."
        // are rejected.
        if (Is(Tok::LParen) || Is(Tok::Dot))
            ErrorAt(errInvalidForVariable, name);
        if (IsOwnFunction(name))
            return OwnResult(name);
        return MakeName(name);
    }

    void ParseNext()
    {
        ExpectKw(Kw::Next, errExpectNext);
        // A name after Next is skipped without being matched to the loop.
        if (IsName())
            Next();
    }

    StmtPtr ParseFor()
    {
        Next();
        // A nonzero count allows Exit For.
        ++m_forDepth;
        StmtPtr result;
        if (AcceptKw(Kw::Each)) {
            auto s = std::make_unique<CForEachStmt>();
            s->var = ParseLoopVariable();
            ExpectKw(Kw::In, errExpectIn);
            s->group = ParseExpression();
            s->body = ParseBlock();
            ParseNext();
            result = std::move(s);
        } else {
            auto s = std::make_unique<CForStmt>();
            s->var = ParseLoopVariable();
            Expect(Tok::Eq, errExpectEquals);
            s->start = ParseExpression();
            ExpectKw(Kw::To, errExpectTo);
            s->limit = ParseExpression();
            // Step is matched as a word, not as a keyword.
            if (IsWord(Peek(), u"Step")) {
                Next();
                s->step = ParseExpression();
            }
            s->body = ParseBlock();
            ParseNext();
            result = std::move(s);
        }
        --m_forDepth;
        return result;
    }

    StmtPtr ParseDo()
    {
        Next();
        ++m_doDepth;
        auto s = std::make_unique<CDoStmt>();
        if (IsKw(Kw::While) || IsKw(Kw::Until)) {
            s->until = Next().kw == Kw::Until;
            s->cond = ParseExpression();
        }
        s->body = ParseBlock();
        ExpectKw(Kw::Loop, errExpectLoop);
        if (IsKw(Kw::While) || IsKw(Kw::Until)) {
            // A condition at the top and another at the bottom, as in "Do While a ... Loop Until
            // b", is an error.
            if (s->cond)
                Error(errExpectEndOfStatement);
            s->until = Next().kw == Kw::Until;
            s->cond = ParseExpression();
            s->atEnd = true;
        }
        --m_doDepth;
        return s;
    }

    StmtPtr ParseWhile()
    {
        Next();
        // A While loop reuses CDoStmt with a top-of-loop While condition.
        auto s = std::make_unique<CDoStmt>();
        s->cond = ParseExpression();
        // Exit Do does not leave a While loop.
        const int savedDo = m_doDepth;
        m_doDepth = 0;
        s->body = ParseBlock();
        m_doDepth = savedDo;
        ExpectKw(Kw::Wend, errExpectWend);
        return s;
    }

    StmtPtr ParseWith()
    {
        Next();
        auto s = std::make_unique<CWithStmt>();
        s->object = ParseExpression();
        // The With object is held in a temporary slot. m_withSlots is a stack, so a leading dot
        // always reaches the innermost With.
        s->slot = AllocTemp();
        m_withSlots.push_back(s->slot);
        s->body = ParseBlock();
        m_withSlots.pop_back();
        ExpectKw(Kw::End, errExpectEnd);
        ExpectKw(Kw::With, errExpectWith);
        return s;
    }

    StmtPtr ParseExit()
    {
        const CToken exit = Next();
        const CProc* proc = m_scope->proc;
        Flow flow;
        // Exit Sub is allowed only in a Sub, Exit Function only in a Function, and Exit Property
        // only in a property. Exit For and Exit Do need an enclosing loop in the same procedure.
        if (IsKw(Kw::Sub) && proc && !proc->isFunction && !proc->isProperty)
            flow = Flow::ExitProc;
        else if (IsKw(Kw::Function) && proc && proc->isFunction && !proc->isProperty)
            flow = Flow::ExitProc;
        else if (IsKw(Kw::Property) && proc && proc->isProperty)
            flow = Flow::ExitProc;
        else if (IsKw(Kw::For) && m_forDepth > 0)
            flow = Flow::ExitFor;
        else if (IsKw(Kw::Do) && m_doDepth > 0)
            flow = Flow::ExitDo;
        else
            ErrorAt(errInvalidExit, exit);
        Next();
        return std::make_unique<CExitStmt>(flow);
    }

    StmtPtr ParseOnError()
    {
        Next();
        if (!IsWord(Peek(), u"Error"))
            Error(errSyntax);
        Next();
        auto s = std::make_unique<COnErrorStmt>();
        // Only "On Error Resume Next" and "On Error GoTo 0" are accepted; resumeNext stays false
        // for GoTo 0.
        if (IsWord(Peek(), u"Resume")) {
            Next();
            ExpectKw(Kw::Next, errSyntax);
            s->resumeNext = true;
        } else if (IsKw(Kw::GoTo)) {
            Next();
            if (!Is(Tok::Number) || !Peek().value.IsIntegral() || Peek().value.l != 0)
                Error(errSyntax);
            Next();
        } else {
            Error(errSyntax);
        }
        return s;
    }

    // A member of a class being compiled: Public (the default) or Private, and Default.
    struct CMemberSpec
    {
        // A null class means a procedure outside any class.
        CClass* cls = nullptr;
        bool isPublic = true;
        bool isDefault = false;
    };

    // Sub, Function, or (in a class) Property Get, Let or Set.
    void ParseProcedure() { ParseProcedure(CMemberSpec()); }
    void ParseProcedure(const CMemberSpec& spec)
    {
        enum class Kind : uint8_t { Sub, Function, Get, Let, Set };
        const CToken keyword = Next();
        Kind kind = keyword.kw == Kw::Function ? Kind::Function : Kind::Sub;
        // Property is allowed only in a class.
        if (keyword.kw == Kw::Property) {
            if (!spec.cls)
                ErrorAt(errSyntax, keyword);
            if (IsWord(Peek(), u"Get"))
                kind = Kind::Get;
            else if (IsKw(Kw::Let))
                kind = Kind::Let;
            else if (IsKw(Kw::Set))
                kind = Kind::Set;
            else
                Error(errExpectPropertyKind);
            Next();
        }
        // Function and Property Get return a value through a result slot.
        const bool isFunction = kind == Kind::Function || kind == Kind::Get;
        const bool isProperty = kind == Kind::Get || kind == Kind::Let || kind == Kind::Set;
        if (!IsName())
            Error(errExpectIdentifier);
        const CToken name = Next();
        auto proc = std::make_unique<CProc>();
        proc->name = name.text;
        proc->isFunction = isFunction;
        proc->isProperty = isProperty;
        proc->module = &m_module;
        proc->line = keyword.line;
        proc->cls = spec.cls;
        CProc* raw = proc.get();
        // A class procedure joins its member; any other procedure is declared as a global.
        if (spec.cls)
            AttachMember(spec, name,
                         kind == Kind::Sub || kind == Kind::Function ? &CClassMember::method
                         : kind == Kind::Get                         ? &CClassMember::get
                         : kind == Kind::Let                         ? &CClassMember::let
                                                                     : &CClassMember::set,
                         raw);
        else
            DeclareGlobal(name, CGlobalDecl::Kind::Procedure).proc = raw;
        // The module owns every procedure, including those of classes; raw stays valid through the
        // rest of parsing.
        m_module.procs.push_back(std::move(proc));

        CScope scope;
        scope.proc = raw;
        scope.cls = spec.cls;
        CScope* saved = m_scope;
        m_scope = &scope;
        // "()" and no list both give no parameters. Parameters are ByRef unless ByVal is given and
        // take slots 0, 1, ... in order. A "x()" after a name is accepted and ignored.
        if (Accept(Tok::LParen) && !Accept(Tok::RParen)) {
            for (;;) {
                bool byRef = true;
                if (AcceptKw(Kw::ByVal))
                    byRef = false;
                else
                    AcceptKw(Kw::ByRef);
                if (!IsName())
                    Error(errExpectIdentifier);
                const CToken param = Next();
                if (Accept(Tok::LParen))
                    Expect(Tok::RParen, errExpectRParen);
                DeclareLocal(param, byRef ? SLocal::Kind::Ref : SLocal::Kind::Var);
                raw->byRef.push_back(byRef);
                if (Accept(Tok::RParen))
                    break;
                Expect(Tok::Comma, errExpectRParen);
            }
        }
        // Property Let and Set need at least one parameter, the value being assigned.
        if ((kind == Kind::Let || kind == Kind::Set) && raw->byRef.empty())
            ErrorAt(errPropertyArgument, name);
        // The result and Me slots follow the parameters.
        if (isFunction)
            raw->resultSlot = scope.nextSlot++;
        if (spec.cls)
            raw->meSlot = scope.nextSlot++;
        RequireEndOfStatement();
        // Loop counts and the With stack are saved and cleared, so Exit For and leading dots
        // inside the procedure cannot reach code around it.
        const int savedFor = m_forDepth, savedDo = m_doDepth;
        std::vector<int> savedWith = std::move(m_withSlots);
        m_forDepth = m_doDepth = 0;
        m_withSlots.clear();
        raw->body = ParseBlock();
        m_forDepth = savedFor;
        m_doDepth = savedDo;
        m_withSlots = std::move(savedWith);
        ExpectKw(Kw::End, errExpectEnd);
        if (isProperty)
            ExpectKw(Kw::Property, errExpectProperty);
        else
            ExpectKw(isFunction ? Kw::Function : Kw::Sub, isFunction ? errExpectFunction : errExpectSub);
        // Runs after the body so implicit and field slots are counted in localCount.
        Finalize(scope);
        raw->localCount = scope.nextSlot;
        m_scope = saved;
    }

    // ---- Classes ----

    // Class Name ... End Class. Its members' names are known before any of its procedures
    // compiles, so that a procedure may use a field or call a member declared below it.
    void ParseClass()
    {
        Next();
        if (!IsName())
            Error(errExpectIdentifier);
        const CToken name = Next();
        CGlobalDecl& decl = DeclareGlobal(name, CGlobalDecl::Kind::Class);
        auto owned = std::make_unique<CClass>();
        CClass& cls = *owned;
        cls.name = name.text;
        decl.cls = &cls;
        m_module.classes.push_back(std::move(owned));
        RequireEndOfStatement();
        // Member names are gathered before any member is parsed, so procedures can use members
        // declared below them.
        ScanClassMembers(cls);
        // Marks fields already declared, so a field declared twice is caught.
        std::vector<bool> declared(cls.members.size(), false);
        CNesting nesting(m_stackFloor, m_blockDepth, kMaxBlockNesting, name);
        for (;;) {
            SkipSeparators();
            if (IsKw(Kw::End)) {
                // Only End Class ends the class; any other End here is an error.
                if (Peek(1).kind == Tok::Ident && Peek(1).kw == Kw::Class)
                    break;
                ErrorAt(errExpectClass, Peek(1));
            }
            if (Is(Tok::End))
                Error(errExpectEnd);
            ParseClassMember(cls, declared);
            RequireEndOfStatement();
        }
        // Skips End and Class.
        Next();
        Next();
        const int initialize = cls.Find(u"Class_Initialize");
        const int terminate = cls.Find(u"Class_Terminate");
        // Class_Initialize and Class_Terminate are found by member name and must take no
        // arguments.
        if (initialize >= 0)
            cls.initialize = cls.members[size_t(initialize)].method;
        if (terminate >= 0)
            cls.terminate = cls.members[size_t(terminate)].method;
        for (const CProc* p : {cls.initialize, cls.terminate}) {
            if (p && p->ParamCount() != 0)
                ErrorAt(errInitTermArguments, name);
        }
    }

    // The names a class declares, from its tokens: fields (Public, Private or Dim) and
    // procedures (skipped up to their End).
    void ScanClassMembers(CClass& cls)
    {
        // Scans from m_pos without moving it, clamping reads at the last token as Peek does.
        auto at = [this](size_t i) -> const CToken& { return m_tokens[std::min(i, m_tokens.size() - 1)]; };
        auto separator = [](const CToken& t) { return t.kind == Tok::Newline || t.kind == Tok::Colon; };
        auto add = [&cls](const CToken& t, bool field) {
            if (t.kind != Tok::Ident || t.kw != Kw::None)
                return;
            // The first member of a name wins, so a Property's Get, Let and Set share one member.
            // A second field or procedure of the same name is caught later as a redefinition.
            auto [it, fresh] = cls.byName.try_emplace(UpperText(t.text), int(cls.members.size()));
            if (!fresh)
                return;
            CClassMember m;
            m.name = t.text;
            if (field) {
                m.field = int(cls.fields.size());
                cls.fields.emplace_back();
            }
            cls.members.push_back(std::move(m));
        };
        size_t p = m_pos;
        bool start = true;
        while (at(p).kind != Tok::End) {
            if (separator(at(p))) {
                start = true;
                ++p;
                continue;
            }
            if (!start) {
                ++p;
                continue;
            }
            start = false;
            // The scan ends at End Class at the start of a statement.
            if (at(p).kw == Kw::End && at(p + 1).kw == Kw::Class)
                return;
            size_t q = p;
            const bool visibility = at(q).kw == Kw::Public || at(q).kw == Kw::Private;
            if (visibility) {
                ++q;
                if (IsWord(at(q), u"Default"))
                    ++q;
            }
            const Kw kind = at(q).kw;
            if (kind == Kw::Sub || kind == Kw::Function || kind == Kw::Property) {
                // The name follows Sub or Function directly, or follows Property and its Get, Let
                // or Set.
                q += kind == Kw::Property ? 2 : 1;
                add(at(q), false);
                // Up to the End of the same kind at the start of a statement.
                bool atStart = false;
                while (at(q).kind != Tok::End) {
                    if (separator(at(q))) {
                        atStart = true;
                    } else {
                        if (atStart && at(q).kw == Kw::End && at(q + 1).kw == kind) {
                            q += 2;
                            break;
                        }
                        atStart = false;
                    }
                    ++q;
                }
                p = q;
                continue;
            }
            // A statement that is neither a declaration nor a procedure is skipped to its end.
            if (!visibility && kind != Kw::Dim)
                continue;
            if (kind == Kw::Dim)
                ++q;
            for (;;) {
                add(at(q), true);
                ++q;
                // Bounds after a field name are skipped; they are parsed later by
                // ParseClassMember.
                if (at(q).kind == Tok::LParen) {
                    while (at(q).kind != Tok::RParen && !separator(at(q)) && at(q).kind != Tok::End)
                        ++q;
                    ++q;
                }
                if (at(q).kind != Tok::Comma)
                    break;
                ++q;
            }
            p = q;
        }
    }

    void ParseClassMember(CClass& cls, std::vector<bool>& declared)
    {
        CMemberSpec spec;
        spec.cls = &cls;
        bool visibility = false;
        const CToken first = Peek();
        if (AcceptKw(Kw::Public)) {
            visibility = true;
            if (IsWord(Peek(), u"Default")) {
                Next();
                spec.isDefault = true;
            }
        } else if (AcceptKw(Kw::Private)) {
            visibility = true;
            spec.isPublic = false;
            // Default is allowed only on Public members.
            if (IsWord(Peek(), u"Default"))
                Error(errDefaultNotPublic);
        }
        if (IsKw(Kw::Sub) || IsKw(Kw::Function) || IsKw(Kw::Property)) {
            // Default is allowed only on a Sub, Function or Property Get.
            if (spec.isDefault && IsKw(Kw::Property) && !IsWord(Peek(1), u"Get"))
                Error(errDefaultPlacement);
            ParseProcedure(spec);
            return;
        }
        if (spec.isDefault)
            Error(errDefaultPlacement);
        // A statement in a class body without Public or Private must be Dim.
        if (!visibility && !AcceptKw(Kw::Dim))
            ErrorAt(errExpectStatement, first);
        // Fields: a Dim's are Public.
        for (;;) {
            if (!IsName())
                Error(errExpectIdentifier);
            const CToken name = Next();
            const int index = cls.Find(name.text);
            // The name must be a field found by the scan and not declared before in this class.
            if (index < 0 || cls.members[size_t(index)].field < 0 || declared[size_t(index)])
                ErrorAt(errNameRedefined, name);
            declared[size_t(index)] = true;
            CClassMember& m = cls.members[size_t(index)];
            m.isPublic = spec.isPublic;
            if (Accept(Tok::LParen)) {
                CClass::CField& field = cls.fields[size_t(m.field)];
                field.isArray = true;
                field.bounds = ParseDimBounds();
            }
            if (!Accept(Tok::Comma))
                return;
        }
    }

    // A procedure of a class joins its member: a Sub or Function alone, a Property's Get, Let
    // and Set together.
    void AttachMember(const CMemberSpec& spec, const CToken& name, const CProc* CClassMember::*accessor,
                      const CProc* proc)
    {
        CClass& cls = *spec.cls;
        const int index = cls.Find(name.text);
        if (index < 0)
            ErrorAt(errSyntax, name);
        CClassMember& m = cls.members[size_t(index)];
        const bool method = accessor == &CClassMember::method;
        // Rejects a field of the same name, the same accessor twice, and a Sub or Function that
        // shares a name with property accessors.
        if (m.field >= 0 || m.*accessor || (method && (m.get || m.let || m.set)) || (!method && m.method))
            ErrorAt(errNameRedefined, name);
        m.*accessor = proc;
        // Visibility comes from the Sub, Function or Get; a Let or Set sets it only while no Get
        // is attached.
        if (accessor != &CClassMember::let && accessor != &CClassMember::set)
            m.isPublic = spec.isPublic;
        else if (!m.get)
            m.isPublic = spec.isPublic;
        if (spec.isDefault) {
            // Several accessors of one member may each say Default; two different members may not.
            if (cls.defaultMember >= 0 && cls.defaultMember != index)
                ErrorAt(errMultipleDefault, name);
            cls.defaultMember = index;
        }
    }

    // ---- Assignments and calls ----

    // The left side of an assignment or call statement: a name or member chain. A parenthesised
    // list at its end stays pending until what follows tells whether it holds arguments or
    // begins the first argument ("Foo (1) + 2, 3").
    struct CPostfix
    {
        ExprPtr base;
        bool pending = false;
        ExprList pendingArgs;
        CToken parenAt;
    };

    ExprPtr ApplyArgs(ExprPtr base, ExprList args, const CToken& at)
    {
        const int depth = std::max(base->depth, DepthOf(args)) + 1;
        ExprPtr result;
        // A name with arguments becomes a call. A member not yet called takes the arguments, as in
        // o.M(1). Anything else is indexed as a whole, as a(1)(2) is, through a nameless called
        // member.
        if (auto* name = dynamic_cast<CNameExpr*>(base.get())) {
            base.release();
            auto call = Make<CCallExpr>(at);
            call->callee.reset(name);
            call->SetArgs(std::move(args));
            result = std::move(call);
        } else if (auto* member = dynamic_cast<CMemberExpr*>(base.get()); member && !member->called) {
            member->SetArgs(std::move(args));
            member->called = true;
            result = std::move(base);
        } else {
            auto call = Make<CMemberExpr>(at);
            call->object = std::move(base);
            call->SetArgs(std::move(args));
            call->called = true;
            result = std::move(call);
        }
        SetDepth(*result, depth, at);
        return result;
    }

    // Me: only in a procedure of a class.
    ExprPtr MeAt(const CToken& at)
    {
        // Me is allowed only in a procedure of a class, where meSlot has been assigned.
        if (!m_scope->cls || m_scope->proc->meSlot < 0)
            ErrorAt(errInvalidMe, at);
        return Make<CMeExpr>(at, m_scope->proc->meSlot);
    }

    ExprPtr ParseNew()
    {
        const CToken at = Next();
        if (!IsName())
            Error(errExpectIdentifier);
        const CToken name = Next();
        auto e = Make<CNewExpr>(at);
        e->name = name.text;
        // Only the class name is recorded here; it is looked up at run time.
        e->entry = m_program.Intern(name.text);
        return e;
    }

    ExprPtr WithObject(const CToken& dot)
    {
        // A leading dot outside any With is an error.
        if (m_withSlots.empty())
            ErrorAt(errNotReference, dot, std::u16string(ErrorText(errNotReference)));
        return Make<CLocalExpr>(dot, m_withSlots.back());
    }

    std::u16string MemberName()
    {
        // Any identifier, keywords included, may follow a dot, so o.End is a member name.
        if (Peek().kind != Tok::Ident)
            Error(errExpectIdentifier);
        return Next().text;
    }

    ExprPtr Member(ExprPtr object, const CToken& at, std::u16string name)
    {
        const int depth = object->depth + 1;
        auto m = Make<CMemberExpr>(at);
        m->object = std::move(object);
        m->member = std::move(name);
        SetDepth(*m, depth, at);
        return m;
    }

    // statement: the first name may stand for the procedure's own result only before "=";
    // callName: the first name is always a call (after Call).
    CPostfix ParsePostfix(bool statement, bool callName = false)
    {
        CPostfix p;
        const CToken first = Next();
        if (first.kind == Tok::Dot) {
            ExprPtr object = WithObject(first);
            p.base = Member(std::move(object), first, MemberName());
        } else if (first.kw == Kw::Me) {
            p.base = MeAt(first);
        } else {
            bool result = false;
            // In a statement the own name is the result only before "="; in an expression it is
            // the result unless "(" follows, which calls the Function again. After Call it is
            // always a call.
            if (IsOwnFunction(first) && !callName)
                result = statement ? Is(Tok::Eq) : !Is(Tok::LParen);
            if (result)
                p.base = OwnResult(first);
            else
                p.base = MakeName(first);
        }
        for (;;) {
            if (Is(Tok::LParen)) {
                const CToken paren = Next();
                ExprList args = ParseParenArgs();
                // Another parenthesised list, or a dot with no space before it, shows that these
                // parentheses are an argument list.
                const bool more = Is(Tok::LParen) || (Is(Tok::Dot) && !Peek().spaceBefore);
                // In a statement the last list stays pending, because "Foo (1) + 2" starts an
                // argument rather than passing one.
                if (statement && !more) {
                    p.pending = true;
                    p.pendingArgs = std::move(args);
                    p.parenAt = paren;
                    return p;
                }
                p.base = ApplyArgs(std::move(p.base), std::move(args), paren);
                continue;
            }
            // A dot after a space is not a member access here: in "Foo .Bar" it starts an argument
            // read from the With object.
            if (Is(Tok::Dot) && !Peek().spaceBefore) {
                const CToken dot = Next();
                p.base = Member(std::move(p.base), dot, MemberName());
                continue;
            }
            return p;
        }
    }

    ExprPtr MissingArgument(const CToken& at)
    {
        // An omitted argument is passed as the COM error value for a missing parameter.
        return Make<CConstExpr>(at, CValue::Error(DISP_E_PARAMNOTFOUND));
    }

    ExprList ParseParenArgs()
    {
        ExprList args;
        // "f()" has no arguments, while "f(,)" has two missing ones.
        if (Accept(Tok::RParen))
            return args;
        CNesting nesting(m_stackFloor, m_nesting, kMaxExpressionNesting, Peek());
        for (;;) {
            if (Is(Tok::Comma) || Is(Tok::RParen))
                args.push_back(MissingArgument(Peek()));
            else
                args.push_back(ParseExpression());
            if (Accept(Tok::RParen))
                return args;
            Expect(Tok::Comma, errExpectRParen);
        }
    }

    // Arguments of a call statement without parentheses, after the first one when given.
    void ParseBareArgs(ExprList& args)
    {
        for (;;) {
            // An empty position, including one after a trailing comma, becomes a missing argument.
            if (Is(Tok::Comma) || AtEndOfStatement() || IsKw(Kw::Else))
                args.push_back(MissingArgument(Peek()));
            else
                args.push_back(ParseExpression());
            if (!Accept(Tok::Comma))
                return;
        }
    }

    ExprPtr ByValue(ExprPtr e)
    {
        // A parenthesised name or member is wrapped so it is passed by value; any other expression
        // is returned unchanged.
        if (!e->IsNameLike())
            return e;
        const int depth = e->depth + 1;
        const int line = e->line, column = e->column;
        auto p = std::make_unique<CParenExpr>(std::move(e));
        p->line = line;
        p->column = column;
        p->depth = depth;
        return p;
    }

    StmtPtr ParseAssignOrCall(bool set, bool allowCall)
    {
        if (Peek().kind != Tok::Dot && !IsName() && !IsKw(Kw::Me))
            Error(errExpectIdentifier);
        CPostfix p = ParsePostfix(true);
        if (Accept(Tok::Eq)) {
            auto a = std::make_unique<CAssignStmt>();
            // "a(1) = 2": the pending list indexes the target.
            a->target = p.pending ? ApplyArgs(std::move(p.base), std::move(p.pendingArgs), p.parenAt)
                                  : std::move(p.base);
            a->value = ParseExpression();
            a->set = set;
            return a;
        }
        // After Set or Let, a statement must be an assignment.
        if (!allowCall)
            Error(errExpectEquals);
        auto call = std::make_unique<CExprStmt>();
        if (AtEndOfStatement() || IsKw(Kw::Else)) {
            if (p.pending) {
                // "Foo (1, 2)" as a statement is an error. "Foo (x)" passes x by value.
                if (p.pendingArgs.size() > 1)
                    ErrorAt(errSubParentheses, p.parenAt);
                if (p.pendingArgs.size() == 1)
                    p.pendingArgs[0] = ByValue(std::move(p.pendingArgs[0]));
                call->call = ApplyArgs(std::move(p.base), std::move(p.pendingArgs), p.parenAt);
            } else {
                call->call = std::move(p.base);
            }
            return call;
        }
        ExprList args;
        CToken at = Peek();
        if (p.pending) {
            // The pending list must hold one value, which becomes the start of the first argument;
            // in "Foo (1) + 2, 3" the seed is (1).
            if (p.pendingArgs.size() != 1)
                Error(errExpectEndOfStatement);
            ExprPtr seed = ByValue(std::move(p.pendingArgs[0]));
            args.push_back(ParseExpression(&seed));
            at = p.parenAt;
            if (Accept(Tok::Comma))
                ParseBareArgs(args);
        } else {
            ParseBareArgs(args);
        }
        call->call = ApplyArgs(std::move(p.base), std::move(args), at);
        return call;
    }

    StmtPtr ParseCall()
    {
        Next();
        if (Peek().kind != Tok::Dot && !IsName())
            Error(errExpectIdentifier);
        // After Call, parentheses always hold the arguments and nothing stays pending.
        CPostfix p = ParsePostfix(false, true);
        auto s = std::make_unique<CExprStmt>();
        s->call = std::move(p.base);
        return s;
    }

    // ---- Expressions ----
    // Lowest to highest: Imp, Eqv, Xor, Or, And, Not, comparisons and Is, &, + -, Mod, \, * /,
    // unary -, ^. A seed is a first operand parsed already (the parenthesised start of a
    // statement's first argument).

    ExprPtr Binary(BinOp op, ExprPtr a, ExprPtr b, const CToken& at)
    {
        // Stamps the operator's position and checks the height of the new node.
        const int depth = std::max(a->depth, b->depth) + 1;
        ExprPtr e = MakeBinary(op, std::move(a), std::move(b));
        e->line = at.line;
        e->column = at.column;
        SetDepth(*e, depth, at);
        return e;
    }

    ExprPtr ParseExpression(ExprPtr* seed = nullptr) { return ParseLevel(0, seed); }

    // The levels of binary operators, loosest first; Not, unary minus and ^ have their own.
    enum Level : int { kImp, kEqv, kXor, kOr, kAnd, kNot, kCompare, kConcat, kAdd, kMod, kIntDiv, kMul, kUnary };

    // The operator of a level at the current token.
    bool OperatorAt(int level, BinOp& op) const
    {
        const Tok t = Peek().kind;
        switch (level) {
        case kImp:
            op = BinOp::Imp;
            return IsKw(Kw::Imp);
        case kEqv:
            op = BinOp::Eqv;
            return IsKw(Kw::Eqv);
        case kXor:
            op = BinOp::Xor;
            return IsKw(Kw::Xor);
        case kOr:
            op = BinOp::Or;
            return IsKw(Kw::Or);
        case kAnd:
            op = BinOp::And;
            return IsKw(Kw::And);
        case kCompare:
            op = t == Tok::Eq   ? BinOp::Eq
                 : t == Tok::Ne ? BinOp::Ne
                 : t == Tok::Lt ? BinOp::Lt
                 : t == Tok::Gt ? BinOp::Gt
                 : t == Tok::Le ? BinOp::Le
                 : t == Tok::Ge ? BinOp::Ge
                                : BinOp::Is;
            return t == Tok::Eq || t == Tok::Ne || t == Tok::Lt || t == Tok::Gt || t == Tok::Le || t == Tok::Ge ||
                   IsKw(Kw::Is);
        case kConcat:
            op = BinOp::Concat;
            return t == Tok::Amp;
        case kAdd:
            // At this level, a token that is not Plus can only be Minus, because the return value
            // decides.
            op = t == Tok::Plus ? BinOp::Add : BinOp::Sub;
            return t == Tok::Plus || t == Tok::Minus;
        case kMod:
            op = BinOp::Mod;
            return IsKw(Kw::Mod);
        case kIntDiv:
            op = BinOp::IntDiv;
            return t == Tok::Backslash;
        default:
            // The innermost binary level; * and / share it.
            op = t == Tok::Star ? BinOp::Mul : BinOp::Div;
            return t == Tok::Star || t == Tok::Slash;
        }
    }

    // Operators of one level, left to right, over operands of the next.
    ExprPtr ParseLevel(int level, ExprPtr* seed)
    {
        if (level == kNot)
            return ParseNot(seed);
        if (level == kUnary)
            return ParseUnary(seed);
        // Operators of the same level associate to the left: a - b - c is (a - b) - c. A seed goes
        // only to the first operand.
        ExprPtr e = ParseLevel(level + 1, seed);
        BinOp op;
        while (OperatorAt(level, op)) {
            const CToken at = Next();
            e = Binary(op, std::move(e), ParseLevel(level + 1, nullptr), at);
        }
        return e;
    }
    ExprPtr ParseNot(ExprPtr* seed)
    {
        // Not binds looser than comparisons, so "Not a = b" is Not (a = b). A seed is an operand
        // already parsed, so it cannot start with Not.
        if (!seed && IsKw(Kw::Not)) {
            const CToken at = Next();
            CNesting nesting(m_stackFloor, m_nesting, kMaxExpressionNesting, at);
            ExprPtr operand = ParseNot(nullptr);
            const int depth = operand->depth + 1;
            auto e = Make<CUnaryExpr>(at, true, std::move(operand));
            SetDepth(*e, depth, at);
            return e;
        }
        return ParseLevel(kCompare, seed);
    }
    ExprPtr ParseUnary(ExprPtr* seed)
    {
        // Unary minus binds looser than ^, so -2 ^ 2 is -(2 ^ 2) = -4. Unary plus leaves no node
        // at all.
        if (!seed && (Is(Tok::Minus) || Is(Tok::Plus))) {
            const CToken at = Next();
            CNesting nesting(m_stackFloor, m_nesting, kMaxExpressionNesting, at);
            ExprPtr operand = ParseUnary(nullptr);
            if (at.kind == Tok::Plus)
                return operand;
            const int depth = operand->depth + 1;
            auto e = Make<CUnaryExpr>(at, false, std::move(operand));
            SetDepth(*e, depth, at);
            return e;
        }
        return ParsePow(seed);
    }
    ExprPtr ParsePow(ExprPtr* seed)
    {
        // ^ associates to the left: 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2 = 64.
        ExprPtr e = seed ? std::move(*seed) : ParsePrimary();
        while (Is(Tok::Caret)) {
            const CToken at = Next();
            ExprPtr right;
            // A single sign may precede a primary on the right; in 2 ^ -x ^ 2 the loop then
            // applies the next ^ to the whole, giving (2 ^ -x) ^ 2.
            if (Is(Tok::Minus) || Is(Tok::Plus)) {
                // 2 ^ -1: a sign is allowed on the exponent.
                const CToken sign = Next();
                right = ParsePrimary();
                if (sign.kind == Tok::Minus) {
                    const int depth = right->depth + 1;
                    right = Make<CUnaryExpr>(sign, false, std::move(right));
                    SetDepth(*right, depth, sign);
                }
            } else {
                right = ParsePrimary();
            }
            e = Binary(BinOp::Pow, std::move(e), std::move(right), at);
        }
        return e;
    }

    ExprPtr ParsePrimary()
    {
        const CToken& t = Peek();
        switch (t.kind) {
        case Tok::Number:
        case Tok::Date: {
            const CToken& n = Next();
            return Make<CConstExpr>(n, n.value);
        }
        case Tok::String: {
            const CToken& s = Next();
            // Literal text is held to the same length limit as text built at run time.
            CheckStringLength(s.text.size());
            return Make<CConstExpr>(s, CValue::String(s.text));
        }
        case Tok::LParen: {
            const CToken open = Next();
            CNesting nesting(m_stackFloor, m_nesting, kMaxExpressionNesting, open);
            ExprPtr e = ParseExpression();
            Expect(Tok::RParen, errExpectRParen);
            // Parentheses around a name make it pass by value.
            return ByValue(std::move(e));
        }
        case Tok::Dot:
            // Inside a Const value, names resolve at once to constant values, and Me, New, Nothing
            // and a leading dot are rejected.
            if (m_inConst)
                ErrorAt(errExpectLiteral, t);
            return ParsePostfix(false).base;
        case Tok::Ident:
            switch (t.kw) {
            case Kw::True:
                return Make<CConstExpr>(Next(), CValue::Boolean(true));
            case Kw::False:
                return Make<CConstExpr>(Next(), CValue::Boolean(false));
            case Kw::Empty:
                return Make<CConstExpr>(Next(), CValue());
            case Kw::Null:
                return Make<CConstExpr>(Next(), CValue::Null());
            case Kw::Nothing:
                if (m_inConst)
                    ErrorAt(errExpectLiteral, t);
                return Make<CConstExpr>(Next(), CValue::Nothing());
            case Kw::None:
                if (m_inConst)
                    return ConstantName(Next());
                return ParsePostfix(false).base;
            case Kw::Me:
                if (m_inConst)
                    ErrorAt(errExpectLiteral, t);
                return ParsePostfix(false).base;
            case Kw::New:
                if (m_inConst)
                    ErrorAt(errExpectLiteral, t);
                return ParseNew();
            default:
                Error(errExpectExpression);
            }
        default:
            Error(errExpectExpression);
        }
    }

    // A name within a Const value: an earlier constant.
    ExprPtr ConstantName(const CToken& t)
    {
        const std::u16string key = UpperText(t.text);
        // Looked up in order: a constant local to the procedure, an earlier constant of this
        // module, a constant global of the program, then a builtin constant.
        if (m_scope->proc) {
            auto it = m_scope->locals.find(key);
            if (it != m_scope->locals.end() && it->second.kind == SLocal::Kind::Const)
                return Make<CConstExpr>(t, it->second.value);
        }
        auto it = m_moduleConsts.find(key);
        if (it != m_moduleConsts.end())
            return Make<CConstExpr>(t, it->second);
        if (const CGlobal* g = m_program.Find(t.text); g && g->kind == CGlobal::Kind::Constant)
            return Make<CConstExpr>(t, g->value);
        CValue v;
        if (FindBuiltinConstant(key, v))
            return Make<CConstExpr>(t, v);
        ErrorAt(errExpectLiteral, t);
    }

    // The parser reads these with m_pos; Peek and Next keep the last token sticky.
    std::vector<CToken> m_tokens;
    size_t m_pos = 0;
    CProgram& m_program;
    CModule& m_module;
    const char* m_stackFloor;
    CScope m_moduleScope;
    CScope* m_scope;
    // Every module-level name declared so far, upper case, for detecting redefinition.
    std::unordered_set<std::u16string> m_moduleDecls;
    std::unordered_map<std::u16string, CValue> m_moduleConsts;
    // Slots of the enclosing With statements, innermost last.
    std::vector<int> m_withSlots;
    int m_forDepth = 0;
    int m_doDepth = 0;
    // Counts open blocks for CNesting; m_nesting counts nested parentheses, argument lists and
    // unary operators.
    int m_blockDepth = 0;
    int m_nesting = 0;
    bool m_sawStatement = false;
    bool m_inConst = false;
};

void IndexLines(CModule& module)
{
    module.lineStarts.clear();
    module.lineStarts.push_back(0);
    const std::u16string& s = module.source;
    for (size_t i = 0; i < s.size(); ++i) {
        // CRLF counts as one line break, and a lone CR or LF counts as one each: "a\r\nb\nc" gives
        // starts 0, 3 and 5.
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            ++i;
        if (s[i] == '\r' || s[i] == '\n')
            module.lineStarts.push_back(i + 1);
    }
}

// A compiler for text, its tokens and the nodes they become counted against the budget of the
// run. The text is kept for error reports (no error stands in text made at run time).
template <class Compile>
auto CompileText(std::u16string_view text, CProgram& program, CModule& module, const char* stackFloor,
                 Compile&& compile)
{
    // Text made at run time is not kept, so its errors carry no source line.
    if (!module.dynamic) {
        module.source = text;
        IndexLines(module);
        // The kept text and its line index are charged to the module's budget.
        module.charge.Add(module.source.size() * sizeof(char16_t) +
                          module.lineStarts.size() * sizeof(size_t));
    }
    CBudgetHold tokensHeld;
    std::vector<CToken> tokens = Tokenize(text, &tokensHeld);
    // Each token is charged at the rate kCompiledBytesPerToken.
    module.charge.Add(tokens.size() * kCompiledBytesPerToken);
    CCompiler compiler(std::move(tokens), program, module, stackFloor);
    // The return type follows the callback, so one helper serves all three entry points.
    return compile(compiler);
}

} // namespace

void CompileModule(std::u16string_view text, CProgram& program, CModule& module, const char* stackFloor)
{
    // Compiles a whole module; its procedures, classes and declarations are added to the module.
    CompileText(text, program, module, stackFloor, [](CCompiler& c) { c.CompileModule(); });
}

ExprPtr CompileExpression(std::u16string_view text, CProgram& program, CModule& module,
                          const char* stackFloor)
{
    // Compiles text that must be a single expression; names resolve as at module level.
    return CompileText(text, program, module, stackFloor, [](CCompiler& c) { return c.CompileExpression(); });
}

std::unique_ptr<CProc> CompileInFrame(std::u16string_view text, CProgram& program, CModule& module,
                                      const CProc& caller, bool expression, const char* stackFloor)
{
    // Compiles text to run in the running procedure caller: statements for Execute, or an
    // expression when expression is true.
    return CompileText(text, program, module, stackFloor,
                       [&caller, expression](CCompiler& c) { return c.CompileInFrame(caller, expression); });
}

} // namespace qxvbs
