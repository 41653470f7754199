// zelvo-qt: the desktop program, the node with its window.
#include "qt/zelvo.h"

int main(int argc, char* argv[])
{
    return GuiMain(argc, argv);
}
