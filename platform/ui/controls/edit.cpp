// The edit control over a QLineEdit (single line) or a QPlainTextEdit (ES_MULTILINE). Qt does
// the editing: keys, characters and mouse input reach it as Qt events only through this
// procedure (so a subclass can filter them), and the limit, read-only state, number-only and
// case styles are this procedure's. Positions are in characters (UTF-16 units).
#include "ui/controls/controlstate.h"
#include "ui/qtbridge.h"

#include "base/textconv.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <cstring>
#include <limits>

using namespace qxui;

namespace {

// What the user may type into a new edit control (Win32's figure); EM_LIMITTEXT 0 lifts it to
// the most each kind holds. Text set by the program is never cut.
constexpr UINT kDefaultLimit = 30000;
constexpr UINT kMostSingle = 0x7FFFFFFE;
constexpr UINT kMostMultiline = 0xFFFFFFFF;

class CEditState : public CControlState
{
public:
    UINT limit = kDefaultLimit;
    bool modified = false;
    WPARAM passwordChar = '*';
};

const QString kBreak = QStringLiteral("\r\n");

// Win32's form of a multiline edit's text: each line break (CR LF, or a lone CR or LF as a
// program may give it) is CR LF.
QString Win32Breaks(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            out += kBreak;
        } else {
            out += c;
        }
    }
    return out;
}

// One view over the two Qt editors, in Win32's terms: a multiline edit's line breaks are CR LF
// and count two positions, where Qt's document has one separator between its blocks.
struct SEditor
{
    QLineEdit* line = nullptr;
    QPlainTextEdit* multi = nullptr;

    explicit SEditor(HWND edit) : line(WidgetAs<QLineEdit>(edit)), multi(WidgetAs<QPlainTextEdit>(edit)) {}
    explicit operator bool() const { return line || multi; }

    QTextDocument* Document() const { return multi ? multi->document() : nullptr; }

    // The Win32 position of a position in Qt's document: one more for each break before it.
    int FromQt(int position) const
    {
        return multi ? position + Document()->findBlock(position).blockNumber() : position;
    }
    // Qt's position of a Win32 position; one between the CR and the LF of a break, or past the
    // end of a line, is the line's end.
    int ToQt(int position) const
    {
        if (!multi)
            return position;
        QTextDocument* document = Document();
        // The last line that starts at or before the position (line n starts n breaks later
        // than its block does).
        int low = 0, high = document->blockCount() - 1;
        while (low < high) {
            int middle = (low + high + 1) / 2;
            if (document->findBlockByNumber(middle).position() + middle <= position)
                low = middle;
            else
                high = middle - 1;
        }
        QTextBlock block = document->findBlockByNumber(low);
        return block.position() + std::clamp(position - (block.position() + low), 0, block.length() - 1);
    }
    // The Win32 position where a line starts.
    int LineStart(const QTextBlock& block) const { return block.position() + block.blockNumber(); }

    QString Text() const
    {
        if (line)
            return line->text();
        if (!multi)
            return QString();
        // The raw text: toPlainText() would also turn no-break spaces into spaces.
        QString text = Document()->toRawText();
        return text.replace(QChar::ParagraphSeparator, kBreak);
    }
    int Length() const
    {
        if (line)
            return int(line->text().size());
        return multi ? Document()->characterCount() - 1 + Document()->blockCount() - 1 : 0;
    }
    // Takes Win32's text (for a multiline edit: with CR LF breaks).
    void SetText(const QString& text)
    {
        if (line) {
            line->setText(text);
        } else if (multi) {
            FitWrap(text, true);
            multi->setPlainText(QtBreaks(text));
        }
    }
    void Selection(int& start, int& end) const
    {
        if (line) {
            if (line->hasSelectedText()) {
                start = line->selectionStart();
                end = start + int(line->selectedText().size());
            } else {
                start = end = line->cursorPosition();
            }
        } else if (multi) {
            QTextCursor cursor = multi->textCursor();
            start = FromQt(cursor.selectionStart());
            end = FromQt(cursor.selectionEnd());
        } else {
            start = end = 0;
        }
    }
    int Caret() const
    {
        return line ? line->cursorPosition() : multi ? FromQt(multi->textCursor().position()) : 0;
    }
    // Selects from `anchor` to `caret` (the caret ends there).
    void Select(int anchor, int caret)
    {
        if (line) {
            line->setSelection(anchor, caret - anchor);
        } else if (multi) {
            QTextCursor cursor = multi->textCursor();
            cursor.setPosition(ToQt(anchor));
            cursor.setPosition(ToQt(caret), QTextCursor::KeepAnchor);
            multi->setTextCursor(cursor);
        }
    }
    // Puts Win32's text in place of the selection.
    void Replace(const QString& text)
    {
        if (line) {
            line->insert(text);
        } else if (multi) {
            FitWrap(text, false);
            multi->insertPlainText(QtBreaks(text));
        }
    }
    bool CanUndo() const
    {
        return line ? line->isUndoAvailable() : multi && multi->document()->isUndoAvailable();
    }
    void Undo()
    {
        if (line)
            line->undo();
        else if (multi)
            multi->undo();
    }
    void SetReadOnly(bool readOnly)
    {
        if (line)
            line->setReadOnly(readOnly);
        else if (multi)
            multi->setReadOnly(readOnly);
    }

private:
    // Qt looks for where to break a line up to the next word boundary, from each line's start:
    // a run without one (a megabyte of digits) costs its length once for every line it fills.
    // Text with such a run is broken anywhere, as Win32 breaks a word longer than a line; text
    // set anew is looked at afresh.
    void FitWrap(const QString& text, bool fresh)
    {
        constexpr qsizetype kLongestWord = 2000;
        qsizetype run = 0, longest = 0;
        for (QChar c : text) {
            run = c.isSpace() ? 0 : run + 1;
            longest = std::max(longest, run);
        }
        QTextOption::WrapMode mode = multi->wordWrapMode();
        if (longest > kLongestWord)
            mode = QTextOption::WrapAnywhere;
        else if (fresh)
            mode = QTextOption::WrapAtWordBoundaryOrAnywhere;
        if (mode != multi->wordWrapMode())
            multi->setWordWrapMode(mode);
    }
    static QString QtBreaks(const QString& text)
    {
        QString out = text;
        out.replace(kBreak, QStringLiteral("\n"));
        out.replace(u'\r', u'\n');
        return out;
    }
};

bool IsMultiline(HWND edit)
{
    return StyleOf(edit) & ES_MULTILINE;
}

// The edit inside a combo box hands some keys to the combo.
HWND OwningCombo(HWND edit)
{
    HWND parent = GetParent(edit);
    WindowPtr window = LookupWindow(parent);
    return window && KindOf(window) == EWindowKind::ComboBox && IdOf(edit) == IDC_COMBO_EDIT ? parent
                                                                                             : nullptr;
}

// Tells the parent that the text changed by the user's hand (or by EM_REPLACESEL, WM_SETTEXT).
void TextChanged(HWND edit)
{
    if (CEditState* state = StateOf<CEditState>(edit))
        state->modified = true;
    NotifyParent(edit, EN_UPDATE);
    NotifyParent(edit, EN_CHANGE);
}

void SyncRecordText(HWND edit, const SEditor& editor)
{
    WindowPtr window = LookupWindow(edit);
    if (!window)
        return;
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    window->text = editor.Text().toStdString();
}

// Runs a change through Qt and tells the parent when the text moved.
template <class F> void Edit(HWND edit, F change)
{
    SEditor editor(edit);
    if (!editor)
        return;
    QString before = editor.Text();
    change(editor);
    if (editor.Text() != before) {
        SyncRecordText(edit, editor);
        TextChanged(edit);
    }
}

// Inserts text in place of the selection, as much as the limit lets in (counted as Win32 does:
// a line break is two characters). What the limit cuts is told to the parent, and the user who
// typed it hears it refused.
bool InsertLimited(HWND edit, QString text, bool typed = false)
{
    SEditor editor(edit);
    CEditState* state = StateOf<CEditState>(edit);
    if (!editor || !state)
        return false;
    if (editor.multi)
        text = Win32Breaks(text);
    int start, end;
    editor.Selection(start, end);
    qsizetype room = qsizetype(state->limit) - (editor.Length() - (end - start));
    bool cut = false;
    if (room < text.size()) {
        qsizetype keep = std::max<qsizetype>(0, room);
        // Never half a line break, nor half a character.
        if (keep > 0 &&
            ((text.at(keep - 1) == u'\r' && text.at(keep) == u'\n') || text.at(keep - 1).isHighSurrogate()))
            --keep;
        text.truncate(keep);
        cut = true;
    }
    if (!text.isEmpty() || start != end)
        Edit(edit, [&](SEditor& e) { e.Replace(text); });
    if (cut) {
        if (typed)
            MessageBeep(0);
        NotifyParent(edit, EN_MAXTEXT);
    }
    return !cut;
}

void ApplyStyle(HWND edit)
{
    DWORD style = StyleOf(edit);
    SEditor editor(edit);
    editor.SetReadOnly(style & ES_READONLY);
    Qt::Alignment align = (style & ES_RIGHT)    ? Qt::AlignRight
                          : (style & ES_CENTER) ? Qt::AlignHCenter
                                                : Qt::AlignLeft;
    if (editor.line) {
        editor.line->setAlignment(align | Qt::AlignVCenter);
        editor.line->setEchoMode((style & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
    }
    if (editor.multi) {
        // Win32 wraps a multiline edit's lines at its width unless it scrolls sideways.
        bool wrap = !(style & (ES_AUTOHSCROLL | WS_HSCROLL));
        editor.multi->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    }
}

LRESULT OnChar(HWND edit, WPARAM wParam, LPARAM lParam)
{
    DWORD style = StyleOf(edit);
    char16_t unit = char16_t(wParam);
    if (unit == 0x08) {
        if (style & ES_READONLY)
            return 0;
        Edit(edit, [&](SEditor&) { ReplayToWidget(edit, WM_CHAR, wParam, lParam); });
        return 0;
    }
    if (unit == 0x0D) {
        if ((style & ES_MULTILINE) && (style & ES_WANTRETURN) && !(style & ES_READONLY))
            InsertLimited(edit, kBreak, true);
        return 0;
    }
    if (unit < 0x20)
        return 0;
    if (style & ES_READONLY) {
        MessageBeep(0);
        return 0;
    }
    QString text = QString(QChar(unit));
    if ((style & ES_NUMBER) && !text.at(0).isDigit()) {
        MessageBeep(0);
        return 0;
    }
    if (style & ES_UPPERCASE)
        text = text.toUpper();
    else if (style & ES_LOWERCASE)
        text = text.toLower();
    InsertLimited(edit, text, true);
    return 0;
}

LRESULT OnKeyDown(HWND edit, WPARAM wParam, LPARAM lParam)
{
    if (HWND combo = OwningCombo(edit)) {
        if (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_F4 || wParam == VK_PRIOR ||
            wParam == VK_NEXT)
            return SendMessageA(combo, WM_KEYDOWN, wParam, lParam);
    }
    bool control = GetKeyState(VK_CONTROL) < 0;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    if (control && wParam == 'C')
        return SendMessageA(edit, WM_COPY, 0, 0);
    if ((control && wParam == 'X') || (shift && wParam == VK_DELETE))
        return SendMessageA(edit, WM_CUT, 0, 0);
    if ((control && wParam == 'V') || (shift && wParam == VK_INSERT))
        return SendMessageA(edit, WM_PASTE, 0, 0);
    if (control && wParam == 'Z')
        return SendMessageA(edit, WM_UNDO, 0, 0);
    if (control && wParam == 'A') {
        SendMessageA(edit, EM_SETSEL, 0, -1);
        return 0;
    }
    // Character keys make WM_CHAR; the others move the caret or delete, as Qt does them.
    if (wParam == VK_BACK || wParam == VK_RETURN || wParam == VK_TAB || wParam == VK_ESCAPE)
        return 0;
    if ((wParam >= '0' && wParam <= 'Z') || wParam == VK_SPACE || wParam == 0xDE)
        return 0;
    if (wParam == VK_DELETE && (StyleOf(edit) & ES_READONLY))
        return 0;
    Edit(edit, [&](SEditor&) { ReplayToWidget(edit, WM_KEYDOWN, wParam, lParam); });
    return 0;
}

int LineCount(const SEditor& editor)
{
    return editor.multi ? editor.multi->document()->blockCount() : 1;
}

QTextBlock BlockAt(const SEditor& editor, int line)
{
    return editor.multi ? editor.multi->document()->findBlockByNumber(line) : QTextBlock();
}

LRESULT EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE: {
        StateOf<CEditState>(edit);
        LRESULT result = DefWindowProcA(edit, message, wParam, lParam);
        SEditor editor(edit);
        // The limit is this procedure's, and holds typing only.
        if (editor.line)
            editor.line->setMaxLength(std::numeric_limits<int>::max());
        ApplyStyle(edit);
        editor.SetText(QString::fromStdString(TextOf(edit)));
        if (editor.multi)
            SyncRecordText(edit, editor);
        return result;
    }
    case WM_STYLECHANGED:
        ApplyStyle(edit);
        return 0;
    case WM_SETTEXT: {
        SEditor editor(edit);
        LRESULT result = DefWindowProcA(edit, message, wParam, lParam);
        QString text = QString::fromUtf8(lParam ? reinterpret_cast<LPCSTR>(lParam) : "");
        if (editor.multi)
            text = Win32Breaks(text);
        if (editor && editor.Text() != text)
            editor.SetText(text);
        if (editor.multi)
            SyncRecordText(edit, editor);
        if (editor.line)
            editor.line->setCursorPosition(0);
        if (CEditState* state = StateOf<CEditState>(edit))
            state->modified = false;
        if (!IsMultiline(edit)) {
            NotifyParent(edit, EN_UPDATE);
            NotifyParent(edit, EN_CHANGE);
        }
        return result;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        SEditor editor(edit);
        if (editor)
            SyncRecordText(edit, editor);
        return DefWindowProcA(edit, message, wParam, lParam);
    }
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        if (IsMultiline(edit)) {
            const MSG* msg = reinterpret_cast<const MSG*>(lParam);
            bool enterWithoutWantReturn = msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN &&
                                          !(StyleOf(edit) & ES_WANTRETURN);
            bool tabOrEscape =
                msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_TAB || msg->wParam == VK_ESCAPE);
            if (!enterWithoutWantReturn && !tabOrEscape)
                code |= DLGC_WANTALLKEYS;
        }
        return code;
    }
    case EM_GETSEL: {
        int start = 0, end = 0;
        SEditor(edit).Selection(start, end);
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = DWORD(start);
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = DWORD(end);
        return (start > 0xFFFF || end > 0xFFFF) ? -1 : MAKELRESULT(start, end);
    }
    case EM_SETSEL: {
        SEditor editor(edit);
        if (!editor)
            return 0;
        int length = editor.Length();
        int start = int(wParam);
        int end = int(lParam);
        if (start == -1) {
            // Only the selection goes; the caret stays.
            int s, e;
            editor.Selection(s, e);
            editor.Select(e, e);
            return 0;
        }
        if (end < 0 || end > length)
            end = length;
        if (start < 0 || start > length)
            start = length;
        editor.Select(start, end);
        return 0;
    }
    case EM_REPLACESEL:
        InsertLimited(edit, QString::fromUtf8(lParam ? reinterpret_cast<LPCSTR>(lParam) : ""));
        return 0;
    case EM_LIMITTEXT: {
        if (CEditState* state = StateOf<CEditState>(edit))
            state->limit = wParam ? UINT(wParam) : (IsMultiline(edit) ? kMostMultiline : kMostSingle);
        return 0;
    }
    case EM_GETLIMITTEXT: {
        CEditState* state = StateOf<CEditState>(edit);
        return state ? LRESULT(state->limit) : 0;
    }
    case EM_GETMODIFY: {
        CEditState* state = StateOf<CEditState>(edit);
        return state && state->modified;
    }
    case EM_SETMODIFY:
        if (CEditState* state = StateOf<CEditState>(edit))
            state->modified = wParam != 0;
        return 0;
    case EM_SETREADONLY: {
        DWORD style = StyleOf(edit);
        SetWindowLongA(edit, GWL_STYLE, LONG(wParam ? (style | ES_READONLY) : (style & ~DWORD(ES_READONLY))));
        ApplyStyle(edit);
        return TRUE;
    }
    case EM_SETPASSWORDCHAR:
        if (CEditState* state = StateOf<CEditState>(edit))
            state->passwordChar = wParam;
        {
            DWORD style = StyleOf(edit);
            SetWindowLongA(edit, GWL_STYLE,
                           LONG(wParam ? (style | ES_PASSWORD) : (style & ~DWORD(ES_PASSWORD))));
            ApplyStyle(edit);
        }
        return 0;
    case EM_GETPASSWORDCHAR: {
        CEditState* state = StateOf<CEditState>(edit);
        return (StyleOf(edit) & ES_PASSWORD) && state ? LRESULT(state->passwordChar) : 0;
    }
    case EM_CANUNDO:
        return SEditor(edit).CanUndo();
    case EM_UNDO:
    case WM_UNDO:
        Edit(edit, [](SEditor& e) { e.Undo(); });
        return TRUE;
    case EM_EMPTYUNDOBUFFER: {
        SEditor editor(edit);
        if (editor.line)
            editor.line->setText(editor.line->text());
        else if (editor.multi)
            editor.multi->document()->clearUndoRedoStacks();
        return 0;
    }
    case EM_SCROLLCARET: {
        SEditor editor(edit);
        if (editor.multi)
            editor.multi->ensureCursorVisible();
        return TRUE;
    }
    case EM_GETLINECOUNT:
        return LineCount(SEditor(edit));
    case EM_LINEINDEX: {
        SEditor editor(edit);
        if (!editor.multi)
            return int(wParam) == 0 || int(wParam) == -1 ? 0 : -1;
        // -1: the line of the caret.
        QTextBlock block = int(wParam) == -1 ? editor.Document()->findBlock(editor.ToQt(editor.Caret()))
                                             : BlockAt(editor, int(wParam));
        return block.isValid() ? editor.LineStart(block) : -1;
    }
    case EM_LINEFROMCHAR: {
        SEditor editor(edit);
        if (!editor.multi)
            return 0;
        int position = int(wParam);
        if (position == -1) {
            // The line where the selection starts (the caret's, when nothing is selected).
            int end;
            editor.Selection(position, end);
        }
        return editor.Document()->findBlock(editor.ToQt(position)).blockNumber();
    }
    case EM_LINELENGTH: {
        SEditor editor(edit);
        if (!editor.multi)
            return editor.Length();
        QTextDocument* document = editor.Document();
        if (int(wParam) == -1) {
            // What the selection leaves of the lines it touches.
            int start, end;
            editor.Selection(start, end);
            int from = editor.ToQt(start), to = editor.ToQt(end);
            QTextBlock first = document->findBlock(from), last = document->findBlock(to);
            return (from - first.position()) + (last.position() + last.length() - 1 - to);
        }
        return document->findBlock(editor.ToQt(int(wParam))).length() - 1;
    }
    case EM_GETLINE: {
        // The line's text without its break, as much as the size in the buffer's first WORD
        // allows (a single-line edit has one line), not terminated.
        SEditor editor(edit);
        auto* buffer = reinterpret_cast<char*>(lParam);
        if (!buffer)
            return 0;
        WORD size;
        std::memcpy(&size, buffer, sizeof size);
        QString text;
        if (editor.multi) {
            QTextBlock block = BlockAt(editor, int(wParam));
            if (!block.isValid())
                return 0;
            text = block.text();
        } else {
            text = editor.Text();
        }
        std::string utf8 = text.toStdString();
        size_t count = Utf8CutLength(utf8, size);
        std::memcpy(buffer, utf8.data(), count);
        return LRESULT(count);
    }
    case WM_CUT:
        if (StyleOf(edit) & ES_READONLY)
            return 0;
        SendMessageA(edit, WM_COPY, 0, 0);
        SendMessageA(edit, WM_CLEAR, 0, 0);
        return 0;
    case WM_COPY: {
        SEditor editor(edit);
        int start, end;
        editor.Selection(start, end);
        // The clipboard is the desktop's, whose lines end in LF.
        if (end > start && !(StyleOf(edit) & ES_PASSWORD))
            QGuiApplication::clipboard()->setText(
                editor.Text().mid(start, end - start).replace(kBreak, QStringLiteral("\n")));
        return 0;
    }
    case WM_PASTE:
        if (!(StyleOf(edit) & ES_READONLY)) {
            QString text = QGuiApplication::clipboard()->text();
            if (!IsMultiline(edit))
                text = text.section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('\r'));
            InsertLimited(edit, text);
        }
        return 0;
    case WM_CLEAR:
        if (!(StyleOf(edit) & ES_READONLY))
            Edit(edit, [](SEditor& e) { e.Replace(QString()); });
        return 0;
    case WM_CHAR:
        return OnChar(edit, wParam, lParam);
    case WM_KEYDOWN:
        return OnKeyDown(edit, wParam, lParam);
    case WM_LBUTTONDOWN:
        if (GetFocus() != edit)
            SetFocus(edit);
        SetCapture(edit);
        ReplayToWidget(edit, message, wParam, lParam);
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == edit)
            ReleaseCapture();
        ReplayToWidget(edit, message, wParam, lParam);
        return 0;
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
        ReplayToWidget(edit, message, wParam, lParam);
        return 0;
    case WM_SETFOCUS:
        if (QWidget* widget = WidgetOf(edit))
            widget->setFocus(Qt::OtherFocusReason);
        NotifyParent(edit, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        NotifyParent(edit, EN_KILLFOCUS);
        return 0;
    default:
        return DefControlProc(edit, message, wParam, lParam);
    }
}

} // namespace

namespace qxui {

void RegisterEditClass()
{
    RegisterSystemClass(WC_EDITA, EditProc, EWindowKind::Edit, CS_DBLCLKS | CS_PARENTDC,
                        LoadCursorA(nullptr, IDC_IBEAM), nullptr);
}

} // namespace qxui
