#include "Kivo/platform/AppearancePreference.h"
#include "Kivo/platform/LinuxPlatformAdapter.h"
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/qml/PasswordPromptPresenter.h"
#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/PamTestSupport.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(KivoPlugin)

namespace {
PasswordQuestionPtr question(
    const QString &reason, const QString &prompt = QStringLiteral("Password: "), bool echoes = false)
{
    return std::make_shared<PasswordQuestion>(reason, prompt, echoes);
}

void typeInto(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// What the person does in the window, one step at a time.
struct Step
{
    enum Kind
    {
        submit, // types `text` and presses OK
        cancel,
        submitThenCancel // presses Cancel while the answer is being checked
    } kind;
    QString text;
};

// A Repeater's items are children of the layout it fills, not its QObject
// children: found through the item tree.
QQuickItem *findShownItem(QQuickItem *root, const QString &name)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->isVisible() && child->objectName() == name)
            return child;
        if (QQuickItem *found = findShownItem(child, name))
            return found;
    }
    return nullptr;
}

// Leaves the window's picture, light and dark, for a person to look at.
void screenshot(QQuickWindow *window, DesktopServices &services, const QString &name)
{
    const QString folder = QStringLiteral(KIVO_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (const QString &look : { QStringLiteral("light"), QStringLiteral("dark") }) {
        services.preference()->setStoredText(look);
        // Only for the picture: let the colour transitions settle.
        QTest::qWait(300);
        window->grabWindow().save(folder + QStringLiteral("/passwordprompt-%1-%2.png").arg(name, look));
    }
    services.preference()->setStoredText(QStringLiteral("light"));
}

const QString ownerPassword = QStringLiteral("owner's password");
const QString refused = QStringLiteral("Kivo couldn't confirm it's you. Try again.");
} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QList<Step>)

// The one password window: questions in line, one at a time, and what the
// person typed going to the question it answers.
class TestPasswordPrompt : public QObject
{
    Q_OBJECT

private slots:
    void oneQuestionAtATime();
    void withdrawnQuestions();
    void messagesBelongToTheirQuestion();
    void aCheckKeepsItsWindow();
    void fieldLabel_data();
    void fieldLabel();
    void turningTheLockOn_data();
    void turningTheLockOn();
    void theWindowAnswersAndForgets();
};

void TestPasswordPrompt::oneQuestionAtATime()
{
    PasswordPromptPresenter presenter(nullptr);
    QObject field;
    presenter.setAnswerField(&field);
    const auto unlock = question(QStringLiteral("unlock your vault"));
    const auto exportKeys = question(QStringLiteral("export your setup keys"));
    presenter.ask(unlock);
    presenter.ask(exportKeys);
    QVERIFY(presenter.isAsking());
    QCOMPARE(presenter.title(), QStringLiteral("Kivo is trying to unlock your vault."));
    QCOMPARE(presenter.detail(),
        QStringLiteral("Enter the password you use to log in to this computer to allow this."));

    field.setProperty("text", QStringLiteral("hunter2 "));
    presenter.submit();
    QCOMPARE(unlock->outcome(), PasswordQuestion::Outcome::answered);
    QCOMPARE(unlock->waitForAnswer(), std::optional<QByteArray>("hunter2 "));
    QCOMPARE(field.property("text").toString(), QString());
    // The answer's check decides; the next question waits for it.
    QVERIFY(presenter.isChecking());
    QCOMPARE(presenter.title(), QStringLiteral("Kivo is trying to unlock your vault."));
    presenter.finish(unlock->check());
    QVERIFY(!presenter.isChecking());
    QCOMPARE(presenter.title(), QStringLiteral("Kivo is trying to export your setup keys."));

    presenter.cancel();
    QCOMPARE(exportKeys->outcome(), PasswordQuestion::Outcome::cancelled);
    QVERIFY(!presenter.isAsking());
    field.setProperty("text", QStringLiteral("late"));
    presenter.submit();
    QCOMPARE(field.property("text").toString(), QString());
    presenter.cancel();
}

// The window stays with a check: while the answer is checked, when the answer
// is refused and asked for again (saying so), until the check ends. Cancel
// while checking gives up on the whole check.
void TestPasswordPrompt::aCheckKeepsItsWindow()
{
    PasswordPromptPresenter presenter(nullptr);
    QObject field;
    presenter.setAnswerField(&field);
    const auto check = std::make_shared<PasswordCheck>();
    const auto first = std::make_shared<PasswordQuestion>(
        QStringLiteral("turn on the lock for Kivo"), QStringLiteral("Password: "), false, check);
    const auto other = question(QStringLiteral("export your setup keys"));
    presenter.ask(first);
    presenter.ask(other);
    field.setProperty("text", QStringLiteral("guess"));
    presenter.submit();
    QVERIFY(presenter.isAsking());
    QVERIFY(presenter.isChecking());
    QVERIFY(presenter.messages().isEmpty());

    const auto again = std::make_shared<PasswordQuestion>(
        QStringLiteral("turn on the lock for Kivo"), QStringLiteral("Password: "), false, check, true);
    presenter.ask(again);
    QVERIFY(!presenter.isChecking());
    QCOMPARE(presenter.title(), QStringLiteral("Kivo is trying to turn on the lock for Kivo."));
    QCOMPARE(presenter.messages(), QStringList { refused });
    presenter.showMessage(QStringLiteral("1 failed login"), PasswordPrompt::MessageKind::error);
    QCOMPARE(presenter.messages(), (QStringList { refused, QStringLiteral("1 failed login") }));

    field.setProperty("text", QStringLiteral("another guess"));
    presenter.submit();
    QVERIFY(presenter.isChecking());
    presenter.cancel();
    QVERIFY(check->isCancelled());
    QCOMPARE(again->outcome(), PasswordQuestion::Outcome::answered);
    QCOMPARE(presenter.title(), QStringLiteral("Kivo is trying to export your setup keys."));
    QVERIFY(presenter.messages().isEmpty());
    // The verdict of the check given up on comes late and changes nothing here.
    presenter.finish(check);
    QCOMPARE(presenter.title(), QStringLiteral("Kivo is trying to export your setup keys."));
    QVERIFY(!presenter.isChecking());
}

void TestPasswordPrompt::withdrawnQuestions()
{
    PasswordPromptPresenter presenter(nullptr);
    QObject field;
    presenter.setAnswerField(&field);
    const auto first = question(QStringLiteral("unlock your vault"));
    const auto second = question(QStringLiteral("turn on the lock for Kivo"));
    const auto third = question(QStringLiteral("export your setup keys"));
    presenter.ask(first);
    presenter.ask(second);
    presenter.ask(third);
    // A waiting question leaves the line; the one shown gives way to the next.
    presenter.withdraw(second);
    presenter.withdraw(first);
    QCOMPARE(presenter.title(), QStringLiteral("Kivo is trying to export your setup keys."));
    // One settled elsewhere while waiting is skipped.
    const auto settled = question(QStringLiteral("unlock your vault"));
    presenter.ask(settled);
    settled->withdraw();
    field.setProperty("text", QStringLiteral("pw"));
    presenter.submit();
    presenter.finish(third->check());
    QVERIFY(!presenter.isAsking());
    QCOMPARE(second->outcome(), PasswordQuestion::Outcome::pending);
}

void TestPasswordPrompt::messagesBelongToTheirQuestion()
{
    PasswordPromptPresenter presenter(nullptr);
    presenter.showMessage(
        QStringLiteral("Your password will expire in 3 days"), PasswordPrompt::MessageKind::information);
    presenter.ask(question(QStringLiteral("unlock your vault")));
    QCOMPARE(presenter.messages(), QStringList { QStringLiteral("Your password will expire in 3 days") });
    presenter.cancel();
    QVERIFY(presenter.messages().isEmpty());
}

void TestPasswordPrompt::fieldLabel_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("label");
    QTest::newRow("PAM's usual") << "Password: "
                                 << "Password";
    QTest::newRow("another wording") << "Passwort:"
                                     << "Passwort";
    QTest::newRow("nothing said") << ""
                                  << "Password";
    QTest::newRow("a question") << "One-time code?"
                                << "One-time code?";
}

void TestPasswordPrompt::fieldLabel()
{
    QFETCH(QString, prompt);
    QFETCH(QString, label);
    PasswordPromptPresenter presenter(nullptr);
    presenter.ask(question(QStringLiteral("unlock your vault"), prompt));
    QCOMPARE(presenter.fieldLabel(), label);
}

void TestPasswordPrompt::turningTheLockOn_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<bool>("turnedOn");
    QTest::addColumn<QString>("errorMessage");

    const Step wrong { Step::submit, QStringLiteral("my Kivo account password") };
    const Step right { Step::submit, ownerPassword };
    const Step cancel { Step::cancel, {} };
    QTest::newRow("wrong then right") << QList<Step> { wrong, right } << true << QString();
    QTest::newRow("three wrong") << QList<Step> { wrong, wrong, wrong } << false << refused;
    QTest::newRow("cancel") << QList<Step> { cancel } << false << QString();
    QTest::newRow("wrong then cancel") << QList<Step> { wrong, cancel } << false << QString();
    QTest::newRow("cancel while the right one is checked")
        << QList<Step> { { Step::submitThenCancel, ownerPassword } } << false << QString();
}

// Turning the lock on through the application's own adapter over PAM: the
// window asks again after a refused password, saying why, up to three tries;
// only the end of the check reaches the state's messages.
void TestPasswordPrompt::turningTheLockOn()
{
    QFETCH(QList<Step>, steps);
    QFETCH(bool, turnedOn);
    QFETCH(QString, errorMessage);

    PamServiceDirectory services;
    services.writePasswordCheck(QStringLiteral("kivo-lock"), ownerPassword.toUtf8());
    auto adapter = std::make_shared<LinuxPlatformAdapter>(
        services.configuration(QStringLiteral("kivo-lock")), [] { return AccountPasswordStatus::usable; });
    PasswordPromptPresenter presenter(nullptr);
    QObject field;
    presenter.setAnswerField(&field);
    adapter->setPasswordPrompt(&presenter);
    TestDevice device;
    AppStateEnvironment environment = device.environment();
    environment.platform = adapter;
    AppState state(environment);
    state.setPhase(AppState::Phase::vaultReady);

    auto task = AsyncTask::spawn(
        [&state]() -> QCoro::Task<void> { co_await state.setLocalVaultProtectionEnabled(true); });
    for (qsizetype index = 0; index < steps.size(); ++index) {
        QTRY_VERIFY(presenter.isAsking() && !presenter.isChecking());
        QCOMPARE(presenter.title(), QStringLiteral("Kivo is trying to turn on the lock for Kivo."));
        QCOMPARE(presenter.messages(), index == 0 ? QStringList() : QStringList { refused });
        QCOMPARE(state.errorMessage(), std::nullopt);
        QVERIFY(!state.isLocalVaultProtectionEnabled());
        const Step &step = steps.at(index);
        if (step.kind == Step::cancel) {
            presenter.cancel();
            continue;
        }
        // Typed afresh: the presenter overwrites what the field held.
        field.setProperty("text", QString(step.text.constData(), step.text.size()));
        presenter.submit();
        QVERIFY(presenter.isAsking());
        QVERIFY(presenter.isChecking());
        if (step.kind == Step::submitThenCancel)
            presenter.cancel();
    }
    QTRY_VERIFY(task->isFinished());
    QVERIFY(!presenter.isAsking());
    QVERIFY(presenter.messages().isEmpty());
    QCOMPARE(state.isLocalVaultProtectionEnabled(), turnedOn);
    QCOMPARE(state.errorMessage().value_or(QString()), errorMessage);
    adapter->setPasswordPrompt(nullptr);
}

// The window opens for a question, masks the typing, hands the answer over on
// Return and keeps none of it: the storage the field typed into is
// overwritten. It shows that it checks, asks again after a refused answer, and
// Escape cancels the next question.
void TestPasswordPrompt::theWindowAnswersAndForgets()
{
    QTemporaryDir scratch;
    DesktopServices::Parts parts;
    parts.settings = std::make_shared<QSettings>(scratch.filePath("kivo.ini"), QSettings::IniFormat);
    DesktopServices services(parts);
    PasswordPromptPresenter presenter(nullptr);
    PasswordPromptPresenter::setInstance(&presenter);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(
        "import Kivo\nPasswordPromptWindow {}", QUrl(QStringLiteral("qrc:/tst_passwordprompt.qml")));
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    QVERIFY(window);
    QVERIFY(!window->isVisible());

    const auto unlock = question(QStringLiteral("unlock your vault"));
    presenter.ask(unlock);
    QVERIFY(window->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *field = window->findChild<QQuickItem *>(QStringLiteral("passwordField"));
    auto *submitButton = window->findChild<QQuickItem *>(QStringLiteral("passwordSubmitButton"));
    QVERIFY(field && submitButton);
    QCOMPARE(field->property("echoMode").toInt(), 2); // TextInput.Password
    window->requestActivate();
    field->forceActiveFocus();
    typeInto(window, QStringLiteral("s3cret"));
    // Shares the field's storage, as any copy the code could reach would.
    const QString typed = field->property("text").toString();
    QCOMPARE(typed, QStringLiteral("s3cret"));
    QTest::keyClick(window, Qt::Key_Return);
    QCOMPARE(unlock->outcome(), PasswordQuestion::Outcome::answered);
    QCOMPARE(unlock->waitForAnswer(), std::optional<QByteArray>("s3cret"));
    QCOMPARE(field->property("text").toString(), QString());
    QCOMPARE(typed, QString(6, QChar()));

    // Checking: the window stays, its field and OK wait.
    QVERIFY(window->isVisible());
    QVERIFY(!field->isEnabled());
    QVERIFY(!submitButton->isEnabled());
    QVERIFY(findShownItem(window->contentItem(), QStringLiteral("passwordCheckingSpinner")));
    QVERIFY(findShownItem(window->contentItem(), QStringLiteral("passwordCheckingText")));
    screenshot(window, services, QStringLiteral("checking"));
    // Refused: asked again, saying so.
    presenter.ask(std::make_shared<PasswordQuestion>(
        QStringLiteral("unlock your vault"), QStringLiteral("Password: "), false, unlock->check(), true));
    QVERIFY(field->isEnabled());
    QTRY_VERIFY(field->hasActiveFocus());
    QVERIFY(!findShownItem(window->contentItem(), QStringLiteral("passwordCheckingText")));
    // Tall enough for the message: the buttons stay inside.
    QTRY_VERIFY(submitButton->mapToScene(QPointF(0, submitButton->height())).y() <= window->height());
    QQuickItem *message = findShownItem(window->contentItem(), QStringLiteral("passwordPromptMessage"));
    QVERIFY(message);
    QCOMPARE(message->property("text").toString(), refused);
    screenshot(window, services, QStringLiteral("refused"));
    typeInto(window, QStringLiteral("s3cret2"));
    QTest::keyClick(window, Qt::Key_Return);
    QVERIFY(window->isVisible());
    presenter.finish(unlock->check());
    QVERIFY(!window->isVisible());

    const auto again = question(QStringLiteral("unlock your vault"));
    presenter.ask(again);
    QVERIFY(window->isVisible());
    field->forceActiveFocus();
    typeInto(window, QStringLiteral("half"));
    QTest::keyClick(window, Qt::Key_Escape);
    QCOMPARE(again->outcome(), PasswordQuestion::Outcome::cancelled);
    QCOMPARE(field->property("text").toString(), QString());
    PasswordPromptPresenter::setInstance(nullptr);
}

QTEST_MAIN(TestPasswordPrompt)
#include "tst_passwordprompt.moc"
