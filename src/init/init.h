// The node's start-up as a whole: whether a desktop interface runs it, and the
// two ways every start-up step reports to the user.
#ifndef ZELVO_INIT_INIT_H
#define ZELVO_INIT_INIT_H

#include <string>

// Whether the desktop interface runs the node. False at start; the desktop
// program and the test driver set it before start-up begins. Without it the
// RPC server is always on (AppInitOptions).
extern bool fHaveGUI;

// Shows the message as an error box (ThreadSafeMessageBox with an empty caption
// and the modal error style, 0x10000402) and returns false, so that a step ends
// with `return InitError(...)`. With nothing connected the box is dropped.
bool InitError(const std::string& str);

// The same as a warning box (modal warning style, 0x10000401); returns true,
// start-up goes on.
bool InitWarning(const std::string& str);

#endif // ZELVO_INIT_INIT_H
