/*
 * Implements the script's RegExp object on ICU's C regular-expression API. A CRegExp keeps the
 * pattern and three flags, and compiles the pattern only when a search first needs it. It keeps
 * the compiled form until Pattern, IgnoreCase or MultiLine changes. Test, Replace and Execute all
 * run through EachMatch. EachMatch clones the compiled pattern for each search and watches it with
 * a callback tied to the run's limits and a wall-clock ceiling, then passes each match's span and
 * group spans to a callback. Execute wraps the matches in CMatch objects inside a CValueList, and
 * each match's SubMatches is another CValueList built on demand.
 */
#include "script/vbsregexp.h"

#include "script/vbsconvert.h"
#include "script/vbsobject.h"

#include <unicode/uregex.h>

#include <chrono>
#include <climits>

namespace qxvbs {

namespace {

// What a match may keep of ICU's backtracking stack.
constexpr int32_t kRegExpStackLimit = 8 << 20;
// What a compiled pattern is counted as, for each character of it.
constexpr size_t kRegExpBytesPerPatternChar = 32;

// UChar is ICU's 16-bit code unit, so the view's data is passed as it is. The view need not end in
// a terminator, so callers always pass its length alongside it.
const UChar* IcuText(std::u16string_view text)
{
    return reinterpret_cast<const UChar*>(text.data());
}

// Maps an ICU status to a script error number. Any status not listed here, including other pattern
// syntax faults, becomes errRegExpSyntax.
int RegExpError(UErrorCode status)
{
    switch (status) {
    case U_REGEX_MISMATCHED_PAREN:
        return errRegExpParenthesis;
    case U_REGEX_MISSING_CLOSE_BRACKET:
        return errRegExpBracket;
    case U_REGEX_INVALID_RANGE:
        return errRegExpRange;
    case U_REGEX_BAD_INTERVAL:
    case U_REGEX_MAX_LT_MIN:
    case U_REGEX_NUMBER_TOO_BIG:
        return errRegExpQuantifier;
    case U_MEMORY_ALLOCATION_ERROR:
    case U_REGEX_PATTERN_TOO_BIG:
        return errOutOfMemory;
    case U_REGEX_STACK_OVERFLOW:
        return errOutOfStack;
    default:
        return errRegExpSyntax;
    }
}

// What watches one search: the run's limits, and a ceiling of its own for a run without any.
struct SMatchWatch
{
    CRun* run;
    std::chrono::steady_clock::time_point ceiling;

    // Checked from inside ICU's matching loop, so a backtracking search can stop partway through
    // one match and not only between matches.
    bool Expired() const { return run->PastLimits() || std::chrono::steady_clock::now() > ceiling; }
};

// ICU calls this while it matches; the step count is ignored. Returning false makes ICU stop the
// search with U_REGEX_STOPPED_BY_CALLER.
UBool U_CALLCONV KeepMatching(const void* context, int32_t)
{
    return !static_cast<const SMatchWatch*>(context)->Expired();
}

// One match: where it is and where each group is (-1: the group took no part).
struct SMatchAt
{
    // Offsets are in UTF-16 code units of the searched text. groups[0] holds group 1, so group g
    // is at groups[g - 1].
    int32_t start = 0;
    int32_t end = 0;
    std::vector<std::pair<int32_t, int32_t>> groups;
};

// Every string handed back to the script passes the run's string-length check first.
CValue RegExpText(std::u16string_view text)
{
    CheckStringLength(text.size());
    return CValue::String(text);
}

// The arguments a member takes: error 450 for another count.
void RegExpArgs(std::span<CValue> args, size_t count)
{
    if (args.size() != count)
        Raise(errArgCount);
}

// An object argument is reduced to its default value before conversion. Null is rejected, and any
// other value is converted to text.
std::u16string RegExpTextArg(const CValue& v)
{
    const CValue text = DefaultValue(v);
    if (text.type == vkNull)
        Raise(errInvalidNull);
    return ToText(text);
}

// ---- SubMatches, Match, Matches ----

// A read-only collection of values: Count, Item(i) (the default member), For Each.
class CValueList : public CScriptObject
{
public:
    // The size charged is the object plus one CValue for each item.
    CValueList(CRun& run, std::vector<CValue> items, const char16_t* typeName)
        : CScriptObject(run, sizeof(CValueList) + items.size() * sizeof(CValue)), m_items(std::move(items)),
          m_typeName(typeName)
    {
    }
    std::u16string TypeName() const override { return m_typeName; }
    DISPID MemberId(std::u16string_view name) const override
    {
        static const char16_t* const kNames[] = {u"Item", u"Count"};
        return MemberOfNames(kNames, name, DISPID_VALUE);
    }
    // The collection is read-only: any assignment raises errNoMember, as does any call after m_run
    // is cleared. Item is zero-based: with 3 items, Item(2) is the last one and Item(3) or
    // Item(-1) raises errInvalidCall.
    CValue InvokeValues(DISPID id, WORD flags, std::span<CValue> args, std::span<CValue*>,
                        const CValue* put) override
    {
        (void)flags;
        if (put || !m_run)
            Raise(errNoMember);
        if (id == kCount) {
            RegExpArgs(args, 0);
            return CValue::Long(int32_t(m_items.size()));
        }
        if (id != DISPID_VALUE)
            Raise(errNoMember);
        RegExpArgs(args, 1);
        const int32_t index = ToLong(args[0]);
        if (index < 0 || size_t(index) >= m_items.size())
            Raise(errInvalidCall);
        return m_items[size_t(index)];
    }
    // For Each receives a copy of all the items.
    bool Elements(std::vector<CValue>& out) const override
    {
        out = m_items;
        return true;
    }

private:
    enum : DISPID { kCount = 1 };
    std::vector<CValue> m_items;
    const char16_t* m_typeName;
};

class CMatch final : public CScriptObject
{
public:
    CMatch(CRun& run, CValue value, int32_t firstIndex, std::vector<CValue> subMatches)
        : CScriptObject(run, sizeof(CMatch) + subMatches.size() * sizeof(CValue)), m_value(std::move(value)),
          m_firstIndex(firstIndex), m_subMatches(std::move(subMatches))
    {
    }
    std::u16string TypeName() const override { return u"IMatch2"; }
    // Value is listed first and gets id 0, which is DISPID_VALUE, so it answers as the default
    // member.
    DISPID MemberId(std::u16string_view name) const override
    {
        static const char16_t* const kNames[] = {u"Value", u"FirstIndex", u"Length", u"SubMatches"};
        const DISPID id = MemberOfNames(kNames, name, 0);
        return id == 0 ? DISPID_VALUE : id;
    }
    CValue InvokeValues(DISPID id, WORD flags, std::span<CValue> args, std::span<CValue*>,
                        const CValue* put) override
    {
        (void)flags;
        if (put || !m_run)
            Raise(errNoMember);
        const CValue value = Property(id);
        // Extra arguments are applied to the property's value, so Match.SubMatches(0) indexes the
        // new collection in one call.
        return args.empty() ? value : ValueAt(value, args, {});
    }

private:
    enum : DISPID { kFirstIndex = 1, kLength = 2, kSubMatches = 3 };
    CValue Property(DISPID id) const
    {
        switch (id) {
        case DISPID_VALUE:
            return m_value;
        case kFirstIndex:
            return CValue::Long(m_firstIndex);
        case kLength:
            return CValue::Long(int32_t(m_value.s->length));
        case kSubMatches:
            // Each read builds a new collection over a copy of the submatch values.
            return CValue::Object(new CValueList(*m_run, m_subMatches, u"ISubMatches"));
        default:
            Raise(errNoMember);
        }
    }
    CValue m_value;
    int32_t m_firstIndex;
    std::vector<CValue> m_subMatches;
};

// ---- RegExp ----

class CRegExp final : public CScriptObject
{
public:
    explicit CRegExp(CRun& run) : CScriptObject(run, sizeof(CRegExp)) {}
    // Releases the ICU object and its budget charge.
    ~CRegExp() override { Forget(); }

    std::u16string TypeName() const override { return u"IRegExp2"; }
    DISPID MemberId(std::u16string_view name) const override { return MemberOfNames(kNames, name, 1); }
    CValue InvokeValues(DISPID id, WORD flags, std::span<CValue> args, std::span<CValue*>,
                        const CValue* put) override
    {
        (void)flags;
        if (!m_run)
            Raise(errNoMember);
        // Assignments take no arguments. IgnoreCase and MultiLine are compiled into the pattern,
        // so changing them drops the cached form. Global only decides how many matches a search
        // takes, so it leaves the cache alone.
        if (put) {
            if (!args.empty())
                Raise(errArgCount);
            switch (id) {
            case kPattern:
                SetPattern(RegExpTextArg(*put));
                return CValue();
            case kIgnoreCase:
                SetFlag(m_ignoreCase, ToBool(DefaultValue(*put)));
                return CValue();
            case kGlobal:
                m_global = ToBool(DefaultValue(*put));
                return CValue();
            case kMultiLine:
                SetFlag(m_multiLine, ToBool(DefaultValue(*put)));
                return CValue();
            default:
                Raise(errNoMember);
            }
        }
        switch (id) {
        case kPattern:
            RegExpArgs(args, 0);
            return m_pattern;
        case kIgnoreCase:
            RegExpArgs(args, 0);
            return CValue::Boolean(m_ignoreCase);
        case kGlobal:
            RegExpArgs(args, 0);
            return CValue::Boolean(m_global);
        case kMultiLine:
            RegExpArgs(args, 0);
            return CValue::Boolean(m_multiLine);
        case kTest:
            RegExpArgs(args, 1);
            return CValue::Boolean(Test(RegExpTextArg(args[0])));
        case kReplace:
            RegExpArgs(args, 2);
            return Replace(RegExpTextArg(args[0]), RegExpTextArg(args[1]));
        case kExecute:
            RegExpArgs(args, 1);
            return Execute(RegExpTextArg(args[0]));
        default:
            Raise(errNoMember);
        }
    }

private:
    enum : DISPID { kPattern = 1, kIgnoreCase, kGlobal, kMultiLine, kTest, kReplace, kExecute };
    static constexpr const char16_t* kNames[] = {u"Pattern", u"IgnoreCase", u"Global", u"MultiLine",
                                                 u"Test",    u"Replace",    u"Execute"};

    // Can be called any number of times; after the first call m_compiled is null and the charge is
    // empty.
    void Forget()
    {
        if (m_compiled)
            uregex_close(m_compiled);
        m_compiled = nullptr;
        m_compiledCharge.Clear();
    }
    // Only the length is checked here. Syntax errors surface at the first Test, Replace or Execute
    // that compiles the pattern.
    void SetPattern(const std::u16string& pattern)
    {
        if (pattern.size() > kMaxRegExpPattern)
            RaiseText(errOutOfMemory, u"The regular expression is longer than 32768 characters");
        m_pattern = CValue::String(pattern);
        Forget();
    }
    // Setting a flag to the value it already has keeps the compiled pattern.
    void SetFlag(bool& flag, bool value)
    {
        if (flag != value)
            Forget();
        flag = value;
    }

    // The pattern compiled with the flags in force; made again after either changed.
    URegularExpression* Compiled()
    {
        if (m_compiled)
            return m_compiled;
        // ICU takes no empty pattern; an empty group matches as the empty pattern does.
        const std::u16string_view pattern = m_pattern.s->length ? m_pattern.StringView() : u"(?:)";
        // The charge is taken before compiling. For example, a 10-character pattern is charged 10
        // × 32 + 1024 = 1344 bytes. If compiling fails, the charge is cleared and m_compiled stays
        // null, so the next use compiles again.
        m_compiledCharge.Add(pattern.size() * kRegExpBytesPerPatternChar + 1024);
        uint32_t flags = 0;
        if (m_ignoreCase)
            flags |= UREGEX_CASE_INSENSITIVE;
        if (m_multiLine)
            flags |= UREGEX_MULTILINE;
        UParseError where{};
        UErrorCode status = U_ZERO_ERROR;
        URegularExpression* compiled =
            uregex_open(IcuText(pattern), int32_t(pattern.size()), flags, &where, &status);
        if (U_FAILURE(status)) {
            if (compiled)
                uregex_close(compiled);
            m_compiledCharge.Clear();
            Raise(RegExpError(status));
        }
        m_compiled = compiled;
        return m_compiled;
    }

    // Each match of the pattern in text (the first only unless all), in order, to found.
    template <class Found> void EachMatch(std::u16string_view text, bool all, Found&& found)
    {
        // ICU takes text lengths as int32_t.
        if (text.size() > size_t(INT32_MAX))
            Raise(errOutOfMemory);
        URegularExpression* pattern = Compiled();
        UErrorCode status = U_ZERO_ERROR;
        // A copy of its own for each search: what ICU keeps for backtracking goes with it.
        URegularExpression* search = uregex_clone(pattern, &status);
        if (U_FAILURE(status) || !search)
            Raise(errOutOfMemory);
        // Closes the clone on every exit, including a Raise and an exception thrown from found.
        struct CClose
        {
            URegularExpression* r;
            ~CClose() { uregex_close(r); }
        } close{search};
        SMatchWatch watch{m_run,
                          std::chrono::steady_clock::now() + std::chrono::milliseconds(kRegExpCeilingMs)};
        // By ICU's convention a call does nothing once status holds a failure, so the single check
        // after uregex_groupCount covers all four calls.
        uregex_setMatchCallback(search, KeepMatching, &watch, &status);
        uregex_setStackLimit(search, kRegExpStackLimit, &status);
        uregex_setText(search, IcuText(text), int32_t(text.size()), &status);
        const int32_t groups = uregex_groupCount(search, &status);
        if (U_FAILURE(status))
            Raise(RegExpError(status));
        SMatchAt match;
        // Each findNext resumes after the previous match.
        while (uregex_findNext(search, &status) && U_SUCCESS(status)) {
            match.start = uregex_start(search, 0, &status);
            match.end = uregex_end(search, 0, &status);
            match.groups.clear();
            // A group that took no part in the match reports -1 for its start and end.
            for (int32_t g = 1; g <= groups; ++g)
                match.groups.emplace_back(uregex_start(search, g, &status), uregex_end(search, g, &status));
            // The failure is raised after the loop, together with failures from findNext.
            if (U_FAILURE(status))
                break;
            found(match);
            if (!all)
                return;
            // Each match of a global search counts as work for the run.
            m_run->Tick();
        }
        // Either the watch callback or ICU's own time limit ended the search. If the run's limits
        // tripped, Poll lets the run act on them as it would in a script loop; the Stop call
        // follows in either case.
        if (status == U_REGEX_STOPPED_BY_CALLER || status == U_REGEX_TIME_OUT) {
            // The run's limits ended the search: the run stops as a loop of the script would.
            if (m_run->PastLimits())
                m_run->Poll();
            m_run->Stop(u"The script was stopped: a regular expression ran longer than 10 s");
        }
        if (U_FAILURE(status))
            Raise(RegExpError(status));
    }

    // Only the first match matters, so the search never asks for all.
    bool Test(const std::u16string& text)
    {
        bool found = false;
        EachMatch(text, false, [&found](const SMatchAt&) { found = true; });
        return found;
    }

    // last is the end of the previous match, and the text between matches is copied unchanged. For
    // example, text "a1b2" with pattern \d, replacement "#" and Global set gives "a#b#"; without
    // Global it gives "a#b2".
    CValue Replace(const std::u16string& text, const std::u16string& with)
    {
        std::u16string out;
        size_t last = 0;
        EachMatch(text, m_global, [&](const SMatchAt& m) {
            out.append(text, last, size_t(m.start) - last);
            Expand(with, text, m, out);
            CheckStringLength(out.size());
            last = size_t(m.end);
        });
        out.append(text, last, std::u16string::npos);
        return RegExpText(out);
    }

    // The replacement text of a match: $1 ... $99 (the group, empty when it took no part), $&
    // (the match), $` and $' (the text before and after it), $$ ($); any other $ stays.
    static void Expand(std::u16string_view with, std::u16string_view text, const SMatchAt& m,
                       std::u16string& out)
    {
        // Two digits are read as one group number only when that group exists. With 3 groups,
        // "$12" gives group 1 followed by "2"; with 12 groups it gives group 12. "$05" with 5
        // groups gives group 5. "$0" and a group number above the count stay as written, and so
        // does a "$" at the very end.
        auto digit = [](char16_t c) { return c >= '0' && c <= '9'; };
        auto group = [&](size_t g) {
            const auto [start, end] = m.groups[g - 1];
            if (start >= 0)
                out.append(text.substr(size_t(start), size_t(end - start)));
        };
        for (size_t i = 0; i < with.size(); ++i) {
            const char16_t c = with[i];
            if (c != '$' || i + 1 >= with.size()) {
                out += c;
                continue;
            }
            const char16_t next = with[i + 1];
            if (next == '$') {
                out += '$';
                ++i;
            } else if (next == '&') {
                out.append(text.substr(size_t(m.start), size_t(m.end - m.start)));
                ++i;
            } else if (next == '`') {
                out.append(text.substr(0, size_t(m.start)));
                ++i;
            } else if (next == '\'') {
                out.append(text.substr(size_t(m.end)));
                ++i;
            } else if (digit(next)) {
                size_t g = size_t(next - '0');
                size_t used = 1;
                if (i + 2 < with.size() && digit(with[i + 2]) &&
                    g * 10 + size_t(with[i + 2] - '0') <= m.groups.size() &&
                    g * 10 + size_t(with[i + 2] - '0') > 0) {
                    g = g * 10 + size_t(with[i + 2] - '0');
                    used = 2;
                }
                if (g == 0 || g > m.groups.size()) {
                    out += c;
                    continue;
                }
                group(g);
                i += used;
            } else {
                out += c;
            }
            CheckStringLength(out.size());
        }
    }

    // Without Global the collection holds at most one match. The match count is capped by the
    // run's array-element limit.
    CValue Execute(const std::u16string& text)
    {
        std::vector<CValue> matches;
        EachMatch(text, m_global, [&](const SMatchAt& m) {
            if (matches.size() >= CurrentLimits().maxArrayElements)
                Raise(errOutOfMemory);
            std::vector<CValue> subMatches;
            for (const auto& [start, end] : m.groups)
                subMatches.push_back(start >= 0 ? RegExpText(std::u16string_view(text).substr(
                                                      size_t(start), size_t(end - start)))
                                                : CValue());
            CValue value =
                RegExpText(std::u16string_view(text).substr(size_t(m.start), size_t(m.end - m.start)));
            matches.push_back(
                CValue::Object(new CMatch(*m_run, std::move(value), m.start, std::move(subMatches))));
        });
        return CValue::Object(new CValueList(*m_run, std::move(matches), u"IMatchCollection2"));
    }

    // An empty pattern compiles as "(?:)", which matches the empty string at offset 0.
    CValue m_pattern = CValue::String(std::u16string_view());
    bool m_ignoreCase = false;
    bool m_global = false;
    bool m_multiLine = false;
    URegularExpression* m_compiled = nullptr;
    CBudgetHold m_compiledCharge;
};

} // namespace

// The new object has an empty pattern and all three flags false.
CValue NewRegExp(CRun& run)
{
    return CValue::Object(new CRegExp(run));
}

} // namespace qxvbs
