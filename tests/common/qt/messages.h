// What the desktop code writes through the toolkit's debug stream, and the
// delivery of the slot calls it queued.
#ifndef ZELVO_TESTS_COMMON_QT_MESSAGES_H
#define ZELVO_TESTS_COMMON_QT_MESSAGES_H

#include "util/log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

// Collects every toolkit message (qDebug, qWarning, ...) raised in any thread
// while it lives, in the order raised; puts the previous handler back when it
// goes. With fToLog each message is also written to the debug log as the
// program does it: "GUI: " + the text, debug messages under the category "qt".
// One at a time.
class QtMessages
{
public:
    explicit QtMessages(bool fToLogIn = false)
    {
        current = this;
        fToLog = fToLogIn;
        previous = qInstallMessageHandler(&QtMessages::Handle);
    }
    ~QtMessages()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    QtMessages(const QtMessages&) = delete;
    QtMessages& operator=(const QtMessages&) = delete;

    QStringList Texts() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return texts;
    }
    bool Has(const QString& text) const { return Texts().contains(text); }

private:
    static inline QtMessages* current = nullptr;
    QtMessageHandler previous = nullptr;
    bool fToLog = false;
    mutable std::mutex mutex;
    QStringList texts;

    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& msg)
    {
        if (!current) return;
        {
            std::lock_guard<std::mutex> lock(current->mutex);
            current->texts.append(msg);
        }
        if (!current->fToLog) return;
        if (type == QtDebugMsg)
            LogPrint("qt", "GUI: %s\n", msg.toStdString());
        else
            LogPrintf("GUI: %s\n", msg.toStdString());
    }
};

// Delivers the slot calls queued so far for objects of this thread
// (QMetaObject::invokeMethod with Qt::QueuedConnection); no timer fires.
inline void DeliverQueued()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

#endif // ZELVO_TESTS_COMMON_QT_MESSAGES_H
