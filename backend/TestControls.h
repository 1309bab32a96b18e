#pragma once

#include "backend/FaultInjector.h"
#include "backend/ServiceContext.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

class IdentityService;
class FunctionsService;
class PairingFunctions;

// The /test/ endpoints, present only with --test-mode: move or skew the clock,
// delay, fail or hold replies, hold writes, disable, revoke or delete users, shorten
// lifetimes, read reset codes and seed documents. backend/README.md lists them.
class TestControls
{
public:
    TestControls(ServiceContext &context, FaultInjector &faults, IdentityService &identity,
        FunctionsService &functions, PairingFunctions &pairing);

    void handle(const httplib::Request &request, httplib::Response &response);

private:
    nlohmann::json route(const httplib::Request &request, const nlohmann::json &body);
    UserRecord findUser(const httplib::Request &request, const nlohmann::json &body);

    ServiceContext &m_context;
    FaultInjector &m_faults;
    IdentityService &m_identity;
    FunctionsService &m_functions;
    PairingFunctions &m_pairing;
};
