Function Main()
  On Error Resume Next
  Dim x(3)
  ReDim Preserve y(2)
  x(4) = 1
  Main = Err.Number
End Function
