/*
 * Checks how a provider is turned into a colour and a symbol: hex text into a colour, issuer and
 * name into a place in a palette, issuer into a symbol name. QtTest runs each `_data` slot first
 * and then its partner once per row. The expected accent is worked out from the system's md5sum
 * instead of the tested code, so that program must be installed where the tests run. The palette's
 * order is pinned on its own, since a hash picks a colour by position.
 */
#include "Kivo/qml/kit/ProviderPresentation.h"

#include <QProcess>
#include <QtTest>

namespace {
// Sets just the two texts the accent hash is made of; a test that needs a brand colour or a stored
// symbol adds it to the result.
Provider entry(const QString &issuer, const QString &name)
{
    Provider provider;
    provider.issuer = issuer;
    provider.name = name;
    return provider;
}

// The first byte of the MD5 of `text`, from the system's md5sum.
int md5sumFirstByte(const QByteArray &text)
{
    QProcess md5sum;
    md5sum.start(QStringLiteral("md5sum"));
    md5sum.write(text);
    // md5sum reads its input to the end before it prints, so without this it would wait for more
    // until the timeout below.
    md5sum.closeWriteChannel();
    // Also false when the program can't be started; -1 can't be a byte, so accent() fails on it.
    if (!md5sum.waitForFinished(5000))
        return -1;
    // Two hex characters make one byte: output beginning with "1f" gives 31.
    return md5sum.readAllStandardOutput().left(2).toInt(nullptr, 16);
}
} // namespace

class TestProviderPresentation : public QObject
{
    Q_OBJECT

private slots:
    void colorFromHex_data();
    void colorFromHex();
    void accentPaletteInOrder();
    void accent_data();
    void accent();
    void brandColourWins();
    void symbol_data();
    void symbol();
};

void TestProviderPresentation::colorFromHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::newRow("hash and six digits") << "#FF8800" << QColor(0xFF, 0x88, 0x00);
    QTest::newRow("lower case") << "ff8800" << QColor(0xFF, 0x88, 0x00);
    QTest::newRow("0x prefix") << "0xFF8800" << QColor(0xFF, 0x88, 0x00);
    // The low 24 bits count, so FF8800CC becomes 88, 00, CC: the last pair is blue, not alpha.
    QTest::newRow("eight digits keep the last six") << "FF8800CC" << QColor(0x88, 0x00, 0xCC);
    QTest::newRow("no hex digits at the start") << "zz8800" << QColor(0, 0, 0);
    // Reading stops at the G, which leaves 0x12 as the whole number, and its low byte is blue.
    QTest::newRow("leading digits only") << "12G4" << QColor(0, 0, 0x12);
    QTest::newRow("blanks and punctuation trimmed") << "  #00ff00;\n" << QColor(0, 0xFF, 0);
    // Read as the number 0x000FFF; short forms are not doubled to FFFFFF as in CSS.
    QTest::newRow("short") << "fff" << QColor(0, 0x0F, 0xFF);
    QTest::newRow("sixteen digits") << "00000000000000AB" << QColor(0, 0, 0xAB);
    QTest::newRow("leading zeros do not overflow") << "0000000000000000001234" << QColor(0, 0x12, 0x34);
    // One more than the largest 64-bit number. The expected white is the low 24 bits of that
    // largest number; a wrapped value would give black.
    QTest::newRow("seventeen digits overflow to white") << "10000000000000000" << QColor(0xFF, 0xFF, 0xFF);
    QTest::newRow("empty") << "" << QColor(0, 0, 0);
    QTest::newRow("only punctuation") << "#!" << QColor(0, 0, 0);
}

void TestProviderPresentation::colorFromHex()
{
    QFETCH(QString, text);
    QFETCH(QColor, color);
    const QColor parsed = ProviderPresentation::colorFromHex(text);
    QCOMPARE(parsed.rgba(), color.rgba());
}

void TestProviderPresentation::accentPaletteInOrder()
{
    const auto &palette = ProviderPresentation::accentPalette();
    QCOMPARE(palette.size(), 12);
    QCOMPARE(palette.at(0), QColor(0x58, 0x56, 0xD6));
    QCOMPARE(palette.at(6), QColor(0xFF, 0x3B, 0x30));
    QCOMPARE(palette.at(11), QColor(0xA2, 0x84, 0x5E));
}

void TestProviderPresentation::accent_data()
{
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<QString>("name");
    QTest::newRow("GitHub alice") << "GitHub"
                                  << "alice";
    QTest::newRow("empty issuer") << ""
                                  << "alice";
    QTest::newRow("untrimmed") << " GitHub "
                               << "alice";
    // Hashed as "github:alice", apart from "GitHub:alice": accents neither fold case nor trim,
    // unlike the symbol lookup below.
    QTest::newRow("case kept") << "github"
                               << "alice";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Überbank") << QString::fromUtf8("zoë@example.org");
    QTest::newRow("both empty") << ""
                                << "";
}

void TestProviderPresentation::accent()
{
    QFETCH(QString, issuer);
    QFETCH(QString, name);
    const int firstByte = md5sumFirstByte((issuer + ":" + name).toUtf8());
    QVERIFY(firstByte >= 0);
    // A first byte of 31 gives place 7, as 31 % 12 = 7.
    QCOMPARE(ProviderPresentation::accentIndex(issuer, name), firstByte % 12);
    QCOMPARE(ProviderPresentation::accentColor(entry(issuer, name)),
        ProviderPresentation::accentPalette().at(firstByte % 12));
}

void TestProviderPresentation::brandColourWins()
{
    Provider provider = entry("GitHub", "alice");
    provider.brandColorHex = QStringLiteral("#FF8800");
    QCOMPARE(ProviderPresentation::accentColor(provider), QColor(0xFF, 0x88, 0x00));
    // An empty brand colour falls through to the palette.
    provider.brandColorHex = QString();
    QCOMPARE(ProviderPresentation::accentColor(provider),
        ProviderPresentation::accentPalette().at(ProviderPresentation::accentIndex("GitHub", "alice")));
}

void TestProviderPresentation::symbol_data()
{
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<QString>("logoIdentifier");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("keyword") << "google"
                             << ""
                             << "g.circle.fill";
    QTest::newRow("case and blanks") << "  Apple\n"
                                     << ""
                                     << "apple.logo";
    QTest::newRow("X") << "X"
                       << ""
                       << "at.circle.fill";
    // The whole issuer has to match a keyword; holding "google" inside a longer name isn't enough
    // and gives the fallback shield.
    QTest::newRow("no exact match") << "Google Workspace"
                                    << ""
                                    << "lock.shield.fill";
    QTest::newRow("empty issuer") << ""
                                  << ""
                                  << "lock.shield.fill";
    QTest::newRow("shared symbol") << "GitLab"
                                   << ""
                                   << "chevron.left.forwardslash.chevron.right";
    QTest::newRow("stored symbol wins") << "GitHub"
                                        << "star.fill"
                                        << "star.fill";
    QTest::newRow("stored symbol kept as is") << ""
                                              << " Key.Fill "
                                              << " Key.Fill ";
}

void TestProviderPresentation::symbol()
{
    QFETCH(QString, issuer);
    QFETCH(QString, logoIdentifier);
    QFETCH(QString, symbol);
    Provider provider = entry(issuer, "alice");
    // Left untouched for an empty cell, so those rows test a provider that never had a stored
    // symbol.
    if (!logoIdentifier.isEmpty())
        provider.logoIdentifier = logoIdentifier;
    QCOMPARE(ProviderPresentation::symbolName(provider), symbol);
    QCOMPARE(ProviderPresentation::issuerKeywords().size(), 31);
}

QTEST_GUILESS_MAIN(TestProviderPresentation)
#include "tst_providerpresentation.moc"
