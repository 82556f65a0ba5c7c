// The module's end: the driver it loaded goes with it.
#include "framework/driverbinding.h"
#include "framework/pellinxmodule.h"

int CPellinXApp::ExitInstance()
{
    FreePellinDriver();
    return COleControlModule::ExitInstance();
}
