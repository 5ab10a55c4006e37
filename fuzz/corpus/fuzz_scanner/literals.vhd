B"1_0" b"_" B"" b"012" o"17" X"0F_f" "ab""c" "x""" ''' '' 'a' c'a'b x'('a') s'high-1 x'range'( TRUE false truex end_ ENDx is'(
