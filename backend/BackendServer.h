#pragma once

#include "backend/DocumentService.h"
#include "backend/FaultInjector.h"
#include "backend/FunctionsService.h"
#include "backend/IdentityService.h"
#include "backend/PairingFunctions.h"
#include "backend/PasswordHasher.h"
#include "backend/SecureTokenService.h"
#include "backend/ServerClock.h"
#include "backend/ServerOptions.h"
#include "backend/ServiceContext.h"
#include "backend/Storage.h"
#include "backend/TestControls.h"
#include "backend/TokenService.h"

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
    // Reads the body, at most 1 MiB whether or not its length is announced, then handles.
    void handleWithBody(
        const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &reader);
    void route(const httplib::Request &request, httplib::Response &response);
    // The services proper, past the test controls' faults.
    void serve(const httplib::Request &request, httplib::Response &response);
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
