/*
 * Checks an authenticator entry and its editable draft: codes and placeholders, titles, display
 * order, validity, equality and two JSON forms. Most tests start from one fully filled sample
 * entry and change a single field, so a failure points at that field. The plain JSON form holds
 * the id and Unix-style dates, while the payload form leaves the id to the caller and counts
 * seconds from 2001. JSON is usually sent through text and back, because number formatting is part
 * of what is tested. Some tests change the default locale or the clock correction, both shared by
 * the whole process, and these must be restored before the next test.
 */
#include "core/JSONCoding.h"
#include "core/Provider.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>
#include <bit>
#include <cmath>
#include <limits>

namespace {

// An entry with algorithm, digits, period, colour, logo and pinning away from their defaults, so a
// field lost in copying or decoding shows up. The initialiser is positional: name comes before
// issuer, and the four flags are Mac, mobile, watch and pinned.
Provider sample()
{
    return Provider { QStringLiteral("6F1C2A3B-0000-4000-8000-000000000001"),
        QStringLiteral("alice@example.com"), QStringLiteral("Acme"), QStringLiteral("JBFHX9CSUMMI2IFV"),
        TOTPAlgorithm::sha256, 8, 60, QStringLiteral("#FF8800"), QStringLiteral("key.fill"), true, false,
        true, true, EntryDate::fromKivoDate(1700000000.123456789) };
}

// An entry for ordering and titles, with the remaining fields at their defaults. The argument
// order is id, issuer, name, unlike the member order used in sample().
Provider labelled(const QString &id, const QString &issuer, const QString &name, bool pinned = false)
{
    Provider provider;
    provider.id = id;
    provider.issuer = issuer;
    provider.name = name;
    provider.isPinned = pinned;
    return provider;
}

// For JSON literals written in the tests. A typing mistake aborts the run through qFatal, since an
// empty object would otherwise look like a decoding failure of the entry.
QJsonObject parseObject(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", qPrintable(error.errorString()));
    return document.object();
}

} // namespace

class TestProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this after each test function and each data row. The display-order tests replace
    // the process-wide default locale, which would otherwise leak into later tests.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // Two readers with different tolerance: stored data must match the exact spelling, while a
    // link parameter may differ in case and dashes. The numbers are the enum values, 0 for SHA1 to
    // 2 for SHA512.
    void algorithmNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("exact"); // -1: none
        QTest::addColumn<int>("lenient");
        QTest::newRow("SHA1") << "SHA1" << 0 << 0;
        QTest::newRow("SHA256") << "SHA256" << 1 << 1;
        QTest::newRow("SHA512") << "SHA512" << 2 << 2;
        QTest::newRow("lower case") << "sha1" << -1 << 0;
        QTest::newRow("dashed") << "SHA-1" << -1 << 0;
        QTest::newRow("dashed lower") << "sha-256" << -1 << 1;
        // Dashes are dropped wherever they stand, so this becomes SHA512. Spaces are not dropped,
        // as the "spaced" row shows.
        QTest::newRow("many dashes") << "-s-h-a-5-1-2-" << -1 << 2;
        QTest::newRow("MD5") << "MD5" << -1 << -1;
        QTest::newRow("spaced") << "SHA 1" << -1 << -1;
        QTest::newRow("empty") << "" << -1 << -1;
    }

    void algorithmNames()
    {
        QFETCH(QString, text);
        QFETCH(int, exact);
        QFETCH(int, lenient);
        // Folds "no algorithm" into -1, so that one int column can hold both outcomes.
        const auto asIndex
            = [](std::optional<TOTPAlgorithm> algorithm) { return algorithm ? int(*algorithm) : -1; };
        QCOMPARE(asIndex(totpAlgorithmFromRawValue(text)), exact);
        QCOMPARE(asIndex(totpAlgorithmFromLinkParameter(text)), lenient);
    }

    // The order of the list is what a user is offered, and the raw values are also the spelling
    // written to JSON.
    void algorithmsAreOfferedInOrder()
    {
        QStringList names;
        for (const TOTPAlgorithm algorithm : allTOTPAlgorithms)
            names << rawValue(algorithm);
        QCOMPARE(names, QStringList({ "SHA1", "SHA256", "SHA512" }));
    }

    // The title joins issuer and name with a colon and a space, and falls back to the name alone
    // when the issuer is empty. Nothing is trimmed.
    void titles_data()
    {
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::newRow("issuer and name") << "Acme"
                                         << "alice"
                                         << "Acme: alice"
                                         << "Acme";
        QTest::newRow("no issuer") << ""
                                   << "alice"
                                   << "alice"
                                   << "alice";
        QTest::newRow("untrimmed") << " Acme "
                                   << "alice "
                                   << " Acme : alice "
                                   << " Acme ";
        // Only a truly empty issuer is left out; two spaces still count as one and give "  :
        // alice".
        QTest::newRow("issuer of spaces counts") << "  "
                                                 << "alice"
                                                 << "  : alice"
                                                 << "  ";
    }

    void titles()
    {
        QFETCH(QString, issuer);
        QFETCH(QString, name);
        const Provider provider = labelled(QStringLiteral("1"), issuer, name);
        QTEST(provider.displayTitle(), "title");
        QTEST(provider.primaryLabel(), "label");
    }

    // Settings that cannot produce a code give dashes instead of an error. Their number follows
    // the digits, but is never below six or above maximumPlaceholderLength.
    void codeOrPlaceholder_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<qint64>("digits");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<QString>("code");
        // The Base32 text of the 20 ASCII bytes in the trailing comment, the usual SHA1 test seed
        // for TOTP.
        const QString seed = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"); // "12345678901234567890"
        QTest::newRow("eight digits") << seed << qint64(8) << qint64(30) << "94287082";
        // The same number as in the row above, cut to its last six digits: 94287082 gives 287082.
        QTest::newRow("six digits") << seed << qint64(6) << qint64(30) << "287082";
        QTest::newRow("ten digits: ten dashes") << seed << qint64(10) << qint64(30) << QString(10, '-');
        QTest::newRow("four digits: six dashes") << seed << qint64(4) << qint64(30) << "------";
        QTest::newRow("negative digits: six dashes") << seed << qint64(-5) << qint64(30) << "------";
        // Without the upper limit this row would ask for a string of 2^63 - 1 dashes.
        QTest::newRow("huge digits stay bounded") << seed << std::numeric_limits<qint64>::max() << qint64(30)
                                                  << QString(maximumPlaceholderLength, '-');
        QTest::newRow("period 0") << seed << qint64(6) << qint64(0) << "------";
        // The digit 1 is not in the Base32 alphabet. Seven digits are a usable setting, so the
        // placeholder has seven dashes and not the minimum of six.
        QTest::newRow("not Base32") << "GEZDGNBV1" << qint64(7) << qint64(30) << "-------";
    }

    void codeOrPlaceholder()
    {
        QFETCH(QString, secret);
        QFETCH(qint64, digits);
        QFETCH(qint64, period);
        Provider provider = sample();
        provider.secret = secret;
        provider.digits = digits;
        provider.period = period;
        // sample() uses SHA256, but the expected codes are those of SHA1. At second 59 with a
        // period of 30 the counter is 1.
        provider.algorithm = TOTPAlgorithm::sha1;
        QTEST(provider.code(59), "code");
    }

    void secondsRemainingFollowsThePeriod()
    {
        Provider provider = sample();
        provider.period = 30;
        // Only 0.1 seconds are left, yet the answer is a whole 1. At exactly 60 a new period
        // starts and the full 30 are reported, so the result never reaches 0 in a running period.
        QCOMPARE(provider.secondsRemaining(59.9), 1);
        QCOMPARE(provider.secondsRemaining(60), 30);
        // A period of 0 must not lead to a division by zero; it answers as a period of 1 would.
        provider.period = 0;
        QCOMPARE(provider.secondsRemaining(60), 1);
    }

    void currentCodeUsesTheCorrectedClock()
    {
        Provider provider = sample();
        // A long period makes it unlikely that the code turns over while the test is reading it.
        provider.period = 300;
        const KivoDate local = KivoClock::localNow();
        // Moves the corrected clock 100,000 seconds ahead. That is more than 333 periods of 300
        // seconds, so local and corrected time use different counters.
        KivoClock::update(local + 100000, local);
        const QString atServerTime = provider.code(KivoClock::now());
        const QString current = provider.currentCode();
        const QString again = provider.code(KivoClock::now());
        // Reset before the checks, because a failing QVERIFY returns at once and would leave the
        // correction in place for later tests.
        KivoClock::reset();
        // The code may turn over between the reads; it must match one of them.
        QVERIFY(current == atServerTime || current == again);
        // Shows that the local clock was not used. Two counters can give the same digits by
        // chance, and the second half of the condition lets that case pass.
        QVERIFY(current != provider.code(local) || atServerTime == provider.code(local));
    }

    // Defaults are SHA1, 6 digits and 30 seconds; a single departure is enough to make the
    // settings custom.
    void customSettings_data()
    {
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<qint64>("digits");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<bool>("custom");
        QTest::newRow("defaults") << 0 << qint64(6) << qint64(30) << false;
        QTest::newRow("SHA256") << 1 << qint64(6) << qint64(30) << true;
        QTest::newRow("8 digits") << 0 << qint64(8) << qint64(30) << true;
        QTest::newRow("60 seconds") << 0 << qint64(6) << qint64(60) << true;
    }

    void customSettings()
    {
        QFETCH(int, algorithm);
        QFETCH(qint64, digits);
        QFETCH(qint64, period);
        QFETCH(bool, custom);
        Provider provider = sample();
        provider.algorithm = TOTPAlgorithm(algorithm);
        provider.digits = digits;
        provider.period = period;
        // The entry and a draft made from it have to agree.
        QCOMPARE(provider.usesCustomSettings(), custom);
        QCOMPARE(ProviderDraft(provider).usesCustomSettings(), custom);
    }

    // The order is decided in steps, each used only when the one before is a tie: pinned first,
    // then the label, then the name, then the id. The label is the issuer, or the name when the
    // issuer is empty.
    void displayOrder_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<Provider>("a");
        QTest::addColumn<Provider>("b");
        QTest::addColumn<bool>("aFirst");
        // The rows must come out the same in each of these locales, since the expected results do
        // not depend on language.
        for (const char *locale : { "C", "en_US", "de_DE" }) {
            // Starts a row with the locale both in its name and in its first column, so that the
            // calls below add only the two entries and the expectation.
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", locale, name) << locale;
            };
            row("pinned beta before unpinned Alpha")
                << labelled("2", "", "beta", true) << labelled("1", "", "Alpha") << true;
            row("unpinned Alpha after pinned beta")
                << labelled("1", "", "Alpha") << labelled("2", "", "beta", true) << false;
            row("labels ignore case") << labelled("1", "apple", "") << labelled("2", "Banana", "") << true;
            // The labels tie once case is ignored, so "amy" goes before "zed" and the second entry
            // wins. A case-sensitive comparison would have stopped at the labels.
            row("github equals GitHub, names decide")
                << labelled("1", "github", "zed") << labelled("2", "GitHub", "amy") << false;
            row("equal labels and names, ids decide")
                << labelled("b", "GitHub", "Amy") << labelled("a", "github", "amy") << false;
            // Compares the label "Acme", taken from the name, with the issuer "Beta". The name
            // "aaa" plays no part, because the labels already differ.
            row("empty issuer sorts by name")
                << labelled("1", "", "Acme") << labelled("2", "Beta", "aaa") << true;
            row("issuer of spaces is a label")
                << labelled("1", " ", "zzz") << labelled("2", "", "aaa") << true;
            // A sort needs a strict order: an entry placed before its equal would break the
            // contract of the standard sorting algorithms.
            row("equal entries: neither first")
                << labelled("x", "A", "a") << labelled("x", "A", "a") << false;
            // U+FF21 is below U+1F600 in code points (and UTF-8 bytes) but
            // above it in UTF-16 units.
            row("ids in code-point order") << labelled(QString::fromUtf8("\uFF21"), "A", "a")
                                           << labelled(QString::fromUtf8("\U0001F600"), "A", "a") << true;
            // "B" is 0x42 and "a" is 0x61, so "B" goes first. Ignoring case would turn the result
            // around.
            row("ids are case-sensitive") << labelled("B", "A", "a") << labelled("a", "A", "a") << true;
        }
    }

    void displayOrder()
    {
        QFETCH(QString, locale);
        QFETCH(Provider, a);
        QFETCH(Provider, b);
        QFETCH(bool, aFirst);
        // Set before the comparison, which depends on the default locale; cleanup() puts the C
        // locale back after the row.
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(Provider::displaysBefore(a, b), aFirst);
    }

    // By code point "é", U+00E9, would come after both "F" and "f", and this check would fail.
    void localizedOrderOfLabels()
    {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        // A collation of the locale, not code points: "é" sorts with "e".
        QVERIFY(Provider::displaysBefore(labelled("1", "", "école"), labelled("2", "", "Fax")));
    }

    // The sort works on its own list and returns it, so a caller can go on using the order it had.
    void sortedForDisplayLeavesTheInputAlone()
    {
        const QList<Provider> input { labelled("4", "", "delta"), labelled("3", "Beta", "x", true),
            labelled("2", "alpha", "y"), labelled("1", "", "Alpha", true), labelled("0", "ALPHA", "y") };
        // The input as it was, to compare with after the sort.
        const QList<Provider> copy = input; // NOLINT(performance-unnecessary-copy-initialization)
        const QList<Provider> sorted = sortedForDisplay(input);
        QCOMPARE(input, copy);
        QStringList ids;
        for (const Provider &provider : sorted)
            ids << provider.id;
        // Pinned entries lead, "Alpha" before "Beta". "alpha" and "ALPHA" then tie in label and in
        // name, so id 0 goes before id 2, and "delta" closes the list.
        QCOMPARE(ids, QStringList({ "1", "3", "0", "2", "4" }));
    }

    // A new draft has no name or secret yet, so it starts out invalid, but its algorithm, digits,
    // period and visibility need no further input.
    void newDraftDefaults()
    {
        const ProviderDraft draft;
        QVERIFY(draft.name.isEmpty() && draft.issuer.isEmpty() && draft.secret.isEmpty());
        QCOMPARE(draft.algorithm, TOTPAlgorithm::sha1);
        QCOMPARE(draft.digits, 6);
        QCOMPARE(draft.period, 30);
        QVERIFY(!draft.brandColorHex && !draft.logoIdentifier);
        QVERIFY(draft.visibleOnMac && draft.visibleOnMobile && draft.visibleOnWatch);
        QVERIFY(!draft.isPinned);
    }

    // Opening an entry for editing must not alter it. White space is copied as it stands and
    // removed only by the trimmed accessors.
    void draftCopiesAnEntryUnchanged()
    {
        Provider provider = sample();
        provider.name = QStringLiteral("  alice \n");
        provider.secret = QStringLiteral(" jbsw y3dp ");
        const ProviderDraft draft(provider);
        QCOMPARE(draft.name, provider.name);
        QCOMPARE(draft.issuer, provider.issuer);
        QCOMPARE(draft.secret, provider.secret);
        QCOMPARE(draft.algorithm, provider.algorithm);
        QCOMPARE(draft.digits, provider.digits);
        QCOMPARE(draft.period, provider.period);
        QCOMPARE(draft.brandColorHex, provider.brandColorHex);
        QCOMPARE(draft.logoIdentifier, provider.logoIdentifier);
        QCOMPARE(draft.visibleOnMac, provider.visibleOnMac);
        QCOMPARE(draft.visibleOnMobile, provider.visibleOnMobile);
        QCOMPARE(draft.visibleOnWatch, provider.visibleOnWatch);
        QCOMPARE(draft.isPinned, provider.isPinned);
        QCOMPARE(draft.trimmedName(), "alice");
        // Trimming touches the ends only. The inner space stays, and the Base32 reader accepts it.
        QCOMPARE(draft.trimmedSecret(), "jbsw y3dp");
    }

    // Two results per row: whether the draft can be saved, and whether the secret deserves an
    // error of its own. A draft can be invalid while its secret is fine.
    void draftValidity_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<qint64>("digits");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<bool>("mac");
        QTest::addColumn<bool>("mobile");
        QTest::addColumn<bool>("watch");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("invalidSecret");
        const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");
        QTest::newRow("complete") << "alice" << secret << qint64(6) << qint64(30) << true << true << true
                                  << true << false;
        // U+3000, the ideographic space, counts as white space too, so nothing remains of this
        // name.
        QTest::newRow("name of white space")
            << " \t\u3000" << secret << qint64(6) << qint64(30) << true << true << true << false << false;
        // A secret that is blank after trimming makes the draft invalid but is not called an
        // invalid secret, so an untouched field shows no error.
        QTest::newRow("secret of spaces")
            << "alice"
            << "   " << qint64(6) << qint64(30) << true << true << true << false << false;
        QTest::newRow("empty secret")
            << "alice"
            << "" << qint64(6) << qint64(30) << true << true << true << false << false;
        // One Base32 letter carries 5 bits, fewer than the 8 a byte needs. It uses the right
        // alphabet but decodes to no key.
        QTest::newRow("single letter: no whole byte")
            << "alice"
            << "A" << qint64(6) << qint64(30) << true << true << true << false << true;
        QTest::newRow("secret with a 1")
            << "alice"
            << "JBSWY3DP1" << qint64(6) << qint64(30) << true << true << true << false << true;
        QTest::newRow("secret trimmed of line breaks")
            << "alice"
            << "\n jbsw y3dp\t" << qint64(6) << qint64(30) << true << true << true << true << false;
        // Inside the secret a space is tolerated, as in the row above, but a tab is not.
        QTest::newRow("inner tab") << "alice"
                                   << "JBSW\tY3DP" << qint64(6) << qint64(30) << true << true << true << false
                                   << true;
        QTest::newRow("8 digits") << "alice" << secret << qint64(8) << qint64(30) << true << true << true
                                  << true << false;
        // Digits are accepted from 6 to 8; this row and the next lie just outside.
        QTest::newRow("9 digits") << "alice" << secret << qint64(9) << qint64(30) << true << true << true
                                  << false << false;
        QTest::newRow("5 digits") << "alice" << secret << qint64(5) << qint64(30) << true << true << true
                                  << false << false;
        QTest::newRow("period 0") << "alice" << secret << qint64(6) << qint64(0) << true << true << true
                                  << false << false;
        QTest::newRow("period 1") << "alice" << secret << qint64(6) << qint64(1) << true << true << true
                                  << true << false;
        // The longest accepted period; the range is 1 to 300 seconds, both ends included.
        QTest::newRow("period 300") << "alice" << secret << qint64(6) << qint64(300) << true << true << true
                                    << true << false;
        QTest::newRow("period 301") << "alice" << secret << qint64(6) << qint64(301) << true << true << true
                                    << false << false;
        // Visibility on the watch alone does not count: the entry has to show on the computer or
        // on a mobile device.
        QTest::newRow("watch only") << "alice" << secret << qint64(6) << qint64(30) << false << false << true
                                    << false << false;
        QTest::newRow("mobile only") << "alice" << secret << qint64(6) << qint64(30) << false << true << false
                                     << true << false;
        QTest::newRow("computer only")
            << "alice" << secret << qint64(6) << qint64(30) << true << false << false << true << false;
    }

    void draftValidity()
    {
        ProviderDraft draft;
        QFETCH(QString, name);
        QFETCH(QString, secret);
        draft.name = name;
        draft.secret = secret;
        QFETCH(qint64, digits);
        QFETCH(qint64, period);
        draft.digits = digits;
        draft.period = period;
        QFETCH(bool, mac);
        QFETCH(bool, mobile);
        QFETCH(bool, watch);
        draft.visibleOnMac = mac;
        draft.visibleOnMobile = mobile;
        draft.visibleOnWatch = watch;
        QTEST(draft.isValid(), "valid");
        QTEST(draft.hasInvalidSecret(), "invalidSecret");
        // The watch flag has no influence on this answer.
        QCOMPARE(draft.isVisibleOnMacOrMobile(), mac || mobile);
    }

    // One row per changed field. A field added to Provider needs a row here, or its absence from
    // the comparison goes unnoticed.
    void equalityCoversEveryField_data()
    {
        QTest::addColumn<Provider>("other");
        const Provider base = sample();
        // Applies one change to a fresh copy of the sample, so that rows do not build on one
        // another.
        const auto changed = [&](auto change) {
            Provider provider = base;
            change(provider);
            return provider;
        };
        QTest::newRow("id") << changed([](Provider &p) { p.id += 'x'; });
        QTest::newRow("name") << changed([](Provider &p) { p.name += 'x'; });
        QTest::newRow("issuer") << changed([](Provider &p) { p.issuer.clear(); });
        // Compares the text and not the key it stands for: the lower-case secret decodes to the
        // same bytes, yet the entries differ.
        QTest::newRow("secret") << changed([](Provider &p) { p.secret = p.secret.toLower(); });
        QTest::newRow("algorithm") << changed([](Provider &p) { p.algorithm = TOTPAlgorithm::sha512; });
        QTest::newRow("digits") << changed([](Provider &p) { p.digits = 7; });
        QTest::newRow("period") << changed([](Provider &p) { p.period = 31; });
        QTest::newRow("colour absent") << changed([](Provider &p) { p.brandColorHex.reset(); });
        QTest::newRow("colour empty") << changed([](Provider &p) { p.brandColorHex = QString(); });
        QTest::newRow("logo absent vs empty") << changed([](Provider &p) { p.logoIdentifier = QString(); });
        QTest::newRow("mac") << changed([](Provider &p) { p.visibleOnMac = false; });
        QTest::newRow("mobile") << changed([](Provider &p) { p.visibleOnMobile = true; });
        QTest::newRow("watch") << changed([](Provider &p) { p.visibleOnWatch = false; });
        QTest::newRow("pinned") << changed([](Provider &p) { p.isPinned = false; });
        // Moves the date to the next representable double, about 0.00000012 seconds later at this
        // size. A comparison with a tolerance would miss it.
        QTest::newRow("updatedAt by one ulp") << changed([](Provider &p) {
            p.updatedAt = EntryDate(std::nextafter(p.updatedAt.secondsSinceReferenceDate, HUGE_VAL));
        });
    }

    void equalityCoversEveryField()
    {
        QFETCH(Provider, other);
        const Provider base = sample();
        QVERIFY(!(base == other));
        QCOMPARE(base, Provider(base));
        // Equal entries must hash alike under the same seed, or a QSet could hold one of them
        // twice.
        QCOMPARE(qHash(base, 7), qHash(Provider(base), 7));
        QSet<Provider> set { base, other };
        // Holds even if both hashes collide, because the set then falls back on the comparison.
        QCOMPARE(set.size(), 2);
    }

    // A draft compares its optional members as well: a logo and no logo are different.
    void draftEquality()
    {
        const ProviderDraft draft(sample());
        ProviderDraft other = draft;
        QCOMPARE(draft, other);
        other.logoIdentifier.reset();
        QVERIFY(!(draft == other));
    }

    // Goes through JSON text and not just the object, so quoting, characters outside the BMP and
    // the number format are covered.
    void jsonRoundTripKeepsFullPrecision()
    {
        Provider provider = sample();
        provider.name = QStringLiteral("ali\"ce ☃ \U0001F600");
        // Near 1.7 billion seconds, neighbouring doubles lie about 0.00000024 apart, so a date
        // written with too few digits would come back as another value.
        provider.updatedAt = EntryDate::fromKivoDate(std::nextafter(1700000000.123456789, HUGE_VAL));
        const QByteArray text = QJsonDocument(provider.toJson()).toJson(QJsonDocument::Compact);
        // The second argument is the date used when the JSON has none. With 0, a lost updatedAt
        // cannot pass for the right one.
        const Provider decoded = Provider::fromJson(QJsonDocument::fromJson(text).object(), 0);
        QCOMPARE(decoded, provider);
        QCOMPARE(decoded.updatedAt, provider.updatedAt);
    }

    void jsonEncodingForm()
    {
        Provider provider = sample();
        provider.brandColorHex.reset();
        provider.logoIdentifier = QString();
        const QJsonObject object = provider.toJson();
        // Fourteen members less the absent colour.
        QCOMPARE(object.keys().size(), 13);
        QVERIFY(!object.contains("brandColorHex"));
        // An optional that holds an empty string is written as "", while one without a value is
        // left out. Decoding can therefore tell the two apart.
        QCOMPARE(object.value("logoIdentifier"), QJsonValue(""));
        QCOMPARE(object.value("algorithm"), QJsonValue("SHA256"));
        QCOMPARE(object.value("digits"), QJsonValue(8));
        QCOMPARE(object.value("period"), QJsonValue(60));
        QCOMPARE(object.value("visibleOnMobile"), QJsonValue(false));
        QCOMPARE(object.value("updatedAt").toDouble(), provider.updatedAt.toKivoDate());
        const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
        QVERIFY2(
            text.contains("\"digits\":8,") && text.contains("\"period\":60,"), text); // integers, not 8.0
    }

    // Id, name and secret are enough in this form. The issuer becomes empty, and the date is taken
    // from the second argument.
    void jsonWithOnlyRequiredMembersTakesDefaults()
    {
        const Provider provider
            = Provider::fromJson(parseObject(R"({"id":"X","name":"alice","secret":"JBSWY3DP"})"), 4242.5);
        QCOMPARE(provider.id, "X");
        QCOMPARE(provider.name, "alice");
        QCOMPARE(provider.issuer, "");
        QCOMPARE(provider.algorithm, TOTPAlgorithm::sha1);
        QCOMPARE(provider.digits, 6);
        QCOMPARE(provider.period, 30);
        QVERIFY(!provider.brandColorHex && !provider.logoIdentifier);
        QVERIFY(provider.visibleOnMac && provider.visibleOnMobile && provider.visibleOnWatch);
        QVERIFY(!provider.isPinned);
        QCOMPARE(provider.updatedAt.toKivoDate(), 4242.5);
    }

    // Without a second argument, an entry that has no date gets the time of decoding.
    void jsonDecodingTimeIsTheLocalClock()
    {
        KivoClock::update(1e6, 0); // the corrected clock must not be used
        // Two readings around the call bracket the expected date, since the exact moment of
        // decoding is not known.
        const KivoDate before = KivoClock::localNow();
        const Provider provider = Provider::fromJson(parseObject(R"({"id":"X","name":"a","secret":"AA"})"));
        const KivoDate after = KivoClock::localNow();
        // Undone before the check, so that a failure here does not leave the clock a million
        // seconds off.
        KivoClock::reset();
        QVERIFY(provider.updatedAt >= EntryDate::fromKivoDate(before)
            && provider.updatedAt <= EntryDate::fromKivoDate(after));
    }

    // For members that have a default, null means the same as being absent. For required ones it
    // is an error, as the "null secret" row of jsonDecodingFailures shows.
    void jsonNullsTakeDefaults()
    {
        const Provider provider = Provider::fromJson(
            parseObject(R"({"id":"X","name":"a","secret":"AA","issuer":null,"algorithm":null,"digits":null,
            "brandColorHex":null,"visibleOnWatch":null,"isPinned":null,"updatedAt":null})"),
            7);
        QCOMPARE(provider.issuer, "");
        QCOMPARE(provider.algorithm, TOTPAlgorithm::sha1);
        QCOMPARE(provider.digits, 6);
        QVERIFY(!provider.brandColorHex);
        QVERIFY(provider.visibleOnWatch && !provider.isPinned);
        QCOMPARE(provider.updatedAt.toKivoDate(), 7.0);
    }

    // Decoding accepts digit counts that no code can be made for, so the entry is kept and shown
    // with a placeholder. Range checks belong to the draft.
    void jsonOutOfRangeDigitsDecode()
    {
        Provider provider
            = Provider::fromJson(parseObject(R"({"id":"X","name":"a","secret":"AA","digits":10})"));
        QCOMPARE(provider.digits, 10);
        QCOMPARE(provider.code(0), QString(10, '-'));
        provider = Provider::fromJson(parseObject(R"({"id":"X","name":"a","secret":"AA","digits":4})"));
        QCOMPARE(provider.code(0), "------");
    }

    // Each row expects both the kind of error and the member it is about. A missing member, a
    // null, a wrong type and an unusable value are four different kinds.
    void jsonDecodingFailures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("key");
        using Code = JSONDecodingError::Code;
        QTest::newRow("no id") << QByteArray(R"({"name":"a","secret":"AA"})") << int(Code::keyNotFound)
                               << "id";
        QTest::newRow("no name") << QByteArray(R"({"id":"X","secret":"AA"})") << int(Code::keyNotFound)
                                 << "name";
        QTest::newRow("null secret") << QByteArray(R"({"id":"X","name":"a","secret":null})")
                                     << int(Code::valueNotFound) << "secret";
        // Stored data goes through the exact reader, so a spelling that a link may use is refused
        // here.
        QTest::newRow("algorithm lower case")
            << QByteArray(R"({"id":"X","name":"a","secret":"AA","algorithm":"sha1"})")
            << int(Code::dataCorrupted) << "algorithm";
        QTest::newRow("algorithm MD5")
            << QByteArray(R"({"id":"X","name":"a","secret":"AA","algorithm":"MD5"})")
            << int(Code::dataCorrupted) << "algorithm";
        QTest::newRow("digits as text") << QByteArray(R"({"id":"X","name":"a","secret":"AA","digits":"6"})")
                                        << int(Code::typeMismatch) << "digits";
        // The type is right, a JSON number, so this is a bad value and not a type mismatch.
        // Nothing is rounded.
        QTest::newRow("digits with a fraction")
            << QByteArray(R"({"id":"X","name":"a","secret":"AA","digits":6.5})") << int(Code::dataCorrupted)
            << "digits";
        // 1e19 exceeds the largest signed 64-bit integer, about 9.22e18, and must be refused
        // before any conversion.
        QTest::newRow("period beyond 64 bits")
            << QByteArray(R"({"id":"X","name":"a","secret":"AA","period":1e19})") << int(Code::dataCorrupted)
            << "period";
        // Numbers do not stand in for booleans, not even 0 and 1.
        QTest::newRow("flag as number") << QByteArray(R"({"id":"X","name":"a","secret":"AA","isPinned":1})")
                                        << int(Code::typeMismatch) << "isPinned";
        QTest::newRow("date as text")
            << QByteArray(R"({"id":"X","name":"a","secret":"AA","updatedAt":"2024-01-01T00:00:00Z"})")
            << int(Code::typeMismatch) << "updatedAt";
        QTest::newRow("id as number")
            << QByteArray(R"({"id":1,"name":"a","secret":"AA"})") << int(Code::typeMismatch) << "id";
        QTest::newRow("colour as object")
            << QByteArray(R"({"id":"X","name":"a","secret":"AA","brandColorHex":{}})")
            << int(Code::typeMismatch) << "brandColorHex";
    }

    void jsonDecodingFailures()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, code);
        QFETCH(QString, key);
        try {
            // Text that failed to parse would arrive here as an empty object and be reported as a
            // missing id, so the rows have to be valid JSON.
            Provider::fromJson(QJsonDocument::fromJson(json).object());
            QFAIL("decoded");
        } catch (const JSONDecodingError &error) {
            QCOMPARE(int(error.code()), code);
            QCOMPARE(error.key(), key);
            // The message names the member, so a log line alone is enough to find the bad field.
            QVERIFY(QByteArray(error.what()).contains(key.toUtf8()));
        }
    }

    // The id travels outside the payload and is handed back in by the caller when decoding.
    void payloadFormLeavesOutTheIdAndCountsFrom2001()
    {
        Provider provider = sample();
        provider.brandColorHex.reset();
        provider.logoIdentifier.reset();
        const QJsonObject payload = provider.toPayloadJson();
        QVERIFY(!payload.contains("id"));
        QVERIFY(!payload.contains("brandColorHex") && !payload.contains("logoIdentifier"));
        // Fourteen members less the id, the colour and the logo.
        QCOMPARE(payload.keys().size(), 11);
        // 978307200 is the number of seconds from the start of 1970 to the start of 2001. QCOMPARE
        // allows doubles a small relative difference; the exact check is the comparison of whole
        // entries below.
        QCOMPARE(payload.value("updatedAt").toDouble(), provider.updatedAt.toKivoDate() - 978307200.0);
        const QByteArray text = QJsonDocument(payload).toJson(QJsonDocument::Compact);
        const Provider decoded
            = Provider::fromPayloadJson(provider.id, QJsonDocument::fromJson(text).object());
        QCOMPARE(decoded, provider);
    }

    // An entry that is read and written again unchanged must give the same bytes, or each device
    // would see an edit in it. These values are chosen to suffer from rounding.
    void payloadDatesSurviveARewrite_data()
    {
        // Numbers of seconds since 2001 as other devices write them.
        QTest::addColumn<double>("updatedAt");
        QTest::newRow("fine fraction") << 725000000.1;
        // Adding 978307200 and subtracting it again would round this fraction to steps of about
        // 0.00000012, so the value has to be kept in seconds since 2001.
        QTest::newRow("microseconds after 2001") << 170.123456;
        QTest::newRow("one step above a whole second") << std::nextafter(725000000.0, HUGE_VAL);
        // Any detour through another epoch would turn this into exactly 0.
        QTest::newRow("smallest number above zero") << std::numeric_limits<double>::denorm_min();
        QTest::newRow("before 2001") << -400000000.1;
        QTest::newRow("far past") << -63113903999.999;
        QTest::newRow("far future") << 252423993599.999;
    }

    void payloadDatesSurviveARewrite()
    {
        QFETCH(double, updatedAt);
        QJsonObject payload = sample().toPayloadJson();
        // Replaces the sample's date with the raw number, so that the first conversion happens in
        // the decoder under test.
        payload.insert("updatedAt", updatedAt);
        const QByteArray text = QJsonDocument(payload).toJson(QJsonDocument::Compact);
        const Provider decoded = Provider::fromPayloadJson("X", QJsonDocument::fromJson(text).object());
        const QByteArray rewritten = QJsonDocument(decoded.toPayloadJson()).toJson(QJsonDocument::Compact);
        QCOMPARE(rewritten, text);
        const double written = QJsonDocument::fromJson(rewritten).object().value("updatedAt").toDouble();
        // Compares bit patterns, because QCOMPARE treats nearly equal doubles as equal.
        QCOMPARE(std::bit_cast<quint64>(written), std::bit_cast<quint64>(updatedAt));
    }

    // This form requires more than the plain one: issuer, date and the Mac and mobile flags must
    // be present. The watch flag may be missing and is then true.
    void payloadWithRequiredMembersOnly()
    {
        const Provider provider = Provider::fromPayloadJson(QStringLiteral("given"),
            parseObject(R"({"id":"ignored","name":"a","issuer":"","secret":"AA","visibleOnMac":false,
            "visibleOnMobile":true,"updatedAt":0.5,"algorithm":null})"));
        // The id given by the caller wins over one that appears inside the payload.
        QCOMPARE(provider.id, "given");
        QCOMPARE(provider.issuer, "");
        QCOMPARE(provider.algorithm, TOTPAlgorithm::sha1);
        QCOMPARE(provider.digits, 6);
        QCOMPARE(provider.period, 30);
        QVERIFY(!provider.visibleOnMac && provider.visibleOnMobile && provider.visibleOnWatch);
        QVERIFY(!provider.isPinned);
        QCOMPARE(provider.updatedAt.secondsSinceReferenceDate, 0.5);
    }

    // Each row removes one member from an otherwise complete payload, so nothing else can cause
    // the error.
    void payloadRequiredMembers_data()
    {
        QTest::addColumn<QString>("missing");
        for (const char *key : { "name", "issuer", "secret", "visibleOnMac", "visibleOnMobile", "updatedAt" })
            QTest::newRow(key) << key;
    }

    void payloadRequiredMembers()
    {
        QFETCH(QString, missing);
        QJsonObject payload = sample().toPayloadJson();
        payload.remove(missing);
        QVERIFY_THROWS_EXCEPTION(JSONDecodingError, Provider::fromPayloadJson("X", payload));
    }
};

// Runs with a QCoreApplication but without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestProvider)
#include "tst_provider.moc"
