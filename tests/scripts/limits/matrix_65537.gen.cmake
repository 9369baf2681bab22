# A matrix row of 65537 elements is joined in pieces of at most 32767: markers on both sides of
# the first join keep their places, the last element is the 65537th, and the class of the first piece leads.
string(REPEAT "0," 32765 zeros)
string(REPEAT "0," 32768 more)
string(REPEAT "66," 32767 bees)
set(text "x = [1,${zeros}2,3,${more}4];
fprintf('%d %d %d %d %d %d %d\\n', x(1), x(32766), x(32767), x(32768), x(32769), x(65537), x(end))
y = ['a',${bees}67];
disp(y([1, 32768, end]))
")
