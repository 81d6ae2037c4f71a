Sub S(v) v = v & "!" End Sub
Function F() F = Array(1, Array(2, 3)) End Function
Class C
 Public p, [rem]
 Sub Class_Initialize : p = 1 : End Sub
End Class
y = F() : S y(1)(0) : Dim a(2) : a (0) = -3^2 &hi
On Error Resume Next
If 1/0 Then x = (New C).p Else x = 0
For i = 1/0 To 2 : Next
For Each v In y : Next
Select Case 1/0 : Case Empty : Stop : End Select
With 1/0 : .p = 1 : End With
ReDim b(1) : Call (New C).p : z = ((y))(0) >< 1
Err.Raise &h10000& : Err.Raise 5, , , "h", 1
Out.Write Replace(UCase(Mid("abcdef", 2)), "B", "x", 1, -1, 1), InStr(1, "aBc", "b", 1), Err.Number
