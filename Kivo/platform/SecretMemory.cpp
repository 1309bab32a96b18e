/*
 * Wipes a Qt string's whole allocation in place through its internal data pointer, then lets go of
 * it. Other copies sharing the storage keep their length but read as zeros.
 */
#include "Kivo/platform/SecretMemory.h"

#include <openssl/crypto.h>

#include <type_traits>

namespace {

template<typename Container>
void overwriteStorage(Container &container)
{
    auto &storage = container.data_ptr();
    if (storage.isMutable()) {
        using Element = std::remove_cv_t<std::remove_pointer_t<decltype(container.constData())>>;
        // const_cast: the storage is heap memory of our own, shared or not.
        auto *first = const_cast<Element *>(container.constData()) - storage.freeSpaceAtBegin();
        // When 2 of 6 characters were removed at the front, they can remain in the free space
        // before the text; counting that space wipes them too.
        const qsizetype count = storage.freeSpaceAtBegin() + container.size() + storage.freeSpaceAtEnd();
        // OPENSSL_cleanse is not optimised away, as a memset on storage about to be released could
        // be.
        if (count > 0)
            OPENSSL_cleanse(first, size_t(count) * sizeof(Element));
    }
    container = Container();
}

} // namespace

namespace SecretMemory {

void overwrite(QString &text)
{
    overwriteStorage(text);
}

void overwrite(QByteArray &bytes)
{
    overwriteStorage(bytes);
}

} // namespace SecretMemory
