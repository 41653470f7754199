// The start-up's messages to the user.
#include "init/init.h"

#include "util/ui_interface.h"

bool fHaveGUI = false;

bool InitError(const std::string& str)
{
    uiInterface.ThreadSafeMessageBox(str, "", CClientUIInterface::MSGBOX_ERROR);
    return false;
}

bool InitWarning(const std::string& str)
{
    uiInterface.ThreadSafeMessageBox(str, "", CClientUIInterface::MSGBOX_WARNING);
    return true;
}
