# zorvek_fuzz_target(NAME <target> DEPS <targets...> [SEEDS <folders...>])
# A fuzz harness: fuzz/<target>.cpp of the calling folder, which defines LLVMFuzzerTestOneInput. Its seeds
# are testdata/fuzz/<target> when that folder exists, then the SEEDS folders (under testdata/).
# - With ZORVEK_FUZZ (clang) it is a libFuzzer executable, and <build>/fuzz-targets/<target> names the
#   executable on its first line and the seed folders on the lines after it; scripts/lib/fuzz.sh reads it.
# - In the other builds with tests it is linked with the replay main of libs/testing, and the test
#   fuzz.<target> runs it once over its seeds, under the build's sanitizers.
if(ZORVEK_FUZZ)
  # Written again by every configure, so that a harness taken out leaves no description behind.
  file(REMOVE_RECURSE "${CMAKE_BINARY_DIR}/fuzz-targets")
endif()

function(zorvek_fuzz_target)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;SEEDS" ${ARGN})
  set(_seeds)
  if(IS_DIRECTORY "${CMAKE_SOURCE_DIR}/testdata/fuzz/${ARG_NAME}")
    list(APPEND _seeds "${CMAKE_SOURCE_DIR}/testdata/fuzz/${ARG_NAME}")
  endif()
  foreach(_folder IN LISTS ARG_SEEDS)
    list(APPEND _seeds "${CMAKE_SOURCE_DIR}/testdata/${_folder}")
  endforeach()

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
endfunction()
