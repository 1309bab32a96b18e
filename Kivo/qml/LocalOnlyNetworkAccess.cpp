/*
 * Sorts each request of a QML engine by its URL scheme: local ones go on to Qt's own manager, the
 * rest get a reply that has already failed. The engine asks the installed factory for a manager,
 * and that manager's createRequest() makes the decision.
 */
#include "Kivo/qml/LocalOnlyNetworkAccess.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QUrl>

namespace {

// The answer to a refused address: finished, with an error, and no data.
class RefusedReply : public QNetworkReply
{
public:
    // The error and finished state are set before the constructor returns, so a caller that checks
    // the reply at once sees the refusal. Only the signals wait for the event loop.
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setError(ContentAccessDenied,
            QStringLiteral("Kivo loads nothing from the network (%1)").arg(request.url().scheme()));
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setFinished(true);
        // The caller connects to the signals once it has the reply.
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit errorOccurred(error());
                emit finished();
            },
            Qt::QueuedConnection);
    }

    // Nothing is in progress, so there is nothing to cancel.
    void abort() override { }
    qint64 bytesAvailable() const override { return 0; }

protected:
    // -1 tells the reader that no data will come.
    qint64 readData(char *, qint64) override { return -1; }
};

class LocalOnlyNetworkAccessManager : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(
        Operation operation, const QNetworkRequest &request, QIODevice *outgoingData) override
    {
        if (!LocalOnlyNetworkAccess::isLocal(request.url()))
            return new RefusedReply(operation, request, this);
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    }
};

} // namespace

QNetworkAccessManager *LocalOnlyNetworkAccess::create(QObject *parent)
{
    return new LocalOnlyNetworkAccessManager(parent);
}

void LocalOnlyNetworkAccess::installInto(QQmlEngine &engine)
{
    // The engine does not own its factory, and every engine may share this one.
    static LocalOnlyNetworkAccess factory;
    engine.setNetworkAccessManagerFactory(&factory);
}

// QUrl keeps schemes in lower case, so "FILE:" matches too. A relative URL has no scheme and is
// refused.
bool LocalOnlyNetworkAccess::isLocal(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String("file") || scheme == QLatin1String("qrc");
}
