#!/bin/sh
# Runs one fuzz target as a test: its seed corpus and kept regressions first, then new inputs for
# the given seconds. New inputs go to an emptied work folder; the repository's folders are only
# read. Usage: run_target.sh PROGRAM NAME SECONDS WORK_ROOT
set -eu
program=$1 name=$2 seconds=$3 root=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$root/$name
rm -rf "$work"
mkdir -p "$work/new" "$work/artifacts"
set -- "$work/new" "$here/corpus/$name"
[ -d "$here/regressions/$name" ] && set -- "$@" "$here/regressions/$name"
exec "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$@"
