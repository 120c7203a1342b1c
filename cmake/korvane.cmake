# The few kinds of target that the project has.
#
# Everywhere, USES lists the libraries a target links, and ONLY win32|native leaves the target out of the other
# build. A source named *_win32.cpp or *_posix.cpp, and a library listed under WIN32_USES, counts in that build only.

set(KORVANE_AREAS groundwork network manager video engine control rtsp legacy audio talk recording store windows config
    system)
set(KORVANE_SANDBOX ${CMAKE_SOURCE_DIR}/tools/sandbox/run)
if(WIN32)
    set(KORVANE_PLATFORM win32)
else()
    set(KORVANE_PLATFORM native)
endif()

# tests-AREA and benches-AREA build an area's programs; bench-AREA runs its benchmarks one after the other.
foreach(kind tests benches bench)
    add_custom_target(${kind}-all)
    foreach(area ${KORVANE_AREAS})
        add_custom_target(${kind}-${area})
        add_dependencies(${kind}-all ${kind}-${area})
    endforeach()
endforeach()
add_custom_target(fuzzers)

# Adds every child folder that has a CMakeLists.txt.
function(korvane_add_folders)
    file(GLOB lists CONFIGURE_DEPENDS */CMakeLists.txt)
    foreach(list ${lists})
        get_filename_component(folder ${list} DIRECTORY)
        add_subdirectory(${folder})
    endforeach()
endfunction()

# Parses the caller's arguments into arg_*, and returns from the caller when the target is not for this build.
macro(_korvane_parse)
    cmake_parse_arguments(PARSE_ARGV 1 arg "TSAN;DESKTOP" "ONLY;AREA;TIMEOUT" "SOURCES;USES;WIN32_USES;NEEDS;ARGS;SEEDS")
    if(arg_ONLY AND NOT arg_ONLY STREQUAL KORVANE_PLATFORM)
        return()
    endif()
    if(NOT arg_SOURCES)
        file(GLOB arg_SOURCES CONFIGURE_DEPENDS *.cpp)
    endif()
    if(WIN32)
        list(FILTER arg_SOURCES EXCLUDE REGEX "_posix\\.cpp$")
        list(APPEND arg_USES ${arg_WIN32_USES})
    else()
        list(FILTER arg_SOURCES EXCLUDE REGEX "_win32\\.cpp$")
    endif()
    set(sandbox ${KORVANE_SANDBOX})
    if(arg_DESKTOP)
        list(APPEND sandbox --desktop)
    endif()
endmacro()

function(_korvane_executable name)
    add_executable(${name} EXCLUDE_FROM_ALL ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_USES} ${ARGN})
    if(arg_NEEDS)
        add_dependencies(${name} ${arg_NEEDS})
    endif()
endfunction()

# korvane_library(name [SOURCES ...] [USES ...] [WIN32_USES ...] [ONLY ...])
# A static library, by default of every *.cpp in the folder. Includes are rooted at src/.
function(korvane_library name)
    _korvane_parse()
    if(arg_SOURCES)
        add_library(${name} STATIC ${arg_SOURCES})
        set(scope PUBLIC)
    else()
        add_library(${name} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_include_directories(${name} ${scope} ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} ${scope} ${arg_USES})
endfunction()

# korvane_program(name [SOURCES ...] [USES ...] [NEEDS targets...] [ONLY ...])
# A program in bin/. NEEDS names targets that it runs or loads without linking them.
function(korvane_program name)
    _korvane_parse()
    _korvane_executable(${name})
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL OFF)
endfunction()

# korvane_test(name AREA area [SOURCES ...] [USES ...] [NEEDS ...] [ONLY ...] [TSAN] [DESKTOP] [TIMEOUT seconds])
# A GoogleTest program, run as a whole in a sandbox of its own. TSAN also runs it under ThreadSanitizer; DESKTOP gives
# it a display, a window manager and a sound server. Tests include their support as "support/...".
function(korvane_test name)
    _korvane_parse()
    if(KORVANE_BUILD MATCHES "fuzz|bench" OR (KORVANE_BUILD STREQUAL tsan AND NOT arg_TSAN))
        return()
    endif()
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 900)
    endif()
    _korvane_executable(${name} test_main)
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-O0>)
    add_dependencies(tests-${arg_AREA} ${name})
    add_test(NAME ${name} COMMAND ${sandbox} $<TARGET_FILE:${name}> ${arg_ARGS})
    set_tests_properties(${name} PROPERTIES LABELS ${arg_AREA} TIMEOUT ${arg_TIMEOUT})
endfunction()

# korvane_fuzzer(name AREA area SOURCES ... [USES ...] [SEEDS file...])
# The program fuzz_<name>, from sources that define LLVMFuzzerTestOneInput. Its seeds, and every input that once
# crashed, are in tests/fuzz/corpus/<name>/; SEEDS that live elsewhere, such as the cameras' answers in
# tests/fixtures/cameras/, are copied into seeds/<name>/ of the build. The native build replays both as a test.
function(korvane_fuzzer name)
    _korvane_parse()
    set(seeds ${CMAKE_BINARY_DIR}/seeds/${name})
    if(KORVANE_BUILD STREQUAL fuzz)
        _korvane_executable(fuzz_${name} -fsanitize=fuzzer)
        add_dependencies(fuzzers fuzz_${name})
    elseif(KORVANE_BUILD STREQUAL native)
        _korvane_executable(fuzz_${name} fuzz_replay)
        add_dependencies(tests-${arg_AREA} fuzz_${name})
        add_test(NAME fuzz_${name}
                 COMMAND ${sandbox} $<TARGET_FILE:fuzz_${name}> ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name} ${seeds})
        set_tests_properties(fuzz_${name} PROPERTIES LABELS ${arg_AREA} TIMEOUT 120)
    else()
        return()
    endif()
    target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    file(REMOVE_RECURSE ${seeds})
    file(MAKE_DIRECTORY ${seeds})
    foreach(seed ${arg_SEEDS})
        configure_file(${seed} ${seeds}/ COPYONLY)
    endforeach()
endfunction()

# korvane_bench(name AREA area SOURCES ... [USES ...] [NEEDS ...] [ONLY ...] [DESKTOP] [ARGS ...])
# A program with its own main() that prints figures through support/bench.h. The native build only compiles it, so
# that the tests' run keeps every bench building; its figures come from the optimised bench build.
function(korvane_bench name)
    _korvane_parse()
    if(NOT KORVANE_BUILD MATCHES "win32|bench|native")
        return()
    endif()
    _korvane_executable(${name} test_support)
    add_dependencies(benches-${arg_AREA} ${name})
    add_custom_target(run-${name} COMMAND ${sandbox} $<TARGET_FILE:${name}> ${arg_ARGS} USES_TERMINAL
                      COMMENT "${name} (${KORVANE_PLATFORM})")
    add_dependencies(bench-${arg_AREA} run-${name})
endfunction()
