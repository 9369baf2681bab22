# Fails when a file breaks the layering of the core folders: engine/ reaches the compiler,
# the core built-ins and the interpreter only through engine/services.h, compiler/ never
# includes the interpreter, render/ includes other folders only through their public headers,
# only render/raster/ includes Pango and only it and the screen driver in host/wx/ (with its
# window tests) include Cairo (benchmarks may, to measure against them), only host/wx/ includes
# the window toolkit's headers (wx/, gtk/, gdk/, glib, X11/; its window tests and its benchmark
# peer may too), no core folder includes numerics/, control/, the application engine or the
# renderer, numerics/ includes neither the application engine nor the renderer, control/ includes
# neither the plot commands nor the renderer and the application engine only in
# control/response_curves.h, and of the folders below the plot commands only
# mv/engine_table.cpp includes plot/ (the engine table names the plot handlers).
# Run as: cmake -DSOURCE_DIR=<tree> -P check_layering.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

# Prints one line per include of a folder in `banned` from the files of `folder`; the file
# `allowed` (relative to SOURCE_DIR) may include them.
function(mv_check_includes folder banned allowed out_count)
  file(GLOB files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  set(count 0)
  foreach(path IN LISTS files)
    file(RELATIVE_PATH relative ${SOURCE_DIR} ${path})
    if(relative STREQUAL allowed)
      continue()
    endif()
    file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${banned})/")
    foreach(line IN LISTS includes)
      string(STRIP "${line}" line)
      message("${relative}: ${line}")
      math(EXPR count "${count} + 1")
    endforeach()
  endforeach()
  set(${out_count} ${count} PARENT_SCOPE)
endfunction()

mv_check_includes(engine "compiler|builtins|vm" engine/services.h engine_count)
mv_check_includes(compiler "vm" "" compiler_count)
set(core_count 0)
foreach(folder IN ITEMS engine compiler builtins vm linalg)
  mv_check_includes(${folder} "numerics|control" "" folder_count)
  math(EXPR core_count "${core_count} + ${folder_count}")
endforeach()
foreach(folder IN ITEMS engine compiler builtins vm)
  mv_check_includes(${folder} "mv|render" "" folder_count)
  math(EXPR core_count "${core_count} + ${folder_count}")
endforeach()
mv_check_includes(numerics "mv|render" "" numerics_count)
# control/ reaches the application engine's records only through its response curve contract,
# and never the plot commands.
mv_check_includes(control "mv" control/response_curves.h control_count)
mv_check_includes(control "plot|render" "" control_up_count)
math(EXPR control_count "${control_count} + ${control_up_count}")
set(plot_count 0)
foreach(folder IN ITEMS engine compiler builtins vm text linalg)
  mv_check_includes(${folder} "plot" "" folder_count)
  math(EXPR plot_count "${plot_count} + ${folder_count}")
endforeach()
mv_check_includes(mv "plot" mv/engine_table.cpp folder_count)
math(EXPR plot_count "${plot_count} + ${folder_count}")
# The renderer reaches the other folders only through their public headers <folder>/<folder>.h
# and the row tables (.def) it generates its own tables from.
set(render_count 0)
file(GLOB render_files ${SOURCE_DIR}/render/*.h ${SOURCE_DIR}/render/*.cpp)
foreach(path IN LISTS render_files)
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${path})
  file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][a-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "[<\"]([a-z_]+)/([^>\"]*)" found "${line}")
    set(folder ${CMAKE_MATCH_1})
    if(NOT folder STREQUAL "render" AND NOT CMAKE_MATCH_2 STREQUAL "${folder}.h"
       AND NOT CMAKE_MATCH_2 MATCHES "\\.def$")
      string(STRIP "${line}" line)
      message("${relative}: ${line}")
      math(EXPR render_count "${render_count} + 1")
    endif()
  endforeach()
endforeach()
# Only the raster driver (render/raster/) includes the graphics libraries, and the screen driver
# (host/wx/) and its window tests Cairo; benchmarks may, to measure against them. Only host/wx/
# includes the window toolkit, so that everything else builds and runs without a display; the
# window tests (tests/host/gui/) drive the X server and the host benchmarks time an empty
# toolkit frame.
set(graphics_count 0)
set(toolkit_count 0)
file(GLOB_RECURSE source_files ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(path IN LISTS source_files)
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${path})
  if(relative MATCHES "^(build[^/]*|tests/layering)/")
    continue()
  endif()
  set(graphics "cairo|pango")
  if(relative MATCHES "^(render/raster|bench)/")
    set(graphics "")
  elseif(relative MATCHES "^(host/wx|tests/host/gui)/")
    set(graphics "pango")
  endif()
  if(graphics)
    file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${graphics})")
    foreach(line IN LISTS includes)
      string(STRIP "${line}" line)
      message("${relative}: ${line}")
      math(EXPR graphics_count "${graphics_count} + 1")
    endforeach()
  endif()
  if(relative MATCHES "^(host/wx|tests/host/gui|bench/host)/")
    continue()
  endif()
  file(STRINGS ${path} includes
       REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]((wx|gtk|gdk|X11)/|glib)")
  foreach(line IN LISTS includes)
    string(STRIP "${line}" line)
    message("${relative}: ${line}")
    math(EXPR toolkit_count "${toolkit_count} + 1")
  endforeach()
endforeach()
math(EXPR total "${engine_count} + ${compiler_count} + ${core_count} + ${numerics_count} + ${control_count} + ${plot_count} + ${render_count} + ${graphics_count} + ${toolkit_count}")
if(total GREATER 0)
  message(FATAL_ERROR "${total} include(s) point up past the layering: engine/ may include "
                      "compiler/, builtins/ and vm/ only through engine/services.h, "
                      "compiler/ may not include vm/, no core folder may include numerics/ or "
                      "control/, engine/, compiler/, builtins/ and vm/ may not include mv/ or "
                      "render/, numerics/ may not include mv/ or render/, control/ may not include "
                      "plot/ or render/ and mv/ only in response_curves.h, the core "
                      "folders and text/ may not include plot/, and in mv/ only "
                      "engine_table.cpp may; render/ includes other folders only through "
                      "<folder>/<folder>.h; only render/raster/ includes Pango, only "
                      "render/raster/, host/wx/ and its window tests include Cairo, and only "
                      "host/wx/ includes the window toolkit (wx/, gtk/, gdk/, glib, X11/)")
endif()
