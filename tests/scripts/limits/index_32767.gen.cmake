# The most subscripts a count operand holds: the text compiles, and the indexing fails with the
# engine's own limit on index positions.
string(REPEAT "1," 32766 ones)
set(text "a = 5;\ndisp(a(${ones}1))\n")
