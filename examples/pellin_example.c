/* A first program with the Pellin driver: open a Modbus/TCP connection and a serial line to a
 * unit, show the driver's version and how an error reads, and close again.
 *
 *   pellin_example <serial-device> <host> <modbus-port>
 *   pellin_example /dev/ttyUSB0 127.0.0.1 502
 *
 * The exit status is 0 only when every step that should succeed did. */
#include <pellin.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

/* Prints what failed with the driver's text for the thread's last error. */
static void PrintFailure(const char* what)
{
    uint32_t code = GetLastError();
    printf("example: %s failed: 0x%08X %s\n", what, (unsigned)code, PellinGetErrorStringA(code));
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s <serial-device> <host> <modbus-port>\n",
                argc > 0 ? argv[0] : "pellin_example");
        return 2;
    }
    const char* device = argv[1];
    const char* host = argv[2];
    char* end = NULL;
    errno = 0;
    long port = strtol(argv[3], &end, 10);
    if (errno != 0 || end == argv[3] || *end != '\0' || port < 1 || port > 65535) {
        fprintf(stderr, "pellin_example: not a port number: %s\n", argv[3]);
        return 2;
    }

    int ok = 1;

    int major = 0, minor = 0, build = 0;
    if (PellinGetVersion(&major, &minor, &build)) {
        printf("example: driver version %d.%d.%d\n", major, minor, build);
    } else {
        PrintFailure("PellinGetVersion");
        ok = 0;
    }

    /* Modbus/TCP: the handle is what every request of the driver takes. */
    PellinHandle tcp = PellinOpenSocketA(host, (int)port);
    if (tcp != PELLIN_INVALID_HANDLE) {
        printf("example: Modbus/TCP %s:%ld open, handle %p\n", host, port, tcp);
        int timeout = PellinGetTimeout(tcp);
        if (timeout >= 0) {
            printf("example: reply time-out %d ms\n", timeout);
        } else {
            PrintFailure("PellinGetTimeout");
            ok = 0;
        }
    } else {
        PrintFailure("PellinOpenSocketA");
        ok = 0;
    }

    /* A serial line: 9600 baud, even parity, 8 data bits, 1 stop bit. */
    PellinHandle serial = PellinOpenComA(device, 9600, 'E', 8, 1);
    if (serial != PELLIN_INVALID_HANDLE) {
        printf("example: serial line %s open (9600 8E1)\n", device);
    } else {
        PrintFailure("PellinOpenComA");
        ok = 0;
    }

    /* This one is meant to fail: the driver sets the last error and we show its text. */
    const char* missing = "/dev/pellin-example-no-such-device";
    PellinHandle none = PellinOpenComA(missing, 9600, 'E', 8, 1);
    if (none == PELLIN_INVALID_HANDLE) {
        uint32_t code = GetLastError();
        printf("example: opening %s gives error 0x%08X: %s\n", missing, (unsigned)code,
               PellinGetErrorStringA(code));
    } else {
        printf("example: %s opened although it does not exist\n", missing);
        PellinCloseCom(none);
        ok = 0;
    }

    if (tcp != PELLIN_INVALID_HANDLE && !PellinCloseCom(tcp)) {
        PrintFailure("PellinCloseCom (socket)");
        ok = 0;
    }
    if (serial != PELLIN_INVALID_HANDLE && !PellinCloseCom(serial)) {
        PrintFailure("PellinCloseCom (serial)");
        ok = 0;
    }

    printf("example: done\n");
    return ok ? 0 : 1;
}
