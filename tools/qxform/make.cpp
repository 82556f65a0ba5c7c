#include "make.h"

#include "../common/toolsupport.h"
#include "dump.h"
#include "viewerform.h"

#include "control/actionobjects.h"
#include "control/compressedfile.h"
#include "control/controlsite.h"
#include "control/genericocx.h"
#include "control/glimmarview.h"
#include "control/setpointaction.h"
#include "model/frameob.h"
#include "model/geometry.h"
#include "model/layers.h"
#include "model/locallists.h"
#include "model/object/hyperob.h"
#include "model/scripttext.h"
#include "model/services/server.h"
#include "model/versioninfo.h"
#include "objects/btnob.h"
#include "pathutil.h"

#include "base/numbertext.h"
#include "base/textconv.h"
#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/objbase.h"
#include "com/objidl.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

namespace qxform {

namespace {

const char kMakeUsage[] = "usage: qxform make DESC OUT [--gzip]\n";

// A description is a person's: lines of any length, but not without end.
constexpr std::streamoff kMaxDescBytes = 16 * 1024 * 1024;

struct SBadDescLine
{
    std::string what;
};

[[noreturn]] void Bad(const std::string& what)
{
    throw SBadDescLine{what};
}

// One word of a line: KEY=VALUE or a plain VALUE; quoted values as dump quotes texts.
struct SWord
{
    std::string key;
    std::string value;
    bool keyed = false;
    bool quoted = false;
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::vector<SWord> SplitLine(const std::string& line)
{
    std::vector<SWord> words;
    size_t i = 0;
    const size_t n = line.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (true) {
        while (i < n && blank(line[i]))
            ++i;
        if (i >= n)
            break;
        SWord word;
        if (line[i] != '"') {
            const size_t start = i;
            while (i < n && !blank(line[i]) && line[i] != '=' && line[i] != '"')
                ++i;
            if (i < n && line[i] == '=') {
                word.keyed = true;
                word.key = line.substr(start, i - start);
                if (word.key.empty())
                    Bad("a value without a key");
                ++i;
            } else if (i < n && line[i] == '"') {
                Bad("a quote inside a word");
            } else {
                word.value = line.substr(start, i - start);
                words.push_back(word);
                continue;
            }
        }
        if (i < n && line[i] == '"') {
            word.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    word.value += c;
                    continue;
                }
                if (i >= n)
                    break;
                const char e = line[i++];
                if (e == '"' || e == '\\') {
                    word.value += e;
                } else if (e == 'x' && i + 1 < n && HexDigit(line[i]) >= 0 && HexDigit(line[i + 1]) >= 0) {
                    word.value += char(HexDigit(line[i]) * 16 + HexDigit(line[i + 1]));
                    i += 2;
                } else {
                    Bad(std::string("unknown escape \\") + e);
                }
            }
            if (!closed)
                Bad("a text without its closing quote");
            if (i < n && !blank(line[i]))
                Bad("a word right after a closing quote");
        } else {
            const size_t start = i;
            while (i < n && !blank(line[i])) {
                if (line[i] == '"')
                    Bad("a quote inside a value");
                ++i;
            }
            word.value = line.substr(start, i - start);
        }
        words.push_back(word);
    }
    return words;
}

long long Number(const std::string& text, long long min, long long max, const std::string& what)
{
    if (text.empty())
        Bad(what + " needs a number");
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || text[0] == '+' || text[0] == ' ')
        Bad(what + " is not a decimal number: " + text);
    if (value < min || value > max)
        Bad(what + " is out of range: " + text);
    return value;
}

// A line's words: the plain ones in order, the keyed ones by key (each at most once, each one
// used, or the line is bad).
class CLine
{
public:
    CLine(const std::vector<SWord>& words)
    {
        for (const SWord& word : words) {
            if (!word.keyed) {
                m_plain.push_back(word);
            } else {
                if (m_keyed.count(word.key) != 0)
                    Bad(word.key + "= given twice");
                m_keyed[word.key] = word;
                m_order.push_back(word.key);
            }
        }
    }
    size_t PlainCount() const { return m_plain.size(); }
    const SWord& Plain(size_t i) const { return m_plain.at(i); }
    bool Has(const std::string& key) const { return m_keyed.count(key) != 0; }
    std::string Text(const std::string& key, bool required = true)
    {
        auto it = m_keyed.find(key);
        if (it == m_keyed.end()) {
            if (required)
                Bad("no " + key + "=");
            return {};
        }
        m_used.push_back(key);
        return it->second.value;
    }
    long long Value(const std::string& key, long long min, long long max)
    {
        return Number(Text(key), min, max, key);
    }
    long long ValueOr(const std::string& key, long long min, long long max, long long fallback)
    {
        return Has(key) ? Value(key, min, max) : fallback;
    }
    // Keys nobody asked for, in line order.
    std::vector<SWord> Rest() const
    {
        std::vector<SWord> rest;
        for (const std::string& key : m_order) {
            if (std::find(m_used.begin(), m_used.end(), key) == m_used.end())
                rest.push_back(m_keyed.at(key));
        }
        return rest;
    }
    // The keys that begin with prefix, in line order, each marked used.
    std::vector<SWord> TakePrefixed(const std::string& prefix)
    {
        std::vector<SWord> taken;
        for (const std::string& key : m_order) {
            if (key.rfind(prefix, 0) == 0) {
                m_used.push_back(key);
                taken.push_back(m_keyed.at(key));
            }
        }
        return taken;
    }
    void NoRest() const
    {
        const std::vector<SWord> rest = Rest();
        if (!rest.empty())
            Bad("unknown " + rest.front().key + "=");
    }

private:
    std::vector<SWord> m_plain;
    std::map<std::string, SWord> m_keyed;
    std::vector<std::string> m_order;
    std::vector<std::string> m_used;
};

constexpr long long kDwordMax = 0xFFFFFFFFll;
constexpr long long kLongMin = -0x80000000ll;
constexpr long long kLongMax = 0x7FFFFFFFll;

// A value as a script would pass it: a quoted one as text, else a whole number, a real or text.
VARIANT ScriptValue(const SWord& word)
{
    VARIANT v;
    VariantInit(&v);
    if (!word.quoted && !word.value.empty()) {
        errno = 0;
        char* end = nullptr;
        const long long whole = std::strtoll(word.value.c_str(), &end, 10);
        if (errno == 0 && *end == '\0' && whole >= kLongMin && whole <= kLongMax) {
            v.vt = VT_I4;
            v.lVal = LONG(whole);
            return v;
        }
        // The C form whatever the locale the window layer set: a form says 1.5 in every language.
        const double real = StrtodCForm(word.value.c_str(), &end);
        if (*end == '\0') {
            v.vt = VT_R8;
            v.dblVal = real;
            return v;
        }
    }
    v.vt = VT_BSTR;
    v.bstrVal = BstrFromUtf8(word.value);
    return v;
}

// The window hosted controls are made in while their form is made: a view of the form's document
// in the viewer's edit mode. Each control gets the viewer's own site, which answers it from the
// form (its type, stations and tags) as the viewer answers, so that the control binds a tag and
// saves its state as a control of a viewer form of that type does.
class CDesignView : public CView
{
public:
    ~CDesignView() override
    {
        if (m_hWnd)
            DestroyWindow();
    }
    void OnDraw(CDC*) override {}
    BOOL OnAmbientProperty(COleControlSite* site, DISPID id, VARIANT* value) override
    {
        // Not the user's mode: a control binds a tag by its name only while its form is designed.
        if (id != DISPID_AMBIENT_USERMODE)
            return CView::OnAmbientProperty(site, id, value);
        VariantInit(value);
        value->vt = VT_BOOL;
        value->boolVal = VARIANT_FALSE;
        return TRUE;
    }

protected:
    void PostNcDestroy() override {} // the form being made owns it
};

// What the description builds.
struct SForm
{
    SForm() : frame(std::make_unique<CHyperFrameOb>()), page(std::make_unique<CHyperViewOb>()) {}
    ~SForm()
    {
        for (CHyperOb* object : objects)
            delete object;
    }

    CFormStage stage{FALSE}; // the objects' owner view while properties are set
    CToolFormDoc doc;
    std::unique_ptr<CDesignView> designView; // made for the first hosted control's properties
    std::unique_ptr<CHyperFrameOb> frame;
    std::unique_ptr<CHyperViewOb> page;
    std::vector<CHyperOb*> objects;
    bool link = false;
    bool form = false;
};

// The body as the stage reads it: frame name and object, the view record (version 1: text,
// mode 6, reserved word, grid 10 by 10, margins of 10, sixteen user words), the objects and the
// page, each after a DWORD 0.
void WriteBody(CArchive& ar, SForm& f)
{
    ar << f.frame->m_name;
    ar.WriteOwnedObject(f.frame.get());
    ar << DWORD(kVersionTagBase | 1) << CString() << DWORD(6) << WORD(0) << DWORD(0x000A000A);
    for (int i = 0; i < 4; ++i)
        ar << LONG(10);
    for (int i = 0; i < 16; ++i)
        ar << DWORD(0);
    ar << WORD(f.objects.size());
    for (CHyperOb* object : f.objects) {
        ar << DWORD(0);
        ar.WriteOwnedObject(object);
    }
    ar << DWORD(0);
    ar.WriteOwnedObject(f.page.get());
}

void FormLine(SForm& f, CLine& l)
{
    if (f.form || f.link)
        Bad("a second form or link line");
    if (l.PlainCount() != 1)
        Bad("usage: form [version=V1 block=V2] type=T text=\"...\" [demand=0|1]");
    f.form = true;
    // The writer chooses the versions.
    l.Text("version", false);
    l.Text("block", false);
    f.doc.m_type = DWORD(l.ValueOr("type", 0, kDwordMax, 2));
    f.doc.m_documentText = l.Text("text", false).c_str();
    f.doc.m_demandSampling = BOOL(l.ValueOr("demand", 0, 1, 1));
    l.NoRest();
}

void LinkLine(SForm& f, CLine& l)
{
    if (f.form || f.link)
        Bad("a second form or link line");
    if (l.PlainCount() != 1)
        Bad("usage: link version=V type=T address=\"...\" [text=\"...\"]");
    f.link = true;
    f.doc.m_version = DWORD(l.Value("version", 0, kDwordMax));
    f.doc.m_type = DWORD(l.Value("type", 1, 2));
    f.doc.m_commAddress = l.Text("address").c_str();
    f.doc.m_documentText = l.Text("text", f.doc.m_type == 1).c_str();
    l.NoRest();
}

DWORD IdOf(CLine& l, const char* usage)
{
    if (l.PlainCount() != 2)
        Bad(std::string("usage: ") + usage);
    return DWORD(Number(l.Plain(1).value, 0, kDwordMax, "the id"));
}

void StationLine(SForm& f, CLine& l)
{
    auto* station = new CStation;
    station->m_id = IdOf(l, "station ID name=\"...\" file=\"...\" slave=N second=N word=N flags=N port=N");
    try {
        station->m_name = l.Text("name").c_str();
        station->m_stationFile = l.Text("file", false).c_str();
        station->m_slaveAddress = BYTE(l.ValueOr("slave", 0, 255, 0));
        station->m_secondAddress = BYTE(l.ValueOr("second", 0, 255, 0));
        station->m_addressWord = DWORD(l.ValueOr("word", 0, 0xFFFF, 0));
        station->m_flags = DWORD(l.ValueOr("flags", 0, 255, 0));
        station->m_tcpPort = LONG(l.ValueOr("port", kLongMin, kLongMax, -1));
        l.NoRest();
        if (!f.doc.m_stations.Add(station))
            Bad("station " + std::to_string(station->m_id) + " is there already");
    } catch (...) {
        station->ExternalRelease();
        throw;
    }
}

CStation* StationOf(SForm& f, CLine& l)
{
    const DWORD id = DWORD(l.Value("station", 0, kDwordMax));
    CStation* station = f.doc.m_stations.GetStation(id);
    if (station == nullptr)
        Bad("no station " + std::to_string(id) + " above this line");
    return station;
}

void TagLine(SForm& f, CLine& l)
{
    const DWORD id = IdOf(l, "tag ID name=\"...\" station=ID address=N kind=N type=N [length=N]");
    if (id == DWORD(-1))
        Bad("tag id 4294967295 stands for none");
    const CString name = l.Text("name").c_str();
    CStation* station = StationOf(f, l);
    const DWORD address = DWORD(l.Value("address", 0, kDwordMax));
    const DWORD kind = DWORD(l.Value("kind", 0, 1));
    const DWORD type = DWORD(l.Value("type", 0, kDwordMax));
    const LONG length = LONG(l.ValueOr("length", kLongMin, kLongMax, 1));
    l.NoRest();
    if (f.doc.m_tags.GetTag(id) != nullptr)
        Bad("tag " + std::to_string(id) + " is there already");
    if (f.doc.m_tags.FindTag(station->m_id, name, kind) != nullptr)
        Bad("a tag of that station, name and kind is there already");
    try {
        f.doc.m_tags.AddTag(station, name, address, type, kind, id, length);
    } catch (CInvalidArgException&) {
        Bad("a string tag's length is 1 to 246");
    }
}

void LoggedTagLine(SForm& f, CLine& l)
{
    if (l.PlainCount() == 2 && l.Plain(1).value == "absent") {
        // The writer always writes the table.
        l.NoRest();
        return;
    }
    auto* logged = new CLoggedTag;
    logged->m_id = IdOf(l, "loggedtag ID station=ID tag=ID kind=N number=N");
    try {
        CStation* station = StationOf(f, l);
        logged->m_tagId = DWORD(l.ValueOr("tag", 0, kDwordMax, 0));
        logged->m_kindWord = DWORD(l.ValueOr("kind", 0, kDwordMax, 0x200));
        logged->m_number = LONG(l.ValueOr("number", kLongMin, kLongMax, -1));
        l.NoRest();
        logged->SetStation(station);
        if (!f.doc.m_loggedTags.Add(logged))
            Bad("logged tag " + std::to_string(logged->m_id) + " is there already");
    } catch (...) {
        logged->ExternalRelease();
        throw;
    }
}

template <class T, class L> void AddUsed(L& list, T* element)
{
    const BOOL added = list.Add(element);
    element->ExternalRelease();
    if (!added)
        Bad("the same entry is there already");
}

void UsedAddressLine(SForm& f, CLine& l)
{
    if (l.PlainCount() != 1)
        Bad("usage: usedaddress station=\"...\" address=N count=N value2=N value4=N value6=N second=\"...\"");
    auto* used = new CUsedAddress;
    try {
        used->m_stationText = l.Text("station").c_str();
        used->m_address = LONG(l.ValueOr("address", kLongMin, kLongMax, -1));
        used->m_count = LONG(l.ValueOr("count", kLongMin, kLongMax, 1));
        used->m_value2 = LONG(l.ValueOr("value2", kLongMin, kLongMax, 0));
        used->m_value4 = LONG(l.ValueOr("value4", kLongMin, kLongMax, 0));
        used->m_value6 = LONG(l.ValueOr("value6", kLongMin, kLongMax, -1));
        used->m_secondText = l.Text("second", false).c_str();
        l.NoRest();
    } catch (...) {
        used->ExternalRelease();
        throw;
    }
    AddUsed(f.doc.m_usedAddresses, used);
}

void UsedDatabaseLine(SForm& f, CLine& l)
{
    if (l.PlainCount() != 1)
        Bad("usage: useddatabase name=\"...\" value1=N value2=N value3=N");
    auto* used = new CUsedDatabase;
    try {
        used->m_name = l.Text("name").c_str();
        used->m_value1 = LONG(l.ValueOr("value1", kLongMin, kLongMax, 0));
        used->m_value2 = LONG(l.ValueOr("value2", kLongMin, kLongMax, 0));
        used->m_value3 = LONG(l.ValueOr("value3", kLongMin, kLongMax, 0));
        l.NoRest();
    } catch (...) {
        used->ExternalRelease();
        throw;
    }
    AddUsed(f.doc.m_usedDatabases, used);
}

void ValuesLine(SForm& f, CLine& l)
{
    if (l.PlainCount() != 1)
        Bad("usage: values a=N b=N [portflag=N]");
    f.doc.m_valueA = DWORD(l.ValueOr("a", 0, kDwordMax, 0));
    f.doc.m_valueB = DWORD(l.ValueOr("b", 0, kDwordMax, 0));
    f.doc.m_stationPortFlag = DWORD(l.ValueOr("portflag", 0, kDwordMax, 0));
    l.NoRest();
}

// script.EVENT="TEXT" of an object or the page: the event's script (a procedure body), in the
// slot the designer fills; command.EVENT=ID the data server's built-in command ID instead (26657
// prints the form), as the designer offers it for a slot.
struct SScriptSlot
{
    const char* name;
    CBasicRun* slot;
};

void ScriptKeys(CLine& l, const std::vector<SScriptSlot>& table)
{
    auto slotOf = [&](const std::string& prefix, const std::string& name) {
        const auto found = std::find_if(table.begin(), table.end(),
                                        [&](const SScriptSlot& entry) { return name == entry.name; });
        if (found == table.end()) {
            std::string known;
            for (const SScriptSlot& entry : table)
                known += std::string(known.empty() ? "" : ", ") + entry.name;
            Bad(prefix + name + "=: the events here are " + known);
        }
        return found->slot;
    };
    for (const SWord& word : l.TakePrefixed("script."))
        slotOf("script.", word.key.substr(7))->SetScriptText(word.value.c_str());
    for (const SWord& word : l.TakePrefixed("command.")) {
        const DWORD id = DWORD(Number(word.value, 1, 0xFFFF, word.key));
        slotOf("command.", word.key.substr(8))->SetText(LONG(kBasicRunCommandBits | id), "");
    }
}

void ObjectScriptKeys(CHyperOb& o, CLine& l)
{
    // The Click slot is the Change script of window-backed objects; a button's Click is its own,
    // run on its press.
    auto* button = dynamic_cast<CBtnRteOb*>(&o);
    ScriptKeys(l, {{"Initialize", &o.m_initialize}, {"PumpData", &o.m_pumpData},
                   {"Click", button != nullptr ? &button->m_clickScript : &o.m_click}, {"Change", &o.m_click},
                   {"DblClick", &o.m_dblClick}, {"MouseDown", &o.m_mouseDown}, {"MouseMove", &o.m_mouseMove},
                   {"MouseUp", &o.m_mouseUp}, {"DragOver", &o.m_dragOver}, {"Drop", &o.m_drop}});
}

void PageScriptKeys(CHyperViewOb& p, CLine& l)
{
    // Declarations is the form's global code.
    ScriptKeys(l, {{"Declarations", &p.m_declarations}, {"Initialize", &p.m_initialize},
                   {"Terminate", &p.m_terminate}, {"Click", &p.m_click}, {"DblClick", &p.m_dblClick},
                   {"MouseDown", &p.m_mouseDown}, {"MouseMove", &p.m_mouseMove}, {"MouseUp", &p.m_mouseUp},
                   {"DragOver", &p.m_dragOver}, {"Drop", &p.m_drop}});
}

// frame=WxH: the frame's client size, what a window reaches on each side.
void FrameSize(CHyperFrameOb& frame, const std::string& text)
{
    const size_t x = text.find('x');
    if (x == std::string::npos)
        Bad("frame= is WxH: " + text);
    frame.m_width = LONG(Number(text.substr(0, x), 1, 0x7FFF, "the frame's width"));
    frame.m_height = LONG(Number(text.substr(x + 1), 1, 0x7FFF, "the frame's height"));
}

void PageLine(SForm& f, CLine& l)
{
    if (l.PlainCount() != 3)
        Bad("usage: page W H [viewer=1] [frame=WxH] [autorecord=0|1|2] [script.EVENT=TEXT...]");
    // The viewer's own page: its layers carry the rights that show them.
    if (l.ValueOr("viewer", 0, 1, 0)) {
        if (f.page->GetLayerList() != nullptr)
            Bad("page viewer=1 comes before the layers");
        f.page = std::make_unique<CGlimmarHyperViewOb>();
    }
    // The record holds them as WORDs.
    f.page->m_scrollWidth = LONG(Number(l.Plain(1).value, 0, 0xFFFF, "the width"));
    f.page->m_scrollHeight = LONG(Number(l.Plain(2).value, 0, 0xFFFF, "the height"));
    // The frame's window shows the page whole unless the line says otherwise: a modal form's
    // dialog and every put of the frame's members size the window to the frame's size. A side of
    // no extent keeps the frame's own.
    if (l.Has("frame")) {
        FrameSize(*f.frame, l.Text("frame"));
    } else {
        if (f.page->m_scrollWidth > 0)
            f.frame->m_width = f.page->m_scrollWidth;
        if (f.page->m_scrollHeight > 0)
            f.frame->m_height = f.page->m_scrollHeight;
    }
    // How the form records what the operator enters: 1 at each entry, 2 when it closes.
    f.page->m_autoRecord = LONG(l.ValueOr("autorecord", 0, 2, f.page->m_autoRecord));
    PageScriptKeys(*f.page, l);
    l.NoRest();
}

// local NAME TYPE [value="TEXT"] [keep=0|1]: a variable of the form's own (the frame's local
// list), made when the form runs, its scripts naming it; the Nth local line's variable is bound
// by the relative id 0xFF00 + N (ValueID=65280 the first).
void LocalLine(SForm& f, CLine& l)
{
    if (l.PlainCount() != 3)
        Bad("usage: local NAME bool|double|dword|long|string [value=\"TEXT\"] [keep=0|1]");
    static const std::map<std::string, LONG> types = {{"bool", VARTYPE_BOOL},
                                                      {"double", VARTYPE_DOUBLE},
                                                      {"dword", VARTYPE_DWORD},
                                                      {"long", VARTYPE_LONG},
                                                      {"string", VARTYPE_STRING}};
    const std::string name = l.Plain(1).value;
    const auto type = types.find(l.Plain(2).value);
    if (!IsValidScriptName(name.c_str()))
        Bad("a local's name is a script name: " + name);
    if (type == types.end())
        Bad("a local's type is bool, double, dword, long or string, not " + l.Plain(2).value);
    CLocalFmt& locals = f.frame->m_localLists;
    // A relative id reaches 256 variables.
    if (locals.GetSize() >= 0x100)
        Bad("more than 256 locals");
    for (INT_PTR i = 0; i < locals.GetSize(); ++i) {
        if (locals.GetEntry(i)->m_name.CompareNoCase(name.c_str()) == 0)
            Bad("the local " + name + " is there already");
    }
    auto local = std::make_unique<CLocalOb>();
    local->m_id = LONG(locals.GetSize());
    local->m_type = type->second;
    local->m_name = name.c_str();
    local->m_value = l.Text("value", false).c_str();
    local->m_keep = BYTE(l.ValueOr("keep", 0, 1, 0));
    l.NoRest();
    locals.Add(local.release());
}

void LayerLine(SForm& f, CLine& l)
{
    if (l.PlainCount() != 3)
        Bad("usage: layer ID \"NAME\"");
    const LONG id = LONG(Number(l.Plain(1).value, 0, 0xFFFF, "the layer id"));
    l.NoRest();
    CLayerFmt* layers = f.page->GetLayerList();
    if (layers == nullptr)
        layers = &f.page->CreateLayerList();
    if (layers->IndexOfId(id) >= 0)
        Bad("layer " + std::to_string(id) + " is there already");
    CLayerOb* layer = layers->AddLayer();
    layer->m_id = id;
    layer->m_name = l.Plain(2).value.c_str();
    if (layers->m_nextId <= id)
        layers->m_nextId = id + 1;
}

// action=KIND[:ARGUMENT] and the set point's sp.KEY= of an action object.
void ActionKeys(const CToolFormDoc& doc, CHyperOb& object, const std::string& className, CLine& l)
{
    CGMAction* action = GetObjectAction(&object);
    if (action == nullptr)
        Bad(className + " carries no action");
    const std::string text = l.Text("action");
    const size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    const CString argument = colon == std::string::npos ? CString() : CString(text.substr(colon + 1).c_str());
    static const std::map<std::string, int> kinds = {
        {"none", CGMAction::typeNone},
        {"hyperlink", CGMAction::typeHyperlink},
        {"setpoint", CGMAction::typeSetPoint},
        {"call", CGMAction::typeStationCall},
        {"disconnect", CGMAction::typeStationDisconnect},
        {"download", CGMAction::typeDbDownload},
    };
    const auto found = kinds.find(kind);
    if (found == kinds.end())
        Bad("action=" + text +
            ": none, hyperlink:DEST, setpoint, call:NAME, disconnect:NAME or download:NAME");
    const bool takesArgument =
        found->second != CGMAction::typeNone && found->second != CGMAction::typeSetPoint;
    if (takesArgument != (colon != std::string::npos))
        Bad("action=" + text + ": " + kind + (takesArgument ? " needs" : " takes no") + " \":ARGUMENT\"");
    action->SetType(found->second);
    if (auto* link = dynamic_cast<CGMHyperlinkProperties*>(action->GetSelected()))
        link->m_destination = argument;
    else if (auto* call = dynamic_cast<CGMStationCallProperties*>(action->GetSelected()))
        call->m_stationName = argument;
    auto* setPoint = dynamic_cast<CGMSetPointProperties*>(action->GetSelected());
    if (setPoint == nullptr)
        return;
    SSetPoint& s = setPoint->m_setPoint;
    s.m_stationId = DWORD(l.ValueOr("sp.station", 0, kDwordMax, 1));
    if (l.Has("sp.tagname")) {
        if (l.Has("sp.tag"))
            Bad("sp.tag= and sp.tagname= name one target");
        s.m_tagId = kSetPointByName;
        s.m_tagName = l.Text("sp.tagname").c_str();
    } else {
        s.m_tagId = DWORD(l.Value("sp.tag", 0, kDwordMax - 1));
        // The set point writes a tag of the form's table: one it has not would write nothing.
        const CTag* tag = doc.m_tags.GetTag(s.m_tagId);
        if (tag == nullptr)
            Bad("no tag " + std::to_string(s.m_tagId) + " above this line");
        if (tag->GetStationId() != s.m_stationId)
            Bad("tag " + std::to_string(s.m_tagId) + " is of station " + std::to_string(tag->GetStationId()) +
                ", not of station " + std::to_string(s.m_stationId));
    }
    s.m_inputType = DWORD(l.ValueOr("sp.input", 0, 5, kInputNone));
    s.m_formula = l.Text("sp.formula", false).c_str();
    s.m_confirm = DWORD(l.ValueOr("sp.confirm", 0, 1, 0));
    if (l.Has("sp.message"))
        s.m_message = l.Text("sp.message").c_str();
    if (l.Has("sp.title"))
        s.m_title = l.Text("sp.title").c_str();
    s.m_description = l.Text("sp.description", false).c_str();
    s.m_minimum = LONG(l.ValueOr("sp.min", kLongMin, kLongMax, 0));
    s.m_maximum = LONG(l.ValueOr("sp.max", kLongMin, kLongMax, 0x7FFF));
    s.m_initial = LONG(l.ValueOr("sp.initial", kLongMin, kLongMax, 0));
    s.m_showInitial = DWORD(l.ValueOr("sp.showinitial", 0, 1, 0));
    const std::string inputs = l.Text("sp.inputs", false);
    for (size_t at = 0; at < inputs.size();) {
        const size_t comma = std::min(inputs.find(',', at), inputs.size());
        const std::string item = inputs.substr(at, comma - at);
        const size_t separator = item.rfind(':');
        if (separator == std::string::npos || separator == 0)
            Bad("sp.inputs=" + inputs + ": NAME:VALUE,...");
        if (s.m_inputs.size() >= CGMSetPointProperties::kMaxInputs)
            Bad("sp.inputs=: more than " + std::to_string(CGMSetPointProperties::kMaxInputs) + " inputs");
        s.m_inputs.push_back(
            {item.substr(0, separator).c_str(),
             LONG(Number(item.substr(separator + 1), kLongMin, kLongMax, "an input's value"))});
        at = comma + 1;
    }
}

CDesignView& DesignView(SForm& f)
{
    if (f.designView)
        return *f.designView;
    InstallGlimmarOccManager();
    // The tool's document outlives its view.
    f.doc.m_bAutoDelete = FALSE;
    auto view = std::make_unique<CDesignView>();
    if (!view->CreateEx(0, nullptr, "qxform", WS_POPUP, CRect(0, 0, 1, 1), nullptr, 0))
        Bad("no window to make a hosted control in");
    f.doc.AddView(view.get());
    f.designView = std::move(view);
    return *f.designView;
}

// Puts ocx.PATH=VALUE on the control: PATH names a property of the control, or one of an object
// its properties give, each step with its index in brackets if it takes one
// (Columns.Item(0).TagName, as a script writes Grid.Columns.Item(0).TagName = ...).
void PutControlProperty(IDispatch* control, const std::string& className, const SWord& property)
{
    const std::string path = property.key.substr(4);
    CComPtr<IDispatch> object(control);
    size_t at = 0;
    while (true) {
        const size_t dot = std::min(path.find('.', at), path.size());
        std::string step = path.substr(at, dot - at);
        std::vector<VARIANT> args;
        if (const size_t open = step.find('('); open != std::string::npos) {
            if (open == 0 || step.back() != ')')
                Bad(property.key + "=: an index is NAME(N)");
            VARIANT index;
            VariantInit(&index);
            index.vt = VT_I4;
            index.lVal = LONG(Number(step.substr(open + 1, step.size() - open - 2), kLongMin, kLongMax,
                                     property.key + "'s index"));
            args.push_back(index);
            step.resize(open);
        }
        if (step.empty())
            Bad(property.key + "=: an empty name");
        if (dot == path.size()) {
            args.push_back(ScriptValue(property));
            const HRESULT hr = InvokeByName(object.Get(), step.c_str(), DISPATCH_PROPERTYPUT, args, nullptr);
            VariantClear(&args.back());
            if (FAILED(hr))
                Bad(className + " refuses " + property.key.substr(4) + "=" + property.value);
            return;
        }
        VARIANT next;
        VariantInit(&next);
        const HRESULT hr = InvokeByName(object.Get(), step.c_str(), DISPATCH_PROPERTYGET, args, &next);
        CComPtr<IDispatch> reached;
        if (SUCCEEDED(hr) && (next.vt == VT_DISPATCH || next.vt == VT_UNKNOWN) && next.punkVal)
            ComQuery(next.punkVal, &reached);
        VariantClear(&next);
        if (!reached)
            Bad(className + " gives no object at " + path.substr(0, dot));
        object = reached;
        at = dot + 1;
    }
}

// add.COLLECTION=PROGID: an object of that registered class made and handed to the control's
// collection, as a designer adds a chart's logged tag; its properties follow as ocx.PATH=VALUE
// (ocx.LoggedTags.Item(0).Name=Flow).
void AddToControlCollection(IDispatch* control, const std::string& className, const SWord& add)
{
    const std::string collectionName = add.key.substr(4);
    CLSID clsid;
    CComPtr<IDispatch> element;
    if (FAILED(CLSIDFromProgID(add.value.c_str(), &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&element))) ||
        !element)
        Bad(add.key + "=: no registered class " + add.value);
    VARIANT collection;
    VariantInit(&collection);
    HRESULT hr =
        InvokeByName(control, collectionName.c_str(), DISPATCH_PROPERTYGET, std::span<VARIANT>(), &collection);
    if (FAILED(hr) || collection.vt != VT_DISPATCH || !collection.pdispVal) {
        VariantClear(&collection);
        Bad(className + " gives no collection " + collectionName);
    }
    VARIANT given;
    VariantInit(&given);
    given.vt = VT_DISPATCH;
    given.pdispVal = element.Get();
    hr = InvokeByName(collection.pdispVal, "Add", DISPATCH_METHOD, std::span<VARIANT>(&given, 1), nullptr);
    VariantClear(&collection);
    if (FAILED(hr))
        Bad(className + "'s " + collectionName + " refuses a " + add.value);
}

// The hosted control of an object: clsid= names its class (braced, or a registered ProgID), each
// ocx.PATH=VALUE is put on a new control of that class, whose saved state becomes the object's.
// The control is made as the viewer makes it, in a view of the form being made: its class must
// be registered here as a control.
void HostedControlKeys(SForm& f, CGenericOcx& object, CLine& l)
{
    const std::string name = l.Text("clsid");
    if (FAILED(CLSIDFromString(Utf8ToUtf16(name).c_str(), &object.m_clsid)))
        Bad("no registered class " + name);
    const std::vector<SWord> added = l.TakePrefixed("add.");
    const std::vector<SWord> properties = l.TakePrefixed("ocx.");
    if (properties.empty() && added.empty())
        return;
    // The object's size: a control keeps its extent in its state.
    const CRect place = object.EnsureTransform()->m_rect;
    const CRect size(0, 0, std::max<LONG>(place.Width(), 1), std::max<LONG>(place.Height(), 1));
    CWnd window;
    if (!window.CreateControl(object.m_clsid, nullptr, WS_CHILD, size, &DesignView(f), 1) ||
        window.GetControlUnknown() == nullptr)
        Bad("the control " + name + " cannot be made here");
    CComPtr<IPersistStreamInit> persist;
    CComPtr<IDispatch> dispatch;
    if (FAILED(ComQuery(window.GetControlUnknown(), &persist)) ||
        FAILED(ComQuery(window.GetControlUnknown(), &dispatch)))
        Bad("the control " + name + " keeps no state");
    for (const SWord& add : added)
        AddToControlCollection(dispatch.Get(), name, add);
    for (const SWord& property : properties)
        PutControlProperty(dispatch.Get(), name, property);
    CComPtr<IStream> stream;
    stream.Attach(SHCreateMemStream(nullptr, 0));
    if (!stream || FAILED(persist->Save(stream.Get(), TRUE)) ||
        !ReadWholeStream(stream.Get(), object.m_extOcx.m_bytes))
        Bad("the control " + name + " did not save its state");
}

// event.DISPID.NAME="TEXT" of a hosted control: the script of the event the control fires by
// that number, its procedure named after NAME; it takes no arguments.
void HostedEventKeys(CGenericOcx& object, CLine& l)
{
    for (const SWord& word : l.TakePrefixed("event.")) {
        const std::string rest = word.key.substr(6);
        const size_t dot = rest.find('.');
        if (dot == std::string::npos)
            Bad("usage: event.DISPID.NAME=\"TEXT\"");
        const DISPID dispid = DISPID(Number(rest.substr(0, dot), INT32_MIN, INT32_MAX, "an event's number"));
        const std::string name = rest.substr(dot + 1);
        if (dispid == 0)
            Bad("an event's number is never 0");
        if (!IsValidScriptName(name.c_str()))
            Bad("an event's name is a script name: " + name);
        for (size_t i = 0; i < object.GetScriptCount(); ++i) {
            if (object.GetScript(i)->m_declared == dispid)
                Bad("event " + std::to_string(dispid) + " given twice");
        }
        // The record counts them in a signed WORD.
        if (object.GetScriptCount() >= 0x7FFF)
            Bad("more than 32767 event scripts");
        object.AddScript(dispid, name.c_str(), "", word.value.c_str());
    }
}

// A property as the object's automation gives it, as text; false when it gives none.
bool PropertyText(CHyperOb& object, const std::string& name, std::string& text)
{
    VARIANT value;
    VariantInit(&value);
    std::vector<VARIANT> none;
    if (FAILED(InvokeByName(object.GetIDispatch(FALSE), name.c_str(), DISPATCH_PROPERTYGET, none, &value)))
        return false;
    VARIANT converted;
    VariantInit(&converted);
    const bool ok = SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_BSTR));
    if (ok)
        text = Utf8FromBstr(converted.bstrVal);
    VariantClear(&converted);
    VariantClear(&value);
    return ok;
}

// A text put that the object takes and drops (an edit's Text goes to its window, which a form
// being made has not; when the form runs the edit shows its variable's text): the property still
// reads what it read before, not the text given.
void RefuseIgnoredTextPut(CHyperOb& object, const std::string& className, const SWord& put,
                          const std::string& before)
{
    std::string after;
    if (!PropertyText(object, put.key, after) || after != before || after == put.value)
        return;
    std::string unused;
    const std::string why = PropertyText(object, "ValueID", unused)
                                ? "it shows its variable's value when the form runs: bind it with ValueID=ID"
                                : "the put changed nothing";
    Bad(className + " does not keep " + put.key + "=\"" + put.value + "\" in the form (it still reads \"" +
        after + "\"): " + why);
}

// A put that the object's record does not keep (a gauge's Value comes from its formula when the
// form runs) would be lost without a word: the object is
// written and read back as the form's reader reads it, and a property that reads back otherwise
// is refused.
void RefuseUnkeptPuts(SForm& f, CHyperOb& object, const std::string& className,
                      const std::vector<SWord>& puts)
{
    if (puts.empty())
        return;
    std::unique_ptr<CHyperOb> copy;
    try {
        CMemFile file;
        CArchive out(&file, CArchive::store);
        out.m_pDocument = &f.doc;
        out.WriteOwnedObject(&object);
        out.Close();
        const std::vector<BYTE> bytes = file.CopyData();
        CMemFile in(const_cast<BYTE*>(bytes.data()), UINT(bytes.size()));
        CArchive ar(&in, CArchive::load);
        ar.m_pDocument = &f.doc;
        copy.reset(dynamic_cast<CHyperOb*>(ar.ReadOwnedObject(object.GetRuntimeClass())));
        ar.Close();
        in.Detach();
    } catch (CException&) {
        return; // the form's own write and read say what is wrong with the object
    }
    if (!copy)
        return;
    copy->SetOwner(&f.stage.m_view);
    for (const SWord& put : puts) {
        std::string given, kept;
        if (!PropertyText(object, put.key, given) || !PropertyText(*copy, put.key, kept) || given == kept)
            continue;
        copy->SetOwner(nullptr);
        Bad(className + " does not keep " + put.key + "=" + put.value + " in the form (it reads back as \"" +
            kept + "\"): its value comes from elsewhere when the form runs");
    }
    copy->SetOwner(nullptr);
}

void ObjectLine(SForm& f, CLine& l)
{
    if (l.PlainCount() != 7)
        Bad("usage: object CLASS NAME L T R B [layer=ID] [PROPERTY=VALUE...]");
    if (f.objects.size() >= size_t(CFormStage::kMaxObjects))
        Bad("more than " + std::to_string(int(CFormStage::kMaxObjects)) + " objects");
    const std::string& className = l.Plain(1).value;
    const CRuntimeClass* runtimeClass = CRuntimeClass::FromName(className.c_str());
    if (runtimeClass == nullptr || !runtimeClass->IsDerivedFrom(RUNTIME_CLASS(CHyperOb)) ||
        runtimeClass->m_pfnCreateObject == nullptr || runtimeClass->m_wSchema == 0xFFFF)
        Bad("no form object class " + className);
    LONG edges[4];
    for (int i = 0; i < 4; ++i)
        edges[i] = LONG(Number(l.Plain(3 + i).value, -kCoordinateLimit, kCoordinateLimit, "an edge"));
    const LONG layer = LONG(l.ValueOr("layer", 0, 0xFFFF, 0));
    // An object on a layer the page has not never shows: its layer is declared above it (the
    // default layer 0 of a form without layers excepted).
    const CLayerFmt* layers = f.page->GetLayerList();
    if (layers != nullptr ? layers->IndexOfId(layer) < 0 : layer != 0)
        Bad("no layer " + std::to_string(layer) + " above this line");
    std::unique_ptr<CHyperOb> object(static_cast<CHyperOb*>(runtimeClass->CreateObject()));
    if (!object)
        Bad("no form object class " + className);
    object->m_name = l.Plain(2).value.c_str();
    CHyperTransform* transform = object->EnsureTransform();
    transform->m_rect = CRect(edges[0], edges[1], edges[2], edges[3]);
    transform->m_rotatedBounds = transform->m_rect; // not turned
    object->m_layerId = layer;
    if (l.Has("action"))
        ActionKeys(f.doc, *object, className, l);
    if (auto* hosted = dynamic_cast<CGenericOcx*>(object.get())) {
        HostedControlKeys(f, *hosted, l);
        HostedEventKeys(*hosted, l);
    }
    ObjectScriptKeys(*object, l);
    // Readied as a view readies what it read, so that a property's repaint starts from the
    // rectangle given.
    object->SetOwner(&f.stage.m_view);
    object->UpdateHotSpots();
    object->UpdateRotatedBounds();
    for (const SWord& property : l.Rest()) {
        if (property.key.find('.') != std::string::npos)
            Bad(property.key + "= is not served by this build");
        std::string before;
        const bool readBefore = PropertyText(*object, property.key, before);
        std::vector<VARIANT> args{ScriptValue(property)};
        const bool text = args[0].vt == VT_BSTR;
        const HRESULT hr = InvokeByName(object->GetIDispatch(FALSE), property.key.c_str(),
                                        DISPATCH_PROPERTYPUT, args, nullptr);
        VariantClear(&args[0]);
        if (FAILED(hr)) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
            Bad(className + " refuses " + property.key + "=" + property.value + " (" + code + ")");
        }
        if (text && readBefore)
            RefuseIgnoredTextPut(*object, className, property, before);
    }
    RefuseUnkeptPuts(f, *object, className, l.Rest());
    object->SetOwner(nullptr);
    f.objects.push_back(object.release());
}

void RunLine(SForm& f, const std::string& text)
{
    const std::vector<SWord> words = SplitLine(text);
    if (words.empty() || (!words[0].keyed && !words[0].quoted && words[0].value[0] == '#'))
        return;
    if (words[0].keyed || words[0].quoted)
        Bad("a line begins with its command");
    CLine l(words);
    const std::string& command = words[0].value;
    if (!f.form && !f.link && command != "form" && command != "link")
        Bad("the first line is a form or link line");
    if (f.link && command != "link")
        Bad("a link file holds nothing after its link line");
    if (command == "form")
        FormLine(f, l);
    else if (command == "link")
        LinkLine(f, l);
    else if (command == "station")
        StationLine(f, l);
    else if (command == "tag")
        TagLine(f, l);
    else if (command == "loggedtag" || command == "loggedtags")
        LoggedTagLine(f, l);
    else if (command == "usedaddress")
        UsedAddressLine(f, l);
    else if (command == "useddatabase")
        UsedDatabaseLine(f, l);
    else if (command == "values")
        ValuesLine(f, l);
    else if (command == "end")
        return; // the writer's
    else if (command == "page")
        PageLine(f, l);
    else if (command == "layer")
        LayerLine(f, l);
    else if (command == "local")
        LocalLine(f, l);
    else if (command == "object")
        ObjectLine(f, l);
    else
        Bad("unknown command " + command);
}

std::string LinkText(const CToolFormDoc& doc)
{
    std::string text = std::string(kLinkFileText) + "\r\n";
    text += "version : " + std::to_string(doc.m_version) + "\r\n";
    text += "type : " + std::to_string(doc.m_type) + "\r\n";
    text += std::string(doc.m_commAddress.GetString()) + "\r\n";
    if (doc.m_type == 1)
        text += std::string(doc.m_documentText.GetString()) + "\r\n";
    return text;
}

} // namespace

int RunMake(const std::vector<std::string>& args)
{
    bool gzip = false;
    std::vector<std::string> paths;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--gzip" && !gzip)
            gzip = true;
        else if (!args[i].empty() && args[i][0] != '-' && paths.size() < 2)
            paths.push_back(args[i]);
        else {
            std::fprintf(stderr, "qxform: make: unexpected %s\n%s", args[i].c_str(), kMakeUsage);
            return 2;
        }
    }
    if (paths.size() != 2) {
        std::fprintf(stderr, "qxform: make: DESC and OUT are needed\n%s", kMakeUsage);
        return 2;
    }
    const std::string& desc = paths[0];
    std::ifstream in(desc, std::ios::binary);
    if (const std::string problem = qxtool::InputFileProblem(desc); !problem.empty() || !in) {
        std::fprintf(stderr, "qxform: cannot open %s%s%s\n", desc.c_str(), problem.empty() ? "" : ": ",
                     problem.c_str());
        return 2;
    }
    in.seekg(0, std::ios::end);
    if (in.tellg() > kMaxDescBytes) {
        std::fprintf(stderr, "qxform: %s is larger than 16 MiB\n", desc.c_str());
        return 2;
    }
    in.seekg(0);

    SForm f;
    int number = 0;
    try {
        for (std::string line; std::getline(in, line);) {
            ++number;
            RunLine(f, line);
        }
        ++number;
        if (!f.form && !f.link)
            Bad("no form or link line");
    } catch (SBadDescLine& bad) {
        std::fprintf(stderr, "qxform: %s:%d: %s\n", desc.c_str(), number, bad.what.c_str());
        return 2;
    } catch (CException& e) {
        std::fprintf(stderr, "qxform: %s:%d: %s\n", desc.c_str(), number,
                     std::string(e.GetErrorText()).c_str());
        return 2;
    }

    CString out = GetFullPath(paths[1].c_str());
    if (out.IsEmpty())
        out = paths[1].c_str();
    CGMCompressedFile file(gzip ? TRUE : FALSE);
    CFileException fileError;
    if (!file.Open(out.GetString(), CFile::modeCreate | CFile::modeWrite, &fileError)) {
        std::fprintf(stderr, "qxform: %s: %s\n", paths[1].c_str(),
                     std::string(fileError.GetErrorText()).c_str());
        return 1;
    }
    try {
        if (f.link) {
            const std::string text = LinkText(f.doc);
            file.Write(text.data(), UINT(text.size()));
        } else {
            f.doc.m_bodyWriter = [&f](CArchive& ar) { WriteBody(ar, f); };
            CArchive ar(&file, CArchive::store);
            ar.m_strFileName = out;
            // A form document's archive: set points carry their station and target.
            ar.m_pDocument = &f.doc;
            f.doc.Serialize(ar);
            ar.Close();
        }
        file.Close();
    } catch (CException& e) {
        file.Abort();
        std::fprintf(stderr, "qxform: %s: %s\n", paths[1].c_str(), std::string(e.GetErrorText()).c_str());
        return 1;
    }
    return 0;
}

int RunFormTool(const std::vector<std::string>& args)
{
    if (!args.empty() && args[0] == "dump")
        return RunDump(args);
    return RunMake(args);
}

} // namespace qxform
