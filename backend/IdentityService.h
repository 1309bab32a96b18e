/*
 * Declares the service that takes account requests through handle and passes the parsed body to
 * one of four private methods, each returning a reply body or throwing BadRequest. The failure
 * counts and the kept reset codes live in the object itself; everything else is reached through
 * the context, which must outlive it.
 */
#pragma once

#include "backend/ServiceContext.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// Sign-up, password sign-in and password reset under /identity/v1/.
class IdentityService
{
public:
    explicit IdentityService(ServiceContext &context);

    void handle(const httplib::Request &request, httplib::Response &response, std::string_view subpath);

    // Test mode keeps the last reset code per address so tests can finish a
    // reset without reading the console.
    void keepResetCodesForTests() { m_keepResetCodes = true; }
    std::optional<std::string> lastResetCode(const std::string &email);
    // Expects the address as normalizedEmail returns it; another casing finds no entry.
    void forgetFailedAttempts(const std::string &email);

    static std::string normalizedEmail(const std::string &email);

private:
    nlohmann::json signUp(const nlohmann::json &body);
    nlohmann::json signInWithPassword(const nlohmann::json &body);
    nlohmann::json sendOobCode(const nlohmann::json &body);
    nlohmann::json resetPassword(const nlohmann::json &body);

    std::string readEmail(const nlohmann::json &body, const char *missingCode);
    void checkNewPassword(const std::string &password);
    bool isLockedOut(const std::string &email);
    void recordFailedAttempt(const std::string &email);

    ServiceContext &m_context;
    // Guards both maps. It is not recursive, so code holding it must not call forgetFailedAttempts
    // or another locking method.
    std::mutex m_mutex;
    // Failure times in microseconds by normalized address, oldest first; a restart clears them.
    std::map<std::string, std::deque<int64_t>> m_failedAttempts;
    bool m_keepResetCodes = false;
    std::map<std::string, std::string> m_lastResetCodes;
};
