# Fails unless the program needs the generic liblapack.so.3 and libblas.so.3 (no particular
# provider) and exports its own xerbla_, which takes the place of the libraries' one.
# Run as: cmake -DPROGRAM=<path> -P check_linking.cmake
execute_process(COMMAND readelf -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE r1)
execute_process(COMMAND nm -D --defined-only ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE r2)
if(NOT r1 EQUAL 0 OR NOT r2 EQUAL 0)
  message(FATAL_ERROR "cannot read ${PROGRAM}")
endif()
foreach(library liblapack.so.3 libblas.so.3)
  if(NOT dynamic MATCHES "NEEDED[^\n]*\\[${library}\\]")
    message(FATAL_ERROR "${PROGRAM} does not need ${library}")
  endif()
endforeach()
if(dynamic MATCHES "openblas|blis|mkl|atlas")
  message(FATAL_ERROR "${PROGRAM} names a particular LAPACK provider")
endif()
if(NOT symbols MATCHES "[0-9a-f]+ T xerbla_\n")
  message(FATAL_ERROR "${PROGRAM} does not export its own xerbla_")
endif()
