#pragma once

#include <QByteArray>
#include <QString>

// Overwriting a secret where it is stored. Qt's strings share their storage
// between copies, and a write through a non-const accessor detaches first: it
// would wipe a fresh copy and leave the secret where it was. These write into
// the storage itself, all of it (also what lies beyond the end after a
// removal), so every copy sharing it is wiped too. Read-only storage (a
// literal) holds nothing typed and is only let go.
namespace SecretMemory {

// Overwrites the characters with zeros and empties `text`.
void overwrite(QString &text);
// Overwrites the bytes with zeros and empties `bytes`.
void overwrite(QByteArray &bytes);

} // namespace SecretMemory
