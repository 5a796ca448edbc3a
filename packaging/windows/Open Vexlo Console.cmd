@echo off
rem Opens a console prepared for running yt-dlp by hand, in the folder given as the one argument:
rem TEMP and TMP point at Vexlo's runtime temp folder and the engine folder beside this script
rem comes first on PATH, so yt-dlp, ffmpeg, ffprobe and ffplay can be typed by name. A yt-dlp that
rem Vexlo updated into the per-user engine folder comes before it.
setlocal
set "VEXLO_APP=%~dp0"
if defined LOCALAPPDATA (set "VEXLO_TEMP=%LOCALAPPDATA%\Vexlo Video downloader\runtime_temp") else (set "VEXLO_TEMP=%~dp0.runtime_temp")
if not exist "%VEXLO_TEMP%" mkdir "%VEXLO_TEMP%"
set "TEMP=%VEXLO_TEMP%"
set "TMP=%VEXLO_TEMP%"
set "PATH=%VEXLO_APP%engine;%PATH%"
if defined LOCALAPPDATA if exist "%LOCALAPPDATA%\Vexlo Video downloader\engine\yt-dlp.exe" set "PATH=%LOCALAPPDATA%\Vexlo Video downloader\engine;%PATH%"
set "VEXLO_APP="
set "VEXLO_TEMP="
if not "%~1"=="" cd /d "%~1"
title Vexlo Video downloader Console
echo Type yt-dlp [youtube-url] and press Enter.
cmd /K
