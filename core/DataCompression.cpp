/*
 * Packs and unpacks raw DEFLATE data held in memory. Compression runs in a single call into a
 * buffer large enough for the worst case, while decompression grows its output step by step,
 * because the final size is unknown and must stay under the caller's limit.
 */
#include "core/DataCompression.h"

#include <zlib.h>

namespace {

// Negative window bits select a raw stream without the zlib wrapper.
constexpr int rawWindowBits = -15;
constexpr qsizetype chunkSize = qsizetype(64) * 1024;

Bytef *input(const QByteArray &data)
{
    // zlib declares its input pointer non-const by default but only reads from it, so the cast
    // leaves the data unchanged.
    return reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
}

} // namespace

namespace DataCompression {

QByteArray deflateRaw(const QByteArray &data)
{
    z_stream stream {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, rawWindowBits, 8, Z_DEFAULT_STRATEGY)
        != Z_OK)
        throw CompressionError();
    // deflateBound gives the worst-case size, so one Z_FINISH call has room to end the stream.
    QByteArray output(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = input(data);
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = uInt(output.size());
    const int result = deflate(&stream, Z_FINISH);
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw CompressionError();
    output.truncate(written);
    return output;
}

std::optional<QByteArray> inflateRaw(const QByteArray &data, qsizetype maximumSize)
{
    z_stream stream {};
    if (inflateInit2(&stream, rawWindowBits) != Z_OK)
        return std::nullopt;
    stream.next_in = input(data);
    stream.avail_in = uInt(data.size());
    QByteArray output;
    int result = Z_OK;
    while (result == Z_OK) {
        // Grows by chunks and never beyond the cap (plus one byte, to notice going over).
        const qsizetype room = std::min(chunkSize, maximumSize + 1 - output.size());
        // With a maximum of 100 the first room is 101. Filling all 101 bytes leaves no room for
        // another round, and the size check below refuses the result.
        if (room <= 0)
            break;
        const qsizetype before = output.size();
        output.resize(before + room);
        stream.next_out = reinterpret_cast<Bytef *>(output.data() + before);
        stream.avail_out = uInt(room);
        result = inflate(&stream, Z_NO_FLUSH);
        // Cuts off the part of the chunk that inflate did not fill, so the next round appends
        // directly after real data.
        output.resize(before + room - qsizetype(stream.avail_out));
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break; // the stream ended early
    }
    const bool complete = result == Z_STREAM_END && stream.avail_in == 0 && output.size() <= maximumSize;
    inflateEnd(&stream);
    if (!complete)
        return std::nullopt;
    return output;
}

} // namespace DataCompression
