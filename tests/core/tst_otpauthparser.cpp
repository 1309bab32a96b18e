/*
 * Checks setup links in both directions: OTPAuthParser::parse() reads a link into a draft, and
 * Provider::otpauthURI() writes one. A refused link yields no draft, and the same text then goes
 * to failureMessage(), which chooses the sentence for the user. The query helpers have tests of
 * their own and also serve to take written links apart. exportRoundTrips() joins the two
 * directions by parsing a written link and comparing the codes.
 */
#include "core/OTPAuthParser.h"
#include <QTest>
#include <QUrl>

namespace {

// The tests compare these sentences in full, so a change of wording in the parser has to be made
// here too.
const QString migrationSentence = QStringLiteral(
    "This is a Google Authenticator export, which Kivo can't import yet. Add each account with its original "
    "setup QR code or secret instead.");
const QString hotpSentence
    = QStringLiteral("This is a counter-based (HOTP) code. Kivo supports time-based (TOTP) codes only.");
const QString totpSentence
    = QStringLiteral("This TOTP QR code has an invalid secret or uses settings Kivo can't "
                     "generate (supported: SHA1/SHA256/SHA512, 6\u20138 digits).");
const QString notALinkSentence = QStringLiteral("This QR code doesn't contain a TOTP setup link.");

// The fields not set here keep their defaults, which the written links show as SHA1, 6 digits and
// 30 seconds.
Provider entry(const QString &issuer, const QString &name, const QString &secret)
{
    Provider provider;
    provider.id = QStringLiteral("id");
    provider.issuer = issuer;
    provider.name = name;
    provider.secret = secret;
    return provider;
}

} // namespace

class TestOTPAuthParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("secret");
        // The enum is compared as a number: in the rows below 1 is SHA-256, 2 is SHA-512 and 0 is
        // what a link without an algorithm gives.
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<qint64>("digits");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<QString>("message"); // for refused links

        // A valid base32 secret for the rows that are about some other part of the link.
        const QString key = QStringLiteral("JBFHX9CSUMMI2IFV");
        // The default arguments are what the parser must fill in when a link leaves out algorithm,
        // digits and period.
        const auto read
            = [&](const char *row, const QString &link, const QString &issuer, const QString &name,
                  const QString &secret, int algorithm = 0, qint64 digits = 6, qint64 period = 30) {
                  QTest::newRow(row) << link << true << issuer << name << secret << algorithm << digits
                                     << period << QString();
              };
        // The empty and zero columns only fill the row, since parse() returns before it reads them
        // for a refused link.
        const auto refused = [&](const char *row, const QString &link, const QString &message) {
            QTest::newRow(row) << link << false << QString() << QString() << QString() << 0 << qint64(0)
                               << qint64(0) << message;
        };

        read("issuer and account", "otpauth://totp/Acme:alice?secret=" + key + "&issuer=Acme", "Acme",
            "alice", key);
        read("upper-case scheme and host", "OTPAUTH://TOTP/Acme:alice?secret=" + key, "Acme", "alice", key);
        read("surrounding white space", " \n\totpauth://totp/Acme:alice?secret=" + key + "\r\n ", "Acme",
            "alice", key);
        // With neither a label nor an issuer there is nothing to name the account by, so a fixed
        // name is used. With an issuer alone, as two rows below, the issuer doubles as the name.
        read("no label", "otpauth://totp/?secret=" + key, "", "Imported Account", key);
        read("no path at all", "otpauth://totp?secret=" + key, "", "Imported Account", key);
        read("no label, issuer item", "otpauth://totp/?secret=" + key + "&issuer=Acme", "Acme", "Acme", key);
        read("label without colon is the name", "otpauth://totp/alice@example.com?secret=" + key, "",
            "alice@example.com", key);
        read("issuer only from the item", "otpauth://totp/alice?issuer=Acme&secret=" + key, "Acme", "alice",
            key);
        // Only the first colon separates, so the second one stays as part of the account name.
        read("one split at the first colon", "otpauth://totp/Acme::alice?secret=" + key, "Acme", ":alice",
            key);
        read("account keeps later colons", "otpauth://totp/Acme:alice:work?secret=" + key, "Acme",
            "alice:work", key);
        // The empty piece before the colon is dropped. What is left counts as the issuer because
        // the label has a colon, and the name falls back to it.
        read("leading colon: issuer, no account", "otpauth://totp/:alice?secret=" + key, "alice", "alice",
            key);
        read("trailing colon", "otpauth://totp/Acme:?secret=" + key, "Acme", "Acme", key);
        // No piece is left at all, so the result is the same as for a link without a label.
        read("colons only", "otpauth://totp/:::?secret=" + key, "", "Imported Account", key);
        read("slashes around the label", "otpauth://totp///Acme:alice//?secret=" + key, "Acme", "alice", key);
        // The label is decoded before it is split, so an encoded colon separates just like a plain
        // one.
        read("encoded colon splits", "otpauth://totp/Acme%3Aalice?secret=" + key, "Acme", "alice", key);
        // The first decoding turns "%2541" into "%41" and the second turns that into "A".
        read("encoded percent decoded twice", "otpauth://totp/%2541?secret=" + key, "", "A", key);
        read("stray percent kept", "otpauth://totp/Acme%zz?secret=" + key, "", "Acme%zz", key);
        // After the first decoding the label is "100%%41". The second fails at the doubled percent
        // sign, so the whole text stays as it is and "%41" does not become "A".
        read(
            "second decoding all or nothing", "otpauth://totp/100%25%2541?secret=" + key, "", "100%%41", key);
        // The first decoding gives "x%FF". Decoding again would give a byte that is not valid
        // UTF-8, so that step is dropped.
        read("second decoding needs UTF-8", "otpauth://totp/x%25FF?secret=" + key, "", "x%FF", key);
        read("spaces in the label", "otpauth://totp/Acme Co:alice smith?secret=" + key, "Acme Co",
            "alice smith", key);
        // Trimming happens after decoding and on each side of the colon, so encoded spaces and
        // line breaks go as well.
        read("label pieces trimmed", "otpauth://totp/%20Acme%20:%20alice%0A?secret=" + key, "Acme", "alice",
            key);
        read("non-ASCII label", "otpauth://totp/%C3%89cole:%E2%82%AC?secret=" + key, "\u00C9cole", "\u20AC",
            key);
        read("percent-encoded padding", "otpauth://totp/a?secret=MZXW6%3D%3D%3D", "", "a", "MZXW6===");
        // A plus sign is not read as a space, unlike in form-encoded data.
        read("plus in the issuer stays", "otpauth://totp/a?secret=" + key + "&issuer=Acme+Co", "Acme+Co", "a",
            key);
        // The secret keeps its case and inner spaces in the draft; only white space at its ends is
        // removed.
        read("lower-case spaced secret kept", "otpauth://totp/a?secret=jbsw%20y3dp", "", "a", "jbsw y3dp");
        read("raw space in the secret", "otpauth://totp/a?secret=jbsw y3dp", "", "a", "jbsw y3dp");
        read("secret trimmed", "otpauth://totp/a?secret=%20" + key + "%09", "", "a", key);
        // The first item with the name counts even when it has no value, so "Other" is never
        // reached and the label supplies the issuer.
        read("bare issuer item finds nothing", "otpauth://totp/Acme:alice?issuer&issuer=Other&secret=" + key,
            "Acme", "alice", key);
        read("empty issuer item ignored", "otpauth://totp/Acme:alice?issuer=&secret=" + key, "Acme", "alice",
            key);
        // The value is empty once trimmed, so it must not replace the issuer from the label.
        read("issuer item of spaces ignored", "otpauth://totp/Acme:alice?issuer=%20%20&secret=" + key, "Acme",
            "alice", key);
        // An issuer item with real content wins over the label, which says "Acme" here.
        read("issuer item trimmed", "otpauth://totp/Acme:alice?issuer=%20Other%20&secret=" + key, "Other",
            "alice", key);
        read("item names ignore case", "otpauth://totp/a?SECRET=" + key + "&Digits=8", "", "a", key, 0, 8);
        // The second secret is not valid base32, so the row would be refused if it were looked at.
        read("first secret counts", "otpauth://totp/a?secret=" + key + "&secret=1111", "", "a", key);
        read("algorithm sha-256", "otpauth://totp/a?secret=" + key + "&algorithm=sha-256", "", "a", key, 1);
        read("algorithm SHA512", "otpauth://totp/a?secret=" + key + "&algorithm=SHA512", "", "a", key, 2);
        // An empty value counts as left out and gives the default, and the same holds for digits
        // below.
        read("empty algorithm", "otpauth://totp/a?secret=" + key + "&algorithm=", "", "a", key, 0);
        read("digits 8", "otpauth://totp/a?secret=" + key + "&digits=8", "", "a", key, 0, 8);
        // "%2B" decodes to a plus sign, and a number may carry one.
        read("digits with plus", "otpauth://totp/a?secret=" + key + "&digits=%2B7", "", "a", key, 0, 7);
        read("digits trimmed", "otpauth://totp/a?secret=" + key + "&digits=%208%20", "", "a", key, 0, 8);
        read("empty digits", "otpauth://totp/a?secret=" + key + "&digits=", "", "a", key, 0, 6);
        read("period 60", "otpauth://totp/a?secret=" + key + "&period=60", "", "a", key, 0, 6, 60);
        // Again the first item counts, so the period is 1, the lowest value accepted; 0 is refused
        // further down.
        read("period 1 and 300", "otpauth://totp/a?secret=" + key + "&period=1&period=300", "", "a", key, 0,
            6, 1);
        read("other items ignored", "otpauth://totp/a?secret=" + key + "&counter=5&image=x", "", "a", key);
        // Everything after the hash sign is outside the query, so the digits stay at 6.
        read("fragment is not query", "otpauth://totp/a?secret=" + key + "#&digits=9", "", "a", key);

        refused("hotp", "otpauth://hotp/Acme:alice?secret=" + key + "&counter=1", hotpSentence);
        refused("HOTP upper case", "  OTPAUTH://HOTP/a?secret=" + key, hotpSentence);
        refused("migration", "otpauth-migration://offline?data=CjEKCkhlbGxv", migrationSentence);
        refused("not a link", "hello world", notALinkSentence);
        refused("other scheme", "https://example.com/?secret=" + key, notALinkSentence);
        // The message goes by how the text begins. "totpx" still begins like a TOTP link and gets
        // that sentence, although parse() refuses the host.
        refused("other host", "otpauth://totpx/a?secret=" + key, totpSentence);
        // A port must be a number, so QUrl finds the whole link invalid.
        refused("not a URL", "otpauth://totp:port/a?secret=" + key, totpSentence);
        refused("no secret", "otpauth://totp/a?issuer=Acme", totpSentence);
        refused("no query", "otpauth://totp/a", totpSentence);
        refused("empty secret", "otpauth://totp/a?secret=", totpSentence);
        // The bare item is the first one named secret and hides the usable one after it.
        refused("bare secret item", "otpauth://totp/a?secret&secret=" + key, totpSentence);
        refused("first secret invalid", "otpauth://totp/a?secret=1111&secret=" + key, totpSentence);
        refused("secret with 1", "otpauth://totp/a?secret=JBSW1Y3DP", totpSentence);
        // One base32 character carries 5 bits, which is less than a byte, so there is no key to
        // work with.
        refused("single-character secret", "otpauth://totp/a?secret=A", totpSentence);
        refused("MD5", "otpauth://totp/a?secret=" + key + "&algorithm=MD5", totpSentence);
        refused("digits 10", "otpauth://totp/a?secret=" + key + "&digits=10", totpSentence);
        refused("digits 5", "otpauth://totp/a?secret=" + key + "&digits=5", totpSentence);
        refused("digits six", "otpauth://totp/a?secret=" + key + "&digits=six", totpSentence);
        // Only whole numbers count, even when the value after the point is zero.
        refused("digits 6.0", "otpauth://totp/a?secret=" + key + "&digits=6.0", totpSentence);
        // The number is larger than a qint64 can hold and must be refused, not wrapped or cut to
        // fit.
        refused("digits beyond 64 bits", "otpauth://totp/a?secret=" + key + "&digits=99999999999999999999",
            totpSentence);
        refused("digits sign only", "otpauth://totp/a?secret=" + key + "&digits=-", totpSentence);
        refused("period 0", "otpauth://totp/a?secret=" + key + "&period=0", totpSentence);
        refused("period 301", "otpauth://totp/a?secret=" + key + "&period=301", totpSentence);
        // This reads as a number without trouble and is refused by the range of 1 to 300 seconds.
        refused("negative period", "otpauth://totp/a?secret=" + key + "&period=-30", totpSentence);
    }

    void parse()
    {
        QFETCH(QString, link);
        QFETCH(bool, accepted);
        const std::optional<ProviderDraft> draft = OTPAuthParser::parse(link);
        QCOMPARE(draft.has_value(), accepted);
        if (!accepted) {
            // QTEST compares with the column of that name in the current row.
            QTEST(OTPAuthParser::failureMessage(link), "message");
            return;
        }
        QTEST(draft->issuer, "issuer");
        QTEST(draft->name, "name");
        QTEST(draft->secret, "secret");
        QTEST(int(draft->algorithm), "algorithm");
        QTEST(draft->digits, "digits");
        QTEST(draft->period, "period");
        // A link says nothing about colour, logo, visibility or pinning, so an imported account
        // starts without the first two, shown on all devices and not pinned.
        QVERIFY(!draft->brandColorHex && !draft->logoIdentifier);
        QVERIFY(draft->visibleOnMac && draft->visibleOnMobile && draft->visibleOnWatch && !draft->isPinned);
        // Whatever parse() accepts has to pass the draft's own check as well.
        QVERIFY(draft->isValid());
    }

    void failureMessageBeginnings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // White space in front is skipped and case is ignored before the beginning is compared.
        QTest::newRow("migration, mixed case") << "\n OTPAuth-Migration://x" << migrationSentence;
        QTest::newRow("hotp") << "otpauth://hotp" << hotpSentence;
        QTest::newRow("totp prefix only") << "otpauth://totp" << totpSentence;
        QTest::newRow("empty") << "" << notALinkSentence;
        // With no type after the slashes the text counts as neither TOTP nor HOTP and gets the
        // general sentence.
        QTest::newRow("otpauth without host") << "otpauth://" << notALinkSentence;
    }

    void failureMessageBeginnings()
    {
        QFETCH(QString, text);
        QTEST(OTPAuthParser::failureMessage(text), "message");
    }

    void queryLookup_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "a=1&b=2"
                               << "b" << true << "2";
        QTest::newRow("name case ignored") << "B=2"
                                           << "b" << true << "2";
        QTest::newRow("first wins") << "b=1&b=2"
                                    << "b" << true << "1";
        // The lookup stops at the first item with the name. That item has no value, so nothing is
        // found although a later one has "2".
        QTest::newRow("bare item blocks later values") << "b&b=2"
                                                       << "b" << false << "";
        // Unlike a bare name, an equals sign with nothing after it is a value, so the optional
        // holds an empty string.
        QTest::newRow("empty value is found") << "b="
                                              << "b" << true << "";
        QTest::newRow("value trimmed") << "b=%20x%0A"
                                       << "b" << true << "x";
        // An item splits at its first equals sign, which also lets base32 padding survive in a
        // secret.
        QTest::newRow("value keeps inner =") << "b=x=y"
                                             << "b" << true << "x=y";
        // "%62" is "b": names are decoded before they are compared.
        QTest::newRow("encoded name") << "%62=1"
                                      << "b" << true << "1";
        QTest::newRow("missing") << "a=1"
                                 << "b" << false << "";
    }

    void queryLookup()
    {
        QFETCH(QString, query);
        QFETCH(QString, name);
        QFETCH(bool, found);
        const auto value = OTPAuthParser::queryValue(name, OTPAuthParser::queryItems(query));
        QCOMPARE(value.has_value(), found);
        if (found)
            QTEST(*value, "value");
    }

    void queryItemsTellBareNamesFromEmptyValues()
    {
        // The bare "a" has no value while "b=" has an empty one. "%26" is decoded only after the
        // split, so its ampersand does not start a new item.
        const QList<OTPAuthParser::QueryItem> items = OTPAuthParser::queryItems(QStringLiteral("a&b=&c=%26"));
        const QList<OTPAuthParser::QueryItem> expected { { "a", std::nullopt }, { "b", QString("") },
            { "c", QString("&") } };
        QCOMPARE(items, expected);
    }

    void writesTheLink_data()
    {
        QTest::addColumn<Provider>("provider");
        QTest::addColumn<QString>("link");
        // The writer takes the spaces out of the secret and puts it in upper case, while the
        // issuer keeps its space as "%20".
        QTest::newRow("issuer with a space, spaced lower-case secret")
            << entry("Acme Co", "alice", "jbsw y3dp ehpk 3pxp")
            << "otpauth://totp/"
               "Acme%20Co:alice?secret=JBFHX9CSUMMI2IFV&issuer=Acme%20Co&algorithm=SHA1&digits=6&"
               "period=30";
        // Without an issuer both the part before the colon and the issuer item are left out, not
        // written empty.
        QTest::newRow("no issuer")
            << entry("", "alice@example.com", "JBSWY3DP")
            << "otpauth://totp/alice%40example.com?secret=JBSWY3DP&algorithm=SHA1&digits=6&"
               "period=30";
        QTest::newRow("issuer of spaces counts as none")
            << entry("   ", "alice", "JBSWY3DP")
            << "otpauth://totp/alice?secret=JBSWY3DP&algorithm=SHA1&digits=6&"
               "period=30";
        // The colon inside the issuer is written as "%3A", which leaves the separator as the only
        // plain colon. The accented letter becomes its two UTF-8 bytes, C3 and A9.
        QTest::newRow("trimmed and encoded")
            << entry(" A:B ", "\ta~b.c_d-e\u00E9 ", "JBSWY3DP")
            << "otpauth://totp/"
               "A%3AB:a~b.c_d-e%C3%A9?secret=JBSWY3DP&issuer=A%3AB&algorithm=SHA1&digits=6&period=30";
        // None of these three settings has its default value, so the row shows that the writer
        // takes them from the provider.
        Provider custom = entry("Acme", "alice", "MZXW6===");
        custom.algorithm = TOTPAlgorithm::sha512;
        custom.digits = 8;
        custom.period = 60;
        QTest::newRow("custom settings, padding unchanged")
            << custom
            << "otpauth://totp/Acme:alice?secret=MZXW6===&issuer=Acme&algorithm=SHA512&digits=8&period=60";
        // Only spaces are removed from a secret; a tab stays and is written as "%09".
        QTest::newRow("secret not trimmed beyond spaces") << entry(
            "", "a", "jbsw\ty3dp") << "otpauth://totp/a?secret=JBSW%09Y3DP&algorithm=SHA1&digits=6&period=30";
        // Upper-casing comes first, then what is neither a base32 character nor an equals sign is
        // encoded. That covers the ampersand and the hash sign, and also the 9, since base32
        // digits run from 2 to 7.
        QTest::newRow("secret cannot add query items")
            << entry("", "a", "JBSW&digits=9#x?y")
            << "otpauth://totp/a?secret=JBSW%26DIGITS=%39%23X%3FY&algorithm=SHA1&digits=6&period=30";
        // The upper-case form of this one letter is two letters, so the secret can grow longer
        // here.
        QTest::newRow("secret upper-cased in full")
            << entry("", "a", "\u00DF") << "otpauth://totp/a?secret=SS&algorithm=SHA1&digits=6&period=30";
    }

    void writesTheLink()
    {
        QFETCH(Provider, provider);
        QTEST(provider.otpauthURI(), "link");
    }

    void writtenSecretsNeverChangeTheQuery_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::newRow("ampersand") << "AB&issuer=Evil";
        QTest::newRow("hash") << "AB#digits=9";
        QTest::newRow("question mark") << "AB?x&y";
        // The percent sign itself must be encoded, giving "%2526". Left alone, "%26" would read
        // back as an ampersand.
        QTest::newRow("percent") << "AB%26digits=9";
        QTest::newRow("plus and slash") << "A+B/C";
        QTest::newRow("non-ASCII") << "AB\u20AC";
        // Half of a surrogate pair has no UTF-8 form, so this secret cannot be read back and only
        // the shape of the link is checked.
        QTest::newRow("broken UTF-16") << QString("AB") + QChar(0xD800);
    }

    void writtenSecretsNeverChangeTheQuery()
    {
        QFETCH(QString, secret);
        const QString link = entry("Acme", "alice", secret).otpauthURI();
        const QUrl url(link);
        QVERIFY(url.isValid());
        // A plain hash sign in the secret would end the query early and show up as a fragment.
        QVERIFY(!url.hasFragment());
        QStringList names;
        // The query must stay encoded for the split, because decoding it first could turn part of
        // a secret into a separator.
        const auto items = OTPAuthParser::queryItems(url.query(QUrl::FullyEncoded));
        for (const auto &item : items)
            names << item.name;
        // The full list in order reveals an item that was added, lost or renamed by the secret.
        QCOMPARE(names, QStringList({ "secret", "issuer", "algorithm", "digits", "period" }));
        if (!secret.contains(QChar(0xD800)))
            QCOMPARE(OTPAuthParser::queryValue("secret", items), secret.toUpper());
    }

    void exportRoundTrips_data()
    {
        QTest::addColumn<Provider>("provider");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << entry("Acme", "alice", "JBFHX9CSUMMI2IFV") << "Acme"
                               << "alice";
        QTest::newRow("spaces, at sign, trimmed")
            << entry(" Acme Co ", " alice@example.com\n", "jbsw y3dp") << "Acme Co"
            << "alice@example.com";
        QTest::newRow("no issuer") << entry("", "alice", "JBSWY3DP") << ""
                                   << "alice";
        QTest::newRow("non-ASCII and percent-free symbols")
            << entry("\u00C9cole & Co", "\u00E9l\u00E8ve #1 + 2?", "JBSWY3DP") << "\u00C9cole & Co"
            << "\u00E9l\u00E8ve #1 + 2?";
        // The first plain colon is the one after the issuer, so the colon in the name survives the
        // trip.
        QTest::newRow("colon in the name with an issuer") << entry("Acme", "a:b", "JBSWY3DP") << "Acme"
                                                          << "a:b";
        // The decoded label splits at its first colon, so these read back differently.
        QTest::newRow("colon in the issuer") << entry("A:B", "alice", "JBSWY3DP") << "A:B"
                                             << "B:alice";
        QTest::newRow("colon in the name, no issuer") << entry("", "a:b", "JBSWY3DP") << "a"
                                                      << "b";
    }

    // With the issuer "A:B" the label decodes to "A:B:alice" and splits into "A" and "B:alice".
    // The issuer item then restores "A:B", but the name keeps the extra "B:".
    void exportRoundTrips()
    {
        QFETCH(Provider, provider);
        // All three settings differ from the parser's defaults, so one that got lost on the way
        // could not go unnoticed.
        provider.algorithm = TOTPAlgorithm::sha256;
        provider.digits = 7;
        provider.period = 45;
        const auto draft = OTPAuthParser::parse(provider.otpauthURI());
        // The test ends here when the link is refused, before the empty draft is used below.
        QVERIFY2(draft, qPrintable(provider.otpauthURI()));
        QTEST(draft->issuer, "issuer");
        QTEST(draft->name, "name");
        // remove() changes the provider's secret itself, so it has no spaces from here on, while
        // toUpper() only returns a copy and leaves its case alone.
        QCOMPARE(draft->secret, provider.secret.remove(' ').toUpper());
        QCOMPARE(draft->algorithm, provider.algorithm);
        QCOMPARE(draft->digits, provider.digits);
        QCOMPARE(draft->period, provider.period);
        // This copy differs from the provider in its secret alone, so unequal codes could only
        // come from the secret.
        Provider readBack = provider;
        readBack.secret = draft->secret;
        // Both must give the same code for one fixed moment, which shows that the upper-case
        // secret from the link stands for the same key.
        QCOMPARE(readBack.code(1e9), provider.code(1e9));
    }
};

QTEST_GUILESS_MAIN(TestOTPAuthParser)
#include "tst_otpauthparser.moc"
