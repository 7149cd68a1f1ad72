#!/usr/bin/env bash
# End-to-end cases of torvane.exe under Wine, each run in a Wine prefix of its own (Wine
# replaces HOME, USERPROFILE, TEMP and PATH, so a shared prefix would share the home):
# a windows-amd64 plugin installed from a file and run with awkward arguments and exit
# statuses, its environment without the master password, an upgrade while the old copy runs,
# the age-encrypted secrets store opened by Linux's age, and installs over loopback HTTPS.
# Usage: tests/windows/e2e.sh WINDOWS_BUILD_DIR LINUX_TPLUGIN
set -euo pipefail

WIN=$(cd "$1" && pwd)
TPLUGIN=$2
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export WINEDEBUG=-all
failures=0

check() {  # NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1"; echo "  expected: $(printf %q "$2")"; echo "  actual:   $(printf %q "$3")"
    failures=$((failures + 1))
  fi
}

fresh_prefix() {
  export WINEPREFIX="$WORK/prefix-$1"
  mkdir -p "$WINEPREFIX"
  "$WINE" cmd /c exit 0 >/dev/null 2>&1 || true
}

pack() {  # VERSION OUT EXE
  "$TPLUGIN" pack -k "$ROOT/tests/fixtures/keys/test_signing.pem" -o "$2" --name echoer \
    --version "$1" --author Tests --description "prints its arguments" \
    --command 'echoer:Print the arguments' --platform "windows-amd64=$3" >/dev/null
}

winepath_of() { echo "Z:${1//\//\\}"; }

tv() { "$WINE" "$WIN/torvane.exe" "$@" 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }

# The second version's executable differs by a byte of trailing data, which Windows ignores.
cp "$WIN/argv_echo.exe" "$WORK/argv_echo-2.exe"
printf 'v2' >>"$WORK/argv_echo-2.exe"
pack 1.0.0 "$WORK/echoer-1.tplugin" "$WIN/argv_echo.exe"
pack 1.1.0 "$WORK/echoer-2.tplugin" "$WORK/argv_echo-2.exe"

# Install from a file, then arguments pass through exactly.
fresh_prefix args
tv plugin install "$WORK/echoer-1.tplugin" >/dev/null
out=$(tv echoer 'two words' 'a"quote' 'back\slash\' 'tail\\' '' 'ünïcödé ✓' '--flag=x')
check "arguments arrive exactly" $'[two words]\n[a"quote]\n[back\\slash\\]\n[tail\\\\]\n[]\n[ünïcödé ✓]\n[--flag=x]' "$out"

# Exit statuses are passed on, the full 32 bits of a Windows exit code included.
for code in 0 3 255 1000; do
  set +e; tv echoer --exit "$code" >/dev/null; got=$?; set -e
  check "exit status $code" "$((code % 256))" "$got"
done

# The plugin's environment: the master password never reaches it.
out=$(TORVANE_MASTER_PASSWORD=hunter2 WINEDLLOVERRIDES= tv echoer --env TORVANE_MASTER_PASSWORD)
check "master password hidden from the plugin" "env TORVANE_MASTER_PASSWORD=<unset>" "$out"

# An upgrade while the old version still runs: Windows cannot replace a running executable, so
# the new version's copy takes a name of its own; the old copy goes with the plugin.
bins=$(find "$WINEPREFIX/drive_c/users" -type d -path "*/.torvane/cache/binaries" | head -1)
first=$(ls "$bins" | grep '^echoer' || true)
check "the copy is named after its hash" "yes" "$(grep -Eq '^echoer-[0-9a-f]{16}\.exe$' <<<"$first" && echo yes)"
"$WINE" "$WIN/torvane.exe" echoer --sleep 6000 >/dev/null 2>&1 &
old=$!
sleep 3
tv plugin install "$WORK/echoer-2.tplugin" >/dev/null
out=$(tv echoer 'after upgrade')
check "the upgraded plugin runs while the old one does" "[after upgrade]" "$out"
kill -0 "$old" 2>/dev/null && running=yes || running=no
check "the old version was still running meanwhile" "yes" "$running"
wait "$old"
out=$(tv plugin list 2>&1 | grep -c "1.1.0" || true)
check "upgraded to 1.1.0" "1" "$out"
# (Wine lets a running executable be deleted, so whether the old copy is still there says
# nothing; that the new version has a copy of its own does.)
out=$(ls "$bins" | grep -E '^echoer-[0-9a-f]{16}\.exe$' | grep -vc "^$first\$" || true)
check "the new version has a copy of its own" "1" "$out"
tv plugin remove echoer >/dev/null
out=$(ls "$bins" | grep -c '^echoer' || true)
check "removing the plugin removes its copies" "0" "$out"

# The secrets store with the age method: what the Windows build writes, Linux's age opens.
fresh_prefix secrets-age
tv secret init -m age >/dev/null
tv secret set api --value 's3cret ✓' >/dev/null
out=$(tv secret get api | sed -n 's/^ *value: //p')
check "a secret reads back" "s3cret ✓" "$out"
sdir=$(find "$WINEPREFIX/drive_c/users" -type d -path "*/.torvane/secrets" | head -1)
out=$(age -d -i "$sdir/identity.txt" "$sdir/secrets.age" | grep -c '"value": "s3cret ✓"' || true)
check "the database opens with Linux's age" "1" "$out"

# Over HTTPS: a CA that neither SSL_CERT_FILE nor the Windows certificate stores name is
# refused; one that SSL_CERT_FILE names is trusted.
source "$ROOT/scripts/https_site.bash"
trap 'stop_https_site; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/site" "$WORK/tls"
cp "$WORK/echoer-1.tplugin" "$WORK/site/echoer.tplugin"
touch "$WORK/tls/server.out"  # read before the server has written it
start_https_site "$WORK/site" "$WORK/tls"
url="https://127.0.0.1:$https_port/echoer.tplugin"

fresh_prefix https-untrusted
set +e; out=$(tv plugin install "$url"); code=$?; set -e
check "an unknown CA is refused" "1 yes" "$code $(grep -qi "certificate" <<<"$out" && echo yes)"

fresh_prefix https-cert-file
out=$(SSL_CERT_FILE="$(winepath_of "$WORK/tls/server.pem")" tv plugin install "$url" | head -1)
check "trusted through SSL_CERT_FILE" "✓ Installed echoer 1.0.0" "$out"

# The plugin browser in a terminal (tmux): it opens, Enter runs the chosen plugin, and the console is left as it was.
screen_has() {  # TEXT: waits up to 10 s for TEXT on the screen
  for _ in $(seq 1 50); do
    tmux -L "$TMUX_SOCKET" capture-pane -p -t browser | grep -qF -- "$1" && return 0
    sleep 0.2
  done
  return 1
}
fresh_prefix browser
"$TPLUGIN" pack -k "$ROOT/tests/fixtures/keys/test_signing.pem" -o "$WORK/zecho.tplugin" \
  --name zecho --version 1.0.0 --author Tests --description "prints its arguments too" \
  --command 'zecho:Print the arguments' --platform "windows-amd64=$WIN/argv_echo.exe" >/dev/null
tv plugin install "$WORK/echoer-1.tplugin" >/dev/null
tv plugin install "$WORK/zecho.tplugin" >/dev/null
TMUX_SOCKET="torvane-wine-$$"
tmux -L "$TMUX_SOCKET" new-session -d -s browser -x 100 -y 30 \
  "WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all '$WINE' '$WIN/torvane.exe' plugin; echo EXIT=\$?; sleep 60"
got=opened; screen_has "prints its arguments too" || got=missing
check "browser opens" opened "$got"
# Under Wine a key sent right after the first frame can be lost (seen once on a loaded machine:
# the console may not read records yet), so Enter is pressed until the browser answers; once it
# has run the plugin, further presses reach only the waiting shell. The arrow keys are proven by
# the console record decoder's unit tests.
got=running
for _ in $(seq 1 20); do
  tmux -L "$TMUX_SOCKET" send-keys -t browser Enter
  if tmux -L "$TMUX_SOCKET" capture-pane -p -t browser | grep -qF "EXIT=0"; then got=ended; break; fi
  sleep 0.5
done
screen_has "EXIT=0" && got=ended
check "Enter runs the plugin and ends the browser" ended "$got"
check "console left the alternate screen" 0 \
  "$(tmux -L "$TMUX_SOCKET" display -p -t browser '#{alternate_on}')"
tmux -L "$TMUX_SOCKET" kill-server
"$(dirname "$WINE")/wineserver" -w  # the prefix is removed once its server has ended

if [ "$failures" -ne 0 ]; then echo "windows e2e: $failures failure(s)"; exit 1; fi
echo "windows e2e: all passed"
