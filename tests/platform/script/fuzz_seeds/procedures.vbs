Function F(ByRef a, ByVal b)
  a = a + 1 : F = a * b
End Function
Dim arr(3)
ReDim Preserve arr(5)
x = 1
Do While x < 10 : x = x + F(x, 2) : Loop
Out.Write Join(Split("a,b", ","), "-"), Round(2.5), DateAdd("m", 1, #1/31/2020#)
