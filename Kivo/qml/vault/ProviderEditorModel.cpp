/*
 * Holds the draft under edit and derives what the editor shows from it or from a pasted link.
 * Setters ignore an equal value; otherwise they store it and emit the one changed() signal, which
 * makes bindings read the derived properties again. Nothing parsed is cached: parsedURIDraft()
 * reads the link afresh at each call. previewDraft() and validDraft() choose between that result
 * and the typed draft, and they treat an unreadable link differently.
 */
#include "Kivo/qml/vault/ProviderEditorModel.h"

#include "Kivo/qml/kit/ProviderPresentation.h"

#include "Kivo/state/PlatformWording.h"

#include "core/OTPAuthParser.h"

#include <QHash>

#include <algorithm>

namespace {
// The editor's own short table: an issuer it does not know shows the shield,
// even where the card's longer table has a symbol for it.
const QHash<QString, QString> &editorSymbolTable()
{
    static const QHash<QString, QString> table {
        { QStringLiteral("google"), QStringLiteral("g.circle.fill") },
        { QStringLiteral("github"), QStringLiteral("chevron.left.forwardslash.chevron.right") },
        { QStringLiteral("aws"), QStringLiteral("cloud.fill") },
        { QStringLiteral("amazon"), QStringLiteral("cloud.fill") },
        { QStringLiteral("microsoft"), QStringLiteral("window.casement") },
        { QStringLiteral("apple"), QStringLiteral("apple.logo") },
        { QStringLiteral("slack"), QStringLiteral("number.square.fill") },
        { QStringLiteral("stripe"), QStringLiteral("creditcard.fill") },
    };
    return table;
}

std::optional<QString> optionalText(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
} // namespace

ProviderEditorModel::ProviderEditorModel(QObject *parent)
    : QObject(parent)
{ }

// Whether links are allowed is left as it was, so callers set that separately. A failure note for
// the new draft must be set after this call, which clears the old one.
void ProviderEditorModel::reset(const ProviderDraft &draft)
{
    m_draft = draft;
    m_entryMode = Manual;
    m_otpauthURI.clear();
    m_saveFailureNote.clear();
    update();
}

void ProviderEditorModel::setSaveFailureNote(const QString &note)
{
    if (m_saveFailureNote == note)
        return;
    m_saveFailureNote = note;
    update();
}

void ProviderEditorModel::update()
{
    emit changed();
}

void ProviderEditorModel::setAllowsURIEntry(bool allows)
{
    if (m_allowsURIEntry == allows)
        return;
    m_allowsURIEntry = allows;
    update();
}

void ProviderEditorModel::setEntryMode(EntryMode mode)
{
    if (m_entryMode == mode)
        return;
    m_entryMode = mode;
    update();
}

void ProviderEditorModel::setOtpauthURI(const QString &uri)
{
    if (m_otpauthURI == uri)
        return;
    m_otpauthURI = uri;
    update();
}

void ProviderEditorModel::setIssuer(const QString &issuer)
{
    if (m_draft.issuer == issuer)
        return;
    m_draft.issuer = issuer;
    update();
}

void ProviderEditorModel::setName(const QString &name)
{
    if (m_draft.name == name)
        return;
    m_draft.name = name;
    update();
}

void ProviderEditorModel::setSecret(const QString &secret)
{
    if (m_draft.secret == secret)
        return;
    m_draft.secret = secret;
    update();
}

// An algorithm that is not in the list gives the list's size, one past the last valid index.
int ProviderEditorModel::algorithmIndex() const
{
    const auto found = std::find(allTOTPAlgorithms.begin(), allTOTPAlgorithms.end(), m_draft.algorithm);
    return int(found - allTOTPAlgorithms.begin());
}

void ProviderEditorModel::setAlgorithmIndex(int index)
{
    // An index outside the list, such as -1, is dropped before it can reach at().
    if (index < 0 || index >= int(allTOTPAlgorithms.size()) || index == algorithmIndex())
        return;
    m_draft.algorithm = allTOTPAlgorithms.at(size_t(index));
    update();
}

void ProviderEditorModel::setDigits(int digits)
{
    if (m_draft.digits == digits)
        return;
    m_draft.digits = digits;
    update();
}

void ProviderEditorModel::setBrandColorHex(const QString &hex)
{
    // Converted before comparing, so an empty text set on a draft without a colour counts as no
    // change.
    const auto value = optionalText(hex);
    if (m_draft.brandColorHex == value)
        return;
    m_draft.brandColorHex = value;
    update();
}

void ProviderEditorModel::setLogoIdentifier(const QString &symbol)
{
    const auto value = optionalText(symbol);
    if (m_draft.logoIdentifier == value)
        return;
    m_draft.logoIdentifier = value;
    update();
}

void ProviderEditorModel::setVisibleOnMac(bool visible)
{
    if (m_draft.visibleOnMac == visible)
        return;
    m_draft.visibleOnMac = visible;
    update();
}

void ProviderEditorModel::setVisibleOnMobile(bool visible)
{
    if (m_draft.visibleOnMobile == visible)
        return;
    m_draft.visibleOnMobile = visible;
    update();
}

void ProviderEditorModel::stepPeriodUp()
{
    if (!canStepPeriodUp())
        return;
    // Integer division drops to the multiple at or below, then one step is added: 40 gives 30 + 15
    // = 45, and 45 gives 60. A negative stored period counts as 0 and steps to 15.
    const qint64 next = std::max<qint64>(m_draft.period, 0) / periodStep * periodStep + periodStep;
    m_draft.period = std::clamp<qint64>(next, periodStepperMinimum, periodStepperMaximum);
    update();
}

void ProviderEditorModel::stepPeriodDown()
{
    if (!canStepPeriodDown())
        return;
    // Taking 1 off first makes an exact multiple move too: 45 gives 44 / 15 * 15 = 30, and 40 also
    // gives 30. A stored 200 gives 195, which the clamp brings down to 120.
    const qint64 previous = (m_draft.period - 1) / periodStep * periodStep;
    m_draft.period = std::clamp<qint64>(previous, periodStepperMinimum, periodStepperMaximum);
    update();
}

QString ProviderEditorModel::periodLabel() const
{
    return QStringLiteral("Period: %1 seconds").arg(m_draft.period);
}

std::optional<ProviderDraft> ProviderEditorModel::parsedURIDraft() const
{
    const QString trimmed = m_otpauthURI.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    std::optional<ProviderDraft> parsed = OTPAuthParser::parse(trimmed);
    if (!parsed)
        return std::nullopt;
    // Choices made on the typed draft replace whatever the parser set in these fields, so they
    // survive a switch to a link. The other fields keep what the link gave.
    parsed->brandColorHex = m_draft.brandColorHex;
    parsed->logoIdentifier = m_draft.logoIdentifier;
    parsed->visibleOnMac = m_draft.visibleOnMac;
    parsed->visibleOnMobile = m_draft.visibleOnMobile;
    parsed->visibleOnWatch = m_draft.visibleOnWatch;
    return parsed;
}

QString ProviderEditorModel::parsedName() const
{
    const auto parsed = parsedURIDraft();
    return parsed ? parsed->name : QString();
}

QString ProviderEditorModel::parsedIssuer() const
{
    const auto parsed = parsedURIDraft();
    return parsed ? parsed->issuer : QString();
}

QString ProviderEditorModel::parsedSettingsLine() const
{
    const auto parsed = parsedURIDraft();
    if (!parsed || !parsed->usesCustomSettings())
        return {};
    return QStringLiteral("%1 · %2 digits · %3s")
        .arg(rawValue(parsed->algorithm))
        .arg(parsed->digits)
        .arg(parsed->period);
}

QString ProviderEditorModel::linkFailureMessage() const
{
    // A link field that is empty or holds only spaces is not a failure, so it shows no message.
    if (m_otpauthURI.trimmed().isEmpty() || hasParsedLink())
        return {};
    return OTPAuthParser::failureMessage(m_otpauthURI);
}

ProviderDraft ProviderEditorModel::previewDraft() const
{
    // While the link cannot be read, the header stays on the typed draft instead of going blank.
    if (isLinkMode()) {
        if (auto parsed = parsedURIDraft())
            return *parsed;
    }
    return m_draft;
}

std::optional<ProviderDraft> ProviderEditorModel::validDraft() const
{
    // There is no fallback here, unlike in previewDraft(): in link mode an unreadable link gives
    // no draft, even when the typed fields would be valid. canSave() rests on this result.
    std::optional<ProviderDraft> candidate = isLinkMode() ? parsedURIDraft() : std::optional(m_draft);
    if (!candidate || !candidate->isValid())
        return std::nullopt;
    return candidate;
}

QString ProviderEditorModel::editorSymbol(const ProviderDraft &draft)
{
    if (draft.logoIdentifier && !draft.logoIdentifier->isEmpty())
        return *draft.logoIdentifier;
    // The whole issuer must match once lowercased and trimmed: " GitHub " finds "github", while
    // "Google Cloud" finds nothing and gets the fallback symbol.
    const QString key = draft.issuer.toLower().trimmed();
    if (key.isEmpty())
        return QString::fromLatin1(ProviderPresentation::fallbackSymbol);
    return editorSymbolTable().value(key, QString::fromLatin1(ProviderPresentation::fallbackSymbol));
}

QString ProviderEditorModel::previewSymbolName() const
{
    return editorSymbol(previewDraft());
}

// A brand colour rules the accent out even while the issuer and name are empty.
bool ProviderEditorModel::previewUsesAccent() const
{
    const ProviderDraft preview = previewDraft();
    if (preview.brandColorHex && !preview.brandColorHex->isEmpty())
        return false;
    return preview.name.isEmpty() && preview.issuer.isEmpty();
}

// Tests the same conditions as previewUsesAccent(): when that is true, this returns an invalid
// colour. Change the two together.
QColor ProviderEditorModel::previewAccentColor() const
{
    const ProviderDraft preview = previewDraft();
    if (preview.brandColorHex && !preview.brandColorHex->isEmpty())
        return ProviderPresentation::colorFromHex(*preview.brandColorHex);
    if (preview.name.isEmpty() && preview.issuer.isEmpty())
        return {};
    // The palette entry is picked from the issuer and name, so the colour can change as either is
    // typed.
    return ProviderPresentation::accentPalette().at(
        ProviderPresentation::accentIndex(preview.issuer, preview.name));
}

QString ProviderEditorModel::showHereTitle() const
{
    return PlatformWording::showOnThisKindOfDevice();
}
