' Detection rule for a product that installs the Quorvel Platform runtime
' through QPLInstaller.exe, for a deployment tool's script rule
' (Configuration Manager: "Use a custom script to detect the presence of this
' deployment type", script type VBScript).
'
' It writes "Detected" and exits with 0 only when all of these hold:
'   - the Windows Installer lists a product of the runtime family as installed;
'   - the runtime is complete: under HKLM\SOFTWARE\Quorvel Studios\QPL (32-bit
'     view) each of UserHelper, InstallHelper, UIHelper and MainService has a
'     Path naming an existing file, and MainService has a Version;
'   - that Version is at least MINVERSION;
'   - PRODUCTID is registered under RegisteredProducts (REG_DWORD other than 0,
'     or a string containing "true" in any letter case) and is not the
'     placeholder of a repair.
' Otherwise it writes nothing and exits with 0: "not detected", so the tool
' runs the installation, which then installs, repairs or only registers. A
' store or record that cannot be read counts as not detected, never as
' detected. The tools take an exit code other than 0 as an error of the rule;
' this script returns one only when Windows cannot run it at all.
'
' Edit these two lines for your product.
Const PRODUCTID = "0f1e2d3c4b5a69788796a5b4c3d2e1f0"
Const MINVERSION = "5.8.1"

Const UPGRADECODE = "{5C2E9B71-0D4A-4F68-B3E7-91A6D8C2F045}"
Const INSTALLSTATE_UNKNOWN = -1
Const PLACEHOLDER_RECORD_BYTES = 12

Dim Shell, Files
Set Shell = CreateObject("WScript.Shell")
Set Files = CreateObject("Scripting.FileSystemObject")

' The runtime's keys live in the 32-bit view. A 64-bit script host (the tools'
' default) reaches that view under WOW6432Node; a 32-bit one on 64-bit Windows
' is redirected there by Windows itself.
Function RecordPath()
    If UCase(Shell.ExpandEnvironmentStrings("%PROCESSOR_ARCHITECTURE%")) = "X86" Then
        RecordPath = "HKLM\SOFTWARE\Quorvel Studios\QPL\"
    Else
        RecordPath = "HKLM\SOFTWARE\WOW6432Node\Quorvel Studios\QPL\"
    End If
End Function

' The value at Path, or Empty when it is missing or cannot be read.
Function ReadValue(Path)
    On Error Resume Next
    Dim Value
    Value = Empty
    Value = Shell.RegRead(Path)
    If Err.Number <> 0 Then Value = Empty
    Err.Clear
    ReadValue = Value
End Function

Function RuntimeListed()
    On Error Resume Next
    RuntimeListed = False
    Dim Installer, Product
    Set Installer = CreateObject("WindowsInstaller.Installer")
    If Err.Number <> 0 Then Exit Function
    For Each Product In Installer.RelatedProducts(UPGRADECODE)
        If Err.Number <> 0 Then Exit Function
        If Installer.ProductState(Product) <> INSTALLSTATE_UNKNOWN And Err.Number = 0 Then
            RuntimeListed = True
        End If
    Next
    If Err.Number <> 0 Then RuntimeListed = False
End Function

Function ComponentPresent(Record, Name)
    ComponentPresent = False
    Dim FilePath
    FilePath = ReadValue(Record & Name & "\Path")
    If VarType(FilePath) <> vbString Then Exit Function
    If FilePath = "" Then Exit Function
    ComponentPresent = Files.FileExists(FilePath) Or Files.FolderExists(FilePath)
End Function

' Three numbers separated by dots; anything else reads as no version (-1).
Function VersionPart(Text, Index)
    VersionPart = -1
    Dim Parts
    Parts = Split(Text, ".")
    If UBound(Parts) <> 2 Then Exit Function
    If Len(Parts(Index)) = 0 Or Len(Parts(Index)) > 9 Then Exit Function
    Dim Position
    For Position = 1 To Len(Parts(Index))
        If InStr("0123456789", Mid(Parts(Index), Position, 1)) = 0 Then Exit Function
    Next
    VersionPart = CLng(Parts(Index))
End Function

Function VersionAtLeast(Installed, Minimum)
    VersionAtLeast = False
    Dim Index, Have, Want
    For Index = 0 To 2
        Have = VersionPart(Installed, Index)
        Want = VersionPart(Minimum, Index)
        If Have < 0 Or Want < 0 Then Exit Function
        If Have > Want Then
            VersionAtLeast = True
            Exit Function
        End If
        If Have < Want Then Exit Function
    Next
    VersionAtLeast = True
End Function

Function RuntimeHealthy(Record)
    RuntimeHealthy = False
    Dim Name
    For Each Name In Array("UserHelper", "InstallHelper", "UIHelper", "MainService")
        If Not ComponentPresent(Record, Name) Then Exit Function
    Next
    Dim Version
    Version = ReadValue(Record & "MainService\Version")
    If VarType(Version) <> vbString Then Exit Function
    RuntimeHealthy = VersionAtLeast(Version, MINVERSION)
End Function

' A placeholder record of a repair (a 12-byte REG_BINARY) makes its id no product.
Function IsPlaceholder(Record)
    IsPlaceholder = False
    Dim Data
    Data = ReadValue(Record & "RepairPlaceholders\" & PRODUCTID)
    If Not IsArray(Data) Then Exit Function
    If UBound(Data) <> PLACEHOLDER_RECORD_BYTES - 1 Then Exit Function
    IsPlaceholder = VarType(Data(0)) <> vbString
End Function

Function CallerRegistered(Record)
    CallerRegistered = False
    ' An empty id would read the store's default value, which is nobody's.
    If Len(PRODUCTID) = 0 Or InStr(PRODUCTID, "\") > 0 Then Exit Function
    Dim Entry
    Entry = ReadValue(Record & "RegisteredProducts\" & PRODUCTID)
    Select Case VarType(Entry)
        Case vbLong, vbInteger
            CallerRegistered = (Entry <> 0)
        Case vbString
            CallerRegistered = (InStr(1, Entry, "true", vbTextCompare) > 0)
    End Select
    If CallerRegistered Then CallerRegistered = Not IsPlaceholder(Record)
End Function

Dim Record
Record = RecordPath()
If RuntimeListed() Then
    If RuntimeHealthy(Record) Then
        If CallerRegistered(Record) Then WScript.Echo "Detected"
    End If
End If
WScript.Quit 0
