#pragma once

#include "Kivo/async/AsyncTask.h"

#include "core/Provider.h"

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class AppState;
class ConcealedCopier;
class QFileDialog;

// What the export sheet shows and does: one row per entry (hidden ones
// included) with its setup link, "Copy All", "Copy Link" with their "Copied"
// marks for 2 s, and the save to a text file. Follows the entries live.
class ExportKeysModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY countChanged)
    Q_PROPERTY(bool copiedAll READ copiedAll NOTIFY copiedChanged)
    Q_PROPERTY(QString saveMessage READ saveMessage NOTIFY saveMessageChanged)

public:
    static constexpr double copiedMarkSeconds = 2;

    enum Role
    {
        EntryIdRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        IsHiddenHereRole,
        LinkRole,
        SymbolNameRole,
        AccentColorRole,
        IsCopiedRole
    };

    // Where the sheet writes a file; throws nothing, false on failure.
    using FileWriter = std::function<bool(const QString &path, const QByteArray &bytes)>;

    explicit ExportKeysModel(QObject *parent = nullptr);
    ExportKeysModel(AppState *state, ConcealedCopier *copier, QObject *parent = nullptr);
    ~ExportKeysModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_providers.size()); }
    // "0 entries", "1 entry", "7 entries".
    QString countText() const;
    bool copiedAll() const { return m_copiedAll; }
    QString saveMessage() const { return m_saveMessage.value_or(QString()); }
    std::optional<QString> copiedProviderID() const { return m_copiedProviderID; }

    // The export text of every entry, dated now.
    QString exportTextNow() const;

    Q_INVOKABLE void copyAll();
    Q_INVOKABLE void copyLink(int row);
    // Asks for a file with the desktop's save dialog, transient for `window`,
    // then writes the export there.
    Q_INVOKABLE void saveToFile(QWindow *window);
    // Writes the export to `path` readable by the owner alone; sets the save
    // message either way.
    bool writeTo(const QString &path);

    static QString savedSentence();
    static QString saveFailedSentence();
    static QString dialogTitle();
    static QString proposedFileName();

signals:
    void countChanged();
    void copiedChanged();
    void saveMessageChanged();

private:
    void rebuild();
    void markCopied(const std::optional<QString> &providerID);
    void setSaveMessage(const QString &message);

    QPointer<AppState> m_state;
    ConcealedCopier *m_copier = nullptr;
    QList<Provider> m_providers;
    std::optional<QString> m_copiedProviderID;
    bool m_copiedAll = false;
    AsyncTaskPtr m_resetTask;
    std::optional<QString> m_saveMessage;
    QPointer<QFileDialog> m_dialog;
};
