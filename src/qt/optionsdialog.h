// The dialog of the user's options.
#ifndef ZELVO_QT_OPTIONSDIALOG_H
#define ZELVO_QT_OPTIONSDIALOG_H

#include <QDialog>

class OptionsModel;

// For now the dialog holds only what the main window relies on: its title,
// the options model and OK and Cancel, which close it. Its tabs come with the
// dialog's own work. GUI thread only.
class OptionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget* parent = nullptr);

    // Not owned; may be null.
    void setModel(OptionsModel* model);

private:
    OptionsModel* model;
};

#endif // ZELVO_QT_OPTIONSDIALOG_H
