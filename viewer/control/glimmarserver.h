// The viewer's data server: one for the process, shared by every form view. Its clock is 0, so a
// variable a form sets counts as set (the run-time server's -1 means never).
#ifndef QX_CONTROL_GLIMMARSERVER_H
#define QX_CONTROL_GLIMMARSERVER_H

#include "server/hyperserver.h"

class CGlimmarServer : public CHyperServer
{
public:
    LONGLONG Now() override { return 0; }
};

// The process's server, made on first use and kept until the process ends. UI thread only.
CGlimmarServer& GlimmarServerInstance();

#endif
