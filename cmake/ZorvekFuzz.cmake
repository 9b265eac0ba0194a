# zorvek_fuzz_target(NAME <target> DEPS <targets...> [SEEDS <folders...>]
#                    [SEED_GENERATOR <script> SEED_SOURCES <files...>])
# A fuzz harness: fuzz/<target>.cpp of the calling folder, which defines LLVMFuzzerTestOneInput. Its seeds
# are testdata/fuzz/<target> when that folder exists, then the SEEDS folders (under testdata/), then the
# seeds that SEED_GENERATOR makes at build time: the Python script (relative to the calling folder) runs as
# `script OUTPUT_FOLDER SOURCES...` with the SEED_SOURCES files (under testdata/) and writes the seeds into
# <build>/fuzz-seeds/<target>, made afresh whenever the script or a source changes; building the harness
# makes them first.
# - With ZORVEK_FUZZ (clang) it is a libFuzzer executable, and <build>/fuzz-targets/<target> names the
#   executable on its first line and the seed folders on the lines after it; scripts/lib/fuzz.sh reads it.
# - In the other builds with tests it is linked with the replay main of libs/testing, and the test
#   fuzz.<target> runs it once over its seeds, under the build's sanitizers.
if(ZORVEK_FUZZ)
  # Written again by every configure, so that a harness taken out leaves no description behind.
  file(REMOVE_RECURSE "${CMAKE_BINARY_DIR}/fuzz-targets")
endif()

function(zorvek_fuzz_target)
  cmake_parse_arguments(ARG "" "NAME;SEED_GENERATOR" "DEPS;SEEDS;SEED_SOURCES" ${ARGN})
  set(_seeds)
  if(IS_DIRECTORY "${CMAKE_SOURCE_DIR}/testdata/fuzz/${ARG_NAME}")
    list(APPEND _seeds "${CMAKE_SOURCE_DIR}/testdata/fuzz/${ARG_NAME}")
  endif()
  foreach(_folder IN LISTS ARG_SEEDS)
    list(APPEND _seeds "${CMAKE_SOURCE_DIR}/testdata/${_folder}")
  endforeach()
  if(ARG_SEED_GENERATOR)
    set(_script "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SEED_GENERATOR}")
    set(_sources)
    foreach(_file IN LISTS ARG_SEED_SOURCES)
      list(APPEND _sources "${CMAKE_SOURCE_DIR}/testdata/${_file}")
    endforeach()
    set(_generated "${CMAKE_BINARY_DIR}/fuzz-seeds/${ARG_NAME}")
    # The stamp lies beside the folder, not in it: every file in the folder is read as a seed.
    set(_stamp "${CMAKE_BINARY_DIR}/fuzz-seeds/${ARG_NAME}.stamp")
    add_custom_command(OUTPUT "${_stamp}"
      COMMAND "${CMAKE_COMMAND}" -E rm -rf "${_generated}"
      COMMAND "${ZORVEK_PYTHON3}" "${_script}" "${_generated}" ${_sources}
      COMMAND "${CMAKE_COMMAND}" -E touch "${_stamp}"
      DEPENDS "${_script}" ${_sources}
      COMMENT "Making the seeds of ${ARG_NAME}"
      VERBATIM)
    add_custom_target(${ARG_NAME}_seeds DEPENDS "${_stamp}")
    list(APPEND _seeds "${_generated}")
  endif()

  if(ZORVEK_FUZZ)
    add_executable(${ARG_NAME} fuzz/${ARG_NAME}.cpp)
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} zorvek_warnings)
    target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
    set(_description "$<TARGET_FILE:${ARG_NAME}>\n")
    foreach(_folder IN LISTS _seeds)
      string(APPEND _description "${_folder}\n")
    endforeach()
    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzz-targets/${ARG_NAME}" CONTENT "${_description}")
  elseif(ZORVEK_BUILD_TESTS)
    add_executable(${ARG_NAME} fuzz/${ARG_NAME}.cpp)
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} zorvek_fuzz_replay zorvek_warnings)
    if(_seeds)
      add_test(NAME fuzz.${ARG_NAME} COMMAND ${ARG_NAME} ${_seeds})
      set_tests_properties(fuzz.${ARG_NAME} PROPERTIES
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
    endif()
  endif()
  if(TARGET ${ARG_NAME} AND ARG_SEED_GENERATOR)
    add_dependencies(${ARG_NAME} ${ARG_NAME}_seeds)
  endif()
endfunction()
