// The debug window: node information, the RPC console and network traffic.
#ifndef ZELVO_QT_RPCCONSOLE_H
#define ZELVO_QT_RPCCONSOLE_H

#include <QDialog>

class ClientModel;

// For now the window holds only what the main window relies on: its title
// and the client model. Its tabs come with the window's own work. GUI thread
// only.
class RPCConsole : public QDialog
{
    Q_OBJECT

public:
    explicit RPCConsole(QWidget* parent = nullptr);

    // Not owned; may be null.
    void setClientModel(ClientModel* model);

private:
    ClientModel* clientModel;
};

#endif // ZELVO_QT_RPCCONSOLE_H
