#include "model/viewrecord.h"

#include "model/frameob.h"
#include "model/object/hyperob.h"
#include "model/versioninfo.h"

#include "archive/archive.h"
#include "archive/exceptions.h"

namespace {

// The run view's own class name, whose hash a view record's version tag may carry.
constexpr char kRunViewClass[] = "CHyperRunView";

} // namespace

std::string DescribeFormError(const CArchiveException& e)
{
    switch (e.m_cause) {
    case CArchiveException::endOfFile:
        return "the form ends too early";
    case CArchiveException::badClass:
        return "the form names a class that is unknown or of the wrong kind";
    case CArchiveException::badSchema:
        return "the form holds a class of an unknown schema";
    case CArchiveException::badIndex:
        return "the form refers to an object or class it does not hold";
    default:
        return "the form cannot be read (archive error " + std::to_string(e.m_cause) + ")";
    }
}

CViewRecord::~CViewRecord()
{
    Clear();
}

void CViewRecord::Clear()
{
    for (INT_PTR i = 0; i < m_objects.GetSize(); ++i)
        delete m_objects.GetAt(i);
    m_objects.RemoveAll();
    m_page.reset();
    m_cut.clear();
    m_pageError.clear();
    m_countPastEnd = FALSE;
}

void CViewRecord::Write(CArchive& ar) const
{
    const INT_PTR count = m_objects.GetSize();
    // The count is a WORD: more would write a list that reads back as another one.
    if (count > kMaxObjects)
        AfxThrowArchiveException(CArchiveException::genericException);
    ar << DWORD(kVersionTagBase | 1) << CString() << m_mode << WORD(0) << m_grid;
    for (DWORD margin : m_margins)
        ar << margin;
    for (DWORD word : m_userWords)
        ar << word;
    ar << WORD(count);
    // Read takes each as its own: one stored before would go out as a reference it refuses.
    for (INT_PTR i = 0; i < count; ++i) {
        ar << DWORD(0);
        ar.WriteOwnedObject(m_objects.GetAt(i));
    }
    ar << DWORD(0);
    ar.WriteOwnedObject(m_page.get());
}

void CViewRecord::Read(CArchive& ar)
{
    Clear();
    DWORD tag = 0;
    const DWORD viewHash = CVersionInfo::HashClassName(kRunViewClass);
    const BOOL tagged = ReadDwordIf(ar, tag, [viewHash](DWORD value) {
        const DWORD upper = value & kVersionTagMask;
        return upper == kVersionTagBase || upper == viewHash;
    });
    const int version = tagged ? int(tag & 0xFF) : -1;
    CString unused;
    WORD reserved = 0;
    ar >> unused >> m_mode >> reserved >> m_grid;
    if (m_mode == 1)
        m_mode = 6;
    if (version >= 1) {
        for (DWORD& margin : m_margins)
            ar >> margin;
    }
    if (tagged) {
        for (DWORD& word : m_userWords)
            ar >> word;
    }
    WORD count = 0;
    ar >> count;
    if (count > kMaxObjects) {
        m_cut = "the form has " + std::to_string(count) + " objects, more than " +
                std::to_string(int(kMaxObjects));
        return;
    }
    // Each entry takes a DWORD and at least a class reference.
    m_countPastEnd = ULONGLONG(count) * 6 > ar.GetBytesLeft();
    for (WORD i = 0; i < count; ++i) {
        const std::string which = "object " + std::to_string(i + 1) + " of " + std::to_string(count);
        try {
            DWORD ignored = 0;
            ar >> ignored;
            // A class that is no form object is refused before anything is made of it.
            CObject* object = ar.ReadOwnedObject(RUNTIME_CLASS(CHyperOb));
            if (object == nullptr) {
                m_cut = which + " is none";
                return;
            }
            m_objects.Add(object);
        } catch (CArchiveException& e) {
            m_cut = which + ": " + DescribeFormError(e);
            return;
        } catch (CMemoryException&) {
            m_cut = which + ": the form asks for more memory than there is";
            return;
        }
    }
    try {
        DWORD ignored = 0;
        ar >> ignored;
        m_page.reset(static_cast<CHyperViewOb*>(ar.ReadOwnedObject(RUNTIME_CLASS(CHyperViewOb))));
    } catch (CArchiveException& e) {
        m_pageError = "the page: " + DescribeFormError(e);
    } catch (CMemoryException&) {
        m_pageError = "the page: the form asks for more memory than there is";
    }
}

void CViewRecord::Ready(IHyperRunView* owner, CHyperFrameOb* frame)
{
    if (owner != nullptr) {
        for (INT_PTR i = 0; i < m_objects.GetSize(); ++i) {
            auto* object = static_cast<CHyperOb*>(m_objects.GetAt(i));
            object->InitObject(owner, nullptr, FALSE);
            object->UpdateHotSpots();
            object->UpdateRotatedBounds();
        }
    }
    // A cut list leaves the page unread: an empty one stands in, as for a form without one.
    if (!m_cut.empty() || !m_page)
        m_page = std::make_unique<CHyperViewOb>();
    if (owner != nullptr)
        m_page->SetOwner(owner);
    if (frame != nullptr) {
        if (std::unique_ptr<CBasicRun> command = frame->TakeLegacyCommand())
            m_page->m_initialize.CopyFrom(*command);
    }
}
