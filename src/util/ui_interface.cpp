// The process-wide user-interface signals, translation and text-mode handlers.
#include "util/ui_interface.h"

#include "util/log.h"

#include <cstdio>

// Holds the signal object the core raises, looks up translations through it, and supplies
// text-mode handlers that do their work in the raising thread once noui_connect attaches them.
CClientUIInterface uiInterface;

std::string _(const char* psz)
{
    // An unconnected Translate gives an empty optional, so psz comes back unchanged; an empty
    // string from a slot still counts as a translation.
    boost::optional<std::string> rv = uiInterface.Translate(psz);
    return rv ? *rv : std::string(psz);
}

namespace {

void noui_ThreadSafeMessageBox(const std::string& message, const std::string& caption, unsigned int style)
{
    std::string strCaption;
    // The whole style is compared, not its bits: 0x10000401 is a warning, but 0x401, lacking
    // MSGBOX_MODAL, takes the default branch.
    switch (style) {
    case CClientUIInterface::MSGBOX_WARNING:
        strCaption = _("Warning");
        break;
    case CClientUIInterface::MSGBOX_ERROR:
        strCaption = _("Error");
        break;
    case CClientUIInterface::MSGBOX_INFORMATION:
        strCaption = _("Information");
        break;
    default:
        strCaption = caption;
    }
    LogPrintf("%s: %s\n", caption, message);
    std::fprintf(stderr, "%s: %s\n", strCaption.c_str(), message.c_str());
}

bool noui_ThreadSafeAskFee(int64_t /*nFeeRequired*/, const std::string& /*strCaption*/)
{
    // Having this slot connected also keeps the raise from throwing no_slots_error.
    return true;
}

void noui_InitMessage(const std::string& message)
{
    LogPrintf("init message: %s\n", message);
}

} // namespace

void noui_connect()
{
    // Connections add up: a second call would make every message appear twice.
    uiInterface.ThreadSafeMessageBox.connect(noui_ThreadSafeMessageBox);
    uiInterface.ThreadSafeAskFee.connect(noui_ThreadSafeAskFee);
    uiInterface.InitMessage.connect(noui_InitMessage);
}
