#pragma once

#include "backend/ServiceContext.h"

#include <httplib.h>

#include <string_view>

// ID-token refresh under /securetoken/v1/token. Refresh tokens are not rotated:
// overlapping refreshes with the same token all succeed.
class SecureTokenService
{
public:
    explicit SecureTokenService(ServiceContext &context);
    void handle(const httplib::Request &request, httplib::Response &response, std::string_view subpath);

private:
    ServiceContext &m_context;
};
