/*
 * Prints a viewer form as text lines that qxform make reads back. RunDump checks its arguments and
 * opens the file through OpenViewerForm into a CToolFormDoc, attaching a CFormStage for the body
 * unless --tables is given. A link file gets a single link line. Otherwise DumpTables prints the
 * header and each table, then DumpBody prints the page, its layers and each object with its action
 * and hosted-control keys. Free texts go through QuoteText (Q) or Word, and the numbers through F,
 * so a long name never reaches the fixed format buffer.
 */
#include "dump.h"

#include "viewerform.h"

#include "control/action.h"
#include "control/actionobjects.h"
#include "control/setpointaction.h"
#include "model/ctrl/genericocx.h"
#include "model/layers.h"
#include "model/object/hyperob.h"

#include "com/guid.h"

#include <cstdio>

namespace qxform {

namespace {

// Printed after both argument errors of RunDump, each of which returns status 2.
const char kDumpUsage[] = "usage: qxform dump [--tables] FILE\n";

// A name as one word: quoted when it would not read back as one.
std::string Word(const std::string& text)
{
    // Quoted when make's splitter would break it: a blank ends a word, '=' turns the part before
    // it into a key, and a quote or backslash inside an unquoted word is refused; "Pump" stays
    // Pump, "Tank 1" becomes "Tank 1" in quotes, and an empty name becomes "".
    if (text.empty() || text.find_first_of(" \t\"\\=") != std::string::npos)
        return QuoteText(text);
    // The character is taken as unsigned char, so bytes from 0x80 up stay unquoted; only controls
    // and DEL force quoting, and QuoteText then writes them as \xHH.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return QuoteText(text);
    }
    return text;
}

std::string Q(const CString& text)
{
    // Always quoted, even a single word, so that an empty or blank-filled text still reads back as
    // one value.
    return QuoteText(std::string(text.GetString()));
}

void Print(const std::string& line)
{
    // Output is buffered; RunDump flushes it once at the end.
    std::printf("%s\n", line.c_str());
}

// Output past 255 characters is cut by snprintf, which is why callers append names and texts
// outside the format and pass only numbers through it.
std::string F(const char* format, auto... args)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

void DumpTables(const CToolFormDoc& doc)
{
    std::string form =
        F("form version=%u block=%u type=%u text=", doc.m_version, doc.m_blockVersion, doc.m_type) +
        Q(doc.m_documentText);
    // The demand byte is in the file only for these.
    if (doc.m_blockVersion > 5 && doc.m_type == 1)
        form += doc.m_demandSampling ? " demand=1" : " demand=0";
    Print(form);
    // Only the low byte of the flags is printed, matching the 0 to 255 range that make accepts for
    // flags=.
    for (const CStation* s : doc.m_stations.Entries()) {
        Print(F("station %u name=", s->m_id) + Q(s->m_name) + " file=" + Q(s->m_stationFile) +
              F(" slave=%u second=%u word=%u flags=%u port=%d", unsigned(s->m_slaveAddress),
                unsigned(s->m_secondAddress), s->m_addressWord, s->m_flags & 0xFF, int(s->m_tcpPort)));
    }
    for (const CTag* t : doc.m_tags.Entries()) {
        std::string line = F("tag %u name=", t->m_id) + Q(t->m_name) +
                           F(" station=%u address=%u kind=%u type=%u", t->GetStationId(), t->m_address,
                             t->m_kind, t->m_typeWord);
        // length= appears only for string tags; make takes 1 when it is missing.
        if (t->IsStringTag())
            line += F(" length=%d", int(t->m_stringLength));
        Print(line);
    }
    // make accepts this line and writes the table anyway.
    if (!doc.m_loggedTagsInFile)
        Print("loggedtags absent");
    for (const CLoggedTag* l : doc.m_loggedTags.Entries()) {
        Print(F("loggedtag %u station=%u tag=%u kind=%u number=%d", l->m_id, l->GetStationId(), l->m_tagId,
                l->m_kindWord, int(l->m_number)));
    }
    for (INT_PTR i = 0; i < doc.m_usedAddresses.GetCount(); ++i) {
        const CUsedAddress* u = doc.m_usedAddresses.GetAt(i);
        Print("usedaddress station=" + Q(u->m_stationText) +
              F(" address=%d count=%d value2=%d value4=%d value6=%d second=", int(u->m_address),
                int(u->m_count), int(u->m_value2), int(u->m_value4), int(u->m_value6)) +
              Q(u->m_secondText));
    }
    for (INT_PTR i = 0; i < doc.m_usedDatabases.GetCount(); ++i) {
        const CUsedDatabase* u = doc.m_usedDatabases.GetAt(i);
        Print("useddatabase name=" + Q(u->m_name) +
              F(" value1=%d value2=%d value3=%d", int(u->m_value1), int(u->m_value2), int(u->m_value3)));
    }
    // Present from block version 3, the port flag from 4 (6 reads as 4).
    const DWORD block = doc.m_blockVersion == 6 ? 4 : doc.m_blockVersion;
    // Block versions 0 to 2 print no values line, 3 prints a and b, and 4 or 6 (mapped to 4 above)
    // also print portflag.
    if (block > 2) {
        std::string values = F("values a=%u b=%u", doc.m_valueA, doc.m_valueB);
        if (block > 3)
            values += F(" portflag=%u", doc.m_stationPortFlag);
        Print(values);
    }
    // The body offset is for reading only; make skips the end line.
    Print(F("end %llu", static_cast<unsigned long long>(doc.m_bodyOffset)));
}

// An action object's action as make's keys: action=, and a set point's sp. keys.
std::string ActionKeys(CHyperOb* object)
{
    // Every key returned starts with a space so it can be appended straight to the object line;
    // with no action, nothing is appended.
    const CGMAction* action = GetObjectAction(object);
    if (action == nullptr)
        return {};
    const CGMActionProperties* selected = action->GetSelected();
    // Each cast is null unless the selected properties are of that kind, and a case whose cast is
    // null appends nothing.
    const auto* link = dynamic_cast<const CGMHyperlinkProperties*>(selected);
    const auto* call = dynamic_cast<const CGMStationCallProperties*>(selected);
    const auto* setPoint = dynamic_cast<const CGMSetPointProperties*>(selected);
    switch (action->GetType()) {
    case CGMAction::typeHyperlink:
        return link ? " action=" + Word("hyperlink:" + std::string(link->m_destination.GetString())) : "";
    case CGMAction::typeStationCall:
    case CGMAction::typeStationDisconnect:
    case CGMAction::typeDbDownload: {
        // For example, a station call to North gives action=call:North, and Word quotes the whole
        // word when the name holds a blank.
        const char* kind = action->GetType() == CGMAction::typeStationCall         ? "call:"
                           : action->GetType() == CGMAction::typeStationDisconnect ? "disconnect:"
                                                                                   : "download:";
        return call ? " action=" + Word(kind + std::string(call->m_stationName.GetString())) : "";
    }
    case CGMAction::typeSetPoint:
        break;
    default:
        // Recipes and hosted controls have no keys of make's.
        return action->GetType() == CGMAction::typeNone ? "" : F(" action-type=%d", action->GetType());
    }
    if (setPoint == nullptr)
        return {};
    const SSetPoint& p = setPoint->m_setPoint;
    std::string keys = F(" action=setpoint sp.station=%u", unsigned(p.m_stationId));
    // A set point names its tag either by text or by id, never both; make refuses a line that
    // gives both.
    keys += p.IsByName() ? " sp.tagname=" + Q(p.m_tagName) : F(" sp.tag=%u", unsigned(p.m_tagId));
    keys += F(" sp.input=%u sp.formula=", unsigned(p.m_inputType)) + Q(p.m_formula);
    keys += F(" sp.confirm=%u sp.message=", unsigned(p.m_confirm)) + Q(p.m_message);
    keys += " sp.title=" + Q(p.m_title) + " sp.description=" + Q(p.m_description);
    keys += F(" sp.min=%ld sp.max=%ld sp.initial=%ld sp.showinitial=%u", long(p.m_minimum), long(p.m_maximum),
              long(p.m_initial), unsigned(p.m_showInitial));
    // The inputs are joined as NAME:VALUE with commas, for example Off:0,On:1; make splits them at
    // the commas and at each item's last colon.
    if (!p.m_inputs.empty()) {
        std::string inputs;
        for (const CDiscInput& input : p.m_inputs)
            inputs += (inputs.empty() ? "" : ",") + std::string(input.m_name.GetString()) +
                      F(":%ld", long(input.m_value));
        keys += " sp.inputs=" + Word(inputs);
    }
    return keys;
}

// A hosted control's class as make takes it. Its saved state has no keys of make's: a form made
// from the dump starts the control at its defaults.
std::string HostedKeys(CHyperOb* object)
{
    auto* hosted = dynamic_cast<CGenericOcx*>(object);
    return hosted ? " clsid=" + GuidToString(hosted->m_clsid) : std::string();
}

void DumpBody(CFormStage& stage)
{
    CHyperViewOb* page = stage.GetPage();
    Print(F("page %d %d", int(page->m_scrollWidth), int(page->m_scrollHeight)));
    // A page without a layer list prints no layer lines, and make then accepts only layer 0.
    if (const CLayerFmt* layers = page->GetLayerList()) {
        for (INT_PTR i = 0; i < layers->GetSize(); ++i) {
            const CLayerOb* layer = layers->GetLayer(i);
            Print(F("layer %d ", int(layer->m_id)) + Q(layer->m_name));
        }
    }
    CObArray& objects = stage.GetObjects();
    for (INT_PTR i = 0; i < objects.GetSize(); ++i) {
        auto* object = static_cast<CHyperOb*>(objects.GetAt(i));
        // When an object has no transform, its rectangle keeps its default-constructed value.
        CRect rect;
        if (const CHyperTransform* transform = object->GetTransform())
            rect = transform->m_rect;
        // The runtime class name is what make looks up with CRuntimeClass::FromName to create the
        // object again.
        Print(std::string("object ") + object->GetRuntimeClass()->m_lpszClassName + " " +
              Word(std::string(object->m_name.GetString())) +
              F(" %d %d %d %d layer=%d", int(rect.left), int(rect.top), int(rect.right), int(rect.bottom),
                int(object->m_layerId)) +
              ActionKeys(object) + HostedKeys(object));
    }
}

} // namespace

std::string QuoteText(const std::string& text)
{
    // For example, a"b becomes "a\"b" in quotes, and a tab becomes \x09.
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[5];
            // Five bytes hold a backslash, x, two hex digits and the terminator.
            std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(c));
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

int RunDump(const std::vector<std::string>& args)
{
    bool tables = false;
    std::string path;
    // args[0] is the word dump itself. A second --tables, a second path or anything starting with
    // '-' is rejected.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--tables" && !tables) {
            tables = true;
        } else if (path.empty() && !args[i].empty() && args[i][0] != '-') {
            path = args[i];
        } else {
            std::fprintf(stderr, "qxform: dump: unexpected %s\n%s", args[i].c_str(), kDumpUsage);
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "qxform: dump: no FILE\n%s", kDumpUsage);
        return 2;
    }
    CFormStage stage(FALSE);
    CToolFormDoc doc;
    // With --tables the document gets no stage and DumpBody is skipped, so only the header and
    // tables are printed.
    doc.m_stage = tables ? nullptr : &stage;
    std::string error;
    if (!OpenViewerForm(path, doc, error)) {
        std::fprintf(stderr, "qxform: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    if (doc.m_linkFile) {
        std::string line =
            F("link version=%u type=%u address=", doc.m_version, doc.m_type) + Q(doc.GetCommAddress());
        // Only a type 1 link carries a text, just as make's link line requires text= for type 1
        // only.
        if (doc.m_type == 1)
            line += " text=" + Q(doc.m_documentText);
        Print(line);
        return 0;
    }
    DumpTables(doc);
    if (!tables)
        DumpBody(stage);
    // Flushed so the lines reach standard output before the status goes back to main.
    std::fflush(stdout);
    return 0;
}

} // namespace qxform
