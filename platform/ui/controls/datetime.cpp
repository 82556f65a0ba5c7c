// The date and time picker. Its value is a SYSTEMTIME (or none, with DTS_SHOWNONE); its picture
// splits into fields, one of which has the focus: the arrows step it (wrapping within its range,
// a day within its month), digits type it, Left and Right move between fields. Every change the
// user makes tells the parent DTN_DATETIMECHANGE; the program's DTM_SETSYSTEMTIME tells nobody.
// A date picker without DTS_UPDOWN has a drop-down button that opens a month calendar.
#include "ui/datetime.h"
#include "ui/controls/controlstate.h"
#include "ui/qtwidget.h"

#include "base/civildate.h"
#include "gdi/wingdi.h"

#include <QCalendarWidget>
#include <QDate>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace qxui;

namespace {

// DTM_SETFORMATA reads at most this many characters of the program's picture; strnlen cuts a
// longer or unterminated string there.
constexpr size_t kMaxFormat = 128;

// A Literal piece is shown as it stands. DayName is shown but can never take the focus (see
// Editable); every other kind can be stepped and typed.
enum class EField { Literal, Day, DayName, Month, Year, Hour12, Hour24, Minute, Second, AmPm };

struct SPiece
{
    EField field = EField::Literal;
    int width = 0; // letters of the picture: "dd" is 2
    std::string literal;
};

// Indexed by (wMonth + 11) % 12, so month 1 reads index 0 and an out-of-range 0 reads December
// rather than running off the array.
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// A month outside 1..12 is clamped before indexing, so month 0 reads January's 31 and 13 reads
// December's; only February varies, giving 29 in a leap year.
int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[std::clamp(month, 1, 12) - 1];
}

// wDayOfWeek is not checked, so a time with any weekday passes; callers recompute it with
// SetDayOfWeek.
bool ValidTime(const SYSTEMTIME& t)
{
    return t.wYear >= 100 && t.wYear <= 9999 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= DaysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
           t.wMilliseconds < 1000;
}

void SetDayOfWeek(SYSTEMTIME& t)
{
    int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay);
    // The +11 adds 7 to undo C++'s negative remainder and 4 for Thursday (Sunday is 0): day 0
    // gives 4, and day -1 gives (-1 + 11) % 7 = 3, a Wednesday.
    t.wDayOfWeek = WORD(((days % 7) + 11) % 7); // 1 January 1970 was a Thursday
}

// Orders two times field by field from year down to milliseconds, returning -1, 0 or 1; wDayOfWeek
// is ignored, so times differing only in weekday compare equal.
int Compare(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    const WORD SYSTEMTIME::*order[] = {&SYSTEMTIME::wYear,        &SYSTEMTIME::wMonth,  &SYSTEMTIME::wDay,
                                       &SYSTEMTIME::wHour,        &SYSTEMTIME::wMinute, &SYSTEMTIME::wSecond,
                                       &SYSTEMTIME::wMilliseconds};
    for (auto member : order) {
        if (a.*member != b.*member)
            return a.*member < b.*member ? -1 : 1;
    }
    return 0;
}

// Splits a picture into pieces. Text in single quotes is one literal, and an unclosed quote takes
// the rest of the picture. Any other run of one repeated character is one piece, so "yyyy-MM-dd"
// gives yyyy, "-", MM, "-", dd. A letter that is not a field letter stays literal text.
std::vector<SPiece> ParsePicture(const std::string& picture)
{
    std::vector<SPiece> pieces;
    for (size_t i = 0; i < picture.size();) {
        char c = picture[i];
        if (c == '\'') {
            // Two quotes in a row ("''") give an empty literal, not an apostrophe.
            size_t end = picture.find('\'', i + 1);
            SPiece piece;
            piece.literal = picture.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            pieces.push_back(piece);
            i = end == std::string::npos ? picture.size() : end + 1;
            continue;
        }
        size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c)
            ++run;
        SPiece piece;
        // Widths above 4 count as 4, so "yyyyy" shows like "yyyy".
        piece.width = int(std::min<size_t>(run, 4));
        switch (c) {
        case 'd':
            // Three or more d's name the day: width 3 gives the short name and width 4 the full
            // one.
            piece.field = run >= 3 ? EField::DayName : EField::Day;
            break;
        case 'M':
            piece.field = EField::Month;
            break;
        case 'y':
            piece.field = EField::Year;
            break;
        case 'h':
            piece.field = EField::Hour12;
            break;
        case 'H':
            piece.field = EField::Hour24;
            break;
        case 'm':
            piece.field = EField::Minute;
            break;
        case 's':
            piece.field = EField::Second;
            break;
        case 't':
            piece.field = EField::AmPm;
            break;
        default:
            piece.literal.assign(run, c);
            break;
        }
        pieces.push_back(piece);
        i += run;
    }
    return pieces;
}

// Left-pads with zeros up to width but never cuts: Number(7, 2) is "07" and Number(123, 2) is
// "123".
std::string Number(int value, int width)
{
    std::string text = std::to_string(value);
    while (int(text.size()) < width)
        text.insert(text.begin(), '0');
    return text;
}

// Renders one piece for a time. A year of width 1 or 2 shows only its last two digits (2024 as
// "yy" is "24"; 2005 as "y" is "5"), and width 3 or 4 shows all four. Hour12 shows hours 0 and 12
// as 12, so 13:00 is 1.
std::string PieceText(const SPiece& piece, const SYSTEMTIME& t)
{
    switch (piece.field) {
    case EField::Literal:
        return piece.literal;
    case EField::Day:
        return Number(t.wDay, piece.width);
    case EField::DayName:
        return piece.width == 3 ? std::string(kDays[t.wDayOfWeek % 7], 3) : kDays[t.wDayOfWeek % 7];
    case EField::Month:
        // A width of 1 or 2 gives the number, 3 the short name and 4 the full name.
        return piece.width <= 2   ? Number(t.wMonth, piece.width)
               : piece.width == 3 ? std::string(kMonths[(t.wMonth + 11) % 12], 3)
                                  : kMonths[(t.wMonth + 11) % 12];
    case EField::Year:
        return piece.width <= 2 ? Number(t.wYear % 100, piece.width) : Number(t.wYear, 4);
    case EField::Hour12:
        return Number(t.wHour % 12 == 0 ? 12 : t.wHour % 12, piece.width);
    case EField::Hour24:
        return Number(t.wHour, piece.width);
    case EField::Minute:
        return Number(t.wMinute, piece.width);
    case EField::Second:
        return Number(t.wSecond, piece.width);
    case EField::AmPm:
        return piece.width == 1 ? (t.wHour < 12 ? "A" : "P") : (t.wHour < 12 ? "AM" : "PM");
    }
    // Reached only by an EField value outside the enumeration.
    return {};
}

// Literals and day names cannot take the focus; a day name follows from the date and is never set
// on its own.
bool Editable(const SPiece& piece)
{
    return piece.field != EField::Literal && piece.field != EField::DayName;
}

// Per-picker state, reached through StateOf. time holds the value even while none is set.
class CDateTimeState : public CControlState
{
public:
    SYSTEMTIME time{};
    // Set only by DTM_SETSYSTEMTIME with GDT_NONE on a DTS_SHOWNONE picker. It is cleared by any
    // later set or user change, and while it is set the picker draws no text and ignores keys
    // other than F4.
    bool none = false;
    std::string format; // the program's picture; empty: the style's
    // The default range runs from 14 September 1752 to 31 December 9999 23:59:59.999. wDayOfWeek
    // is 0 in both bounds, which is why Clamped recomputes it.
    SYSTEMTIME low{1752, 9, 0, 14, 0, 0, 0, 0};
    SYSTEMTIME high{9999, 12, 0, 31, 23, 59, 59, 999};
    // An index into ParsePicture's pieces for the current picture, so it must be reset whenever
    // the picture changes.
    int field = -1; // the piece with the focus
    // The digits typed so far into the focused field. It is emptied when the field is complete,
    // and on arrow keys, field moves and focus changes.
    std::string typed;
    // QPointer becomes null by itself once the calendar is deleted.
    QPointer<QCalendarWidget> calendar; // the dropped calendar, while it shows
};

// Any picker without DTS_UPDOWN has the button, whatever its format.
bool HasDropButton(HWND picker)
{
    return !(StyleOf(picker) & DTS_UPDOWN);
}

RECT DropButtonRect(HWND picker)
{
    RECT client;
    GetClientRect(picker, &client);
    RECT button = client;
    // The button is the right strip of the client area, one vertical scroll bar wide, and never
    // starts left of the client area.
    button.left = std::max(client.left, client.right - GetSystemMetrics(SM_CXVSCROLL));
    return button;
}

std::string PictureOf(HWND picker, const CDateTimeState& state)
{
    if (!state.format.empty())
        return state.format;
    DWORD style = StyleOf(picker);
    // All bits of DTS_TIMEFORMAT must be set, so a style sharing only some of them does not count
    // as a time picker.
    if ((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT)
        return "HH:mm:ss";
    if (style & DTS_LONGDATEFORMAT)
        return "dddd, MMMM dd, yyyy";
    return "yyyy-MM-dd";
}

std::string DisplayText(HWND picker, const CDateTimeState& state)
{
    if (state.none)
        return {};
    std::string text;
    for (const SPiece& piece : ParsePicture(PictureOf(picker, state)))
        text += PieceText(piece, state.time);
    return text;
}

void Refresh(HWND picker, const CDateTimeState& state)
{
    // Written through DefWindowProcA because the picker's own WM_SETTEXT refuses text.
    std::string text = DisplayText(picker, state);
    DefWindowProcA(picker, WM_SETTEXT, 0, LPARAM(text.c_str()));
    InvalidateRect(picker, nullptr, TRUE);
}

// Pulls a time into [low, high], then recomputes its weekday, since a bound copied in carries
// wDayOfWeek 0.
SYSTEMTIME Clamped(const CDateTimeState& state, SYSTEMTIME t)
{
    if (Compare(t, state.low) < 0)
        t = state.low;
    if (Compare(t, state.high) > 0)
        t = state.high;
    SetDayOfWeek(t);
    return t;
}

void TellParent(HWND picker, const CDateTimeState& state)
{
    NMDATETIMECHANGE change{};
    change.dwFlags = state.none ? GDT_NONE : GDT_VALID;
    change.st = state.time;
    NotifyParent(picker, change.nmhdr, DTN_DATETIMECHANGE);
}

// Maps value into low..high circularly. For example, Wrap(0, 1, 12): span 12, (0 - 1) % 12 = -1,
// then (-1 + 12) % 12 = 11, and low + 11 = 12, so month 0 becomes December.
int Wrap(int value, int low, int high)
{
    int span = high - low + 1;
    return low + ((value - low) % span + span) % span;
}

// The time with one field stepped by `delta`, or set to `value` when `set`.
SYSTEMTIME ChangeField(SYSTEMTIME t, EField field, int delta, bool set, int value)
{
    switch (field) {
    case EField::Day:
        // Stepping wraps inside the month, so 31 January plus one gives 1 January. A set value is
        // not checked here; UserChange's ValidTime refuses an impossible day.
        t.wDay = WORD(set ? value : Wrap(t.wDay + delta, 1, DaysInMonth(t.wYear, t.wMonth)));
        break;
    case EField::Month:
        t.wMonth = WORD(set ? value : Wrap(t.wMonth + delta, 1, 12));
        // Changing the month keeps the day inside it: 31 January 2023 stepped up becomes 28
        // February.
        t.wDay = WORD(std::min<int>(t.wDay, DaysInMonth(t.wYear, t.wMonth)));
        break;
    case EField::Year:
        // Years clamp instead of wrapping, and 29 February 2024 stepped up becomes 28 February
        // 2025.
        t.wYear = WORD(std::clamp(set ? value : t.wYear + delta, 100, 9999));
        t.wDay = WORD(std::min<int>(t.wDay, DaysInMonth(t.wYear, t.wMonth)));
        break;
    case EField::Hour12:
        // Hour12 keeps the half of the day. A set value is taken modulo 12, and stepping 15:00
        // down gives 2 within the half, plus 12, which is 14:00.
        if (set)
            t.wHour = WORD(value % 12 + (t.wHour >= 12 ? 12 : 0));
        else
            t.wHour = WORD(Wrap(t.wHour % 12 + delta, 0, 11) + (t.wHour >= 12 ? 12 : 0));
        break;
    case EField::Hour24:
        t.wHour = WORD(set ? value : Wrap(t.wHour + delta, 0, 23));
        break;
    case EField::Minute:
        t.wMinute = WORD(set ? value : Wrap(t.wMinute + delta, 0, 59));
        break;
    case EField::Second:
        t.wSecond = WORD(set ? value : Wrap(t.wSecond + delta, 0, 59));
        break;
    case EField::AmPm:
        // Any step, in either direction, moves the time by twelve hours: 09:00 becomes 21:00.
        t.wHour = WORD((t.wHour + 12) % 24);
        break;
    default:
        break;
    }
    return t;
}

// The largest value a field takes by typing, and its digits.
void FieldLimits(EField field, int& low, int& high, size_t& digits)
{
    // Defaults are 2 digits and a low of 0. The default case covers Minute and Second. Day's high
    // is 31 whatever the month, so callers narrow it.
    digits = 2;
    low = 0;
    switch (field) {
    case EField::Day:
        low = 1, high = 31;
        break;
    case EField::Month:
        low = 1, high = 12;
        break;
    case EField::Year:
        low = 100, high = 9999, digits = 4;
        break;
    case EField::Hour12:
        low = 1, high = 12;
        break;
    case EField::Hour24:
        high = 23;
        break;
    default:
        high = 59;
        break;
    }
}

// Applies a user's edit. The wanted time is clamped into range, and an invalid result or one equal
// to the current value is dropped without a refresh or a notice. While none is set, even an equal
// value clears none and notifies the parent.
void UserChange(HWND picker, CDateTimeState& state, const SYSTEMTIME& wanted)
{
    SYSTEMTIME next = Clamped(state, wanted);
    if (!ValidTime(next) || (!state.none && Compare(next, state.time) == 0))
        return;
    state.time = next;
    state.none = false;
    Refresh(picker, state);
    TellParent(picker, state);
}

QDate ToQDate(const SYSTEMTIME& t)
{
    return QDate(t.wYear, t.wMonth, t.wDay);
}

// The calendar tells its picker once when it goes, however it was closed (a day picked, Escape,
// a click elsewhere), unless the picker itself is being destroyed.
class CPickerCalendar : public QCalendarWidget
{
public:
    CPickerCalendar(QWidget* owner, HWND picker) : QCalendarWidget(owner), m_picker(picker) {}
    // Detaches the calendar, so its hideEvent no longer reaches the picker.
    void Forget() { m_picker = nullptr; }

protected:
    // m_picker is cleared before anything else so the picker hears only one close per calendar.
    // IsWindow guards against a picker already destroyed. state->calendar is cleared before
    // DTN_CLOSEUP, so the parent sees no calendar open while handling it.
    void hideEvent(QHideEvent* event) override
    {
        QCalendarWidget::hideEvent(event);
        HWND picker = m_picker;
        m_picker = nullptr;
        CDateTimeState* state = picker && IsWindow(picker) ? StateOf<CDateTimeState>(picker) : nullptr;
        if (!state)
            return;
        state->calendar = nullptr;
        InvalidateRect(picker, nullptr, TRUE);
        NMHDR header{};
        NotifyParent(picker, header, DTN_CLOSEUP);
    }

private:
    HWND m_picker;
};

// Both clicked and activated lead here. The change is sent first, then close() hides the calendar,
// so the parent gets DTN_DATETIMECHANGE, if the day differs, before DTN_CLOSEUP.
void PickDay(HWND picker, const QDate& day)
{
    CDateTimeState* state = StateOf<CDateTimeState>(picker);
    if (!state || !day.isValid())
        return;
    // The day changes; the time of day stays.
    SYSTEMTIME next = state->time;
    next.wYear = WORD(day.year());
    next.wMonth = WORD(day.month());
    next.wDay = WORD(day.day());
    UserChange(picker, *state, next);
    if (state->calendar)
        state->calendar->close();
}

// Opens the calendar only when there is none, the picker has the button and it is enabled.
// DTN_DROPDOWN goes out first, and the parent may destroy the picker while handling it, hence the
// IsWindow check. As a Qt::Popup the calendar closes on a click elsewhere, and WA_DeleteOnClose
// deletes it then. It is limited to the picker's range and placed under the picker's bottom-left
// corner.
void DropCalendar(HWND picker, CDateTimeState& state)
{
    QWidget* owner = WidgetFromHandle(picker);
    if (!owner || state.calendar || !HasDropButton(picker) || !IsWindowEnabled(picker))
        return;
    NMHDR header{};
    NotifyParent(picker, header, DTN_DROPDOWN);
    if (!IsWindow(picker))
        return;
    auto* calendar = new CPickerCalendar(owner, picker);
    calendar->setWindowFlags(Qt::Popup);
    calendar->setAttribute(Qt::WA_DeleteOnClose);
    calendar->setMinimumDate(ToQDate(state.low));
    calendar->setMaximumDate(ToQDate(state.high));
    SYSTEMTIME shown = state.time;
    // With no value, the calendar opens on today's local date; hours and the weekday do not matter
    // to a QDate.
    if (state.none) {
        time_t now = time(nullptr);
        struct tm local
        {
        };
        localtime_r(&now, &local);
        shown = SYSTEMTIME{WORD(local.tm_year + 1900), WORD(local.tm_mon + 1), 0, WORD(local.tm_mday), 0, 0, 0, 0};
    }
    calendar->setSelectedDate(ToQDate(shown));
    QObject::connect(calendar, &QCalendarWidget::clicked, calendar, [picker](QDate day) { PickDay(picker, day); });
    QObject::connect(calendar, &QCalendarWidget::activated, calendar,
                     [picker](QDate day) { PickDay(picker, day); });
    state.calendar = calendar;
    calendar->adjustSize();
    calendar->move(owner->mapToGlobal(QPoint(0, owner->height())));
    calendar->show();
    InvalidateRect(picker, nullptr, TRUE);
}

// Closing normally goes through close(): the hide tells the picker (DTN_CLOSEUP) and the deletion
// follows. Quietly, for a picker being destroyed, the calendar is detached with Forget first, so
// if its hideEvent runs during the delete it finds no picker to notify.
void CloseCalendar(CDateTimeState& state, bool quietly)
{
    QPointer<QCalendarWidget> calendar = state.calendar;
    if (!calendar)
        return;
    if (quietly) {
        static_cast<CPickerCalendar*>(calendar.data())->Forget();
        state.calendar = nullptr;
        delete calendar.data();
        return;
    }
    calendar->close();
}

// Finds the nearest editable piece from `from` in the direction of `step`. An out-of-range `from`
// starts from the matching end, so (-1, 1) finds the first editable piece. If there is none
// further, `from` is kept, so Right on the last field stays put, or -1 is returned when `from` was
// out of range. With "yyyy-MM-dd", from 2 step 1 gives 4, and from 4 step 1 gives 4.
int MoveField(HWND picker, const CDateTimeState& state, int from, int step)
{
    std::vector<SPiece> pieces = ParsePicture(PictureOf(picker, state));
    int count = int(pieces.size());
    if (from < 0 || from >= count)
        from = step > 0 ? -1 : count;
    for (int i = from + step; i >= 0 && i < count; i += step) {
        if (Editable(pieces[size_t(i)]))
            return i;
    }
    return from >= 0 && from < count ? from : -1;
}

// A focus index left stale, for example by a new format, is first moved to the first editable
// piece. Up and PageUp step +1, Down and PageDown step -1. Home and End set the field's low or
// high, with Day's high being the last day of the month. For Hour12, Home sets 1 and End sets 12 %
// 12 = 0, which shows as 12. Year and AmPm ignore Home and End.
LRESULT KeyDown(HWND picker, CDateTimeState& state, WPARAM key)
{
    std::vector<SPiece> pieces = ParsePicture(PictureOf(picker, state));
    if (state.field < 0 || size_t(state.field) >= pieces.size() || !Editable(pieces[size_t(state.field)]))
        state.field = MoveField(picker, state, -1, 1);
    if (state.field < 0)
        return 0;
    switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
        state.field = MoveField(picker, state, state.field, key == VK_LEFT ? -1 : 1);
        state.typed.clear();
        InvalidateRect(picker, nullptr, TRUE);
        break;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
        state.typed.clear();
        UserChange(picker, state,
                   ChangeField(state.time, pieces[size_t(state.field)].field,
                               key == VK_UP || key == VK_PRIOR ? 1 : -1, false, 0));
        break;
    case VK_HOME:
    case VK_END: {
        EField field = pieces[size_t(state.field)].field;
        int low, high;
        size_t digits;
        FieldLimits(field, low, high, digits);
        if (field == EField::Day)
            high = DaysInMonth(state.time.wYear, state.time.wMonth);
        if (field != EField::Year && field != EField::AmPm)
            UserChange(picker, state, ChangeField(state.time, field, 0, true, key == VK_HOME ? low : high));
        break;
    }
    default:
        break;
    }
    return 0;
}

// Typed digits accumulate in state.typed. A number above the field's high restarts from the new
// digit alone. The field is complete at its digit count or when another digit could only overflow.
// For a month, "1" sets January and waits, because 10 is at most 12. Then "3" makes 13, restarts
// as 3, and 30 > 12 completes it and moves on.
void TypeDigit(HWND picker, CDateTimeState& state, char digit)
{
    std::vector<SPiece> pieces = ParsePicture(PictureOf(picker, state));
    if (state.field < 0 || size_t(state.field) >= pieces.size() || !Editable(pieces[size_t(state.field)]))
        state.field = MoveField(picker, state, -1, 1);
    if (state.field < 0)
        return;
    EField field = pieces[size_t(state.field)].field;
    if (field == EField::AmPm)
        return;
    int low, high;
    size_t digits;
    FieldLimits(field, low, high, digits);
    state.typed += digit;
    int value = std::stoi(state.typed);
    if (value > high && state.typed.size() > 1) {
        state.typed.assign(1, digit);
        value = digit - '0';
    }
    bool complete = state.typed.size() >= digits || value * 10 > high;
    // A year applies only once complete: "2","0","2","4" set 2024 at the fourth digit, and "0123"
    // gives 123. Other fields apply each valid value at once.
    if (value >= low && value <= high && (field != EField::Year || complete)) {
        if (field == EField::Hour12)
            value %= 12;
        SYSTEMTIME next = ChangeField(state.time, field, 0, true, value);
        // A day beyond the month is cut to its last day: typing 31 in April gives 30.
        if (field == EField::Day && value > DaysInMonth(next.wYear, next.wMonth))
            next.wDay = WORD(DaysInMonth(next.wYear, next.wMonth));
        UserChange(picker, state, next);
    }
    // The focus moves on even when UserChange dropped the value as unchanged.
    if (complete) {
        state.typed.clear();
        state.field = MoveField(picker, state, state.field, 1);
        InvalidateRect(picker, nullptr, TRUE);
    }
}

// The piece under a client x, by the widths of the texts before it.
int PieceAt(HWND picker, const CDateTimeState& state, int x)
{
    HDC dc = GetDC(picker);
    if (!dc)
        return -1;
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(picker, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(DEFAULT_GUI_FONT));
    // Starts at x = 2 with the same font as Paint, so widths match what is drawn. A click on a
    // literal or day name selects the next editable piece to its right, and a click past all text
    // gives -1.
    int left = 2, found = -1;
    std::vector<SPiece> pieces = ParsePicture(PictureOf(picker, state));
    for (size_t i = 0; i < pieces.size() && found < 0; ++i) {
        std::string text = PieceText(pieces[i], state.time);
        SIZE extent{0, 0};
        GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &extent);
        if (x < left + extent.cx && Editable(pieces[i]))
            found = int(i);
        left += extent.cx;
    }
    SelectObject(dc, old);
    ReleaseDC(picker, dc);
    return found;
}

// Lays the pieces out from x = 2, each as wide as its text extent, which PieceAt mirrors. Only a
// focused picker highlights its field. With no value, only the background and the button are
// drawn, and the button shows pushed while the calendar is open.
void Paint(HWND picker, const CDateTimeState& state)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(picker, &ps);
    if (dc) {
        RECT client;
        GetClientRect(picker, &client);
        bool enabled = IsWindowEnabled(picker);
        FillRect(dc, &client, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_3DFACE));
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(picker, WM_GETFONT, 0, 0));
        HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        bool focused = GetFocus() == picker;
        int x = 2;
        std::vector<SPiece> pieces = ParsePicture(PictureOf(picker, state));
        for (size_t i = 0; i < pieces.size() && !state.none; ++i) {
            std::string text = PieceText(pieces[i], state.time);
            SIZE extent{0, 0};
            GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &extent);
            RECT r{x, client.top, x + extent.cx, client.bottom};
            bool selected = focused && int(i) == state.field;
            if (selected)
                FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(!enabled   ? COLOR_GRAYTEXT
                                         : selected ? COLOR_HIGHLIGHTTEXT
                                                    : COLOR_WINDOWTEXT));
            DrawControlText(dc, r, text, 0, true, true);
            x += extent.cx;
        }
        SelectObject(dc, old);
        if (HasDropButton(picker)) {
            RECT button = DropButtonRect(picker);
            DrawFrameControl(dc, &button, DFC_SCROLL,
                             DFCS_SCROLLDOWN | (state.calendar ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE));
        }
    }
    EndPaint(picker, &ps);
}

LRESULT DateTimeProc(HWND picker, UINT message, WPARAM wParam, LPARAM lParam)
{
    // State is not looked up on WM_NCDESTROY; that message goes to DefControlProc with state null.
    CDateTimeState* state = message == WM_NCDESTROY ? nullptr : StateOf<CDateTimeState>(picker);
    switch (message) {
    case WM_CREATE:
        if (state) {
            // A new picker shows the local time now.
            time_t now = time(nullptr);
            struct tm local
            {
            };
            localtime_r(&now, &local);
            state->time = SYSTEMTIME{WORD(local.tm_year + 1900),
                                     WORD(local.tm_mon + 1),
                                     0,
                                     WORD(local.tm_mday),
                                     WORD(local.tm_hour),
                                     WORD(local.tm_min),
                                     WORD(std::min(local.tm_sec, 59)),
                                     0};
            SetDayOfWeek(state->time);
            Refresh(picker, *state);
        }
        return 0;
    case DTM_GETSYSTEMTIME: {
        auto* out = reinterpret_cast<SYSTEMTIME*>(lParam);
        if (!state || !out)
            return GDT_ERROR;
        // With no value, out is left untouched.
        if (state->none)
            return GDT_NONE;
        *out = state->time;
        return GDT_VALID;
    }
    case DTM_SETSYSTEMTIME: {
        if (!state)
            return FALSE;
        // Clearing the value needs DTS_SHOWNONE. time is kept, so a later drop shows today's date
        // but the fields still hold the old value.
        if (wParam == GDT_NONE) {
            if (!(StyleOf(picker) & DTS_SHOWNONE))
                return FALSE;
            state->none = true;
            Refresh(picker, *state);
            return TRUE;
        }
        auto* in = reinterpret_cast<const SYSTEMTIME*>(lParam);
        if (wParam != GDT_VALID || !in || !ValidTime(*in))
            return FALSE;
        // A valid time outside the range is clamped rather than refused. The change is not
        // reported to the parent.
        state->time = Clamped(*state, *in);
        state->none = false;
        Refresh(picker, *state);
        return TRUE;
    }
    case DTM_GETRANGE: {
        auto* out = reinterpret_cast<SYSTEMTIME*>(lParam);
        if (!state || !out)
            return 0;
        // out must hold two SYSTEMTIMEs; both bounds are always reported, defaults included.
        out[0] = state->low;
        out[1] = state->high;
        return GDTR_MIN | GDTR_MAX;
    }
    case DTM_SETRANGE: {
        auto* in = reinterpret_cast<const SYSTEMTIME*>(lParam);
        if (!state || !in)
            return FALSE;
        // Both bounds are checked before either is stored, so a refused call changes nothing. A
        // bound whose flag is absent goes back to its default, and the current value is clamped
        // into the new range without a notice.
        if ((wParam & GDTR_MIN) && !ValidTime(in[0]))
            return FALSE;
        if ((wParam & GDTR_MAX) && !ValidTime(in[1]))
            return FALSE;
        state->low = (wParam & GDTR_MIN) ? in[0] : SYSTEMTIME{1752, 9, 0, 14, 0, 0, 0, 0};
        state->high = (wParam & GDTR_MAX) ? in[1] : SYSTEMTIME{9999, 12, 0, 31, 23, 59, 59, 999};
        if (!state->none)
            state->time = Clamped(*state, state->time);
        Refresh(picker, *state);
        return TRUE;
    }
    case DTM_SETFORMATA: {
        if (!state)
            return FALSE;
        auto* format = reinterpret_cast<LPCSTR>(lParam);
        state->format = format ? std::string(format, strnlen(format, kMaxFormat)) : std::string();
        // Reset because the old index refers to the previous picture's pieces.
        state->field = -1;
        Refresh(picker, *state);
        return TRUE;
    }
    case WM_SETTEXT:
        // The text is the value's picture; only the control writes it.
        return FALSE;
    case WM_LBUTTONDOWN:
        if (!state || !IsWindowEnabled(picker))
            return 0;
        SetFocus(picker);
        // A click on the button toggles the calendar. Elsewhere, a click focuses the piece under
        // it; a click past the text keeps the current field.
        if (HasDropButton(picker) && GET_X_LPARAM(lParam) >= DropButtonRect(picker).left) {
            if (state->calendar)
                CloseCalendar(*state, false);
            else
                DropCalendar(picker, *state);
            return 0;
        }
        if (int piece = PieceAt(picker, *state, GET_X_LPARAM(lParam)); piece >= 0)
            state->field = piece, state->typed.clear();
        InvalidateRect(picker, nullptr, TRUE);
        return 0;
    case WM_KEYDOWN:
        // F4 drops the calendar even while there is no value; other keys are ignored then.
        if (state && wParam == VK_F4) {
            DropCalendar(picker, *state);
            return 0;
        }
        return state && !state->none ? KeyDown(picker, *state, wParam) : 0;
    case WM_SYSKEYDOWN:
        // Alt+Down drops the calendar, as F4 does.
        if (state && wParam == VK_DOWN) {
            DropCalendar(picker, *state);
            return 0;
        }
        return DefControlProc(picker, message, wParam, lParam);
    case WM_DESTROY:
        // Closed quietly so no DTN_CLOSEUP reaches the parent during destruction.
        if (state)
            CloseCalendar(*state, true);
        return DefControlProc(picker, message, wParam, lParam);
    case WM_CHAR:
        // Only digits type; every other character is swallowed.
        if (state && !state->none && wParam >= '0' && wParam <= '9')
            TypeDigit(picker, *state, char(wParam));
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The first focus picks the first editable field, and the repaint shows or hides its
        // highlight.
        if (state) {
            state->typed.clear();
            if (state->field < 0)
                state->field = MoveField(picker, *state, -1, 1);
        }
        InvalidateRect(picker, nullptr, TRUE);
        {
            NMHDR header{};
            NotifyParent(picker, header, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
        }
        return 0;
    case WM_ENABLE:
        InvalidateRect(picker, nullptr, TRUE);
        return 0;
    case WM_ERASEBKGND:
        // Paint fills the whole client area, so erasing is skipped.
        return 1;
    case WM_PAINT:
        if (state)
            Paint(picker, *state);
        else
            ValidateRect(picker, nullptr);
        return 0;
    default:
        return DefControlProc(picker, message, wParam, lParam);
    }
}

} // namespace

IMPLEMENT_DYNAMIC(CDateTimeCtrl, CWnd)

BOOL SystemTimeToOleDate(const SYSTEMTIME& time, DATE& date)
{
    if (!ValidTime(time))
        return FALSE;
    // Days count from 30 December 1899. For example, 1 January 1900 12:00 gives 2 + 0.5 = 2.5, and
    // 29 December 1899 06:00 gives -1 - 0.25 = -1.25.
    int64_t days = DaysFromCivil(time.wYear, time.wMonth, time.wDay) - DaysFromCivil(1899, 12, 30);
    double fraction =
        ((time.wHour * 60.0 + time.wMinute) * 60.0 + time.wSecond + time.wMilliseconds / 1000.0) / 86400.0;
    // Before 30 December 1899 the day counts down and the time of day still counts up.
    date = days >= 0 ? double(days) + fraction : double(days) - fraction;
    return TRUE;
}

BOOL OleDateToSystemTimeOf(DATE date, SYSTEMTIME& time)
{
    // Non-finite values and values outside these bounds are refused before conversion.
    if (!std::isfinite(date) || date < -657434.0 || date >= 2958466.0)
        return FALSE;
    double whole = std::trunc(date);
    // trunc goes toward zero and the fraction is taken as positive, so -1.25 gives day -1 and 0.25
    // × 86400000 = 21600000 ms, which is 06:00 on 29 December 1899, the inverse of
    // SystemTimeToOleDate.
    int64_t ms = std::llround(std::fabs(date - whole) * 86400000.0);
    // Rounding can reach a full day (86400000 ms); that is capped at 23:59:59.999 instead of
    // rolling into the next day.
    ms = std::min<int64_t>(ms, 86399999);
    SCivilDate civil = CivilFromDays(int64_t(whole) + DaysFromCivil(1899, 12, 30));
    time = SYSTEMTIME{WORD(civil.year),     WORD(civil.month),  0,
                      WORD(civil.day),      WORD(ms / 3600000), WORD(ms / 60000 % 60),
                      WORD(ms / 1000 % 60), WORD(ms % 1000)};
    SetDayOfWeek(time);
    // A date that converts to a year below 100 or above 9999 is refused here.
    return ValidTime(time);
}

// Goes through the SYSTEMTIME overload. No value gives a null COleDateTime and TRUE. An error or
// an unconvertible time gives an invalid status and FALSE.
BOOL CDateTimeCtrl::GetTime(COleDateTime& time) const
{
    SYSTEMTIME st{};
    DWORD answer = GetTime(&st);
    if (answer == GDT_NONE) {
        time.SetStatus(COleDateTime::null);
        return TRUE;
    }
    DATE date = 0;
    if (answer != GDT_VALID || !SystemTimeToOleDate(st, date)) {
        time.SetStatus(COleDateTime::invalid);
        return FALSE;
    }
    time = COleDateTime(date);
    return TRUE;
}

// A null COleDateTime passes a null SYSTEMTIME pointer to the other overload. An invalid status or
// a DATE that cannot convert returns FALSE without reaching the control.
BOOL CDateTimeCtrl::SetTime(const COleDateTime& time)
{
    if (time.GetStatus() == COleDateTime::null)
        return SetTime(static_cast<const SYSTEMTIME*>(nullptr));
    SYSTEMTIME st{};
    if (time.GetStatus() != COleDateTime::valid || !OleDateToSystemTimeOf(time.m_dt, st))
        return FALSE;
    return SetTime(&st);
}

namespace qxui {

// The class redraws on any resize because the drop button follows the right edge.
void RegisterDateTimeClass()
{
    RegisterSystemClass(DATETIMEPICK_CLASSA, DateTimeProc, EWindowKind::Plain,
                        CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

} // namespace qxui
