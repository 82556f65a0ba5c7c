// Failure kinds of the driver's request code. Each carries one driver error code, which is
// also the thread's last error from the moment it is raised; no kind ever leaves an export.
#pragma once

#include "base/lasterror.h"
#include "base/winerror.h"
#include "pellin.h"

#include <new>

class CCommError
{
public:
    explicit CCommError(DWORD code) : m_code(code) { SetLastError(code); }
    virtual ~CCommError() = default;
    DWORD Code() const { return m_code; }

private:
    DWORD m_code;
};

// The exchange may succeed if repeated (time-out, bad CRC, socket read failure).
class CRecoverableError : public CCommError
{
public:
    using CCommError::CCommError;
};

// Station or function byte of a reply does not match: flush the line, then retry.
// Catch it before CRecoverableError wherever both are caught.
class CBadPartialReply : public CRecoverableError
{
public:
    using CRecoverableError::CRecoverableError;
};

// Stop at once (exception reply, write failure, carrier lost, connection reset, retries exhausted).
class CNonRecoverableError : public CCommError
{
public:
    using CCommError::CCommError;
};

// Failures of the bookkeeping operations (file contexts, allocation).
class CError : public CCommError
{
public:
    using CCommError::CCommError;
};

class COutOfMemoryError : public CError
{
public:
    COutOfMemoryError() : CError(PELLIN_ERR_OUT_OF_MEMORY) {}
};

// An argument the operation cannot take: refused before anything reaches the line.
[[noreturn]] inline void RefuseArgument()
{
    throw CError(PELLIN_ERR_INVALID_ARGUMENT);
}

// Runs the body of an export: a failure kind becomes its code as the last error and the
// export's failure value; nothing thrown crosses the library's boundary.
template <class R, class Body> R PellinGuarded(R failure, Body&& body) noexcept
{
    try {
        return body();
    } catch (const CCommError& e) {
        SetLastError(e.Code());
    } catch (const std::bad_alloc&) {
        SetLastError(PELLIN_ERR_OUT_OF_MEMORY);
    } catch (...) {
        SetLastError(PELLIN_ERR_COMMUNICATION);
    }
    return failure;
}
