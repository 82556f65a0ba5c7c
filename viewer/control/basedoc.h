// The viewer's document as far as a form file's header and tables go: the version and type
// words, the document text, the station, tag and logged-tag tables, the used address and
// database lists and the three document values, in front of the form body. A link file (a few
// text lines that name a unit) is a whole document of its own.
//
// Archive form: V1, V2, type (DWORDs), the document text, [demand byte: V2 > 5 and type 1],
// [block length: V2 > 3], stations, tags, logged tags, [used addresses, used databases, value A,
// value B: V2 > 2], [port flag, station extras: V2 > 3], tag extras, then the body. V2 = 6 is
// read as 4 after the demand byte (V1 likewise); with V2 = 5 the three values are bytes. The
// block length counts itself and lets a reader pass over data a newer writer put in the block.
#ifndef QX_CONTROL_BASEDOC_H
#define QX_CONTROL_BASEDOC_H

#include "comm/loggedtag.h"
#include "comm/station.h"
#include "comm/tag.h"
#include "comm/useddata.h"

#include "hyperrundoc.h"

#include "archive/archive.h"
#include "archive/exceptions.h"

// The text a link file begins with.
inline constexpr char kLinkFileText[] = "New Glimmar Form File";

// Messages of a refused form.
enum : UINT {
    IDS_FORM_NEWER_VIEWER = 1009,  // what to do about a form made for a newer viewer
    IDS_FORM_BAD_VERSION = 3011,   // %1: the form's path
    IDS_FORM_NEWER_VERSION = 3060, // the form was made by a newer editor
};

// A form this viewer does not read (its versions, or a malformed link file): the viewer shows
// the message and reports nothing further, as for the framework's user exception.
class CFormRefusedException : public CException
{
    DECLARE_DYNAMIC(CFormRefusedException)
public:
    CFormRefusedException(UINT resource, CString message)
        : m_resource(resource), m_message(std::move(message))
    {
    }
    CString GetErrorText() const override { return m_message; }

    UINT m_resource; // IDS_FORM_BAD_VERSION or IDS_FORM_NEWER_VERSION
    CString m_message;
};

// The length marker of the table block. Start notes where the block begins and reads its length
// (loading) or writes a placeholder (storing); End skips to the block's end (loading) or patches
// the length (storing). Without End (an exception passed) nothing more happens.
class CArchiveMark
{
public:
    CArchiveMark(CArchive& ar, BOOL enabled);
    virtual ~CArchiveMark();
    CArchiveMark(const CArchiveMark&) = delete;
    CArchiveMark& operator=(const CArchiveMark&) = delete;

    void End();

    DWORD GetLength() const { return m_length; }

private:
    CArchive& m_ar;
    BYTE m_enabled;
    DWORD m_start = 0;
    DWORD m_length = 0;
};

class CBaseGlimmarDoc : public CHyperRunDoc
{
    DECLARE_DYNAMIC(CBaseGlimmarDoc)
public:
    CBaseGlimmarDoc();
    ~CBaseGlimmarDoc() override;
    CBaseGlimmarDoc(const CBaseGlimmarDoc&) = delete;
    CBaseGlimmarDoc& operator=(const CBaseGlimmarDoc&) = delete;

    // A link file, or the header and tables, then the body (SerializeBody). Storing writes type
    // 1 as version 7/7 with the demand byte, anything else as 4/4; after type 1 the run settings'
    // DECLARE.BAS is copied into the user's data folder. Versions above 1000 and a
    // malformed link file throw CFormRefusedException (3011), versions outside the accepted set
    // (V2 5 to 8, or V1 5 to 8, or both at most 4) CFormRefusedException (3060 and 1009). A block
    // length below 4, past the end of the file or short of the tables, and two stations, tags
    // or logged tags with one id, throw CArchiveException genericException.
    void Serialize(CArchive& ar) override;
    // The document emptied before a load: the run document's, then texts, tables and lists.
    void DeleteContents() override;

    // Runs after the type word is read: type 1 makes the user's data folder the run settings'
    // script folder (CWin32Exception when the folder cannot be made).
    virtual void OnTypeRead(DWORD type);
    // The form body after the tables. A document of this floor has none.
    virtual void SerializeBody(CArchive& ar);

    // The default station name for hosted controls.
    virtual CString GetDefaultStationName() const { return CString(); }
    // The unit the document talks to: a link file's fourth line.
    virtual CString GetCommAddress() const { return m_commAddress; }

    // Set by the opener when the file was gzip-compressed: such a file is never a link file.
    BOOL m_compressed = FALSE;
    // Where the body begins in the file read (after a load of an archive form).
    ULONGLONG m_bodyOffset = 0;
    // The map of objects and classes was fresh for the body (V1 4 or later).
    BOOL m_bodyMapReset = FALSE;
    // The file held a logged-tag table (forms made before logged tags have none).
    BOOL m_loggedTagsInFile = FALSE;

    DWORD m_trailingValue = 1;
    BOOL m_demandSampling = TRUE;
    DWORD m_highestPlainVersion = 4;
    DWORD m_version = 0;
    DWORD m_blockVersion = 0;
    DWORD m_type = 2;
    CString m_documentText;
    BOOL m_linkFile = FALSE;
    CString m_commAddress;
    CStationList m_stations;
    CTagList m_tags;
    CLoggedTagList m_loggedTags;
    CUsedAddressesList m_usedAddresses;
    CUsedDatabasesList m_usedDatabases;
    DWORD m_valueA = 0;
    DWORD m_valueB = 0;
    DWORD m_stationPortFlag = 0;

protected:
    // TRUE when the file is a link file, which is then read whole.
    BOOL ReadFormHeader(CArchive& ar);

private:
    void LoadArchiveForm(CArchive& ar);
    void StoreArchiveForm(CArchive& ar);
    void ReadLinkFile(CArchive& ar);
    void SerializeTables(CArchive& ar, DWORD blockVersion);
    // After a type-1 form is stored: the script folder's DECLARE.BAS over the data folder's.
    void StoreDeclarations();
    // The body, in an archive of its own when the map starts afresh.
    void SerializeBodyAt(CArchive& ar, BOOL freshMap);
    [[noreturn]] void ThrowBadVersion(const CArchive& ar) const;
};

#endif
