// The record of a form page in a form body, after the frame object: version marker, a string,
// mode, a reserved WORD, grid, margins (version 1 on), sixteen user words (when marked), the
// object count n, then n + 1 entries of a DWORD and an object, the page last. The run-time
// document and the form stage both read it here.
#ifndef QX_MODEL_VIEWRECORD_H
#define QX_MODEL_VIEWRECORD_H

#include "model/viewob.h"

#include "archive/collections.h"

#include <memory>
#include <string>

class CArchive;
class CArchiveException;
class CHyperFrameOb;
class IHyperRunView;

class CViewRecord
{
public:
    enum { kMaxObjects = 10000 };

    CViewRecord() = default;
    ~CViewRecord();
    CViewRecord(const CViewRecord&) = delete;
    CViewRecord& operator=(const CViewRecord&) = delete;

    // Replaces the record with the one at the archive's position. An archive exception before
    // the object list passes to the caller. A bad object (none, not a form object, unreadable)
    // or more than kMaxObjects ends the list: the objects read so far stay, the page is not
    // read, and m_cut says why. A page that cannot be read leaves none, with m_pageError.
    void Read(CArchive& ar);
    void Write(CArchive& ar) const;
    // Readies what was read for its view: each object initialised for `owner` (skipped when
    // null), an empty page when there is none, the page owned by `owner`, and the frame's
    // pending page script moved into the page.
    void Ready(IHyperRunView* owner, CHyperFrameOb* frame);
    void Clear();

    DWORD m_mode = 6;
    DWORD m_grid = MAKELONG(10, 10);
    DWORD m_margins[4] = {10, 10, 10, 10};
    DWORD m_userWords[16] = {};
    // Owned form objects in list order.
    CObArray m_objects;
    std::unique_ptr<CHyperViewOb> m_page;
    std::string m_cut;
    std::string m_pageError;
    // The count promised more entries than the bytes left can hold.
    BOOL m_countPastEnd = FALSE;
};

// What went wrong in a form's archive, as a reader would say it.
std::string DescribeFormError(const CArchiveException& e);

#endif
