#!/bin/sh
# Installs the build into a DESTDIR under the build folder, validates the desktop entry and the
# AppStream metadata, and starts the installed program as a user would: with its program folder
# read-only (a read-only bind mount in a mount namespace of its own when run as root) it must
# keep its database in the user's data folder, and load its RDP engine from usr/lib/vorla.
#   install_test.sh <build folder>
set -eu
build=$(cd "$1" && pwd)
stage=${2:-all}
root=$build/test-install
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$stage" = all ]; then
  rm -rf "$root"
  DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

for file in usr/bin/vorla usr/lib/vorla/libvorla_rdpengine.so usr/lib/vorla/libvorla_webengine.so \
            usr/share/applications/org.vorla.Vorla.desktop usr/share/metainfo/org.vorla.Vorla.metainfo.xml \
            usr/share/icons/hicolor/scalable/apps/vorla.svg usr/share/icons/hicolor/16x16/apps/vorla.png \
            usr/share/icons/hicolor/256x256/apps/vorla.png usr/share/mime/packages/vorla.xml; do
  [ -e "$root/$file" ] || fail "not installed: $file"
done
file "$root/usr/share/icons/hicolor/256x256/apps/vorla.png" | grep -q '256 x 256' || fail "the 256 px icon is not 256 px"

desktop-file-validate "$root/usr/share/applications/org.vorla.Vorla.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/org.vorla.Vorla.metainfo.xml" \
  || fail "appstreamcli validate"

# The English translation is part of the installed program; the Chinese texts stay the default.
LC_ALL=C.UTF-8 VORLA_LANG=en "$root/usr/bin/vorla" --help | grep -q '^Usage: vorla' || fail "no English help text"
env -u VORLA_LANG LC_ALL=C.UTF-8 "$root/usr/bin/vorla" --help | grep -q '^用法: vorla' || fail "no Chinese help text"

rm -rf "$root/home"
mkdir -p "$root/home"
fi

home=$root/home
run_program() {
  mkdir -p -m 700 "$home/run"
  env -u VORLA_APPDIR -u XDG_DATA_HOME HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen \
    "$root/usr/bin/vorla" &
  pid=$!
  # Waits for the condition, not for a time: the database appears once the program has started.
  tries=0
  while [ ! -e "$home/.local/share/vorla/SvrDB.json" ] && kill -0 "$pid" 2>/dev/null && [ $tries -lt 600 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
if [ "$(id -u)" -eq 0 ] && [ "$stage" = all ]; then
  # The rest inside a mount namespace of its own, with the installed program's folders read-only.
  exec unshare -m sh -c "mount --make-rprivate / && mount --bind '$root/usr' '$root/usr' \
    && mount -o remount,bind,ro '$root/usr' && ! touch '$root/usr/bin/probe' 2>/dev/null \
    && exec sh '$0' '$build' run"
fi
run_program
[ -f "$home/.local/share/vorla/SvrDB.json" ] || fail "no database in the data folder"
[ ! -e "$root/usr/bin/SvrDB.json" ] || fail "database written beside the installed program"
mode=$(stat -c %a "$home/.local/share/vorla")
[ "$mode" = 700 ] || fail "data folder mode $mode, not 700"
echo "installed program keeps its files in $home/.local/share/vorla"

# The installed program finds its RDP engine in lib/vorla: a session to a port where nothing
# listens loads the engine before it fails.
env -u VORLA_APPDIR -u XDG_DATA_HOME -u VORLA_RDP_PLUGIN HOME="$home" XDG_RUNTIME_DIR="$home/run" \
  QT_QPA_PLATFORM=offscreen "$root/usr/bin/vorla" rdp://127.0.0.1:1 &
pid=$!
engine=$root/usr/lib/vorla/libvorla_rdpengine.so
tries=0
while ! grep -qF "$engine" "/proc/$pid/maps" 2>/dev/null && kill -0 "$pid" 2>/dev/null && [ $tries -lt 600 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
loaded=no
grep -qF "$engine" "/proc/$pid/maps" 2>/dev/null && loaded=yes
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
[ "$loaded" = yes ] || fail "the installed program did not load its RDP engine from usr/lib/vorla"
echo "installed program loads its RDP engine from $engine"
