/*
 * Prepares and writes a set point on the document's worker. CMsgPrepareSetPoint::Execute first
 * refuses to run on another or a closed connection. It then finds the tags the formula reads and
 * reads their current values, over HTTP or through the port driver. From those it computes a value
 * the target tag can hold and, when no confirmation is asked, posts the write at once as a message
 * of its own. With a confirmation, OnComplete shows the text and posts the write to the document's
 * thread only while that document is still current. Inputs and results are kept in DWORDs, as an
 * integer or as a float's bits, and m_mode tells which.
 */
#include "comm/setpoint.h"

#include "comm/commmanager.h"
#include "comm/portmessages.h"
#include "comm/template.h"

#include "resstring.h"

#include "base/lasterror.h"
#include "base/trace.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Copies the float's bit pattern into a DWORD through memcpy. The zero test is also true for
// -0.0f, which is then replaced by +0.0f, so the result is 0 rather than the word with only the
// sign bit set.
DWORD FloatBits(float value)
{
    // A value that rounds to the float's zero is written as zero, never as minus zero.
    if (value == 0.0f)
        value = 0.0f;
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Inverse of FloatBits: the DWORD's bits read back as a float.
float BitsFloat(DWORD bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The variable name that stands for a tag in a compiled formula and in the variables list, for
// example id 42 gives "__42".
CString TagVariableName(DWORD id)
{
    CString name;
    name.Format("__%lu", static_cast<unsigned long>(id));
    return name;
}

// "__" and decimal digits only, within 32 bits.
bool ParseTagVariable(const CString& name, DWORD& id)
{
    // "__" plus 1 to 10 digits. Ten digits can exceed 32 bits, so the check below refuses
    // "__4294967296". The 64-bit accumulator cannot overflow on ten digits.
    if (name.GetLength() < 3 || name.GetLength() > 12 || name.Left(2) != "__")
        return false;
    unsigned long long value = 0;
    for (int i = 2; i < name.GetLength(); ++i) {
        const char ch = name[i];
        if (ch < '0' || ch > '9')
            return false;
        value = value * 10 + unsigned(ch - '0');
    }
    if (value > 0xFFFFFFFFull)
        return false;
    id = DWORD(value);
    return true;
}

// Looks only among the numeric tags of the default station, by DottedNameSuffix of the name. An
// empty suffix matches nothing.
const CTag* FindFormulaTag(const CString& name, const CTagList& tags)
{
    const CString tagName = DottedNameSuffix(name);
    return tagName.IsEmpty() ? nullptr : tags.FindTag(kDefaultStationId, tagName, kNumericTag);
}

// The identifiers of a formula, in the order written.
std::vector<CToken> FormulaIdentifiers(const CString& formula)
{
    // The loop stops at TOKEN_NONE as well as at the end, so a token the parser cannot read ends
    // the list there.
    CFormulaParser parser;
    parser.Tokenize(formula);
    std::vector<CToken> identifiers;
    for (CToken token = parser.Next(); token.m_type != TOKEN_END && token.m_type != TOKEN_NONE;
         token = parser.Next()) {
        if (token.m_type == TOKEN_IDENTIFIER)
            identifiers.push_back(token);
    }
    return identifiers;
}

// The range is inclusive at both ends.
bool FitsType(double value, DWORD driverType)
{
    double low = 0, high = 0;
    DriverTypeRange(driverType, low, high);
    return value >= low && value <= high;
}

} // namespace

// Every code other than bit, long and float falls to 1, text included.
DWORD DriverTypeOfTag(const CTag& tag)
{
    switch (TagTypeCode(tag)) {
    case kTagCodeBit:
        return 0;
    case kTagCodeLong:
    case kTagCodeFloat:
        return 2;
    default:
        return 1;
    }
}

// The word range spans both the signed and the unsigned 16-bit values. Driver type 2 and any
// unknown type get the signed 32-bit range.
void DriverTypeRange(DWORD driverType, double& low, double& high)
{
    switch (driverType) {
    case 0:
        low = 0.0;
        high = 1.0;
        break;
    case 1:
        low = -32768.0;
        high = 65535.0;
        break;
    default:
        low = double(std::numeric_limits<int32_t>::min());
        high = double(std::numeric_limits<int32_t>::max());
        break;
    }
}

// Identifiers that match no tag stay as written. For example, with tag "Speed" of id 7 and a token
// spanning 0..10 of "Pump.Speed*2", the text becomes "__7*2": m_end is inclusive, hence Mid(m_end
// + 1).
CString CompileFormula(const CString& formula, const CTagList& tags)
{
    CString text = formula;
    text.Trim();
    // Positions are those of the trimmed text; replacing from the end keeps the earlier ones.
    std::vector<CToken> identifiers = FormulaIdentifiers(text);
    for (auto it = identifiers.rbegin(); it != identifiers.rend(); ++it) {
        const CTag* tag = FindFormulaTag(it->m_text, tags);
        if (tag == nullptr)
            continue;
        text = text.Left(it->m_start) + TagVariableName(tag->m_id) + text.Mid(it->m_end + 1);
    }
    return text;
}

// Accepts formulas already compiled ("__n" taken as id n without looking it up) and ones still
// naming tags. A missing target tag is not treated as text, so its formula is still resolved.
std::vector<DWORD> ResolveFormulaTags(const SSetPoint& setPoint, const CTagList& tags)
{
    std::vector<DWORD> ids;
    if (setPoint.IsByName())
        return ids;
    const CTag* target = tags.GetTag(setPoint.m_tagId);
    if (target != nullptr && TagTypeCode(*target) == kTagCodeText)
        return ids;
    for (const CToken& token : FormulaIdentifiers(setPoint.m_formula)) {
        DWORD id = 0;
        if (!ParseTagVariable(token.m_text, id)) {
            const CTag* tag = FindFormulaTag(token.m_text, tags);
            if (tag == nullptr)
                continue;
            id = tag->m_id;
        }
        // A linear search keeps each id once, at its first place in the formula.
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    return ids;
}

// While the object lives, the worker's stop handler stops this request. If the thread refuses the
// handler, the stop is set at once, so the request made with it does not wait.
CWorkerHttpStop::CWorkerHttpStop(CComThread* thread) : m_thread(thread)
{
    if (m_thread != nullptr && !m_thread->SetStopHandler([this] { m_stop.Stop(); }))
        m_stop.Stop();
}

// Clears the handler before m_stop goes, since the handler captures this.
CWorkerHttpStop::~CWorkerHttpStop()
{
    if (m_thread != nullptr)
        m_thread->ClearStopHandler();
}

// Each constructor stores its input and mode and copies the lists the worker reads from. The float
// form keeps the float's bits.
CMsgPrepareSetPoint::CMsgPrepareSetPoint(HWND window, const SSetPoint& setPoint, const CStationList& stations,
                                         const CTagList& tags, LONG input)
    : CComMsg(window, 0), m_setPoint(setPoint), m_userInput(DWORD(input)), m_mode(integer)
{
    CopyLists(stations, tags);
}

CMsgPrepareSetPoint::CMsgPrepareSetPoint(HWND window, const SSetPoint& setPoint, const CStationList& stations,
                                         const CTagList& tags, float input)
    : CComMsg(window, 0), m_setPoint(setPoint), m_userInput(FloatBits(input)), m_mode(floating)
{
    CopyLists(stations, tags);
}

CMsgPrepareSetPoint::CMsgPrepareSetPoint(HWND window, const SSetPoint& setPoint, const CStationList& stations,
                                         const CTagList& tags, const CString& input)
    : CComMsg(window, 0), m_setPoint(setPoint), m_textInput(input), m_mode(text)
{
    CopyLists(stations, tags);
}

bool CMsgPrepareSetPoint::OnDropped()
{
    return NoteWriteDropped(*this);
}

// Replaces both the input and its mode, so the later of the constructor's input and a SetInput
// call wins.
void CMsgPrepareSetPoint::SetInput(LONG input)
{
    m_userInput = DWORD(input);
    m_mode = integer;
}

void CMsgPrepareSetPoint::SetInput(float input)
{
    m_userInput = FloatBits(input);
    m_mode = floating;
}

void CMsgPrepareSetPoint::SetInput(const CString& input)
{
    m_textInput = input;
    m_mode = text;
}

CMsgPrepareSetPoint::~CMsgPrepareSetPoint()
{
    // Tags hold their stations: the tags go first.
    m_tags.RemoveAll();
    m_stations.RemoveAll();
}

// A target by name copies no lists: m_tags stays empty, and only the name is kept for the read and
// the write.
void CMsgPrepareSetPoint::CopyLists(const CStationList& stations, const CTagList& tags)
{
    if (m_setPoint.IsByName()) {
        m_targetName = m_setPoint.m_tagName;
        return;
    }
    m_stations.CopyFrom(stations);
    m_tags.CopyFrom(tags, m_stations);
}

// Uses m_thread, which is only valid while the message runs on a worker.
CString CMsgPrepareSetPoint::FullTargetName() const
{
    return m_thread->GetDefaultStationName() + "." + m_targetName;
}

// Nothing is requested when no tag is needed. Any failure sets m_readError, which OnComplete
// reports as a read failure ahead of m_success.
bool CMsgPrepareSetPoint::ReadCurrentTagValues(const std::vector<DWORD>& ids, CFormulaVarsList& variables)
{
    if (ids.empty())
        return true;
    try {
        CWorkerHttpStop stop(m_thread);
        const auto values = ::ReadCurrentTagValues(m_thread->GetAddress(), ids, stop.Get());
        std::vector<DWORD> answered;
        for (const auto& [id, value] : values) {
            const CTag* tag = m_tags.GetTag(id);
            const VARTYPE vt = value.Type();
            // A tag the form does not know, or one the unit has no value for: nothing may be
            // computed from it (an empty value is not a 0).
            if (tag == nullptr || std::find(ids.begin(), ids.end(), id) == ids.end() || vt == VT_EMPTY ||
                vt == VT_NULL) {
                m_readError = 1;
                return false;
            }
            VARIANT converted;
            VariantInit(&converted);
            if (TagTypeCode(*tag) == kTagCodeFloat) {
                // A float tag's value goes through VT_R4, so the variable holds what the tag holds
                // as a float.
                if (FAILED(VariantChangeType(&converted, &value.Get(), 0, VT_R4))) {
                    m_readError = 1;
                    return false;
                }
                variables.AddTail(CFormulaVariable(TagVariableName(id), double(converted.fltVal)));
            } else if (vt == VT_BOOL) {
                // VARIANT_TRUE is -1, so a boolean is mapped explicitly to 1 or 0 rather than
                // converted.
                variables.AddTail(CFormulaVariable(TagVariableName(id), value.Get().boolVal ? 1 : 0));
            } else {
                if (FAILED(VariantChangeType(&converted, &value.Get(), 0, VT_I4))) {
                    m_readError = 1;
                    return false;
                }
                variables.AddTail(CFormulaVariable(TagVariableName(id), int(converted.lVal)));
            }
            answered.push_back(id);
        }
        // A requested tag that the answer left out also fails, so the formula is never evaluated
        // without one of its values.
        for (DWORD id : ids) {
            if (std::find(answered.begin(), answered.end(), id) == answered.end()) {
                m_readError = 1;
                return false;
            }
        }
        return true;
    } catch (CException& e) {
        m_readError = 1;
        m_errorText = GetExceptionText(e);
        return false;
    }
}

// The whole value is kept, because BuildValueByName's invert needs the target's current value.
bool CMsgPrepareSetPoint::ReadCurrentTagValueByName()
{
    try {
        CWorkerHttpStop stop(m_thread);
        m_currentValue = ReadCurrentValueByName(m_thread->GetAddress(), m_fullTargetName, stop.Get());
        return true;
    } catch (CException& e) {
        m_readError = 1;
        m_errorText = GetExceptionText(e);
        return false;
    }
}

// Reads over the port driver, one tag at a time. A missing port is reported as a failure with a
// code rather than as a read error, so OnComplete tells it through TellWriteFailure.
bool CMsgPrepareSetPoint::ReadByDriver(const std::vector<DWORD>& ids, CFormulaVarsList& variables)
{
    if (ids.empty())
        return true;
    CPortAccess access(*m_thread);
    if (!access.IsValid()) {
        m_success = FALSE;
        m_errorCode = ERROR_INVALID_HANDLE;
        m_errorText = NoConnectionText(*m_thread);
        return false;
    }
    for (DWORD id : ids) {
        const CTag* tag = m_tags.GetTag(id);
        // The address is sent as 16 bits, so a larger one is refused, as is a tag without a
        // station.
        if (tag == nullptr || tag->GetStation() == nullptr || tag->m_address > 0xFFFF) {
            m_readError = 1;
            return false;
        }
        int32_t value = 0;
        m_success =
            PellinReadAbsolute(access.GetHandle(), tag->GetStation()->m_slaveAddress,
                               int32_t(DriverTypeOfTag(*tag)), uint16_t(tag->m_address), 1, &value, 0);
        // SetResult fills the failure from the driver, and no later tag is read.
        if (!m_success) {
            SetResult();
            return false;
        }
        m_thread->NoteUnitAnswered();
        // A float tag's two words are the float's bits, not a number.
        if (TagTypeCode(*tag) == kTagCodeFloat)
            variables.AddTail(CFormulaVariable(TagVariableName(id), double(BitsFloat(DWORD(value)))));
        else
            variables.AddTail(CFormulaVariable(TagVariableName(id), int(value)));
    }
    return true;
}

// Without the target tag nothing is set: m_prepared stays false, so neither Execute nor OnComplete
// writes.
void CMsgPrepareSetPoint::ComputeNewValue(const CFormulaVarsList& currentValues)
{
    const CTag* tag = m_tags.GetTag(m_setPoint.m_tagId);
    if (tag == nullptr)
        return;
    const bool isText = TagTypeCode(*tag) == kTagCodeText;
    const bool isFloat = TagTypeCode(*tag) == kTagCodeFloat;
    CFormulaVarsList userInput;
    // %user_input% exists only for discrete or typed input onto a non-text tag. An integer onto a
    // float tag becomes a double, and a text input adds no variable.
    if ((m_setPoint.m_inputType == kInputDiscrete || m_setPoint.m_inputType == kInputTyped) && !isText) {
        if (isFloat || m_mode == floating) {
            const double input =
                m_mode == floating ? double(BitsFloat(m_userInput)) : double(LONG(m_userInput));
            userInput.AddTail(CFormulaVariable("%user_input%", input));
        } else if (m_mode == integer) {
            userInput.AddTail(CFormulaVariable("%user_input%", int(LONG(m_userInput))));
        }
    }
    // A text target skips evaluation: m_writeType keeps its value, and the write carries
    // m_textInput.
    if (!isText) {
        double result = 0.0;
        CFormulaParser parser;
        // A formula that still names tags by name evaluates as compiled.
        if (!parser.Evaluate(CompileFormula(m_setPoint.m_formula, m_tags), result, &currentValues,
                             &userInput)) {
            m_readError = 1;
            return;
        }
        if (isFloat || m_mode == floating) {
            // A result beyond the float range, such as 1e39, is refused rather than written as
            // infinity.
            if (std::fabs(result) > double(std::numeric_limits<float>::max())) {
                m_readError = 1;
                return;
            }
            m_newValue = FloatBits(float(result));
        } else {
            // A value the tag cannot hold is refused: the driver would write another one.
            const double truncated = std::trunc(result);
            if (!FitsType(truncated, DriverTypeOfTag(*tag))) {
                m_readError = 1;
                return;
            }
            m_newValue = DWORD(int32_t(truncated));
        }
        m_writeType = DriverTypeOfTag(*tag);
    }
    // A tag without a station writes to station 0.
    m_writeStation = tag->GetStation() ? tag->GetStation()->m_slaveAddress : 0;
    m_writeAddress = tag->m_address;
    m_prepared = true;
}

bool CMsgPrepareSetPoint::RefusedClosed()
{
    // A closed connection sends nothing, the web server's included, which holds no port: the
    // address stays for the next open.
    if (m_thread->IsOpen())
        return false;
    m_success = FALSE;
    m_errorCode = ERROR_INVALID_HANDLE;
    m_errorText = NoConnectionText(*m_thread);
    return true;
}

// The connection checks come first, so nothing is read from a connection the request was not made
// on.
void CMsgPrepareSetPoint::Execute()
{
    // Read, computed and written over the connection it was asked on, or not at all.
    if (RefusedOnOtherConnection(*this) || RefusedClosed())
        return;
    // Fixed here because FullTargetName needs the worker's thread.
    if (m_setPoint.IsByName())
        m_fullTargetName = FullTargetName();
    const std::vector<DWORD> ids = ResolveFormulaTags(m_setPoint, m_tags);
    CFormulaVarsList currentValues;
    bool readOk;
    // Over HTTP a target by name reads its own value and other targets read their formula tags.
    // Any other connection reads through the driver, and an empty id list returns at once.
    if (m_thread->GetConnectionType() == kCommTypeHttp)
        readOk =
            m_setPoint.IsByName() ? ReadCurrentTagValueByName() : ReadCurrentTagValues(ids, currentValues);
    else
        readOk = ReadByDriver(ids, currentValues);
    if (!readOk)
        return;
    // A target by name needs no formula: the value comes from the input type. Without confirmation
    // it is written on this worker at once.
    if (m_setPoint.IsByName()) {
        if (!BuildValueByName()) {
            m_readError = 1;
            return;
        }
        m_prepared = true;
        if (!m_setPoint.m_confirm)
            SetTagValueByName(*m_thread);
        return;
    }
    ComputeNewValue(currentValues);
    // Writes only a value that was both prepared and read without error.
    if (m_prepared && !m_readError && !m_setPoint.m_confirm)
        SetTagValue(*m_thread);
}

// A target by name shows its message unchanged. Otherwise the input and the new value are put into
// the message as floats in floating mode and as integers in the others.
CString CMsgPrepareSetPoint::ConfirmationText() const
{
    if (m_setPoint.IsByName())
        return m_setPoint.m_message;
    CFormulaVarsList variables;
    if (m_mode == floating) {
        variables.AddTail(CFormulaVariable("%user_input%", double(BitsFloat(m_userInput))));
        variables.AddTail(CFormulaVariable("%new_value%", double(BitsFloat(m_newValue))));
    } else {
        variables.AddTail(CFormulaVariable("%user_input%", int(LONG(m_userInput))));
        variables.AddTail(CFormulaVariable("%new_value%", int(LONG(m_newValue))));
    }
    CString text = m_setPoint.m_message;
    CStringParser parser;
    parser.Substitute(m_setPoint.m_message, text, &variables);
    return text;
}

// Checks run in order: a read error first, then a failed step, then only a prepared set point that
// asks for confirmation goes on.
void CMsgPrepareSetPoint::OnComplete()
{
    if (m_readError) {
        ShowCompletionBox(*this, FormatResourceString(IDS_SETPOINT_READ_FAILED), MB_OK | MB_ICONERROR,
                          EBoxAbout::Write);
        return;
    }
    if (!m_success) {
        // With the reason: no connection (a form that closed it), or the driver's.
        TellWriteFailure(*this);
        return;
    }
    if (!m_setPoint.m_confirm || !m_prepared)
        return;
    // The value was read and computed over the connection of the worker that ran the message:
    // a document closed or loaded again since (before the box or while it shows) has another
    // connection, maybe to another unit, and its worker may be gone. Nothing is written there.
    const CDocumentWatch document(*this);
    // The box is shown only while the document is current. Cancelling it writes nothing.
    if (document.Current() &&
        ShowCompletionBox(*this, ConfirmationText(), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    CComThread* thread = document.Thread();
    if (thread == nullptr) {
        // The form went under the box: the window's next one hears that nothing was written (a
        // window closed with it hears nothing).
        ShowCompletionBox(*this, FormatResourceString(IDS_WRITE_FAILED), MB_OK | MB_ICONERROR,
                          EBoxAbout::Write);
        return;
    }
    // The write goes to the document's thread, not the worker that ran this message.
    if (m_setPoint.IsByName())
        SetTagValueByName(*thread);
    else
        SetTagValue(*thread);
}

// Posts the write to the given thread, choosing the value's form by the connection, the mode and
// the tag type.
void CMsgPrepareSetPoint::SetTagValue(CComThread& thread)
{
    const CTag* tag = m_tags.GetTag(m_setPoint.m_tagId);
    if (tag == nullptr || !m_prepared)
        return;
    if (thread.GetConnectionType() == kCommTypeHttp) {
        CHttpValue value;
        // A float tag's value was computed as a float whatever the input's mode.
        if (m_mode == integer && TagTypeCode(*tag) != kTagCodeFloat)
            value = CHttpValue::Long(LONG(m_newValue));
        else if (m_mode != text)
            value = CHttpValue::Float(BitsFloat(m_newValue));
        else
            value = CHttpValue::Text(std::string_view(m_textInput, size_t(m_textInput.GetLength())));
        PostWrite(thread, new CSetTagValueSorvik(m_window, tag->m_id, value));
        return;
    }
    // Over the driver a text input is written as text, to the station and address ComputeNewValue
    // fixed.
    if (m_mode == text) {
        PostWrite(thread, new CMsgSetTagValue(m_window, m_writeStation, m_writeAddress, m_textInput));
        return;
    }
    DWORD value = m_newValue;
    // Floating input onto an integer tag: the driver writes the number, not the float's bits.
    if (m_mode == floating && TagTypeCode(*tag) != kTagCodeFloat)
        value = DWORD(int32_t(std::trunc(BitsFloat(m_newValue))));
    PostWrite(thread, new CMsgSetTagValue(m_window, m_writeStation, m_writeAddress, m_writeType, value));
}

// Copying the connection lets the write's own RefusedOnOtherConnection compare against the
// connection this request was made on.
void CMsgPrepareSetPoint::PostWrite(CComThread& thread, CComMsg* write)
{
    write->m_connection = m_connection;
    // The write's failure is told to whoever asked for the set point.
    write->m_boxCharge = m_boxCharge;
    thread.PostMsg(write);
}

// The input type decides the value. Discrete or typed sends the input in its mode, and none sends
// the formula's text as text.
bool CMsgPrepareSetPoint::BuildValueByName()
{
    switch (m_setPoint.m_inputType) {
    case kInputDiscrete:
    case kInputTyped:
        if (m_mode == integer)
            m_valueByName = CHttpValue::Long(LONG(m_userInput));
        else if (m_mode == floating)
            m_valueByName = CHttpValue::Float(BitsFloat(m_userInput));
        else
            m_valueByName = CHttpValue::Text(std::string_view(m_textInput, size_t(m_textInput.GetLength())));
        return true;
    case kInputNone:
        m_valueByName = CHttpValue::Text(
            std::string_view(m_setPoint.m_formula, size_t(m_setPoint.m_formula.GetLength())));
        return true;
    case kInputInvert: {
        VARIANT converted;
        VariantInit(&converted);
        // For example, a current value of 0 converts to VARIANT_FALSE, so true is written.
        const VARTYPE vt = m_currentValue.Type();
        // Only a value the unit gave can be inverted: an empty one would become true.
        if (vt == VT_EMPTY || vt == VT_NULL ||
            FAILED(VariantChangeType(&converted, &m_currentValue.Get(), 0, VT_BOOL)))
            return false;
        m_valueByName = CHttpValue::Bool(converted.boolVal == VARIANT_FALSE);
        return true;
    }
    case kInputTrue:
        m_valueByName = CHttpValue::Bool(true);
        return true;
    case kInputFalse:
        m_valueByName = CHttpValue::Bool(false);
        return true;
    // Any other input type returns false, which Execute reports as a read error.
    default:
        return false;
    }
}

// Writes nothing unless BuildValueByName succeeded.
void CMsgPrepareSetPoint::SetTagValueByName(CComThread& thread)
{
    if (m_prepared)
        PostWrite(thread, new CSetTagValueSorvik(m_window, m_fullTargetName, m_valueByName));
}

// This form leaves m_fullName empty, so Execute sends by identifier.
CSetTagValueSorvik::CSetTagValueSorvik(HWND window, DWORD tagId, const CHttpValue& value)
    : CComMsg(window, 0), m_tagId(tagId), m_value(value)
{
}

CSetTagValueSorvik::CSetTagValueSorvik(HWND window, const CString& fullName, const CHttpValue& value)
    : CComMsg(window, 0), m_fullName(fullName), m_value(value)
{
}

bool CSetTagValueSorvik::OnDropped()
{
    return NoteWriteDropped(*this);
}

// May run long after the value was computed, so both connection checks are made again here.
void CSetTagValueSorvik::Execute()
{
    // Another connection since the value was asked (a script's OpenSocket while the
    // confirmation showed): not sent there.
    if (RefusedOnOtherConnection(*this))
        return;
    // Closed since the value was computed (a script's Close while the confirmation showed).
    if (!m_thread->IsOpen()) {
        m_success = FALSE;
        m_errorCode = ERROR_INVALID_HANDLE;
        m_errorText = NoConnectionText(*m_thread);
        return;
    }
    // A failed request keeps m_errorCode as it was and gives only the exception's text.
    try {
        CWorkerHttpStop stop(m_thread);
        if (m_fullName.IsEmpty())
            SendTagValue(m_thread->GetAddress(), m_tagId, m_value, stop.Get());
        else
            SendTagValueByName(m_thread->GetAddress(), m_fullName, m_value, stop.Get());
    } catch (CException& e) {
        m_success = FALSE;
        m_errorText = GetExceptionText(e);
    }
}

// A write that succeeded says nothing.
void CSetTagValueSorvik::OnComplete()
{
    if (!m_success)
        TellWriteFailure(*this);
}
