; The Windows installer of the three programs, made by scripts/build-windows.sh
; with Debian's NSIS:
;   makensis -DVERSION=<x.y.z> -DSTAGE=<folder of the portable ZIP> -DOUTFILE=<Setup.exe> installer.nsi
; It installs the programs and their assets into Program Files (the programs
; find "assets" beside themselves), puts the wizard and the handbook into the
; Start menu, and enters the program with its version in Windows' list of
; programs, whose "Deinstallieren" runs the uninstaller written here.
; A 64-bit installer (the programs are 64-bit): it writes to the real
; Program Files and the 64-bit registry without WOW64 redirection, and runs
; under a wine without its 32-bit part.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"

!define PRODUCT "Korvant Fiskal Konverter"
!define PUBLISHER "Korvant GmbH"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KorvantFiskalKonverter"
!define HANDBOOK "assets\legal\documents\Korvant QM - TSE Fiskal JSON zu CSV Konverter - V1.02.pdf"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; Program Files for every user of the machine: needs an administrator.
RequestExecutionLevel admin
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ManifestDPIAware true
!define MUI_ICON "${STAGE}\assets\icons\icon_prg.ico"
!define MUI_UNICON "${STAGE}\assets\icons\icon_prg.ico"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\JsonParserWizard.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_GERMAN} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_GERMAN} "LegalCopyright" "${PUBLISHER}"

Section "Programme"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*"
  WriteUninstaller "$INSTDIR\Deinstallieren.exe"

  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\JsonParserWizard.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Handbuch.lnk" "$INSTDIR\${HANDBOOK}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\JsonParserWizard.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Deinstallieren.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Deinstallieren.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

; Removes what the installer wrote and nothing else: a folder the user chose
; may hold files of their own, so it goes only when it is empty then.
Section "Uninstall"
  Delete "$INSTDIR\JsonParserWizard.exe"
  Delete "$INSTDIR\parser_console.exe"
  Delete "$INSTDIR\json_fixer.exe"
  Delete "$INSTDIR\copyright.txt"
  RMDir /r "$INSTDIR\assets"
  Delete "$INSTDIR\Deinstallieren.exe"
  RMDir "$INSTDIR"

  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Handbuch.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
