# A cell row of 65537 elements is built as lists of at most 32767 appended to each other, the
# elements staying in place and unnested.
string(REPEAT "0," 32765 zeros)
string(REPEAT "0," 32768 more)
set(text "c = {1,${zeros}'two',{3},${more}4};
fprintf('%d %d %s %d %d %d\\n', c{1}, c{32766}, c{32767}, c{32769}, c{65537}, c{end})
disp(c{32768})
")
