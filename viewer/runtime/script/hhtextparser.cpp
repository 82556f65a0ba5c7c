/*
 * Splits VBScript program text into procedures and keeps them in a store grouped by object, each
 * group sorted by name, so the whole text can be rebuilt and character offsets found in it.
 * NextChunk reads one line at a time: a Sub or Function heading starts a procedure that runs to
 * its matching End line, and any other line comes back alone. LoadFromText feeds those chunks to
 * SetProcedure, filing procedures without an object under the general object and joining loose
 * lines into one declarations entry. Each object keeps summed lengths of its procedures, which
 * FindOrAdd uses for offsets and which Serialize recomputes on loading.
 */
#include "hhtextparser.h"

#include "scriptstrings.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CHHTextParser, CObject)
IMPLEMENT_DYNCREATE(CHHVBScriptTextParser, CHHTextParser)

namespace {

const char kCrLf[] = "\r\n";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Letters of a name: ASCII letters, and every byte of a character beyond ASCII (names of
// objects may hold accented letters).
bool IsLetter(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80;
}

bool IsLetterOrDigit(char c)
{
    return IsLetter(c) || (c >= '0' && c <= '9');
}

// Whether text at p begins with word in any case; p moves past it.
bool SkipWord(const char*& p, const char* word)
{
    const char* q = p;
    for (; *word; ++word, ++q) {
        // OR-ing 0x20 turns an ASCII capital into its lowercase form, so word must be given in
        // lowercase: "SUB" and "Sub" both match "sub". Reaching the end of the text fails the
        // match. The word's end is not checked here; callers test the next character.
        if (!*q || (*q | 0x20) != *word)
            return false;
    }
    p = q;
    return true;
}

void SkipBlanks(const char*& p)
{
    while (IsBlank(*p))
        ++p;
}

CString Run(const char*& p)
{
    const char* start = p;
    while (IsLetterOrDigit(*p))
        ++p;
    // Empty when p is not at a letter or digit; an underscore also stops the run.
    return CString(start, int(p - start));
}

int Compare(const CString& a, const CString& b, BOOL caseSensitive)
{
    return caseSensitive ? a.Compare(b) : a.CompareNoCase(b);
}

// Where name is, or belongs, in items sorted by the name nameOf gives.
template <class Items, class NameOf>
auto SortedPlace(Items& items, const CString& name, BOOL caseSensitive, NameOf nameOf)
{
    // Needs items already sorted by the same comparison; gives the first item not less than name,
    // or end when every item is less.
    return std::lower_bound(items.begin(), items.end(), name, [&](const auto& item, const CString& wanted) {
        return Compare(nameOf(item), wanted, caseSensitive) < 0;
    });
}

} // namespace

// ---- The VBScript text parser ----

CString CHHVBScriptTextParser::ReadLine(const char*& position)
{
    const char* start = position;
    // The returned line always ends in CR LF, whatever ending the text had: "a\nb" gives "a\r\n"
    // and leaves position at 'b'. A final line without an ending gets one too.
    while (*position && *position != '\r' && *position != '\n')
        ++position;
    CString line(start, int(position - start));
    line += kCrLf;
    if (*position == '\r')
        ++position;
    if (*position == '\n')
        ++position;
    return line;
}

BOOL CHHVBScriptTextParser::ParseHeading(const CString& line, CString& object, CString& event, BOOL& isFunction)
{
    const char* p = line;
    SkipBlanks(p);
    BOOL function;
    if (SkipWord(p, "function"))
        function = TRUE;
    else if (SkipWord(p, "sub"))
        function = FALSE;
    else
        return FALSE;
    // A blank must follow the keyword, so a line like "Subtotal = 1" is not a heading.
    if (!IsBlank(*p))
        return FALSE;
    SkipBlanks(p);
    if (!IsLetter(*p))
        return FALSE;
    CString name = Run(p);
    // "Button1_Click" gives object "Button1" and event "Click"; a name without an underscore gives
    // only an event.
    if (*p == '_') {
        ++p;
        object = name;
        event = Run(p);
    } else {
        object.Empty();
        event = name;
    }
    isFunction = function;
    return TRUE;
}

BOOL CHHVBScriptTextParser::IsEndLine(const CString& line, BOOL isFunction)
{
    const char* p = line;
    SkipBlanks(p);
    // Only the kind the heading opened ends it, so "End Function" does not close a Sub. A letter
    // or digit right after the kind ("End Subs") makes it another word.
    if (!SkipWord(p, "end") || !IsBlank(*p))
        return FALSE;
    SkipBlanks(p);
    if (!SkipWord(p, isFunction ? "function" : "sub"))
        return FALSE;
    return !IsLetterOrDigit(*p);
}

CString CHHVBScriptTextParser::GetEndLine(BOOL isFunction)
{
    return isFunction ? CString("End Function") : CString("End Sub");
}

const char* CHHVBScriptTextParser::NextChunk(const char* position, CString& object, CString& event,
                                             CString& header, CString& body, CString& end)
{
    // A null return ends the loop in LoadFromText.
    if (!position || !*position)
        return nullptr;
    object.Empty();
    event.Empty();
    header.Empty();
    body.Empty();
    end.Empty();
    CString line = ReadLine(position);
    BOOL isFunction = FALSE;
    CString lineObject, lineEvent;
    if (!ParseHeading(line, lineObject, lineEvent, isFunction)) {
        // A line that is not a heading comes back alone as body, with object and event empty.
        body = line;
        return position;
    }
    object = lineObject;
    event = lineEvent;
    header = line;
    for (;;) {
        // For "Sub A\r\nx = 1" the body is "x = 1\r\n" and end becomes "End Sub\r\n".
        if (!*position) {
            // The text ends inside the procedure: it is closed here.
            end = GetEndLine(isFunction);
            end += kCrLf;
            return position;
        }
        line = ReadLine(position);
        if (IsEndLine(line, isFunction)) {
            end = line;
            // Empty lines after the end line go with the procedure.
            while (*position) {
                const char* next = position;
                // An empty line reads back as just CR LF; a line holding blanks does not, and
                // stays for the next chunk.
                if (ReadLine(next) != kCrLf)
                    break;
                position = next;
            }
            return position;
        }
        body += line;
    }
}

// ---- The store ----

void HHEVENTCODEINFO::SetLengths()
{
    headerLength = header.GetLength();
    bodyLength = body.GetLength();
    endLength = end.GetLength();
}

void HHOBJECTCODEINFO::Recount()
{
    bodyTotal = 0;
    textTotal = 0;
    for (const HHEVENTCODEINFO& p : procedures) {
        // Together the two totals are the length of this object's text in GetText.
        bodyTotal += DWORD(p.bodyLength);
        textTotal += DWORD(p.headerLength + p.endLength);
    }
}

CString HHOBJECTCODEINFO::GetText() const
{
    CString text;
    for (const HHEVENTCODEINFO& p : procedures) {
        text += p.header;
        text += p.body;
        text += p.end;
    }
    return text;
}

BOOL CHHEventCodeStore::FindOrAdd(const CString& object, const CString& event, BOOL create, BOOL caseSensitive,
                                  HHOBJECTCODEINFO** entry, HHEVENTCODEINFO** procedure, DWORD* charsBeforeEntry,
                                  DWORD* charsBeforeProcedure)
{
    if (entry)
        *entry = nullptr;
    if (procedure)
        *procedure = nullptr;
    auto objectAt = SortedPlace(m_objects, object, caseSensitive,
                                [](const HHOBJECTCODEINFO& e) -> const CString& { return e.objectName; });
    if (objectAt == m_objects.end() || Compare(objectAt->objectName, object, caseSensitive) != 0) {
        if (!create)
            return FALSE;
        HHOBJECTCODEINFO fresh;
        fresh.objectName = object;
        // Inserting at the lower_bound place keeps the objects sorted.
        objectAt = m_objects.insert(objectAt, std::move(fresh));
    }
    DWORD before = 0;
    // The summed lengths of the earlier objects are this entry's offset in the store's GetText,
    // correct only while each total is current.
    for (auto it = m_objects.begin(); it != objectAt; ++it)
        before += it->bodyTotal + it->textTotal;
    if (charsBeforeEntry)
        *charsBeforeEntry = before;
    CHHEVENTCODEINFOArray& procedures = objectAt->procedures;
    auto procedureAt = SortedPlace(procedures, event, caseSensitive,
                                   [](const HHEVENTCODEINFO& p) -> const CString& { return p.eventName; });
    const BOOL existed =
        procedureAt != procedures.end() && Compare(procedureAt->eventName, event, caseSensitive) == 0;
    if (!existed) {
        if (!create) {
            // The object is reported even when its procedure is missing and nothing is created.
            if (entry)
                *entry = &*objectAt;
            return FALSE;
        }
        HHEVENTCODEINFO fresh;
        fresh.eventName = event;
        procedureAt = procedures.insert(procedureAt, std::move(fresh));
    }
    DWORD within = 0;
    for (auto it = procedures.begin(); it != procedureAt; ++it)
        within += DWORD(it->headerLength + it->bodyLength + it->endLength);
    if (charsBeforeProcedure)
        *charsBeforeProcedure = within;
    if (entry)
        *entry = &*objectAt;
    if (procedure)
        *procedure = &*procedureAt;
    // TRUE only for a procedure that already existed; a fresh insertion returns FALSE with the
    // pointers still set.
    return existed;
}

BOOL CHHEventCodeStore::SetProcedure(const CString& object, const CString& event, const CString& header,
                                     const CString& body, const CString& end)
{
    HHOBJECTCODEINFO* entry = nullptr;
    HHEVENTCODEINFO* procedure = nullptr;
    // An existing procedure is left unchanged, so of two procedures with the same names the first
    // loaded is kept. Names are compared without case here.
    if (FindOrAdd(object, event, TRUE, FALSE, &entry, &procedure))
        return FALSE;
    procedure->header = header;
    procedure->body = body;
    procedure->end = end;
    // Only a non-empty end gets the extra line break, so the declarations entry, which has no end,
    // adds nothing after its body.
    if (!end.IsEmpty())
        procedure->end += kCrLf;
    // Lengths and totals must follow every change of text, or the offsets FindOrAdd reports go
    // wrong.
    procedure->SetLengths();
    entry->Recount();
    return TRUE;
}

void CHHEventCodeStore::LoadFromText(CHHTextParser& parser, const char* text)
{
    const CString general = ScriptHostString(IDS_HHENGINE_GENERAL_OBJECT);
    CString generalCode;
    CString object, event, header, body, end;
    const char* position = text;
    // With an object the procedure goes under it, with only an event under the general object, and
    // with neither the line is loose code.
    while ((position = parser.NextChunk(position, object, event, header, body, end)) != nullptr) {
        if (!object.IsEmpty())
            SetProcedure(object, event, header, body, end);
        else if (!event.IsEmpty())
            SetProcedure(general, event, header, body, end);
        else
            generalCode += body;
    }
    // Loose lines, joined in text order, form one entry with empty header and end, stored under
    // the general object.
    if (!generalCode.IsEmpty())
        SetProcedure(general, ScriptHostString(IDS_HHENGINE_DECLARATIONS), CString(), generalCode, CString());
}

CString CHHEventCodeStore::GetText() const
{
    CString text;
    for (const HHOBJECTCODEINFO& e : m_objects)
        text += e.GetText();
    return text;
}

void CHHEventCodeStore::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // Layout: object count, then per object its name and procedure count, then per procedure
        // four strings. Lengths are not written; loading recomputes them.
        ar << DWORD(m_objects.size());
        for (const HHOBJECTCODEINFO& e : m_objects) {
            ar << e.objectName;
            ar << DWORD(e.procedures.size());
            for (const HHEVENTCODEINFO& p : e.procedures)
                ar << p.eventName << p.header << p.body << p.end;
        }
        return;
    }
    std::vector<HHOBJECTCODEINFO> loaded;
    DWORD objects = 0;
    ar >> objects;
    // Counts come from the file: entries are read one by one, so a count beyond the data ends
    // in the archive's end-of-file error, not in a huge allocation.
    for (DWORD i = 0; i < objects; ++i) {
        HHOBJECTCODEINFO e;
        DWORD procedures = 0;
        ar >> e.objectName >> procedures;
        for (DWORD j = 0; j < procedures; ++j) {
            HHEVENTCODEINFO p;
            ar >> p.eventName >> p.header >> p.body >> p.end;
            p.SetLengths();
            e.procedures.push_back(std::move(p));
        }
        e.Recount();
        loaded.push_back(std::move(e));
    }
    // The store is replaced only after everything was read, so a read that throws leaves the old
    // contents in place.
    m_objects = std::move(loaded);
}
