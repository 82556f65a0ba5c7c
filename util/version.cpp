/*
 * Reads the kernel's release numbers into a Windows-style version record, and reads a module's
 * four version words from an ELF note in its loaded image. ParseVersionResource puts an address
 * inside the module into an SNoteSearch and walks the loaded objects with dl_iterate_phdr.
 * VisitModule picks out the object whose PT_LOAD segment holds that address and scans its PT_NOTE
 * segments with ReadVersionNote, which fills the search's words and found flag. FormatBuildVersion
 * joins that read to FormatVersionText.
 */
#include "version.h"

#include "kernel/process.h"

#include <cstdio>
#include <cstring>
#include <link.h>
#include <sys/utsname.h>

namespace {

// The state passed through dl_iterate_phdr's void pointer: address goes in before the walk, and
// found and words come back out of VisitModule.
struct SNoteSearch
{
    uintptr_t address;
    bool inModule = false;
    bool found = false;
    uint16_t words[4] = {};
};

// Works only for a power-of-two alignment; for example, AlignUp(19, 4) gives 22 & ~3 = 20.
size_t AlignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// Looks through one note segment for our version note.
bool ReadVersionNote(const unsigned char* notes, size_t size, size_t alignment, uint16_t (&words)[4])
{
    size_t pos = 0;
    // A note header is three 32-bit words, so fewer than 12 bytes left cannot start a note. pos
    // never passes size because of the check below, so the subtraction cannot wrap.
    while (size - pos >= 12) {
        uint32_t nameSize, descSize, type;
        std::memcpy(&nameSize, notes + pos, 4);
        std::memcpy(&descSize, notes + pos + 4, 4);
        std::memcpy(&type, notes + pos + 8, 4);
        size_t name = pos + 12;
        // The size is compared against the bytes left after the name's start, not added to the
        // start, so a huge nameSize cannot wrap past the check.
        if (nameSize > size - name)
            return false;
        // The description starts at the name's end rounded up to the alignment; for example, a
        // name at 12 of size 7 ends at 19, so the description starts at 20.
        size_t desc = AlignUp(name + nameSize, alignment);
        if (desc > size || descSize > size - desc)
            return false;
        // A match needs the type, a name size of 7 that counts the terminator, the same name
        // bytes, and at least eight description bytes; any longer description is cut to eight.
        if (type == kQxVersionNoteType && nameSize == 7 && std::memcmp(notes + name, "Quorix", 7) == 0 &&
            descSize >= sizeof words) {
            std::memcpy(words, notes + desc, sizeof words);
            return true;
        }
        pos = AlignUp(desc + descSize, alignment);
        // A result of zero can only come from AlignUp wrapping around; that case ends the scan
        // instead of looping from the start again.
        if (pos == 0 || pos > size)
            return false;
    }
    return false;
}

// Returning 0 lets dl_iterate_phdr go on to the next object. Returning 1 stops the walk at the
// object that holds the address, whether or not a note was found there.
int VisitModule(struct dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<SNoteSearch*>(data);
    bool contains = false;
    for (int i = 0; i < info->dlpi_phnum && !contains; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        // dlpi_addr is the load bias, so adding p_vaddr gives the segment's address in this
        // process.
        uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        contains = segment.p_type == PT_LOAD && search->address >= start &&
                   search->address < start + segment.p_memsz;
    }
    if (!contains)
        return 0;
    search->inModule = true;
    for (int i = 0; i < info->dlpi_phnum && !search->found; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE)
            continue;
        // Any p_align other than 8 is read as 4-byte note padding.
        size_t alignment = segment.p_align == 8 ? 8 : 4;
        auto* notes = reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr);
        // The loop stops at the first note segment that holds a matching note.
        search->found = ReadVersionNote(notes, segment.p_memsz, alignment, search->words);
    }
    return 1;
}

} // namespace

BOOL GetWindowsVersion(OSVERSIONINFO* info)
{
    // As with the Windows call, the caller must set the size field before calling.
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFO))
        return FALSE;
    struct utsname name = {};
    if (uname(&name) != 0)
        return FALSE;
    unsigned major = 0, minor = 0, patch = 0;
    // Numbers missing from the release string stay zero, and scanning stops at the first
    // non-matching character: "6.8.0-45-generic" gives 6, 8, 0, and "5.10" gives 5, 10, 0.
    std::sscanf(name.release, "%u.%u.%u", &major, &minor, &patch);
    info->dwMajorVersion = major;
    info->dwMinorVersion = minor;
    info->dwBuildNumber = patch;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

BOOL ParseVersionResource(int& major, int& minor, int& letter, int& build, HMODULE module)
{
    SNoteSearch search;
    // The module handle itself is used as an address, and it must fall inside one of the module's
    // loaded segments to be matched.
    search.address = reinterpret_cast<uintptr_t>(
        module ? module : ModuleOfAddress(reinterpret_cast<const void*>(&ParseVersionResource)));
    dl_iterate_phdr(VisitModule, &search);
    if (!search.found)
        return FALSE;
    major = search.words[0];
    minor = search.words[1];
    letter = search.words[2];
    build = search.words[3];
    return TRUE;
}

BOOL FormatBuildVersion(CString& text, HMODULE module)
{
    int major = 0, minor = 0, letter = 0, build = 0;
    if (!ParseVersionResource(major, minor, letter, build, module))
        return FALSE;
    text = FormatVersionText(major, minor, letter, build);
    return TRUE;
}

// The minor number is padded to two digits but never cut: (2, 123, 27, 9) gives "2.123 Build 9",
// since 27 is past z.
CString FormatVersionText(int major, int minor, int letter, int build)
{
    CString text;
    // Letters run from a to z; a larger number has no letter to show and is left out.
    if (letter >= 1 && letter <= 26)
        text.Format("%d.%02d%c Build %d", major, minor, char('a' + letter - 1), build);
    else
        text.Format("%d.%02d Build %d", major, minor, build);
    return text;
}
