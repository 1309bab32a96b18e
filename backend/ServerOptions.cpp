/*
 * Turns the command line into server options, or into a text and an exit status. Parsing starts
 * from the defaults and walks the arguments from left to right, so a repeated option takes its
 * last value. The first error or help request ends the walk, and no options are returned then.
 */
#include "backend/ServerOptions.h"

#include "backend/BackendDefaults.h"

#include <charconv>
#include <cstdlib>

namespace {

// Both bounds are inclusive and the whole text must be digits with an optional minus: "80a", " 80"
// and "+80" are refused, as is a number too large for int.
std::optional<int> parseInteger(const std::string &text, int minimum, int maximum)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

// Bad usage leaves with status 2 and the usage text below the message.
ServerOptionsParse failure(const std::string &message)
{
    return { std::nullopt, message + "\n\n" + serverUsage(), 2 };
}

} // namespace

// Tries XDG_DATA_HOME, then HOME, then a directory relative to the working directory. A variable
// that is set but empty counts as unset.
std::filesystem::path defaultDataDirectory()
{
    if (const char *dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome)
        return std::filesystem::path(dataHome) / "kivo-backend";
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/share/kivo-backend";
    return std::filesystem::path("kivo-backend-data");
}

std::string serverUsage()
{
    return "usage: kivo-backend [options]\n"
           "  --data DIR         where the database and the token key live\n"
           "                     (default: $XDG_DATA_HOME/kivo-backend)\n"
           "  --port N           port to listen on; 0 picks a free one (default: "
        + std::to_string(KIVO_BACKEND_DEFAULT_PORT)
        + ")\n"
          "  --host ADDR        address to bind (default: 127.0.0.1)\n"
          "  --project-id ID    project identifier in document and function paths "
          "(default: " KIVO_BACKEND_DEFAULT_PROJECT_ID ")\n"
          "  --api-key KEY      key the identity and secure-token calls must carry "
          "(default: " KIVO_BACKEND_DEFAULT_API_KEY ")\n"
          "  --threads N        connections served at once (default: 64)\n"
          "  --test-mode        enable the /test/ controls; never for real use\n"
          "  --help             show this text\n";
}

ServerOptionsParse parseServerOptions(const std::vector<std::string> &arguments)
{
    ServerOptions options;
    options.port = KIVO_BACKEND_DEFAULT_PORT;
    options.projectId = KIVO_BACKEND_DEFAULT_PROJECT_ID;
    options.apiKey = KIVO_BACKEND_DEFAULT_API_KEY;
    options.dataDirectory = defaultDataDirectory();

    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        // Splits at the first equals sign, so "--api-key=a=b" gives the value "a=b". The value
        // must be copied out before the name is cut short.
        if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        // Taking the next argument moves i past it, so this may run only once per option; a second
        // call would swallow another argument.
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };

        // Ends parsing at once, so mistakes after the help flag go unreported while earlier ones
        // have already failed.
        if (name == "--help" || name == "-h")
            return { std::nullopt, serverUsage(), 0 };
        if (name == "--test-mode") {
            options.testMode = true;
            continue;
        }
        // Must list each option that takes a value, as the chain below has no final else. Checking
        // here also reports an unknown flag as unknown even when nothing follows it.
        if (name != "--data" && name != "--port" && name != "--host" && name != "--project-id"
            && name != "--api-key" && name != "--threads")
            return failure("unknown option: " + name);

        const auto given = value();
        // An empty value counts as missing, so "--host=" fails.
        if (!given || given->empty())
            return failure("missing value for " + name);
        if (name == "--data") {
            options.dataDirectory = *given;
        } else if (name == "--port") {
            // 0 is let through because it asks for a free port.
            const auto port = parseInteger(*given, 0, 65535);
            if (!port)
                return failure("bad port: " + *given);
            options.port = *port;
        } else if (name == "--threads") {
            const auto threads = parseInteger(*given, 2, 1024);
            if (!threads)
                return failure("bad thread count: " + *given);
            options.threads = *threads;
        } else if (name == "--host") {
            options.host = *given;
        } else if (name == "--project-id") {
            options.projectId = *given;
        } else if (name == "--api-key") {
            options.apiKey = *given;
        }
    }
    return { options, {}, 0 };
}
