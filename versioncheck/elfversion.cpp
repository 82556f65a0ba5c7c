// Reading the stamped version out of an ELF file.
#include "elfversion.h"

#include <cstring>
#include <elf.h>
#include <string>
#include <string_view>
#include <vector>

namespace durnok {

namespace {

// A name must be longer than this prefix to count, so a symbol named exactly "qx_version_" is
// never taken as a version.
constexpr std::string_view kVersionSymbolPrefix = "qx_version_";
// The stamped text is short ("1.0.0"); anything longer is not ours.
constexpr uint64_t kMaxVersionText = 64;

// A section header in the width both classes share.
struct SSection
{
    uint32_t type = 0;
    uint32_t link = 0;
    // The section's load address; ReadVersionText turns a symbol value into a file offset as
    // offset + (value - address).
    uint64_t address = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t entrySize = 0;
};

// One dynamic symbol widened to common field widths, so the checks below are written once for both
// ELF classes.
struct SSymbol
{
    uint32_t name = 0;
    unsigned char info = 0;
    uint16_t section = 0;
    uint64_t value = 0;
    uint64_t size = 0;
};

// Written as size <= Size() - offset rather than offset + size <= Size(), so a huge size cannot
// wrap around; e.g. offset 10 and size 2^64-5 in a 100-byte file gives 2^64-5 > 90, refused.
bool InFile(const IByteSource& source, uint64_t offset, uint64_t size)
{
    return offset <= source.Size() && size <= source.Size() - offset;
}

// Read must run first: it fills m_sections, which FindInTable indexes by sh_link and
// ReadVersionText by st_shndx.
template <class Ehdr, class Shdr, class Sym> class CElfReader
{
public:
    explicit CElfReader(const IByteSource& source) : m_source(source) {}

    EElfVersion Read(SVersion& version)
    {
        Ehdr header;
        // A header size other than the struct's would make every header read land at the wrong
        // place, and zero sections leave nothing to search.
        if (!m_source.Read(0, &header, sizeof header) || header.e_shentsize != sizeof(Shdr) ||
            header.e_shnum == 0)
            return EElfVersion::NotElf;
        // The product is taken in 64 bits, so e_shnum times the header size cannot wrap before the
        // range check.
        if (!InFile(m_source, header.e_shoff, uint64_t(header.e_shnum) * sizeof(Shdr)))
            return EElfVersion::NotElf;
        m_sections.resize(header.e_shnum);
        for (size_t k = 0; k < m_sections.size(); ++k) {
            Shdr raw;
            if (!m_source.Read(header.e_shoff + k * sizeof(Shdr), &raw, sizeof raw))
                return EElfVersion::NotElf;
            m_sections[k] = {raw.sh_type,   raw.sh_link, raw.sh_addr,
                             raw.sh_offset, raw.sh_size, raw.sh_entsize};
        }
        // Each SHT_DYNSYM table is tried in order and the first that yields a parsable version
        // wins; other symbol tables are not searched.
        for (const SSection& table : m_sections) {
            if (table.type == SHT_DYNSYM && FindInTable(table, version))
                return EElfVersion::Found;
        }
        return EElfVersion::NoVersion;
    }

private:
    bool LoadSection(const SSection& section, std::vector<char>& bytes) const
    {
        // SHT_NOBITS sections have no bytes in the file, and kMaxElfTable bounds the allocation a
        // forged size could ask for.
        if (section.type == SHT_NOBITS || section.size == 0 || section.size > kMaxElfTable ||
            !InFile(m_source, section.offset, section.size))
            return false;
        bytes.resize(section.size);
        return m_source.Read(section.offset, bytes.data(), bytes.size());
    }

    bool FindInTable(const SSection& table, SVersion& version) const
    {
        // The entry size must match Sym so the loop below steps over whole records, and sh_link
        // must name a string table that exists.
        if (table.entrySize != sizeof(Sym) || table.link >= m_sections.size() ||
            m_sections[table.link].type != SHT_STRTAB)
            return false;
        std::vector<char> symbols, names;
        if (!LoadSection(table, symbols) || !LoadSection(m_sections[table.link], names))
            return false;
        // Trailing bytes shorter than one record are ignored; memcpy is used because the vector's
        // bytes need not be aligned for Sym.
        for (size_t at = 0; at + sizeof(Sym) <= symbols.size(); at += sizeof(Sym)) {
            Sym raw;
            std::memcpy(&raw, symbols.data() + at, sizeof raw);
            const SSymbol symbol{raw.st_name, raw.st_info, raw.st_shndx, raw.st_value, raw.st_size};
            if (IsVersionSymbol(symbol, names) && ReadVersionText(symbol, version))
                return true;
        }
        return false;
    }

    static bool IsVersionSymbol(const SSymbol& symbol, const std::vector<char>& names)
    {
        if (symbol.name >= names.size())
            return false;
        const char* start = names.data() + symbol.name;
        // The search for the terminator is bounded by the bytes left in the table, so an
        // unterminated last name is refused rather than read past.
        const void* end = std::memchr(start, '\0', names.size() - symbol.name);
        if (!end)
            return false;
        const std::string_view name(start, static_cast<const char*>(end) - start);
        // The low four bits of st_info are the symbol type, so a function whose name has the
        // prefix is skipped.
        return name.size() > kVersionSymbolPrefix.size() &&
               name.substr(0, kVersionSymbolPrefix.size()) == kVersionSymbolPrefix &&
               (symbol.info & 0xF) == STT_OBJECT;
    }

    bool ReadVersionText(const SSymbol& symbol, SVersion& version) const
    {
        if (symbol.section == SHN_UNDEF || symbol.section >= m_sections.size() || symbol.size == 0 ||
            symbol.size > kMaxVersionText)
            return false;
        const SSection& holder = m_sections[symbol.section];
        // Every subtraction follows a comparison that keeps it from wrapping; e.g. address 0x1000,
        // section size 0x20, value 0x1018: symbol size 8 fits (8 <= 0x20 - 0x18), size 9 is
        // refused.
        if (holder.type == SHT_NOBITS || symbol.value < holder.address ||
            symbol.value - holder.address > holder.size ||
            symbol.size > holder.size - (symbol.value - holder.address))
            return false;
        const uint64_t offset = holder.offset + (symbol.value - holder.address);
        // offset < holder.offset catches a sum that wrapped past 2^64.
        if (offset < holder.offset || !InFile(m_source, offset, symbol.size))
            return false;
        std::string text(symbol.size, '\0');
        if (!m_source.Read(offset, text.data(), text.size()))
            return false;
        // A text stored with its terminating zero, six bytes for "1.0.0", comes down to its five
        // characters; anything after a zero is dropped.
        text.resize(std::strlen(text.c_str()));
        // Only a text of numbers and dots is a version ("1.0.0").
        if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
            return false;
        // When parsing fails, FindInTable goes on to the next symbol.
        return SUCCEEDED(ParseVersion(text, 1, version));
    }

    const IByteSource& m_source;
    std::vector<SSection> m_sections;
};

} // namespace

EElfVersion ReadElfVersion(const IByteSource& source, SVersion& version)
{
    unsigned char ident[EI_NIDENT];
    // Fields are used without byte swapping, so only little-endian files are accepted; the class
    // byte then picks the struct widths.
    if (!source.Read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
        ident[EI_DATA] != ELFDATA2LSB || ident[EI_VERSION] != EV_CURRENT)
        return EElfVersion::NotElf;
    if (ident[EI_CLASS] == ELFCLASS64)
        return CElfReader<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(source).Read(version);
    if (ident[EI_CLASS] == ELFCLASS32)
        return CElfReader<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(source).Read(version);
    return EElfVersion::NotElf;
}

} // namespace durnok
