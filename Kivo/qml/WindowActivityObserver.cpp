#include "Kivo/qml/WindowActivityObserver.h"

#include <QEvent>
#include <QQuickWindow>

ObservedWindow::~ObservedWindow() = default;

void WindowActivityReporter::setHandlers(VisibilityHandler onVisibilityChange, KeyHandler onBecomeKey)
{
    m_onVisibilityChange = std::move(onVisibilityChange);
    m_onBecomeKey = std::move(onBecomeKey);
}

bool WindowActivityReporter::isVisible(const ObservedWindow &window)
{
    return window.isShown() && !window.isMinimised() && window.isExposed();
}

void WindowActivityReporter::moveToWindow(const ObservedWindow *window)
{
    m_window = window;
    visibilityMayHaveChanged();
}

void WindowActivityReporter::visibilityMayHaveChanged()
{
    if (!m_window) {
        reportHidden();
        return;
    }
    const bool visible = isVisible(*m_window);
    if (m_lastReported == visible)
        return;
    m_lastReported = visible;
    m_onVisibilityChange(visible);
}

void WindowActivityReporter::windowClosed()
{
    reportHidden();
}

void WindowActivityReporter::becameKey()
{
    // The owner hears that the window can be seen before it hears of the activation.
    visibilityMayHaveChanged();
    m_onBecomeKey();
}

void WindowActivityReporter::dismantle()
{
    m_window = nullptr;
    m_onVisibilityChange(false);
}

void WindowActivityReporter::reportHidden()
{
    if (m_lastReported == false)
        return;
    m_lastReported = false;
    m_onVisibilityChange(false);
}

// The item's QQuickWindow as the reporter sees it. Qt has no signal for
// exposure or closing, so an event filter picks those up; the filter sees them
// before the window acts on them, so the evaluation is queued to after.
class WindowActivityObserver::QuickWindow : public QObject, public ObservedWindow
{
public:
    QuickWindow(QQuickWindow *window, WindowActivityReporter &reporter)
        : m_window(window)
        , m_reporter(reporter)
    {
        window->installEventFilter(this);
        connect(window, &QWindow::visibleChanged, this, [this] { m_reporter.visibilityMayHaveChanged(); });
        connect(
            window, &QWindow::windowStateChanged, this, [this] { m_reporter.visibilityMayHaveChanged(); });
        connect(window, &QWindow::activeChanged, this, [this] {
            if (m_window && m_window->isActive())
                m_reporter.becameKey();
        });
    }
    ~QuickWindow() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

    bool isShown() const override { return m_window && m_window->isVisible(); }
    bool isMinimised() const override { return m_window && (m_window->windowStates() & Qt::WindowMinimized); }
    bool isExposed() const override { return m_window && m_window->isExposed(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window) {
            if (event->type() == QEvent::Expose)
                QMetaObject::invokeMethod(
                    this, [this] { m_reporter.visibilityMayHaveChanged(); }, Qt::QueuedConnection);
            else if (event->type() == QEvent::Close)
                m_reporter.windowClosed();
        }
        return false;
    }

private:
    QPointer<QQuickWindow> m_window;
    WindowActivityReporter &m_reporter;
};

WindowActivityObserver::WindowActivityObserver(QQuickItem *parent)
    : QQuickItem(parent)
{
    m_reporter.setHandlers(
        [this](bool visible) { emit visibilityChange(visible); }, [this] { emit becomeKey(); });
}

// A Loader that discards the content takes the item out of its window first,
// which reports it hidden; the destructor itself reaches no QML.
WindowActivityObserver::~WindowActivityObserver() = default;

void WindowActivityObserver::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange)
        attach(value.window);
}

void WindowActivityObserver::attach(QQuickWindow *window)
{
    m_window.reset();
    if (window)
        m_window = std::make_unique<QuickWindow>(window, m_reporter);
    m_reporter.moveToWindow(m_window.get());
}
