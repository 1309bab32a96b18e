#pragma once

#include "backend/ServiceContext.h"
#include "backend/Storage.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>

// Device-pairing sessions, both ways: the desktop receiving the vault key from
// a phone ("desktop_target_mobile_source") or giving it to one
// ("desktop_source_mobile_target"). The server only relays public keys, the
// sealed key and their proofs; it never holds a vault key or a pairing secret.
//
//   receive: pending -> (phone joins) waiting_for_approval -> (phone approves) approved -> (desktop consumes)
//   consumed give:    waiting_for_recipient_key -> (phone joins with its key) waiting_for_approval
//            -> (desktop approves) approved -> (phone consumes) consumed
//
// Any open session becomes expired at expiresAt and can be cancelled; key
// material is wiped when a session is consumed, expires or is cancelled.
class PairingFunctions
{
public:
    explicit PairingFunctions(ServiceContext &context);

    nlohmann::json create(const UserRecord &user, const nlohmann::json &data);
    nlohmann::json get(const UserRecord &user, const nlohmann::json &data);
    nlohmann::json join(const UserRecord &user, const nlohmann::json &data);
    nlohmann::json approve(const UserRecord &user, const nlohmann::json &data);
    nlohmann::json consume(const UserRecord &user, const nlohmann::json &data);
    nlohmann::json cancel(const UserRecord &user, const nlohmann::json &data);

    int64_t lifetimeSeconds() const { return m_lifetimeSeconds; }
    void setLifetimeSeconds(int64_t seconds) { m_lifetimeSeconds = seconds; }

    static constexpr const char *receiveMode = "desktop_target_mobile_source";
    static constexpr const char *giveMode = "desktop_source_mobile_target";

private:
    // Loads the caller's session (another account's is not found); inside a transaction.
    PairingSessionRecord loadOwnSession(const UserRecord &user, const nlohmann::json &data);
    // Runs `change` on the caller's session in one transaction after expiring
    // due sessions; stores the session when `change` says it changed it.
    nlohmann::json withSession(const UserRecord &user, const nlohmann::json &data,
        const std::function<bool(PairingSessionRecord &)> &change);
    nlohmann::json sessionJson(const PairingSessionRecord &session) const;

    ServiceContext &m_context;
    std::atomic<int64_t> m_lifetimeSeconds { 600 };
};
