Class C
 Public Default Property Get V(i) : V = i * 2 : End Property
End Class
Set o = New C
On Error Resume Next
For Each x In Array(1, "a", Null)
  s = s & o(x) & Mid("hello", 2)
Next
Select Case s
 Case Is > "a" : Out.Write s
End Select
