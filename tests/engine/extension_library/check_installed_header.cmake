# Installs the extension header to a scratch prefix, then checks the installed copy: it includes
# only the C++ or the C standard headers of fixed-width integers, offsetof and bool, compiles on
# its own as C++17, C++20, C99 and C11 without a warning, and a library built from it alone links
# with --no-undefined, in C++ (the test library) and in C (the example extension library).
# Run as: cmake -DBUILD_DIR=.. -DPREFIX=.. -DCXX=.. -DCC=.. -DLIBRARY_SOURCE=.. -DEXAMPLE_SOURCE=..
#         -P check_installed_header.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                        --component extension_sdk
                RESULT_VARIABLE status OUTPUT_QUIET)
set(include_dir ${PREFIX}/include/vrk)
if(status OR NOT EXISTS ${include_dir}/vrk_extension.h)
  message(FATAL_ERROR "the extension header was not installed (${status})")
endif()

file(STRINGS ${include_dir}/vrk_extension.h includes REGEX "^[ \t]*#[ \t]*include")
set(allowed "#include <cstddef>;#include <cstdint>;#include <stdbool.h>;#include <stddef.h>")
string(APPEND allowed ";#include <stdint.h>")
if(NOT includes STREQUAL allowed)
  message(FATAL_ERROR "the header includes more than the standard headers it needs: ${includes}")
endif()

file(WRITE ${PREFIX}/header_alone.cpp "#include <vrk_extension.h>\n")
file(WRITE ${PREFIX}/header_alone.c "#include <vrk_extension.h>\n")
foreach(check IN ITEMS "CXX;c++17;cpp" "CXX;c++20;cpp" "CC;c99;c" "CC;c11;c")
  list(GET check 0 compiler)
  list(GET check 1 standard)
  list(GET check 2 suffix)
  execute_process(COMMAND ${${compiler}} -std=${standard} -Wall -Wextra -Wpedantic -Werror
                          -fsyntax-only -I${include_dir} ${PREFIX}/header_alone.${suffix}
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(status)
    message(FATAL_ERROR "the header does not compile alone as ${standard}:\n${errors}")
  endif()
endforeach()

execute_process(COMMAND ${CXX} -std=c++17 -Wall -Wextra -Werror -fPIC -shared
                        -fvisibility=hidden -Wl,--no-undefined -I${include_dir}
                        ${LIBRARY_SOURCE} -o ${PREFIX}/test_extension.so
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(status)
  message(FATAL_ERROR "the test library does not build against the installed header:\n${errors}")
endif()
execute_process(COMMAND ${CC} -std=c99 -Wall -Wextra -Wpedantic -Werror -fPIC -shared
                        -fvisibility=hidden -Wl,--no-undefined -I${include_dir}
                        ${EXAMPLE_SOURCE} -lm -o ${PREFIX}/example.so
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(status)
  message(FATAL_ERROR
          "the example library does not build in C against the installed header:\n${errors}")
endif()
