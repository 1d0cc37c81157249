#!/bin/sh
# Quillmarch @VERSION@ for Linux: a self-extracting installer. It takes the switches of the Windows
# installer that the launcher's update hand-over gives: /SILENT, and /DIR=<folder> (with or without
# quotes); the others (/SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /MERGETASKS=...) are taken
# and ignored. Without /DIR it installs into ~/.local/share/Quillmarch (XDG_DATA_HOME), and without
# /SILENT it asks first when run from a terminal. It replaces the program files, never what the user
# made in the folder (settings.ini, launcher.ini, logs, game builds), adds a menu entry and an icon
# under the user's data folder, and starts nothing.
set -eu
version="@VERSION@"
dir=""
silent=0
for arg in "$@"; do
  case "$arg" in
    /SILENT | /VERYSILENT) silent=1 ;;
    /DIR=*)
      dir=${arg#/DIR=}
      dir=${dir#\"}
      dir=${dir%\"}
      ;;
    /*) ;;
    *)
      echo "usage: $0 [/SILENT] [/DIR=<folder>]" >&2
      exit 2
      ;;
  esac
done
data_home=${XDG_DATA_HOME:-${HOME:?}/.local/share}
[ -n "$dir" ] || dir="$data_home/Quillmarch"
while [ "${#dir}" -gt 1 ] && [ "${dir%/}" != "$dir" ]; do dir=${dir%/}; done
case "$dir" in /*) ;; *) dir="$(pwd)/$dir" ;; esac

if [ "$silent" = 0 ] && [ -t 0 ]; then
  printf 'Install Quillmarch %s into %s? [Y/n] ' "$version" "$dir"
  read -r answer || answer=n
  case "$answer" in [nN]*) exit 1 ;; esac
fi

# The launcher hands over and then ends; it is given a moment to do so.
launcher="$dir/runtime/build/launcher"
if command -v pgrep >/dev/null 2>&1; then
  tries=0
  pattern=$(printf '%s' "$launcher" | sed 's/[][\.*^$()+?{}|]/\\&/g')
  while [ "$tries" -lt 60 ] && pgrep -f -- "^$pattern( |\$)" >/dev/null 2>&1; do
    sleep 0.5
    tries=$((tries + 1))
  done
fi

mkdir -p "$dir"
payload=$(awk '/^__PAYLOAD_BELOW__$/ { print NR + 1; exit 0 }' "$0")
tail -n +"$payload" "$0" | tar -xzf - -C "$dir" --no-same-owner --no-overwrite-dir
mkdir -p "$dir/tools" "$dir/logs"

# Collect logs runs the install's 7-Zip: the system's, where it has one.
if [ ! -e "$dir/external/7zip/7z" ]; then
  for z in 7zz 7z; do
    if found=$(command -v "$z"); then
      mkdir -p "$dir/external/7zip"
      ln -sf "$found" "$dir/external/7zip/7z"  # over a link left dangling since
      break
    fi
  done
fi

# The menu entry and its icon. Exec quotes the path as desktop entries want it.
icons="$data_home/icons/hicolor/128x128/apps"
apps="$data_home/applications"
mkdir -p "$icons" "$apps"
cp "$dir/runtime/res/icon.png" "$icons/quillmarch.png"
exec_path=$(printf '%s' "$launcher" | sed -e 's/\\/\\\\\\\\/g' -e 's/"/\\\\"/g' -e 's/`/\\\\`/g' -e 's/\$/\\\\$/g' -e 's/%/%%/g')
cat > "$apps/quillmarch.desktop.tmp" <<ENTRY
[Desktop Entry]
Type=Application
Name=Quillmarch
Comment=Play Brawl and its mods, natively recompiled
Exec="$exec_path"
Path=$dir/runtime/build
Icon=quillmarch
Terminal=false
Categories=Game;
ENTRY
mv "$apps/quillmarch.desktop.tmp" "$apps/quillmarch.desktop"
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$apps" 2>/dev/null || true
[ "$silent" = 1 ] || echo "Quillmarch $version is installed in $dir."
exit 0
__PAYLOAD_BELOW__
