// What the selection controls read from a tag-browser component: the station, its tags and its
// logged tags as records, and how the component of a station file is found and created.
#ifndef QX_PELLINX_TAGRECORDS_H
#define QX_PELLINX_TAGRECORDS_H

#include "framework/tagbrowserlookup.h"
#include "tagbrowser/treeitem.h"

#include "archive/cstring.h"
#include "com/unknwn.h"

#include <memory>

struct IStation;
struct ITag;
struct IDataLoggingTag;
struct ITagBrowser;

class QMCStation : public QMCRecord
{
public:
    CString Name;
    CString StationFile;
    BYTE m_slaveAddress = 0;
    BOOL m_slaveAddressRead = FALSE;
    BYTE m_secondAddress = 0;
    BOOL m_secondAddressRead = FALSE;
    WORD m_word = 0;
    LONG m_long = 0;
    CString m_text1;
    CString m_text2;
    LONG m_value6 = 0;
    LONG m_value8 = 0;
    LONG m_value7 = 0;
};

// The terminal block of a tag (filled only when the tag has terminal information).
struct QMCTerminalInfo
{
    LONG number = 0;
    LONG address = 0;
    LONG value4 = 0;
    CString text5;
    LONG value6 = 0;
    LONG value7 = 0;
    float reals[4] = {0, 0, 0, 0};
    LONG value12 = 0;
    CString texts[3];
};

class QMCTag : public QMCRecord
{
public:
    QMCTag() = default;
    QMCTag(const QMCTag& other) { *this = other; }
    // Copies every field; without terminal information in the source the terminal texts are
    // emptied and the other terminal fields kept.
    QMCTag& operator=(const QMCTag& other);

    // The tag kind: the type word's low three bits (5: a text tag).
    int Kind() const { return int(Type & 7); }

    CString Name;
    CString Description;
    QMCStation* Station = nullptr;
    LONG Address = -1;
    CString AddressText;
    LONG Type = 0;
    BOOL HasTerminalInfo = FALSE;
    QMCTerminalInfo Terminal;
    LONG MaxTextLength = 30;
};

// How a logged tag's flag word is read by the selection control, tested in the order of the rows.
struct SLoggedTagKind
{
    BOOL chronology;
    BOOL digital;
    int type;  // 0 to 4
    int image; // in the image list of the selection controls
};
SLoggedTagKind LoggedTagKindOf(LONG flags);

class QMCDataLoggingTag : public QMCRecord
{
public:
    QMCDataLoggingTag() = default;
    QMCDataLoggingTag(const QMCDataLoggingTag& other) { *this = other; }
    // Copies every field and gives the copy its own copy of the source tag.
    QMCDataLoggingTag& operator=(const QMCDataLoggingTag& other);
    static constexpr const char* ClassName = "QMCDataLoggingTag";

    CString Name;
    std::unique_ptr<QMCTag> SourceTag;
    CString Text;
    QMCStation* Station = nullptr;
    int Type = 3;
    BOOL Chronology = FALSE;
    BOOL Digital = FALSE;
    BOOL m_flag1 = FALSE;
    BOOL m_flag2 = FALSE;
    LONG TableIndex = -1;
    LONG Status = 0;
    LONG Flags = 0;
};

// A COM failure while reading the component: ends the loading.
struct CTagBrowseError
{
    HRESULT hr;
    CString what;
};

// Creates the tag-browser component of the station file's device type (CreateStationFileBrowser,
// framework/tagbrowserlookup.h: a plain device type, a ProgID, in-process only) and asks it for
// `iid`. Null when the type has no component or the component cannot be made; a missing
// interface is a COM error (thrown).
CComPtr<IUnknown> CreateTagBrowserFor(const CString& stationFile, REFIID iid);

// A BSTR for one call, freed after it.
class CCallText
{
public:
    explicit CCallText(const CString& text);
    ~CCallText();
    CCallText(const CCallText&) = delete;
    CCallText& operator=(const CCallText&) = delete;
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

// The component of the station file (asked for `iid`) with the file opened; null, with `error`
// saying why, when there is no component or it cannot open the file.
CComPtr<IUnknown> OpenStationFile(const CString& stationFile, REFIID iid, CString& error);
// The opened file's station read into `record`; FALSE, with `error` saying why, when the
// component gives none.
BOOL ReadStationOf(ITagBrowser* browser, const CString& stationFile, QMCStation& record, CString& error);

// Reading from the component. An E_NOTIMPL answer leaves a field as it was; any other failure
// throws CTagBrowseError.
void ReadStation(IStation* station, const CString& stationFile, QMCStation& record);
void ReadTag(ITag* tag, QMCStation* station, QMCTag& record);
void ReadLoggedTag(IDataLoggingTag* logged, QMCStation* station, QMCDataLoggingTag& record);

#endif
