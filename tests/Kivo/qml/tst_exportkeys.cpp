/*
 * Runs the setup key export from its text to the clipboard, the saved file and the drawn QR code.
 * One fixed list of five entries feeds most tests, and its order must match the stored fixture,
 * which the text and file tests compare with. Instant, locale and zone are passed in for the text,
 * so its bytes do not depend on the machine. The copied marks run on the device's manual sleeper.
 * Files go to temporary folders, and QR codes are read back from a grabbed window.
 */
#include "Kivo/platform/ConcealedClipboard.h"
#include "Kivo/qml/export/ExportKeysModel.h"
#include "Kivo/qml/export/ExportText.h"
#include "Kivo/qml/export/QRCodeView.h"
#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <ZXing/ReadBarcode.h>

#include <sys/stat.h>

// The export of setup keys: the text byte for byte, its date, the sheet's
// rows, copied marks and file, and the QR codes it draws.
class TestExportKeys : public QObject
{
    Q_OBJECT

private slots:
    void exportTextMatchesFixture_data();
    void exportTextMatchesFixture();
    void exportDate_data();
    void exportDate();
    void rows();
    void copiedMarks();
    void savedFileIsOwnersAlone_data();
    void savedFileIsOwnersAlone();
    void unwritableFolder();
    void qrCodeReadsBack_data();
    void qrCodeReadsBack();

private:
    static QList<Provider> fixtureEntries();
    static QByteArray fixture(const QString &name);
};

// 17 December 2026, 14:05:00 UTC.
static constexpr KivoDate exportInstant = 1797516300;

// The name comes before the issuer here, the reverse of how a title shows them; swapping two
// strings would still compile.
static Provider entry(const QString &id, const QString &name, const QString &issuer, const QString &secret)
{
    Provider provider;
    provider.id = id;
    provider.name = name;
    provider.issuer = issuer;
    provider.secret = secret;
    return provider;
}

// Tests address these entries by index, and export-entries.txt holds them in this order, so a
// change here needs the same change in the fixture and in rows(). Each call builds an equal list
// anew.
QList<Provider> TestExportKeys::fixtureEntries()
{
    const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    Provider github
        = entry(QStringLiteral("a"), QStringLiteral("ana@example.com"), QStringLiteral("GitHub"), secret);
    github.isPinned = true;
    Provider padded
        = entry(QStringLiteral("b"), QStringLiteral("work"), QStringLiteral("  Example  "), secret);
    // An issuer of three spaces is not an empty one: rows() expects it to stay the title, while
    // the next entry, with no issuer at all, shows its name there.
    Provider blankIssuer = entry(QStringLiteral("c"), QStringLiteral("Mail"), QStringLiteral("   "), secret);
    blankIssuer.visibleOnMac = false;
    Provider spacedName = entry(QStringLiteral("d"), QStringLiteral(" spaced name "), QString(), secret);
    // The one entry with letters outside ASCII, a lower-case secret with a space, and its own
    // algorithm, digits and period, so its link has the most to encode.
    Provider custom = entry(QStringLiteral("e"), QString::fromUtf8("Zoë Ünal"), QString::fromUtf8("Bänk"),
        QStringLiteral("jbsw y3dp"));
    custom.algorithm = TOTPAlgorithm::sha256;
    custom.digits = 8;
    custom.period = 60;
    return { github, padded, blankIssuer, spacedName, custom };
}

QByteArray TestExportKeys::fixture(const QString &name)
{
    // The folder macro must be a string literal, because it is joined to the rest of the path at
    // compile time.
    QFile file(QStringLiteral(KIVO_SOURCE_DIR "/tests/Kivo/qml/fixtures/") + name);
    // A missing file gives an empty array. exportTextMatchesFixture() rejects that first, so a
    // lost fixture is not taken for an expected empty text.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void TestExportKeys::exportTextMatchesFixture_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("fixture");
    // The number is how many entries to take from the front: mid(0, 0) is an empty list, mid(0, 5)
    // the whole one.
    QTest::newRow("no entries: the two header lines") << 0 << "export-empty.txt";
    QTest::newRow("labels, links, order and the one final line feed") << 5 << "export-entries.txt";
}

void TestExportKeys::exportTextMatchesFixture()
{
    QFETCH(int, entries);
    QFETCH(QString, fixture);
    // The fetched variable hides the member function of the same name, so the call needs the class
    // name.
    const QByteArray expected = TestExportKeys::fixture(fixture);
    QVERIFY(!expected.isEmpty());
    const QString text = ExportText::build(
        fixtureEntries().mid(0, entries), exportInstant, QStringLiteral("en_GB"), QStringLiteral("UTC"));
    QCOMPARE(text.toUtf8(), expected);
}

void TestExportKeys::exportDate_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("expected");
    // Long date without the weekday, short time; ICU puts a narrow no-break
    // space before the day period.
    QTest::newRow("en_US") << "en_US"
                           << "UTC" << QString::fromUtf8("December 17, 2026 at 2:05\u202FPM");
    // The zone shifts the hour: 14:05 UTC is 15:05 in Berlin, one hour ahead in winter, and 23:05
    // in Tokyo, nine hours ahead.
    QTest::newRow("de_DE in Berlin") << "de_DE"
                                     << "Europe/Berlin"
                                     << "17. Dezember 2026 um 15:05";
    QTest::newRow("ja_JP in Tokyo") << "ja_JP"
                                    << "Asia/Tokyo" << QString::fromUtf8("2026年12月17日 23:05");
}

void TestExportKeys::exportDate()
{
    QFETCH(QString, locale);
    QFETCH(QString, zone);
    // QTEST fetches the "expected" column itself, so it needs no QFETCH above.
    QTEST(ExportText::formatDate(exportInstant, locale, zone), "expected");
}

void TestExportKeys::rows()
{
    TestDevice device;
    AppState state(device.environment());
    ExportKeysModel model(&state, nullptr);
    QCOMPARE(model.countText(), QStringLiteral("0 entries"));

    // The model was made before the entries were published, so this also checks that it follows
    // the state. One entry takes the singular; 0 and 5 take the plural.
    state.setProviders(fixtureEntries().mid(0, 1));
    QCOMPARE(model.countText(), QStringLiteral("1 entry"));
    state.setProviders(fixtureEntries());
    QCOMPARE(model.countText(), QStringLiteral("5 entries"));

    auto role = [&](int row, ExportKeysModel::Role r) { return model.data(model.index(row), r); };
    // The stored issuer is the title, spaces and all, with the name under it.
    QCOMPARE(role(1, ExportKeysModel::TitleRole).toString(), QStringLiteral("  Example  "));
    QCOMPARE(role(1, ExportKeysModel::SubtitleRole).toString(), QStringLiteral("work"));
    QCOMPARE(role(2, ExportKeysModel::TitleRole).toString(), QStringLiteral("   "));
    QCOMPARE(role(2, ExportKeysModel::SubtitleRole).toString(), QStringLiteral("Mail"));
    QCOMPARE(role(3, ExportKeysModel::TitleRole).toString(), QStringLiteral(" spaced name "));
    QCOMPARE(role(3, ExportKeysModel::SubtitleRole).toString(), QString());
    // Hidden here: listed and exported like any other.
    QCOMPARE(role(2, ExportKeysModel::IsHiddenHereRole).toBool(), true);
    QCOMPARE(role(0, ExportKeysModel::IsHiddenHereRole).toBool(), false);
    QCOMPARE(role(4, ExportKeysModel::LinkRole).toString(), fixtureEntries().at(4).otpauthURI());
}

void TestExportKeys::copiedMarks()
{
    TestDevice device;
    AppState state(device.environment());
    state.setProviders(fixtureEntries());
    ConcealedClipboard clipboard(device.sleeper);
    ExportKeysModel model(&state, &clipboard);
    // Collects each marked row through the role, so a comparison shows both that the right row is
    // marked and that no other is.
    auto copiedRows = [&] {
        QList<int> rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.data(model.index(row), ExportKeysModel::IsCopiedRole).toBool())
                rows << row;
        }
        return rows;
    };

    model.copyLink(1);
    // The link is read from the application's real clipboard, not from a recorder.
    QCOMPARE(QGuiApplication::clipboard()->text(), fixtureEntries().at(1).otpauthURI());
    QCOMPARE(copiedRows(), QList<int> { 1 });
    QVERIFY(!model.copiedAll());

    // Copying all within 2 s moves the one mark, and the 2 s start again.
    device.sleeper->advance(1.5);
    model.copyAll();
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(ExportText::headerPrefix()));
    QVERIFY(QGuiApplication::clipboard()->text().endsWith(fixtureEntries().at(4).otpauthURI() + '\n'));
    QCOMPARE(copiedRows(), QList<int>());
    QVERIFY(model.copiedAll());
    // The first copy's reset was due at 2.0 s and the second, made at 1.5 s, is due at 3.5 s. At
    // 2.5 s the mark must still stand, so the older reset may not clear it; at 3.5 s it goes.
    device.sleeper->advance(1.0);
    QVERIFY(model.copiedAll());
    device.sleeper->advance(1.0);
    QVERIFY(!model.copiedAll());
    QCOMPARE(copiedRows(), QList<int>());

    // A sheet closed within 2 s of a copy leaves no reset behind.
    {
        ExportKeysModel closing(&state, &clipboard);
        closing.copyAll();
        // Lets the pending reset get under way before the model is destroyed. Advancing 3 s
        // afterwards passes its due time, when a reset left behind would reach a dead object.
        drainEvents();
    }
    device.sleeper->advance(3);
    QVERIFY(model.saveMessage().isEmpty());
}

void TestExportKeys::savedFileIsOwnersAlone_data()
{
    QTest::addColumn<bool>("replacesFile");
    QTest::newRow("new file") << false;
    QTest::newRow("replacing a 0644 file") << true;
}

void TestExportKeys::savedFileIsOwnersAlone()
{
    QFETCH(bool, replacesFile);
    QTemporaryDir folder;
    const QString path = folder.filePath(ExportKeysModel::proposedFileName());
    if (replacesFile) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("older export");
        old.close();
        // Sets 0644 explicitly, whatever the umask was, so this row shows that replacing a file
        // readable by others does not keep its permissions.
        QVERIFY(QFile::setPermissions(path,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                | QFileDevice::ReadOther));
    }
    // Under this umask a file created in the ordinary way would be 0644, so the 0600 below has to
    // come from writeTo() itself. The umask belongs to the whole process and is put back after the
    // write.
    const mode_t previous = ::umask(022);
    TestDevice device;
    AppState state(device.environment());
    state.setProviders(fixtureEntries());
    ExportKeysModel model(&state, nullptr);
    QVERIFY(model.writeTo(path));
    ::umask(previous);

    QCOMPARE(model.saveMessage(), QStringLiteral("Saved."));
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mode also holds the file type, so the mask keeps just the nine permission bits.
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // Everything but the dated first line is the fixture.
    const QByteArray expected = fixture(QStringLiteral("export-entries.txt"));
    QVERIFY(bytes.startsWith(ExportText::headerPrefix().toUtf8()));
    // writeTo() takes no date, so the first lines may differ. Both texts are cut at their first
    // line feed, which is itself still compared.
    QCOMPARE(bytes.mid(bytes.indexOf('\n')), expected.mid(expected.indexOf('\n')));
}

void TestExportKeys::unwritableFolder()
{
    TestDevice device;
    AppState state(device.environment());
    ExportKeysModel model(&state, nullptr);
    // /proc lets nobody create files or folders, not even root, so the write fails whoever runs
    // the test.
    QVERIFY(!model.writeTo(QStringLiteral("/proc/kivo-cannot-write-here/Kivo Export.txt")));
    QCOMPARE(
        model.saveMessage(), QStringLiteral("Kivo couldn't save the file there. Choose another folder."));
    // A later success replaces the sentence.
    QTemporaryDir folder;
    // The state has no entries here, and saving still succeeds: an empty export is a valid file.
    QVERIFY(model.writeTo(folder.filePath(QStringLiteral("Kivo Export.txt"))));
    QCOMPARE(model.saveMessage(), QStringLiteral("Saved."));
}

void TestExportKeys::qrCodeReadsBack_data()
{
    QTest::addColumn<QString>("text");
    const QString link = fixtureEntries().at(4).otpauthURI();
    QTest::newRow("a setup link") << link;
    // Some 300 more characters need a larger symbol, so more modules must share the same 132
    // pixels and each one gets smaller.
    QTest::newRow("a long link") << link + QStringLiteral("&x=") + QString(300, QLatin1Char('A'));
}

void TestExportKeys::qrCodeReadsBack()
{
    QFETCH(QString, text);
    // The image has one pixel per module, so its width is the module count that the view must
    // report for the same text.
    const QImage modules = QRCodeView::encode(text);
    QVERIFY(!modules.isNull());

    QQuickWindow window;
    window.resize(132, 132);
    // The content item is the view's parent, but the view lives on the stack. Declared after the
    // window, it is destroyed first and so is not deleted twice.
    QRCodeView view(window.contentItem());
    view.setSize(QSizeF(132, 132));
    view.setText(text);
    QCOMPARE(view.moduleCount(), modules.width());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage grab = window.grabWindow().convertToFormat(QImage::Format_Grayscale8);
    QVERIFY(!grab.isNull());

    // Reads back as the text, at error correction level M.
    const auto results = ZXing::ReadBarcodes(ZXing::ImageView(grab.constBits(), grab.width(), grab.height(),
                                                 ZXing::ImageFormat::Lum, int(grab.bytesPerLine())),
        ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    QCOMPARE(results.size(), size_t(1));
    QCOMPARE(QString::fromStdString(results.front().text()), text);
    QCOMPARE(QString::fromStdString(results.front().ecLevel()), QStringLiteral("M"));

    // Every module is the same whole number of device pixels: the top row of
    // the top-left finder pattern is exactly 7 modules of dark pixels.
    const int side = int((132 - 2 * QRCodeView::padding) * window.effectiveDevicePixelRatio());
    const int scale = QRCodeView::pixelsPerModule(side, modules.width());
    QVERIFY(scale >= 1);
    int top = -1;
    int left = -1;
    // Scans row by row from the top, so the first dark pixel is the outer corner of the top-left
    // finder pattern. The inner break leaves one row; the test on top ends the outer loop.
    for (int y = 0; y < grab.height() && top < 0; ++y) {
        for (int x = 0; x < grab.width(); ++x) {
            if (grab.constScanLine(y)[x] < 128) {
                top = y;
                left = x;
                break;
            }
        }
    }
    QVERIFY(top >= 0);
    int run = 0;
    // The bound is tested before the pixel, so the scan never reads past the row.
    while (left + run < grab.width() && grab.constScanLine(top)[left + run] < 128)
        ++run;
    // A light separator follows the finder pattern and ends the run. At 2 pixels per module the
    // run must be 14; blurred or uneven modules would give another length.
    QCOMPARE(run, 7 * scale);
}

QTEST_MAIN(TestExportKeys)
#include "tst_exportkeys.moc"
