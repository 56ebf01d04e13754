# The layers' include rules, read off the sources:
#   - nothing under core/ includes a toolkit or system-library header (those belong to platform/);
#   - core/ports/ includes only other ports and core/support/, so that a backend implementing a
#     port never drags in the layers that use it.
# Run with: cmake -DROOT=<source dir> -P layering_test.cmake
file(GLOB_RECURSE core_files "${ROOT}/core/*.cpp" "${ROOT}/core/*.hpp")
set(forbidden "<(gtk|gdk|glib|gio|webkit2|X11|wayland|dbus|Cocoa|AppKit|WebKit|ApplicationServices|Carbon|CoreGraphics)[/.]")
set(problems "")
foreach(file IN LISTS core_files)
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include")
  file(RELATIVE_PATH name "${ROOT}" "${file}")
  foreach(line IN LISTS includes)
    if(line MATCHES "${forbidden}")
      string(APPEND problems "\n  ${name}: ${line}")
    endif()
    if(name MATCHES "^core/ports/" AND line MATCHES "\"core/" AND
       NOT line MATCHES "\"core/(ports|support)/")
      string(APPEND problems "\n  ${name} reaches above the ports: ${line}")
    endif()
  endforeach()
endforeach()
list(LENGTH core_files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no core sources under ${ROOT}/core")
endif()
if(problems)
  message(FATAL_ERROR "include rules broken:${problems}")
endif()
message(STATUS "${count} core files keep to the include rules")
