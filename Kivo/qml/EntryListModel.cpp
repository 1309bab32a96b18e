#include "Kivo/qml/EntryListModel.h"

#include "Kivo/platform/ConcealedClipboard.h"
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/qml/KivoClipboard.h"
#include "Kivo/state/AppState.h"

#include "core/KivoClock.h"

EntryListModel::EntryListModel(QObject *parent)
    : EntryListModel(AppStateForeign::instance(),
        DesktopServices::current() ? DesktopServices::current()->ticker() : nullptr,
        DesktopServices::current() ? DesktopServices::current()->copier() : nullptr, parent)
{ }

EntryListModel::EntryListModel(AppState *state, CodeTicker *ticker, ConcealedCopier *copier, QObject *parent)
    : LiveCodeListModel(ticker, NextCodePreview::shown, parent)
    , m_state(state)
    , m_copier(copier)
{
    if (state) {
        connect(state, &AppState::providersChanged, this, &EntryListModel::rebuild);
        connect(state, &AppState::searchTextChanged, this, [this] {
            if (m_searchable)
                rebuild();
        });
    }
    rebuild();
}

QVariant EntryListModel::data(const QModelIndex &index, int role) const
{
    const Row *row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case PrimaryLabelRole:
        return row->provider.primaryLabel();
    case VisibleOnMacRole:
        return row->provider.visibleOnMac;
    case DigitsRole:
        return int(row->provider.digits);
    default:
        return LiveCodeListModel::data(index, role);
    }
}

QHash<int, QByteArray> EntryListModel::roleNames() const
{
    QHash<int, QByteArray> names = LiveCodeListModel::roleNames();
    names.insert(PrimaryLabelRole, "primaryLabel");
    names.insert(VisibleOnMacRole, "visibleOnMac");
    names.insert(DigitsRole, "digits");
    return names;
}

QString EntryListModel::title(const Provider &provider) const
{
    return provider.displayTitle();
}

void EntryListModel::setScope(Scope scope)
{
    if (m_scope == scope)
        return;
    m_scope = scope;
    emit scopeChanged();
    rebuild();
}

void EntryListModel::setSearchable(bool searchable)
{
    if (m_searchable == searchable)
        return;
    m_searchable = searchable;
    emit searchableChanged();
    rebuild();
}

void EntryListModel::rebuild()
{
    QList<Provider> entries;
    if (m_state) {
        switch (m_scope) {
        case ShownHere:
            entries = m_state->platform().visibleProviders(m_state->providers());
            break;
        case HiddenHere:
            for (const Provider &provider : m_state->providers()) {
                if (!provider.visibleOnMac)
                    entries.append(provider);
            }
            break;
        case All:
            entries = m_state->providers();
            break;
        }
        if (m_searchable)
            entries = m_state->filteredProviders(entries);
    }
    setRows(entries);
}

QString EntryListModel::copyCode(int row)
{
    const Row *shown = rowAt(row);
    if (!shown)
        return {};
    const Provider &provider = shown->provider;
    if (m_copier)
        m_copier->copy(provider.code(KivoClock::now()), KivoClipboard::codeSeconds);
    return provider.primaryLabel() + QStringLiteral(" code copied");
}

QString EntryListModel::entryId(int row) const
{
    const Row *shown = rowAt(row);
    return shown ? shown->provider.id : QString();
}
