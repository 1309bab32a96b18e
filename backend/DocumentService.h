#pragma once

#include "backend/ServiceContext.h"
#include "backend/Storage.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

// The document database under /firestore/v1/projects/{project}/databases/(default)/documents/.
// A user reaches only users/{own id} and below, and writes only the fields
// clients own.
class DocumentService
{
public:
    explicit DocumentService(ServiceContext &context);
    void handle(const httplib::Request &request, httplib::Response &response, std::string_view subpath);

    // The reply form of a stored document.
    nlohmann::json documentJson(const StoredDocument &document) const;

    static constexpr size_t maximumCiphertextBytes = size_t(64) * 1024;
    static constexpr size_t maximumRevisionBytes = 128;

private:
    void getDocument(const std::string &path, httplib::Response &response);
    void listCollection(
        const httplib::Request &request, const std::string &path, httplib::Response &response);
    void patchDocument(const httplib::Request &request, const std::string &path,
        const std::vector<std::string> &segments, httplib::Response &response);
    void deleteDocument(
        const std::string &path, const std::vector<std::string> &segments, httplib::Response &response);

    std::string resourceName(const std::string &path) const;

    ServiceContext &m_context;
};
