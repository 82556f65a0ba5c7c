/* The system's printers, as the drawing layer's printer DCs reach them (through Qt's print
 * support). A printer DC whose device names one of them and that has no output file prints
 * there; every other printer DC writes files (PDF, or PNG pages for an output "NAME%d.png"). */
#ifndef QX_GDI_PRINTERS_H
#define QX_GDI_PRINTERS_H

#include "base/wintypes.h"

#include <string>
#include <vector>

/* The names of the system's printers (none without a print system). */
QX_EXPORT std::vector<std::string> SystemPrinterNames();
/* Whether `name` is one of them. */
QX_EXPORT bool IsSystemPrinter(const std::string& name);
/* Whether `output` names PNG pages: ends in ".png" (any case) and holds "%d" once, where the
 * page number (from 1) goes, and no other '%'. */
QX_EXPORT bool IsPngPagesName(const std::string& output);

#endif
