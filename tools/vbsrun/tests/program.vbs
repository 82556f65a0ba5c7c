' A program of several procedures: loops, arrays, errors handled, dates and texts.
' Values print as CStr writes them: dates as dates, not as their serial numbers.
Option Explicit
Dim i, total, names(2)

Function Square(n)
  Square = n * n
End Function

Sub Swap(a, b)
  Dim t : t = a : a = b : b = t
End Sub

For i = 1 To 5
  total = total + Square(i)
Next
Host.Echo "sum of squares", total

names(0) = "pump" : names(1) = "valve" : names(2) = "tank"
Swap names(0), names(2)
Host.Echo Join(names, ", "), UBound(names)

On Error Resume Next
Dim ratio : ratio = 1 / 0
Host.Echo "error", Err.Number, Err.Description
On Error GoTo 0

Select Case TypeName(total)
  Case "Integer", "Long" : Host.Echo "whole number"
  Case Else : Host.Echo "other"
End Select
Host.Echo FormatDateTime(DateSerial(2024, 2, 29), vbLongDate), UCase(Mid("script", 1, 3))
Host.Echo DateSerial(2024, 1, 2) + TimeSerial(15, 4, 5), #12:30#, 1.5, True
