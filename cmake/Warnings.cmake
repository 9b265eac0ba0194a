add_library(zorvek_warnings INTERFACE)
target_compile_options(zorvek_warnings INTERFACE -Wall -Wextra -Werror)
