/*
 * Checks the model behind the entry editor: when it allows saving, which draft it hands over, what
 * its header previews and how the period steps. Tests build their own model, fill it through the
 * setters as a form would, and read back the values derived from them. A draft comes either from
 * the typed fields or from a pasted setup link, and both inputs live side by side in the model, so
 * much of the checking is about which one counts. The larger cases are tables, with a data
 * function feeding the test of the same name.
 */
#include "Kivo/qml/kit/ProviderPresentation.h"
#include "Kivo/qml/vault/ProviderEditorModel.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// The same key stands in both links below, so a draft read from a link can be compared with it.
const QString key = QStringLiteral("JBFHX9CSUMMI2IFV");
// Names no algorithm, digits or period, so the settings line stays empty for it.
const QString setupLink
    = QStringLiteral("otpauth://totp/Example:alice@example.com?secret=JBFHX9CSUMMI2IFV&issuer=Example");
// Sets all three optional settings, which the settings line then spells out as "SHA512 · 8 digits
// · 60s".
const QString customLink = QStringLiteral(
    "otpauth://totp/Bank:carol?secret=JBFHX9CSUMMI2IFV&issuer=Bank&algorithm=SHA512&digits=8&period=60");

// What the editor shows and hands over for one set of inputs.
struct Outcome
{
    bool canSave;
    QString name;
    QString issuer;
    QString settingsLine;
    QString linkFailure;
    QString symbol;
};
} // namespace

class TestProviderEditorModel : public QObject
{
    Q_OBJECT

private slots:
    void saveAndHandOver_data();
    void saveAndHandOver();
    void linkDraftTakesFiveFieldsFromTheDraft();
    void header_data();
    void header();
    void emptyAppearanceFieldsStoreNothing();
    void periodStepper_data();
    void periodStepper();
    void notes();
};

// The first eight columns are what goes into the editor, the last four what must come out. An
// empty savedName goes with the rows that can't be saved.
void TestProviderEditorModel::saveAndHandOver_data()
{
    QTest::addColumn<bool>("allowsLink");
    QTest::addColumn<bool>("linkMode");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<bool>("mac");
    QTest::addColumn<bool>("mobile");
    QTest::addColumn<bool>("canSave");
    QTest::addColumn<QString>("savedName");
    QTest::addColumn<QString>("settingsLine");
    QTest::addColumn<bool>("linkFailure");

    QTest::newRow("name and key only") << false << false << ""
                                       << ""
                                       << "alice" << key << true << true << true << "alice"
                                       << "" << false;
    // A name of spaces only counts as no name.
    QTest::newRow("no name") << false << false << ""
                             << "GitHub"
                             << "  " << key << true << true << false << ""
                             << "" << false;
    QTest::newRow("invalid key") << false << false << ""
                                 << ""
                                 << "alice"
                                 << "not base32!" << true << true << false << ""
                                 << "" << false;
    QTest::newRow("empty key") << false << false << ""
                               << ""
                               << "alice"
                               << "" << true << true << false << ""
                               << "" << false;
    // Name and key are fine here; being shown on neither device is enough to refuse saving.
    QTest::newRow("shown nowhere") << false << false << ""
                                   << ""
                                   << "alice" << key << false << false << false << ""
                                   << "" << false;
    // The key field is empty and still the draft can be saved, since everything needed comes from
    // the link. The name is the part of the label after "Example:".
    QTest::newRow("link: the typed fields are ignored") << true << true << setupLink << "Typed"
                                                        << "typed"
                                                        << "" << true << true << true << "alice@example.com"
                                                        << "" << false;
    QTest::newRow("link with spaces and line breaks around it")
        << true << true << "  \n" + setupLink + "\n "
        << ""
        << ""
        << "" << true << true << true << "alice@example.com"
        << "" << false;
    QTest::newRow("setupLink with its own settings") << true << true << customLink << ""
                                                     << ""
                                                     << "" << true << true << true << "carol"
                                                     << "SHA512 · 8 digits · 60s" << false;
    // The link itself reads well, so saving is refused without a failure message.
    QTest::newRow("link shown nowhere") << true << true << setupLink << ""
                                        << ""
                                        << "" << false << false << false << ""
                                        << "" << false;
    QTest::newRow("white space only: the hint, no failure") << true << true << " \n\t"
                                                            << ""
                                                            << ""
                                                            << "" << true << true << false << ""
                                                            << "" << false;
    QTest::newRow("a web address") << true << true << "https://example.com"
                                   << ""
                                   << ""
                                   << "" << true << true << false << ""
                                   << "" << true;
    // The scheme is right but the type is hotp, not totp, so it is reported as a failure just like
    // a web address.
    QTest::newRow("a counter-based setupLink")
        << true << true << "otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV&counter=1"
        << ""
        << ""
        << "" << true << true << false << ""
        << "" << true;
    // With link entry not allowed, asking for link mode has no effect: the valid link is ignored
    // and the typed "bob" is saved.
    QTest::newRow("editing: never setupLink mode") << false << true << setupLink << ""
                                                   << "bob" << key << true << true << true << "bob"
                                                   << "" << false;
}

void TestProviderEditorModel::saveAndHandOver()
{
    QFETCH(bool, allowsLink);
    QFETCH(bool, linkMode);
    QFETCH(QString, uri);
    QFETCH(QString, issuer);
    QFETCH(QString, name);
    QFETCH(QString, secret);
    QFETCH(bool, mac);
    QFETCH(bool, mobile);
    QFETCH(bool, canSave);
    QFETCH(QString, savedName);
    QFETCH(QString, settingsLine);
    QFETCH(bool, linkFailure);

    ProviderEditorModel editor;
    editor.reset(ProviderDraft());
    editor.setAllowsURIEntry(allowsLink);
    editor.setEntryMode(linkMode ? ProviderEditorModel::Link : ProviderEditorModel::Manual);
    editor.setOtpauthURI(uri);
    editor.setIssuer(issuer);
    editor.setName(name);
    editor.setSecret(secret);
    editor.setVisibleOnMac(mac);
    editor.setVisibleOnMobile(mobile);

    // Link mode needs both the permission and the choice.
    QCOMPARE(editor.isLinkMode(), allowsLink && linkMode);
    QCOMPARE(editor.canSave(), canSave);
    QCOMPARE(editor.parsedSettingsLine(), settingsLine);
    // Only whether there is a message is checked, not its wording.
    QCOMPARE(!editor.linkFailureMessage().isEmpty(), linkFailure);
    const auto saved = editor.validDraft();
    // canSave and validDraft must agree: a draft is handed over exactly when saving is allowed.
    // Rows that can't be saved end just below.
    QCOMPARE(saved.has_value(), canSave);
    if (!saved)
        return;
    QCOMPARE(saved->name, savedName);
    QVERIFY(saved->isValid());
    QVERIFY(!saved->isPinned);
    if (!editor.isLinkMode()) {
        // The manual draft goes out exactly as edited: the defaults of a new entry.
        ProviderDraft expected;
        expected.issuer = issuer;
        expected.name = name;
        expected.secret = secret;
        // Compares the whole draft, so a field changed by accident shows up too. The device flags
        // need no copying: the manual rows that save set both to true, which is what a new draft
        // is expected to hold.
        QCOMPARE(*saved, expected);
    }
}

// The five fields are the colour, the logo and the three device flags. The issuer, name and key
// come from the link.
void TestProviderEditorModel::linkDraftTakesFiveFieldsFromTheDraft()
{
    ProviderDraft start;
    // Set on the starting draft, not through the editor, to show that a link draft also carries
    // over what reset brought in.
    start.visibleOnWatch = false;
    start.isPinned = true;
    ProviderEditorModel editor;
    editor.reset(start);
    editor.setAllowsURIEntry(true);
    editor.setEntryMode(ProviderEditorModel::Link);
    editor.setBrandColorHex(QStringLiteral("#FF9500"));
    editor.setLogoIdentifier(QStringLiteral("star.fill"));
    editor.setVisibleOnMobile(false);
    // Typed in link mode: it stays out of the saved draft but is kept, as the switch back to
    // manual shows at the end.
    editor.setName(QStringLiteral("ignored"));
    editor.setOtpauthURI(setupLink);
    const auto saved = editor.validDraft();
    QVERIFY(saved);
    QCOMPARE(saved->brandColorHex, std::optional<QString>(QStringLiteral("#FF9500")));
    QCOMPARE(saved->logoIdentifier, std::optional<QString>(QStringLiteral("star.fill")));
    QVERIFY(saved->visibleOnMac);
    QVERIFY(!saved->visibleOnMobile);
    QVERIFY(!saved->visibleOnWatch);
    // The setupLink never pins, whatever the draft holds.
    QVERIFY(!saved->isPinned);
    QCOMPARE(saved->issuer, QStringLiteral("Example"));
    QCOMPARE(saved->secret, key);
    QCOMPARE(editor.parsedIssuer(), QStringLiteral("Example"));
    // Switching back keeps what was typed.
    editor.setEntryMode(ProviderEditorModel::Manual);
    QCOMPARE(editor.name(), QStringLiteral("ignored"));
    QCOMPARE(editor.otpauthURI(), setupLink);
}

// The colour column is left invalid where the accent is used, because the test doesn't compare it
// there.
void TestProviderEditorModel::header_data()
{
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("expectedSymbol");
    QTest::addColumn<bool>("usesAccent");
    QTest::addColumn<QColor>("color");

    // Works out the expected colour with the same palette functions, from the untrimmed text. The
    // rows thus check that the editor agrees with ProviderPresentation, not which colour an issuer
    // gets.
    const auto palette = [](const QString &issuer, const QString &name) {
        return ProviderPresentation::accentPalette().at(ProviderPresentation::accentIndex(issuer, name));
    };
    QTest::newRow("new, empty") << ""
                                << ""
                                << ""
                                << ""
                                << "lock.shield.fill" << true << QColor();
    QTest::newRow("Google") << "Google"
                            << ""
                            << ""
                            << ""
                            << "g.circle.fill" << false << palette("Google", "");
    // Spaces and capitals don't stop the issuer from finding its symbol.
    QTest::newRow("Google, spaced") << " GOOGLE "
                                    << ""
                                    << ""
                                    << ""
                                    << "g.circle.fill" << false << palette(" GOOGLE ", "");
    // An issuer without a symbol of its own keeps the default shield, but still gets a palette
    // colour in place of the accent.
    QTest::newRow("gitlab: not in the editor's table")
        << "gitlab"
        << ""
        << ""
        << ""
        << "lock.shield.fill" << false << palette("gitlab", "");
    QTest::newRow("a colour typed") << "Google"
                                    << ""
                                    << "#FF9500"
                                    << ""
                                    << "g.circle.fill" << false << QColor(0xFF, 0x95, 0x00);
    // A typed colour alone is enough to leave the accent, while the symbol stays the default.
    QTest::newRow("a colour on an empty draft") << ""
                                                << ""
                                                << "#FF9500"
                                                << ""
                                                << "lock.shield.fill" << false << QColor(0xFF, 0x95, 0x00);
    // A typed symbol wins over the issuer's and is not trimmed: the spaces around "star" remain.
    QTest::newRow("a symbol typed, used as typed") << "Google"
                                                   << "x"
                                                   << ""
                                                   << " star "
                                                   << " star " << false << palette("Google", "x");
    // The name alone also picks a palette colour; the symbol doesn't depend on it.
    QTest::newRow("a name only") << ""
                                 << "alice"
                                 << ""
                                 << ""
                                 << "lock.shield.fill" << false << palette("", "alice");
}

void TestProviderEditorModel::header()
{
    QFETCH(QString, issuer);
    QFETCH(QString, name);
    QFETCH(QString, hex);
    QFETCH(QString, symbol);
    QFETCH(QString, expectedSymbol);
    QFETCH(bool, usesAccent);
    QFETCH(QColor, color);
    // No reset is needed: a new editor starts with an empty draft, as the first row relies on.
    ProviderEditorModel editor;
    editor.setIssuer(issuer);
    editor.setName(name);
    editor.setBrandColorHex(hex);
    editor.setLogoIdentifier(symbol);
    QCOMPARE(editor.previewSymbolName(), expectedSymbol);
    QCOMPARE(editor.previewUsesAccent(), usesAccent);
    if (!usesAccent)
        QCOMPARE(editor.previewAccentColor(), color);
}

void TestProviderEditorModel::emptyAppearanceFieldsStoreNothing()
{
    ProviderEditorModel editor;
    QSignalSpy changes(&editor, &ProviderEditorModel::changed);
    editor.setBrandColorHex(QStringLiteral("#FF9500"));
    editor.setBrandColorHex(QString());
    QCOMPARE(editor.draft().brandColorHex, std::nullopt);
    // Only the empty string clears the field; a single space is stored as typed.
    editor.setBrandColorHex(QStringLiteral(" "));
    QCOMPARE(editor.draft().brandColorHex, std::optional<QString>(QStringLiteral(" ")));
    editor.setLogoIdentifier(QString());
    QCOMPARE(editor.draft().logoIdentifier, std::nullopt);
    // Four setter calls but three signals: setting the colour, clearing it and setting the space
    // each change the draft, while clearing a logo that was never set does not.
    QCOMPARE(changes.count(), 3);
}

// Steps land on multiples of 15 between 15 and 120. A value between steps goes to its neighbour,
// so 20 becomes 30 or 15. One outside the range is only pulled in when stepping towards it: 300
// goes down to 120 but stays put on the way up.
void TestProviderEditorModel::periodStepper_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("after");
    QTest::newRow("30 up") << 30 << true << 45;
    QTest::newRow("30 down") << 30 << false << 15;
    QTest::newRow("15 down stays") << 15 << false << 15;
    QTest::newRow("120 up stays") << 120 << true << 120;
    QTest::newRow("20 up: the next step") << 20 << true << 30;
    QTest::newRow("20 down") << 20 << false << 15;
    QTest::newRow("300 down: into range") << 300 << false << 120;
    QTest::newRow("300 up stays") << 300 << true << 300;
    QTest::newRow("5 up") << 5 << true << 15;
}

void TestProviderEditorModel::periodStepper()
{
    QFETCH(int, stored);
    QFETCH(bool, up);
    QFETCH(int, after);
    Provider entry;
    // The name and key make the draft valid, without which validDraft below would be empty and
    // could not be read.
    entry.name = QStringLiteral("alice");
    entry.secret = key;
    entry.period = stored;
    ProviderEditorModel editor;
    editor.reset(ProviderDraft(entry));
    // Shown and saved unchanged until the user steps.
    QCOMPARE(editor.periodLabel(), QStringLiteral("Period: %1 seconds").arg(stored));
    // An odd period such as 20 or 300 must survive opening and saving an entry; only a step may
    // change it.
    QCOMPARE(editor.validDraft()->period, stored);
    up ? editor.stepPeriodUp() : editor.stepPeriodDown();
    QCOMPARE(editor.period(), after);
}

void TestProviderEditorModel::notes()
{
    ProviderEditorModel editor;
    // The digit 1 is not in the base32 alphabet, which has A to Z and 2 to 7.
    editor.setSecret(QStringLiteral("1111"));
    QVERIFY(editor.hasInvalidSecret());
    editor.setSecret(QString());
    // An empty key gets no warning, although the "empty key" row shows that it still can't be
    // saved.
    QVERIFY(!editor.hasInvalidSecret());
    editor.setVisibleOnMac(false);
    // One device is enough; the note is due only once both are off.
    QVERIFY(editor.isVisibleSomewhere());
    editor.setVisibleOnMobile(false);
    QVERIFY(!editor.isVisibleSomewhere());
}

// No window is opened, so a core application is enough; the colours compared here are plain values
// that need no GUI.
QTEST_GUILESS_MAIN(TestProviderEditorModel)
#include "tst_providereditormodel.moc"
