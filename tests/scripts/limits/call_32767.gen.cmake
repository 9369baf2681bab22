# The most arguments a count operand holds reach the function whole.
string(REPEAT "1," 32766 ones)
set(text "disp(count(${ones}2))
function n = count(varargin)
  n = nargin;
")
