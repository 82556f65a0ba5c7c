/* Every library answers the version the build was made as: its qx_version_<name> symbol, the
 * driver PellinGetVersion. The libraries are linked, as a program links them.
 *   version_check VERSION   exit status 0 when all answer VERSION */
#include "version_symbols.h"

#include <pellin.h>

#include <stdio.h>
#include <string.h>

#define QX_DECLARE(name) extern const char qx_version_##name[];
QX_VERSION_SYMBOLS(QX_DECLARE)
#define QX_ENTRY(name) {#name, qx_version_##name},

int main(int argc, char** argv)
{
    static const struct {
        const char* name;
        const char* version;
    } libraries[] = {QX_VERSION_SYMBOLS(QX_ENTRY)};
    if (argc != 2) {
        fprintf(stderr, "usage: version_check VERSION\n");
        return 2;
    }
    int failures = 0;
    for (size_t i = 0; i < sizeof libraries / sizeof libraries[0]; ++i) {
        if (strcmp(libraries[i].version, argv[1]) != 0) {
            printf("version_check: FAILED: lib%s answers %s\n", libraries[i].name, libraries[i].version);
            ++failures;
        }
    }
    int major = -1, minor = -1, build = -1;
    char text[64];
    if (!PellinGetVersion(&major, &minor, &build))
        ++failures;
    snprintf(text, sizeof text, "%d.%d.%d", major, minor, build);
    if (strcmp(text, argv[1]) != 0) {
        printf("version_check: FAILED: PellinGetVersion gives %s\n", text);
        ++failures;
    }
    return failures != 0;
}
