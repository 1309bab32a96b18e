#pragma once

#include "core/Provider.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// What the entry editor decides, apart from how it looks: the draft it edits,
// the entry read from a pasted setup link, the draft Save hands over (and
// whether there is one), the header's symbol and colour and the notes under
// the fields. The sheet binds its fields to the draft's properties.
class ProviderEditorModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool allowsURIEntry READ allowsURIEntry WRITE setAllowsURIEntry NOTIFY changed)
    Q_PROPERTY(EntryMode entryMode READ entryMode WRITE setEntryMode NOTIFY changed)
    Q_PROPERTY(QString otpauthURI READ otpauthURI WRITE setOtpauthURI NOTIFY changed)
    Q_PROPERTY(QString issuer READ issuer WRITE setIssuer NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString secret READ secret WRITE setSecret NOTIFY changed)
    Q_PROPERTY(int algorithmIndex READ algorithmIndex WRITE setAlgorithmIndex NOTIFY changed)
    Q_PROPERTY(int digits READ digits WRITE setDigits NOTIFY changed)
    Q_PROPERTY(int period READ period NOTIFY changed)
    Q_PROPERTY(QString brandColorHex READ brandColorHex WRITE setBrandColorHex NOTIFY changed)
    Q_PROPERTY(QString logoIdentifier READ logoIdentifier WRITE setLogoIdentifier NOTIFY changed)
    Q_PROPERTY(bool visibleOnMac READ visibleOnMac WRITE setVisibleOnMac NOTIFY changed)
    Q_PROPERTY(bool visibleOnMobile READ visibleOnMobile WRITE setVisibleOnMobile NOTIFY changed)

    Q_PROPERTY(bool isLinkMode READ isLinkMode NOTIFY changed)
    Q_PROPERTY(bool hasParsedLink READ hasParsedLink NOTIFY changed)
    Q_PROPERTY(QString parsedName READ parsedName NOTIFY changed)
    Q_PROPERTY(QString parsedIssuer READ parsedIssuer NOTIFY changed)
    Q_PROPERTY(QString parsedSettingsLine READ parsedSettingsLine NOTIFY changed)
    Q_PROPERTY(QString linkFailureMessage READ linkFailureMessage NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString previewSymbolName READ previewSymbolName NOTIFY changed)
    Q_PROPERTY(bool previewUsesAccent READ previewUsesAccent NOTIFY changed)
    Q_PROPERTY(QColor previewAccentColor READ previewAccentColor NOTIFY changed)
    Q_PROPERTY(bool hasInvalidSecret READ hasInvalidSecret NOTIFY changed)
    Q_PROPERTY(bool isVisibleSomewhere READ isVisibleSomewhere NOTIFY changed)
    Q_PROPERTY(QString periodLabel READ periodLabel NOTIFY changed)
    Q_PROPERTY(bool canStepPeriodUp READ canStepPeriodUp NOTIFY changed)
    Q_PROPERTY(bool canStepPeriodDown READ canStepPeriodDown NOTIFY changed)
    Q_PROPERTY(QString showHereTitle READ showHereTitle CONSTANT)
    Q_PROPERTY(QString saveFailureNote READ saveFailureNote NOTIFY changed)

public:
    enum EntryMode
    {
        Manual,
        Link
    };
    Q_ENUM(EntryMode)

    static constexpr int periodStep = 15;
    static constexpr int periodStepperMinimum = 15;
    static constexpr int periodStepperMaximum = 120;

    explicit ProviderEditorModel(QObject *parent = nullptr);

    // Starts over from `draft`: manual entry, an empty link, no note.
    void reset(const ProviderDraft &draft);
    // Why the draft is back after a save that did not reach the server; empty
    // for a draft that was never saved.
    QString saveFailureNote() const { return m_saveFailureNote; }
    void setSaveFailureNote(const QString &note);
    const ProviderDraft &draft() const { return m_draft; }

    bool allowsURIEntry() const { return m_allowsURIEntry; }
    void setAllowsURIEntry(bool allows);
    EntryMode entryMode() const { return m_entryMode; }
    void setEntryMode(EntryMode mode);
    QString otpauthURI() const { return m_otpauthURI; }
    void setOtpauthURI(const QString &uri);

    QString issuer() const { return m_draft.issuer; }
    void setIssuer(const QString &issuer);
    QString name() const { return m_draft.name; }
    void setName(const QString &name);
    QString secret() const { return m_draft.secret; }
    void setSecret(const QString &secret);
    int algorithmIndex() const;
    void setAlgorithmIndex(int index);
    int digits() const { return int(m_draft.digits); }
    void setDigits(int digits);
    int period() const { return int(m_draft.period); }
    // An empty text stores no value; anything else is stored as typed.
    QString brandColorHex() const { return m_draft.brandColorHex.value_or(QString()); }
    void setBrandColorHex(const QString &hex);
    QString logoIdentifier() const { return m_draft.logoIdentifier.value_or(QString()); }
    void setLogoIdentifier(const QString &symbol);
    bool visibleOnMac() const { return m_draft.visibleOnMac; }
    void setVisibleOnMac(bool visible);
    bool visibleOnMobile() const { return m_draft.visibleOnMobile; }
    void setVisibleOnMobile(bool visible);

    // The stepper moves to the next multiple of 15 within 15 to 120; a stored
    // period outside that range is shown and kept until the user steps.
    Q_INVOKABLE void stepPeriodUp();
    Q_INVOKABLE void stepPeriodDown();
    bool canStepPeriodUp() const { return m_draft.period < periodStepperMaximum; }
    bool canStepPeriodDown() const { return m_draft.period > periodStepperMinimum; }
    QString periodLabel() const;

    bool isLinkMode() const { return m_allowsURIEntry && m_entryMode == Link; }
    // The link's entry with the colour, symbol and visibility of the draft.
    std::optional<ProviderDraft> parsedURIDraft() const;
    bool hasParsedLink() const { return parsedURIDraft().has_value(); }
    QString parsedName() const;
    QString parsedIssuer() const;
    // "SHA256 · 8 digits · 60s", only for settings other than the usual ones.
    QString parsedSettingsLine() const;
    // The parser's sentence for a link that gives no entry; empty otherwise.
    QString linkFailureMessage() const;
    // The draft the header shows.
    ProviderDraft previewDraft() const;
    // What Save hands over; none keeps Save off.
    std::optional<ProviderDraft> validDraft() const;
    bool canSave() const { return validDraft().has_value(); }

    QString previewSymbolName() const;
    // A new, empty draft shows the application's accent.
    bool previewUsesAccent() const;
    QColor previewAccentColor() const;
    static QString editorSymbol(const ProviderDraft &draft);

    QString showHereTitle() const;
    bool hasInvalidSecret() const { return m_draft.hasInvalidSecret(); }
    bool isVisibleSomewhere() const { return m_draft.isVisibleOnMacOrMobile(); }

signals:
    void changed();

private:
    void update();

    ProviderDraft m_draft;
    bool m_allowsURIEntry = false;
    EntryMode m_entryMode = Manual;
    QString m_otpauthURI;
    QString m_saveFailureNote;
};
