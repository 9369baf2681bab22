# A brace subscript whose count would wrap to 1 in a 16-bit operand.
string(REPEAT "1," 65536 ones)
set(text "c = {7};\n\ndisp(c{${ones}1})\n")
