#!/usr/bin/env bash
# The Debian package, built from this build directory with cpack: named
# tavvik_<version>_<arch>.deb, the same file from two runs (its times are the
# last commit's), lintian-clean even at -I -E --pedantic, built with Debian's
# hardening flags and stripped (the program and its sound backends' modules),
# depending on fonts-dseg and on the libraries the program and its modules
# link, holding what `cmake --install` installs under /usr but
# for the face, which is a link to fonts-dseg's, with both licences in its
# copyright file; then unpacked into a folder of its own (never installed on
# this machine) beside the fonts-dseg face this machine has, and started there
# on the test display, where it must open the face through that link and end
# cleanly with Ctrl+Q.
#
#   PackageTest.sh BUILD_DIR OUTPUT_DIR VERSION
#
# TAVVIK_DISPLAY_ENV and TAVVIK_SOUNDSERVER_ENV name the test services'
# environment files (ctest's fixtures).
set -euo pipefail

[[ $# -eq 3 ]] || { echo "usage: $0 BUILD_DIR OUTPUT_DIR VERSION" >&2; exit 2; }
build=$1
out=$2
version=$3

fail()
{
    echo "FAILED: $*" >&2
    exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/envfile.sh"

# A value the services' environment files must hold.
required_value()
{
    local value
    value=$(env_value "$1" "$2")
    [[ -n $value ]] || fail "$2 missing from $1"
    printf '%s' "$value"
}

rm -rf "$out"
mkdir -p "$out"

# Built as a user builds it, twice: one commit, one file.
for run in 1 2; do
    cpack --config "$build/CPackConfig.cmake" -B "$out/cpack-$run" >"$out/cpack-$run.log" 2>&1 ||
        fail "cpack failed: $(cat "$out/cpack-$run.log")"
done
name=tavvik_${version}_$(dpkg --print-architecture).deb
deb=$out/cpack-1/$name
[[ -f $deb ]] || fail "no $deb; cpack made: $(ls "$out/cpack-1")"
[[ -f $out/cpack-2/$name ]] || fail "the second cpack run made no $name"
first=$(sha256sum <"$deb")
second=$(sha256sum <"$out/cpack-2/$name")
[[ $first == "$second" ]] || fail "two cpack runs gave two packages: $first, $second"
# Every file's time is the last commit's, unless the caller chose one.
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || true)}
if [[ -n $epoch ]]; then
    expected_time=$(TZ=UTC date -d "@$epoch" '+%F %T')
    dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar --list --verbose --full-time >"$out/times.log"
    awk -v t="$expected_time" '$4 " " $5 != t' "$out/times.log" >"$out/other-times.log"
    [[ ! -s $out/other-times.log ]] ||
        fail "files not dated $expected_time (the last commit): $(head -n3 "$out/other-times.log")"
fi

# Nothing at all, information and pedantic tags included (the package
# carries no override file).
lintian -I -E --pedantic "$deb" >"$out/lintian.log" 2>"$out/lintian.stderr" ||
    fail "lintian failed: $(cat "$out/lintian.log" "$out/lintian.stderr")"
[[ ! -s $out/lintian.log ]] || fail "lintian: $(cat "$out/lintian.log")"

depends=$(dpkg-deb -f "$deb" Depends)
[[ ", $depends," == *", fonts-dseg,"* ]] || fail "Depends lacks fonts-dseg: $depends"
# Both sound backends' client libraries, which only their modules link.
for library in libc6 libqt6widgets6 libqt6gui6 libqt6core6 libpipewire-0.3-0 libpulse0; do
    [[ $depends == *"$library ("* ]] || fail "Depends lacks $library with a version: $depends"
done

dpkg-deb -x "$deb" "$out/root"
DESTDIR=$out/cmake-install cmake --install "$build" --prefix /usr >"$out/cmake-install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$out/cmake-install.log")"
# What cmake --install installs, but for the face and its licence text
# (fonts-dseg's).
font_file=./usr/share/tavvik/DSEG7Classic-Bold.ttf
(cd "$out/root" && find . -type f | sort) >"$out/package-files"
(cd "$out/cmake-install" && find . -type f |
    grep -vxF -e "$font_file" -e ./usr/share/tavvik/DSEG7Classic-Bold.LICENSE.txt) | sort >"$out/install-files"
[[ -f $out/cmake-install/$font_file ]] || fail "cmake --install no longer installs the face"
diff -u "$out/install-files" "$out/package-files" >"$out/files.diff" ||
    fail "the package and cmake --install differ: $(cat "$out/files.diff")"
# The backends' modules: in the program's folder under the architecture's.
modules=$(cd "$out/root/usr" && find lib -type d -name tavvik)
[[ -n $modules ]] || fail "the package has no private library folder"
for file in bin/tavvik "$modules/audio-pipewire.so" "$modules/audio-pulseaudio.so" \
    share/applications/io.github.tavvik.Tavvik.desktop \
    share/metainfo/io.github.tavvik.Tavvik.metainfo.xml share/doc/tavvik/copyright; do
    [[ -f $out/root/usr/$file ]] || fail "the package lacks /usr/$file"
done
# The face: a relative link to where fonts-dseg puts it.
link=$out/root/$font_file
debian_font=/usr/share/fonts/truetype/dseg/DSEG7Classic-Bold.ttf
[[ -L $link ]] || fail "the package's face is not a link"
[[ $(readlink "$link") == ../fonts/truetype/dseg/DSEG7Classic-Bold.ttf ]] ||
    fail "the face links to $(readlink "$link"), not to $debian_font"
copyright=$out/root/usr/share/doc/tavvik/copyright
grep -q '^License: Expat$' "$copyright" || fail "the copyright file lacks the program's licence"
grep -q '^License: OFL-1.1$' "$copyright" || fail "the copyright file lacks the font's licence"
grep -q "<release version=\"$version\"" "$out/root/usr/share/metainfo/io.github.tavvik.Tavvik.metainfo.xml" ||
    fail "the metainfo does not name release $version"
# Hardened as Debian builds: PIE, read-only relocations bound at start-up, a
# stack protector; and stripped. The same for the backends' modules, which
# are shared objects by nature, and carry no search path of their own.
hardened()
{
    local file=$1 name
    name=$(basename "$file")
    # Read whole, not piped into grep -q, which would end readelf with SIGPIPE.
    readelf --wide --file-header --program-headers --dynamic --dyn-syms "$file" >"$out/elf-$name.log"
    grep -q 'Type:[[:space:]]*DYN' "$out/elf-$name.log" || fail "$name is not PIE"
    grep -q GNU_RELRO "$out/elf-$name.log" || fail "$name has no RELRO"
    grep -Eq 'FLAGS.*\bNOW\b|BIND_NOW' "$out/elf-$name.log" || fail "$name's relocations are not bound at start-up"
    grep -q '__stack_chk_fail' "$out/elf-$name.log" || fail "$name has no stack protector"
    if grep -Eq '\((RPATH|RUNPATH)\)' "$out/elf-$name.log"; then
        fail "$name carries a library search path"
    fi
    readelf --wide --section-headers "$file" >"$out/sections-$name.log"
    if grep -Eq '\.(symtab|debug_info|comment) ' "$out/sections-$name.log"; then
        fail "$name is not stripped: $(grep -E '\.(symtab|debug_info|comment) ' "$out/sections-$name.log")"
    fi
}
program=$out/root/usr/bin/tavvik
modules=$out/root/usr/$modules
for file in "$program" "$modules/audio-pipewire.so" "$modules/audio-pulseaudio.so"; do
    hardened "$file"
done
# The program itself links neither sound server's client.
if grep -Eq 'NEEDED.*(libpulse|libpipewire)' "$out/elf-tavvik.log"; then
    fail "the program links a sound server's client: $(grep NEEDED "$out/elf-tavvik.log")"
fi

# The face as apt puts it beside the package: fonts-dseg's file at its own
# path in the unpacked tree, which the package's link reaches.
dpkg-query -L fonts-dseg 2>/dev/null | grep -xF "$debian_font" >/dev/null ||
    fail "fonts-dseg is not installed here, or has no $debian_font (scripts/setup.sh installs it)"
mkdir -p "$out/root$(dirname "$debian_font")"
ln -s "$debian_font" "$out/root$debian_font"
[[ $(readlink -f "$link") == "$debian_font" ]] || fail "the face's link does not reach $debian_font"

# The unpacked program on the test display, traced for the files it opens.
export DISPLAY XDG_RUNTIME_DIR PULSE_SERVER
DISPLAY=$(required_value "$TAVVIK_DISPLAY_ENV" DISPLAY)
XDG_RUNTIME_DIR=$(required_value "$TAVVIK_SOUNDSERVER_ENV" XDG_RUNTIME_DIR)
PULSE_SERVER=$(required_value "$TAVVIK_SOUNDSERVER_ENV" PULSE_SERVER)
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
strace -f -qq -e trace=openat -o "$out/strace.log" "$program" >"$out/program.stdout" 2>"$out/program.stderr" &
tracer=$!
# The program is the tracer's child; killed first, so that it does not go on
# detached, with its window on the test display, when the tracer goes.
program_pid=
find_program_pid()
{
    local child
    for child in $(cat "/proc/$tracer/task/$tracer/children" 2>/dev/null); do
        if [[ $(readlink "/proc/$child/exe" 2>/dev/null) == "$(readlink -f "$program")" ]]; then
            program_pid=$child
            return 0
        fi
    done
    return 1
}
end_run()
{
    if [[ -n $program_pid ]] && grep -qx "PPid:[[:space:]]*$tracer" "/proc/$program_pid/status" 2>/dev/null; then
        kill -KILL "$program_pid" 2>/dev/null || true
    fi
    kill "$tracer" 2>/dev/null || true
    wait "$tracer" 2>/dev/null || true
}
trap end_run EXIT

font=$out/root/usr/share/tavvik/DSEG7Classic-Bold.ttf
# The server is PipeWire: its backend's module, from the unpacked tree only.
backend=$modules/audio-pipewire.so
# An openat of the file $1 that succeeded. Under -f a call that another
# thread's interrupts is written in two lines: "<unfinished ...>", and later
# "<... openat resumed>" with the result, under the same thread id.
opened()
{
    awk -v file="\"$1\"" '
        index($0, "openat(") && index($0, file) {
            if ($0 ~ /\) = [0-9]+/) { found = 1; exit }
            if ($0 ~ /<unfinished \.\.\.>$/) { pending[$1] = 1 }
            next
        }
        ($1 in pending) && /<\.\.\. openat resumed>/ {
            if ($0 ~ / = [0-9]+/) { found = 1; exit }
            delete pending[$1]
        }
        END { exit !found }' "$out/strace.log" 2>/dev/null
}
window=
for ((tries = 0; tries < 100; tries++)); do
    # Its own window, not one another run left on the display.
    if [[ -n $program_pid ]] || find_program_pid; then
        window=$(xdotool search --onlyvisible --pid "$program_pid" --name '^Tavvik$' 2>/dev/null | head -n1 || true)
    fi
    # The backend loads beside the window's making: it may come just after.
    [[ -n $window ]] && opened "$font" && opened "$backend" && break
    kill -0 "$tracer" 2>/dev/null || fail "the unpacked program ended: $(cat "$out/program.stderr")"
    sleep 0.1
done
[[ -n $window ]] || fail "the unpacked program showed no window in 10 s"
opened "$font" || fail "the unpacked program did not open $font (a link to $debian_font)"
# Nothing of its own from outside the unpacked tree: it is not installed here.
if grep -E '"/usr/(local/)?(share|lib)/tavvik' "$out/strace.log" >"$out/outside.log"; then
    fail "the program looked outside its tree: $(cat "$out/outside.log")"
fi

opened "$backend" || fail "the unpacked program did not load $backend"
if grep -F 'audio-pulseaudio.so' "$out/strace.log" >"$out/other-backend.log"; then
    fail "the unpacked program opened the backend it did not choose: $(cat "$out/other-backend.log")"
fi

# Bounded: --sync waits for as long as the window manager does not give it
# the focus.
timeout 10 xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+q ||
    fail "the unpacked program's window could not be given the focus for Ctrl+Q"
for ((tries = 0; tries < 50; tries++)); do
    kill -0 "$tracer" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$tracer" 2>/dev/null && fail "Ctrl+Q did not end the unpacked program"
trap - EXIT
status=0
wait "$tracer" || status=$?
[[ $status -eq 0 ]] || fail "the unpacked program ended with status $status"
printed=$(cat "$out/program.stdout" "$out/program.stderr")
[[ -z $printed ]] || fail "the unpacked program printed: $printed"
echo "passed: $deb"
