// Fontconfig keeps its caches for the life of the process once a Qt application has drawn text
// (the loading screen's tests do): those blocks are no leak of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
