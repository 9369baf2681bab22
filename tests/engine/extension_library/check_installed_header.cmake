# Installs the extension header to a scratch prefix, then checks the installed copy: it includes
# only <cstddef> and <cstdint>, compiles on its own as C++17 and C++20 without a warning, and a
# library built from it alone links with --no-undefined.
# Run as: cmake -DBUILD_DIR=.. -DPREFIX=.. -DCXX=.. -DLIBRARY_SOURCE=.. -P check_installed_header.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                        --component extension_sdk
                RESULT_VARIABLE status OUTPUT_QUIET)
set(include_dir ${PREFIX}/include/vrk)
if(status OR NOT EXISTS ${include_dir}/vrk_extension.h)
  message(FATAL_ERROR "the extension header was not installed (${status})")
endif()

file(STRINGS ${include_dir}/vrk_extension.h includes REGEX "^[ \t]*#[ \t]*include")
if(NOT includes STREQUAL "#include <cstddef>;#include <cstdint>")
  message(FATAL_ERROR "the header includes more than <cstddef> and <cstdint>: ${includes}")
endif()

file(WRITE ${PREFIX}/header_alone.cpp "#include <vrk_extension.h>\n")
foreach(standard 17 20)
  execute_process(COMMAND ${CXX} -std=c++${standard} -Wall -Wextra -Wpedantic -Werror
                          -fsyntax-only -I${include_dir} ${PREFIX}/header_alone.cpp
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(status)
    message(FATAL_ERROR "the header does not compile alone as C++${standard}:\n${errors}")
  endif()
endforeach()

execute_process(COMMAND ${CXX} -std=c++17 -Wall -Wextra -Werror -fPIC -shared
                        -fvisibility=hidden -Wl,--no-undefined -I${include_dir}
                        ${LIBRARY_SOURCE} -o ${PREFIX}/test_extension.so
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(status)
  message(FATAL_ERROR "the test library does not build against the installed header:\n${errors}")
endif()
