#!/usr/bin/env bash
# Builds one fuzz target of tests/fuzz with clang, libFuzzer, AddressSanitizer and UBSan (its own
# build folder, only the core and that target) and fuzzes it for a while, on a working corpus
# that starts from the committed seeds and keeps what earlier runs found.
#
# Usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#   TARGET   json, load, legacy, cipher, backup, bulkimport, update, settings, smtp or vault
#            (fuzz_json and so on work too)
#   options  passed on, e.g. -fork=1 -ignore_crashes=1 to go on past a crash
# Environment: VORLA_FUZZ_BUILD_DIR (build-fuzz), VORLA_FUZZ_JOBS (build jobs, 2).
#
# Left in the build folder: corpus/TARGET (the working corpus), artifacts/TARGET (crash-, leak-,
# timeout- and oom- files: inputs to replay with the target program), logs/.
set -euo pipefail

usage()
{
  echo "usage: $0 json|load|legacy|cipher|backup|bulkimport|update|settings|smtp|vault SECONDS [libFuzzer options...]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
name="${1#fuzz_}"
seconds="$2"
shift 2
case "$name" in json | load | legacy | cipher | backup | bulkimport | update | settings | smtp | vault) ;; *) usage ;; esac
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || usage

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VORLA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${VORLA_FUZZ_JOBS:-2}"
target="fuzz_$name"

"$root/scripts/install-deps.sh" clang libclang-rt-14-dev

# -O1 keeps it fast enough; a Debug configuration keeps Qt's and our own assertions.
export CC=clang CXX=clang++
nice -n 10 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DCMAKE_CXX_COMPILER=clang++ -DVORLA_FUZZ=ON >/dev/null
nice -n 10 cmake --build "$build" --target "$target" -j "$jobs"

corpus="$build/corpus/$name"
artifacts="$build/artifacts/$name"
mkdir -p "$corpus" "$artifacts" "$build/logs"
cp -rn "$root/tests/fuzz/corpus/$name/." "$corpus/"
dict=()
if [ -f "$root/tests/fuzz/dict/$name.dict" ]; then
  dict=("-dict=$root/tests/fuzz/dict/$name.dict")
fi
log="$build/logs/$name-$(date +%Y%m%d-%H%M%S).log"
before="$(ls -1 "$artifacts")"

# The targets write their files into a temporary program folder: in memory where /dev/shm allows,
# since every save syncs to disk (about 20 ms an input on disk, 1 ms in memory).
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  tmp="$(mktemp -d /dev/shm/vorla-fuzz-"$name".XXXXXX)"
else
  mkdir -p "$build/tmp"
  tmp="$(mktemp -d "$build/tmp/$name.XXXXXX")"
fi
trap 'rm -rf "$tmp"' EXIT

set +e
TMPDIR="$tmp" UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
  nice -n 10 "$build/tests/fuzz/$target" -max_len=1048576 -max_total_time="$seconds" -rss_limit_mb=4096 \
  -timeout=30 -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" "$@" "$corpus" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e

# The figures: executions, coverage and corpus from libFuzzer's last status line and final stats.
last="$(grep -E '^#[0-9]+:?[[:space:]]' "$log" | grep -E 'cov: ' | tail -n 1 || true)"
figure() { sed -nE "s/.*[ ]$1:? ([0-9]+(\/[0-9a-zA-Z]+)?).*/\1/p" <<<"$last"; }
executions="$(sed -nE 's/^stat::number_of_executed_units: ([0-9]+)/\1/p' "$log" | tail -n 1)"
[ -n "$executions" ] || executions="$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")"
new_artifacts="$(comm -13 <(sort <<<"$before") <(ls -1 "$artifacts" | sort))"

echo
echo "==== $target, $seconds s (exit status $status; log: $log)"
echo "executions:   ${executions:-?}"
echo "coverage:     cov $(figure cov) ft $(figure ft)"
echo "corpus:       $(find "$corpus" -type f | wc -l) files, $(du -sh "$corpus" | cut -f1) in $corpus (libFuzzer: $(figure corp))"
if [ -n "$new_artifacts" ]; then
  echo "found:"
  sed "s|^|  $artifacts/|" <<<"$new_artifacts"
else
  echo "found:        no crash, leak, timeout or oom file"
fi
exit "$status"
