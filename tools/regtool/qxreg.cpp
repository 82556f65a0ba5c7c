// qxreg: the registry store as .reg text, for users who edit their settings by hand while the
// programs that use them run. Every command works under the store's locks, so an import never
// loses a change another program makes meanwhile, and an export is never half of one.
//
//   qxreg dump [KEY]           prints KEY (default: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE)
//   qxreg export FILE [KEY]    writes KEY (default: HKEY_CURRENT_USER) to FILE ("-": stdout)
//   qxreg import FILE          applies FILE ("-": stdin): its keys and values are written,
//                              "[-key]" and "name"=- delete; a bad file changes nothing
//
// KEY is a root (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT or HKCU, HKLM,
// HKCR) with an optional path: HKCU\Software\Quillmark. Exit status 0 on success, 1 on a
// failure (said on stderr), 2 for a usage error.
#include "../common/toolsupport.h"
#include "qxversion.h"
#include "base/sysmessage.h"
#include "registry/regtransfer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

constexpr size_t kMaxImport = 256u * 1024u * 1024u; // the largest store file read

// The usage: asked for (--help) on standard output and status 0, else on standard error after
// why the command line was refused, and 2.
int Usage(FILE* to = stderr, const std::string& why = {})
{
    if (to != stdout)
        std::fprintf(stderr, "qxreg: %s\n", why.c_str());
    std::fprintf(to, "usage: qxreg dump [KEY]\n"
                     "       qxreg export FILE [KEY]\n"
                     "       qxreg import FILE\n"
                     "       qxreg --version | --help\n"
                     "  KEY: HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_CLASSES_ROOT (HKCU, HKLM, HKCR),\n"
                     "       optionally followed by \\path; FILE \"-\" is standard input or output\n");
    return to == stdout ? 0 : 2;
}

std::string CodeText(LONG code)
{
    const char* text = SystemMessageText(DWORD(code));
    return text ? text : "error " + std::to_string(code);
}

int Fail(const std::string& what, LONG code)
{
    std::fprintf(stderr, "qxreg: %s: %s\n", what.c_str(), CodeText(code).c_str());
    return 1;
}

bool ParseKey(const std::string& key, HKEY& root, std::string& path)
{
    size_t sep = key.find('\\');
    root = RegRootFromName(key.substr(0, sep));
    path = sep == std::string::npos ? std::string() : key.substr(sep + 1);
    return root != nullptr;
}

// The text of a key; false (said on stderr) when it cannot be read.
bool Export(const std::string& key, std::string& text)
{
    HKEY root = nullptr;
    std::string path;
    if (!ParseKey(key, root, path)) {
        std::fprintf(stderr, "qxreg: %s: not a key of the store (HKCU, HKLM or HKCR)\n", key.c_str());
        return false;
    }
    LONG result = RegExportText(root, path.c_str(), text);
    if (result != ERROR_SUCCESS) {
        Fail(key, result);
        return false;
    }
    return true;
}

bool WriteOut(const std::string& file, const std::string& text)
{
    if (file == "-") {
        std::cout << text; // a refused write is told once the tool ends
        return true;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "qxreg: %s: cannot write: %s\n", file.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool ReadIn(const std::string& file, std::string& text)
{
    std::FILE* from = stdin;
    if (file != "-") {
        const std::string problem = qxtool::InputFileProblem(file);
        from = problem.empty() ? std::fopen(file.c_str(), "rb") : nullptr;
        if (!from) {
            std::fprintf(stderr, "qxreg: cannot read %s: %s\n", file.c_str(),
                         problem.empty() ? std::strerror(errno) : problem.c_str());
            return false;
        }
    }
    const std::string name = file == "-" ? "the standard input" : file;
    bool good = true;
    char buffer[65536];
    errno = 0;
    while (size_t got = std::fread(buffer, 1, sizeof buffer, from)) {
        text.append(buffer, got);
        if (text.size() > kMaxImport) {
            std::fprintf(stderr, "qxreg: %s: larger than the store reads\n", name.c_str());
            good = false;
            break;
        }
    }
    // A read that failed (standard input a folder, a device's error) is not an empty import.
    if (good && std::ferror(from)) {
        std::fprintf(stderr, "qxreg: cannot read %s: %s\n", name.c_str(), std::strerror(errno ? errno : EIO));
        good = false;
    }
    if (from != stdin)
        std::fclose(from);
    return good;
}

// A KEY whose root is none of the store's is a bad command line, as an unknown command is.
bool KeyOfTheStore(const std::string& key)
{
    HKEY root = nullptr;
    std::string path;
    return ParseKey(key, root, path);
}

std::string NoKeyOfTheStore(const std::string& key)
{
    return key + ": not a key of the store (HKCU, HKLM or HKCR)";
}

int Dump(int argc, char** argv)
{
    if (argc > 3)
        return Usage(stderr, "dump takes at most a KEY");
    if (argc == 3 && !KeyOfTheStore(argv[2]))
        return Usage(stderr, NoKeyOfTheStore(argv[2]));
    std::string text;
    if (argc == 3) {
        if (!Export(argv[2], text))
            return 1;
    } else {
        std::string machine;
        if (!Export("HKEY_CURRENT_USER", text) || !Export("HKEY_LOCAL_MACHINE", machine))
            return 1;
        text += machine.substr(machine.find('\n') + 1); // one header for both
    }
    return WriteOut("-", text) ? 0 : 1;
}

int ExportCommand(int argc, char** argv)
{
    if (argc < 3 || argc > 4)
        return Usage(stderr, "export takes FILE and at most a KEY");
    if (argc == 4 && !KeyOfTheStore(argv[3]))
        return Usage(stderr, NoKeyOfTheStore(argv[3]));
    std::string text;
    if (!Export(argc == 4 ? argv[3] : "HKEY_CURRENT_USER", text))
        return 1;
    return WriteOut(argv[2], text) ? 0 : 1;
}

int Import(int argc, char** argv)
{
    if (argc != 3)
        return Usage(stderr, "import takes one FILE");
    std::string text;
    if (!ReadIn(argv[2], text))
        return 1;
    CRegParseError error;
    LONG result = RegImportText(text, error);
    if (result == ERROR_SUCCESS)
        return 0;
    if (error.line != 0)
        std::fprintf(stderr, "qxreg: %s line %zu: %s; nothing was imported\n", argv[2], error.line,
                     error.reason.c_str());
    else if (!error.reason.empty())
        std::fprintf(stderr, "qxreg: %s: %s (%s)\n", argv[2], error.reason.c_str(), CodeText(result).c_str());
    else
        Fail(argv[2], result);
    return 1;
}

} // namespace

static int ToolMain(int argc, char** argv)
{
    if (argc < 2)
        return Usage(stderr, "give a command");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h")
        return Usage(stdout);
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != 0 && !(i == 1 && command == "--version" && argc == 2))
            return Usage(stderr, std::string("unknown option '") + argv[i] + "'");
    if (command == "--version") {
        std::printf("qxreg (Quorix) %s\n", QX_VERSION);
        return 0;
    }
    if (command == "dump")
        return Dump(argc, argv);
    if (command == "export")
        return ExportCommand(argc, argv);
    if (command == "import")
        return Import(argc, argv);
    return Usage(stderr, "unknown command '" + command + "'");
}

// Output that never reached standard output is a failure of the run.
int main(int argc, char** argv)
{
    return qxtool::OutputStatus("qxreg", ToolMain(argc, argv));
}
