// The dialogs that ask an operator for a tag's new value (a choice, a float, an integer within
// limits, a text, a time of day), from the module's bundle. Each dialog's decision is a plain
// function below, so that what is accepted can be checked without a window. Only a dialog its
// own OK ended (Validated) gives the caller's variable a new value.
#ifndef QX_CONTROLS_VALUE_NEWVALUEDLG_H
#define QX_CONTROLS_VALUE_NEWVALUEDLG_H

#include "archive/cstring.h"
#include "com/variant.h"
#include "ui/controls.h"
#include "ui/dialog.h"

#include <cstddef>
#include <utility>
#include <vector>

class CTagValueFormatting;

enum : UINT {
    IDD_NEWVAL_NUMBER = 203,
    IDD_NEWVAL_TEXT = 205,
    IDD_NEWVAL_CHOICE = 206,
    IDD_NEWVAL_FLOAT = 226,
    IDD_NEWVAL_TIME = 232,
    IDC_NEWVAL_EDIT = 201,
    IDC_NEWVAL_LIST = 201,
    IDC_NEWVAL_SPIN = 202,
    IDC_NEWVAL_MINUTES = 203,
    IDC_NEWVAL_MINUTES_SPIN = 204,
    IDC_NEWVAL_HOURS = 340,
    IDC_NEWVAL_HOURS_SPIN = 341,
    // "The value is out of range."
    IDS_NEWVAL_OUT_OF_RANGE = 248,
    // "The value is out of the allowed range."
    IDS_ENTRY_OUT_OF_RANGE = 247,
    // "%1 cannot be changed as hours and minutes."
    IDS_NEWVAL_NOT_A_TIME = 5581,
};

// At most this many choices are offered, and a choice text is at most this wide: a unit's answer
// decides both.
constexpr int kMaxNewValChoices = 4096;
constexpr int kMaxNewValChoiceWidth = 1024;

// ---- The checks.
// The texts of a block of `count` fixed-width texts, each read within its `width` (a text
// without its zero byte ends at the width). Empty for a count or width out of bounds.
std::vector<CString> ReadChoiceTexts(const char* first, int count, int width);
// The item a choice list opens on: the current choice when it names one, else none (-1).
int ChoiceAtOpening(LONG current, int count);
// A whole number within [minimum, maximum] into `result` as a 32-bit signed (or unsigned)
// integer; else why not, `result` untouched. A fraction is no number of a whole-number tag: it
// was rounded within a tenth beyond the limits (255.05 wrote 255, 7.5 on a word 8).
enum class ENewNumber { Ok, NotWhole, OutOfRange };
ENewNumber NewNumberFromValue(double value, double minimum, double maximum, bool isSigned, VARIANT& result);
// The spin range of the number dialog: the limits as far as a 32-bit spin can hold them.
void NumberSpinRange(double minimum, double maximum, int& lower, int& upper);
// One step of the number dialog's spin on the entry: a whole number as the operator types it,
// moved by `delta` within [minimum, maximum] (the type's own limits, a DWord's past an int's)
// and stopped at them, into `next`. False for an entry that is no whole number: the dialog
// leaves it as typed then (a beep).
bool NumberSpinStep(const CString& entry, int delta, double minimum, double maximum, CString& next);
// The limits the number dialog offers for a tag type: the type's own, narrowed by the label's
// range when it is checked (a range end beyond the type's keeps the type's). A type without
// limits of its own (an internal one) offers the 32-bit signed range.
void NumberDialogLimits(int type, bool checkRange, LONG rangeMin, LONG rangeMax, double& minimum,
                        double& maximum, bool& isSigned);
// The range check of every operator's entry, the label's dialogs and the grid's cells alike: the
// value as the tag takes it (a Float's float), exactly against the range's ends when asked.
bool NewValueInRange(double value, bool checkRange, double minimum, double maximum);
// The same check of an operator's answer against the range as it stands when the answer comes (a
// page may narrow it while his dialog or editor is up): out of it, he is told (247) and nothing is
// to be written.
bool AnswerInRange(double value, bool checkRange, double minimum, double maximum);
// The text an entry opens on for a value of the type index: the shortest that reads back as the
// same value (a Float's as the same float), in the operator's decimal sign, so that an entry
// confirmed as it opened writes what the unit holds.
CString NewValueEntryText(double value, int type);
// The minutes the time dialog opens on for a value: a whole number of minutes from 0 to the
// largest 32-bit signed integer. Any other value (a DWord past it, a fraction, a negative one)
// it cannot show: false, with the words why in `why`; the dialog is not opened.
bool NewTimeOfValue(const VARIANT& value, LONG& minutes, CString& why);
// A text no longer than `maxLength` (0 or less: any length).
bool NewTextFits(const CString& text, int maxLength);
// The hours and minutes a time in minutes opens with.
void SplitTimeMinutes(LONG total, int& hours, int& minutes);
enum class ENewTimeCheck { Ok, BadMinutes, BadHours, OutOfRange };
// Minutes 0-59 and hours 0-23 always, then the total against the range when asked.
ENewTimeCheck CheckNewTime(int hours, int minutes, bool checkRange, LONG minimum, LONG maximum, LONG& total);

// ---- The dialogs.
// A dialog ended IDOK by something else than its OK (a container's hook, a window's end) has
// validated nothing, and the caller's variable still holds the value it opened on: a caller
// writes only when Validated(), whatever the end code says.
class CNewValueDialog : public CDialog
{
public:
    using CDialog::CDialog;
    bool Validated() const { return m_validated; }

protected:
    // The end of an OK whose entry was read and checked.
    void EndValidated()
    {
        m_validated = true;
        EndDialog(IDOK);
    }

private:
    bool m_validated = false;
};

class CDialogNewValChoice : public CNewValueDialog
{
public:
    // The list form: `count` texts `stride` bytes apart from `first`; `*result` is the unit's
    // current choice on entry.
    CDialogNewValChoice(CWnd* parent, const CString& title, LONG* result, int count, int stride,
                        const char* first);
    // The string-list form: `*result` is the index selected at opening.
    CDialogNewValChoice(CWnd* parent, const CString& title, LONG* result, const std::vector<CString>& texts);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

private:
    int m_selected = -1;
    CString m_title;
    LONG* m_result;
    std::vector<CString> m_texts;
};

// A number the operator types into a dialog's edit, shown as NewValueEntryText shows it and
// read as every writer reads a typed number for a tag of the type index (ReadTypedNumber); one
// the type does not hold as typed fails the exchange with its reason, one beyond its range told
// with `shownRange` where given (the dialog's own). `typed` gets the entry.
void ExchangeOperatorNumber(CDataExchange* dx, int id, double& value, int type, CString* typed = nullptr,
                            const std::pair<double, double>* shownRange = nullptr);

// The dialog of a number with decimals: a Float's, and the value text of a label of another type,
// whose entry is still read in that type (a whole-number type's whole number, exactly).
class CDialogNewValFloat : public CNewValueDialog
{
public:
    // With `scaling`, `value`, the range and the entry are in the units shown, and the entry is
    // read as the raw value of the tag's type it names (RawValue).
    CDialogNewValFloat(CWnd* parent, const CString& title, double value, double* result, BOOL checkRange,
                       double minimum, double maximum, int type, const CTagValueFormatting* scaling = nullptr);
    // The entry as the operator typed it: a terminal takes it digit for digit, not as a float.
    const CString& TypedText() const { return m_typed; }
    double RawValue() const { return m_raw; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

private:
    double m_value;
    CString m_typed;
    BOOL m_checkRange;
    double m_maximum;
    double m_minimum;
    int m_type;
    CString m_title;
    double* m_result;
    const CTagValueFormatting* m_scaling;
    double m_raw = 0;
};

class CDialogNewValNumber : public CNewValueDialog
{
public:
    CDialogNewValNumber(CWnd* parent, const CString& title, VARIANT* value, double minimum, double maximum,
                        bool isSigned);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CSpinButtonCtrl m_spin;
    CString m_text;
    CString m_title;
    VARIANT* m_value;
    bool m_signed;
    double m_maximum;
    double m_minimum;
};

class CDialogNewValText : public CNewValueDialog
{
public:
    CDialogNewValText(CWnd* parent, const CString& title, CString* text, int maxLength);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

private:
    CString m_text;
    CString m_title;
    int m_maxLength;
    CString* m_result;
};

class CDialogNewValTime : public CNewValueDialog
{
public:
    CDialogNewValTime(const CString& title, LONG value, LONG* result, BOOL checkRange, LONG minimum,
                      LONG maximum);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

private:
    CSpinButtonCtrl m_hoursSpin;
    CSpinButtonCtrl m_minutesSpin;
    int m_hours = 0;
    int m_minutes = 0;
    LONG m_total = 0;
    CString m_title;
    LONG* m_result;
    BOOL m_checkRange;
    LONG m_maximum;
    LONG m_minimum;
};

#endif
