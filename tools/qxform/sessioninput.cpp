// The session lines that act as a user on the run view's window: mouse and drops at points of an
// element, its tooltip, the focus and commands, through the view's own routing.
#include "session.h"

#include "hyperrunview.h"

#include "model/ctrl/hyperctrl.h"
#include "model/object/hyperob.h"
#include "model/services/viewpasses.h"
#include "model/viewob.h"

#include "ui/commctrl.h"
#include "ui/oledrop.h"
#include "ui/winuser.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <iterator>

namespace qxform {

namespace {

// Accepts decimal, or hex after a leading "0x" or "0X" with at least one more character, and only
// when the digits fill the whole text and the value lies in [low, high]. So "0x1F" gives 31, while
// "12a" fails because parsing stops before the end.
bool ReadInt(const std::string& text, long long low, long long high, long long& value)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
    return error == std::errc() && end == last && first != last && value >= low && value <= high;
}

} // namespace

// Returns false for any first word outside its list, so another handler can take the line. It also
// returns false for a click meant for the stage. Every usage error throws SBadLine through bad,
// and words must hold at least one word.
bool CSession::RunViewInputLine(const std::vector<std::string>& words, int number,
                                const std::function<std::string(size_t)>& textAfter)
{
    const std::string& command = words[0];
    static const char* const kCommands[] = {"down",  "up",      "move",  "drop",    "tip",
                                            "focus", "command", "click", "dblclick"};
    if (std::find_if(std::begin(kCommands), std::end(kCommands),
                     [&command](const char* c) { return command == c; }) == std::end(kCommands))
        return false;
    // bad always throws, so no statement after a call to it runs.
    auto bad = [number](const std::string& what) { throw SBadLine{number, what}; };
    auto* view = dynamic_cast<CHyperRunView*>(&View());
    const bool clicks = command == "click" || command == "dblclick";
    // The other commands need the run view's live window, so without it they fail here rather than
    // returning false.
    if (view == nullptr || view->m_hWnd == nullptr) {
        // Clicks on control windows work on the stage too.
        if (clicks)
            return false;
        bad(command + " needs the run view (--engine)");
    }
    if (!m_started)
        bad(command + " needs start first");

    if (command == "focus") {
        if (words.size() != 1)
            bad("usage: focus");
        const HWND focus = ::GetFocus();
        std::string name = "none";
        if (focus == view->m_hWnd) {
            name = "view";
        } else if (focus != nullptr) {
            // Walks from the focused window up its parents and stops at the view. The first window
            // whose control ID maps to an object names it; if none does, "none" is printed.
            for (HWND window = focus; window != nullptr && window != view->m_hWnd;
                 window = ::GetParent(window)) {
                if (CHyperOb* object = FindControlObject(*view, UINT(::GetDlgCtrlID(window)))) {
                    name = std::string(object->m_name);
                    break;
                }
            }
        }
        Print("focus " + name);
        return true;
    }
    if (command == "command") {
        long long id = 0;
        // The ID goes out in WPARAM with a zero high word and a zero LPARAM.
        if (words.size() != 2 || !ReadInt(words[1], 0, 0xFFFF, id))
            bad("usage: command ID (0 to 0xFFFF)");
        view->SendMessage(WM_COMMAND, WPARAM(id), 0);
        return true;
    }

    // OBJ X Y: a point of the element in logical units from its top-left corner (a click's
    // default: the centre).
    if (words.size() < (clicks ? 2u : 4u) || (clicks && words.size() == 3))
        bad("usage: " + command + " OBJ X Y ...");
    CHyperBaseOb* part = FindPart(words[1].c_str());
    if (part == nullptr)
        bad("no object is named " + words[1]);
    auto* object = dynamic_cast<CHyperOb*>(part);
    // A part that is not a form object may only be the page. In that case object stays null and
    // the point is relative to the page's top-left.
    if (object == nullptr && part != view->GetPageObject())
        bad(words[1] + " is neither a form object nor the page");
    // A control window takes its own clicks on the stage's way.
    if (clicks && object != nullptr && !WindowsOf(object).empty())
        return false;
    long long x = 0, y = 0;
    // Only a click given just OBJ uses the centre; three words were already rejected. For example,
    // a rect 20..140 wide gives x = 60. The page uses its scroll width and height.
    if (words.size() == 2) {
        const CRect place = object != nullptr ? object->EnsureTransform()->m_rect
                                              : CRect(0, 0, view->GetPageObject()->m_scrollWidth,
                                                      view->GetPageObject()->m_scrollHeight);
        x = place.Width() / 2;
        y = place.Height() / 2;
    } else if (!ReadInt(words[2], -0x8000, 0x7FFF, x) || !ReadInt(words[3], -0x8000, 0x7FFF, y)) {
        bad("X and Y are numbers from -32768 to 32767");
    }
    POINT at{LONG(x), LONG(y)};
    if (object != nullptr) {
        const CRect place = object->EnsureTransform()->m_rect;
        at.x += place.left;
        at.y += place.top;
    }
    // The point is turned into device units and then moved by the scroll position to give client
    // coordinates. For example, device x 35 with scroll x 10 gives client x 25.
    view->LPtoDP(&at);
    const POINT scroll = view->GetDeviceScrollPosition();
    const CPoint client(at.x - scroll.x, at.y - scroll.y);
    const LPARAM point = MAKELPARAM(client.x, client.y);

    if (command == "tip") {
        if (words.size() != 4)
            bad("usage: tip OBJ X Y");
        TOOLINFOA info{};
        info.cbSize = sizeof info;
        std::string text;
        // The view's text is only asked for when the hit test finds a tool or tooltip text is
        // already set; otherwise "tip " is printed with nothing after it.
        if (view->OnToolHitTest(client, &info) != -1 || view->GetToolTipText().GetLength() > 0) {
            // As the tooltip asks for the text of the view's tool.
            NMTTDISPINFOA request{};
            request.hdr.code = TTN_NEEDTEXTA;
            request.hdr.idFrom = UINT_PTR(view->m_hWnd);
            request.uFlags = TTF_IDISHWND;
            view->SendMessage(WM_NOTIFY, 0, LPARAM(&request));
            // strnlen keeps the copy inside szText even when the text has no terminator.
            text.assign(request.szText, strnlen(request.szText, sizeof request.szText));
        }
        Print("tip " + text);
        return true;
    }
    if (command == "drop") {
        size_t last = 3;
        DWORD keys = MK_LBUTTON;
        // An optional "ctrl" as the fifth word adds MK_CONTROL, and the dropped text then starts
        // after it rather than after Y.
        if (words.size() > 4 && words[4] == "ctrl") {
            keys |= MK_CONTROL;
            last = 4;
        }
        const std::string text = textAfter(last);
        auto* source = new COleDataSource;
        // The size includes the terminating null that CF_TEXT expects.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
        std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
        GlobalUnlock(block);
        source->CacheGlobalData(CF_TEXT, block);
        COleDataObject data;
        data.Attach(source, TRUE);
        // The calls follow the OLE order of enter, over, then drop. A DROPEFFECT_NONE stops the
        // sequence, and 0 is printed unless the drop succeeded.
        DROPEFFECT effect = view->OnDragEnter(&data, keys, client);
        if (effect != DROPEFFECT_NONE)
            effect = view->OnDragOver(&data, keys, client);
        const BOOL dropped = effect != DROPEFFECT_NONE && view->OnDrop(&data, effect, client);
        Print("drop " + std::to_string(dropped ? effect : 0));
        return true;
    }
    // "right" is only read as a fifth word, and move, click and dblclick refuse it.
    const bool right = words.size() == 5 && words[4] == "right";
    if (words.size() != 4 && !right && !(clicks && words.size() == 2))
        bad("usage: " + command + " OBJ X Y" + (command == "move" || clicks ? "" : " [right]"));
    if (command == "move" || clicks) {
        if (right)
            bad("usage: " + command + " OBJ X Y");
    }
    // The button-down messages carry that button's key state, while up carries 0 because the
    // button has been let go.
    if (command == "down")
        view->SendMessage(right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, right ? MK_RBUTTON : MK_LBUTTON, point);
    else if (command == "up")
        view->SendMessage(right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, point);
    else if (command == "move")
        view->SendMessage(WM_MOUSEMOVE, 0, point);
    else if (command == "click") {
        // A click is a down followed by an up at the same client point.
        view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, point);
        view->SendMessage(WM_LBUTTONUP, 0, point);
    } else {
        // A double click sends only the DBLCLK message, with no down/up pair before it.
        view->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, point);
    }
    return true;
}

} // namespace qxform
