#include "Kivo/qml/EntryListModel.h"

#include "Kivo/platform/CodeTicker.h"
#include "Kivo/platform/ConcealedClipboard.h"
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/qml/KivoClipboard.h"
#include "Kivo/qml/kit/ProviderPresentation.h"
#include "Kivo/state/AppState.h"

#include "core/KivoClock.h"

#include <cmath>

EntryListModel::EntryListModel(QObject *parent)
    : EntryListModel(AppStateForeign::instance(),
        DesktopServices::current() ? DesktopServices::current()->ticker() : nullptr,
        DesktopServices::current() ? DesktopServices::current()->copier() : nullptr, parent)
{ }

EntryListModel::EntryListModel(AppState *state, CodeTicker *ticker, ConcealedCopier *copier, QObject *parent)
    : QAbstractListModel(parent)
    , m_state(state)
    , m_ticker(ticker)
    , m_copier(copier)
{
    if (state) {
        connect(state, &AppState::providersChanged, this, &EntryListModel::rebuild);
        connect(state, &AppState::searchTextChanged, this, [this] {
            if (m_searchable)
                rebuild();
        });
    }
    if (ticker)
        connect(ticker, &CodeTicker::nowChanged, this, &EntryListModel::refreshCodes);
    rebuild();
}

int EntryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EntryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows.at(size_t(index.row()));
    switch (role) {
    case EntryIdRole:
        return row.provider.id;
    case NameRole:
        return row.provider.name;
    case IssuerRole:
        return row.provider.issuer;
    case Qt::DisplayRole:
    case TitleRole:
        return row.provider.displayTitle();
    case PrimaryLabelRole:
        return row.provider.primaryLabel();
    case AccentColorRole:
        return row.accent;
    case SymbolNameRole:
        return row.symbol;
    case IsPinnedRole:
        return row.provider.isPinned;
    case VisibleOnMacRole:
        return row.provider.visibleOnMac;
    case PeriodRole:
        return int(row.provider.period);
    case DigitsRole:
        return int(row.provider.digits);
    case CodeRole:
        return row.code;
    case SecondsRemainingRole:
        return int(row.secondsRemaining);
    case NextCodeRole:
        return row.nextCode;
    default:
        return {};
    }
}

QHash<int, QByteArray> EntryListModel::roleNames() const
{
    return {
        { EntryIdRole, "entryId" },
        { NameRole, "name" },
        { IssuerRole, "issuer" },
        { TitleRole, "title" },
        { PrimaryLabelRole, "primaryLabel" },
        { AccentColorRole, "accentColor" },
        { SymbolNameRole, "symbolName" },
        { IsPinnedRole, "isPinned" },
        { VisibleOnMacRole, "visibleOnMac" },
        { PeriodRole, "period" },
        { DigitsRole, "digits" },
        { CodeRole, "code" },
        { SecondsRemainingRole, "secondsRemaining" },
        { NextCodeRole, "nextCode" },
    };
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

double EntryListModel::codeInstant() const
{
    // The ticker's instant while it runs, else the present; both on the server clock.
    if (m_ticker && m_ticker->isRunning())
        return KivoClock::serverDate(m_ticker->now());
    return KivoClock::now();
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
    const int oldCount = count();
    const double at = codeInstant();
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(size_t(entries.size()));
    for (const Provider &provider : entries) {
        const qint64 seconds = provider.secondsRemaining(at);
        m_rows.push_back(Row { provider, ProviderPresentation::accentColor(provider),
            ProviderPresentation::symbolName(provider), provider.code(at), seconds,
            nextCodeAt(provider, at, seconds), counterAt(provider, at) });
    }
    endResetModel();
    if (oldCount != count())
        emit countChanged();
}

qint64 EntryListModel::counterAt(const Provider &provider, double at)
{
    if (!std::isfinite(at) || provider.period < 1)
        return -1;
    return qint64(std::floor(std::max(at, 0.0))) / provider.period;
}

QString EntryListModel::nextCodeAt(const Provider &provider, double at, qint64 secondsRemaining)
{
    if (secondsRemaining < 1 || secondsRemaining > nextCodePreviewSeconds)
        return {};
    return provider.code(at + double(provider.period));
}

void EntryListModel::refreshCodes()
{
    const double at = codeInstant();
    static const QList<int> codeRoles { CodeRole, SecondsRemainingRole };
    static const QList<int> codeAndPreviewRoles { CodeRole, SecondsRemainingRole, NextCodeRole };
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row &row = m_rows[i];
        const qint64 counter = counterAt(row.provider, at);
        const qint64 seconds = row.provider.secondsRemaining(at);
        const bool newPeriod = counter != row.counter || counter < 0;
        QString code = newPeriod ? row.provider.code(at) : row.code;
        if (code == row.code && seconds == row.secondsRemaining) {
            row.counter = counter;
            continue;
        }
        row.code = std::move(code);
        QString nextCode = nextCodeAt(row.provider, at, seconds);
        const bool previewChanged = nextCode != row.nextCode;
        row.nextCode = std::move(nextCode);
        row.secondsRemaining = seconds;
        row.counter = counter;
        const QModelIndex changed = index(int(i));
        emit dataChanged(changed, changed, previewChanged ? codeAndPreviewRoles : codeRoles);
    }
}

QString EntryListModel::copyCode(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    const Provider &provider = m_rows.at(size_t(row)).provider;
    if (m_copier)
        m_copier->copy(provider.code(KivoClock::now()), KivoClipboard::codeSeconds);
    return provider.primaryLabel() + QStringLiteral(" code copied");
}

QString EntryListModel::entryId(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    return m_rows.at(size_t(row)).provider.id;
}
