#pragma once

#include "DocumentService.h"
#include "FaultInjector.h"
#include "FunctionsService.h"
#include "IdentityService.h"
#include "PairingFunctions.h"
#include "PasswordHasher.h"
#include "SecureTokenService.h"
#include "ServerClock.h"
#include "ServerOptions.h"
#include "ServiceContext.h"
#include "Storage.h"
#include "TestControls.h"
#include "TokenService.h"

#include <httplib.h>

#include <memory>

// One HTTP listener serving every service under its own path prefix:
// /identity, /securetoken, /firestore and /functions/{project}.
class BackendServer
{
public:
    explicit BackendServer(ServerOptions options);

    // Binds the listening socket; returns the port.
    int bind();
    // Serves until stop() is called.
    void run();
    void stop();

private:
    void handle(const httplib::Request &request, httplib::Response &response);
    void route(const httplib::Request &request, httplib::Response &response);
    void fillEmptyError(const httplib::Request &request, httplib::Response &response);

    ServerOptions m_options;
    ServerClock m_clock;
    Storage m_storage;
    TokenService m_tokens;
    PasswordHasher m_passwordHasher;
    ServiceContext m_context;
    IdentityService m_identity;
    SecureTokenService m_secureToken;
    DocumentService m_documents;
    PairingFunctions m_pairing;
    FunctionsService m_functions;
    FaultInjector m_faults;
    std::unique_ptr<TestControls> m_testControls;
    httplib::Server m_server;
};
