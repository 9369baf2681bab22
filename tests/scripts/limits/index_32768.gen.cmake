# One subscript more than a count operand holds: refused before anything runs.
string(REPEAT "1," 32767 ones)
set(text "disp('not run')\na = 5;\ndisp(a(${ones}1))\n")
