/* Kernel objects behind HANDLE values: one table per process, in the kernel library.
 * Values are small multiples of 4 from 0x1000 on, far below the driver's socket
 * pseudo-handles; a closed value is not handed out again soon. */
#ifndef QX_KERNEL_HANDLES_H
#define QX_KERNEL_HANDLES_H

#include "base/wintypes.h"

#include <memory>

/* Base of every object a HANDLE can name. An object lives while a handle or a user holds it. */
class KernelObject : public std::enable_shared_from_this<KernelObject>
{
public:
    virtual ~KernelObject() = default;
};

/* Enters an object in the table; returns its new handle, or nullptr (ERROR_NOT_ENOUGH_MEMORY). */
QX_EXPORT HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);
/* The object of a handle, or nullptr for a closed or unknown value. */
QX_EXPORT std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <class T> std::shared_ptr<T> LookupHandleAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

extern "C" {
/* Removes the handle from the table; FALSE with ERROR_INVALID_HANDLE when unknown. */
QX_EXPORT BOOL CloseHandle(HANDLE handle);
}

#endif
