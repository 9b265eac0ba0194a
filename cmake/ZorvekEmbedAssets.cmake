# zorvek_embed_assets(<target> DIST <folder> FUNCTION <name> [DEPENDS <targets or files...>])
# Packs every file under <folder> (a web page's build output: index.html, its script and style sheet)
# into a generated C++ table of brotli streams, built into the static library <target>. The generated
# header "<target>.hpp" declares `const zorvek::host::AssetTable& zorvek::embedded::<name>();`.
# The folder is walked when the library is built, so it may be produced by an earlier build step named
# in DEPENDS (files that exist at configure time are tracked as well).
function(zorvek_embed_assets target)
  cmake_parse_arguments(ARG "" "DIST;FUNCTION" "DEPENDS" ${ARGN})
  if(NOT ARG_DIST OR NOT ARG_FUNCTION)
    message(FATAL_ERROR "zorvek_embed_assets(${target}): DIST and FUNCTION are required")
  endif()
  set(_out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(_source "${_out_dir}/${target}.cpp")
  set(_header "${_out_dir}/${target}.hpp")
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS "${ARG_DIST}/*")
  add_custom_command(
    OUTPUT "${_source}" "${_header}"
    # The packer writes into the folder and does not make it; not every generator makes an output's
    # folder before its command runs.
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_out_dir}"
    COMMAND zorvek-asset-pack "${ARG_DIST}" "${_source}" "${_header}" "${ARG_FUNCTION}"
    DEPENDS zorvek-asset-pack ${_files} ${ARG_DEPENDS}
    COMMENT "Packing the page assets of ${ARG_DIST}"
    VERBATIM)
  add_library(${target} STATIC "${_source}" "${_header}")
  target_include_directories(${target} PUBLIC "${_out_dir}")
  target_link_libraries(${target} PUBLIC zorvek_desktop_host)
endfunction()
