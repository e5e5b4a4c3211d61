#!/usr/bin/env bash
# Builds the Debian package from a build tree into a temporary folder, unpacks it into a throw-away
# root and checks what a user gets: the layout and permissions, the control data, the desktop entry
# and metainfo (with Debian's validators), lintian, the manual pages, the bash completion, and the
# desktop entry's command starting the program.
#
# usage: check_package.sh CPACK BUILD_DIR SOURCE_DIR APP_ID
set -uo pipefail

if [ $# -ne 4 ]; then
    echo "usage: $0 CPACK BUILD_DIR SOURCE_DIR APP_ID" >&2
    exit 2
fi
cpack=$1 build=$2 source=$3 id=$4

for tool in dpkg-deb dpkg-shlibdeps fakeroot file lintian desktop-file-validate appstreamcli groff man gzip md5sum python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool is not installed (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/rivulet-package.XXXXXX")
program_pid=
cleanup() {
    if [ -n "$program_pid" ]; then
        kill "$program_pid" 2>/dev/null
        wait "$program_pid" 2>/dev/null
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
step() {
    echo "== $* ($(date +%T))"
}

# --- The package -------------------------------------------------------------------------------
step "cpack"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log" >&2
    echo "FAIL: cpack could not build the package" >&2
    exit 1
fi
debs=("$tmp"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    cat "$tmp/cpack.log" >&2
    echo "FAIL: cpack made ${#debs[@]} packages, expected one .deb" >&2
    exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

root=$tmp/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x failed" >&2; exit 1; }
dpkg-deb -e "$deb" "$tmp/control" || { echo "FAIL: dpkg-deb -e failed" >&2; exit 1; }
usr=$root/usr

# --- Layout and permissions ----------------------------------------------------------------------
step "layout"
programs=(usr/bin/rivulet usr/bin/rivulet-cli)
data=(
    "usr/share/applications/$id.desktop"
    "usr/share/icons/hicolor/scalable/apps/$id.svg"
    "usr/share/metainfo/$id.metainfo.xml"
    usr/lib/udev/rules.d/70-rivulet-sensor.rules
    usr/share/man/man1/rivulet.1.gz
    usr/share/man/man1/rivulet-cli.1.gz
    usr/share/bash-completion/completions/rivulet-cli
    usr/share/doc/rivulet/copyright
    usr/share/doc/rivulet/changelog.gz
)
for f in "${programs[@]}"; do
    [ -f "$root/$f" ] || { fail "$f is missing"; continue; }
    [ "$(stat -c %a "$root/$f")" = 755 ] || fail "$f has mode $(stat -c %a "$root/$f"), expected 755"
    kind=$(file -b "$root/$f")
    grep -q 'ELF.*, stripped' <<<"$kind" || fail "$f is not a stripped ELF program: $kind"
done
for f in "${data[@]}"; do
    [ -f "$root/$f" ] || { fail "$f is missing"; continue; }
    [ "$(stat -c %a "$root/$f")" = 644 ] || fail "$f has mode $(stat -c %a "$root/$f"), expected 644"
done
# Nothing else: a stray install rule (a library, a header, a test program) shows up here.
while IFS= read -r f; do
    case " ${programs[*]} ${data[*]} " in
        *" $f "*) ;;
        *) fail "unexpected file in the package: /$f" ;;
    esac
done < <(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)
while IFS= read -r d; do
    fail "folder $d has mode $(stat -c %a "$root/$d"), expected 755"
done < <(cd "$root" && find . -type d ! -perm 0755 | sed 's|^\./|/|')
# Compressed without a file name or a time stamp (gzip -n), so that the package is reproducible.
for f in usr/share/man/man1/rivulet.1.gz usr/share/man/man1/rivulet-cli.1.gz usr/share/doc/rivulet/changelog.gz; do
    [ -f "$root/$f" ] || continue
    gzip -t "$root/$f" || { fail "$f is not a valid gzip file"; continue; }
    read -r flags mtime < <(od -An -j3 -N5 -tu1 "$root/$f" | awk '{print $1, $2 + $3 + $4 + $5}')
    [ $((flags & 8)) -eq 0 ] || fail "$f keeps its file name in the gzip header"
    [ "$mtime" -eq 0 ] || fail "$f keeps a time stamp in the gzip header"
done

# --- The udev rule covers every sensor the program looks for ------------------------------------
step "udev rule"
rule=$usr/lib/udev/rules.d/70-rivulet-sensor.rules
ids=$(grep -o 'VID_[0-9A-Fa-f]\{4\}&PID_[0-9A-Fa-f]\{4\}' "$source/src/core/link/discovery.h" | sort -u)
[ -n "$ids" ] || fail "no VID_xxxx&PID_xxxx found in src/core/link/discovery.h"
for hwid in $ids; do
    vid=$(echo "${hwid:4:4}" | tr A-F a-f)
    pid=$(echo "${hwid:13:4}" | tr A-F a-f)
    grep -v '^[[:space:]]*#' "$rule" |
        grep -F 'SUBSYSTEM=="hidraw"' |
        grep -F "ATTRS{idVendor}==\"$vid\"" |
        grep -F "ATTRS{idProduct}==\"$pid\"" |
        grep -qF 'TAG+="uaccess"' ||
        fail "the udev rule gives no uaccess to hidraw nodes of $vid:$pid ($hwid)"
done

# --- Control data ----------------------------------------------------------------------------------
step "control"
field() { dpkg-deb -f "$deb" "$1"; }
depends=$(field Depends)
echo "Depends: $depends"
echo "$depends" | grep -Eq '(^|, )libc6( |,|$)' || fail "Depends names no libc6: '$depends'"
echo "$depends" | grep -Eq '(^|, )libqt6(core|gui|widgets)6( |,|$)' || fail "Depends names no Qt library: '$depends'"
[ "$(field Package)" = rivulet ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = science ] || fail "Section is '$(field Section)'"
[ "$(field Priority)" = optional ] || fail "Priority is '$(field Priority)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | wc -l)" -gt 2 ] || fail "the Description has no long part"
[ -x "$tmp/control/postinst" ] || fail "no executable postinst"
grep -q 'udevadm control --reload-rules' "$tmp/control/postinst" || fail "the postinst does not reload the udev rules"
sh -n "$tmp/control/postinst" || fail "the postinst is not valid sh"
# The postinst run against stand-ins: a udevadm that records its calls and fails, a stat that says
# / is process 1's root, and a socket in place of udev's control socket.
fake=$tmp/postinst-world
mkdir -p "$fake/bin"
printf '#!/bin/sh\necho "udevadm $*" >>"%s/calls"\nexit 1\n' "$fake" >"$fake/bin/udevadm"
printf '#!/bin/sh\necho 1:1\n' >"$fake/bin/stat"
chmod +x "$fake/bin/udevadm" "$fake/bin/stat"
sed "s|/run/udev/control|$fake/control|g" "$tmp/control/postinst" >"$fake/postinst"
run_postinst() { rm -f "$fake/calls"; PATH=$fake/bin:$PATH sh "$fake/postinst" "$@" && touch "$fake/calls"; }
run_postinst configure || fail "the postinst fails without udev running"
[ ! -s "$fake/calls" ] || fail "the postinst calls udevadm without udev running: $(cat "$fake/calls")"
if python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$fake/control"; then
    run_postinst configure || fail "the postinst fails when udevadm fails"
    printf 'udevadm control --reload-rules\nudevadm trigger --subsystem-match=hidraw\n' |
        cmp -s - "$fake/calls" || fail "the postinst does not reload and trigger udev: $(cat "$fake/calls")"
    run_postinst abort-upgrade || fail "the postinst fails on abort-upgrade"
    [ ! -s "$fake/calls" ] || fail "the postinst calls udevadm on abort-upgrade"
else
    fail "could not make a socket to stand for udev's"
fi
if [ -f "$tmp/control/md5sums" ]; then
    (cd "$root" && md5sum --quiet -c "$tmp/control/md5sums") || fail "md5sums do not match the files"
else
    fail "no md5sums in the control archive"
fi

# --- Desktop entry and metainfo ------------------------------------------------------------------
step "desktop entry and metainfo"
desktop=$usr/share/applications/$id.desktop
metainfo=$usr/share/metainfo/$id.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate reports errors"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate reports errors"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the desktop entry's icon '$icon' is not installed"
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
for program in rivulet rivulet-cli; do
    grep -q "<binary>$program</binary>" "$metainfo" || fail "the metainfo does not provide $program"
done

# --- lintian --------------------------------------------------------------------------------------
step "lintian"
lintian --tag-display-limit 0 "$deb" >"$tmp/lintian.log" 2>&1
lintian_status=$?
cat "$tmp/lintian.log"
# 2 says that it found errors (the lines below); anything else but 0 that it could not check.
[ $lintian_status -eq 0 ] || [ $lintian_status -eq 2 ] || fail "lintian could not check the package (exit status $lintian_status)"
! grep -q '^E:' "$tmp/lintian.log" || fail "lintian reports errors"

# --- Manual pages -----------------------------------------------------------------------------------
step "manual pages"
export MANWIDTH=200 LC_ALL=C.UTF-8
for page in rivulet rivulet-cli; do
    gz=$usr/share/man/man1/$page.1.gz
    [ -f "$gz" ] || continue
    warnings=$(zcat "$gz" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "groff warns on $page.1: $warnings"
    warnings=$(man --warnings -E UTF-8 -l "$gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns on $page.1: $warnings"
    man -E UTF-8 -l "$gz" 2>/dev/null | col -b >"$tmp/$page.txt"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES; do
        [ "$page" = rivulet-cli ] && [ "$section" = OPTIONS ] && section=COMMANDS
        grep -q "^$section\$" "$tmp/$page.txt" || fail "$page.1 has no $section section"
    done
done

# The options and subcommands the programs list in their help are the ones the pages describe and
# the completion offers.
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$tmp/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
option_words() { grep -oE '(^|[][ |,])--?[a-z][a-z0-9-]*' | sed 's/^[][ |,]//'; }
mentions() { grep -qE -- "(^|[^a-z0-9-])$2([^a-z0-9-]|\$)" "$tmp/$1.txt"; }

"$usr/bin/rivulet" --help >"$tmp/rivulet.help" 2>/dev/null || fail "rivulet --help failed"
for option in $(grep -E '^ +-' "$tmp/rivulet.help" | option_words | sort -u); do
    mentions rivulet "$option" || fail "rivulet.1 does not describe $option"
done

"$usr/bin/rivulet-cli" --help >"$tmp/cli.help" 2>&1 || fail "rivulet-cli --help failed"
# One usage a line: a usage's continuation lines (indented further, starting with "[") joined on.
usages=$(awk '/^  rivulet-cli / { if (u) print u; u = substr($0, 15); next }
              /^       +\[/ { if (u) { sub(/^ +/, " "); u = u $0 }; next }
              { if (u) print u; u = "" }
              END { if (u) print u }' "$tmp/cli.help" |
         sed 's/ | \([a-z-]*\) / \n\1 /g')
[ -n "$usages" ] || fail "no usage lines in rivulet-cli --help"
commands=$(echo "$usages" | awk '{print $1}' | sort -u)
for command in $commands; do
    grep -qE "^   $command( |\$)" "$tmp/rivulet-cli.txt" || fail "rivulet-cli.1 has no section on $command"
done
for option in $(echo "$usages" | option_words | sort -u); do
    mentions rivulet-cli "$option" || fail "rivulet-cli.1 does not describe $option"
done

# (grep -q reads from here-strings in this script: under pipefail, "echo | grep -q" fails at random
# when grep has its match and leaves before echo has written everything.)
# --- Bash completion ---------------------------------------------------------------------------------
step "bash completion"
completion=$usr/share/bash-completion/completions/rivulet-cli
loaded=$(bash -c "source '$completion' && complete -p rivulet-cli" 2>&1)
[ "$loaded" = "complete -F _rivulet_cli rivulet-cli" ] || fail "the completion does not load: $loaded"
# Completes LINE (split at blanks, ending in the word being completed) as bash-completion would.
cat >"$tmp/complete.sh" <<'EOF'
[ -f /usr/share/bash-completion/bash_completion ] && source /usr/share/bash-completion/bash_completion
source "$1"
shift
for line in "$@"; do
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
    COMPREPLY=()
    _rivulet_cli rivulet-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}"
done
EOF
complete_words() { (cd "$tmp/files" && bash "$tmp/complete.sh" "$completion" "$@"); }
mkdir -p "$tmp/files"
touch "$tmp/files/table.asm" "$tmp/files/notes.txt"
offered=$(complete_words "rivulet-cli ")
for command in $commands; do
    grep -qx -- "$command" <<<"$offered" || fail "the completion does not offer the command $command"
done
# Each usage's options are offered after its leading words (alternatives tried one by one, a file
# name for a file).
while read -r usage; do
    [ -n "$usage" ] || continue
    lead=() options=()
    for word in $usage; do
        case $word in -* | \[*) break ;; esac
        lead+=("$word")
    done
    options=$(echo "$usage" | option_words | sort -u)
    [ -n "$options" ] || continue
    prefixes=("rivulet-cli")
    for word in "${lead[@]}"; do
        next=()
        for prefix in "${prefixes[@]}"; do
            for alternative in ${word//|/ }; do
                case $alternative in [A-Z]*) alternative=table.asm ;; esac
                next+=("$prefix $alternative")
            done
        done
        prefixes=("${next[@]}")
    done
    lines=()
    for prefix in "${prefixes[@]}"; do lines+=("$prefix -"); done
    offered=$(complete_words "${lines[@]}")
    for option in $options; do
        grep -qx -- "$option" <<<"$offered" || fail "the completion does not offer $option after '${lead[*]}'"
    done
done <<<"$usages"
offered=$(complete_words "rivulet-cli statemachine list ")
grep -qx table.asm <<<"$offered" || fail "the completion does not offer a state machine file: '$offered'"
grep -qx notes.txt <<<"$offered" && fail "the completion offers a text file as a state machine file"

# --- The desktop entry's command starts the program ---------------------------------------------------
step "desktop entry's command"
exec_line=$(sed -n 's/^Exec=//p' "$desktop" | head -n 1)
# Field codes (%f, %U, ...) stand for files a launcher passes; there are none here.
read -ra argv <<<"$(echo "$exec_line" | sed 's/ %[a-zA-Z]//g')"
if [ ${#argv[@]} -eq 0 ]; then
    fail "the desktop entry has no Exec command"
else
    case ${argv[0]} in
        /*) program=$root${argv[0]} ;;
        *) program=$usr/bin/${argv[0]} ;;
    esac
    [ -x "$program" ] || fail "the desktop entry runs ${argv[0]}, which the package does not install in /usr/bin"
    echo "running: ${argv[*]} --demo"
    "$program" "${argv[@]:1}" --demo >"$tmp/program.log" 2>&1 &
    program_pid=$!
    for _ in $(seq 30); do
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$program_pid" 2>/dev/null; then
        kill "$program_pid"
        wait "$program_pid" 2>/dev/null
    else
        wait "$program_pid"
        fail "${argv[*]} --demo ended within 3 s with status $?: $(cat "$tmp/program.log")"
    fi
    program_pid=
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all package checks passed"
