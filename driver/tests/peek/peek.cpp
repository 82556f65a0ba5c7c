// A process of the user without the driver: tells whether some process has the driver loaded,
// as another program would. Prints "running=1" or "running=0".
#include "base/lasterror.h"
#include "kernel/handles.h"
#include "kernel/sync.h"

#include <cstdio>

int main()
{
    HANDLE marker = OpenMutexA(SYNCHRONIZE, FALSE, "QM_Pellin_Running");
    printf("running=%d\n", marker ? 1 : 0);
    if (marker)
        CloseHandle(marker);
    return 0;
}
