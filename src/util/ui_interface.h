// The signals through which the core shows, asks and translates without calling
// the desktop interface; with nothing connected the core runs all the same.
#ifndef ZELVO_UTIL_UI_INTERFACE_H
#define ZELVO_UTIL_UI_INTERFACE_H

#include "util/uint256.h"

#include <boost/signals2/last_value.hpp>
#include <boost/signals2/optional_last_value.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <string>

// What happened to an entry of a list the interface shows.
enum ChangeType {
    CT_NEW = 0,
    CT_UPDATED = 1,
    CT_DELETED = 2,
};

// Signals raised by the core. A raise runs every connected slot, in connection
// order, in the raising thread; connecting, disconnecting and raising are
// thread-safe. An exception thrown by a slot passes to the raiser.
class CClientUIInterface
{
public:
    // Bits of the message-box style, shared with the desktop interface.
    enum MessageBoxFlags : uint32_t {
        MSGBOX_ICON_WARNING = 0x1,
        MSGBOX_ICON_ERROR = 0x2,  // neither icon bit: the information icon
        MSGBOX_BTN_OK = 0x400,
        MSGBOX_BTN_MASK = 0x7fd4400,  // the toolkit's standard-button values
        MSGBOX_MODAL = 0x10000000,    // the raiser waits until the user closes the box

        // The three styles the core raises.
        MSGBOX_INFORMATION = MSGBOX_BTN_OK,
        MSGBOX_WARNING = MSGBOX_ICON_WARNING | MSGBOX_BTN_OK | MSGBOX_MODAL,
        MSGBOX_ERROR = MSGBOX_ICON_ERROR | MSGBOX_BTN_OK | MSGBOX_MODAL,
    };

    // Show a message (message, caption, style). Dropped when nothing is connected.
    boost::signals2::signal<void(const std::string& message, const std::string& caption, unsigned int style)>
        ThreadSafeMessageBox;

    // Ask whether to pay the fee (required fee, caption): the last slot's answer.
    // Raising it with no slot connected throws boost::signals2::no_slots_error.
    boost::signals2::signal<bool(int64_t nFeeRequired, const std::string& strCaption),
                            boost::signals2::last_value<bool>>
        ThreadSafeAskFee;

    // A start-up progress text for the splash screen.
    boost::signals2::signal<void(const std::string& message)> InitMessage;

    // Translate a text: the last slot's result, none when nothing is connected.
    boost::signals2::signal<std::string(const char* psz), boost::signals2::optional_last_value<std::string>>
        Translate;

    // The number of peer connections changed.
    boost::signals2::signal<void(int newNumConnections)> NotifyNumConnectionsChanged;

    // An alert was added or cancelled.
    boost::signals2::signal<void(const uint256& hash, ChangeType status)> NotifyAlertChanged;
};

// The process-wide signals; lives from static initialisation to exit.
extern CClientUIInterface uiInterface;

// Every user-visible core text passes through here: the translation a Translate
// slot returned, else the text itself.
std::string _(const char* psz);

// Text-mode handlers for running without the desktop interface: message boxes
// go to the log and standard error, the fee question is always accepted and
// start-up texts are logged. Nothing in the node installs them by itself.
void noui_connect();

#endif // ZELVO_UTIL_UI_INTERFACE_H
