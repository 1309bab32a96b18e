/*
 * Swaps in a Qt message handler that keeps the messages of the error log's category and hands the
 * others to the handler that was installed before. The list and the previous handler are shared by
 * the whole process, so captures must not overlap: one has to end before the next begins.
 */
#include "tests/Kivo/support/LogCapture.h"

#include "Kivo/state/ErrorMessages.h"

#include <QtGlobal>

namespace {
QStringList captured;
QtMessageHandler previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category) == QByteArray(errorLogger().categoryName())) {
        captured << message;
        return;
    }
    if (previous)
        previous(type, context, message);
}
} // namespace

LogCapture::LogCapture()
{
    captured.clear();
    // The earlier handler is kept both for passing messages on and for putting it back at the end.
    previous = qInstallMessageHandler(handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
}

QStringList LogCapture::entries() const
{
    return captured;
}

QStringList LogCapture::contexts() const
{
    QStringList result;
    // "unlock: timed out" gives "unlock"; an entry without ": " is returned whole.
    for (const QString &entry : captured)
        result << entry.section(QStringLiteral(": "), 0, 0);
    return result;
}

void LogCapture::clear()
{
    captured.clear();
}
