/* A first program with the Pellin driver: open a Modbus/TCP connection and a serial line to a
 * unit, write tags and read them back over each (words over Modbus/TCP; a bit and a string
 * variable over the serial line), show how an error reads, and close again.
 *
 *   pellin_example <serial-device> <host> <modbus-port>
 *   pellin_example /dev/ttyUSB0 127.0.0.1 502
 *
 * What it does goes to standard output, what failed to standard error. The exit status is 0 only
 * when every step that should succeed did and all it printed was written. */
#include <pellin.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The unit's station number and the variables this example uses. */
#define STATION 1
#define WORDS_ADDRESS 0x0010
#define BITS_ADDRESS 0x0000
#define STRING_ADDRESS 0x0200

/* Prints what failed with the driver's text for the thread's last error. */
static void PrintFailure(const char* what)
{
    uint32_t code = GetLastError();
    fprintf(stderr, "example: %s failed: 0x%08X %s\n", what, (unsigned)code, PellinGetErrorStringA(code));
}

/* The status to end with once standard output is flushed: output that never got there (a full
 * disk, a closed pipe) is a failure too, said on standard error. */
static int OutputStatus(int status)
{
    errno = 0;
    if (fflush(stdout) == 0 && !ferror(stdout))
        return status;
    fprintf(stderr, "pellin_example: cannot write the output: %s\n",
            errno ? strerror(errno) : "the write was refused");
    return status ? status : 1;
}

/* Writes three words and reads them back; 1 when they came back as written. */
static int WordsRoundTrip(PellinHandle handle)
{
    const int32_t written[3] = {1500, 42, 7};
    int32_t read[3] = {0, 0, 0};
    if (!PellinWriteAbsolute(handle, STATION, PELLIN_UNIT_WORD, WORDS_ADDRESS, 3, written, 0)) {
        PrintFailure("PellinWriteAbsolute (words)");
        return 0;
    }
    if (!PellinReadAbsolute(handle, STATION, PELLIN_UNIT_WORD, WORDS_ADDRESS, 3, read, 0)) {
        PrintFailure("PellinReadAbsolute (words)");
        return 0;
    }
    printf("example: words at 0x%04X: %d %d %d\n", WORDS_ADDRESS, (int)read[0], (int)read[1], (int)read[2]);
    if (read[0] == written[0] && read[1] == written[1] && read[2] == written[2])
        return 1;
    fprintf(stderr, "example: the words read back (%d %d %d) are not those written (%d %d %d)\n",
            (int)read[0], (int)read[1], (int)read[2], (int)written[0], (int)written[1], (int)written[2]);
    return 0;
}

/* Sets the second of three bits and reads the three; 1 when it reads back set. */
static int BitRoundTrip(PellinHandle handle)
{
    const int32_t on = 1;
    int32_t bits[3] = {0, 0, 0};
    if (!PellinWriteAbsolute(handle, STATION, PELLIN_UNIT_BIT, BITS_ADDRESS + 1, 1, &on, 0)) {
        PrintFailure("PellinWriteAbsolute (bit)");
        return 0;
    }
    if (!PellinReadAbsolute(handle, STATION, PELLIN_UNIT_BIT, BITS_ADDRESS, 3, bits, 0)) {
        PrintFailure("PellinReadAbsolute (bits)");
        return 0;
    }
    printf("example: bits at 0x%04X: %d %d %d\n", BITS_ADDRESS, (int)bits[0], (int)bits[1], (int)bits[2]);
    if (bits[1] == 1)
        return 1;
    fprintf(stderr, "example: the bit at 0x%04X reads back %d, not the 1 written\n", BITS_ADDRESS + 1,
            (int)bits[1]);
    return 0;
}

/* Writes a string variable (UTF-8 here, the unit's code page on the wire) and reads it back. */
static int StringRoundTrip(PellinHandle handle)
{
    /* "Pompe nord, d\u00E9bit r\u00E9gl\u00E9": each \u00E9 is C3 A9 here and one byte on the wire. */
    const char* written = "Pompe nord, d\xC3\xA9"
                          "bit r\xC3\xA9"
                          "gl\xC3\xA9";
    char read[64];
    if (!PellinWriteStringAbsoluteA(handle, STATION, STRING_ADDRESS, written, 0)) {
        PrintFailure("PellinWriteStringAbsoluteA");
        return 0;
    }
    if (!PellinReadStringAbsoluteA(handle, STATION, STRING_ADDRESS, read, sizeof read, 0)) {
        PrintFailure("PellinReadStringAbsoluteA");
        return 0;
    }
    printf("example: string at 0x%04X: \"%s\"\n", STRING_ADDRESS, read);
    if (strcmp(read, written) == 0)
        return 1;
    fprintf(stderr, "example: the string read back (\"%s\") is not the one written (\"%s\")\n", read,
            written);
    return 0;
}

int main(int argc, char** argv)
{
    const char* name = argc > 0 ? argv[0] : "pellin_example";
    /* A usage asked for is no error, whatever follows it (as the tools take it). */
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf("usage: %s <serial-device> <host> <modbus-port>\n", name);
        return OutputStatus(0);
    }
    if (argc != 4) {
        fprintf(stderr, "usage: %s <serial-device> <host> <modbus-port>\n", name);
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
        if (!WordsRoundTrip(tcp))
            ok = 0;
    } else {
        PrintFailure("PellinOpenSocketA");
        ok = 0;
    }

    /* A serial line: 9600 baud, even parity, 8 data bits, 1 stop bit. */
    PellinHandle serial = PellinOpenComA(device, 9600, 'E', 8, 1);
    if (serial != PELLIN_INVALID_HANDLE) {
        printf("example: serial line %s open (9600 8E1)\n", device);
        if (!BitRoundTrip(serial) || !StringRoundTrip(serial))
            ok = 0;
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
        fprintf(stderr, "example: %s opened although it does not exist\n", missing);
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
    return OutputStatus(ok ? 0 : 1);
}
