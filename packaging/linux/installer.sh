#!/bin/sh
# Quillmarch @VERSION@ for Linux: a self-extracting installer. It takes the switches of the Windows
# installer that the launcher's update hand-over gives: /SILENT (no questions; the launcher is
# started again when the install went well), /VERYSILENT (no questions, nothing started),
# /CLOSEAPPLICATIONS (waits for the install's launcher and tw_net to end) and /DIR=<folder> (with or
# without quotes); the others (/SUPPRESSMSGBOXES /NORESTART /MERGETASKS=...) are taken and ignored.
# Without /DIR it installs into ~/.local/share/Quillmarch (XDG_DATA_HOME), and without /SILENT it
# asks first when run from a terminal.
#
# It checks its own archive first (a download cut short is refused), unpacks it into a staging
# folder inside the install and only then moves the program files into place, so a full disk or a
# damaged archive leaves the earlier install whole. It replaces the program files, never what the
# user made in the folder (settings.ini, launcher.ini, logs, game builds), adds a menu entry, an
# icon and an uninstaller (the install's "uninstall"), and exits non-zero when anything failed.
set -eu
version="@VERSION@"
payload_size="@PAYLOAD_SIZE@"
payload_sha256="@PAYLOAD_SHA256@"
dir=""
silent=0
restart=0
for arg in "$@"; do
  case "$arg" in
    /SILENT) silent=1 restart=1 ;;
    /VERYSILENT) silent=1 ;;
    /DIR=*)
      dir=${arg#/DIR=}
      dir=${dir#\"}
      dir=${dir%\"}
      ;;
    /*) ;;
    *)
      echo "usage: $0 [/SILENT | /VERYSILENT] [/DIR=<folder>]" >&2
      exit 2
      ;;
  esac
done
fail() {
  echo "Quillmarch $version could not be installed: $*" >&2
  # After a hand-over the earlier launcher comes back, and tells the user the update did not install.
  if [ "$restart" = 1 ] && [ -n "$dir" ] && [ -x "$dir/runtime/build/launcher" ]; then
    (cd "$dir/runtime/build" && exec setsid "$dir/runtime/build/launcher" </dev/null >/dev/null 2>&1 &)
  fi
  exit 1
}

payload=$(awk '/^__PAYLOAD_BELOW__$/ { print NR + 1; exit 0 }' "$0")
[ -n "$payload" ] || fail "this installer is damaged. Download it again."
size=$(tail -n +"$payload" "$0" | wc -c)
[ "$size" -ge "$payload_size" ] || fail "this installer is incomplete (its download was cut short). Download it again."
sum=$(tail -n +"$payload" "$0" | sha256sum | cut -d ' ' -f 1)
[ "$sum" = "$payload_sha256" ] || fail "this installer is damaged. Download it again."

data_home=${XDG_DATA_HOME:-${HOME:?}/.local/share}
[ -n "$dir" ] || dir="$data_home/Quillmarch"
while [ "${#dir}" -gt 1 ] && [ "${dir%/}" != "$dir" ]; do dir=${dir%/}; done
case "$dir" in /*) ;; *) dir="$(pwd)/$dir" ;; esac

if [ "$silent" = 0 ] && [ -t 0 ]; then
  printf 'Install Quillmarch %s into %s? [Y/n] ' "$version" "$dir"
  read -r answer || answer=n
  case "$answer" in [nN]*) exit 1 ;; esac
fi

# Whether the install's launcher or tw_net runs (as this user: others' programs are not readable).
running() {
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/exe" 2>/dev/null)" in
      "$1/runtime/build/launcher" | "$1/runtime/build/tw_net") return 0 ;;
    esac
  done
  return 1
}

# The launcher hands over and then ends, and its tw_net with it; they are given a minute.
launcher="$dir/runtime/build/launcher"
tries=0
while running "$dir"; do
  [ "$tries" -lt 120 ] || fail "Quillmarch is still running. Close it and try again."
  sleep 0.5
  tries=$((tries + 1))
done

# Unpack beside the install, on the same disk, then move file by file; the earlier files are kept
# until every new one is in place.
mkdir -p "$dir" || fail "the folder $dir cannot be made."
stage="$dir/.quillmarch-staging"
rm -rf "$stage"
mkdir "$stage" || fail "nothing can be written in $dir."
if ! tail -n +"$payload" "$0" | tar -xzf - -C "$stage" --no-same-owner 2>/dev/null; then
  rm -rf "$stage"
  fail "the files could not be unpacked into $dir (is the disk full?). The earlier install is unchanged."
fi
files=$(cd "$stage" && find . \( -type f -o -type l \) | sed 's,^\./,,' | sort)
moved=""
rollback() {
  for f in $moved; do
    if [ -e "$dir/$f.qm-old" ] || [ -L "$dir/$f.qm-old" ]; then
      mv -fT "$dir/$f.qm-old" "$dir/$f"
    else
      rm -f "$dir/$f"
    fi
  done
  rm -rf "$stage"
}
for f in $files; do
  target="$dir/$f"
  rm -f "$target.qm-old"  # left by a run that was cut off: never restored over this install
  if ! mkdir -p "$(dirname "$target")" ||
    { { [ -e "$target" ] || [ -L "$target" ]; } && ! mv -fT "$target" "$target.qm-old"; }; then
    rollback
    fail "$f could not be replaced. The earlier install is unchanged."
  fi
  moved="$moved $f"
  if ! mv -fT "$stage/$f" "$target"; then
    rollback
    fail "$f could not be written. The earlier install is unchanged."
  fi
done
for f in $files; do rm -f "$dir/$f.qm-old"; done
rm -rf "$stage"
mkdir -p "$dir/tools" "$dir/logs"
printf '%s\n' $files > "$dir/.quillmarch-files"

# Collect logs runs the install's 7-Zip: the system's, where it has one.
if [ ! -e "$dir/external/7zip/7z" ]; then
  for z in 7zz 7z 7za; do
    if found=$(command -v "$z"); then
      mkdir -p "$dir/external/7zip"
      ln -sf "$found" "$dir/external/7zip/7z"  # over a link left dangling since
      break
    fi
  done
fi
[ ! -L "$dir/external/7zip/7z" ] || echo "external/7zip/7z" >> "$dir/.quillmarch-files"  # the link is ours

# The menu entry and its icon. Exec quotes the path as desktop entries want it; StartupWMClass is
# the class (and Wayland app id) the launcher gives its window.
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
StartupWMClass=quillmarch
Terminal=false
Categories=Game;
ENTRY
mv "$apps/quillmarch.desktop.tmp" "$apps/quillmarch.desktop"
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$apps" 2>/dev/null || true

# The uninstaller: the program files this installer listed, the menu entry and the icon; the
# user's settings, logs and game builds stay unless it is given --all.
quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
{
  echo '#!/bin/sh'
  echo '# Removes Quillmarch: its program files, menu entry and icon. With --all, also the settings,'
  echo '# logs and game builds in its folder.'
  echo 'set -eu'
  echo "dir=$(quote "$dir")"
  echo "entry=$(quote "$apps/quillmarch.desktop")"
  echo "icon=$(quote "$icons/quillmarch.png")"
  cat <<'UNINSTALL'
case "${1:-}" in
  "") all=0 ;;
  --all) all=1 ;;
  *) echo "usage: $0 [--all]" >&2; exit 2 ;;
esac
for p in /proc/[0-9]*; do
  case "$(readlink "$p/exe" 2>/dev/null)" in
    "$dir/runtime/build/launcher" | "$dir/runtime/build/tw_net")
      echo "Quillmarch is running. Close it, then uninstall." >&2
      exit 1
      ;;
  esac
done
rm -f "$entry" "$icon"
if [ "$all" = 1 ]; then
  # Only what Quillmarch keeps in its folder: the folder may be one the user had before.
  rm -rf "$dir/settings.ini" "$dir/launcher.ini" "$dir/update.pending" "$dir/logs" "$dir/tools" "$dir/runtime" \
    "$dir/external" "$dir/installer"
fi
if [ -f "$dir/.quillmarch-files" ]; then
  while IFS= read -r f; do [ -z "$f" ] || rm -f "$dir/$f"; done < "$dir/.quillmarch-files"
  # A folder goes when nothing of the user's is left in it, deepest first.
  sed -n 's,/[^/]*$,,p' "$dir/.quillmarch-files" | sort -ru | while IFS= read -r d; do
    while [ -n "$d" ] && [ "$d" != . ]; do rmdir "$dir/$d" 2>/dev/null || break; d=$(dirname "$d"); done
  done
fi
rm -f "$dir/.quillmarch-files" "$dir/uninstall"
rmdir "$dir/tools" "$dir/logs" "$dir" 2>/dev/null || true
if [ "$all" = 0 ] && [ -d "$dir" ]; then
  echo "Quillmarch is uninstalled. Your settings, logs and game builds stay in $dir."
else
  echo "Quillmarch is uninstalled."
fi
UNINSTALL
} > "$dir/uninstall.tmp"
chmod 755 "$dir/uninstall.tmp"
mv "$dir/uninstall.tmp" "$dir/uninstall"

[ "$silent" = 1 ] || echo "Quillmarch $version is installed in $dir."
# After an update handed over by the launcher, the launcher comes back.
if [ "$restart" = 1 ]; then
  (cd "$dir/runtime/build" && exec setsid "$launcher" </dev/null >/dev/null 2>&1 &)
fi
exit 0
__PAYLOAD_BELOW__
