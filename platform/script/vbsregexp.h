// The RegExp object (New RegExp) on ICU's regular expressions: Pattern, IgnoreCase, Global,
// MultiLine, Test, Replace ($1 ...) and Execute, whose Matches collection holds Match objects
// (Value, FirstIndex, Length, SubMatches). A match stops with the run's stop error when the
// run's time limit, budget or a stop request passes (and after 10 s when the run has none); a
// pattern may have 32,768 characters, a subject text as many as any string.
#ifndef QX_SCRIPT_VBSREGEXP_H
#define QX_SCRIPT_VBSREGEXP_H

#include "script/vbsruntime.h"

namespace qxvbs {

constexpr size_t kMaxRegExpPattern = 32768;
constexpr int kRegExpCeilingMs = 10000;

// A new RegExp object of the run.
CValue NewRegExp(CRun& run);

} // namespace qxvbs

#endif
