#!/usr/bin/env bash
# Runs every fuzz target (or those named) for FUZZ_SECONDS each on a corpus seeded from
# fuzz/corpus, the age testkit and the program's own writers. Crashes land in
# build/fuzz/artifacts/<target>/ and make the script fail.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(json package ed25519 cache alias age ssh_key ssh_stanza secretsdb registry credits flags plugin_index)

work=$build/corpus
mkdir -p "$work" "$build/artifacts" "$build/logs"
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  [ -d "$root/fuzz/corpus/$t" ] && cp -n "$root/fuzz/corpus/$t"/* "$work/$t/" 2>/dev/null || true
done
"$build/fuzz/fuzz_make_seeds" "$root/tests/fixtures/keys/test_signing.pem" "$work"
# age testkit files: drop the "key: value" lines before the first empty line.
python3 - "$root/tests/secrets/age_testkit" "$work/age" <<'PY'
import pathlib, sys
src, dst = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
for f in src.iterdir():
    if not f.suffix:
        data = f.read_bytes()
        (dst / f.name).write_bytes(data.split(b"\n\n", 1)[-1])
PY

status=0
for t in "${targets[@]}"; do
  mkdir -p "$build/artifacts/$t"
  log=$build/logs/$t.log
  # The wall-clock limit is what libFuzzer offers; the CPU time actually spent is recorded too.
  if /usr/bin/time -o "$log.cpu" -f "%U %S" nice -n "${FUZZ_NICE:-19}" \
      "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -timeout=30 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
      "$work/$t" > "$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9/]+[A-Za-z]*' || true)
  cpu=$(awk '{printf "%.0f", $1 + $2}' "$log.cpu" 2>/dev/null || echo "?")
  echo "$t: $result, ${seconds}s wall, ${cpu} CPU s, ${execs:-?} runs, ${last:-no stats} (log: $log)"
done
exit $status
