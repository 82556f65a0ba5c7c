/* The archive forms of the geometry records (base/windefs.h): each field as a little-endian
 * 32-bit value in declaration order, as the framework writes them. RECT is left, top, right,
 * bottom (16 bytes); POINT x, y and SIZE cx, cy (8 bytes). Classes derived from these records
 * (a rectangle class over RECT) go through the same operators. Data that ends inside a record
 * throws endOfFile; the record is then left as it was. */
#ifndef QX_ARCHIVE_RECTARCHIVE_H
#define QX_ARCHIVE_RECTARCHIVE_H

#include "archive/archive.h"
#include "base/windefs.h"

QX_EXPORT CArchive& operator<<(CArchive& ar, const RECT& rect);
QX_EXPORT CArchive& operator>>(CArchive& ar, RECT& rect);
QX_EXPORT CArchive& operator<<(CArchive& ar, const POINT& point);
QX_EXPORT CArchive& operator>>(CArchive& ar, POINT& point);
QX_EXPORT CArchive& operator<<(CArchive& ar, const SIZE& size);
QX_EXPORT CArchive& operator>>(CArchive& ar, SIZE& size);

#endif
