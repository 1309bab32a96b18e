#include "Kivo/qml/PasswordPromptPresenter.h"

#include "Kivo/platform/SecretMemory.h"
#include "Kivo/state/PlatformWording.h"

#include <QGuiApplication>
#include <QQmlEngine>

namespace {
QPointer<PasswordPromptPresenter> instance;

// The field's text as UTF-8, read in C++ so that no script holds a copy. The
// string read here shares the field's storage: the field lets go of it first
// (and of its undo steps), then the storage is overwritten.
QByteArray takeText(QObject *field)
{
    if (!field)
        return {};
    QString text = field->property("text").toString();
    QByteArray utf8 = text.toUtf8();
    field->setProperty("text", QString());
    SecretMemory::overwrite(text);
    return utf8;
}
} // namespace

PasswordPromptPresenter::PasswordPromptPresenter(QObject *parent)
    : QObject(parent)
{ }

PasswordPromptPresenter::~PasswordPromptPresenter()
{
    // Nobody is left to answer: the checks waiting on us end as abandoned.
    if (m_current)
        m_current->withdraw();
    for (const PasswordQuestionPtr &question : m_waiting)
        question->withdraw();
}

void PasswordPromptPresenter::setInstance(PasswordPromptPresenter *presenter)
{
    instance = presenter;
}

PasswordPromptPresenter *PasswordPromptPresenter::create(QQmlEngine *, QJSEngine *)
{
    Q_ASSERT_X(instance, "PasswordPromptPresenter", "setInstance() before loading QML");
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    return instance;
}

void PasswordPromptPresenter::ask(PasswordQuestionPtr question)
{
    if (!question)
        return;
    if (m_current && question->check() == m_current->check()) {
        // The check goes on in the window it started in: after a refused
        // answer, or with a second question of the system's.
        if (question->outcome() != PasswordQuestion::Outcome::pending)
            return;
        m_current = std::move(question);
        m_isChecking = false;
        emit questionChanged();
        emit messagesChanged();
        return;
    }
    m_waiting.push_back(std::move(question));
    if (!m_current)
        showNext();
}

void PasswordPromptPresenter::withdraw(const PasswordQuestionPtr &question)
{
    if (question == m_current) {
        finishCurrent();
        return;
    }
    std::erase(m_waiting, question);
}

void PasswordPromptPresenter::showMessage(const QString &text, MessageKind)
{
    m_systemMessages << text;
    emit messagesChanged();
}

void PasswordPromptPresenter::finish(const PasswordCheckPtr &check)
{
    std::erase_if(m_waiting, [&](const PasswordQuestionPtr &question) { return question->check() == check; });
    if (m_current && m_current->check() == check)
        finishCurrent();
    else if (!m_current)
        clearSystemMessages(); // told while nothing was asked
}

QStringList PasswordPromptPresenter::messages() const
{
    QStringList messages;
    if (m_current && m_current->followsFailedTry())
        messages << PlatformWording::localAuthenticationFailed();
    return messages + m_systemMessages;
}

QString PasswordPromptPresenter::title() const
{
    if (!m_current)
        return {};
    return tr("Kivo is trying to %1.").arg(m_current->reason());
}

QString PasswordPromptPresenter::detail() const
{
    return PlatformWording::passwordPromptDetail();
}

QString PasswordPromptPresenter::fieldLabel() const
{
    if (!m_current)
        return {};
    QString label = m_current->promptText().trimmed();
    if (label.endsWith(u':'))
        label.chop(1);
    return label.isEmpty() ? tr("Password") : label;
}

void PasswordPromptPresenter::submit()
{
    QByteArray answer = takeText(m_answerField);
    if (!m_current || m_isChecking) {
        SecretMemory::overwrite(answer);
        return;
    }
    m_isChecking = true;
    // The system's notices so far were about this answer's question.
    m_systemMessages.clear();
    m_current->answerUtf8(std::move(answer));
    emit questionChanged();
    emit messagesChanged();
}

void PasswordPromptPresenter::cancel()
{
    forgetTypedText();
    if (!m_current)
        return;
    if (m_isChecking)
        m_current->check()->cancel();
    else
        m_current->cancel();
    finishCurrent();
}

// The Kivo window the user is looking at (main, settings or the panel). A
// Wayland compositor may show a window without giving it the focus (Qt 6.4
// cannot pass on an activation token), so without a focused one the prompt
// opens over a shown window, the main one first; with none shown, centred.
QWindow *PasswordPromptPresenter::windowToOpenOver() const
{
    QWindow *focus = QGuiApplication::focusWindow();
    if (focus && focus != m_promptWindow)
        return focus;
    QWindow *shown = nullptr;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window == m_promptWindow || !window->isVisible() || (window->windowStates() & Qt::WindowMinimized)
            || (window->type() != Qt::Window && window->type() != Qt::Dialog))
            continue;
        if (window->objectName() == QLatin1String("mainWindow"))
            return window;
        if (!shown)
            shown = window;
    }
    return shown;
}

// The system's messages belong to the check they came with.
void PasswordPromptPresenter::finishCurrent()
{
    m_current.reset();
    m_isChecking = false;
    m_systemMessages.clear();
    forgetTypedText();
    showNext();
}

void PasswordPromptPresenter::clearSystemMessages()
{
    if (m_systemMessages.isEmpty())
        return;
    m_systemMessages.clear();
    emit messagesChanged();
}

void PasswordPromptPresenter::forgetTypedText()
{
    QByteArray typed = takeText(m_answerField);
    SecretMemory::overwrite(typed);
}

void PasswordPromptPresenter::showNext()
{
    while (!m_waiting.empty() && !m_current) {
        PasswordQuestionPtr next = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (next->outcome() == PasswordQuestion::Outcome::pending)
            m_current = std::move(next);
    }
    if (m_current) {
        QWindow *parent = windowToOpenOver();
        if (parent != m_parentWindow) {
            m_parentWindow = parent;
            emit parentWindowChanged();
        }
    }
    emit questionChanged();
    emit messagesChanged();
}
