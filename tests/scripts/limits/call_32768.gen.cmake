# One argument more than a count operand holds: the call's own count error, not a wrapped count.
string(REPEAT "1," 32767 ones)
set(text "disp('not run')
disp(f(${ones}1))
function r = f(a, b)
  r = nargin;
")
