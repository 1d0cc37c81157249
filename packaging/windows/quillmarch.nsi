; The Windows installer. scripts/package makes it with makensis from a staged install layout:
;   makensis -DVERSION=v1.2.3 -DSTAGE=<layout> -DSIZE_KB=<size of the layout>
;            -DLISTS=<folder with stage.nsh, swap.nsh, rollback.nsh, done.nsh, unfiles.nsh>
;            -DOUTFILE=<installer.exe> quillmarch.nsi
; Besides its own pages it takes the switches the launcher's update hand-over gives:
;   /SILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /MERGETASKS="!buildtools" /DIR="<folder>"
; /SILENT shows only the progress and starts the launcher again when the install went well (the
; hand-over); /VERYSILENT shows nothing and starts nothing. It installs for the current user, over
; an earlier install, without touching what the user made there (settings.ini, launcher.ini, logs,
; game builds). The files are written into a staging folder inside the install first and then
; swapped in one by one, the earlier ones kept until all are in place: when any file cannot be
; written the earlier install is put back and the installer ends with exit code 2.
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

Var Restart   ; 1 with /SILENT: the launcher starts again after a good install
Var Failed    ; the file that could not be swapped in, or empty

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenSilent
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${GetParameters} $R0
  StrCpy $Restart 0
  ClearErrors
  ${GetOptions} $R0 "/SILENT" $R1
  ${IfNot} ${Errors}
    StrCpy $Restart 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/VERYSILENT" $R1
  ${IfNot} ${Errors}
    SetSilent silent
    StrCpy $Restart 0
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/DIR=" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 != ""
    StrCpy $INSTDIR $R1
  ${EndIf}
FunctionEnd

; With /SILENT the folder is given: only the progress page shows.
Function SkipWhenSilent
  ${If} $Restart == 1
    Abort
  ${EndIf}
FunctionEnd

; Whether a program of the install runs: its file cannot be opened for writing then.
!macro IsRunning EXE RESULT
  StrCpy ${RESULT} 0
  ${If} ${FileExists} "$INSTDIR\runtime\build\${EXE}"
    ClearErrors
    FileOpen $R3 "$INSTDIR\runtime\build\${EXE}" a
    ${If} ${Errors}
      StrCpy ${RESULT} 1
    ${Else}
      FileClose $R3
    ${EndIf}
  ${EndIf}
!macroend

; The launcher hands over and then ends, and its tw_net with it; until they have, their files cannot
; be replaced. Waits up to a minute, then gives up without writing anything.
Function WaitForPrograms
  StrCpy $R2 0
  ${DoWhile} $R2 < 120
    !insertmacro IsRunning "launcher.exe" $R4
    ${If} $R4 == 0
      !insertmacro IsRunning "tw_net.exe" $R4
    ${EndIf}
    ${If} $R4 == 0
      Return
    ${EndIf}
    Sleep 500
    IntOp $R2 $R2 + 1
  ${Loop}
  SetErrorLevel 2
  Abort "Quillmarch is still running. Close it and try again."
FunctionEnd

; Puts a staged file in place, keeping the earlier one as FILE.qm-old; on failure $Failed names it.
!macro SwapIn FILE
  ${If} $Failed == ""
    ${GetParent} "$INSTDIR\${FILE}" $R5
    CreateDirectory $R5
    ; One left by a run that was cut off is never restored over this install.
    Delete "$INSTDIR\${FILE}.qm-old"
    ClearErrors
    ${If} ${FileExists} "$INSTDIR\${FILE}"
      Rename "$INSTDIR\${FILE}" "$INSTDIR\${FILE}.qm-old"
    ${EndIf}
    ; A test of the error flag clears it: each failure is recorded where it is seen.
    ${If} ${Errors}
      StrCpy $Failed "${FILE}"
    ${Else}
      Rename "$INSTDIR\.quillmarch-staging\${FILE}" "$INSTDIR\${FILE}"
      ${If} ${Errors}
        StrCpy $Failed "${FILE}"
        Rename "$INSTDIR\${FILE}.qm-old" "$INSTDIR\${FILE}"
      ${EndIf}
    ${EndIf}
  ${EndIf}
!macroend

; Undoes a SwapIn that went through (its staged file is gone): the earlier file back, or a file
; that was new removed.
!macro SwapBack FILE
  ${IfNot} ${FileExists} "$INSTDIR\.quillmarch-staging\${FILE}"
    Delete "$INSTDIR\${FILE}"
    ${If} ${FileExists} "$INSTDIR\${FILE}.qm-old"
      Rename "$INSTDIR\${FILE}.qm-old" "$INSTDIR\${FILE}"
    ${EndIf}
  ${EndIf}
!macroend

Section "Quillmarch" SectionMain
  SectionIn RO
  ${If} $Restart == 1
    SetAutoClose true
  ${EndIf}
  Call WaitForPrograms
  SetOverwrite on
  RMDir /r "$INSTDIR\.quillmarch-staging"
  ClearErrors
  !include "${LISTS}/stage.nsh"
  ${If} ${Errors}
    SetOutPath "$INSTDIR"
    RMDir /r "$INSTDIR\.quillmarch-staging"
    SetErrorLevel 2
    Abort "The files could not be written into $INSTDIR (is the disk full?). The earlier install is unchanged."
  ${EndIf}
  SetOutPath "$INSTDIR"
  StrCpy $Failed ""
  !include "${LISTS}/swap.nsh"
  ${If} $Failed != ""
    !include "${LISTS}/rollback.nsh"
    RMDir /r "$INSTDIR\.quillmarch-staging"
    SetErrorLevel 2
    Abort "$Failed could not be replaced. The earlier install is unchanged."
  ${EndIf}
  !include "${LISTS}/done.nsh"
  RMDir /r "$INSTDIR\.quillmarch-staging"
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
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; The hand-over's update is done: the launcher comes back.
  ${If} $Restart == 1
    Exec '"$INSTDIR\runtime\build\launcher.exe"'
  ${EndIf}
SectionEnd

; After a failed hand-over the earlier launcher comes back, and tells the user.
Function .onInstFailed
  ${If} $Restart == 1
  ${AndIf} ${FileExists} "$INSTDIR\runtime\build\launcher.exe"
    Exec '"$INSTDIR\runtime\build\launcher.exe"'
  ${EndIf}
FunctionEnd

; The uninstaller never removes the files of a running launcher or tw_net.
Function un.onInit
  !insertmacro IsRunning "launcher.exe" $R4
  ${If} $R4 == 0
    !insertmacro IsRunning "tw_net.exe" $R4
  ${EndIf}
  ${If} $R4 == 1
    MessageBox MB_OK|MB_ICONSTOP "Quillmarch is running. Close it, then uninstall." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
FunctionEnd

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
