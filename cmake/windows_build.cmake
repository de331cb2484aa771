# The Windows build (the windows preset): the host program over a stand-in engine, the
# data-protection and credential-store layers and the store's files and cipher, with their
# tests run under Wine.
set(LUMI_WINE_RUN ${CMAKE_SOURCE_DIR}/scripts/wine-run)
set(LUMI_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
# Every test program runs through Wine, discovery included.
set(CMAKE_CROSSCOMPILING_EMULATOR ${LUMI_WINE_RUN} --prefix ${LUMI_WINE_PREFIX})

# GoogleTest from Debian's sources, built with this toolchain.
set(LUMI_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
if(NOT EXISTS ${LUMI_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${LUMI_GOOGLETEST_SOURCE} (install googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${LUMI_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Its own CMake files name the targets GTest::gtest, GTest::gtest_main and GTest::gmock.
include(GoogleTest)

# Linux paths as the Windows programs see them under Wine (drive Z: is the root).
function(lumi_wine_path out path)
    set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()

# A GoogleTest program run under Wine: lumi_windows_test(name SOURCES ... LIBS ... [DISPLAY])
# DISPLAY: the program makes windows, so it gets an X display (a virtual one when none is set).
function(lumi_windows_test name)
    cmake_parse_arguments(T "DISPLAY" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    lumi_wine_path(fixtures ${CMAKE_SOURCE_DIR}/tests/fixtures)
    lumi_wine_path(build ${CMAKE_BINARY_DIR})
    target_compile_definitions(${name} PRIVATE LUMI_FIXTURES_DIR="${fixtures}"
                                               LUMI_BUILD_DIR="${build}")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(properties TIMEOUT 120)
    if(T_DISPLAY)
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
            "${LUMI_WINE_RUN};--prefix;${LUMI_WINE_PREFIX};--display")
        # These set the user's theme and start the program on a virtual display; beside other
        # Wine programs its window was seen to fail to appear under load: they run alone.
        list(APPEND properties RUN_SERIAL TRUE)
    endif()
    # The first program run makes the Wine prefix, which takes a while.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 180 PROPERTIES ${properties})
endfunction()

lumi_add_subdirs(
    platform/os
    platform/engine
    platform/auth
    app/store
    host
    tests/windows
)
