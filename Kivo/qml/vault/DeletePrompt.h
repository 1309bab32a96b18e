#pragma once

#include "core/Provider.h"

#include <QString>

// The title of the question asked before an entry is deleted: "Delete Bank
// (savings)?", or the issuer or name alone when only one is set or both read
// the same.
QString deletePrompt(const Provider &provider);

// The title when no entry is pending, and the explanation under either title.
inline constexpr const char *deletePromptWithoutEntry = "Delete this entry?";
QString deleteEntryMessage();
