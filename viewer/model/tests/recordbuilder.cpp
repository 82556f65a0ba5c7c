/*
 * Builds little-endian byte records field by field through chainable CRecordBuilder calls,
 * assembles them into whole form bodies with CFormBodyBuilder, and loads or stores objects through
 * an archive over a memory file. Every wider field reduces to Byte appends: a Word goes low byte
 * first and a Dword low Word first. Loading copies the bytes into a CMemFile read by a load-mode
 * CArchive. LoadCause turns a thrown CArchiveException into its cause code, which
 * ExpectCutsEndInEndOfFile checks for each cut prefix. Build numbers classes and objects with one
 * running counter as it writes them, so the order of frame, objects and page fixes the
 * back-reference indices.
 */
#include "recordbuilder.h"

#include "archive/file.h"

#include <cstdio>
#include <cstring>

CRecordBuilder& CRecordBuilder::Byte(BYTE value)
{
    m_bytes.push_back(value);
    return *this;
}

CRecordBuilder& CRecordBuilder::Word(WORD value)
{
    // Low byte first, so 0x1234 appends 34 12.
    return Byte(BYTE(value)).Byte(BYTE(value >> 8));
}

CRecordBuilder& CRecordBuilder::Dword(DWORD value)
{
    // Low word first, so 0x11223344 appends 44 33 22 11.
    return Word(WORD(value)).Word(WORD(value >> 16));
}

CRecordBuilder& CRecordBuilder::Double(double value)
{
    uint64_t bits = 0;
    // memcpy copies the double's IEEE bits into an integer; 1.0 gives 0x3FF0000000000000, written
    // as 00 00 00 00 00 00 F0 3F.
    std::memcpy(&bits, &value, sizeof bits);
    return Dword(DWORD(bits)).Dword(DWORD(bits >> 32));
}

CRecordBuilder& CRecordBuilder::String(std::string_view bytes)
{
    // The bounds keep 0xFF and the words 0xFFFE and 0xFFFF free as markers, since 0xFF FFFE starts
    // a wide string. So 254 bytes get the prefix FE, 255 bytes get FF FF 00, and 0xFFFE bytes get
    // FF FF FF FE FF 00 00.
    if (bytes.size() < 0xFF) {
        Byte(BYTE(bytes.size()));
    } else if (bytes.size() < 0xFFFE) {
        Byte(0xFF).Word(WORD(bytes.size()));
    } else {
        Byte(0xFF).Word(0xFFFF).Dword(DWORD(bytes.size()));
    }
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

CRecordBuilder& CRecordBuilder::WideString(std::u16string_view text)
{
    // The length is one byte below 255, else 0xFF and a WORD; each UTF-16 unit is then written low
    // byte first.
    Byte(0xFF).Word(0xFFFE);
    if (text.size() < 0xFF)
        Byte(BYTE(text.size()));
    else
        Byte(0xFF).Word(WORD(text.size()));
    for (char16_t unit : text)
        Word(WORD(unit));
    return *this;
}

CRecordBuilder& CRecordBuilder::Raw(const Bytes& bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

CRecordBuilder& CRecordBuilder::NewClass(WORD schema, std::string_view name)
{
    // Unlike String, the name's length here is a plain WORD with no 0xFF escape.
    Word(0xFFFF).Word(schema).Word(WORD(name.size()));
    m_bytes.insert(m_bytes.end(), name.begin(), name.end());
    return *this;
}

void LoadWith(const Bytes& bytes, const std::function<void(CArchive&)>& load)
{
    // The file reads from the copy, which is declared before file and ar and so outlives both; an
    // empty input gives a null buffer of size 0.
    Bytes copy = bytes;
    CMemFile file(copy.empty() ? nullptr : copy.data(), UINT(copy.size()));
    CArchive ar(&file, CArchive::load);
    load(ar);
}

void LoadRecord(const Bytes& bytes, CObject& object)
{
    // The lambda captures object by reference and runs before LoadWith returns.
    LoadWith(bytes, [&](CArchive& ar) { object.Serialize(ar); });
}

std::function<void(CArchive&)> RecordLoader(CObject& object)
{
    // The returned function holds only a reference, so object must outlive every call of it.
    return [&object](CArchive& ar) { object.Serialize(ar); };
}

Bytes StoreRecord(CObject& object)
{
    CMemFile file;
    {
        // The archive is closed and leaves this scope before CopyData, so the file's data is
        // copied only after the archive is done with it.
        CArchive ar(&file, CArchive::store);
        object.Serialize(ar);
        ar.Close();
    }
    return file.CopyData();
}

int LoadCause(const Bytes& bytes, const std::function<void(CArchive&)>& load)
{
    try {
        LoadWith(bytes, load);
    } catch (CArchiveException& e) {
        // Only archive exceptions become a cause; any other exception passes to the caller.
        return e.m_cause;
    }
    return 0;
}

void ExpectCutsEndInEndOfFile(const Bytes& bytes, const std::function<void(CArchive&)>& load,
                              const std::set<size_t>& complete)
{
    // Lengths run from 0 to size minus 1, so the full buffer is never loaded here; a 3-byte record
    // checks prefixes of 0, 1 and 2 bytes.
    for (size_t length = 0; length < bytes.size(); ++length) {
        const Bytes prefix(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
        const int cause = LoadCause(prefix, load);
        // With complete = {4}, the 4-byte prefix must load without throwing, and every other
        // prefix must throw end-of-file.
        const int expected = complete.count(length) ? 0 : CArchiveException::endOfFile;
        EXPECT_EQ(cause, expected) << "cut after " << length << " bytes: " << Hex(prefix);
    }
}

std::string Hex(const Bytes& bytes)
{
    std::string text;
    // Four chars hold two hex digits, the space and the terminator.
    char buffer[4];
    for (BYTE b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        text += buffer;
    }
    return text;
}

// ---- Form bodies

CFormBodyBuilder& CFormBodyBuilder::FrameName(std::string_view name)
{
    m_frameName = name;
    return *this;
}

CFormBodyBuilder& CFormBodyBuilder::Frame(const Bytes& record)
{
    m_frame = record;
    return *this;
}

CFormBodyBuilder& CFormBodyBuilder::View(const SViewRecord& view)
{
    m_view = view;
    return *this;
}

CFormBodyBuilder& CFormBodyBuilder::Object(std::string_view className, const Bytes& record, int embedded)
{
    // embedded is kept so Build can skip the indices that the record's own objects take.
    m_objects.push_back({std::string(className), record, embedded});
    return *this;
}

CFormBodyBuilder& CFormBodyBuilder::Page(const Bytes& record)
{
    m_page = record;
    return *this;
}

CFormBodyBuilder& CFormBodyBuilder::Count(WORD count)
{
    m_count = count;
    return *this;
}

Bytes CFormBodyBuilder::Build() const
{
    CRecordBuilder b;
    // Maps each class name to the index it took when first declared.
    std::map<std::string, WORD> classes;
    WORD nextIndex = 1;
    auto object = [&](const std::string& className, const Bytes& record, int embedded) {
        auto known = classes.find(className);
        if (known != classes.end()) {
            // Trace: the frame's class takes index 1 and the frame 2; a first added class takes 3
            // and its object 4; a second object of that class is written as 0x8003 and takes 5.
            b.Word(WORD(0x8000 | known->second));
        } else {
            b.NewClass(0, className);
            classes[className] = nextIndex++;
        }
        ++nextIndex; // the object
        b.Raw(record);
        // The objects held inside the record take the indices after the object's own; the sum is
        // kept to 16 bits.
        nextIndex = WORD(nextIndex + embedded);
    };
    b.String(m_frameName);
    // An empty frame record falls back to a 640 by 480 frame titled Form.
    object("CHyperFrameOb", m_frame.empty() ? FrameRecordOf("Form", 640, 480) : m_frame, 0);
    const SViewRecord& v = m_view;
    // Version -1 writes no tag and no user words; version 0 writes both but no margins.
    if (v.version >= 0)
        b.Tag(v.version);
    b.String(v.text).Dword(v.mode).Word(v.reserved).Dword(v.grid);
    if (v.version >= 1)
        for (LONG margin : v.margins)
            b.Int(margin);
    if (v.version >= 0)
        for (DWORD word : v.userWords)
            b.Dword(word);
    // The default m_count of -1 writes the number of objects added; Count can write a different
    // number on purpose.
    b.Word(WORD(m_count >= 0 ? m_count : int(m_objects.size())));
    for (const SEntry& entry : m_objects) {
        b.Dword(0);
        object(entry.className, entry.record, entry.embedded);
    }
    b.Dword(0);
    // An empty page record falls back to the system colour 0xFFFFFFFF at 650 by 800.
    object("CHyperViewOb", m_page.empty() ? PageRecordOf(0xFFFFFFFF, 650, 800) : m_page, 0);
    return b;
}

Bytes FrameRecordOf(std::string_view title, WORD width, WORD height)
{
    // Tag, title, size, minimize, maximize and border styles, no local lists, context help.
    return CRecordBuilder()
        .Tag(2)
        .String(title)
        .Word(width)
        .Word(height)
        .Dword(0)
        .Dword(0)
        .Dword(0)
        .Word(0)
        .Dword(0);
}

namespace {

// A script record of version 2: kind, text, declared flag 0, filler, end marker.
CRecordBuilder& Script(CRecordBuilder& b, LONG kind, std::string_view text)
{
    // Kind, text, a declared flag of 0, a WORD of filler, then the end-marker DWORD, all after the
    // version-2 tag.
    return b.Tag(2).Int(kind).String(text).Int(0).Word(0).Dword(0xA5A5A5A5);
}

} // namespace

Bytes PageRecordOf(DWORD colour, WORD width, WORD height, LONG autoRecord, double printScale)
{
    CRecordBuilder b;
    // Colour, AutoRecord, report lock, print scale, 3D look; scroll bars and size.
    b.Tag(4).Dword(colour).Int(autoRecord).Int(0).Double(printScale).Dword(0xFFFF);
    b.Dword(0).Word(width).Word(height);
    // Kind -1 with empty text marks a script slot that holds no script.
    for (int i = 0; i < 4; ++i)
        Script(b, -1, ""); // Initialize, Terminate, Click, declarations
    // The font: height, weight, italic, underline, pitch and family, face, charset and
    // precisions.
    b.Tag(0).Int(-13).Int(400).Byte(0).Byte(0).Byte(34).String("Arial").Byte(0).Byte(3).Byte(2).Byte(1);
    b.Dword(0).String("").Int(0).String(""); // cursor, tool tip, help id, form name
    // One visible layer: current 0, next id 1, flag, count, then id, name, visible, locked.
    b.Tag(1).Word(0).Word(1).Byte(0).Word(1).Word(0).String("Layer").Int(1).Int(0);
    b.String("").Byte(1); // tag text, mouse scripts follow
    for (int i = 0; i < 4; ++i)
        Script(b, -1, "");
    b.Byte(1); // drag scripts follow
    for (int i = 0; i < 3; ++i)
        Script(b, -1, "");
    return b;
}

Bytes HyperObRecordOf(std::string_view name, const RECT& rect, std::string_view pumpData,
                      std::string_view initialize)
{
    CRecordBuilder b;
    // Each coordinate is cut to 16 bits, so values outside the int16 range wrap.
    b.Tag(8).String(name).Short(int16_t(rect.left)).Short(int16_t(rect.top));
    b.Short(int16_t(rect.right)).Short(int16_t(rect.bottom));
    Script(b, -1, pumpData);                // PumpData
    Script(b, -1, "");                      // Click
    b.Dword(0).String("").Int(0);           // cursor, tool tip, help id
    // Unlike the other slots, Enable and Visible take kind 0 with the text "1".
    Script(b, 0, "1");                      // Enable
    Script(b, 0, "1");                      // Visible
    Script(b, -1, initialize);              // Initialize
    b.Short(-1).Byte(0).Short(0).Double(0); // group index, no group record, layer, angle
    b.Byte(0);                              // no reserved bytes
    b.String("").Byte(0).Byte(0);           // tag text, no mouse scripts, no drag scripts
    return b;
}

Bytes HyperCtrlRecordOf(std::string_view name, const RECT& rect)
{
    // The PumpData and Initialize scripts of the base are left empty here.
    return CRecordBuilder().Raw(HyperObRecordOf(name, rect)).Dword(0).Dword(0x00010000);
}

Bytes FormBodyOf(DWORD colour, WORD width, WORD height,
                 const std::vector<std::pair<std::string, Bytes>>& objects)
{
    CFormBodyBuilder form;
    // One width and height serve as both the frame's client size and the page's scroll size.
    form.Frame(FrameRecordOf("Form", width, height)).Page(PageRecordOf(colour, width, height));
    for (const auto& [className, record] : objects)
        form.Object(className, record);
    return form.Build();
}
