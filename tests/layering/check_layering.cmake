# Fails when a file breaks the layering of the tree. Every folder of the product stands on the
# folders below it, in the declared order, and includes only those and its own files:
#   the core (engine/, compiler/, builtins/, vm/, linalg/; engine/ reaches the compiler, the core
#   built-ins and the interpreter only through engine/services.h, compiler/ never includes the
#   interpreter), text/ and numerics/ on the core, the figure model (figure/) on nothing, the
#   application engine (mv/), control design (control/, which reaches the engine only in
#   control/response_curves.h), the plot commands (plot/), the renderer (render/, other folders
#   only through their public headers <folder>/<folder>.h and their .def row tables), the raster
#   driver (render/raster/, on the figure model alone), the top of the application half
#   (application/) and the host (host/ with its window side, host/wx/).
# The few files allowed one folder more are named below with the reason. Besides, only
# render/raster/ includes Pango and only it and the screen driver in host/wx/ (with its window
# tests) include Cairo (benchmarks may, to measure against them), and only host/wx/ includes the
# window toolkit's headers (wx/, gtk/, gdk/, glib, X11/; its window tests and its benchmark peer
# may too). Tests, benchmarks, fuzz targets, tools and examples stand above everything.
# Run as: cmake -DSOURCE_DIR=<tree> -P check_layering.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

# Each folder with the folders it may include besides its own, from the bottom up. A file belongs
# to the longest folder that holds it (render/raster/ before render/).
set(mv_core "engine compiler builtins vm linalg")
set(mv_layers
    "engine: sdk"
    "compiler: engine"
    "builtins: engine compiler"
    "vm: engine compiler builtins"
    "linalg: engine compiler builtins"
    "text: engine"
    "numerics: ${mv_core}"
    "figure:"
    "mv: ${mv_core} text figure sdk"
    "control: engine builtins linalg figure"
    "plot: engine compiler linalg text figure mv control"
    "render: engine builtins text figure mv control"
    "render/raster: figure"
    "application: ${mv_core} text numerics figure mv control plot render"
    "host: engine text figure mv render render/raster")
# Files allowed more, and why:
#   engine/services.h          declares the engine's calls into the folders above the engine;
#   control/response_curves.h  the response curves' contract with the application engine's
#                              records (display lists, scales);
#   plot/fplot.cpp             evaluates its function with the resumable calls of the numerics
#                              built-ins (numerics/resume_calls.h);
#   host/host_builtins.cpp     the host's table names the feature test of the compiler and the
#                              LAPACK section of linalg.
set(mv_layer_exceptions
    "engine/services.h: compiler builtins vm"
    "control/response_curves.h: mv"
    "plot/fplot.cpp: numerics"
    "host/host_builtins.cpp: compiler linalg")
set(mv_folders engine compiler builtins vm linalg text numerics figure mv control plot render
    application host sdk tools)
list(JOIN mv_folders "|" mv_folder_pattern)

# Splits "name: a b c" into name and the list a;b;c.
macro(mv_split_rule rule name_var list_var)
  string(REGEX MATCH "^([^:]+):(.*)$" _ "${rule}")
  set(${name_var} "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" _rest)
  separate_arguments(${list_var} UNIX_COMMAND "${_rest}")
endmacro()

set(layer_count 0)
file(GLOB_RECURSE layered_files ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.def)
foreach(path IN LISTS layered_files)
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${path})
  # The folder of the file: the longest one of the table that holds it.
  set(layer "")
  set(allowed "")
  foreach(rule IN LISTS mv_layers)
    mv_split_rule("${rule}" name folders)
    string(LENGTH "${name}" name_length)
    string(LENGTH "${layer}" layer_length)
    if(relative MATCHES "^${name}/" AND name_length GREATER layer_length)
      set(layer "${name}")
      set(allowed "${folders}")
    endif()
  endforeach()
  if(NOT layer)
    continue()
  endif()
  foreach(rule IN LISTS mv_layer_exceptions)
    mv_split_rule("${rule}" name folders)
    if(relative STREQUAL name)
      list(APPEND allowed ${folders})
    endif()
  endforeach()
  file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${mv_folder_pattern})/")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "[<\"](${mv_folder_pattern})/([^>\"]*)" found "${line}")
    set(folder ${CMAKE_MATCH_1})
    if(folder STREQUAL "render" AND CMAKE_MATCH_2 MATCHES "^raster/")
      set(folder "render/raster")
    endif()
    if(folder STREQUAL layer OR folder IN_LIST allowed)
      continue()
    endif()
    # host/ holds its window side; a sub-folder's file may include its parent folder's.
    if(layer MATCHES "^${folder}/")
      continue()
    endif()
    string(STRIP "${line}" line)
    message("${relative}: ${line}")
    math(EXPR layer_count "${layer_count} + 1")
  endforeach()
endforeach()

# The renderer reaches the other folders only through their public headers <folder>/<folder>.h
# and the row tables (.def) it generates its own tables from; besides, like every folder, it
# states its invariants with the checks of engine/checks.h.
set(render_count 0)
file(GLOB render_files ${SOURCE_DIR}/render/*.h ${SOURCE_DIR}/render/*.cpp)
foreach(path IN LISTS render_files)
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${path})
  file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][a-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "[<\"]([a-z_]+)/([^>\"]*)" found "${line}")
    set(folder ${CMAKE_MATCH_1})
    if(NOT folder STREQUAL "render" AND NOT CMAKE_MATCH_2 STREQUAL "${folder}.h"
       AND NOT CMAKE_MATCH_2 MATCHES "\\.def$"
       AND NOT (folder STREQUAL "engine" AND CMAKE_MATCH_2 STREQUAL "checks.h"))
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
math(EXPR total "${layer_count} + ${render_count} + ${graphics_count} + ${toolkit_count}")
if(total GREATER 0)
  message(FATAL_ERROR "${total} include(s) point up past the layering: a folder includes only "
                      "the folders below it (the table at the top of check_layering.cmake), "
                      "render/ includes other folders only through <folder>/<folder>.h, "
                      "their .def tables and engine/checks.h; only render/raster/ includes "
                      "Pango, only render/raster/, host/wx/ and its window tests include Cairo, "
                      "and only host/wx/ includes the window toolkit (wx/, gtk/, gdk/, glib, X11/)")
endif()
