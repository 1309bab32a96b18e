#pragma once

#include <cstdint>
#include <semaphore>
#include <string>

// Salted scrypt hashes of account passwords. Each hash carries its own cost
// parameters, so a cheaper test cost never weakens hashes made for real use.
class PasswordHasher
{
public:
    struct Cost
    {
        uint64_t n;
        uint64_t r;
        uint64_t p;
    };
    // 16 MiB per hash; few at a time, so a burst of sign-ins cannot exhaust memory.
    static constexpr Cost standardCost { 1u << 14, 8, 5 };
    static constexpr Cost testCost { 1u << 10, 8, 1 };

    explicit PasswordHasher(Cost cost = standardCost);

    // "scrypt$N$r$p$salt$hash" with base64 salt and hash.
    std::string hash(const std::string &password) const;
    bool verify(const std::string &password, const std::string &stored) const;

private:
    Cost m_cost;
    mutable std::counting_semaphore<64> m_slots;
};
