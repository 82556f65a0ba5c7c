#include "control/glimmarserver.h"

CGlimmarServer& GlimmarServerInstance()
{
    // Views hold it by pointer until they go; it is never released to automation's count.
    static CGlimmarServer* const s_server = new CGlimmarServer;
    return *s_server;
}
