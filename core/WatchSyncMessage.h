#pragma once

#include <QString>
#include <optional>

// Keys of the messages a phone and its watch exchange. Nothing on this computer
// sends or reads them; they are kept with the snapshot format they belong to.
namespace WatchSyncMessage {

inline constexpr int protocolVersion = 1;
inline const QString versionKey = QStringLiteral("v");
inline const QString stateKey = QStringLiteral("state");
inline const QString payloadKey = QStringLiteral("payload");
inline const QString sentAtKey = QStringLiteral("sentAt");
inline const QString watchPublicKeyKey = QStringLiteral("watchPublicKey");
inline const QString pinEntryIDKey = QStringLiteral("pinEntryID");
inline const QString pinnedKey = QStringLiteral("pinned");

enum class State
{
    vault,
    off
};

// "vault" or "off".
inline QString rawValue(State state)
{
    return state == State::vault ? QStringLiteral("vault") : QStringLiteral("off");
}

inline std::optional<State> stateFromRawValue(const QString &text)
{
    if (text == QLatin1String("vault"))
        return State::vault;
    if (text == QLatin1String("off"))
        return State::off;
    return std::nullopt;
}

} // namespace WatchSyncMessage
