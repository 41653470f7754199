// The output tree of the coin control dialog, with its keyboard handling.
#ifndef ZELVO_QT_COINCONTROLTREEWIDGET_H
#define ZELVO_QT_COINCONTROLTREEWIDGET_H

#include <QTreeWidget>

// Space turns the current row's check over (a partially checked row becomes
// checked); Escape closes the parent dialog as accepted, like OK, and goes no
// further. Every other
// key is the tree view's. GUI thread only.
class CoinControlTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit CoinControlTreeWidget(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

#endif // ZELVO_QT_COINCONTROLTREEWIDGET_H
