/*
 * Lists the state's entries with their setup links and exports them by clipboard or file. The rows
 * are a snapshot that rebuild replaces whenever the state's providers change, and every export
 * text is built from that snapshot. Both copy actions end in markCopied, which sets the mark and
 * starts the task that clears it. Saving runs from a non-blocking dialog to writeTo, which reports
 * its result through the save message.
 */
#include "Kivo/qml/export/ExportKeysModel.h"

#include "Kivo/platform/ConcealedClipboard.h"
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/qml/KivoClipboard.h"
#include "Kivo/qml/export/ExportText.h"
#include "Kivo/qml/kit/ProviderPresentation.h"
#include "Kivo/state/AppState.h"

#include "core/KivoClock.h"

#include <QDir>
#include <QFileDialog>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWindow>

ExportKeysModel::ExportKeysModel(QObject *parent)
    : ExportKeysModel(AppStateForeign::instance(),
        DesktopServices::current() ? DesktopServices::current()->copier() : nullptr, parent)
{ }

ExportKeysModel::ExportKeysModel(AppState *state, ConcealedCopier *copier, QObject *parent)
    : QAbstractListModel(parent)
    , m_state(state)
    , m_copier(copier)
{
    if (state)
        connect(state, &AppState::providersChanged, this, &ExportKeysModel::rebuild);
    // Fills the list at once, since the signal only reports later changes. Without a state the
    // list stays empty.
    rebuild();
}

ExportKeysModel::~ExportKeysModel()
{
    // No mark is reset after the sheet is gone.
    if (m_resetTask)
        m_resetTask->cancel();
    // Nor does a save dialog outlive it.
    if (m_dialog)
        m_dialog->deleteLater();
}

int ExportKeysModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant ExportKeysModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Provider &provider = m_providers.at(index.row());
    switch (role) {
    case EntryIdRole:
        return provider.id;
    case Qt::DisplayRole:
    case TitleRole:
        // The issuer is the title when there is one, with the name below it. Without an issuer the
        // name moves up and the subtitle stays empty, so it is not shown twice.
        return provider.issuer.isEmpty() ? provider.name : provider.issuer;
    case SubtitleRole:
        return provider.issuer.isEmpty() ? QString() : provider.name;
    case IsHiddenHereRole:
        // Passes this one entry through the platform's visibility filter; an empty result means
        // the entry is hidden here.
        return m_state && m_state->platform().visibleProviders({ provider }).isEmpty();
    case LinkRole:
        return provider.otpauthURI();
    case SymbolNameRole:
        return ProviderPresentation::symbolName(provider);
    case AccentColorRole:
        return ProviderPresentation::accentColor(provider);
    case IsCopiedRole:
        // Matched by id and not by row, so the mark stays on its entry when a rebuild moves it.
        return m_copiedProviderID && *m_copiedProviderID == provider.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> ExportKeysModel::roleNames() const
{
    return {
        { EntryIdRole, "entryId" },
        { TitleRole, "title" },
        { SubtitleRole, "subtitle" },
        { IsHiddenHereRole, "isHiddenHere" },
        { LinkRole, "link" },
        { SymbolNameRole, "symbolName" },
        { AccentColorRole, "accentColor" },
        { IsCopiedRole, "isCopied" },
    };
}

QString ExportKeysModel::countText() const
{
    return QString::number(count()) + (count() == 1 ? QStringLiteral(" entry") : QStringLiteral(" entries"));
}

void ExportKeysModel::rebuild()
{
    // Taken before the reset, so countChanged goes out only when the number differs, and only
    // after the model is consistent again.
    const int oldCount = count();
    beginResetModel();
    m_providers = m_state ? m_state->providers() : QList<Provider>();
    endResetModel();
    if (oldCount != count())
        emit countChanged();
}

QString ExportKeysModel::exportTextNow() const
{
    return ExportText::build(m_providers, KivoClock::localNow());
}

void ExportKeysModel::copyAll()
{
    if (m_copier)
        m_copier->copy(exportTextNow(), KivoClipboard::secretSeconds);
    markCopied(std::nullopt);
}

void ExportKeysModel::copyLink(int row)
{
    if (row < 0 || row >= count())
        return;
    // A copy, not a reference into the list, so the id used after the clipboard call does not
    // depend on m_providers staying the same.
    const Provider provider = m_providers.at(row);
    if (m_copier)
        m_copier->copy(provider.otpauthURI(), KivoClipboard::secretSeconds);
    markCopied(provider.id);
}

void ExportKeysModel::markCopied(const std::optional<QString> &providerID)
{
    m_copiedProviderID = providerID;
    // No id means that everything was copied, so "Copy All" and a single link's mark exclude each
    // other.
    m_copiedAll = !providerID;
    emit copiedChanged();
    // Covers every row, because the mark may have left one row as it reached another. An empty
    // list has no valid index range to report.
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), { IsCopiedRole });

    // Restarts the 2 s. With one copy at 0 s and another at 1.5 s, the first task is cancelled and
    // the new mark lasts until 3.5 s; otherwise the first task would clear it at 2 s.
    if (m_resetTask)
        m_resetTask->cancel();
    // The wait needs the state's sleeper, so without a state no reset is scheduled.
    if (!m_state)
        return;
    QPointer<ExportKeysModel> self(this);
    QPointer<AppState> state(m_state);
    auto body = [self, state]() -> QCoro::Task<void> {
        if (!state)
            co_return;
        // A cancelled wait ends the task here: the next copy owns the marks.
        co_await state->sleeper().sleep(copiedMarkSeconds);
        if (!self)
            co_return;
        self->m_copiedProviderID.reset();
        self->m_copiedAll = false;
        emit self->copiedChanged();
        if (self->count() > 0)
            emit self->dataChanged(self->index(0), self->index(self->count() - 1), { IsCopiedRole });
    };
    m_resetTask = AsyncTask::spawn(std::move(body));
}

QString ExportKeysModel::savedSentence()
{
    return QStringLiteral("Saved.");
}

QString ExportKeysModel::saveFailedSentence()
{
    return QStringLiteral("Kivo couldn't save the file there. Choose another folder.");
}

QString ExportKeysModel::dialogTitle()
{
    return QStringLiteral("Anyone with this file can create your codes. Keep it somewhere safe.");
}

QString ExportKeysModel::proposedFileName()
{
    return QStringLiteral("Kivo Export.txt");
}

void ExportKeysModel::setSaveMessage(const QString &message)
{
    m_saveMessage = message;
    emit saveMessageChanged();
}

bool ExportKeysModel::writeTo(const QString &path)
{
    // QSaveFile writes to a temporary file and puts it in place only on commit. The chain stops at
    // the first failure, commit is then not reached, and a file already at the path keeps its
    // content.
    QSaveFile file(path);
    // A new file follows the umask and a replaced one keeps its mode: make it
    // the owner's alone before a byte of it is written.
    const bool written = file.open(QIODevice::WriteOnly)
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file.write(exportTextNow().toUtf8()) >= 0 && file.commit();
    setSaveMessage(written ? savedSentence() : saveFailedSentence());
    return written;
}

void ExportKeysModel::saveToFile(QWindow *window)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    // One dialog at a time: a second call brings the open one forward. The guarded pointer turns
    // null once the closed dialog is deleted, and the next call can then open a new one.
    if (m_dialog) {
        m_dialog->raise();
        return;
    }
    auto *dialog = new QFileDialog(nullptr, dialogTitle(), folder, QStringLiteral("Text files (*.txt)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("exportSaveDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Added when the typed name has no suffix: "keys" becomes "keys.txt".
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->selectFile(proposedFileName());
    dialog->setWindowModality(Qt::WindowModal);
    // Forces the native window into existence. Before that windowHandle() is null, and the
    // transient parent, which must be set before the dialog is shown, could not be.
    dialog->winId();
    if (window && dialog->windowHandle())
        dialog->windowHandle()->setTransientParent(window);
    QPointer<ExportKeysModel> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString &path) {
        if (self && !path.isEmpty())
            self->writeTo(path);
    });
    m_dialog = dialog;
    // Returns at once; the chosen path arrives through fileSelected, and a cancelled dialog writes
    // nothing.
    dialog->open();
}
