// The output tree of the coin control dialog.
#include "qt/coincontroltreewidget.h"

#include <QDialog>
#include <QKeyEvent>

CoinControlTreeWidget::CoinControlTreeWidget(QWidget* parent) : QTreeWidget(parent)
{
}

void CoinControlTreeWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        event->ignore();
        if (QTreeWidgetItem* item = currentItem())
            item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    } else if (event->key() == Qt::Key_Escape) {
        // Taken here: passed on, the dialog would read Escape as Cancel and
        // turn the result into rejected.
        event->accept();
        if (auto* dialog = qobject_cast<QDialog*>(parentWidget())) dialog->done(QDialog::Accepted);
    } else {
        QTreeWidget::keyPressEvent(event);
    }
}
