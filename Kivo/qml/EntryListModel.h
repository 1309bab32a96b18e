#pragma once

#include "Kivo/qml/LiveCodeListModel.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppState;
class CodeTicker;
class ConcealedCopier;

// The entries as the screens list them. Roles carry what is drawn (labels,
// accent, symbol, the current code and its seconds left), never the secret; the
// code is computed here on the shared ticker, and a copy goes straight to the
// concealed clipboard.
class EntryListModel : public LiveCodeListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Scope scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(bool searchable READ isSearchable WRITE setSearchable NOTIFY searchableChanged)

public:
    enum Scope
    {
        // Entries shown on this computer.
        ShownHere,
        // Entries hidden on this computer.
        HiddenHere,
        All
    };
    Q_ENUM(Scope)

    enum OwnRole
    {
        PrimaryLabelRole = FirstOwnRole,
        VisibleOnMacRole,
        DigitsRole
    };
    Q_ENUM(OwnRole)

    // The application's state and services.
    explicit EntryListModel(QObject *parent = nullptr);
    EntryListModel(AppState *state, CodeTicker *ticker, ConcealedCopier *copier, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Scope scope() const { return m_scope; }
    void setScope(Scope scope);
    bool isSearchable() const { return m_searchable; }
    void setSearchable(bool searchable);

    // Copies the row's current code (the dash placeholder when none can be
    // computed) concealed for 60 s; returns the text for the copied toast.
    Q_INVOKABLE QString copyCode(int row);
    Q_INVOKABLE QString entryId(int row) const;

signals:
    void scopeChanged();
    void searchableChanged();

protected:
    QString title(const Provider &provider) const override;

private:
    void rebuild();

    QPointer<AppState> m_state;
    ConcealedCopier *m_copier = nullptr;
    Scope m_scope = ShownHere;
    bool m_searchable = true;
};
