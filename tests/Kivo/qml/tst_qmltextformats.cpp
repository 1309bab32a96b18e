#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>

// Every Text and Label in Kivo's QML says how it draws its text. Qt Quick's
// default, AutoText, draws a text holding a tag as rich text, so a name from
// outside could show as markup and load pictures; only the texts listed here
// are the screens' own fixed strings that need markup.
namespace {

struct RichText
{
    QString file;
    QString format;
};

const QList<RichText> allowedRichTexts {
    // "Paste a valid otpauth://totp/... URI": the address in the fixed font.
    { QStringLiteral("qml/vault/ProviderEditorSheet.qml"), QStringLiteral("Text.StyledText") },
};

// The position just past the brace that closes the block opened before `from`.
qsizetype blockEnd(const QString &source, qsizetype from)
{
    int depth = 1;
    QChar quote;
    for (qsizetype i = from; i < source.size(); ++i) {
        const QChar c = source.at(i);
        if (!quote.isNull()) {
            if (c == u'\\')
                ++i;
            else if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}' && --depth == 0) {
            return i;
        }
    }
    return -1;
}

// The block's own lines: what nested blocks hold is left out.
QString ownLevel(const QString &block)
{
    QString own;
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < block.size(); ++i) {
        const QChar c = block.at(i);
        if (!quote.isNull()) {
            if (c == quote && block.at(i - 1) != u'\\')
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            --depth;
        }
        if (depth == 0)
            own += c;
    }
    return own;
}

} // namespace

class TestQmlTextFormats : public QObject
{
    Q_OBJECT

private slots:
    void textStatesItsFormat_data();
    void textStatesItsFormat();
};

void TestQmlTextFormats::textStatesItsFormat_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("format");

    // `Text {`, `Label {`, also after a property (`contentItem: Text {`) or
    // in an inline component.
    static const QRegularExpression element(
        QStringLiteral(R"((?:^|[:;{])\s*(?:Text|Label)\s*\{)"), QRegularExpression::MultilineOption);
    static const QRegularExpression format(QStringLiteral(R"(\btextFormat\s*:\s*([\w.]+))"));
    const QDir root(QStringLiteral(KIVO_SOURCE_DIR "/Kivo"));
    QDirIterator files(root.path(), { QStringLiteral("*.qml") }, QDir::Files, QDirIterator::Subdirectories);
    int texts = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        const QString name = root.relativeFilePath(path);
        for (auto match = element.globalMatch(source); match.hasNext();) {
            const QRegularExpressionMatch found = match.next();
            const qsizetype end = blockEnd(source, found.capturedEnd());
            QVERIFY2(end > 0, qPrintable(name));
            const QString own = ownLevel(source.mid(found.capturedEnd(), end - found.capturedEnd()));
            const int line = int(source.left(found.capturedEnd()).count(u'\n')) + 1;
            QTest::addRow("%s:%d", qPrintable(name), line) << name << format.match(own).captured(1);
            ++texts;
        }
    }
    QVERIFY2(texts > 50, "the screens' QML files were not found");
}

void TestQmlTextFormats::textStatesItsFormat()
{
    QFETCH(QString, file);
    QFETCH(QString, format);
    QVERIFY2(!format.isEmpty(), "no textFormat: a text from outside would be drawn as markup");
    if (format == QLatin1String("Text.PlainText"))
        return;
    const bool allowed = std::any_of(allowedRichTexts.begin(), allowedRichTexts.end(),
        [&](const RichText &rich) { return rich.file == file && rich.format == format; });
    QVERIFY2(allowed, qPrintable(QStringLiteral("%1 is not plain").arg(format)));
}

QTEST_GUILESS_MAIN(TestQmlTextFormats)
#include "tst_qmltextformats.moc"
