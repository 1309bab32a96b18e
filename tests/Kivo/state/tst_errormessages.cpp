/*
 * Pins the exact sentences users read when something fails, together with the log contexts written
 * alongside them. The larger tests are table-driven: a function ending in _data builds rows, and
 * QtTest runs the function of the same name once per row, where QFETCH reads the columns back by
 * name. Some checks go through an AppState built on a test device, while others call ErrorMessages
 * directly. A LogCapture is set up before the call being checked, so a test can require that
 * nothing was logged or that exactly the listed contexts were. Expected sentences are mostly
 * written out in full, so a change of wording has to be made here too.
 */
#include "Kivo/async/Cancellation.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/AppStateError.h"
#include "Kivo/state/ErrorMessages.h"
#include "Kivo/state/LocalAuthenticationError.h"
#include "Kivo/state/NetworkError.h"
#include "Kivo/state/PlatformWording.h"
#include "tests/Kivo/support/LogCapture.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include "core/DevicePairingCrypto.h"
#include "core/KeychainError.h"
#include "core/PasswordCrypto.h"
#include "core/VaultCiphertextCodec.h"

#include <QtTest>

// Makes std::exception_ptr known to Qt's meta-type system, through which addColumn and QFETCH
// store and type-check column values. The macro has to stand outside any namespace and before the
// type is first used as a column.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {
// Wraps an error in an exception_ptr without a throw at the call site, so a row can carry it as a
// value. The stored exception has exactly the type E; passing a derived error as its base would
// slice it and change which handler matches.
template<typename E>
std::exception_ptr failure(E error)
{
    return std::make_exception_ptr(std::move(error));
}

// Fallback expected for errors with no sentence of their own. Whether it comes with a log entry
// varies: invalidResponse stays silent, while a decoding failure, an unknown exception and an
// unmapped auth code are logged.
const QString generic = QStringLiteral("Something went wrong. Try again in a moment.");
// Shared by HTTP 503 and 429 and by the RESOURCE_EXHAUSTED status, which both the Firestore and
// the callable mapping turn into this sentence.
const QString busy = QStringLiteral("Kivo's server is busy right now. Try again in a moment.");
const QString couldNotReach
    = QStringLiteral("Kivo couldn't reach its server. Check your internet connection and try again.");
// Initialised before main, so supportEmail() has to work without an application object. Rows build
// their sentences from it, so a changed address needs no edit here.
const QString support = KivoConfiguration::supportEmail();
} // namespace

// QtTest finds the tests through the meta-object and runs the private slots in declaration order.
// A table is matched to its test purely by name plus _data; if the two names drift apart, QFETCH
// finds no data and the test fails.
class TestErrorMessages : public QObject
{
    Q_OBJECT

private slots:
    void userMessage_data();
    void userMessage();
    void authErrorMessage_data();
    void authErrorMessage();
    void firestoreErrorMessage_data();
    void firestoreErrorMessage();
    void callableErrorMessage();
    void plausibleEmail_data();
    void plausibleEmail();
    void emailCaption();
    void connectivity_data();
    void connectivity();
    void userCancellationMessage_data();
    void userCancellationMessage();
    void clearCancellationMessage();
    void logKeepsDetailsPrivate();
};

void TestErrorMessages::userMessage_data()
{
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("logContext"); // empty: nothing logged

    using A = AppStateError;
    // String literals streamed into a row become QString, which is why they fit the QString
    // columns. The values must follow the order of the addColumn calls above.
    QTest::newRow("signed out") << failure(A(A::Code::signedOut)) << "You're signed out. Sign in to continue."
                                << "";
    QTest::newRow("server unavailable 503") << failure(A::serverUnavailable(503)) << busy << "";
    QTest::newRow("server unavailable 429") << failure(A::serverUnavailable(429)) << busy << "";
    // The text given to permissionDenied, like that given to remoteError below, is expected back
    // word for word.
    QTest::newRow("permission denied") << failure(A::permissionDenied("Not yours.")) << "Not yours."
                                       << "";
    QTest::newRow("remote error") << failure(A::remoteError("Gone.")) << "Gone."
                                  << "";
    // An identity error carries a raw server code, and the user must see the matching sentence
    // rather than EMAIL_EXISTS itself.
    QTest::newRow("identity")
        << failure(A::identity("EMAIL_EXISTS"))
        << "There's already a Kivo account for this email. Sign in instead, or reset your "
           "password if you forgot it."
        << "";
    QTest::newRow("account document missing")
        << failure(A(A::Code::accountDocumentMissing))
        << "Kivo couldn't load your account. Check your connection and try again."
        << "";
    QTest::newRow("auth session unavailable")
        << failure(A(A::Code::authSessionUnavailable))
        << "Kivo couldn't save your sign-in on this device. Quit and reopen Kivo, then sign in again."
        << "";
    // Same sentence as the decoding row further down, but here no log entry may be written.
    QTest::newRow("invalid response") << failure(A(A::Code::invalidResponse)) << generic << "";
    QTest::newRow("session expired") << failure(A(A::Code::sessionExpired))
                                     << "Your session has ended. Sign in again to continue."
                                     << "";
    QTest::newRow("recovery already configured")
        << failure(A(A::Code::recoveryAlreadyConfigured))
        << "This account already has a recovery passphrase. Enter it to unlock this device."
        << "";
    // The + operators bind tighter than <<, so the pieces join into one string before they are
    // added as a single column.
    QTest::newRow("account gone")
        << failure(A(A::Code::accountGone))
        << "This Kivo account no longer exists or has been disabled, so Kivo removed it "
           "from this computer. If you think that's a mistake, write to "
            + support + "."
        << "";
    QTest::newRow("pairing key does not open vault")
        << failure(A(A::Code::pairingKeyDoesNotOpenVault))
        << "The key from your other device doesn't open this account's entries. Check that both devices are "
           "signed in to the same Kivo account, then start the setup again."
        << "";
    QTest::newRow("backup missing") << failure(A(A::Code::recoveryPhraseBackupMissing))
                                    << "No recovery backup was found for this Kivo account on this computer."
                                    << "";

    using N = NetworkError::Code;
    // The second argument, "x" in these network rows, is a detail that must not show up in the
    // sentence.
    QTest::newRow("offline")
        << failure(NetworkError(N::notConnectedToInternet, "x"))
        << "You're offline or the connection is unstable. Check your internet connection "
           "and try again."
        << "";
    QTest::newRow("connection lost") << failure(NetworkError(N::networkConnectionLost, "x"))
                                     << "You're offline or the connection is unstable. Check your internet "
                                        "connection and try again."
                                     << "";
    QTest::newRow("timed out") << failure(NetworkError(N::timedOut, "x")) << couldNotReach << "";
    QTest::newRow("host not found") << failure(NetworkError(N::cannotFindHost, "x")) << couldNotReach << "";
    QTest::newRow("refused") << failure(NetworkError(N::cannotConnectToHost, "x")) << couldNotReach << "";
    QTest::newRow("certificate")
        << failure(NetworkError(N::serverCertificateUntrusted, "x"))
        << "Kivo couldn't open a secure connection. If you're on a public or company "
           "network, try another network."
        << "";
    // Codes without a sentence of their own still blame the connection, but they leave a "URL
    // error" entry, unlike the time-out, unknown host and refused rows that show the same text.
    QTest::newRow("unlisted network failure")
        << failure(NetworkError(N::cancelled, "x")) << couldNotReach << "URL error";
    QTest::newRow("plain http refused")
        << failure(NetworkError(N::insecureConnectionRefused, "x")) << couldNotReach << "URL error";

    using P = PasswordCryptoError::Code;
    // A mistyped passphrase leaves the log empty, whereas the other two codes of the same error
    // type are logged as "Recovery key error".
    QTest::newRow("wrong passphrase")
        << failure(PasswordCryptoError(P::incorrectPassphrase))
        << "That recovery passphrase isn't right. It's the passphrase you chose when "
           "you set up your vault, not your account password."
        << "";
    QTest::newRow("invalid wrapped key") << failure(PasswordCryptoError(P::invalidWrappedKey))
                                         << "Your vault's recovery data couldn't be read. Write to " + support
            + " and we'll help you get back in."
                                         << "Recovery key error";
    QTest::newRow("key derivation failed") << failure(PasswordCryptoError(P::keyDerivationFailed))
                                           << "Kivo couldn't unlock the vault on this device. Try again."
                                           << "Recovery key error";

    QTest::newRow("keychain item not found")
        << failure(KeychainError(KeychainError::Code::itemNotFound))
        << "Kivo couldn't find its saved sign-in on this device. Sign in again."
        << "Keychain error";
    // Neither the status number nor its text reaches the user. Both keychain rows log the same
    // context, so only the sentence tells them apart.
    QTest::newRow("keychain unhandled")
        << failure(KeychainError::unhandled(-25308, "locked"))
        << "Kivo couldn't read its saved data from the keychain on this device. "
           "Quit and reopen Kivo, then try again."
        << "Keychain error";

    using L = LocalAuthenticationError::Code;
    QTest::newRow("lock unavailable")
        << failure(LocalAuthenticationError(L::unavailable, "no password"))
        << "This device has no password set up, so Kivo can't use the lock. Set one "
           "up in Settings first."
        << "";
    QTest::newRow("lock failed") << failure(LocalAuthenticationError(L::failed))
                                 << "Kivo couldn't confirm it's you. Try again."
                                 << "";
    QTest::newRow("lock interrupted") << failure(LocalAuthenticationError(L::interrupted, "-8"))
                                      << "Kivo couldn't ask for your password just now. Try again."
                                      << "";
    // clearCancellationMessage below relies on this exact wording: the sentence contains
    // "cancelled" but must not be taken for a message to be dropped.
    QTest::newRow("lock cancelled") << failure(LocalAuthenticationError(L::cancelled))
                                    << "Unlocking was cancelled."
                                    << "";

    QTest::newRow("pairing envelope")
        << failure(DevicePairingError(DevicePairingError::Code::invalidEnvelope))
        << "The pairing envelope is invalid."
        << "";
    QTest::newRow("pairing decryption")
        << failure(DevicePairingError(DevicePairingError::Code::decryptionFailed))
        << "The vault key could not be recovered from the pairing envelope."
        << "";

    QTest::newRow("decoding") << failure(DecodingError(DecodingError::Code::keyNotFound, "localId"))
                              << generic << "Unexpected response";
    // The expectation is taken from description(), so this row checks that the error's own text is
    // passed through, not what that text says.
    QTest::newRow("entry ciphertext")
        << failure(VaultCiphertextError(VaultCiphertextError::Code::invalidPayload))
        << VaultCiphertextError(VaultCiphertextError::Code::invalidPayload).description() << "";
    QTest::newRow("anything else") << failure(std::runtime_error("boom")) << generic << "Unhandled error";
    // A CancellationError gets no special treatment here: it ends up with the same sentence and
    // context as the plain runtime_error above.
    QTest::newRow("task cancellation") << failure(CancellationError()) << generic << "Unhandled error";
}

// Each row gets a fresh device and state, so nothing carries over between rows. The device is
// declared first and is therefore destroyed last, after the state built from its environment. The
// log capture comes after both, right before the call it is meant to observe.
void TestErrorMessages::userMessage()
{
    QFETCH(std::exception_ptr, error);
    QFETCH(QString, sentence);
    QFETCH(QString, logContext);
    TestDevice device;
    AppState state(device.environment());
    LogCapture log;
    QCOMPARE(state.userMessage(error), sentence);
    // An empty column has to become an empty list, not a list holding one empty string. The
    // comparison then demands either no entry at all or exactly one.
    QCOMPARE(log.contexts(), logContext.isEmpty() ? QStringList() : QStringList { logContext });
}

void TestErrorMessages::authErrorMessage_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<bool>("logged");
    const QString mismatch
        = "That email and password don't match. Check them and try again, or reset your password.";
    QTest::newRow("invalid credentials") << "INVALID_LOGIN_CREDENTIALS" << mismatch << false;
    // The code is the part before the colon, trimmed and compared without regard to case: "
    // invalid_password : further text" becomes INVALID_PASSWORD, which shares its sentence with
    // INVALID_LOGIN_CREDENTIALS.
    QTest::newRow("code before colon, trimmed, upper-cased")
        << "  invalid_password : further text" << mismatch << false;
    // The server's own text after the colon is dropped: it speaks of 6 characters, while the user
    // is told 10.
    QTest::newRow("weak password") << "WEAK_PASSWORD : Password should be at least 6 characters"
                                   << "Choose a longer password, with at least 10 characters." << false;
    // The bracketed list is split at its commas, and each part is trimmed and ended with a full
    // stop. Two requirements in the brackets thus become two sentences after "Choose a stronger
    // password."
    QTest::newRow("requirements listed") << "PASSWORD_DOES_NOT_MEET_REQUIREMENTS:Missing password "
                                            "requirements: [Password must contain an upper "
                                            "case character, Password must contain a numeric character]"
                                         << "Choose a stronger password. Password must contain an upper case "
                                            "character. Password must contain a "
                                            "numeric character."
                                         << false;
    QTest::newRow("requirements absent")
        << "PASSWORD_DOES_NOT_MEET_REQUIREMENTS"
        << "Choose a stronger password. Use at least 10 characters." << false;
    // Splitting "[ , ,]" leaves only blank parts. These are discarded, so the result is the same
    // as when the server sends no list at all.
    QTest::newRow("requirements empty") << "PASSWORD_DOES_NOT_MEET_REQUIREMENTS: [ , ,]"
                                        << "Choose a stronger password. Use at least 10 characters." << false;
    QTest::newRow("too many attempts")
        << "TOO_MANY_ATTEMPTS_TRY_LATER : Try again later."
        << "Too many attempts. To protect your account, wait a few minutes before "
           "you try again, or reset your password."
        << false;
    QTest::newRow("user disabled") << "USER_DISABLED"
                                   << "This account has been disabled. Write to " + support
            + " and we'll help." << false;
    QTest::newRow("api key") << "API_KEY_INVALID"
                             << "Signing in isn't available right now. Try again later, or write to "
            + support + "." << false;
    QTest::newRow("token") << "INVALID_REFRESH_TOKEN"
                           << "Your session has ended. Sign in again to continue." << false;
    QTest::newRow("oob") << "EXPIRED_OOB_CODE"
                         << "This link has expired or was already used. Request a new one." << false;
    // The one row that expects a log entry: a code missing from the mapping falls back to the
    // generic sentence and is recorded.
    QTest::newRow("unmapped") << "SOMETHING_NEW" << generic << true;
}

void TestErrorMessages::authErrorMessage()
{
    QFETCH(QString, message);
    QFETCH(QString, sentence);
    QFETCH(bool, logged);
    LogCapture log;
    QCOMPARE(ErrorMessages::authErrorMessage(message), sentence);
    // The context is fixed text and does not include the unknown code.
    QCOMPARE(log.contexts(), logged ? QStringList { "Unmapped Firebase Auth error" } : QStringList());
}

// Unlike the auth table, all of these rows expect a log entry, including those with a specific
// sentence. The context is built from the HTTP status and the status name, with "-" in place of a
// missing name.
void TestErrorMessages::firestoreErrorMessage_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("logContext");
    QTest::newRow("no status") << 401 << "" << generic << "Firestore request failed (401 -)";
    QTest::newRow("permission")
        << 403 << "PERMISSION_DENIED"
        << "Kivo couldn't open your account data. Sign out and sign in again. If that "
           "doesn't help, write to "
            + support + "."
        << "Firestore request failed (403 PERMISSION_DENIED)";
    QTest::newRow("not found") << 404 << "NOT_FOUND"
                               << "Kivo couldn't find this item anymore. It may have been deleted on another "
                                  "device."
                               << "Firestore request failed (404 NOT_FOUND)";
    // The status name picks the sentence, not the HTTP number: this row and the next both use 400,
    // yet one reads as busy and the other as generic.
    QTest::newRow("exhausted") << 400 << "RESOURCE_EXHAUSTED" << busy
                               << "Firestore request failed (400 RESOURCE_EXHAUSTED)";
    QTest::newRow("other") << 400 << "INVALID_ARGUMENT" << generic
                           << "Firestore request failed (400 INVALID_ARGUMENT)";
}

void TestErrorMessages::firestoreErrorMessage()
{
    QFETCH(int, httpStatus);
    QFETCH(QString, status);
    QFETCH(QString, sentence);
    QFETCH(QString, logContext);
    LogCapture log;
    // A table cell cannot easily say "absent", so an empty string stands for it and is turned into
    // nullopt here. The third argument, "m", must not appear in the logged context.
    QCOMPARE(ErrorMessages::firestoreErrorMessage(
                 httpStatus, status.isEmpty() ? std::nullopt : std::optional(status), QStringLiteral("m")),
        sentence);
    QCOMPARE(log.contexts(), QStringList { logContext });
}

// One capture serves all the calls, so their order matters: the two that must stay silent come
// first and are checked before the two that log. NOT_FOUND keeps the server's message, while
// RESOURCE_EXHAUSTED replaces it with the busy sentence.
void TestErrorMessages::callableErrorMessage()
{
    LogCapture log;
    QCOMPARE(ErrorMessages::callableErrorMessage(QStringLiteral("NOT_FOUND"), "No such session."),
        std::optional<QString>("No such session."));
    QCOMPARE(ErrorMessages::callableErrorMessage(QStringLiteral("RESOURCE_EXHAUSTED"), "x"),
        std::optional<QString>(busy));
    QVERIFY(log.entries().isEmpty());
    // Having no result means the mapping offers no sentence, so a caller has to handle nullopt and
    // supply its own.
    QCOMPARE(ErrorMessages::callableErrorMessage(QStringLiteral("INTERNAL"), "x"), std::nullopt);
    QCOMPARE(ErrorMessages::callableErrorMessage(std::nullopt, "x"), std::nullopt);
    // Entries pile up in call order, with "-" for the missing status. The parentheses around the
    // list are needed because QCOMPARE is a macro and would take the comma between the braces as
    // an argument separator.
    QCOMPARE(
        log.contexts(), (QStringList { "Cloud Function failed (INTERNAL)", "Cloud Function failed (-)" }));
}

// The rows come in near pairs that mark the limits: blanks at the ends are ignored but a space
// inside is refused, and one character after the dot is too few while two are enough.
void TestErrorMessages::plausibleEmail_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("plausible");
    QTest::newRow("plain") << "ana@example.org" << true;
    QTest::newRow("spaces around") << "  ana@example.org \n" << true;
    QTest::newRow("one letter after dot") << "ana@example.o" << false;
    QTest::newRow("two letters after dot") << "ana@example.io" << true;
    QTest::newRow("empty local part") << "@example.org" << false;
    QTest::newRow("dot right after at") << "ana@.org" << false;
    QTest::newRow("no dot") << "ana@localhost" << false;
    QTest::newRow("two at signs") << "ana@b@example.org" << false;
    QTest::newRow("space inside") << "ana @example.org" << false;
    // Characters as the reader sees them, not UTF-16 units.
    QTest::newRow("one emoji after dot") << QStringLiteral("a@b.\U0001F600") << false;
    QTest::newRow("two emoji after dot") << QStringLiteral("a@b.\U0001F600\U0001F600") << true;
    QTest::newRow("one composed letter after dot") << QStringLiteral("a@b.\u00e9") << false;
    // Here even counting code points fails: the letter e and its combining accent are two code
    // points but one visible character. The row below has four code points, counts as two
    // characters and passes.
    QTest::newRow("one decomposed letter after dot") << QStringLiteral("a@b.e\u0301") << false;
    QTest::newRow("two decomposed letters after dot") << QStringLiteral("a@b.e\u0301e\u0301") << true;
}

void TestErrorMessages::plausibleEmail()
{
    QFETCH(QString, text);
    QFETCH(bool, plausible);
    QCOMPARE(ErrorMessages::isPlausibleEmail(text), plausible);
}

void TestErrorMessages::emailCaption()
{
    // Blank input gives no caption, so an untouched field shows no complaint. Only text that has
    // been entered but is incomplete earns one.
    QCOMPARE(ErrorMessages::emailValidationMessage("   "), std::nullopt);
    QCOMPARE(ErrorMessages::emailValidationMessage("ana@example.org"), std::nullopt);
    QCOMPARE(ErrorMessages::emailValidationMessage("ana@localhost"),
        std::optional<QString>("Enter a full email address, like name@example.com."));
}

void TestErrorMessages::connectivity_data()
{
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<bool>("connectivity");
    // A server that answers with status 500 still counts as a connectivity problem, although it
    // was reached.
    QTest::newRow("server unavailable") << failure(AppStateError::serverUnavailable(500)) << true;
    QTest::newRow("remote error") << failure(AppStateError::remoteError("x")) << false;
    QTest::newRow("time-out") << failure(NetworkError(NetworkError::Code::timedOut, "x")) << true;
    QTest::newRow("secure connection")
        << failure(NetworkError(NetworkError::Code::secureConnectionFailed, "x")) << true;
    // A failed secure connection counts as connectivity, but an untrusted certificate does not,
    // even though both are NetworkError values. The type alone therefore does not decide; the code
    // does.
    QTest::newRow("certificate") << failure(NetworkError(NetworkError::Code::serverCertificateUntrusted, "x"))
                                 << false;
    QTest::newRow("cancellation") << failure(CancellationError()) << false;
}

void TestErrorMessages::connectivity()
{
    QFETCH(std::exception_ptr, error);
    QFETCH(bool, connectivity);
    QCOMPARE(ErrorMessages::isConnectivityError(error), connectivity);
}

void TestErrorMessages::userCancellationMessage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cancellation");
    // Surrounding blanks, the line break and the capital letter must not prevent a match.
    QTest::newRow("word with blanks") << "  Cancelled \n" << true;
    QTest::newRow("american") << "canceled" << true;
    QTest::newRow("local authentication") << "Local authentication was canceled." << true;
    // Containing the word is not enough. A search for "cancelled" inside the text would match here
    // and make this row fail.
    QTest::newRow("unlocking sentence") << "Unlocking was cancelled." << false;
}

void TestErrorMessages::userCancellationMessage()
{
    QFETCH(QString, text);
    QFETCH(bool, cancellation);
    QCOMPARE(ErrorMessages::isUserCancellationMessage(text), cancellation);
}

// Checks that AppState applies the same distinction to its stored message: a bare "Cancelled" is
// reset to nullopt, while the full sentence that userMessage gives for a cancelled unlock stays.
void TestErrorMessages::clearCancellationMessage()
{
    TestDevice device;
    AppState state(device.environment());
    state.setErrorMessage(QStringLiteral("Cancelled"));
    state.clearCancellationMessage();
    QCOMPARE(state.errorMessage(), std::nullopt);
    state.setErrorMessage(QStringLiteral("Unlocking was cancelled."));
    state.clearCancellationMessage();
    QCOMPARE(state.errorMessage(), std::optional<QString>("Unlocking was cancelled."));
}

// The first argument of logError appears in clear and the second is replaced by "<private>".
// Personal details therefore belong in the second argument, never in the context.
void TestErrorMessages::logKeepsDetailsPrivate()
{
    LogCapture log;
    logError(QStringLiteral("Server error 503"), QStringLiteral("secret detail"));
    QCOMPARE(log.entries(), QStringList { "Server error 503: <private>" });
    // categoryName() returns a C string; wrapping it in a QByteArray compares the characters and
    // not the pointers.
    QCOMPARE(QByteArray(errorLogger().categoryName()),
        (KivoConfiguration::bundleIdentifier() + ".errors").toUtf8());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include that follows is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestErrorMessages)
#include "tst_errormessages.moc"
