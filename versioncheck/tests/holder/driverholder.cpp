// A process that has the communication driver loaded, as a running viewer has: it says "ready"
// and keeps the driver until its standard input ends.
#include "pellin.h"

#include <cstdio>
#include <unistd.h>

int main()
{
    int major = 0, minor = 0, build = 0;
    if (!PellinGetVersion(&major, &minor, &build))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    return 0;
}
