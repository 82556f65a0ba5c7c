/* A C program linked with libpellin alone, as `cc app.c -lpellin` links it: the last-error
 * calls that pellin.h declares come from the driver and read the value the driver set, one
 * value per thread. Exit status 0 when every check holds. */
#include <pellin.h>

#include <pthread.h>
#include <stdio.h>

static int failures;

static void Check(int ok, const char* what)
{
    if (!ok) {
        printf("lasterror_check: FAILED: %s\n", what);
        ++failures;
    }
}

static void* OtherThread(void* unused)
{
    (void)unused;
    /* A new thread starts clean and its value is its own. */
    Check(GetLastError() == 0, "a new thread starts with 0");
    SetLastError(PELLIN_ERR_FILE);
    Check(GetLastError() == PELLIN_ERR_FILE, "a thread reads what it set");
    return NULL;
}

int main(void)
{
    uint16_t absolute = 0;
    int32_t unit = 0;
    /* A failure inside the driver is seen through the driver's GetLastError. */
    SetLastError(0);
    Check(!PellinValidateAddress(0x7777, 0, 0, 1, &absolute, &unit), "an unknown device type is refused");
    Check(GetLastError() == PELLIN_ERR_NOT_IMPLEMENTED, "the driver's code reads back");

    SetLastError(PELLIN_ERR_TEMPORARY);
    pthread_t thread;
    Check(pthread_create(&thread, NULL, OtherThread, NULL) == 0, "a thread starts");
    pthread_join(thread, NULL);
    Check(GetLastError() == PELLIN_ERR_TEMPORARY, "another thread's value does not leak here");
    /* The driver's own calls see what the program set: an error text for the code. */
    Check(PellinGetErrorStringA(GetLastError())[0] != '\0', "the driver has a text for the code");
    return failures != 0;
}
