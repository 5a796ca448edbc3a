#!/bin/sh
# Opens a shell prepared for running yt-dlp by hand, in the folder given as the one argument:
# TEMP and TMP point at Vexlo's runtime temp folder and the engine folder beside this script comes
# first on PATH, so yt-dlp, ffmpeg, ffprobe and ffplay can be typed by name. A yt-dlp that Vexlo
# updated into the per-user engine folder comes before it.
#
# Vexlo runs this script inside a terminal. Started without one (from a file manager, say), it
# opens the user's terminal and runs itself there. The folder only ever travels as an argument or
# as the working folder: it is never part of shell text.

app_root=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd -P) || exit 1
script="$app_root/$(basename -- "$0")"
hint="Type yt-dlp [youtube-url] and press Enter."

if [ ! -t 0 ] && [ -z "${VEXLO_CONSOLE_OPENED:-}" ]; then
    # No terminal yet: find one, as Vexlo does, and run this script inside it.
    for term in x-terminal-emulator "${TERMINAL:-}" gnome-terminal konsole xfce4-terminal mate-terminal \
                kitty alacritty foot xterm; do
        [ -n "$term" ] && command -v "$term" >/dev/null 2>&1 || continue
        case $(basename -- "$term") in
            gnome-terminal) run="--" ;;
            xfce4-terminal | mate-terminal) run="-x" ;;
            kitty | foot) run="" ;;
            *) run="-e" ;;
        esac
        export VEXLO_CONSOLE_OPENED=1
        if [ -n "$run" ]; then
            exec "$term" "$run" /bin/sh "$script" "${1-}"
        else
            exec "$term" /bin/sh "$script" "${1-}"
        fi
    done
    echo "No terminal emulator was found to open the console. Install one (for example xterm)" \
         "or set the TERMINAL environment variable to the terminal program." >&2
    exit 1
fi
unset VEXLO_CONSOLE_OPENED

# The runtime temp folder, as Vexlo chooses it: in the per-user data folder, else beside the app.
if [ -n "${LOCALAPPDATA:-}" ]; then
    data_root=$LOCALAPPDATA
elif [ -n "${XDG_DATA_HOME:-}" ]; then
    data_root=$XDG_DATA_HOME
else
    data_root=$HOME/.local/share
fi
temp="$data_root/Vexlo Video downloader/runtime_temp"
mkdir -p -- "$temp" 2>/dev/null || { temp="$app_root/.runtime_temp"; mkdir -p -- "$temp" 2>/dev/null; } ||
    temp=$app_root
TEMP=$temp
TMP=$temp
PATH="$app_root/engine${PATH:+:$PATH}"
user_engine="$data_root/Vexlo Video downloader/engine"
if [ -x "$user_engine/yt-dlp" ] && [ -f "$user_engine/yt-dlp" ]; then
    PATH="$user_engine:$PATH"
fi
export TEMP TMP PATH

# A relative folder that starts with "-" is still a folder, not an option of cd.
folder=${1-}
case $folder in
    -*) folder="./$folder" ;;
esac
if [ -n "$folder" ]; then
    CDPATH= cd -- "$folder" || echo "Could not open the folder $folder; staying in $(pwd)." >&2
fi

printf '\033]0;%s\007' "Vexlo Video downloader Console"
printf '%s\n' "$hint"
exec "${SHELL:-/bin/sh}"
