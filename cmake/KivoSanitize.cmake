# The sanitizers' run-time options for the tests of a KIVO_SANITIZE build, so that
# a plain ctest in that build folder runs them as scripts/test.sh --sanitize does.
# ctest reads the generated file before it starts any test; the tests and the
# processes they start (kivo-backend, keychain_probe) inherit the environment.
set(KIVO_LSAN_SUPPRESSIONS "${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
string(CONFIGURE [=[
# The tests that need whole leak stacks add to ASAN_OPTIONS (kivo_unwind_leaks_slowly).
if(NOT DEFINED ENV{ASAN_OPTIONS})
    set(ENV{ASAN_OPTIONS} "detect_leaks=1:check_initialization_order=1:strict_init_order=1")
endif()
if(NOT DEFINED ENV{UBSAN_OPTIONS})
    set(ENV{UBSAN_OPTIONS} "print_stacktrace=1:halt_on_error=1")
endif()
if(NOT DEFINED ENV{LSAN_OPTIONS})
    set(ENV{LSAN_OPTIONS} "suppressions=@KIVO_LSAN_SUPPRESSIONS@")
endif()
]=] environment @ONLY)
file(WRITE "${PROJECT_BINARY_DIR}/KivoSanitizerEnvironment.cmake" "${environment}")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY TEST_INCLUDE_FILES
    "${PROJECT_BINARY_DIR}/KivoSanitizerEnvironment.cmake")
