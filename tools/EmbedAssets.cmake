# nodvane_embed_assets(<target> ROOT <dir> FUNCTION <name>)
# Builds a static library <target> that holds every page file under ROOT, Brotli-compressed, and
# defines `nodvane::AssetTable nodvane::<name>()`. New or removed files are picked up by the
# next build (the file list is globbed with CONFIGURE_DEPENDS).
find_program(NODVANE_BROTLI brotli REQUIRED)

function(nodvane_embed_assets target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ROOT;FUNCTION" "")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS LIST_DIRECTORIES false "${arg_ROOT}/*")
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  # The file list is part of the command, so that removing a file also regenerates the source
  # (a build tool reruns a command whose inputs merely shrank only when its command changed).
  string(MD5 file_list_digest "${sources}")
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND "${CMAKE_COMMAND}" -DROOT=${arg_ROOT} -DOUTPUT=${generated} -DFUNCTION=${arg_FUNCTION}
            -DBROTLI=${NODVANE_BROTLI} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${target}.work
            -DFILE_LIST_DIGEST=${file_list_digest}
            -P "${PROJECT_SOURCE_DIR}/tools/embed_assets.cmake"
    DEPENDS ${sources} "${PROJECT_SOURCE_DIR}/tools/embed_assets.cmake"
    COMMENT "Embedding the page files of ${arg_ROOT}"
    VERBATIM)
  add_library(${target} STATIC "${generated}")
  target_link_libraries(${target} PUBLIC nodvane_embedded_asset)
endfunction()
