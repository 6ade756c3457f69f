# The release binaries are built as Debian builds its packages: with the flags
# of dpkg-buildflags and its whole hardening set, and without the build's
# folders in them, so that two builds of the same sources in two folders make
# the same binaries. Where dpkg-buildflags is missing, or leaves out some of
# the set (Debian 12's has no stack clash and no control-flow protection),
# the missing flags are added by name.
set(hardening_compile_flags -O2 -fstack-protector-strong -fstack-clash-protection
    -fcf-protection -D_FORTIFY_SOURCE=2)
set(hardening_link_flags -Wl,-z,relro -Wl,-z,now)

# The flags of dpkg-buildflags --get KIND in the list VARIABLE; empty without it.
function(dpkg_build_flags variable kind)
    set(${variable} "" PARENT_SCOPE)
    find_program(DPKG_BUILDFLAGS dpkg-buildflags)
    if(NOT DPKG_BUILDFLAGS)
        return()
    endif()
    # Run in the source folder, whose path its -ffile-prefix-map takes out.
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(${variable} ${flags} PARENT_SCOPE)
endfunction()

dpkg_build_flags(cppflags CPPFLAGS)
dpkg_build_flags(cxxflags CXXFLAGS)
dpkg_build_flags(ldflags LDFLAGS)
set(compile_flags ${cppflags} ${cxxflags})
foreach(flag ${hardening_compile_flags})
    if(NOT flag IN_LIST compile_flags)
        list(APPEND compile_flags ${flag})
    endif()
endforeach()
foreach(flag ${hardening_link_flags})
    if(NOT flag IN_LIST ldflags)
        list(APPEND ldflags ${flag})
    endif()
endforeach()
# Generated sources (Qt's moc and resources) lie in the build folder.
list(APPEND compile_flags -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
add_compile_options(${compile_flags})
add_link_options(${ldflags})

# Position-independent executables, passed to the linker too.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
