; The Windows installer. scripts/package makes it with makensis from a staged install layout:
;   makensis -DVERSION=v1.2.3 -DSTAGE=<layout> -DLISTS=<folder with files.nsh, unfiles.nsh>
;            -DOUTFILE=<installer.exe> quillmarch.nsi
; Besides its own pages it takes the switches the launcher's update hand-over gives:
;   /SILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /MERGETASKS="!buildtools" /DIR="<folder>"
; It installs for the current user, over an earlier install, without touching what the user made
; there (settings.ini, launcher.ini, logs, game builds), and starts nothing afterwards.
; A 64-bit installer for the 64-bit program (and Wine without 32-bit support runs it).
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "Quillmarch"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quillmarch"
; Run by hand again, it offers the folder of the earlier install.
InstallDirRegKey HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmarch" "InstallLocation"
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true
!define MUI_ICON "${STAGE}/runtime/res/icon.ico"
!define MUI_UNICON "${STAGE}/runtime/res/icon.ico"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmarch"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SILENT" $R1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  ; /VERYSILENT is silent too.
  ClearErrors
  ${GetOptions} $R0 "/VERYSILENT" $R1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/DIR=" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 != ""
    StrCpy $INSTDIR $R1
  ${EndIf}
FunctionEnd

; The launcher hands over and then ends; until it has, its files cannot be replaced. Waits up to a
; minute for launcher.exe to be free.
Function WaitForLauncher
  StrCpy $R2 0
  ${DoWhile} $R2 < 120
    ${IfNot} ${FileExists} "$INSTDIR\runtime\build\launcher.exe"
      Return
    ${EndIf}
    ClearErrors
    FileOpen $R3 "$INSTDIR\runtime\build\launcher.exe" a
    ${IfNot} ${Errors}
      FileClose $R3
      Return
    ${EndIf}
    Sleep 500
    IntOp $R2 $R2 + 1
  ${Loop}
FunctionEnd

Section "Quillmarch" SectionMain
  SectionIn RO
  Call WaitForLauncher
  SetOverwrite on
  !include "${LISTS}/files.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\Quillmarch"
  CreateShortcut "$SMPROGRAMS\Quillmarch\Quillmarch.lnk" "$INSTDIR\runtime\build\launcher.exe" "" \
                 "$INSTDIR\runtime\res\icon.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Quillmarch"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Quillmarch"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\runtime\res\icon.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes exactly what the installer put there; folders go only when nothing else is left in them,
; so the user's settings, logs and game builds stay.
Section "Uninstall"
  !include "${LISTS}/unfiles.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Quillmarch\Quillmarch.lnk"
  RMDir "$SMPROGRAMS\Quillmarch"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
