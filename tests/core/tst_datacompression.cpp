// Raw DEFLATE streams and the bounds of inflating one.
#include "core/DataCompression.h"
#include <QTest>

class TestDataCompression : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("{\"entries\":[]}");
        QTest::newRow("repetitive, several chunks") << QByteArray(qsizetype(300) * 1024, 'a');
    }

    void roundTrip()
    {
        QFETCH(QByteArray, data);
        // The cap passed below is exactly the original size, so output that just reaches the limit
        // must be accepted. For the empty row the cap is 0.
        const QByteArray compressed = DataCompression::deflateRaw(data);
        QCOMPARE(DataCompression::inflateRaw(compressed, data.size()), data);
    }

    void noZlibHeader()
    {
        // A zlib stream starts 0x78; a raw one with default settings does not carry it.
        const QByteArray compressed = DataCompression::deflateRaw(QByteArray(1000, 'z'));
        QVERIFY(compressed.at(0) != '\x78');
        // qCompress puts a 4-byte length in front of its zlib stream. Dropping those bytes leaves
        // the zlib header first, which the raw inflater must refuse.
        QVERIFY(!DataCompression::inflateRaw(qCompress(QByteArray(1000, 'z')).mid(4), 1000));
    }

    void refuses_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<qsizetype>("maximumSize");
        const QByteArray text(5000, 't');
        // 5000 bytes before compression, so 4999 is the first cap too small and the other rows
        // fail for a reason other than the cap.
        const QByteArray compressed = DataCompression::deflateRaw(text);
        QTest::newRow("one byte over the cap") << compressed << qsizetype(4999);
        QTest::newRow("cut short") << compressed.chopped(2) << qsizetype(5000);
        // The stream itself is complete; a single byte left over must be enough to refuse it.
        QTest::newRow("bytes after the end") << compressed + "x" << qsizetype(5000);
        // Not the same as compressed empty data, which still has an end-of-stream marker.
        QTest::newRow("empty input") << QByteArray() << qsizetype(5000);
        QTest::newRow("garbage") << QByteArray("\xff\xfe\xfd\xfc") << qsizetype(5000);
    }

    void refuses()
    {
        QFETCH(QByteArray, stream);
        QFETCH(qsizetype, maximumSize);
        // Refusal shows as an empty result, not as an exception.
        QVERIFY(!DataCompression::inflateRaw(stream, maximumSize));
    }
};

QTEST_APPLESS_MAIN(TestDataCompression)
#include "tst_datacompression.moc"
