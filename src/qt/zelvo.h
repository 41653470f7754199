// The desktop program's entry: the toolkit application, the hand-over of
// payment URIs to a running instance, translations, the core's hooks, the
// splash, the node's start and stop around the main window's event loop.
#ifndef ZELVO_QT_ZELVO_H
#define ZELVO_QT_ZELVO_H

// The whole program over the command line (the executable's main calls it;
// tests call it in a fresh process each, since it sets process-wide state).
// Returns the exit code: 0 after the event loop ended and the node was shut
// down; 1 when the data directory given does not exist, after the help box
// ("-?", "--help"), or when the node's start failed (after the node was shut
// down). Ends the process itself with 0 right after handing payment URIs to a
// running instance, and with 1 after the runaway box when an exception escapes
// the node's start or the event loop.
//
// The core reaches the desktop only through the hooks connected here: message
// boxes and the fee question go to the main window's slots in the GUI thread
// (blocking the raising thread for modal boxes and the fee question), start-up
// texts to the splash and the log, translations through the installed
// catalogues (context "vexalon-core"). The toolkit's own messages go to the
// log as "GUI: ..." (debug lines only with -debug=qt). Before the node's
// threads are interrupted and joined, the window stops taking hook calls
// (they then go to the log and standard error, or refuse the fee), and the
// calls already waiting are answered first, so no node thread is left
// waiting on a GUI thread that is joining it.
int GuiMain(int argc, char* argv[]);

#endif // ZELVO_QT_ZELVO_H
