// Unit description entries of the alert ring: alarmring, alarm.
#include "unitline.h"

namespace unitsim {

namespace {

// Both options are required; newest takes 0 to 255 and stored 0 to 65535.
void Ring(const CUnitLine& line, CUnitModel& model)
{
    line.OnlyKeysFrom(0);
    COptions o(line, 0, {"newest", "stored"});
    if (!o.Has("newest") || !o.Has("stored"))
        line.Fail("newest= and stored= are both needed");
    model.alarms.newest = static_cast<uint8_t>(o.Integer("newest", 0, 255, 0));
    // Above 256 only a misbehaving unit reports; a test may want one.
    model.alarms.stored = static_cast<uint16_t>(o.Integer("stored", 0, 65535, 0));
}

// Every field is checked before the ring slot is assigned at the end, so a failing line leaves the
// ring as it was.
void Alarm(const CUnitLine& line, CUnitModel& model)
{
    auto index =
        static_cast<size_t>(CUnitLine::Integer(line.Plain(0, "a ring index"), 0, 255, "alarm index"));
    line.OnlyKeysFrom(1);
    COptions o(line, 1, {"form", "class", "code", "flags", "time", "field", "message", "text"});
    CAlarmEntry entry;
    // The form defaults to old. The new form widens class to 0 to 255 and forbids code=.
    entry.newForm = o.Choice("form", {"old", "new"}, 0) == 1;
    entry.alarmClass = static_cast<uint8_t>(o.Integer("class", 0, entry.newForm ? 255 : 15, 0));
    entry.code = static_cast<uint8_t>(o.Integer("code", 0, 255, 0));
    if (entry.newForm && o.Has("code"))
        line.Fail("code= belongs to the old form");
    // The range 0 to 0xC0 still admits values such as 0x41, so the mask check below rejects any
    // bit other than 6 and 7.
    entry.flags = static_cast<uint8_t>(o.Integer("flags", 0, 0xC0, 0));
    if (entry.flags & ~0xC0)
        line.Fail("flags= takes bits 6 and 7 only (0x40, 0x80, 0xC0)");
    // text= supplies the whole text. Otherwise time= is required, field= may hold up to 8 bytes,
    // and AlarmText composes the three parts.
    if (const CToken* t = o.Find("text")) {
        if (o.Has("time") || o.Has("field") || o.Has("message"))
            line.Fail("text= gives the whole text: no time=, field= or message= beside it");
        entry.text = line.Text(*t);
    } else {
        if (!o.Has("time"))
            line.Fail("time= (dd/mm/yy hh:mm:ss) or text= is needed");
        auto text = [&](const char* key) { return o.Has(key) ? line.Text(*o.Find(key)) : std::string(); };
        std::string field = text("field");
        if (field.size() > 8)
            line.Fail("field= takes at most 8 bytes");
        entry.text = AlarmText(field, text("time"), text("message"));
    }
    if (entry.text.size() > MaxAlarmText)
        line.Fail("the text takes more than " + std::to_string(MaxAlarmText) + " bytes");
    // Each ring index takes one alert.
    if (model.alarms.entries[index])
        line.Fail("ring index " + std::to_string(index) + " has an alert already");
    model.alarms.entries[index] = entry;
}

} // namespace

// Returning false for other keywords lets the parser try the next family.
bool ParseAlarmLine(const CUnitLine& line, CUnitModel& model)
{
    if (line.Keyword() == "alarmring")
        Ring(line, model);
    else if (line.Keyword() == "alarm")
        Alarm(line, model);
    else
        return false;
    return true;
}

} // namespace unitsim
