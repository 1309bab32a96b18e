# Before main() the dynamic loader binds every symbol the application's
# libraries use, looking each one up library by library in the order the
# executable names its libraries. Most of them come from libc, the C++ runtime
# and Qt Core, Gui, Qml and Quick; naming those first shortens every lookup
# (about 5 M fewer instructions at each launch). The order changes no symbol
# a program finds: none of them defines a symbol of the others. Sanitizer
# builds keep the usual order: their run-time must be the first library.
# (libc is named by its file: g++ moves a plain -lc to the end.)
function(kivo_link_for_launch target)
    if(KIVO_SANITIZE)
        return()
    endif()
    target_link_options(${target} PRIVATE
        "LINKER:--push-state,--no-as-needed"
        -l:libc.so.6 -lstdc++
        "$<TARGET_LINKER_FILE:Qt6::Core>" "$<TARGET_LINKER_FILE:Qt6::Gui>"
        "$<TARGET_LINKER_FILE:Qt6::Qml>" "$<TARGET_LINKER_FILE:Qt6::Quick>"
        "LINKER:--pop-state")
endfunction()
