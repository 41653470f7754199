// The runner of the user's notify commands (-blocknotify, -walletnotify,
// -alertnotify) and the safe substitution of event data into them.
#ifndef ZELVO_UTIL_RUNCOMMAND_H
#define ZELVO_UTIL_RUNCOMMAND_H

#include <string>

// Returns the command template strCommand with every "%s" replaced by strValue
// quoted for the shell at that place: outside quotes as one single-quoted word,
// inside '...' and "..." escaped for that kind of quote. The value therefore
// stays literal text of one word and can never add, end or change a command,
// whatever it holds (alert texts come from the network). Callers build every
// notify command with this instead of a plain replacement. Not covered: a "%s"
// that the user's command itself hands to a second shell (eval, sh -c, ssh), or
// writes inside a here-document or inside a $(...) or `...` command substitution
// within double quotes.
std::string FormatNotifyCommand(const std::string& strCommand, const std::string& strValue);

// Runs strCommand through the system shell ("/bin/sh -c") and waits for it to
// end. The command gets no descriptors of the node beyond standard input, output
// and error, default signal handling and an empty signal mask. A command that
// cannot be started, or ends with a status other than 0, is logged as
// "runCommand error: system(%s) returned %d\n" with the command and the wait
// status (-1 when it could not be started); nothing else is reported. Callers run
// it on a thread of its own so that the node does not wait.
void runCommand(const std::string& strCommand);

#endif // ZELVO_UTIL_RUNCOMMAND_H
