EOption Explicit
' a comment
Dim s, n
s = "a ""quoted"" string"
n = &HFF + 1.5 : REM a remark
If n > 10 Then
  MsgBox s & #1/1/2000#
End If
Sub [My Sub]()
End Sub
