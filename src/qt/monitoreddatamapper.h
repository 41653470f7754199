// A data widget mapper that also tells of every edit in a mapped widget.
#ifndef ZELVO_QT_MONITOREDDATAMAPPER_H
#define ZELVO_QT_MONITOREDDATAMAPPER_H

#include <QByteArray>
#include <QDataWidgetMapper>

class QWidget;

// Maps as QDataWidgetMapper does; a widget whose class has a user property
// with a notify signal is also watched: each emission of that signal (an edit
// by the user, or the mapper loading a value) emits viewModified. GUI thread
// only.
class MonitoredDataMapper : public QDataWidgetMapper
{
    Q_OBJECT

public:
    explicit MonitoredDataMapper(QObject* parent = nullptr);

    void addMapping(QWidget* widget, int section);
    void addMapping(QWidget* widget, int section, const QByteArray& propertyName);

signals:
    void viewModified();

private:
    void addChangeMonitor(QWidget* widget);
};

#endif // ZELVO_QT_MONITOREDDATAMAPPER_H
