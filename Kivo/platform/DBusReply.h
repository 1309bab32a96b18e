#pragma once

#include "Kivo/async/Suspension.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>

#include <QCoro/QCoroTask>

// Waits for the reply to an asynchronous D-Bus call: the reply message, or an
// error message when the call failed. Cancelling the waiting task ends the wait.
inline QCoro::Task<QDBusMessage> awaitDBusReply(QDBusPendingCall call)
{
    auto suspension = Suspension<QDBusMessage>::create();
    auto *watcher = new QDBusPendingCallWatcher(call);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [suspension, watcher] {
        suspension->resolve(watcher->reply());
        watcher->deleteLater();
    });
    co_return co_await *suspension;
}
