// The set point's work on the document's worker: read the unit's current values that the
// formula names, compute the value, and write it (at once, or after the operator's OK in the
// completion). The write is a message of its own, posted to the same queue.
#ifndef QX_COMM_SETPOINT_H
#define QX_COMM_SETPOINT_H

#include "comm/formula.h"
#include "web/httprequests.h"
#include "comm/station.h"
#include "comm/tag.h"
#include "comm/worker.h"

#include <vector>

// Strings of the viewer's bundle.
enum : UINT {
    IDS_SETPOINT_READ_FAILED = 3055 // a current value missing or unreadable, or the formula failed
};

// The target tag identifier of a set point that names its tag instead.
constexpr DWORD kSetPointByName = 0xFFFFFFFFu;

// Input types: the operator picks, types, or gives nothing; by name also invert, true, false.
enum : DWORD {
    kInputDiscrete = 0,
    kInputTyped = 1,
    kInputNone = 2,
    kInputInvert = 3,
    kInputTrue = 4,
    kInputFalse = 5
};

// Tag type codes as a set point reads them (the low three bits of the type word).
enum : DWORD { kTagCodeBit = 0, kTagCodeLong = 3, kTagCodeFloat = 4, kTagCodeText = 5 };
inline DWORD TagTypeCode(const CTag& tag)
{
    return tag.m_typeWord & 7;
}
// The driver's type of a tag: 0 bit, 2 long and float, 1 word.
DWORD DriverTypeOfTag(const CTag& tag);
// The whole numbers a driver type holds: a bit 0 and 1, a word -32768 to 65535 (signed or not),
// a long 32 signed bits.
void DriverTypeRange(DWORD driverType, double& low, double& high);

// One entry of a set point's pop-up list.
struct CDiscInput
{
    CString m_name;
    LONG m_value = 0;
    bool operator==(const CDiscInput& other) const
    {
        return m_name == other.m_name && m_value == other.m_value;
    }
};

// A set point as a form defines it.
struct SSetPoint
{
    DWORD m_stationId = 0;
    DWORD m_tagId = 0; // kSetPointByName: m_tagName names the target
    DWORD m_inputType = kInputNone;
    CString m_title;
    CString m_description;
    LONG m_minimum = 0;
    LONG m_maximum = 0x7FFF;
    LONG m_kept = 0;
    LONG m_initial = 0;
    DWORD m_showInitial = 0;
    CString m_formula;
    CString m_message;
    DWORD m_confirm = 0;
    std::vector<CDiscInput> m_inputs;
    CString m_tagName;

    bool IsByName() const { return m_tagId == kSetPointByName; }
};

// The formula with every variable that names a numeric tag of the default station (by the part
// after its first ".") replaced by "__" and the tag's identifier. Whole names only: a name that
// is part of a longer one is another name.
CString CompileFormula(const CString& formula, const CTagList& tags);
// The identifiers of the tags whose current values the formula needs, in formula order,
// each once; none for a target by name or a text target.
std::vector<DWORD> ResolveFormulaTags(const SSetPoint& setPoint, const CTagList& tags);

class CMsgPrepareSetPoint : public CComMsg
{
public:
    enum EMode : DWORD { integer = 0, floating = 1, text = 2 };

    CMsgPrepareSetPoint(HWND window, const SSetPoint& setPoint, const CStationList& stations,
                        const CTagList& tags, LONG input);
    CMsgPrepareSetPoint(HWND window, const SSetPoint& setPoint, const CStationList& stations,
                        const CTagList& tags, float input);
    CMsgPrepareSetPoint(HWND window, const SSetPoint& setPoint, const CStationList& stations,
                        const CTagList& tags, const CString& input);
    ~CMsgPrepareSetPoint() override;

    // The operator's input, when the message was made before it was asked (with the target,
    // stations, tags and connection of the click).
    void SetInput(LONG input);
    void SetInput(float input);
    void SetInput(const CString& input);

    void Execute() override;
    void OnComplete() override;
    bool OnDropped() override;

    SSetPoint m_setPoint;
    DWORD m_userInput = 0; // the integer or the float's bits
    CString m_textInput;
    CStationList m_stations;
    CTagList m_tags;
    DWORD m_readError = 0;
    DWORD m_writeStation = 0;
    DWORD m_writeAddress = 0;
    DWORD m_writeType = 0;
    DWORD m_newValue = 0; // the integer or the float's bits
    DWORD m_mode = integer;
    CString m_targetName; // the tag's name when the target is by name
    // The full name the unit knows the target by (FullTargetName), fixed when the message runs.
    CString m_fullTargetName;
    CHttpValue m_currentValue;
    // The target tag was found and the value computed: only then may anything be written.
    bool m_prepared = false;
    CHttpValue m_valueByName;

private:
    void CopyLists(const CStationList& stations, const CTagList& tags);
    // TRUE, with the failure set, when the worker holds no connection.
    bool RefusedClosed();
    bool ReadCurrentTagValues(const std::vector<DWORD>& ids, CFormulaVarsList& variables);
    bool ReadCurrentTagValueByName();
    bool ReadByDriver(const std::vector<DWORD>& ids, CFormulaVarsList& variables);
    void ComputeNewValue(const CFormulaVarsList& currentValues);
    // The full name the unit knows the target by: the default station the unit's web server
    // named for the connection, ".", the tag. On the worker.
    CString FullTargetName() const;
    // Post the write to the thread: the worker's own from Execute; after a confirmation the
    // document's, only while it is the one that executed the message (CDocumentWatch).
    void SetTagValue(CComThread& thread);
    void SetTagValueByName(CComThread& thread);
    // The write goes on the connection this message was asked on.
    void PostWrite(CComThread& thread, CComMsg* write);
    // The value a write by name carries; false when there is none to write.
    bool BuildValueByName();
    // The text of a confirmation with the input and the new value in their places.
    CString ConfirmationText() const;
};

// The write of one value over HTTP, by the tag's identifier or by its full name.
class CSetTagValueSorvik : public CComMsg
{
public:
    CSetTagValueSorvik(HWND window, DWORD tagId, const CHttpValue& value);
    CSetTagValueSorvik(HWND window, const CString& fullName, const CHttpValue& value);

    void Execute() override;
    void OnComplete() override;
    bool OnDropped() override;

    DWORD m_tagId = 0;
    CString m_fullName; // empty: by identifier
    CHttpValue m_value;
};

// The thread's own stop for the length of one request, so that closing a document never waits
// on a stalled unit.
class CWorkerHttpStop
{
public:
    explicit CWorkerHttpStop(CComThread* thread);
    ~CWorkerHttpStop();
    CWorkerHttpStop(const CWorkerHttpStop&) = delete;
    CWorkerHttpStop& operator=(const CWorkerHttpStop&) = delete;

    CHttpStop* Get() { return &m_stop; }

private:
    CComThread* m_thread;
    CHttpStop m_stop;
};

#endif
