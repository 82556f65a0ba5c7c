// Unit description entries of the file system: file, filefail.
#include "unitline.h"

namespace unitsim {

namespace {

// A scripted read answers one reply: count + 6 bytes within the longest reply.
constexpr int64_t MaxScriptedRead = 252;

void File(const CUnitLine& line, CUnitModel& model)
{
    std::string name = line.Text(line.Plain(0, "a file name"));
    // The name is measured after code-page conversion; it must be shorter than MaxFileNameBytes.
    if (name.empty() || name.size() >= MaxFileNameBytes || name.find('\0') != std::string::npos)
        line.Fail("a file name takes 1 to 239 bytes and no NUL");
    COptions o(line, 1, {"text", "size"});
    std::vector<uint8_t> bytes;
    // Bare hex tokens are taken when the token after the name is unkeyed.
    bool hex = line.Args().size() > 1 && line.HasPlain(1);
    // At most one content source may be given; with none, the file is empty.
    if (int(hex) + int(o.Has("text")) + int(o.Has("size")) > 1)
        line.Fail("hex bytes, text= or size=: one of them");
    if (hex) {
        line.NoKeys(1);
        // Each token is decoded by HexBytes and appended, so several tokens concatenate.
        for (size_t i = 1; i < line.Args().size(); ++i) {
            auto some = CUnitLine::HexBytes(line.Args()[i], "file");
            bytes.insert(bytes.end(), some.begin(), some.end());
        }
    } else if (const CToken* t = o.Find("text")) {
        std::string text = line.Text(*t);
        bytes.assign(text.begin(), text.end());
    } else if (o.Has("size")) {
        // A pattern that does not repeat at the piece size, so a piece out of place shows.
        bytes.resize(static_cast<size_t>(o.Integer("size", 0, MaxFileSize, 0)));
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i % 251);
    }
    if (bytes.size() > MaxFileSize)
        line.Fail("a file holds at most 1 MB");
    // File names are unique.
    if (!model.files.files.emplace(name, std::move(bytes)).second)
        line.Fail("the file '" + Shown(name) + "' is given already");
}

void FileFail(const CUnitLine& line, CUnitModel& model)
{
    const CToken& which = line.Plain(0, "open, close, read, write, seek or tell");
    static const char* names[] = {"open", "close", "read", "write", "seek", "tell"};
    CFileScriptStep step;
    // The operation number is its position in the list: open gives 1 and tell gives 6. Any other
    // word leaves it 0 and fails.
    for (uint8_t i = 0; i < 6; ++i) {
        if (!which.quoted && which.value == names[i])
            step.sub = static_cast<uint8_t>(i + 1);
    }
    if (step.sub == 0)
        line.Fail("open, close, read, write, seek or tell expected, not '" + Shown(which.value) + "'");
    line.OnlyKeysFrom(1);
    COptions o(line, 1, {"status", "count", "times"});
    // status= defaults to 1. count= is only for read, operation 3, and excludes status=; it takes
    // 0 to 252.
    step.status = static_cast<uint8_t>(o.Integer("status", 0, 255, 1));
    if (o.Has("count")) {
        if (step.sub != 3 || o.Has("status"))
            line.Fail("count= is for read, without status=");
        step.count = static_cast<uint8_t>(o.Integer("count", 0, MaxScriptedRead, 0));
    }
    // times= defaults to 1. Each line appends one step through PushScript, so the steps follow the
    // order of the lines.
    step.times = static_cast<unsigned>(o.Integer("times", 0, 65535, 1));
    model.files.PushScript(step);
}

} // namespace

bool ParseFileLine(const CUnitLine& line, CUnitModel& model)
{
    if (line.Keyword() == "file")
        File(line, model);
    else if (line.Keyword() == "filefail")
        FileFail(line, model);
    else
        return false;
    return true;
}

} // namespace unitsim
