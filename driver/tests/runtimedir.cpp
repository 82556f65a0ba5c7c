// Each process of this test program gets a runtime directory of its own before the driver,
// linked into it, attaches: the shared section and the named mutexes of test processes that
// run side by side then never meet.
#include "kernel/testing/privateruntimedir.h"
