#include "Kivo/platform/X11CaptureTool.h"

#include "Kivo/async/BackgroundWork.h"
#include "Kivo/async/Suspension.h"
#include "Kivo/platform/QRImportError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace {

constexpr int killWaitMs = 2000;

struct ToolExit
{
    int code = 0;
    QProcess::ExitStatus status = QProcess::NormalExit;
};

QString privateFolderBase()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QDir::tempPath();
}

// One run of the tool: its process and its private folder. Whoever ends
// first (the tool, the task's cancellation, the application quitting) leaves
// nothing behind.
class CaptureToolRun : public QObject
{
public:
    CaptureToolRun()
        : m_folder(privateFolderBase() + QStringLiteral("/kivo-capture-XXXXXX"))
    {
        running().insert(this);
    }
    ~CaptureToolRun() override
    {
        running().remove(this);
        abandon();
    }

    static QSet<CaptureToolRun *> &running()
    {
        static QSet<CaptureToolRun *> runs;
        return runs;
    }

    bool hasPrivateFolder()
    {
        return m_folder.isValid()
            && QFile::setPermissions(m_folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString filePath() const
    {
        return m_folder.filePath(QStringLiteral("kivo-qr-%1.png")
                                     .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    }

    Suspension<ToolExit>::Ptr start(const QString &program, const QStringList &arguments)
    {
        auto exited = Suspension<ToolExit>::create();
        m_process = std::make_unique<QProcess>();
        m_process->setStandardInputFile(QProcess::nullDevice());
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(
            m_process.get(), &QProcess::finished, this, [exited](int code, QProcess::ExitStatus status) {
                exited->resolve(ToolExit { code, status });
            });
        QObject::connect(
            m_process.get(), &QProcess::errorOccurred, this, [exited, program](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    exited->fail(std::make_exception_ptr(
                        ScreenCaptureError("could not start " + program.toStdString())));
            });
        QPointer<QProcess> process = m_process.get();
        exited->setCancelReaction([process] {
            if (process)
                process->kill();
        });
        m_process->start(program, arguments);
        return exited;
    }

    void abandon()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(killWaitMs);
        }
        m_folder.remove();
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_process;
};

// Reads the tool's picture; a missing, odd or unreadable file gives no image.
QImage readCapture(const QString &path)
{
    const QFileInfo file(path);
    if (file.isSymLink() || !file.isFile())
        return {};
    return QImage(path);
}

} // namespace

X11CaptureTool::X11CaptureTool(QString program, QStringList options)
    : m_program(std::move(program))
    , m_options(std::move(options))
{ }

std::optional<X11CaptureTool> X11CaptureTool::find()
{
    const QString maim = QStandardPaths::findExecutable(QStringLiteral("maim"));
    if (!maim.isEmpty())
        return X11CaptureTool(maim, { QStringLiteral("--select"), QStringLiteral("--hidecursor") });
    const QString scrot = QStandardPaths::findExecutable(QStringLiteral("scrot"));
    if (!scrot.isEmpty())
        return X11CaptureTool(scrot, { QStringLiteral("--select"), QStringLiteral("--silent") });
    return std::nullopt;
}

QCoro::Task<void> X11CaptureTool::ensureAvailable()
{
    if (!QFileInfo(m_program).isExecutable())
        throw QRImportError::captureUnavailable(true);
    co_return;
}

QCoro::Task<QImage> X11CaptureTool::captureSelection()
{
    auto run = std::make_shared<CaptureToolRun>();
    if (!run->hasPrivateFolder())
        throw ScreenCaptureError("no private folder for the capture");
    if (auto *application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, run.get(), &CaptureToolRun::abandon);
    }
    const QString path = run->filePath();
    const auto exited = run->start(m_program, m_options + QStringList { path });
    const ToolExit exit = co_await *exited;
    if (exit.status != QProcess::NormalExit || exit.code != 0)
        throw QRImportError(QRImportError::Code::cancelled);

    auto read = [path] { return readCapture(path); };
    const QImage image = co_await runInBackground(std::move(read));
    if (image.isNull())
        throw QRImportError(QRImportError::Code::captureFailed);
    co_return image;
}

void X11CaptureTool::abandonRunningCaptures()
{
    for (CaptureToolRun *run : CaptureToolRun::running())
        run->abandon();
}
