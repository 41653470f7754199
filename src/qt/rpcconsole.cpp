#include "qt/rpcconsole.h"

RPCConsole::RPCConsole(QWidget* parent) : QDialog(parent), clientModel(nullptr)
{
    setWindowTitle(tr("Zelvo - Debug window"));
    resize(740, 450);
}

void RPCConsole::setClientModel(ClientModel* model)
{
    clientModel = model;
}
