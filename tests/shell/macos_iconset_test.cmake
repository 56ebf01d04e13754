# Runs the bundle icon's rendering step on a small SVG and checks that the iconset holds exactly
# the ten PNG images iconutil expects, each with the pixel size its name promises.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -DSVG=${SVG} -DICONSET=${ICONSET} -DRSVG=${RSVG} -P "${RENDER_SCRIPT}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the icon rendering step failed")
endif()

set(expected
  "icon_16x16.png:16" "icon_16x16@2x.png:32" "icon_32x32.png:32" "icon_32x32@2x.png:64"
  "icon_128x128.png:128" "icon_128x128@2x.png:256" "icon_256x256.png:256"
  "icon_256x256@2x.png:512" "icon_512x512.png:512" "icon_512x512@2x.png:1024")

file(GLOB produced RELATIVE "${ICONSET}" "${ICONSET}/*")
list(LENGTH produced produced_count)
if(NOT produced_count EQUAL 10)
  message(FATAL_ERROR "expected 10 images in the iconset, found: ${produced}")
endif()

foreach(entry IN LISTS expected)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 pixels)
  if(NOT EXISTS "${ICONSET}/${name}")
    message(FATAL_ERROR "missing ${name}")
  endif()
  # A PNG starts with its 8-byte signature and the IHDR chunk: width and height, 4 bytes each,
  # big-endian, at offset 16.
  file(READ "${ICONSET}/${name}" signature LIMIT 8 HEX)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${name} is not a PNG image")
  endif()
  file(READ "${ICONSET}/${name}" size_hex OFFSET 16 LIMIT 8 HEX)
  string(SUBSTRING "${size_hex}" 0 8 width_hex)
  string(SUBSTRING "${size_hex}" 8 8 height_hex)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  if(NOT width EQUAL pixels OR NOT height EQUAL pixels)
    message(FATAL_ERROR "${name} is ${width}x${height}, expected ${pixels}x${pixels}")
  endif()
endforeach()
