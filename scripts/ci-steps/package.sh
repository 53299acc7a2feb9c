#!/usr/bin/env bash
# The install step and the Debian package, from the existing build: `cmake --install` puts
# every file in place; CPack makes the .deb; the package, unpacked into a scratch root, gives
# a valid desktop entry and metainfo, and its program starts offscreen as a new user would
# start it: the store is made in the user's data folder, the main window comes up (its
# start-up registers the alias), stays up, and a SIGTERM closes it as the user would (its
# shutdown removes the alias), with exit status 0.
set -euo pipefail
BUILD=${VAVO_BUILD_DIR:-build}
APP_ID=it.vavo.Vavo
scratch=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "package: $*" >&2; exit 1; }

# 1. cmake --install: the FHS places under a prefix.
cmake --install "$BUILD" --prefix "$scratch/prefix" >/dev/null
for f in bin/vavo bin/vavo-store share/applications/$APP_ID.desktop share/metainfo/$APP_ID.metainfo.xml \
         share/icons/hicolor/scalable/apps/$APP_ID.svg share/doc/vavo/copyright share/doc/vavo/changelog.gz \
         share/man/man1/vavo.1.gz; do
  [ -e "$scratch/prefix/$f" ] || fail "cmake --install did not install $f"
done
for size in 16 22 24 32 48 64 128 256; do
  [ -s "$scratch/prefix/share/icons/hicolor/${size}x$size/apps/$APP_ID.png" ] || fail "no ${size}x$size icon"
done

# 2. The .deb, its dependencies computed by dpkg-shlibdeps.
rm -f "$BUILD"/package/vavo_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
deb=$(ls "$BUILD"/package/vavo_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6sql6-sqlite libc6; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
echo "package: $(basename "$deb"), Depends: $depends"

# 3. Unpacked into a scratch root: the shipped desktop entry and metainfo are valid.
root="$scratch/root"
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/$APP_ID.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$APP_ID.metainfo.xml" >/dev/null \
  || { appstreamcli validate --no-net "$root/usr/share/metainfo/$APP_ID.metainfo.xml"; fail "metainfo not valid"; }

# 4. The installed program, started as a new user: its own data, config and runtime folders.
export XDG_DATA_HOME="$scratch/home/data" XDG_CONFIG_HOME="$scratch/home/config" XDG_RUNTIME_DIR="$scratch/home/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
"$root/usr/bin/vavo" --version | grep -qx "Cartella dei dati: $XDG_DATA_HOME/Vavo (cartella dell'utente)" \
  || fail "vavo --version does not name the user's data folder"
[ ! -e "$XDG_DATA_HOME/Vavo" ] || fail "vavo --version made the data folder"

"$root/usr/bin/vavo" &
pid=$!
aliases="$XDG_CONFIG_HOME/Vavo/aliases.ini"
for _ in $(seq 1 100); do
  grep -qs "^\[Vavo\]" "$aliases" && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended at start-up"
  sleep 0.2
done
grep -qs "$XDG_DATA_HOME/Vavo/database" "$aliases" || fail "the main window did not come up over the user's store"
store="$XDG_DATA_HOME/Vavo/database/Vavo.sqlite"
[ -d "$XDG_DATA_HOME/Vavo/Priv" ] && [ -d "$XDG_DATA_HOME/Vavo/Net" ] || fail "no working folders"
[ "$(sqlite3 "file:$store?mode=ro" "SELECT Descrizione FROM Settori")" = GUIDA ] || fail "the new store holds no guide"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the program did not stay up"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" = 0 ] || fail "exit status $status after SIGTERM"
! grep -qs "Vavo" "$aliases" || fail "the main window's shutdown did not run (alias left behind)"
echo "package: the installed program made $store, opened its main window and closed on SIGTERM"
