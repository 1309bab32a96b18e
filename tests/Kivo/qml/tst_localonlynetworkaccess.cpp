/*
 * Sends requests through managers made by LocalOnlyNetworkAccess and lets a real TCP listener on
 * the loopback interface witness whether any connection was opened. Remote addresses must fail
 * with an access error, while a file and a resource must deliver data. The last test repeats this
 * with a QML engine that has the factory installed. The listener, its running count and the
 * picture on disk are shared by the tests and set up once before them.
 */
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/qml/LocalOnlyNetworkAccess.h"
#include "Kivo/qml/kit/KivoIcons.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <memory>

// A statically linked QML plugin has to be imported by name, or the linker may drop it along with
// its registration.
Q_IMPORT_QML_PLUGIN(KivoPlugin)

// The engines' network access: nothing reaches a server, even one on this
// computer, while resources, local files and image providers still load.
class TestLocalOnlyNetworkAccess : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests and their _data slots, so the file row can already use the
    // picture's path.
    void initTestCase();
    void refusesNetworkAddresses_data();
    void refusesNetworkAddresses();
    void readsLocalAddresses_data();
    void readsLocalAddresses();
    void engineLoadsNoPictureFromTheNetwork();

private:
    // Who has connected to the listener so far.
    int connections();
    QString remote(const QString &scheme) const;

    QTcpServer m_listener;
    // The count is never reset, so one connection makes the later checks for 0 fail too.
    int m_connections = 0;
    // The folder is deleted with its contents when this object is destroyed, so it is a member and
    // outlives the single tests.
    QTemporaryDir m_folder;
    QString m_picture;
};

void TestLocalOnlyNetworkAccess::initTestCase()
{
    // No port is given, so the system picks a free one, and remote() reads it back from the
    // listener.
    QVERIFY(m_listener.listen(QHostAddress::LocalHost));
    QVERIFY(m_folder.isValid());
    m_picture = m_folder.filePath(QStringLiteral("picture.png"));
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(m_picture));
}

int TestLocalOnlyNetworkAccess::connections()
{
    // A timeout of 0 only polls, so the check adds no delay when nobody connected. The inner loop
    // empties the queue, as several clients may be waiting at once.
    while (m_listener.waitForNewConnection(0)) {
        while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
            ++m_connections;
            socket->deleteLater();
        }
    }
    return m_connections;
}

QString TestLocalOnlyNetworkAccess::remote(const QString &scheme) const
{
    // The numeric loopback address needs no name lookup, so a request that was let through would
    // go straight to the listener.
    return QStringLiteral("%1://127.0.0.1:%2/x.png").arg(scheme).arg(m_listener.serverPort());
}

void TestLocalOnlyNetworkAccess::refusesNetworkAddresses_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QByteArray>("operation");
    QTest::newRow("http") << QStringLiteral("http") << QByteArray("GET");
    QTest::newRow("https") << QStringLiteral("https") << QByteArray("GET");
    QTest::newRow("ftp") << QStringLiteral("ftp") << QByteArray("GET");
    QTest::newRow("http post") << QStringLiteral("http") << QByteArray("POST");
    QTest::newRow("http head") << QStringLiteral("http") << QByteArray("HEAD");
}

void TestLocalOnlyNetworkAccess::refusesNetworkAddresses()
{
    QFETCH(QString, scheme);
    QFETCH(QByteArray, operation);
    LocalOnlyNetworkAccess factory;
    QObject owner;
    QNetworkAccessManager *manager = factory.create(&owner);
    // The manager belongs to the object passed in, so it is destroyed with owner at the end of the
    // test.
    QCOMPARE(manager->parent(), &owner);

    const QNetworkRequest request { QUrl(remote(scheme)) };
    QNetworkReply *reply = operation == "GET" ? manager->get(request)
        : operation == "POST"                 ? manager->post(request, QByteArray("data"))
                                              : manager->head(request);
    // The spies are attached after the request was made, as an ordinary caller would do it. The
    // refusal must therefore be signalled later from the event loop; a signal sent during the call
    // would be missed and the wait would time out.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QSignalSpy failed(reply, &QNetworkReply::errorOccurred);
    QSignalSpy managerFinished(manager, &QNetworkAccessManager::finished);
    QVERIFY(finished.wait());
    // One error and one finish, on the reply and through the manager: a second signal could make a
    // caller handle the same failure twice.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(managerFinished.size(), 1);
    // This error tells a refusal by the factory from a failed attempt, which would show up as a
    // connection or protocol error.
    QCOMPARE(reply->error(), QNetworkReply::ContentAccessDenied);
    QVERIFY(reply->isFinished());
    QCOMPARE(reply->url(), request.url());
    QVERIFY(reply->readAll().isEmpty());
    QCOMPARE(connections(), 0);
}

void TestLocalOnlyNetworkAccess::readsLocalAddresses_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::newRow("file") << QUrl::fromLocalFile(m_picture);
    QTest::newRow("resource") << QUrl(QStringLiteral("qrc:/kivo/icons/symbols.txt"));
}

void TestLocalOnlyNetworkAccess::readsLocalAddresses()
{
    QFETCH(QUrl, url);
    LocalOnlyNetworkAccess factory;
    QObject owner;
    QNetworkReply *reply = factory.create(&owner)->get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // Unlike a refusal, a local reply may be finished before the spy exists. Waiting without
    // asking first could then time out on a signal that has already passed.
    QVERIFY(reply->isFinished() || finished.wait());
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QVERIFY(!reply->readAll().isEmpty());
}

// An engine with the factory: a picture from the network fails, named by an
// Image or inside a rich text, and no connection is made; a local file and an
// image provider's picture load.
void TestLocalOnlyNetworkAccess::engineLoadsNoPictureFromTheNetwork()
{
    QQmlEngine engine;
    // The factory goes in before anything is loaded, because an engine keeps using a network
    // manager it has already created.
    LocalOnlyNetworkAccess::installInto(engine);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    DesktopServices::installInto(engine);
    QQmlComponent component(&engine);
    // The aliases make the inner images reachable as properties of the root object. The three
    // values are filled in by one arg() call, which replaces both uses of %1 and does not search
    // the inserted URLs for further placeholders.
    component.setData(QStringLiteral(R"(
import QtQuick
Item {
    property alias remote: remote
    property alias local: local
    property alias symbol: symbol
    Text { textFormat: Text.RichText; text: '<img src="%1">' }
    Image { id: remote; source: "%1" }
    Image { id: local; source: "%2" }
    Image { id: symbol; source: "%3" }
}
)")
                          .arg(remote(QStringLiteral("http")), QUrl::fromLocalFile(m_picture).toString(),
                              KivoIcons::source(QStringLiteral("lock.shield.fill"), Qt::black))
                          .toUtf8(),
        QUrl(QStringLiteral("qrc:/tst_localonlynetworkaccess.qml")));
    // The caller owns the created root. It is declared after the engine and is therefore destroyed
    // before it.
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    const auto status = [&](const char *image) {
        return root->property(image).value<QObject *>()->property("status").toInt();
    };
    // These are the values of Image.Ready and Image.Error in QML, read as plain numbers because
    // the C++ class behind Image is not public.
    constexpr int ready = 1;
    constexpr int error = 3;
    // Images may load asynchronously, so the comparison is retried while the event loop runs.
    QTRY_COMPARE(status("remote"), error);
    QTRY_COMPARE(status("local"), ready);
    QTRY_COMPARE(status("symbol"), ready);
    // The picture inside the rich text has no status to read, so this count is what covers it.
    QCOMPARE(connections(), 0);
}

QTEST_MAIN(TestLocalOnlyNetworkAccess)
#include "tst_localonlynetworkaccess.moc"
