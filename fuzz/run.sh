#!/usr/bin/env bash
# Fuzzes the readers with libFuzzer (clang, ASan and UBSan).
#
#   fuzz/run.sh TARGET SECONDS   long run of one target (fasta, cma, sma, rff,
#                                options, qvd, dirmix, clustal, swt,
#                                checkpoint) by hand: FUZZ_JOBS jobs (default
#                                2) of SECONDS each, on a scratch corpus
#                                seeded from the tree
#   fuzz/run.sh --smoke          every target for FUZZ_RUNS inputs (default
#                                4000, at most 12 s each), as CI does
#
# Builds build-fuzz (TARVO_FUZZ=ON) when needed. Seeds: fuzz/corpus/TARGET,
# fuzz/repro/TARGET and the test fixtures of the format. The designed
# "message + exit 1" of a reader returns to the target, so only crashes,
# sanitizer reports, broken round trips, huge allocations and slow inputs are
# findings; they land in build-fuzz/findings/TARGET and are replayed with
# their report at the end. Leak checks are off: a reader stopped half-way
# leaves its allocations behind by design. A fuzzer that stops before its
# time or input count is reported with the end of its log, also when it
# could not save what stopped it. Exits 1 when there is a finding or an
# early stop.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-fuzz
targets=(fasta cma sma rff options qvd dirmix clustal swt checkpoint)

usage() { sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

[ $# -ge 1 ] || usage
if [ "$1" = --smoke ]; then
  mode=smoke
  run=("${targets[@]}")
else
  [ $# -eq 2 ] || usage
  mode=long
  run=("$1")
  secs=$2
  case " ${targets[*]} " in *" $1 "*) ;; *) echo "unknown target: $1" >&2; usage ;; esac
  [[ $secs =~ ^[0-9]+$ ]] || usage
fi

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
if [ ! -f "$out/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Debug -DTARVO_FUZZ=ON >/dev/null
fi
progs=()
for t in "${run[@]}"; do progs+=("${t}_fuzz"); done
cmake --build "$out" -j "${FUZZ_BUILD_JOBS:-3}" --target "${progs[@]}" >"$out/fuzz-build.log" 2>&1 ||
  { tail -n 40 "$out/fuzz-build.log"; exit 1; }

# Test fixtures of each format, added to its seeds.
fixtures() {
  local f
  case $1 in
    fasta) for f in "$root"/libzel/tests/data/*.fa; do echo "$f"; done ;;
    cma) for f in "$root"/formats/tests/data/*.cma "$root"/libgsq/tests/data/*; do echo "$f"; done ;;
    sma) for f in "$root"/formats/tests/data/*.msa; do echo "$f"; done ;;
    qvd) for f in "$root"/lib/libqvd/tests/data/*.qvd "$root"/lib/libqvd/tests/data/*.cma; do echo "$f"; done ;;
    dirmix) for f in "$root"/scoring/tests/data/dirmix_*.txt; do echo "$f"; done ;;
    clustal) for f in "$root"/report/tests/data/clustal_*.aln; do echo "$f"; done ;;
    swt) for f in "$root"/report/tests/data/*.wts; do echo "$f"; done ;;
  esac
}

# Inputs one fuzzer log reports: its final count, or the last progress
# count of a fuzzer that stopped early.
runs_of() {
  local n
  n=$(sed -n 's/^stat::number_of_executed_units: //p' "$1" | tail -n 1)
  [ -n "$n" ] || n=$(sed -n 's/^#\([0-9][0-9]*\)[[:space:]].*/\1/p' "$1" | tail -n 1)
  echo "${n:-0}"
}

export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${run[@]}"; do
  corpus=$out/corpus/$t
  findings=$out/findings/$t
  logs=$out/logs/$t
  mkdir -p "$corpus" "$findings" "$logs"
  for f in "$root/fuzz/corpus/$t"/* "$root/fuzz/repro/$t"/* $(fixtures "$t"); do cp "$f" "$corpus"/; done
  dict=()
  [ -f "$root/fuzz/$t.dict" ] && dict=(-dict="$root/fuzz/$t.dict")
  common=(-close_fd_mask=2 -malloc_limit_mb=512 -rss_limit_mb=2048 -timeout=25 -print_final_stats=1
          -artifact_prefix="$findings/" "${dict[@]}")
  before=$(ls "$findings" | wc -l)
  if [ $mode = smoke ]; then
    (cd "$logs" && "$out/fuzz/${t}_fuzz" "${common[@]}" -seed=1 -runs="${FUZZ_RUNS:-4000}" -max_total_time=12 \
       "$corpus" >"$logs/smoke.log" 2>&1) || true
    logs_of=("$logs/smoke.log")
  else
    jobs=${FUZZ_JOBS:-2}
    rm -f "$logs"/fuzz-*.log
    (cd "$logs" && "$out/fuzz/${t}_fuzz" "${common[@]}" -max_total_time="$secs" -jobs="$jobs" \
       -workers="$jobs" "$corpus" >"$logs/driver.log" 2>&1) || true
    logs_of=()
    for ((j = 0; j < jobs; j++)); do logs_of+=("$logs/fuzz-$j.log"); done
  fi
  execs=0
  stopped=()
  for f in "${logs_of[@]}"; do
    [ -f "$f" ] && execs=$((execs + $(runs_of "$f")))
    # libFuzzer ends a run that used its time or inputs with "Done N runs".
    grep -q '^Done [0-9]* runs in' "$f" 2>/dev/null || stopped+=("$f")
  done
  new=$(( $(ls "$findings" | wc -l) - before ))
  echo "$t: $execs inputs run, $new new findings, corpus $(ls "$corpus" | wc -l) files"
  if [ "$execs" -eq 0 ]; then
    echo "$t: the fuzzer ran no input:"; tail -n 20 "${logs_of[@]}" 2>/dev/null || true
    status=1
  elif [ "${#stopped[@]}" -gt 0 ]; then
    echo "$t: ${#stopped[@]} of ${#logs_of[@]} fuzzer runs stopped early:"
    for f in "${stopped[@]}"; do
      echo "--- $f"
      tail -n 20 "$f" 2>/dev/null || echo "(no log)"
    done
    status=1
  fi
  if [ "$new" -gt 0 ]; then
    status=1
    for f in $(ls -t "$findings" | head -n "$new"); do
      echo "--- $findings/$f"
      "$out/fuzz/${t}_fuzz" "$findings/$f" 2>&1 | grep -v '^INFO\|^Running\|^Executed' | head -n 40 || true
    done
  fi
done
exit $status
