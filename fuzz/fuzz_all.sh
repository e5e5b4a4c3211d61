#!/bin/sh
# `make fuzz`: runs every fuzz target of a built fuzz preset, one after another, for SECONDS each,
# starting from its seed corpus and regressions and from what earlier runs found. New inputs are
# kept in build/fuzz/fuzz-work/<target>/corpus (not in the repository), crash inputs in
# build/fuzz/fuzz-work/<target>/artifacts. Prints libFuzzer's last status figures of each target;
# fails when any target found a crash.
# Usage: fuzz_all.sh SECONDS [TARGET...]
set -u
seconds=${1:-60}
shift || true
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build/fuzz
root=$build/fuzz-work
targets=${*:-$(ls "$here/corpus")}
summary=""
failed=""
for name in $targets; do
    work=$root/$name
    mkdir -p "$work/corpus" "$work/artifacts"
    set -- "$work/corpus" "$here/corpus/$name"
    [ -d "$here/regressions/$name" ] && set -- "$@" "$here/regressions/$name"
    echo "== $name: $seconds s"
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$@" >"$work/log" 2>&1
    rc=$?
    last=$(grep -E '^#[0-9]+' "$work/log" | tail -n 1)
    execs=$(grep -E '^stat::number_of_executed_units' "$work/log" | awk '{print $2}')
    cov=$(echo "$last" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
    ft=$(echo "$last" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
    line=$(printf '%-20s execs %10s  cov %6s  ft %6s' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}")
    if [ $rc -ne 0 ]; then
        line="$line  FAILED (rc $rc, see $work/log and $work/artifacts)"
        failed="$failed $name"
    fi
    echo "$line"
    summary="$summary$line
"
done
echo
echo "== summary ($seconds s each)"
printf '%s' "$summary"
if [ -n "$failed" ]; then
    echo "crashes in:$failed"
    exit 1
fi
