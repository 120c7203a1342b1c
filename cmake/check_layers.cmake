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

# Inside src/control each subfolder is one unit, and the files at its top are the control's core. The units form
# layers, from the bottom up: a unit may include those of the layers below its own, never one beside or above it, so
# the includes between them have no loop. The features reach the windows, and the core the features, only through the
# faces that the layer above implements (control/windows_face.h, control/feature_face.h).
set(control_layers
    "cgi local_server proxy_rules recording store url" # libraries that know nothing of the control
    "mp4_recording"
    "core"      # the class as its parts see it, its messages and texts, the connection's state, the server and family
    "features"  # the engine's channel, frames, recorders, store, snapshots, talk, commands, polling, overlay ...
    "windows"   # the bar, panes, editors, full screen and joystick
    "dll"       # the DLL's entry points and resources
    "shell"     # holds every feature and window, creates the window, lays it out, keeps the properties, connects
)
set(control_below "")
foreach(layer ${control_layers})
    string(REPLACE " " ";" units "${layer}")
    foreach(unit ${units})
        set(control_may_${unit} ${control_below})
    endforeach()
    list(APPEND control_below ${units})
endforeach()

# The unit of a path below src/control/.
function(control_unit path out)
    if(path MATCHES "^([^/]+)/")
        set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
    else()
        set(${out} core PARENT_SCOPE)
    endif()
endfunction()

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
        if(layer STREQUAL "control" AND include MATCHES "^#include \"control/([^\"]+)\"")
            set(target ${CMAKE_MATCH_1})
            string(REGEX REPLACE "^control/" "" inside ${file})
            control_unit(${inside} from)
            control_unit(${target} to)
            if(NOT from STREQUAL to AND NOT to IN_LIST control_may_${from})
                message(SEND_ERROR "src/${file}: the control's ${from} must not know its ${to}: ${include}")
            endif()
        endif()
    endforeach()
endforeach()
