# Renders the application icon for macOS from its SVG source:
#   cmake -DSVG=<icon.svg> -DICONSET=<dir.iconset> -DRSVG=<rsvg-convert>
#         [-DICONUTIL=<iconutil> -DICNS=<out.icns>] -P macos_icns.cmake
# The iconset holds the ten images that iconutil expects (16 to 512 points, each also at double
# density); with ICONUTIL and ICNS given, they are then packed into the .icns file.
foreach(required SVG ICONSET RSVG)
  if(NOT ${required})
    message(FATAL_ERROR "macos_icns.cmake: ${required} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${ICONSET}")
file(MAKE_DIRECTORY "${ICONSET}")

function(render pixels name)
  execute_process(
    COMMAND "${RSVG}" --format=png --width=${pixels} --height=${pixels} --keep-aspect-ratio
            --output=${ICONSET}/${name} "${SVG}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "rsvg-convert could not render ${name} from ${SVG}")
  endif()
endfunction()

foreach(points 16 32 128 256 512)
  math(EXPR double "${points} * 2")
  render(${points} "icon_${points}x${points}.png")
  render(${double} "icon_${points}x${points}@2x.png")
endforeach()

if(ICONUTIL AND ICNS)
  execute_process(COMMAND "${ICONUTIL}" --convert icns --output "${ICNS}" "${ICONSET}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "iconutil could not pack ${ICONSET} into ${ICNS}")
  endif()
endif()
