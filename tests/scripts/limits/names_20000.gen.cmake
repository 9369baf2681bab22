# 20000 distinct names at the command level: the name table grows as the text needs.
set(text "")
foreach(k RANGE 1 20000)
  string(APPEND text "v${k} = ${k};\n")
endforeach()
string(APPEND text "fprintf('%d %d %d\\n', v1, v10000, v1 + v20000)\n")
