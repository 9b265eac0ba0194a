add_library(zorvek_warnings INTERFACE)
target_compile_options(zorvek_warnings INTERFACE -Wall -Wextra -Werror)
# g++ 12 reports -Wrestrict on ordinary std::string concatenation ("text" + std::string) once it inlines
# at -O2 and above (GCC bug 105329 and its duplicates); the warning says nothing about our code there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(zorvek_warnings INTERFACE -Wno-restrict)
endif()
