#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The server's time in microseconds since 1970 UTC. In test mode the whole
// clock can be moved (every expiry follows it), or only the Date header that
// clients set their code clock from can be skewed.
class ServerClock
{
public:
    int64_t nowMicros() const;
    int64_t nowSeconds() const;
    int64_t dateHeaderSeconds() const;

    void setOffsetMicros(int64_t offset) { m_offsetMicros = offset; }
    void setDateSkewMicros(int64_t skew) { m_dateSkewMicros = skew; }
    int64_t offsetMicros() const { return m_offsetMicros; }
    int64_t dateSkewMicros() const { return m_dateSkewMicros; }

private:
    std::atomic<int64_t> m_offsetMicros { 0 };
    std::atomic<int64_t> m_dateSkewMicros { 0 };
};

// "Tue, 14 Jan 2025 09:05:07 GMT"
std::string httpDate(int64_t secondsSinceEpoch);
