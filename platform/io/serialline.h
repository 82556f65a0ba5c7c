// Settings of a serial line that more than one layer programs the same way.
#ifndef QX_IO_SERIALLINE_H
#define QX_IO_SERIALLINE_H

#include "io/fileio.h"

#include <cstdint>
#include <cstring>

// Parity as callers give it: a number 0 to 4 (no, odd, even, mark, space) or one of the letters
// N, O, E, M, S in either case; -1 for anything else, which the line could not be set to.
inline int LineParity(int64_t value)
{
    if (value >= NOPARITY && value <= SPACEPARITY)
        return static_cast<int>(value);
    static const char kLetters[] = "NnOoEeMmSs";
    // The range check keeps the character cast from folding a large value onto a letter.
    if (value > 32 && value < 127) {
        if (const char* found = std::strchr(kLetters, static_cast<int>(value)))
            return static_cast<int>(found - kLetters) / 2;
    }
    return -1;
}

// A plain binary line: no flow control, DTR and RTS raised, errors abort the transfer.
// Speed, frame and parity are the caller's.
inline void SetPlainLineFlags(DCB& dcb, bool checkParity)
{
    dcb.fBinary = TRUE;
    dcb.fParity = checkParity ? TRUE : FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = TRUE;
}

#endif
