#!/usr/bin/env bash
# `alias import` of a file of 3,000 aliases: into an empty store, and over a store that already
# holds all of them (every alias replaced). The store is written once per import, so the cost
# should grow linearly with the file.
set -euo pipefail
source "$(dirname "$0")/prelude.bash"
runs=${RUNS:-10}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
for n in (300, 3000):
    with open(f"{work}/aliases{n}.trove", "w") as f:
        f.write("[alias]\n")
        for i in range(n):
            f.write(f"[alias.bulk-{i:04}]\nshort = 'b{i:04}'\ndescription = 'Alias number {i}'\n"
                    f"command = 'jq'\nargs = ['-C', '.items[{i}]']\nparams = []\n"
                    f"usage = 'bulk-{i:04}'\n")
PY
mkdir -p "$work/full"
HOME=$work/full "$bin" alias import "$work/aliases3000.trove" >/dev/null

echo "## \`alias import\`, mean of $runs runs"
hyperfine -N --runs "$runs" --warmup 1 --export-markdown "$out/alias_import.md" \
  --prepare "rm -rf $work/empty" --prepare "rm -rf $work/empty" --prepare true \
  -n "300 aliases into an empty store" "env HOME=$work/empty $bin alias import $work/aliases300.trove" \
  -n "3,000 aliases into an empty store" "env HOME=$work/empty $bin alias import $work/aliases3000.trove" \
  -n "3,000 aliases over the same 3,000" "env HOME=$work/full $bin alias import $work/aliases3000.trove" \
  >/dev/null
cat "$out/alias_import.md"
