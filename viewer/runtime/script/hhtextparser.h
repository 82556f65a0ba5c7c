// Program text split into per-object event procedures, and the store that keeps them: the
// model behind an editor's object and event lists. The text parser recognises a procedure's
// heading, its owner object and event, and its end line; the store keeps procedures sorted by
// object and event.
#ifndef QX_VIEWER_SCRIPT_HHTEXTPARSER_H
#define QX_VIEWER_SCRIPT_HHTEXTPARSER_H

#include "archive/archive.h"
#include "archive/cstring.h"
#include "archive/object.h"

#include <vector>

class CHHTextParser : public CObject
{
    DECLARE_DYNAMIC(CHHTextParser)

public:
    // One chunk of text from position: a procedure (heading, body lines, end line) or, when the
    // first line is no heading, that line as the body. The position after the chunk, or null
    // when position is at the end of the text.
    virtual const char* NextChunk(const char* position, CString& object, CString& event, CString& header,
                                  CString& body, CString& end) = 0;
    // Whether line is a procedure heading; its object (empty when none), event and kind.
    virtual BOOL ParseHeading(const CString& line, CString& object, CString& event, BOOL& isFunction) = 0;
    // The line that ends a procedure of that kind.
    virtual CString GetEndLine(BOOL isFunction) = 0;
};

class CHHVBScriptTextParser : public CHHTextParser
{
    DECLARE_DYNCREATE(CHHVBScriptTextParser)

public:
    // The text up to the first CR or LF, followed by CR LF; the position moves past one CR and
    // then one LF.
    static CString ReadLine(const char*& position);
    // "end sub" or "end function" (as isFunction asks), any case, blanks between, nothing that
    // continues the word after it.
    static BOOL IsEndLine(const CString& line, BOOL isFunction);

    const char* NextChunk(const char* position, CString& object, CString& event, CString& header, CString& body,
                          CString& end) override;
    BOOL ParseHeading(const CString& line, CString& object, CString& event, BOOL& isFunction) override;
    CString GetEndLine(BOOL isFunction) override;
};

// One procedure.
struct HHEVENTCODEINFO
{
    CString eventName;
    CString header; // the heading line
    CString body;
    CString end; // the end line
    int headerLength = 0;
    int bodyLength = 0;
    int endLength = 0;
    DWORD reserved[3] = {0, 0, 0};

    void SetLengths();
};

// The procedures of one object, sorted by event name.
class CHHEVENTCODEINFOArray : public std::vector<HHEVENTCODEINFO>
{
};

// One object of the store.
struct HHOBJECTCODEINFO
{
    CString objectName;
    DWORD bodyTotal = 0; // sum of the body lengths
    DWORD textTotal = 0; // sum of the header and end lengths
    DWORD reserved[2] = {0, 0};
    CHHEVENTCODEINFOArray procedures;

    void Recount();
    CString GetText() const;
};

// Objects sorted by name. Names compare without regard to case unless a search asks for case.
class CHHEventCodeStore
{
public:
    // The procedure of object and event, made at its sorted place with create (else a missing
    // one gives null pointers). The characters of the store text before the object's entry and
    // of the entry's text before the procedure. TRUE when the procedure existed.
    BOOL FindOrAdd(const CString& object, const CString& event, BOOL create, BOOL caseSensitive,
                   HHOBJECTCODEINFO** entry = nullptr, HHEVENTCODEINFO** procedure = nullptr,
                   DWORD* charsBeforeEntry = nullptr, DWORD* charsBeforeProcedure = nullptr);
    // A new procedure with these texts (CR LF added to a non-empty end); FALSE, and nothing
    // changed, when it exists already.
    BOOL SetProcedure(const CString& object, const CString& event, const CString& header, const CString& body,
                      const CString& end);
    // Every chunk of text: procedures of objects by their object, procedures without one under
    // the general object (28316), other text as the general object's declarations (28317).
    void LoadFromText(CHHTextParser& parser, const char* text);
    CString GetText() const;
    const std::vector<HHOBJECTCODEINFO>& Objects() const { return m_objects; }
    void RemoveAll() { m_objects.clear(); }
    // Count of objects, then each object's name, count of procedures and their four texts;
    // lengths and totals are worked out again when loading.
    void Serialize(CArchive& ar);

private:
    std::vector<HHOBJECTCODEINFO> m_objects;
};

#endif
