#!/usr/bin/env bash
# Runs every fuzz target (or those named) on a corpus seeded from fuzz/corpus, the age testkit
# and the program's own writers. Each target runs FUZZ_SECONDS of wall-clock time, or, with
# FUZZ_CPU_SECONDS, until it has used that much CPU time (a busy machine stretches the wall
# time); FUZZ_JOBS targets run at once. Crashes land in build/fuzz/artifacts/<target>/ and make
# the script fail.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-60}
cpu_budget=${FUZZ_CPU_SECONDS:-}
jobs=${FUZZ_JOBS:-1}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(json package package_check ed25519 cache alias age ssh_key
  ssh_stanza secretsdb registry credits flags plugin_index settings http_response url smtp_reply
  scrypt tplugin_manifest)

work=$build/corpus
mkdir -p "$work" "$build/artifacts" "$build/logs"
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  [ -d "$root/fuzz/corpus/$t" ] && cp -n "$root/fuzz/corpus/$t"/* "$work/$t/" 2>/dev/null || true
done
"$build/fuzz/fuzz_make_seeds" "$root/tests/fixtures/keys/test_signing.pem" "$work"
# age testkit files: drop the "key: value" lines before the first empty line; the scrypt ones
# seed the passphrase target too.
python3 - "$root/tests/secrets/age_testkit" "$work/age" "$work/scrypt" <<'PY'
import pathlib, sys
src, dst, scrypt = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
for d in (dst, scrypt):
    d.mkdir(parents=True, exist_ok=True)
for f in src.iterdir():
    if not f.suffix:
        data = f.read_bytes().split(b"\n\n", 1)[-1]
        (dst / f.name).write_bytes(data)
        if f.name.startswith("scrypt"):
            (scrypt / f.name).write_bytes(data)
PY

# CPU seconds (user + system) used so far by process $1, or nothing once it is gone.
cpu_of() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  # After the command name: state is field 1, utime field 12, stime field 13.
  set -- $stat
  echo $(( (${12} + ${13}) / $(getconf CLK_TCK) ))
}

run_one() {
  local t=$1 log=$build/logs/$1.log result=ok cpu=0 pid limit=$seconds
  mkdir -p "$build/artifacts/$t"
  [ -z "$cpu_budget" ] || limit=$(( cpu_budget * 20 ))
  nice -n "${FUZZ_NICE:-19}" "$build/fuzz/${t}_fuzz" -max_total_time="$limit" \
    -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t/" "$work/$t" > "$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    local now
    now=$(cpu_of "$pid")
    [ -z "$now" ] || cpu=$now
    # libFuzzer ends a run cleanly, with its final statistics, on SIGUSR1.
    if [ -n "$cpu_budget" ] && [ "$cpu" -ge "$cpu_budget" ]; then kill -USR1 "$pid" 2>/dev/null || true; fi
    sleep 1
  done
  wait "$pid" || result=FAILED
  local execs last
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9/]+[A-Za-z]*' || true)
  echo "$t: $result, ${cpu} CPU s, ${execs:-?} runs, ${last:-no stats} (log: $log)"
  [ "$result" = ok ]
}

status=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
