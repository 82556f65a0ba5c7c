// What a value written to a tag of the unit becomes, for every writer alike (a script's put, an
// operator's dialog or typed entry, a grid cell's list): the register's number, a float's bits or
// a text, or why it cannot be written. A text for a number is read whole, in the operator's
// decimal sign ("12abc" is no 12, "7,5" no 7 where the sign is "."); a number must fit the tag's
// type; Null, an object or an array is no value of a tag.
#ifndef QX_PELLINX_FRAMEWORK_WRITTENVALUE_H
#define QX_PELLINX_FRAMEWORK_WRITTENVALUE_H

#include "archive/cstring.h"
#include "com/variant.h"

#include <string>

// The module's bundle: why a value is not written.
enum : UINT {
    IDS_WRITE_NOT_A_VALUE = 5550,  // %1 what was given (Null, an object ...)
    IDS_WRITE_NOT_A_NUMBER = 5551, // %1 the text, %2 the operator's decimal sign
    IDS_WRITE_OUT_OF_RANGE = 5552, // %1 the number, %2 and %3 the type's range
    IDS_WRITE_NOT_WHOLE = 5553,    // %1 the number
    IDS_WRITE_NOT_SENT = 5554,     // %1 the seconds waited: nothing was sent
    IDS_WRITE_UNANSWERED = 5555,   // %1 the seconds waited: sent, no answer
    IDS_WRITE_CLOSED = 5556,       // the form or the page closed the connection
    IDS_WRITE_REFUSED = 5557,      // %1 why the unit or the connection refused it
    IDS_WRITE_QUEUE_FULL = 5558,   // too many writes wait
    IDS_WRITE_MOVED = 5560,        // the station or the connection changed while it waited
    IDS_WRITE_NOT_IN_CODE_PAGE = 5576, // %1 the character, %2 its code point, %3 the code page
    IDS_WRITE_POINTS_NOWHERE = 5580,   // an indirect value's pointer leads past the last register
    IDS_WRITE_CUT_SHORT = 5582,        // sent, and the page or form closed before the unit answered
    IDS_WRITE_NO_STATION = 5583,       // %1 the engine's station, which the driver does not address
    IDS_WRITE_BAD_ANSWER = 5584,       // sent, and the unit's reply did not fit the write
    IDS_WRITE_NO_PORT = 65202,     // the unit cannot be reached
};

// The numbers a tag of a type index holds (Digital 0 and 1, a Choice the word of its index, a
// Long's and any other integer type's 32 bits signed); false for the types that hold no integer
// (Float and the texts).
bool TagTypeRange(int type, long long& low, long long& high);
// A number a float holds: one that rounds to a finite float, up to the largest float and half its
// last step, so that the largest float as it is shown ("3.4028235e+38") is taken back.
bool RoundsToFloat(double number);
// The float a number that RoundsToFloat is written as (minus zero as zero).
float UnitFloat(double number);

// A value as the unit takes it.
struct SWrittenValue
{
    enum EKind { kItem, kFloat, kText };
    EKind kind = kItem;
    DWORD item = 0;      // kItem: the bit's or register's value
    DWORD floatBits = 0; // kFloat: the float's 32 bits
    std::string text;    // kText: UTF-8, already cut where the tag cuts it
};

// What `value` becomes for a tag of the type index, display format and length (the text tag's
// and the register text's); the value stays the caller's. S_OK, or the automation error a
// script is told (13 no value or no number, 6 beyond the type's range, 380 a fraction for a
// whole-number type) with the words for it in `why`.
HRESULT PrepareWrittenValue(const VARIANT& value, int type, int format, int length, SWrittenValue& out,
                            CString& why);

// A text read as a number for a tag of the type index, as PrepareWrittenValue reads one (the
// operator's dialogs alike): whole, in the operator's decimal sign, exactly as typed, so that a
// fraction for a whole-number type and a value beyond the type's range are refused, not rounded
// (a Float's value too small for it is its +0). S_OK with the nearest double (for a Float the
// float the whole text rounds to, once), or the error with its words in `why`.
HRESULT ReadTypedNumber(const std::string& text, int type, double& number, CString& why);

// What `value` becomes for the unit's web server, which knows the tag's type itself and refuses
// what it does not hold: a text for a text tag, a text for a number read as PrepareWrittenValue
// reads it (in a double), any other value as it is; no value of a tag refused as there.
HRESULT PrepareHttpValue(const VARIANT& value, int type, int format, VARIANT& out, CString& why);

#endif
