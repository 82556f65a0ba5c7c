// A library with an export, but none of a component's.
extern "C" __attribute__((visibility("default"))) int QxTestPlain()
{
    return 1;
}
