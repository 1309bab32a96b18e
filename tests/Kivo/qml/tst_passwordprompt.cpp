#include "Kivo/qml/DesktopServices.h"
#include "Kivo/qml/PasswordPromptPresenter.h"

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
} // namespace

// The one password window: questions in line, one at a time, and what the
// person typed going to the question it answers.
class TestPasswordPrompt : public QObject
{
    Q_OBJECT

private slots:
    void oneQuestionAtATime();
    void withdrawnQuestions();
    void messagesBelongToTheirQuestion();
    void fieldLabel_data();
    void fieldLabel();
    void theWindowAnswersAndForgets();
};

void TestPasswordPrompt::oneQuestionAtATime()
{
    PasswordPromptPresenter presenter(nullptr);
    const auto unlock = question(QStringLiteral("unlock your vault"));
    const auto exportKeys = question(QStringLiteral("export your setup keys"));
    presenter.ask(unlock);
    presenter.ask(exportKeys);
    QVERIFY(presenter.isAsking());
    QCOMPARE(presenter.title(), QStringLiteral("Kivo is trying to unlock your vault."));
    QCOMPARE(presenter.detail(), QStringLiteral("Enter your password to allow this."));

    presenter.submit(QStringLiteral("hunter2 "));
    QCOMPARE(unlock->outcome(), PasswordQuestion::Outcome::answered);
    QCOMPARE(unlock->waitForAnswer(), std::optional<QByteArray>("hunter2 "));
    QCOMPARE(presenter.title(), QStringLiteral("Kivo is trying to export your setup keys."));

    presenter.cancel();
    QCOMPARE(exportKeys->outcome(), PasswordQuestion::Outcome::cancelled);
    QVERIFY(!presenter.isAsking());
    presenter.submit(QStringLiteral("late"));
    presenter.cancel();
}

void TestPasswordPrompt::withdrawnQuestions()
{
    PasswordPromptPresenter presenter(nullptr);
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
    presenter.submit(QStringLiteral("pw"));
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

// The window opens for a question, masks the typing, hands the answer over on
// Return and keeps none of it; Escape cancels the next one.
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
    QVERIFY(field);
    QCOMPARE(field->property("echoMode").toInt(), 2); // TextInput.Password
    window->requestActivate();
    field->forceActiveFocus();
    typeInto(window, QStringLiteral("s3cret"));
    QTest::keyClick(window, Qt::Key_Return);
    QCOMPARE(unlock->outcome(), PasswordQuestion::Outcome::answered);
    QCOMPARE(unlock->waitForAnswer(), std::optional<QByteArray>("s3cret"));
    QCOMPARE(field->property("text").toString(), QString());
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
