[inputs]	2 % comment
1,2;3 4e-3 -5E+2
