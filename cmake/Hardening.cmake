# Release builds, and so the package, take the flags Debian's dpkg-buildflags gives packages with
# every hardening feature on: stack protector, _FORTIFY_SOURCE, format checks, full RELRO with
# bind-now. Debug builds (the sanitizer build among them) keep their own flags.
option(QUENBY_HARDEN "Build release builds with Debian's hardening flags (dpkg-buildflags)" ON)
if(QUENBY_HARDEN AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    find_program(QUENBY_DPKG_BUILDFLAGS dpkg-buildflags)
    if(NOT QUENBY_DPKG_BUILDFLAGS)
        message(WARNING "dpkg-buildflags not found (package dpkg-dev): building without hardening")
    else()
        foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
            execute_process(
                COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                        ${QUENBY_DPKG_BUILDFLAGS} --get ${kind}
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
            separate_arguments(flags UNIX_COMMAND "${flags}")
            # The build type picks optimisation and debug information; a prefix map would keep a
            # debugger from the build tree's sources.
            list(FILTER flags EXCLUDE REGEX "^-(O[0-9s]?|g|ffile-prefix-map=.*)$")
            if(kind STREQUAL LDFLAGS)
                add_link_options(${flags})
            else()
                add_compile_options(${flags})
            endif()
            set(QUENBY_HARDENING_${kind} "${flags}")
        endforeach()
        message(STATUS "Hardening: ${QUENBY_HARDENING_CPPFLAGS} ${QUENBY_HARDENING_CXXFLAGS} "
                       "${QUENBY_HARDENING_LDFLAGS}")
    endif()
endif()
