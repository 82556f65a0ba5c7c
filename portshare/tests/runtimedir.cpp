// Each process of this test program gets a runtime directory of its own before anything
// makes a named object, so test programs running side by side never share a device table.
#include "kernel/testing/privateruntimedir.h"
