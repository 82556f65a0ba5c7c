/* Objects shared between the processes of one user, kept as files in the user's runtime
 * directory ($XDG_RUNTIME_DIR/quorix, else /tmp/quorix-<uid>; mode 0700, owner checked).
 * A process that holds a named object keeps a shared OFD lock on its file, so the object
 * "exists" exactly while some live process holds it, and a dead holder lets go. */
#ifndef QX_KERNEL_NAMEDOBJECT_H
#define QX_KERNEL_NAMEDOBJECT_H

#include "base/wintypes.h"

#include <string>
#include <string_view>

/* The runtime directory, created 0700 when missing; empty with the last error set when it
 * cannot be made safe (wrong owner or mode). QX_RUNTIME_DIR overrides the location (tests). */
QX_EXPORT std::string RuntimeDirectory();
/* The file of a named object of a kind ("mutex", "shm", ...): the name is escaped so that
 * no character of it can leave the directory; "Local\" and "Global\" prefixes are dropped. */
QX_EXPORT std::string NamedObjectPath(std::string_view kind, std::string_view name);
/* True while some live process holds the named object. */
QX_EXPORT bool NamedObjectExists(std::string_view kind, std::string_view name);

#endif
