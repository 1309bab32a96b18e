// pam_kivo_test: the tests' stand-in for the user's password check. It asks the
// conversation for the password and accepts exactly the bytes of the file named
// by its `password_file=` argument. It checks inside the calling process: a
// module that runs a program forks the test's process, and a sanitized process
// forked while another thread holds the allocator's lock never reaches exec.

#include <security/pam_ext.h>
#include <security/pam_modules.h>

#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view passwordFileArgument = "password_file=";

std::optional<std::string> expectedPassword(int argc, const char **argv)
{
    for (int index = 0; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (!argument.starts_with(passwordFileArgument))
            continue;
        std::ifstream file(std::string(argument.substr(passwordFileArgument.size())), std::ios::binary);
        if (!file)
            return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return std::nullopt;
}

void dropResponse(char *response)
{
    if (!response)
        return;
    explicit_bzero(response, std::strlen(response));
    std::free(response);
}

} // namespace

extern "C" {

PAM_EXTERN int pam_sm_authenticate(pam_handle_t *handle, int flags, int argc, const char **argv)
{
    std::optional<std::string> expected = expectedPassword(argc, argv);
    if (!expected) {
        pam_syslog(handle, LOG_ERR, "no readable password_file= argument");
        return PAM_AUTHINFO_UNAVAIL;
    }

    // A password an earlier module asked for is checked as it is; otherwise ask.
    const void *stored = nullptr;
    if (pam_get_item(handle, PAM_AUTHTOK, &stored) != PAM_SUCCESS)
        return PAM_SYSTEM_ERR;
    char *response = nullptr;
    if (!stored) {
        const int asked = pam_prompt(handle, PAM_PROMPT_ECHO_OFF, &response, "Password: ");
        if (asked != PAM_SUCCESS) {
            dropResponse(response);
            return asked == PAM_CONV_AGAIN ? PAM_INCOMPLETE : asked;
        }
        if (!response)
            return PAM_CONV_ERR;
        pam_set_item(handle, PAM_AUTHTOK, response);
    }
    const std::string_view typed = stored ? static_cast<const char *>(stored) : response;

    const bool refusedAsEmpty = typed.empty() && (flags & PAM_DISALLOW_NULL_AUTHTOK);
    const int result = !refusedAsEmpty && typed == *expected ? PAM_SUCCESS : PAM_AUTH_ERR;
    dropResponse(response);
    explicit_bzero(expected->data(), expected->size());
    return result;
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t *, int, int, const char **)
{
    return PAM_SUCCESS;
}

} // extern "C"
