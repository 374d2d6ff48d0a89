#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks it as a desktop would
# see it: the tree, the launcher entry and the software centre file through
# their validators, the manual page through man, and the file type through the
# MIME and desktop databases of that prefix alone (xdg-mime, gio).
#   install_tree.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
id=org.toothwright.Desktop
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; exit 1; }

# The tree.
share=$prefix/share
expected=(
    bin/toothwright bin/toothwright-gui
    share/applications/$id.desktop
    share/mime/packages/$id.xml
    share/metainfo/$id.metainfo.xml
    share/man/man1/toothwright.1.gz
    share/icons/hicolor/scalable/apps/$id.svg
)
for size in 16 22 24 32 48 64 128 256 512; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for f in "${expected[@]}"; do
    [[ -f $prefix/$f ]] || fail "$f is not installed"
done
for f in bin/toothwright bin/toothwright-gui; do
    [[ -x $prefix/$f ]] || fail "$f is not executable"
done
# The manual's web view, a module the program loads from its library folder.
module=$(find "$prefix" -path '*/toothwright/modules/toothwright-manual.so' | head -n1)
[[ -n $module ]] || fail "the manual's module is not installed"
[[ -z $module ]] || nm -D --defined-only "$module" | grep -q ' tw_manual_new_view$' ||
    fail "the manual's module lacks its entry point"
# Each PNG is the size its folder says (width and height from the IHDR chunk).
for png in "$share"/icons/hicolor/*x*/apps/$id.png; do
    size=${png%/apps/*}; size=${size##*/}
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [[ "${w}x${h}" == "$size" ]] || fail "$png is ${w}x${h}"
done
"$prefix/bin/toothwright" --version | grep -qx 'toothwright [0-9.]*' || fail "installed toothwright --version"
# The tool writes STEP and 3MF; a helical solid is built by the STEP module,
# which the installed tool finds in its ../lib/toothwright/modules.
"$prefix/bin/toothwright" new -o "$work/m.tw" || fail "installed toothwright new"
sed 's/"form": "spur"/"form": "helical"/' "$work/m.tw" >"$work/h.tw"
for doc in m.step m.3mf h.step; do
    "$prefix/bin/toothwright" export "$work/${doc%.*}.tw" --select all -o "$work/$doc" && [[ -s "$work/$doc" ]] ||
        fail "the installed toothwright does not write $doc"
done

# The validators of the desktop entry and of the software centre file.
desktop-file-validate "$share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" >"$work/as.log" 2>&1 ||
    { cat "$work/as.log" >&2; fail "appstreamcli validate"; }
version=$("$prefix/bin/toothwright" --version | cut -d' ' -f2)
grep -q "<release version=\"$version\"" "$share/metainfo/$id.metainfo.xml" ||
    fail "the metainfo's release is not the program's version $version"
page=$(zcat "$share/man/man1/toothwright.1.gz" | sed 's/\\-/-/g')
[[ $(head -n1 <<<"$page") == *"\"Toothwright $version\""* ]] ||
    fail "the manual page's header is not of version $version"

# The manual page formats without a warning and names every command and long
# option the program's own help lists.
man_out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$share/man/man1/toothwright.1.gz" 2>&1 >/dev/null) ||
    fail "man cannot format the page"
[[ -z $man_out ]] || fail "man warns: $man_out"
commands=$("$prefix/bin/toothwright" --help | awk '/^Subcommands:/{on=1; next} on && !NF {on=0} on && /^  [a-z]/ {print $1}')
[[ -n $commands ]] || fail "no commands in toothwright --help"
for cmd in $commands; do
    grep -q "^\.BI\? \"\?$cmd\b" <<<"$page" || fail "the manual page lacks the command $cmd"
    for opt in $("$prefix/bin/toothwright" "$cmd" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -q -- "$opt" <<<"$page" || fail "the manual page lacks $cmd $opt"
    done
done

# The file type and its program, from this prefix's databases (and the
# system's MIME types, which ours builds on) with no desktop environment, so
# xdg-mime and GLib read the databases themselves instead of asking one.
mkdir -p "$work/home" "$work/config" "$work/docs"
clean_env=(env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home/data"
           XDG_DATA_DIRS="$share:/usr/share" XDG_CONFIG_HOME="$work/config"
           XDG_CONFIG_DIRS="$work/config")
# A direct install refreshes the prefix's caches itself, as the package
# managers' triggers do for a package.
for cache in mime/mime.cache applications/mimeinfo.cache icons/hicolor/icon-theme.cache; do
    [[ -f $share/$cache ]] || fail "cmake --install left no $cache"
done
default=$("${clean_env[@]}" xdg-mime query default application/x-toothwright)
[[ $default == "$id.desktop" ]] || fail "xdg-mime names '$default' for application/x-toothwright"

# What a file manager takes each file for: by name, else by content. Only what
# the program writes is ours; other JSON, with a version first or not, is not.
"$prefix/bin/toothwright" new -o "$work/docs/gears.tw"
cp "$work/docs/gears.tw" "$work/docs/gears.TW3"
cp "$work/docs/gears.tw" "$work/docs/gears"
printf '{\n "version": 2,\n "name": "not a gear train"\n}\n' >"$work/docs/other"
printf '{\n  "version": 1,\n  "settings": {}\n}\n' >"$work/docs/indented"
printf '{"version":1,"settings":{}}\n' >"$work/docs/compact"
while read -r name want; do
    got=$("${clean_env[@]}" gio info -a standard::content-type "$work/docs/$name" |
          sed -n 's/^ *standard::content-type: //p')
    if [[ $want == !* ]]; then
        [[ -n $got && $got != "${want#!}" ]] || fail "$name is taken for '$got'"
    else
        [[ $got == "$want" ]] || fail "$name is taken for '$got', not $want"
    fi
done <<'TABLE'
gears.tw  application/x-toothwright
gears.TW3 application/x-toothwright
gears     application/x-toothwright
other     !application/x-toothwright
indented  !application/x-toothwright
compact   !application/x-toothwright
TABLE

((failures == 0)) || { echo "$failures failures" >&2; exit 1; }
echo "install tree: ${#expected[@]} files checked"
