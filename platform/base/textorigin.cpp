// The watch of resource texts (textorigin.h): a small ring of the latest notes.
#include "base/textorigin.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>

namespace {

// Enough for the texts a control loads between loading and showing a box.
constexpr size_t kNotes = 256;
// A longer text is no box's text worth matching; bounded so that the ring stays small.
constexpr size_t kMaxText = 4096;

struct SNote
{
    UINT id = 0;
    std::string text;
};

struct SWatch
{
    std::atomic<bool> on{false};
    std::mutex lock;
    std::array<SNote, kNotes> notes;
    size_t next = 0;
    size_t used = 0;
};

SWatch& Watch()
{
    static SWatch watch;
    return watch;
}

} // namespace

void SetResourceTextWatch(bool on)
{
    SWatch& watch = Watch();
    std::lock_guard<std::mutex> guard(watch.lock);
    watch.on = on;
    watch.next = 0;
    watch.used = 0;
}

void NoteResourceText(UINT id, const char* text)
{
    SWatch& watch = Watch();
    if (!watch.on.load(std::memory_order_relaxed) || !text)
        return;
    std::string kept(text);
    if (kept.empty() || kept.size() > kMaxText)
        return;
    std::lock_guard<std::mutex> guard(watch.lock);
    watch.notes[watch.next] = SNote{id, std::move(kept)};
    watch.next = (watch.next + 1) % kNotes;
    if (watch.used < kNotes)
        ++watch.used;
}

bool FindResourceTextId(const char* text, UINT& id)
{
    SWatch& watch = Watch();
    if (!text)
        return false;
    std::lock_guard<std::mutex> guard(watch.lock);
    for (size_t i = 1; i <= watch.used; ++i) {
        const SNote& note = watch.notes[(watch.next + kNotes - i) % kNotes];
        if (note.text == text) {
            id = note.id;
            return true;
        }
    }
    return false;
}
