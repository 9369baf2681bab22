# A count that would wrap to 1: the same error, not a call with one argument.
string(REPEAT "1," 65536 ones)
set(text "disp(f(${ones}1))
function r = f(a, b)
  r = nargin;
")
