#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

// The kit gallery: one scrolling page with every kit component in the states
// the screens use, on the application's appearance. The gallery tool shows it;
// tests load it to look at both appearances.
class KitGallery : public QObject
{
    Q_OBJECT

public:
    // Loads the page. The desktop services must exist already.
    explicit KitGallery(QObject *parent = nullptr);
    ~KitGallery() override;

    bool isLoaded() const { return m_window != nullptr; }
    QQuickWindow *window() const { return m_window; }
    QQmlApplicationEngine &engine() const { return *m_engine; }

    // Sizes the window to show the whole page (for a screenshot), lets it
    // settle, and grabs it.
    QImage grabWholePage();

private:
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};
