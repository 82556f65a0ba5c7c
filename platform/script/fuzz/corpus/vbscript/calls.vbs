Function F(n)
 If n < 2 Then F = n Else F = F(n - 1) + F(n - 2)
End Function
Out.Write F(15), Split("a,b", ",")(1), Mid("abc", 2), CStr(1E+20)
