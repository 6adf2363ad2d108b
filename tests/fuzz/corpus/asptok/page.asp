B<%@ Language=VBScript %>
<% Option Explicit
   Dim name ' a comment %>
<html><body>
<a href="<%= Request("url") %>" title='<% If x Then Response.Write "%" %>'>link</a>
<p class=<%=cls%>>text</p>
<script language="VBScript">
  Sub Go()
    MsgBox "</p> not an end" ' comment
  End Sub
</script>
<script>var x = "<%= jsValue %>";</script>
<%
  Rem a remark
  For i = 1 To 10 : Response.Write i & "<br>" : Next
%>
</body></html>
