// The leak check of this program scans no thread-local storage. The sanitizer runtime of the
// toolchain (clang 14 on glibc 2.36) reads a dynamic TLS block of the main thread that the C
// library has already given back, and crashes at exit once enough libraries with TLS are loaded
// (the Qt plugins, the script engine, printing): the check then fails without a leak. Our heap
// objects are not held from TLS alone; the GLib under Qt's event loop keeps its per-thread
// blocks there, so its allocations are not counted.
extern "C" const char* __lsan_default_options()
{
    return "use_tls=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libglib-2.0.so\n";
}
