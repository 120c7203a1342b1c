# Compiler settings of the five presets. KORVANE_BUILD holds the preset's name.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Paths are hashed relative to the checkout, so that checkouts share one cache.
find_program(CCACHE ccache)
if(CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE})
endif()

set(compile -g1 -Wall -Wextra -Werror -Wno-missing-field-initializers)
if(KORVANE_BUILD STREQUAL win32)
    enable_language(RC)
    # Windows aligns the stack to 4 bytes only, in our threads and in every call from a host.
    list(APPEND compile -O2 -msse2 -mfpmath=sse -mstackrealign)
    add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
    add_link_options(-static -Wl,--dynamicbase,--nxcompat)
elseif(KORVANE_BUILD STREQUAL native)
    set(sanitize -fsanitize=address,undefined -fno-sanitize-recover=all)
    list(APPEND compile -O1 -D_GLIBCXX_ASSERTIONS -Wno-maybe-uninitialized)
elseif(KORVANE_BUILD STREQUAL tsan)
    set(sanitize -fsanitize=thread)
    list(APPEND compile -O1)
elseif(KORVANE_BUILD STREQUAL fuzz)
    # UBSan's object-size check keeps clang from inlining small accessors such as std::clamp and std::array's
    # operator[], which then cost the codecs a third of their time; ASan checks every such access anyway.
    set(sanitize -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=object-size -fno-sanitize-recover=all)
    # Neither ninja nor the compiler cache sees the list as an input: its digest joins the flags, so that ninja
    # rebuilds what it instruments when it changes, and the cache hashes its content.
    set(coverage_ignore ${CMAKE_SOURCE_DIR}/cmake/fuzz_coverage_ignore.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${coverage_ignore})
    file(MD5 ${coverage_ignore} coverage_ignore_digest)
    if(CCACHE)
        set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
                                        CCACHE_EXTRAFILES=${coverage_ignore} ${CCACHE})
    endif()
    list(APPEND compile -O1 -D_GLIBCXX_ASSERTIONS -fsanitize-coverage-ignorelist=${coverage_ignore}
         -DKORVANE_COVERAGE_IGNORE=${coverage_ignore_digest})
elseif(KORVANE_BUILD STREQUAL bench)
    list(APPEND compile -O2)
else()
    message(FATAL_ERROR "Configure with one of the presets in CMakePresets.json, or use ./dev")
endif()

if(sanitize)
    list(APPEND compile ${sanitize} -fno-omit-frame-pointer)
    add_link_options(${sanitize})
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${compile}>")
