Sub Main
  Select Case Out.Value(3)
    Case 1, 2 To 4 : Out.Write "a"
    Case Is > 5 : Out.Write "b"
    Case Else : Out.Write #1/2/2024#
  End Select
  With Out : .Item(1) = &HFF : End With
End Sub
