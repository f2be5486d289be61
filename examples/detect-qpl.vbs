' Detection rule for a product that installs the Quorvel Platform runtime
' through QPLInstaller.exe, for a deployment tool's script rule
' (Configuration Manager: "Use a custom script to detect the presence of this
' deployment type", script type VBScript).
'
' It writes "Detected" and exits with 0 only when all of these hold, each read
' as QPLInstaller.exe reads it, so that "detected" is exactly what its
' /upgrade productid=PRODUCTID minversion=MINVERSION would find nothing to do
' for (for an /install deployment, which never compares versions, set
' MINVERSION to 0.0.0):
'   - the Windows Installer lists a product of the runtime family as installed;
'   - the runtime is complete: under HKLM\SOFTWARE\Quorvel Studios\QPL (32-bit
'     view) each of UserHelper, InstallHelper, UIHelper and MainService has a
'     Path naming an existing file, and MainService has a Version;
'   - the installed version is not below MINVERSION (nor below CARRIEDVERSION
'     when MINVERSION is above it or not three numbers, as the installer
'     counts it): the record's Version read as the installer reads a version
'     (5.8.1-123 is 5.8.1), or, when that does not read as three numbers
'     ("v5.9.0"), the Windows Installer's own version of the product;
'   - PRODUCTID is registered under RegisteredProducts as the installer
'     writes it, a REG_DWORD 1, and is not the placeholder of a repair. An
'     older form of entry (a string "true", another number) still keeps the
'     runtime for the product, but counts as not detected: the installation
'     then runs once and rewrites it as REG_DWORD 1.
' Otherwise it writes nothing and exits with 0: "not detected", so the tool
' runs the installation, which then installs, repairs or only registers. A
' store or record that cannot be read counts as not detected, never as
' detected. The tools take an exit code other than 0 as an error of the rule;
' this script returns one only when Windows cannot run it at all.
'
' Edit these three lines for your product and the installer you deploy.
Const PRODUCTID = "0f1e2d3c4b5a69788796a5b4c3d2e1f0"
Const MINVERSION = "5.8.1"
' The version that the QPLInstaller.exe you deploy carries (its file
' version). A minimum above it counts as it, as the installer counts it: it
' cannot install more than it carries.
Const CARRIEDVERSION = "5.8.1"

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

' The first product of the runtime family that the Windows Installer lists
' as installed (state other than unknown), as the installer takes it, or
' Empty when there is none or the list cannot be read.
Function FirstListedProduct()
    On Error Resume Next
    FirstListedProduct = Empty
    Dim Installer, Product
    Set Installer = CreateObject("WindowsInstaller.Installer")
    If Err.Number <> 0 Then Exit Function
    For Each Product In Installer.RelatedProducts(UPGRADECODE)
        If Err.Number <> 0 Then Exit Function
        If Installer.ProductState(Product) <> INSTALLSTATE_UNKNOWN And Err.Number = 0 Then
            FirstListedProduct = Product
            Exit Function
        End If
    Next
End Function

' The Windows Installer's own version of a product, or "" when it cannot say.
Function EngineVersion(Product)
    On Error Resume Next
    EngineVersion = ""
    Dim Installer, Text
    Set Installer = CreateObject("WindowsInstaller.Installer")
    If Err.Number <> 0 Then Exit Function
    Text = Installer.ProductInfo(Product, "VersionString")
    If Err.Number = 0 And VarType(Text) = vbString Then EngineVersion = Text
End Function

Function ComponentPresent(Record, Name)
    ComponentPresent = False
    Dim FilePath
    FilePath = ReadValue(Record & Name & "\Path")
    If VarType(FilePath) <> vbString Then Exit Function
    If FilePath = "" Then Exit Function
    ComponentPresent = Files.FileExists(FilePath) Or Files.FolderExists(FilePath)
End Function

' Whitespace as the installer counts it: tab to carriage return, and space.
' Units are compared as they are (InStr's binary comparison), so no other
' character counts, whatever the code page.
Function IsSpaceUnit(Unit)
    IsSpaceUnit = False
    If Len(Unit) <> 1 Then Exit Function
    IsSpaceUnit = InStr(1, Chr(9) & Chr(10) & Chr(11) & Chr(12) & Chr(13) & Chr(32), Unit, vbBinaryCompare) > 0
End Function

' The value of a decimal digit 0 to 9, or -1 for any other unit.
Function DigitValue(Unit)
    DigitValue = -1
    If Len(Unit) <> 1 Then Exit Function
    DigitValue = InStr(1, "0123456789", Unit, vbBinaryCompare) - 1
End Function

' Reads an optionally signed decimal number at Position (1-based), leaving
' Position after it, into Part. Without a digit there Part is 0 and the
' result False. A number beyond 32 bits becomes the nearest 32-bit limit and
' the result False too, so that the reading stops there. Numbers are kept as
' Double, which holds every 32-bit value and the sums on the way exactly.
Function ReadVersionPart(Text, Position, Part)
    ReadVersionPart = False
    Part = 0
    Dim Negative, Limit, Magnitude, Overflow
    Negative = (Mid(Text, Position, 1) = "-")
    If Negative Or Mid(Text, Position, 1) = "+" Then Position = Position + 1
    If DigitValue(Mid(Text, Position, 1)) < 0 Then Exit Function
    If Negative Then
        Limit = CDbl(2147483647) + 1
    Else
        Limit = CDbl(2147483647)
    End If
    Magnitude = CDbl(0)
    Overflow = False
    Do While DigitValue(Mid(Text, Position, 1)) >= 0
        Magnitude = Magnitude * 10 + DigitValue(Mid(Text, Position, 1))
        If Magnitude > Limit Then
            Magnitude = Limit
            Overflow = True
        End If
        Position = Position + 1
    Loop
    If Negative Then
        Part = -Magnitude
    Else
        Part = Magnitude
    End If
    ReadVersionPart = Not Overflow
End Function

' A version text as the installer reads it: major, minor and patch, -1 for a
' part not read. For each part in turn: whitespace is skipped, then a signed
' decimal number is read and the one character after it skipped, whatever it
' is. A part where the text has ended stays -1; a part without a digit reads
' as 0 and ends the reading; whatever follows the third part is not read. So
' 5.8.1-123 is 5.8.1, 5.8 is 5.8.-1 and an empty text -1.-1.-1.
Function ParseVersion(Text)
    Dim Parts(2), Index, Position, Part, Complete
    For Index = 0 To 2
        Parts(Index) = -1
    Next
    Position = 1
    For Index = 0 To 2
        Do While IsSpaceUnit(Mid(Text, Position, 1))
            Position = Position + 1
        Loop
        If Position > Len(Text) Then Exit For
        Complete = ReadVersionPart(Text, Position, Part)
        Parts(Index) = Part
        If Not Complete Then Exit For
        If Position <= Len(Text) Then Position = Position + 1
    Next
    ParseVersion = Parts
End Function

' Compares major, then minor, then patch; the first part that differs
' decides, so a part not read (-1) is below every part given.
Function IsLowerVersion(Lower, Upper)
    IsLowerVersion = False
    Dim Index
    For Index = 0 To 2
        If Lower(Index) <> Upper(Index) Then
            IsLowerVersion = (Lower(Index) < Upper(Index))
            Exit Function
        End If
    Next
End Function

' Whether all three parts were read, none below 0: only such a version names
' a release.
Function IsComplete(Version)
    IsComplete = Version(0) >= 0 And Version(1) >= 0 And Version(2) >= 0
End Function

' The version the installer asks for: the minimum when it is complete and
' below the carried version, the carried version otherwise.
Function TargetVersion()
    Dim Minimum, Carried
    Minimum = ParseVersion(MINVERSION)
    Carried = ParseVersion(CARRIEDVERSION)
    If IsComplete(Minimum) And IsLowerVersion(Minimum, Carried) Then
        TargetVersion = Minimum
    Else
        TargetVersion = Carried
    End If
End Function

' The installed version as the installer reads it: the record's text, or,
' when that does not read as three numbers ("v5.9.0", a blank), the Windows
' Installer's own version of the product when that does.
Function InstalledVersion(RecordText, Product)
    InstalledVersion = ParseVersion(RecordText)
    If IsComplete(InstalledVersion) Then Exit Function
    Dim Engine
    Engine = ParseVersion(EngineVersion(Product))
    If IsComplete(Engine) Then InstalledVersion = Engine
End Function

Function RuntimeHealthy(Record, Product)
    RuntimeHealthy = False
    Dim Name
    For Each Name In Array("UserHelper", "InstallHelper", "UIHelper", "MainService")
        If Not ComponentPresent(Record, Name) Then Exit Function
    Next
    ' A record without a version text is a broken installation to the
    ' installer, which repairs it.
    Dim Version
    Version = ReadValue(Record & "MainService\Version")
    If VarType(Version) <> vbString Then Exit Function
    If Len(Version) = 0 Then Exit Function
    RuntimeHealthy = Not IsLowerVersion(InstalledVersion(Version, Product), TargetVersion())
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

' Registered as the installer counts its caller: a REG_DWORD 1 under the id,
' the only form it writes. RegRead gives a REG_DWORD as a number and every
' other type as text or an array, so no string ("1", "true") passes.
Function CallerRegistered(Record)
    CallerRegistered = False
    ' An empty id would read the store's default value, which is nobody's.
    If Len(PRODUCTID) = 0 Or InStr(PRODUCTID, "\") > 0 Then Exit Function
    Dim Entry
    Entry = ReadValue(Record & "RegisteredProducts\" & PRODUCTID)
    Select Case VarType(Entry)
        Case vbLong, vbInteger
            CallerRegistered = (Entry = 1)
    End Select
    If CallerRegistered Then CallerRegistered = Not IsPlaceholder(Record)
End Function

Sub Main
    Dim Record, Product
    Record = RecordPath()
    Product = FirstListedProduct()
    If Not IsEmpty(Product) Then
        If RuntimeHealthy(Record, Product) Then
            If CallerRegistered(Record) Then WScript.Echo "Detected"
        End If
    End If
    WScript.Quit 0
End Sub

Main
