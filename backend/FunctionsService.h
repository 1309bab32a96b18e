#pragma once

#include "backend/HttpReplies.h"
#include "backend/PairingFunctions.h"
#include "backend/ServiceContext.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>

// Callable functions under /functions/{project}/{name}: {"data": ...} in,
// {"result": ...} or {"error": {"status", "message"}} out.
class FunctionsService
{
public:
    FunctionsService(ServiceContext &context, PairingFunctions &pairing);
    void handle(const httplib::Request &request, httplib::Response &response, std::string_view subpath);

    // Also used by the test controls, which delete users the same way.
    void deleteUser(const std::string &uid);

private:
    using Function = std::function<nlohmann::json(const UserRecord &, const nlohmann::json &)>;

    nlohmann::json setRecoveryKey(const UserRecord &user, const nlohmann::json &data);
    nlohmann::json deleteAccount(const UserRecord &user, const nlohmann::json &data);

    ServiceContext &m_context;
    std::map<std::string, Function, std::less<>> m_functions;
};

// The failure a function answers with; its HTTP status follows from the status name.
BadRequest callableError(const std::string &status, const std::string &message);
