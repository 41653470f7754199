// The help text of the node's command-line and configuration options.
#ifndef ZELVO_INIT_HELP_H
#define ZELVO_INIT_HELP_H

#include <string>

// The node's options, one line each: "Options:", then per option two blanks,
// the option with its placeholder padded to column 25 (43 for the four TLS
// options), its help text and "\n"; the block creation and TLS options under
// titles of their own, each after an empty line. Titles and help texts pass
// through _ on every call, so the text follows the installed translation; the
// option column, its padding and the list of debug categories never change.
// Reads no option, changes nothing.
std::string HelpMessage();

#endif // ZELVO_INIT_HELP_H
