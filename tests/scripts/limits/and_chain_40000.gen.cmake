# Long chains of && and || compile in one pass, each jump landing after its own right operand.
string(REPEAT "1 && " 39999 ands)
string(REPEAT "0 || " 39999 ors)
set(text "a = ${ands}0;\nb = ${ors}2;\nc = ${ands}3;\nfprintf('%d %d %d\\n', a, b, c)\n")
