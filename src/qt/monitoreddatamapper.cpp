// A data widget mapper that also tells of every edit in a mapped widget.
#include "qt/monitoreddatamapper.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QWidget>

// Each addMapping() lets the base class bind the widget, then hands it to addChangeMonitor(),
// which looks up the widget's user property at run time and chains its notify signal to
// viewModified.
MonitoredDataMapper::MonitoredDataMapper(QObject* parent) : QDataWidgetMapper(parent) {}

void MonitoredDataMapper::addMapping(QWidget* widget, int section)
{
    QDataWidgetMapper::addMapping(widget, section);
    addChangeMonitor(widget);
}

void MonitoredDataMapper::addMapping(QWidget* widget, int section, const QByteArray& propertyName)
{
    QDataWidgetMapper::addMapping(widget, section, propertyName);
    addChangeMonitor(widget);
}

void MonitoredDataMapper::addChangeMonitor(QWidget* widget)
{
    const QMetaProperty prop = widget->metaObject()->userProperty();
    // A widget without such a property stays mapped; its edits just raise no viewModified.
    if (!prop.isValid() || !prop.hasNotifySignal()) return;
    const QMetaMethod signal = QMetaMethod::fromSignal(&MonitoredDataMapper::viewModified);
    connect(widget, prop.notifySignal(), this, signal);
}
