#pragma once

#include "Kivo/qml/LiveCodeListModel.h"

#include <QtQml/qqmlregistration.h>

// The rows of the tray panel: display fields, the current code and its seconds
// left on the shared ticker, never the secret.
class MenuBarEntryModel : public LiveCodeListModel
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum OwnRole
    {
        HelpTextRole = FirstOwnRole,
        AccessibleNameRole
    };
    Q_ENUM(OwnRole)

    explicit MenuBarEntryModel(CodeTicker *ticker, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setEntries(const QList<Provider> &entries) { setRows(entries); }
    const Provider *entry(const QString &id) const;

protected:
    QString title(const Provider &provider) const override;
};
