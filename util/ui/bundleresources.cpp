// Reading the window resources of language bundles, and the module's resource handle.
#include "bundleresources.h"

#include "base64.h"
#include "language.h"
#include "resstring.h"
#include "xml.h"

#include "archive/collections.h"

#include "base/trace.h"
#include "ui/commctrl.h"
#include "ui/listview.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <strings.h>

// The library's own resources, one text per language (resources/*.xml, compiled in).
extern const char* const kLibraryResourcesENU;
// The French text of the library's resources; Load picks it when the module's language
// abbreviation is "FRA" and the English text otherwise.
extern const char* const kLibraryResourcesFRA;

namespace {

// 16 << 20 is 16,777,216 bytes; both the file's size and the text's length are checked against it
// before any parsing.
constexpr long kMaxBundleBytes = 16L << 20;
// Dialog and control positions are read within -32767..32767 and sizes within 0..32767, so each
// fits a signed 16-bit value.
constexpr int kMaxCoordinate = 32767;

// A name as a bundle writes it and the value it stands for; the tables are searched in order by
// LookUp.
struct SName
{
    const char* name;
    DWORD value;
};

// The window, extended, dialog and control style names share one table, so any of them is accepted
// in either the style or the exstyle attribute and simply ORs in its value.
const SName kStyleNames[] = {
    {"WS_OVERLAPPED", WS_OVERLAPPED},
    {"WS_POPUP", DWORD(WS_POPUP)},
    {"WS_CHILD", WS_CHILD},
    {"WS_MINIMIZE", WS_MINIMIZE},
    {"WS_VISIBLE", WS_VISIBLE},
    {"WS_DISABLED", WS_DISABLED},
    {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS},
    {"WS_CLIPCHILDREN", WS_CLIPCHILDREN},
    {"WS_MAXIMIZE", WS_MAXIMIZE},
    {"WS_CAPTION", WS_CAPTION},
    {"WS_BORDER", WS_BORDER},
    {"WS_DLGFRAME", WS_DLGFRAME},
    {"WS_VSCROLL", WS_VSCROLL},
    {"WS_HSCROLL", WS_HSCROLL},
    {"WS_SYSMENU", WS_SYSMENU},
    {"WS_THICKFRAME", WS_THICKFRAME},
    {"WS_GROUP", WS_GROUP},
    {"WS_TABSTOP", WS_TABSTOP},
    {"WS_MINIMIZEBOX", WS_MINIMIZEBOX},
    {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX},
    {"WS_OVERLAPPEDWINDOW", WS_OVERLAPPEDWINDOW},
    {"WS_POPUPWINDOW", DWORD(WS_POPUPWINDOW)},
    {"WS_EX_DLGMODALFRAME", WS_EX_DLGMODALFRAME},
    {"WS_EX_NOPARENTNOTIFY", WS_EX_NOPARENTNOTIFY},
    {"WS_EX_TOPMOST", WS_EX_TOPMOST},
    {"WS_EX_TRANSPARENT", WS_EX_TRANSPARENT},
    {"WS_EX_TOOLWINDOW", WS_EX_TOOLWINDOW},
    {"WS_EX_WINDOWEDGE", WS_EX_WINDOWEDGE},
    {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE},
    {"WS_EX_CONTEXTHELP", WS_EX_CONTEXTHELP},
    {"WS_EX_CONTROLPARENT", WS_EX_CONTROLPARENT},
    {"WS_EX_STATICEDGE", WS_EX_STATICEDGE},
    {"DS_ABSALIGN", DS_ABSALIGN},
    {"DS_SYSMODAL", DS_SYSMODAL},
    {"DS_LOCALEDIT", DS_LOCALEDIT},
    {"DS_SETFONT", DS_SETFONT},
    {"DS_MODALFRAME", DS_MODALFRAME},
    {"DS_NOIDLEMSG", DS_NOIDLEMSG},
    {"DS_SETFOREGROUND", DS_SETFOREGROUND},
    {"DS_3DLOOK", DS_3DLOOK},
    {"DS_FIXEDSYS", DS_FIXEDSYS},
    {"DS_CONTROL", DS_CONTROL},
    {"DS_CENTER", DS_CENTER},
    {"DS_CENTERMOUSE", DS_CENTERMOUSE},
    {"DS_CONTEXTHELP", DS_CONTEXTHELP},
    {"DS_SHELLFONT", DS_SHELLFONT},
    {"SS_LEFT", SS_LEFT},
    {"SS_CENTER", SS_CENTER},
    {"SS_RIGHT", SS_RIGHT},
    {"SS_ICON", SS_ICON},
    {"SS_BLACKRECT", SS_BLACKRECT},
    {"SS_GRAYRECT", SS_GRAYRECT},
    {"SS_WHITERECT", SS_WHITERECT},
    {"SS_BLACKFRAME", SS_BLACKFRAME},
    {"SS_GRAYFRAME", SS_GRAYFRAME},
    {"SS_WHITEFRAME", SS_WHITEFRAME},
    {"SS_SIMPLE", SS_SIMPLE},
    {"SS_LEFTNOWORDWRAP", SS_LEFTNOWORDWRAP},
    {"SS_OWNERDRAW", SS_OWNERDRAW},
    {"SS_BITMAP", SS_BITMAP},
    {"SS_ETCHEDHORZ", SS_ETCHEDHORZ},
    {"SS_ETCHEDVERT", SS_ETCHEDVERT},
    {"SS_ETCHEDFRAME", SS_ETCHEDFRAME},
    {"SS_NOPREFIX", SS_NOPREFIX},
    {"SS_NOTIFY", SS_NOTIFY},
    {"SS_CENTERIMAGE", SS_CENTERIMAGE},
    {"SS_SUNKEN", SS_SUNKEN},
    {"BS_PUSHBUTTON", BS_PUSHBUTTON},
    {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
    {"BS_CHECKBOX", BS_CHECKBOX},
    {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
    {"BS_RADIOBUTTON", BS_RADIOBUTTON},
    {"BS_3STATE", BS_3STATE},
    {"BS_AUTO3STATE", BS_AUTO3STATE},
    {"BS_GROUPBOX", BS_GROUPBOX},
    {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
    {"BS_OWNERDRAW", BS_OWNERDRAW},
    {"BS_LEFTTEXT", BS_LEFTTEXT},
    {"BS_ICON", BS_ICON},
    {"BS_BITMAP", BS_BITMAP},
    {"BS_LEFT", BS_LEFT},
    {"BS_RIGHT", BS_RIGHT},
    {"BS_CENTER", BS_CENTER},
    {"BS_TOP", BS_TOP},
    {"BS_BOTTOM", BS_BOTTOM},
    {"BS_VCENTER", BS_VCENTER},
    {"BS_PUSHLIKE", BS_PUSHLIKE},
    {"BS_MULTILINE", BS_MULTILINE},
    {"BS_NOTIFY", BS_NOTIFY},
    {"BS_FLAT", BS_FLAT},
    {"ES_LEFT", ES_LEFT},
    {"ES_CENTER", ES_CENTER},
    {"ES_RIGHT", ES_RIGHT},
    {"ES_MULTILINE", ES_MULTILINE},
    {"ES_UPPERCASE", ES_UPPERCASE},
    {"ES_LOWERCASE", ES_LOWERCASE},
    {"ES_PASSWORD", ES_PASSWORD},
    {"ES_AUTOVSCROLL", ES_AUTOVSCROLL},
    {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
    {"ES_NOHIDESEL", ES_NOHIDESEL},
    {"ES_OEMCONVERT", ES_OEMCONVERT},
    {"ES_READONLY", ES_READONLY},
    {"ES_WANTRETURN", ES_WANTRETURN},
    {"ES_NUMBER", ES_NUMBER},
    {"LBS_NOTIFY", LBS_NOTIFY},
    {"LBS_SORT", LBS_SORT},
    {"LBS_NOREDRAW", LBS_NOREDRAW},
    {"LBS_MULTIPLESEL", LBS_MULTIPLESEL},
    {"LBS_OWNERDRAWFIXED", LBS_OWNERDRAWFIXED},
    {"LBS_OWNERDRAWVARIABLE", LBS_OWNERDRAWVARIABLE},
    {"LBS_HASSTRINGS", LBS_HASSTRINGS},
    {"LBS_USETABSTOPS", LBS_USETABSTOPS},
    {"LBS_NOINTEGRALHEIGHT", LBS_NOINTEGRALHEIGHT},
    {"LBS_MULTICOLUMN", LBS_MULTICOLUMN},
    {"LBS_WANTKEYBOARDINPUT", LBS_WANTKEYBOARDINPUT},
    {"LBS_EXTENDEDSEL", LBS_EXTENDEDSEL},
    {"LBS_DISABLENOSCROLL", LBS_DISABLENOSCROLL},
    {"LBS_NODATA", LBS_NODATA},
    {"LBS_NOSEL", LBS_NOSEL},
    {"LBS_STANDARD", LBS_STANDARD},
    {"CBS_SIMPLE", CBS_SIMPLE},
    {"CBS_DROPDOWN", CBS_DROPDOWN},
    {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST},
    {"CBS_OWNERDRAWFIXED", CBS_OWNERDRAWFIXED},
    {"CBS_OWNERDRAWVARIABLE", CBS_OWNERDRAWVARIABLE},
    {"CBS_AUTOHSCROLL", CBS_AUTOHSCROLL},
    {"CBS_OEMCONVERT", CBS_OEMCONVERT},
    {"CBS_SORT", CBS_SORT},
    {"CBS_HASSTRINGS", CBS_HASSTRINGS},
    {"CBS_NOINTEGRALHEIGHT", CBS_NOINTEGRALHEIGHT},
    {"CBS_DISABLENOSCROLL", CBS_DISABLENOSCROLL},
    {"CBS_UPPERCASE", CBS_UPPERCASE},
    {"CBS_LOWERCASE", CBS_LOWERCASE},
    {"SBS_HORZ", SBS_HORZ},
    {"SBS_VERT", SBS_VERT},
    {"UDS_WRAP", UDS_WRAP},
    {"UDS_SETBUDDYINT", UDS_SETBUDDYINT},
    {"UDS_ALIGNRIGHT", UDS_ALIGNRIGHT},
    {"UDS_ALIGNLEFT", UDS_ALIGNLEFT},
    {"UDS_AUTOBUDDY", UDS_AUTOBUDDY},
    {"UDS_ARROWKEYS", UDS_ARROWKEYS},
    {"UDS_HORZ", UDS_HORZ},
    {"UDS_NOTHOUSANDS", UDS_NOTHOUSANDS},
    {"UDS_HOTTRACK", UDS_HOTTRACK},
    {"TBS_AUTOTICKS", TBS_AUTOTICKS},
    {"TBS_VERT", TBS_VERT},
    {"TBS_HORZ", TBS_HORZ},
    {"TBS_TOP", TBS_TOP},
    {"TBS_BOTTOM", TBS_BOTTOM},
    {"TBS_LEFT", TBS_LEFT},
    {"TBS_RIGHT", TBS_RIGHT},
    {"TBS_BOTH", TBS_BOTH},
    {"TBS_NOTICKS", TBS_NOTICKS},
    {"TBS_ENABLESELRANGE", TBS_ENABLESELRANGE},
    {"TBS_FIXEDLENGTH", TBS_FIXEDLENGTH},
    {"TBS_NOTHUMB", TBS_NOTHUMB},
    {"TBS_TOOLTIPS", TBS_TOOLTIPS},
    {"PBS_SMOOTH", PBS_SMOOTH},
    {"PBS_VERTICAL", PBS_VERTICAL},
    {"SBARS_SIZEGRIP", SBARS_SIZEGRIP},
    {"LVS_REPORT", LVS_REPORT},
    {"LVS_SHOWSELALWAYS", LVS_SHOWSELALWAYS},
};

// Menu item flags; a separator is written as its own element, so MF_SEPARATOR is set by the reader
// and not named here.
const SName kMenuFlagNames[] = {
    {"MF_GRAYED", MF_GRAYED},       {"MF_DISABLED", MF_DISABLED},
    {"MF_CHECKED", MF_CHECKED},     {"MF_MENUBARBREAK", MF_MENUBARBREAK},
    {"MF_MENUBREAK", MF_MENUBREAK}, {"MF_DEFAULT", MF_DEFAULT},
};

// Accelerator flags; FVIRTKEY also changes how a one-character key is read.
const SName kAccelFlagNames[] = {
    {"FVIRTKEY", FVIRTKEY}, {"FNOINVERT", FNOINVERT}, {"FSHIFT", FSHIFT},
    {"FCONTROL", FCONTROL}, {"FALT", FALT},
};

// Names a multi-character accelerator key may take; a single character is taken as it stands.
const SName kVirtualKeyNames[] = {
    {"VK_BACK", VK_BACK},     {"VK_TAB", VK_TAB},       {"VK_RETURN", VK_RETURN},
    {"VK_ESCAPE", VK_ESCAPE}, {"VK_SPACE", VK_SPACE},   {"VK_PRIOR", VK_PRIOR},
    {"VK_NEXT", VK_NEXT},     {"VK_END", VK_END},       {"VK_HOME", VK_HOME},
    {"VK_LEFT", VK_LEFT},     {"VK_UP", VK_UP},         {"VK_RIGHT", VK_RIGHT},
    {"VK_DOWN", VK_DOWN},     {"VK_INSERT", VK_INSERT}, {"VK_DELETE", VK_DELETE},
    {"VK_HELP", VK_HELP},     {"VK_F1", VK_F1},         {"VK_F2", VK_F2},
    {"VK_F3", VK_F3},         {"VK_F4", VK_F4},         {"VK_F5", VK_F5},
    {"VK_F6", VK_F6},         {"VK_F7", VK_F7},         {"VK_F8", VK_F8},
    {"VK_F9", VK_F9},         {"VK_F10", VK_F10},       {"VK_F11", VK_F11},
    {"VK_F12", VK_F12},       {"VK_ADD", VK_ADD},       {"VK_SUBTRACT", VK_SUBTRACT},
};

// Exact, case-sensitive match; the first entry with that name wins, and on no match the value is
// left as it was.
template <size_t N> bool LookUp(const SName (&table)[N], const std::string& name, DWORD& value)
{
    for (const SName& entry : table) {
        if (name == entry.name) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

// Strips spaces, tabs, CR and LF at both ends; an all-blank text gives the empty text, e.g. "
// 0x10\n" gives "0x10".
std::string Trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    size_t last = text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// A whole number, decimal or 0x hexadecimal, optionally negative, within [low, high].
bool ParseInteger(const std::string& source, long long low, long long high, long long& value)
{
    // Surrounding blanks are allowed; more than 24 characters are refused before conversion.
    std::string text = Trim(source);
    if (text.empty() || text.size() > 24)
        return false;
    errno = 0;
    char* end = nullptr;
    // Hexadecimal needs at least one character after "0x"; a bare "0x" goes the decimal way and
    // fails at the 'x', and "-0x10" fails the same way, so a negative number is decimal only.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    long long parsed =
        hex ? (long long)std::strtoull(text.c_str() + 2, &end, 16) : std::strtoll(text.c_str(), &end, 10);
    // errno was cleared first because the conversions set it only on overflow; *end catches
    // trailing characters such as "12px", and the range check then applies.
    if (errno || *end || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// Splits on '|', trims each piece and ORs in a table name or a number in 0..0xFFFFFFFF; empty
// pieces are skipped, so an empty text gives 0 and true, and "WS_CHILD | 0x10" gives WS_CHILD with
// 0x10. One bad piece returns false with the flags gathered so far.
template <size_t N> bool ParseFlags(const SName (&table)[N], const std::string& text, DWORD& flags)
{
    flags = 0;
    std::stringstream stream(text);
    std::string token;
    while (std::getline(stream, token, '|')) {
        token = Trim(token);
        if (token.empty())
            continue;
        DWORD value = 0;
        long long number = 0;
        if (LookUp(table, token, value))
            flags |= value;
        else if (ParseInteger(token, 0, 0xFFFFFFFFLL, number))
            flags |= DWORD(number);
        else
            return false;
    }
    return true;
}

// The reader of one bundle's sections; problems are collected, never thrown.
class CReader
{
public:
    // Keeps references only: the document and the output must outlive the reader, and what it
    // reads is added to the output, which it never clears.
    CReader(MarkupDocument& document, SBundleResources& out) : m_doc(document), m_out(out) {}

    // Each ReadSections starts again from the document's root, so the sections may stand in any
    // order in the bundle.
    void ReadAll()
    {
        ReadSections("dialogs", "dialog", &CReader::ReadDialog);
        ReadSections("menus", "menu", &CReader::ReadMenu);
        ReadSections("accelerators", "table", &CReader::ReadAccelerators);
        ReadSections("cursors", "cursor", &CReader::ReadCursor);
        ReadSections("bitmaps", "bitmap", &CReader::ReadBitmap);
        ReadSections("icons", "icon", &CReader::ReadIcon);
        ReadSections("toolbars", "toolbar", &CReader::ReadToolBar);
    }

private:
    using Reader = bool (CReader::*)(int element, UINT id, std::string& problem);

    // Attribute lookups on a child found by index, without moving the document's current position.
    CString Attr(int element, const char* name) const { return m_doc.GetAttributeValue(element, name); }
    std::string AttrText(int element, const char* name) const { return Attr(element, name).GetString(); }

    // With required false a missing or empty attribute returns true and leaves value at the
    // caller's default; with required true the empty text fails in ParseInteger. The problem
    // quotes at most 32 characters of the text.
    bool Number(int element, const char* name, long long low, long long high, long long& value,
                std::string& problem, bool required = true)
    {
        std::string text = AttrText(element, name);
        if (text.empty() && !required)
            return true;
        if (!ParseInteger(text, low, high, value)) {
            problem = std::string("bad ") + name + " \"" + text.substr(0, 32) + "\"";
            return false;
        }
        return true;
    }

    // Any characters are kept; only the byte length is bounded by kMaxResourceText.
    bool Text(int element, const char* name, std::string& value, std::string& problem)
    {
        value = AttrText(element, name);
        if (int(value.size()) > kMaxResourceText) {
            problem = std::string(name) + " too long";
            return false;
        }
        return true;
    }

    // An absent attribute reads as the empty text, which ParseFlags takes as 0, so style and
    // exstyle may be left out.
    bool Style(int element, const char* name, DWORD& value, std::string& problem)
    {
        std::string text = AttrText(element, name);
        if (!ParseStyleText(text, value)) {
            problem = std::string("bad ") + name + " \"" + text.substr(0, 64) + "\"";
            return false;
        }
        return true;
    }

    // Every element named section under <resources> is read, not only the first, and each of its
    // entries is read with the document entered into it; an entry that fails is reported and
    // dropped while the later entries are still read.
    void ReadSections(const char* section, const char* entry, Reader reader)
    {
        m_doc.ResetPosition();
        if (!m_doc.FindElement("resources"))
            return;
        while (m_doc.FindChildElement(section)) {
            m_doc.EnterElement();
            while (m_doc.FindChildElement(entry)) {
                // The entry's index lets the reader fetch its attributes while the position is
                // inside it.
                int element = m_doc.GetChildIndex();
                long long id = 0;
                std::string problem;
                // Ids outside 0..0xFFFF or missing are reported under the entry name only, since
                // no id is known.
                if (!Number(element, "id", 0, 0xFFFF, id, problem)) {
                    m_out.problems.push_back(std::string(entry) + ": " + problem);
                    continue;
                }
                // Entering first makes the reader's FindChildElement calls search this entry's
                // children; LeaveElement must follow whatever the reader returns, or the next
                // entry would be sought inside this one.
                m_doc.EnterElement();
                bool ok = (this->*reader)(element, UINT(id), problem);
                m_doc.LeaveElement();
                if (!ok)
                    m_out.problems.push_back(std::string(entry) + " " + std::to_string(id) + ": " + problem);
            }
            m_doc.LeaveElement();
        }
    }

    // x, y, size (1..72), weight (0..1000) and italic (0 or 1) may be left out, with defaults 0,
    // 0, 8, 400 and 0; cx and cy are required.
    bool ReadDialog(int element, UINT id, std::string& problem)
    {
        SDialogTemplate dialog;
        dialog.id = id;
        long long x = 0, y = 0, cx = 0, cy = 0, size = 8, weight = 400, italic = 0;
        if (!Number(element, "x", -kMaxCoordinate, kMaxCoordinate, x, problem, false) ||
            !Number(element, "y", -kMaxCoordinate, kMaxCoordinate, y, problem, false) ||
            !Number(element, "cx", 0, kMaxCoordinate, cx, problem) ||
            !Number(element, "cy", 0, kMaxCoordinate, cy, problem) ||
            !Number(element, "size", 1, 72, size, problem, false) ||
            !Number(element, "weight", 0, 1000, weight, problem, false) ||
            !Number(element, "italic", 0, 1, italic, problem, false) ||
            !Style(element, "style", dialog.style, problem) ||
            !Style(element, "exstyle", dialog.exStyle, problem) ||
            !Text(element, "caption", dialog.caption, problem) ||
            !Text(element, "font", dialog.fontName, problem))
            return false;
        dialog.x = int(x);
        dialog.y = int(y);
        dialog.cx = int(cx);
        dialog.cy = int(cy);
        dialog.pointSize = int(size);
        dialog.weight = int(weight);
        dialog.italic = italic != 0;
        // A font name sets DS_SETFONT even when the style attribute does not name it, so the
        // dialog takes that font.
        if (!dialog.fontName.empty())
            dialog.style |= DS_SETFONT;
        while (m_doc.FindChildElement("control")) {
            // Checked before each control is read, so a dialog holds at most kMaxDialogControls
            // controls and one more fails the whole dialog.
            if (int(dialog.items.size()) >= kMaxDialogControls) {
                problem = "more than " + std::to_string(kMaxDialogControls) + " controls";
                return false;
            }
            int control = m_doc.GetChildIndex();
            SDialogItemTemplate item;
            long long itemId = 0, ix = 0, iy = 0, icx = 0, icy = 0;
            // Controls are counted from 1 in the problem text, so "control 3: bad x" points at the
            // third <control>.
            std::string where = "control " + std::to_string(dialog.items.size() + 1) + ": ";
            if (!Text(control, "class", item.className, problem) ||
                !Text(control, "text", item.text, problem) ||
                !Number(control, "id", -1, 0xFFFF, itemId, problem) ||
                !Number(control, "x", -kMaxCoordinate, kMaxCoordinate, ix, problem) ||
                !Number(control, "y", -kMaxCoordinate, kMaxCoordinate, iy, problem) ||
                !Number(control, "cx", 0, kMaxCoordinate, icx, problem) ||
                !Number(control, "cy", 0, kMaxCoordinate, icy, problem) ||
                !Style(control, "style", item.style, problem) ||
                !Style(control, "exstyle", item.exStyle, problem)) {
                problem = where + problem;
                return false;
            }
            // The class is the only text a control must have; its text may be empty.
            if (item.className.empty()) {
                problem = where + "no class";
                return false;
            }
            // A template names a window class; whether it exists is known when the dialog is made.
            item.id = int(itemId);
            item.x = int(ix);
            item.y = int(iy);
            item.cx = int(icx);
            item.cy = int(icy);
            dialog.items.push_back(std::move(item));
        }
        // A duplicate id is noted here while true is returned, so ReadSections adds no second
        // problem for it.
        if (!m_out.dialogs.emplace(id, std::move(dialog)).second)
            m_out.problems.push_back("dialog " + std::to_string(id) + ": given twice, the first kept");
        return true;
    }

    // Recursive: count is shared by every level, so kMaxMenuItems bounds the whole menu and not
    // each popup, and separators count too. Any element other than item, popup or separator fails
    // the menu.
    bool ReadMenuItems(std::vector<SMenuItemTemplate>& items, int depth, int& count, std::string& problem)
    {
        while (m_doc.FindChildElement()) {
            if (++count > kMaxMenuItems) {
                problem = "more than " + std::to_string(kMaxMenuItems) + " items";
                return false;
            }
            int element = m_doc.GetChildIndex();
            std::string kind = m_doc.GetElementName(element).GetString();
            SMenuItemTemplate item;
            if (kind == "separator") {
                item.flags = MF_SEPARATOR;
                items.push_back(std::move(item));
                continue;
            }
            if (kind != "item" && kind != "popup") {
                problem = "unknown element <" + kind.substr(0, 32) + ">";
                return false;
            }
            if (!Text(element, "text", item.text, problem))
                return false;
            // "\t" parts the text from its accelerator's name, as resource scripts write it.
            for (size_t at = item.text.find("\\t"); at != std::string::npos;
                 at = item.text.find("\\t", at + 1))
                item.text.replace(at, 2, "\t");
            std::string flags = AttrText(element, "flags");
            DWORD value = 0;
            if (!ParseFlags(kMenuFlagNames, flags, value)) {
                problem = "bad flags \"" + flags.substr(0, 64) + "\"";
                return false;
            }
            item.flags = value;
            if (kind == "popup") {
                // Top-level items are at depth 1, so a popup may stand at depths 1 to
                // kMaxMenuDepth - 1 and items reach depth kMaxMenuDepth.
                if (depth >= kMaxMenuDepth) {
                    problem = "popups nested too deeply";
                    return false;
                }
                item.isPopup = true;
                m_doc.EnterElement();
                bool ok = ReadMenuItems(item.popup, depth + 1, count, problem);
                m_doc.LeaveElement();
                if (!ok)
                    return false;
            } else {
                long long id = 0;
                // Only plain items carry a command id; a popup has none.
                if (!Number(element, "id", 0, 0xFFFF, id, problem))
                    return false;
                item.id = UINT(id);
            }
            items.push_back(std::move(item));
        }
        return true;
    }

    bool ReadMenu(int, UINT id, std::string& problem)
    {
        SMenuTemplate menu;
        menu.id = id;
        int count = 0;
        // The menu element itself is the level entered by ReadSections, so its direct children are
        // the top-level items.
        if (!ReadMenuItems(menu.items, 1, count, problem))
            return false;
        if (!m_out.menus.emplace(id, std::move(menu)).second)
            m_out.problems.push_back("menu " + std::to_string(id) + ": given twice, the first kept");
        return true;
    }

    // Keys: a single ASCII character is taken as it stands, upper-cased with FVIRTKEY ("a" gives
    // 'A'); otherwise a VK_ name from the table or a number in 0..0xFFFF.
    bool ReadAccelerators(int, UINT id, std::string& problem)
    {
        std::vector<ACCEL> table;
        while (m_doc.FindChildElement("accel")) {
            if (int(table.size()) >= kMaxAccelerators) {
                problem = "more than " + std::to_string(kMaxAccelerators) + " entries";
                return false;
            }
            int element = m_doc.GetChildIndex();
            DWORD flags = 0;
            std::string flagText = AttrText(element, "flags");
            if (!ParseFlags(kAccelFlagNames, flagText, flags)) {
                problem = "bad flags \"" + flagText.substr(0, 64) + "\"";
                return false;
            }
            long long command = 0;
            if (!Number(element, "command", 0, 0xFFFF, command, problem))
                return false;
            std::string key = AttrText(element, "key");
            DWORD code = 0;
            long long number = 0;
            if (key.size() == 1 && static_cast<unsigned char>(key[0]) < 0x80) {
                // A virtual key is the upper-case letter or the digit.
                code =
                    (flags & FVIRTKEY) ? DWORD(toupper(static_cast<unsigned char>(key[0]))) : DWORD(key[0]);
            } else if (!LookUp(kVirtualKeyNames, key, code) && !ParseInteger(key, 0, 0xFFFF, number)) {
                problem = "bad key \"" + key.substr(0, 32) + "\"";
                return false;
            } else if (number) {
                code = DWORD(number);
            }
            // ACCEL holds the flags in a byte, so flags given as larger numbers keep only their
            // low byte.
            table.push_back(ACCEL{BYTE(flags), WORD(code), WORD(command)});
        }
        if (!m_out.accelerators.emplace(id, std::move(table)).second)
            m_out.problems.push_back("accelerators " + std::to_string(id) + ": given twice, the first kept");
        return true;
    }

    bool ReadCursor(int element, UINT id, std::string& problem)
    {
        long long hotX = 0, hotY = 0;
        // The hot spot is read before the picture, so it is first bounded by the largest cursor
        // size and then clamped to the picture.
        if (!Number(element, "hotx", 0, kMaxCursorSize - 1, hotX, problem, false) ||
            !Number(element, "hoty", 0, kMaxCursorSize - 1, hotY, problem, false))
            return false;
        SCursorResource cursor;
        if (!ReadPicture(element, kMaxCursorSize, cursor.image, problem))
            return false;
        // A hot spot past the picture is moved to its last pixel: hotx 31 on a 16-pixel-wide
        // cursor gives 15.
        cursor.hotSpot = POINT{LONG(std::min<long long>(hotX, cursor.image.width() - 1)),
                               LONG(std::min<long long>(hotY, cursor.image.height() - 1))};
        // A repeated id keeps the first cursor without any problem being noted; bitmaps and icons
        // behave the same.
        m_out.cursors.emplace(id, std::move(cursor));
        return true;
    }

    // <toolbar id="N" width="W" height="H"><button id="COMMAND"/>...</toolbar>: 0 a separator.
    bool ReadToolBar(int element, UINT id, std::string& problem)
    {
        // Width and height default to 16 and 15 and may each be 1..kMaxBitmapSize.
        long long width = 16, height = 15;
        if (!Number(element, "width", 1, kMaxBitmapSize, width, problem, false) ||
            !Number(element, "height", 1, kMaxBitmapSize, height, problem, false))
            return false;
        SToolBarResource toolBar;
        toolBar.width = int(width);
        toolBar.height = int(height);
        while (m_doc.FindChildElement("button")) {
            if (int(toolBar.buttons.size()) >= kMaxToolBarButtons) {
                problem = "more than " + std::to_string(kMaxToolBarButtons) + " buttons";
                return false;
            }
            long long command = 0;
            if (!Number(m_doc.GetChildIndex(), "id", 0, 0xFFFF, command, problem))
                return false;
            toolBar.buttons.push_back(UINT(command));
        }
        if (!m_out.toolbars.emplace(id, std::move(toolBar)).second)
            m_out.problems.push_back("toolbar " + std::to_string(id) + ": given twice, the first kept");
        return true;
    }

    bool ReadBitmap(int element, UINT id, std::string& problem)
    {
        QImage image;
        if (!ReadPicture(element, kMaxBitmapSize, image, problem))
            return false;
        m_out.bitmaps.emplace(id, std::move(image));
        return true;
    }

    bool ReadIcon(int element, UINT id, std::string& problem)
    {
        QImage image;
        if (!ReadPicture(element, kMaxIconSize, image, problem))
            return false;
        // Icons are kept as 32-bit ARGB whatever the PNG's own pixel format.
        m_out.icons.emplace(id, image.convertToFormat(QImage::Format_ARGB32));
        return true;
    }

    // Only PNG pictures are read, and only small ones.
    bool ReadPicture(int element, int limit, QImage& image, std::string& problem)
    {
        // The Base64 length is bounded before decoding, at limit squared times 8 characters: a
        // limit of 32 allows 8192; the pixel size is checked only after decoding.
        std::string encoded = Trim(m_doc.GetElementData(element).GetString());
        if (encoded.size() > size_t(limit) * limit * 8) {
            problem = "picture too large";
            return false;
        }
        CByteArray bytes;
        if (!Base64Decode(encoded.c_str(), bytes) || bytes.GetSize() == 0) {
            problem = "picture is not Base64";
            return false;
        }
        // The format is forced to PNG, so data in any other picture format is refused.
        if (!image.loadFromData(bytes.GetData(), int(bytes.GetSize()), "PNG")) {
            problem = "picture is not a PNG image";
            return false;
        }
        if (image.width() > limit || image.height() > limit) {
            problem = "picture larger than " + std::to_string(limit) + " pixels";
            return false;
        }
        return true;
    }

    MarkupDocument& m_doc;
    SBundleResources& m_out;
};

// The module's resources: the bundle's, then the library's own.
class CModuleResources : public IResourceModule
{
public:
    // Under the lock both sets are emptied and read again, so a bundle that cannot be read leaves
    // only the library's resources; problems found while parsing are traced even when the read as
    // a whole failed.
    void Load()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bundle = SBundleResources();
        m_library = SBundleResources();
        CString path = GetCurrentLanguageBundle();
        if (!path.IsEmpty() && !LoadBundleResources(path, m_bundle))
            Trace("util", "QMUtilities: window resources of %s not read", path.GetString());
        for (const std::string& problem : m_bundle.problems)
            Trace("util", "QMUtilities: %s: %s", path.GetString(), problem.c_str());
        // The library's own resources in the module's language, English otherwise.
        bool french = GetCurrentLanguageAbbreviation() == "FRA";
        ParseBundleResources(french ? kLibraryResourcesFRA : kLibraryResourcesENU, m_library);
    }

    // The bundle is searched before the library, so a bundle entry hides a library entry with the
    // same id. The pointer refers into the loaded maps, which the next Load replaces.
    const SDialogTemplate* FindDialog(UINT id) const override { return Find(&SBundleResources::dialogs, id); }
    const SMenuTemplate* FindMenu(UINT id) const override { return Find(&SBundleResources::menus, id); }
    const std::vector<ACCEL>* FindAccelerators(UINT id) const override
    {
        return Find(&SBundleResources::accelerators, id);
    }
    // The cursor's picture and hot spot are copied out while the entry is looked up.
    bool FindCursor(UINT id, QImage& image, POINT& hotSpot) const override
    {
        const SCursorResource* cursor = Find(&SBundleResources::cursors, id);
        if (!cursor)
            return false;
        image = cursor->image;
        hotSpot = cursor->hotSpot;
        return true;
    }
    bool FindBitmap(UINT id, QImage& image) const override
    {
        const QImage* bitmap = Find(&SBundleResources::bitmaps, id);
        if (!bitmap)
            return false;
        image = *bitmap;
        return true;
    }
    bool FindIcon(UINT id, QImage& image) const override
    {
        const QImage* icon = Find(&SBundleResources::icons, id);
        if (!icon)
            return false;
        image = *icon;
        return true;
    }
    // A copy, taken under the lock: a reload replaces the bundle's maps.
    bool FindToolBar(UINT id, SToolBarResource& toolBar) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Same order as Find: the bundle's toolbar first, then the library's.
        for (const SBundleResources* source : {&m_bundle, &m_library}) {
            auto it = source->toolbars.find(id);
            if (it != source->toolbars.end()) {
                toolBar = it->second;
                return true;
            }
        }
        return false;
    }
    // Strings do not come from the bundles but through LoadResourceString.
    bool FindString(UINT id, std::string& text) const override
    {
        CString value;
        if (!LoadResourceString(id, value))
            return false;
        text = value.GetString();
        return true;
    }

private:
    // The member pointer chooses which map of SBundleResources is searched, so one lookup serves
    // every kind of resource.
    template <class T> const T* Find(std::map<UINT, T> SBundleResources::*kind, UINT id) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const SBundleResources* source : {&m_bundle, &m_library}) {
            auto it = (source->*kind).find(id);
            if (it != (source->*kind).end())
                return &it->second;
        }
        return nullptr;
    }

    // Mutable so the const finders can take it.
    mutable std::mutex m_lock;
    // The language bundle's resources, read from the file GetCurrentLanguageBundle names.
    SBundleResources m_bundle;
    // The library's own compiled-in resources, searched after the bundle.
    SBundleResources m_library;
};

// A function-local static, made on first use; C++ makes that first construction happen once even
// with several threads.
CModuleResources& ModuleResources()
{
    static CModuleResources resources;
    return resources;
}

} // namespace

// Accepts the style names of kStyleNames and numbers, joined with '|'; the empty text gives 0.
bool ParseStyleText(const std::string& text, DWORD& style)
{
    return ParseFlags(kStyleNames, text, style);
}

bool ParseBundleResources(const char* text, SBundleResources& resources)
{
    if (!text)
        return false;
    std::string content(text, strnlen(text, size_t(kMaxBundleBytes) + 1));
    if (content.size() > size_t(kMaxBundleBytes))
        return false;
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
        content.erase(0, 3);
    MarkupDocument document;
    if (!document.SetDocument(content.c_str()) || !document.FindElement("resources"))
        return false;
    CReader(document, resources).ReadAll();
    return true;
}

// The size found by seeking to the end bounds the read; a short read fails, and since the text is
// passed with c_str a zero byte inside the file ends the text there.
bool LoadBundleResources(LPCSTR path, SBundleResources& resources)
{
    if (!path)
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    file.seekg(0, std::ios::end);
    std::streamoff size = file.tellg();
    if (size < 0 || size > kMaxBundleBytes)
        return false;
    file.seekg(0);
    std::string content(size_t(size), '\0');
    file.read(content.data(), size);
    return file && ParseBundleResources(content.c_str(), resources);
}

// The lambda runs once: resources are loaded before the module is registered, and every later call
// returns the same handle.
HINSTANCE GetModuleResources()
{
    static HINSTANCE handle = [] {
        ModuleResources().Load();
        return RegisterResourceModule(&ModuleResources());
    }();
    return handle;
}

void ReloadModuleResources()
{
    // Makes sure the module is registered first; on a first call the resources are therefore read
    // twice.
    GetModuleResources();
    ModuleResources().Load();
}

bool FindModuleToolBar(UINT id, SToolBarResource& toolBar)
{
    // Ensures the resources are loaded and registered before the toolbar is sought.
    GetModuleResources();
    return ModuleResources().FindToolBar(id, toolBar);
}
