# Fails the build when a file of src/ includes a header from a layer that it must not know. Run with cmake -P.
cmake_minimum_required(VERSION 3.25)

# What each top folder may include, besides itself.
set(foundation "")
set(codecs foundation)
set(com foundation)
set(streaming foundation)
set(serverconfig foundation)
set(mediadb foundation)
set(isom foundation)
set(avirec foundation)
set(talk foundation codecs)
set(avsync foundation codecs)
set(control foundation codecs com streaming serverconfig mediadb isom avirec talk avsync)

# The engine knows the AVI recorder through its bridge alone.
set(bridge "^avsync/.*avi.*:avirec$")

get_filename_component(src ${CMAKE_CURRENT_LIST_DIR}/../src ABSOLUTE)
file(GLOB_RECURSE files RELATIVE ${src} ${src}/*.h ${src}/*.cpp)
foreach(file ${files})
    string(REGEX MATCH "^[^/]+" layer ${file})
    file(STRINGS ${src}/${file} includes REGEX "^#include \".*/")
    foreach(include ${includes})
        string(REGEX REPLACE "^#include \"([^/]+)/.*" "\\1" wanted "${include}")
        if(NOT wanted STREQUAL layer AND NOT wanted IN_LIST ${layer} AND NOT "${file}:${wanted}" MATCHES ${bridge})
            message(SEND_ERROR "src/${file}: ${layer} must not know ${wanted}: ${include}")
        endif()
    endforeach()
endforeach()
