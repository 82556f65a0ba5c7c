Host.Echo "before"
Set fso = CreateObject("Scripting.FileSystemObject")
Host.Echo "not reached"
