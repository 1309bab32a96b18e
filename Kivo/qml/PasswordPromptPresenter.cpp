#include "Kivo/qml/PasswordPromptPresenter.h"

#include <QGuiApplication>
#include <QQmlEngine>

namespace {
QPointer<PasswordPromptPresenter> instance;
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
    m_messages << text;
    emit messagesChanged();
}

QString PasswordPromptPresenter::title() const
{
    if (!m_current)
        return {};
    return tr("Kivo is trying to %1.").arg(m_current->reason());
}

QString PasswordPromptPresenter::detail() const
{
    return tr("Enter your password to allow this.");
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

void PasswordPromptPresenter::submit(const QString &answer)
{
    if (!m_current)
        return;
    m_current->answer(answer);
    finishCurrent();
}

void PasswordPromptPresenter::cancel()
{
    if (!m_current)
        return;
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

// The system's messages belong to the question they came with.
void PasswordPromptPresenter::finishCurrent()
{
    m_current.reset();
    if (!m_messages.isEmpty()) {
        m_messages.clear();
        emit messagesChanged();
    }
    showNext();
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
}
