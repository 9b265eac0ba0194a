# zorvek_library(NAME <target> DEPS <targets...>)
# A library made of src/*.cpp with its public headers under include/, and its tests under tests/*.cpp
# built into one GoogleTest executable named <target>_tests, which also links the shared test helpers
# (zorvek_testing).
function(zorvek_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  if(_sources)
    add_library(${ARG_NAME} STATIC ${_sources})
    target_include_directories(${ARG_NAME} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE zorvek_warnings)
  else()
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
  endif()
  if(ZORVEK_BUILD_TESTS)
    file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
    if(_tests)
      add_executable(${ARG_NAME}_tests ${_tests})
      target_link_libraries(${ARG_NAME}_tests PRIVATE ${ARG_NAME} ${ARG_TEST_DEPS} zorvek_testing GTest::gtest GTest::gtest_main zorvek_warnings)
      target_compile_definitions(${ARG_NAME}_tests PRIVATE
        ZORVEK_TESTDATA="${CMAKE_SOURCE_DIR}/testdata"
        ZORVEK_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
      gtest_discover_tests(${ARG_NAME}_tests DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
    endif()
  endif()
endfunction()
