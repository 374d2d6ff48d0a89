#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it: its control fields and
# dependencies (dpkg-deb -I), its file list (dpkg-deb -c), then installs it
# into a throwaway root with dpkg and runs what it installed there, the
# desktop program under a virtual display included.
#   debian_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
id=org.toothwright.Desktop
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work"/out/toothwright_*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || { ls "$work/out" >&2; echo "no single .deb" >&2; exit 1; }
deb=${debs[0]}
version=$("$build/toothwright" --version | cut -d' ' -f2)
[[ ${deb##*/} == "toothwright_${version}_$(dpkg --print-architecture).deb" ]] ||
    fail "the package is named ${deb##*/}"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == toothwright ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), the program says $version"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture: $(field Architecture)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ $(field Section) == graphics ]] || fail "Section: $(field Section)"
info=$(dpkg-deb -I "$deb")
grep -q '^ Description: design and simulate involute gear trains$' <<<"$info" ||
    fail "the description's first line"
# The dependencies come from the libraries the executables link (dpkg-shlibdeps):
# the toolkit for the desktop program, the web engine for its manual, Cairo and
# zlib and libdeflate (the 3MF package) for the tool, OpenCASCADE for the STEP
# module, GEOS (loaded, not linked) for kerf offsets, and each one is a real package (this
# machine has them all, having built the program).
depends=$(field Depends)
for lib in libc6 libstdc++6 libgtkmm-3.0-1v5 libcairo2 zlib1g libwebkit2gtk-4.1-0 libdeflate0 libocct-data-exchange-7.6 \
           libgeos-c1v5; do
    [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] ||
        fail "Depends lacks $lib: $depends"
done
grep -q -- '-dev' <<<"$depends" && fail "Depends names a development package: $depends"
while read -r dep; do
    dpkg-query -W -f='${Status}' "$dep" 2>/dev/null | grep -q 'ok installed' ||
        fail "Depends names $dep, which is no installed package"
done < <(tr ',' '\n' <<<"$depends" | sed 's/|.*//; s/(.*//; s/ //g' | grep .)
# No maintainer scripts: the caches are refreshed by the triggers of their owners.
grep -Eq '^ +[0-9]+ bytes, +[0-9]+ lines +\*? *(pre|post)(inst|rm)' <<<"$info" &&
    fail "the package carries maintainer scripts"

# Files: everything under /usr, owned by root, executables executable.
listing=$(dpkg-deb -c "$deb")
for f in usr/bin/toothwright usr/bin/toothwright-gui usr/lib/toothwright/modules/toothwright-step.so \
         usr/share/applications/$id.desktop \
         usr/share/mime/packages/$id.xml usr/share/metainfo/$id.metainfo.xml \
         usr/share/man/man1/toothwright.1.gz usr/share/icons/hicolor/scalable/apps/$id.svg \
         usr/share/icons/hicolor/16x16/apps/$id.png usr/share/icons/hicolor/512x512/apps/$id.png; do
    grep -q " \./$f$" <<<"$listing" || fail "the package lacks /$f"
done
awk '{print $6}' <<<"$listing" | grep -v '^\./usr/' | grep -v '^\./$' &&
    fail "the package installs outside /usr"
grep -E 'mime\.cache|mimeinfo\.cache|icon-theme\.cache|/mime/application/' <<<"$listing" &&
    fail "the package ships caches that belong to the system"
awk '$2 != "root/root"' <<<"$listing" | grep . && fail "files not owned by root"
for f in toothwright toothwright-gui; do
    grep -q "^-rwxr-xr-x .* \./usr/bin/$f$" <<<"$listing" || fail "/usr/bin/$f is not mode 0755"
done

# Install into a throwaway root. Its dpkg database is empty, so the
# dependencies are taken as given; the libraries are this machine's.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --log=/dev/null --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
[[ $(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' toothwright) == "install ok installed" ]] ||
    fail "dpkg does not list the package as installed"
for f in toothwright toothwright-gui; do
    sections=$(readelf -S "$root/usr/bin/$f")
    grep -q '\.debug_info' <<<"$sections" && fail "/usr/bin/$f is not stripped"
done

tool=$root/usr/bin/toothwright
[[ $("$tool" --version) == "toothwright $version" ]] || fail "installed --version"
mkdir -p "$work/docs" "$work/home" "$work/config" "$work/data" "$work/runtime"
chmod 700 "$work/runtime"
"$tool" new -o "$work/docs/x.tw" || fail "installed toothwright new"
check=$("$tool" check "$work/docs/x.tw") || fail "installed toothwright check"
[[ $check == *object* ]] || fail "toothwright check printed '$check'"
# A helical solid is built by the installed STEP module.
sed 's/"form": "spur"/"form": "helical"/' "$work/docs/x.tw" >"$work/docs/h.tw"
for doc in x.step x.3mf h.step; do
    "$tool" export "$work/docs/${doc%.*}.tw" --select all -o "$work/docs/$doc" && [[ -s "$work/docs/$doc" ]] ||
        fail "the installed toothwright does not write $doc"
done

# The desktop program opens x.tw twice: started by the installed tool, as from
# a terminal, and as the file's default application, as a double-click in a
# file manager starts it (GLib reads the root's MIME and desktop databases,
# which the system's triggers build for a real install, and runs the entry's
# Exec line). Each time the window must be the installed program's, show the
# document's name, and close on Ctrl+Q.
XDG_DATA_DIRS="$root/usr/share" update-mime-database "$root/usr/share/mime"
XDG_DATA_DIRS="$root/usr/share" update-desktop-database "$root/usr/share/applications"
cat >"$work/gui.sh" <<'SH'
set -u
doc=$1 log=$2 want=$3
exec 3>"$4"  # findings; the session's helpers print to standard output too
open_and_quit() {  # HOW COMMAND...
    local how=$1 win pid starter
    shift
    "$@" >>"$log" 2>&1 &
    starter=$!
    win=$(timeout 30 xdotool search --sync --onlyvisible --name '^x\.tw - Toothwright$' | head -n1)
    if [[ -z $win ]]; then echo "$how: no window" >&3; kill -KILL $starter 2>/dev/null; return 1; fi
    pid=$(xdotool getwindowpid "$win")
    [[ $(readlink "/proc/$pid/exe") == "$want" ]] || echo "$how: window of $(readlink "/proc/$pid/exe")" >&3
    xdotool windowfocus --sync "$win" key ctrl+q
    for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then echo "$how: still running" >&3; kill -KILL "$pid"; return 1; fi
    wait $starter
    echo "$how: exit $?" >&3
}
open_and_quit tool toothwright "$doc"
open_and_quit double-click gio open "$doc"
SH
env -i PATH="$root/usr/bin:$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
       XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" \
       XDG_DATA_DIRS="$root/usr/share:/usr/share" XDG_CONFIG_DIRS="$work/config" \
    xvfb-run -a -s '-screen 0 1400x900x24' dbus-run-session -- \
    bash "$work/gui.sh" "$work/docs/x.tw" "$work/gui.log" "$root/usr/bin/toothwright-gui" \
         "$work/gui.result" >"$work/session.log" 2>&1 || true
gui_out=$(cat "$work/gui.result" 2>/dev/null)
[[ $gui_out == $'tool: exit 0\ndouble-click: exit 0' ]] ||
    fail "the installed desktop program: $gui_out $(cat "$work/gui.log" "$work/session.log")"

((failures == 0)) || { echo "$failures failures" >&2; exit 1; }
echo "package: $(stat -c %s "$deb") bytes; Depends: $depends"
echo "desktop program: $(tr '\n' ' ' <<<"$gui_out")"
