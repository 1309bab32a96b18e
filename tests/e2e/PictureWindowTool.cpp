// kivo-e2e-picture-window PNG X Y: shows a picture on the display at X, Y (in
// screen pixels, outside the window manager's placement and above the other
// windows), as a web page or another application would show a setup code.
// It prints "shown" once the picture is on the screen and ends when its
// standard input closes.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

class PictureWindow : public QRasterWindow
{
public:
    explicit PictureWindow(QImage picture)
        : m_picture(std::move(picture))
    {
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        resize(m_picture.size());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).drawImage(0, 0, m_picture);
        if (!m_said) {
            m_said = true;
            // After this paint reaches the display.
            QTimer::singleShot(0, this, [] {
                std::printf("shown\n");
                std::fflush(stdout);
            });
        }
    }

private:
    QImage m_picture;
    bool m_said = false;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 4)
        return 2;
    const QImage picture(arguments.at(1));
    if (picture.isNull())
        return 2;
    PictureWindow window(picture);
    window.setPosition(arguments.at(2).toInt(), arguments.at(3).toInt());
    window.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            application.quit();
    });
    return application.exec();
}
