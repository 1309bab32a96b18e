#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQuickWindow;

// What the observer reads of the window it sits in.
class ObservedWindow
{
public:
    virtual ~ObservedWindow();
    // Shown at all (not hidden or closed).
    virtual bool isShown() const = 0;
    virtual bool isMinimised() const = 0;
    // Mapped on the screen; an X11 window manager unmaps a window it iconifies,
    // and a compositor may report a fully covered window as unexposed.
    virtual bool isExposed() const = 0;
};

// The observer's logic, apart from the window system: tells its owner whether
// the window can be seen (the first evaluation always, later ones only when the
// answer changes) and each time the window becomes the active one.
class WindowActivityReporter
{
public:
    using VisibilityHandler = std::function<void(bool visible)>;
    using KeyHandler = std::function<void()>;

    void setHandlers(VisibilityHandler onVisibilityChange, KeyHandler onBecomeKey);

    // The window the observer now sits in; none when it left its window.
    // Reports at once (a missing window counts as hidden).
    void moveToWindow(const ObservedWindow *window);

    // Window events.
    void visibilityMayHaveChanged(); // shown, hidden, minimised, restored, exposed
    void windowClosed();
    void becameKey();

    // The observer goes away: always ends with a hidden report.
    void dismantle();

    std::optional<bool> lastReported() const { return m_lastReported; }

    static bool isVisible(const ObservedWindow &window);

private:
    void reportHidden();

    VisibilityHandler m_onVisibilityChange = [](bool) {};
    KeyHandler m_onBecomeKey = [] {};
    const ObservedWindow *m_window = nullptr;
    std::optional<bool> m_lastReported;
};

// Placed behind a window's content: `visibilityChange(visible)` reports whether
// the window can be seen, `becomeKey()` each time it becomes the active window
// (after any visibility report the activation causes).
//
// On Wayland the client learns neither minimising nor covering, so there the
// visibility follows showing, hiding and closing only.
class WindowActivityObserver : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit WindowActivityObserver(QQuickItem *parent = nullptr);
    ~WindowActivityObserver() override;

    const WindowActivityReporter &reporter() const { return m_reporter; }

signals:
    void visibilityChange(bool visible);
    void becomeKey();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    class QuickWindow;
    void attach(QQuickWindow *window);

    WindowActivityReporter m_reporter;
    std::unique_ptr<QuickWindow> m_window;
};
