Set re = New RegExp
re.Pattern = "^(\w+)\s*=\s*(\d+|""[^""]*"")$"
re.Global = True : re.Multiline = True : re.IgnoreCase = True
For Each m In re.Execute("Model = ""WD"" " & vbLf & "Size=512")
  s = s & m.FirstIndex & m.Length & m.SubMatches(0) & m.SubMatches.Count
Next
s = re.Replace(s, "$2[$1]$&$`$'") & Escape(s) & Unescape("%u0041%41")
x = re.Test("a(?:b)(?=c)[^\x41-\u005A]\b\v\cJ{2,3}?")
