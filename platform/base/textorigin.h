// Where a text a user is shown came from. A host that reports message boxes by their string id
// (a test's container) switches the watch on; the resource string loader of every module then
// notes each text it hands out with its id, and the host looks a box's text up. Off, nothing is
// kept and a note costs one flag test. Process-wide: the modules link their loaders statically.
#ifndef QX_BASE_TEXTORIGIN_H
#define QX_BASE_TEXTORIGIN_H

#include "base/wintypes.h"

QX_EXPORT void SetResourceTextWatch(bool on);
// Notes that `text` is the string `id` (or the string formatted); the latest notes are kept.
QX_EXPORT void NoteResourceText(UINT id, const char* text);
// The id of the latest note of exactly this text; FALSE when there is none.
QX_EXPORT bool FindResourceTextId(const char* text, UINT& id);

#endif
