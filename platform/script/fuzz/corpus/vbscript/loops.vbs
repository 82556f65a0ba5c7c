Dim a, b
a = 1 : b = "x" & a
For i = 1 To 10 : a = a + i : Next
Out.Write a, b
