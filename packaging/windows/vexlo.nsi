; The Windows installer of Vexlo: a per-user install (no administrator rights; the data folder and
; the engine are per user as well) into %LOCALAPPDATA%\Programs\Vexlo, with Start-menu entries for
; both programs and an uninstaller that removes exactly the installed files. The user's data folder
; (%LOCALAPPDATA%\Vexlo Video downloader: settings, library, own engine) is never touched, and
; neither is anything the user put into the application's engine folder.
;
; Made by scripts/build-windows:
;   makensis -DVERSION=<version> -DAPPDIR=<application folder> -DUNINSTALL_LIST=<file> -DOUTFILE=<exe> vexlo.nsi
; UNINSTALL_LIST holds a Delete line for each installed file and an RMDir line for each folder,
; deepest first, written from the application folder's listing.

; A 64-bit installer for 64-bit programs: it also runs where only 64-bit Windows programs run
; (Wine without its 32-bit part).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"

!define APP_NAME "Vexlo Video downloader"
!define LAUNCHER_NAME "Vexlo Launcher"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vexlo"

Name "Vexlo ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Vexlo"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Vexlo ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Vexlo"
VIAddVersionKey "FileDescription" "Vexlo ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Vexlo developers"

!define MUI_FINISHPAGE_RUN "$INSTDIR\${APP_NAME}.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${APP_NAME}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${APPDIR}\licenses\Vexlo.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Vexlo" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r "${APPDIR}\*.*"

  WriteUninstaller "$INSTDIR\Uninstall Vexlo.exe"

  CreateShortCut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${APP_NAME}.exe" "" "$INSTDIR\${APP_NAME}.exe" 0
  CreateShortCut "$SMPROGRAMS\${LAUNCHER_NAME}.lnk" "$INSTDIR\${LAUNCHER_NAME}.exe" "" "$INSTDIR\${LAUNCHER_NAME}.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Vexlo ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Vexlo developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APP_NAME}.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall Vexlo.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall Vexlo.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  Delete "$SMPROGRAMS\${LAUNCHER_NAME}.lnk"
  ; The installed files by name; a folder goes only when it is empty afterwards, so a yt-dlp.exe
  ; or ffmpeg.exe the user put into engine\ stays, and so does the folder holding it.
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\Uninstall Vexlo.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
