#pragma once

#include "core/KeychainStore.h"
#include <QUuid>

#include <optional>

// A keychain service name no other test or installation uses.
inline QString uniqueKeychainService()
{
    return QStringLiteral("app.kivo.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The keychain failure an operation ends with, if any.
template<typename Operation>
std::optional<KeychainError> keychainErrorOf(Operation operation)
{
    try {
        operation();
    } catch (const KeychainError &error) {
        return error;
    }
    return std::nullopt;
}

template<typename Operation>
std::optional<KeychainError::Code> keychainFailureCode(Operation operation)
{
    const auto error = keychainErrorOf(operation);
    return error ? std::optional(error->code()) : std::nullopt;
}
