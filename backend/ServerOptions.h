#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the command line chose. Defaults come from the build's settings.
struct ServerOptions
{
    std::string host = "127.0.0.1";
    int port = 0;
    std::filesystem::path dataDirectory;
    std::string projectId;
    std::string apiKey;
    bool testMode = false;
    int threads = 64;
};

// The result of reading the command line: options to run with, or a text to
// print and the exit status to leave with (--help, a bad flag).
struct ServerOptionsParse
{
    std::optional<ServerOptions> options;
    std::string message;
    int exitStatus = 0;
};

ServerOptionsParse parseServerOptions(const std::vector<std::string> &arguments);
std::string serverUsage();
std::filesystem::path defaultDataDirectory();
