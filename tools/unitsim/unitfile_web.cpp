// Unit description entries of the web server: forms, startform.
#include "unitline.h"

namespace unitsim {

namespace {

// A start form is a path inside the forms folder: no leading "/", no "." or ".." segment.
bool PlainName(const std::string& name)
{
    if (name.empty() || name.size() > 1024 || name[0] == '/' || name.find('\\') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = std::min(name.find('/', start), name.size());
        std::string_view segment = std::string_view(name).substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

bool ParseWebLine(const CUnitLine& line, CUnitModel& model)
{
    const std::string& keyword = line.Keyword();
    if (keyword == "forms") {
        // A folder name is the host's, not a text of the unit: taken as written.
        const CToken& dir = line.Plain(0, "a folder");
        line.NoMoreThan(1);
        if (dir.value.empty() || dir.value.find('\0') != std::string::npos)
            line.Fail("needs a folder");
        model.web.formsDir = dir.value;
        return true;
    }
    if (keyword == "startform") {
        const CToken& name = line.Plain(0, "a form's file name");
        line.NoMoreThan(1);
        if (!PlainName(name.value))
            line.Fail("a file name inside the forms folder: no leading '/', no '.' or '..'");
        model.web.startForm = name.value;
        return true;
    }
    return false;
}

} // namespace unitsim
