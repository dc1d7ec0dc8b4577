#!/usr/bin/env bash
# Wall time, CPU time and peak memory of an old and a new tarvo binary on the
# same families and seed, with a chosen thread count, optionally inside a
# cgroup CPU quota; also checks that both binaries write the same alignment.
#
# Usage (run by hand, as root for quota modes):
#   threads_bench.sh --old OLD --new NEW --out DIR [options] MODE... FAMILY...
#
#   MODE      free:T     no CPU limit, OMP_NUM_THREADS=T
#             quota:Q:T  in a child cgroup of the cpu controller limited to Q
#                        processors (quota Q*100000 us per 100000 us period;
#                        Q may be fractional), OMP_NUM_THREADS=T
#             mask:C:B:T on processors C (taskset -c C, e.g. 0-3) while one
#                        busy process is pinned to each processor of B (a
#                        taskset list, or - for none), started 2 s before the
#                        mode's first run and kept until its last ends
#             busy:K:T   K busy processes (unpinned) started 2 s before each
#                        run and stopped when it ends
#             after:K:S:T  K busy processes run for S seconds and end 3 s
#                        before each run
#             rest:S:T   nothing else runs for S seconds before each run
#             T = default leaves OMP_NUM_THREADS unset; T may also be N/L for
#             OMP_NUM_THREADS=N with OMP_THREAD_LIMIT=L (default/L: the
#             limit only); such runs record the most threads the program had.
#             Arguments naming a mode kind are modes, all others are
#             families; --mode MODE (repeatable) says the same explicitly.
#   FAMILY    name such as PF00009.100; the input is IN/FAMILY.fa
#
#   --old BIN       old binary (not needed with --only-new)
#   --new BIN       new binary
#   --out DIR       results and scratch folders go here (created if missing)
#   --seed N        passed as -seed=N (default 1)
#   --arg ARG       passed to the program after the seed (repeatable), e.g.
#                   --arg -thrds=2
#   --in DIR        input folder (default shared/bench/ref/in beside the
#                   project's folder)
#   --only-new      run only the new binary; with --ref-dir its outputs are
#                   compared with kept outputs, else identity is skipped ("-")
#   --ref-dir DIR   kept outputs FAMILY.fa.cma and FAMILY.fa.fa, looked up in
#                   DIR, then DIR/runs/<mode>/FAMILY/old, then
#                   DIR/runs/*/FAMILY/old (so a former --out DIR works)
#
# For each mode and family the old binary runs, then the new one, one at a
# time, each in a fresh copy of the input under DIR/runs/<mode>/FAMILY/{old,new}
# (<mode> with ':' turned into '-'); stdout.log, stderr.log, time.log and, for
# quota runs, the cgroup's cpu.stat stay there for inspection.
# The .cma and .fa outputs are compared with cmp after the timing field
# "<n> ticks (<s> s; <m> m)" is masked (both files carry it in the consensus
# header), since it differs between runs.
#
# DIR/results.tsv gets one line per run as soon as it ends (appended, with a
# header if new): mode, family, binary (old/new), wall s, CPU s (user+system),
# peak resident MB, exit status, identical (yes/no/fail/-; the pair's verdict
# is on the new line, old lines carry "-"), binary path, most threads seen
# (with a thread limit only, else -).
# At the end a Markdown table (one row per mode and family, and a total row
# per mode: summed times, largest MB, count of identical pairs) goes to
# stdout and to DIR/summary.md.
#
# The cgroup is made for a single run and removed right after it, also on
# error or interrupt. cgroup v1 (a "cgroup" mount with the cpu option) is
# preferred; otherwise a cgroup2 mount whose cgroup.controllers lists cpu is
# used, enabling +cpu in its root's cgroup.subtree_control if needed (left
# enabled). A child shell moves itself ($BASHPID) into the cgroup and then
# execs the timed command, so only the run is limited.
#
# Exit status: 0 all runs ended well and matched, 1 a run failed,
# 2 all runs ended well but some outputs differ. Never run by CTest.
set -euo pipefail

usage() {
  sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
  exit "${1:-0}"
}

die() {
  echo "threads_bench: $*" >&2
  exit 1
}

OLD="" NEW="" OUT="" SEED=1 IN="$(cd "$(dirname "$0")/../../.." && pwd)/shared/bench/ref/in" ONLY_NEW=0 REF=""
MODES=() FAMILIES=() EXTRA=()

while (($#)); do
  case $1 in
    --old) OLD=${2:?--old needs a path}; shift 2 ;;
    --new) NEW=${2:?--new needs a path}; shift 2 ;;
    --out) OUT=${2:?--out needs a folder}; shift 2 ;;
    --seed) SEED=${2:?--seed needs a number}; shift 2 ;;
    --arg) EXTRA+=("${2:?--arg needs an argument}"); shift 2 ;;
    --in) IN=${2:?--in needs a folder}; shift 2 ;;
    --ref-dir) REF=${2:?--ref-dir needs a folder}; shift 2 ;;
    --mode) MODES+=("${2:?--mode needs a mode}"); shift 2 ;;
    --only-new) ONLY_NEW=1; shift ;;
    -h | --help) usage 0 ;;
    --) shift; FAMILIES+=("$@"); break ;;
    -*) echo "threads_bench: unknown option $1" >&2; usage 2 >&2 ;;
    free:* | quota:* | mask:* | busy:* | after:* | rest:*) MODES+=("$1"); shift ;;
    *) FAMILIES+=("$1"); shift ;;
  esac
done

((${#MODES[@]})) || die "no MODE given (free:T or quota:Q:T)"
((${#FAMILIES[@]})) || die "no FAMILY given"
[[ -n $OUT ]] || die "--out DIR is required"
[[ -n $NEW ]] || die "--new BIN is required"
((ONLY_NEW)) || [[ -n $OLD ]] || die "--old BIN is required (or --only-new)"
[[ $SEED =~ ^-?[0-9]+$ ]] || die "bad --seed $SEED"
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (apt-get install time)"
[[ -z $REF || -d $REF ]] || die "no folder $REF"

# Binaries run from their scratch folder, so their paths must be absolute.
NEW=$(readlink -f -- "$NEW")
[[ -f $NEW && -x $NEW ]] || die "not an executable: $NEW"
if ((!ONLY_NEW)); then
  OLD=$(readlink -f -- "$OLD")
  [[ -f $OLD && -x $OLD ]] || die "not an executable: $OLD"
fi
IN=$(readlink -f -- "$IN")
for fam in "${FAMILIES[@]}"; do
  [[ -f $IN/$fam.fa ]] || die "no input $IN/$fam.fa"
done

NEED_CGROUP=0
T_RE='([1-9][0-9]*|default)(/[1-9][0-9]*)?'
CPU_RE='[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*'
for mode in "${MODES[@]}"; do
  if [[ $mode =~ ^free:$T_RE$ ]]; then
    :
  elif [[ $mode =~ ^quota:([0-9]+(\.[0-9]+)?):$T_RE$ ]]; then
    awk -v q="${BASH_REMATCH[1]}" 'BEGIN { exit !(q * 100000 >= 1000) }' ||
      die "quota too small in $mode (at least 0.01 processors)"
    NEED_CGROUP=1
  elif [[ $mode =~ ^mask:$CPU_RE:($CPU_RE|-):$T_RE$ || $mode =~ ^busy:[1-9][0-9]*:$T_RE$ ||
    $mode =~ ^after:[1-9][0-9]*:[1-9][0-9]*:$T_RE$ || $mode =~ ^rest:[0-9]+:$T_RE$ ]]; then
    :
  else
    die "bad mode $mode (free:T, quota:Q:T, mask:C:B:T, busy:K:T, after:K:S:T or rest:S:T)"
  fi
done
command -v taskset >/dev/null || die "taskset is missing (apt-get install util-linux)"

# Finds the cpu controller: sets CG_KIND (v1/v2) and CG_PARENT (its mount).
CG_KIND="" CG_PARENT=""
find_cpu_cgroup() {
  local line pre post mp fstype sopts v1="" v2=""
  local -a a b
  while IFS= read -r line; do
    pre=${line%% - *}
    post=${line#* - }
    read -r -a a <<<"$pre"
    read -r -a b <<<"$post"
    printf -v mp '%b' "${a[4]}" # undo octal escapes such as \040
    fstype=${b[0]}
    sopts=${b[2]:-}
    if [[ $fstype == cgroup && ,$sopts, == *,cpu,* && -z $v1 ]]; then
      v1=$mp
    elif [[ $fstype == cgroup2 && -z $v2 ]] &&
      grep -qw cpu "$mp/cgroup.controllers" 2>/dev/null; then
      v2=$mp
    fi
  done </proc/self/mountinfo
  if [[ -n $v1 ]]; then
    CG_KIND=v1 CG_PARENT=$v1
  elif [[ -n $v2 ]]; then
    CG_KIND=v2 CG_PARENT=$v2
    if ! grep -qw cpu "$v2/cgroup.subtree_control"; then
      echo +cpu >"$v2/cgroup.subtree_control" ||
        die "cannot enable +cpu in $v2/cgroup.subtree_control"
    fi
  else
    die "no cgroup mount with the cpu controller in /proc/self/mountinfo"
  fi
}

if ((NEED_CGROUP)); then
  ((EUID == 0)) || die "quota modes need root"
  find_cpu_cgroup
  echo "threads_bench: cgroup $CG_KIND cpu controller at $CG_PARENT" >&2
fi

# State of the run in progress, for cleanup on exit or signal.
CUR_PID="" # pid of the timed child, also its process group (setsid)
CUR_CG=""  # cgroup made for it
CG_SEQ=0
BUSY_PIDS=() # busy processes of the current mode or run

# Starts one busy process per argument: a taskset processor list, or "" for
# an unpinned one.
start_busy() {
  local c
  for c in "$@"; do
    if [[ -n $c ]]; then
      taskset -c "$c" bash -c 'while :; do :; done' &
    else
      bash -c 'while :; do :; done' &
    fi
    BUSY_PIDS+=($!)
  done
}

stop_busy() {
  local p
  for p in "${BUSY_PIDS[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  for p in "${BUSY_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  BUSY_PIDS=()
}

# The processors of a taskset list such as 4-7 or 0,2-3, one per line.
expand_cpus() {
  local part a b
  IFS=, read -r -a parts_ <<<"$1"
  for part in "${parts_[@]}"; do
    a=${part%-*} b=${part#*-}
    for ((; a <= b; a++)); do echo "$a"; done
  done
}

# Makes the run's cgroup with a quota of $1 processors; sets CUR_CG.
make_cgroup() {
  local us path
  us=$(awk -v q="$1" 'BEGIN { printf "%d", q * 100000 + 0.5 }')
  CG_SEQ=$((CG_SEQ + 1))
  path="$CG_PARENT/tarvo-bench.$$.$CG_SEQ"
  mkdir -- "$path"
  CUR_CG=$path
  if [[ $CG_KIND == v1 ]]; then
    echo 100000 >"$path/cpu.cfs_period_us"
    echo "$us" >"$path/cpu.cfs_quota_us"
  else
    echo "$us 100000" >"$path/cpu.max"
  fi
}

# Removes CUR_CG, killing what is left of the run inside it.
remove_cgroup() {
  [[ -n $CUR_CG ]] || return 0
  local i p
  for ((i = 0; i < 50; i++)); do
    if [[ ! -d $CUR_CG ]] || rmdir -- "$CUR_CG" 2>/dev/null; then
      CUR_CG=""
      return 0
    fi
    { while read -r p; do kill -KILL "$p" || true; done <"$CUR_CG/cgroup.procs"; } 2>/dev/null || true
    sleep 0.1
  done
  echo "threads_bench: warning: could not remove cgroup $CUR_CG" >&2
}

# Stops the run in progress (if any) and removes its cgroup.
stop_run() {
  if [[ -n $CUR_PID ]]; then
    kill -TERM -- "-$CUR_PID" 2>/dev/null || kill -TERM "$CUR_PID" 2>/dev/null || true
    wait "$CUR_PID" 2>/dev/null || true
    CUR_PID=""
  fi
  remove_cgroup
  stop_busy
}

on_signal() {
  trap - INT TERM HUP
  echo "threads_bench: interrupted" >&2
  stop_run
  exit 130
}
trap on_signal INT TERM HUP
trap stop_run EXIT

mkdir -p -- "$OUT"
OUT=$(readlink -f -- "$OUT")
TSV=$OUT/results.tsv
if [[ ! -s $TSV ]]; then
  printf 'mode\tfamily\tbinary\twall_s\tcpu_s\tpeak_mb\texit\tidentical\tpath\tmost_threads\n' >"$TSV"
fi

# Most threads of any process in session $1 until the session's leader
# ends, written to file $2.
watch_threads() {
  local sid=$1 out=$2 most=0 p n
  while kill -0 "$sid" 2>/dev/null; do
    for p in $(pgrep -s "$sid"); do
      n=$(awk '/^Threads:/ { print $2 }' "/proc/$p/status" 2>/dev/null) || n=0
      [[ -n $n ]] && ((n > most)) && most=$n
    done
    sleep 0.002
  done
  echo "$most" >"$out"
}

# Runs binary $3 on family $4 in fresh folder $5, quota $1 (empty: none),
# threads $2 (default, N, N/L or default/L), under taskset list $6 (empty:
# none); sets R_WALL, R_CPU, R_MB, R_RC, R_THREADS.
run_one() {
  local quota=$1 threads=$2 bin=$3 fam=$4 dir=$5 cpus=${6:-} last limit="" watcher=""
  if [[ $threads == */* ]]; then
    limit=${threads#*/} threads=${threads%/*}
  fi
  rm -rf -- "$dir"
  mkdir -p -- "$dir"
  cp -- "$IN/$fam.fa" "$dir/$fam.fa"
  chmod u+w -- "$dir/$fam.fa"
  [[ -z $quota ]] || make_cgroup "$quota"
  local cg=$CUR_CG
  (
    if [[ $threads == default ]]; then
      unset OMP_NUM_THREADS
    else
      export OMP_NUM_THREADS=$threads
    fi
    if [[ -n $limit ]]; then
      export OMP_THREAD_LIMIT=$limit
    else
      unset OMP_THREAD_LIMIT
    fi
    cd -- "$dir"
    [[ -z $cg ]] || echo "$BASHPID" >"$cg/cgroup.procs"
    local -a pin=()
    [[ -z $cpus ]] || pin=(taskset -c "$cpus")
    # setsid: own process group, so an interrupt can stop time and tarvo.
    exec setsid "${pin[@]}" /usr/bin/time -o time.log -f '%e %U %S %M' \
      "$bin" "$fam.fa" "-seed=$SEED" "${EXTRA[@]}" >stdout.log 2>stderr.log
  ) &
  CUR_PID=$!
  if [[ -n $limit ]]; then
    watch_threads "$CUR_PID" "$dir/threads.log" &
    watcher=$!
  fi
  R_RC=0
  wait "$CUR_PID" || R_RC=$?
  CUR_PID=""
  R_THREADS=-
  if [[ -n $watcher ]]; then
    wait "$watcher" || true
    R_THREADS=$(cat "$dir/threads.log" 2>/dev/null || echo -)
  fi
  [[ -z $cg ]] || cp -- "$cg/cpu.stat" "$dir/cgroup-cpu.stat" 2>/dev/null || true
  remove_cgroup
  [[ -s $dir/time.log ]] || die "run did not start in $dir (exit $R_RC)"
  last=$(tail -n 1 -- "$dir/time.log")
  read -r R_WALL R_CPU R_MB < <(awk '{ printf "%.2f %.2f %.1f\n", $1, $2 + $3, $4 / 1024 }' <<<"$last")
}

# Sets up the load of mode kind $1 (parts in MODE_PARTS) before one run.
before_run() {
  case $1 in
    busy)
      local -a none=()
      for ((i = 0; i < MODE_PARTS[1]; i++)); do none+=(""); done
      start_busy "${none[@]}"
      sleep 2
      ;;
    after)
      local -a none=()
      for ((i = 0; i < MODE_PARTS[1]; i++)); do none+=(""); done
      start_busy "${none[@]}"
      sleep "${MODE_PARTS[2]}"
      stop_busy
      sleep 3
      ;;
    rest) sleep "${MODE_PARTS[1]}" ;;
  esac
}

after_run() {
  [[ $1 != busy ]] || stop_busy
}

# Prints file $1 with the run-dependent timing field masked.
masked() {
  sed -E 's/[^ ]+ ticks \([^)]*\)/<ticks>/g' -- "$1"
}

# Compares the .cma and .fa of family $1 in folders $2 and $3.
same_outputs() {
  local fam=$1 dir1=$2 dir2=$3 ext
  for ext in cma fa; do
    [[ -f $dir1/$fam.fa.$ext && -f $dir2/$fam.fa.$ext ]] || return 1
    cmp -s <(masked "$dir1/$fam.fa.$ext") <(masked "$dir2/$fam.fa.$ext") || return 1
  done
}

# Folder holding kept outputs of family $1 for mode tag $2, if any.
find_ref() {
  local fam=$1 tag=$2 d
  for d in "$REF" "$REF/runs/$tag/$fam/old" "$REF"/runs/*/"$fam"/old; do
    if [[ -f $d/$fam.fa.cma && -f $d/$fam.fa.fa ]]; then
      printf '%s\n' "$d"
      return 0
    fi
  done
  return 1
}

tsv_line() { # mode family binary identical path
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' \
    "$1" "$2" "$3" "$R_WALL" "$R_CPU" "$R_MB" "$R_RC" "$4" "$5" "$R_THREADS" >>"$TSV"
}

ROWS=() # mode, family, old wall, new wall, old CPU, new CPU, new MB, identical
FAILED=0 DIFFERENT=0
for mode in "${MODES[@]}"; do
  IFS=: read -r -a MODE_PARTS <<<"$mode"
  kind=${MODE_PARTS[0]} quota="" cpus=""
  threads=${MODE_PARTS[${#MODE_PARTS[@]} - 1]}
  case $kind in
    quota) quota=${MODE_PARTS[1]} ;;
    mask)
      cpus=${MODE_PARTS[1]}
      if [[ ${MODE_PARTS[2]} != - ]]; then
        mapfile -t busy_cpus < <(expand_cpus "${MODE_PARTS[2]}")
        start_busy "${busy_cpus[@]}"
        sleep 2
      fi
      ;;
  esac
  tag=${mode//:/-}
  tag=${tag//\//-}
  for fam in "${FAMILIES[@]}"; do
    base=$OUT/runs/$tag/$fam
    ow=- oc=- orc=0 ot=-
    if ((!ONLY_NEW)); then
      echo "threads_bench: $mode $fam old ..." >&2
      before_run "$kind"
      run_one "$quota" "$threads" "$OLD" "$fam" "$base/old" "$cpus"
      after_run "$kind"
      ow=$R_WALL oc=$R_CPU orc=$R_RC ot=$R_THREADS
      tsv_line "$mode" "$fam" old - "$OLD"
    fi
    echo "threads_bench: $mode $fam new ..." >&2
    before_run "$kind"
    run_one "$quota" "$threads" "$NEW" "$fam" "$base/new" "$cpus"
    after_run "$kind"
    if ((orc != 0 || R_RC != 0)); then
      ident=fail
      FAILED=1
    else
      ref=""
      if ((!ONLY_NEW)); then
        ref=$base/old
      elif [[ -n $REF ]]; then
        ref=$(find_ref "$fam" "$tag") || ref=""
      fi
      if [[ -z $ref ]]; then
        ident=-
      elif same_outputs "$fam" "$ref" "$base/new"; then
        ident=yes
      else
        ident=no
        DIFFERENT=1
      fi
    fi
    tsv_line "$mode" "$fam" new "$ident" "$NEW"
    echo "threads_bench: $mode $fam old ${ow}s new ${R_WALL}s identical $ident" >&2
    ROWS+=("$mode"$'\t'"$fam"$'\t'"$ow"$'\t'"$R_WALL"$'\t'"$oc"$'\t'"$R_CPU"$'\t'"$R_MB"$'\t'"$ident"$'\t'"$ot/$R_THREADS")
  done
  stop_busy
done

# Markdown table with a total row after each mode's rows.
printf '%s\n' "${ROWS[@]}" | awk -F'\t' '
  function ratio(n, o) { return (o == "-" || o + 0 == 0) ? "-" : sprintf("%.2f", n / o) }
  function total(   ow, oc) {
    ow = (has_old ? sprintf("%.2f", s_ow) : "-")
    oc = (has_old ? sprintf("%.2f", s_oc) : "-")
    printf "| %s | **total** | %s | %.2f | %s | %s | %.2f | %.1f | %d/%d yes | |\n",
      cur, ow, s_nw, ratio(s_nw, ow), oc, s_nc, max_mb, n_yes, n
  }
  BEGIN {
    print "| mode | family | old wall s | new wall s | new/old | old CPU s | new CPU s | new MB | identical | most threads old/new |"
    print "|---|---|---:|---:|---:|---:|---:|---:|---|---|"
  }
  {
    if (NR > 1 && $1 != cur) total()
    if ($1 != cur) { cur = $1; s_ow = s_nw = s_oc = s_nc = max_mb = n_yes = n = 0; has_old = 1 }
    printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, ratio($4, $3), $5, $6, $7, $8, $9
    if ($3 == "-") has_old = 0
    s_ow += $3; s_nw += $4; s_oc += $5; s_nc += $6
    if ($7 + 0 > max_mb) max_mb = $7 + 0
    n++; if ($8 == "yes") n_yes++
  }
  END { if (NR) total() }
' | tee "$OUT/summary.md"

if ((FAILED)); then
  exit 1
elif ((DIFFERENT)); then
  exit 2
fi
