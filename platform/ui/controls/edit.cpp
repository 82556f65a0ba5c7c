// The edit control over a QLineEdit (single line) or a QPlainTextEdit (ES_MULTILINE). Qt does
// the editing: keys, characters and mouse input reach it as Qt events only through this
// procedure (so a subclass can filter them), and the limit, read-only state, number-only and
// case styles are this procedure's. Positions are in characters (UTF-16 units).
#include "ui/controls/controlstate.h"
#include "ui/qtbridge.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <cstring>

using namespace qxui;

namespace {

constexpr UINT kDefaultLimitSingle = 0x7FFFFFFE;

class CEditState : public CControlState
{
public:
    UINT limit = kDefaultLimitSingle;
    bool modified = false;
    WPARAM passwordChar = '*';
};

// One view over the two Qt editors.
struct SEditor
{
    QLineEdit* line = nullptr;
    QPlainTextEdit* multi = nullptr;

    explicit SEditor(HWND edit) : line(WidgetAs<QLineEdit>(edit)), multi(WidgetAs<QPlainTextEdit>(edit)) {}
    explicit operator bool() const { return line || multi; }

    QString Text() const { return line ? line->text() : multi ? multi->toPlainText() : QString(); }
    void SetText(const QString& text)
    {
        if (line)
            line->setText(text);
        else if (multi)
            multi->setPlainText(text);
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
            start = cursor.selectionStart();
            end = cursor.selectionEnd();
        } else {
            start = end = 0;
        }
    }
    // Selects from `anchor` to `caret` (the caret ends there).
    void Select(int anchor, int caret)
    {
        if (line) {
            line->setSelection(anchor, caret - anchor);
        } else if (multi) {
            QTextCursor cursor = multi->textCursor();
            cursor.setPosition(anchor);
            cursor.setPosition(caret, QTextCursor::KeepAnchor);
            multi->setTextCursor(cursor);
        }
    }
    void Replace(const QString& text)
    {
        if (line)
            line->insert(text);
        else if (multi)
            multi->insertPlainText(text);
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

// Inserts text in place of the selection, as much as the limit lets in.
bool InsertLimited(HWND edit, QString text)
{
    SEditor editor(edit);
    CEditState* state = StateOf<CEditState>(edit);
    if (!editor || !state)
        return false;
    int start, end;
    editor.Selection(start, end);
    qsizetype room = qsizetype(state->limit) - (editor.Text().size() - (end - start));
    bool cut = false;
    if (room < text.size()) {
        text.truncate(std::max<qsizetype>(0, room));
        cut = true;
    }
    if (!text.isEmpty() || start != end)
        Edit(edit, [&](SEditor& e) { e.Replace(text); });
    if (cut)
        NotifyParent(edit, EN_MAXTEXT);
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
            InsertLimited(edit, QStringLiteral("\n"));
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
    InsertLimited(edit, text);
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
        if (CEditState* state = StateOf<CEditState>(edit))
            state->limit = IsMultiline(edit) ? 0xFFFFFFFF : kDefaultLimitSingle;
        LRESULT result = DefWindowProcA(edit, message, wParam, lParam);
        SEditor editor(edit);
        editor.SetText(QString::fromStdString(TextOf(edit)));
        ApplyStyle(edit);
        return result;
    }
    case WM_STYLECHANGED:
        ApplyStyle(edit);
        return 0;
    case WM_SETTEXT: {
        SEditor editor(edit);
        LRESULT result = DefWindowProcA(edit, message, wParam, lParam);
        QString text = QString::fromUtf8(lParam ? reinterpret_cast<LPCSTR>(lParam) : "");
        if (editor && editor.Text() != text)
            editor.SetText(text);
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
        int length = int(editor.Text().size());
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
            state->limit = wParam ? UINT(wParam) : (IsMultiline(edit) ? 0xFFFFFFFF : kDefaultLimitSingle);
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
        int line = int(wParam);
        if (line == -1) {
            int start, end;
            editor.Selection(start, end);
            return editor.multi ? editor.multi->document()->findBlock(start).position() : 0;
        }
        if (!editor.multi)
            return line == 0 ? 0 : -1;
        QTextBlock block = BlockAt(editor, line);
        return block.isValid() ? block.position() : -1;
    }
    case EM_LINEFROMCHAR: {
        SEditor editor(edit);
        if (!editor.multi)
            return 0;
        int position = int(wParam);
        if (position == -1) {
            int start, end;
            editor.Selection(start, end);
            position = start;
        }
        return editor.multi->document()->findBlock(position).blockNumber();
    }
    case EM_LINELENGTH: {
        SEditor editor(edit);
        if (!editor.multi)
            return editor.Text().size();
        return editor.multi->document()->findBlock(int(wParam)).length() - 1;
    }
    case EM_GETLINE: {
        SEditor editor(edit);
        auto* buffer = reinterpret_cast<char*>(lParam);
        if (!buffer)
            return 0;
        WORD size;
        std::memcpy(&size, buffer, sizeof size);
        QString text =
            editor.multi ? BlockAt(editor, int(wParam)).text() : (wParam == 0 ? editor.Text() : QString());
        std::string utf8 = text.toStdString();
        size_t count = std::min<size_t>(utf8.size(), size);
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
        if (end > start && !(StyleOf(edit) & ES_PASSWORD))
            QGuiApplication::clipboard()->setText(editor.Text().mid(start, end - start));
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
