#pragma once

#include <QByteArray>
#include <exception>
#include <optional>

// zlib failed to compress (in practice: out of memory).
class CompressionError : public std::exception
{
public:
    const char *what() const noexcept override { return "The data could not be compressed."; }
};

// Raw DEFLATE streams (RFC 1951: no zlib header or checksum), the form other
// devices' "zlib" compression writes and reads.
namespace DataCompression {

// Throws CompressionError.
QByteArray deflateRaw(const QByteArray &data);

// Nothing for a stream that is corrupt, incomplete, followed by other bytes, or
// that would inflate to more than `maximumSize` bytes.
std::optional<QByteArray> inflateRaw(const QByteArray &data, qsizetype maximumSize);

} // namespace DataCompression
