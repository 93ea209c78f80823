#!/usr/bin/env bash
# The review of suggestions under a real X server and window manager (Xvfb and openbox), opened
# with a click on «Revisar las 2 sugerencias…» as a user opens it: the popover gets no focus from
# the window manager, yet Escape closes it without confirming and Return confirms both values.
# Usage: desktop_review.sh path/to/suggestionsreview
set -uo pipefail

driver=$1
name=desktop_review
tools=""
source "$(dirname "$0")/desktop_common.sh"

out=$root/review.out
"$driver" >"$out" 2>"$root/review.err" &
app=$!
pids+=("$app")

# Waits up to 10 s for the driver to print the whole line $1 after line number $2.
printed() {
  for _ in $(seq 100); do
    tail -n +"$(($2 + 1))" "$out" | grep -qx "$1" && return 0
    sleep 0.1
  done
  return 1
}
lines() { wc -l <"$out"; }

win=$(window Documento)
if [ -z "$win" ]; then fail "no window «Documento»"; else
  printed "sugerencias 2" 0 || fail "the form does not wait for two confirmations: $(cat "$out")"
  for _ in $(seq 100); do grep -q '^boton ' "$out" && break; sleep 0.1; done
  read -r _ x y < <(grep '^boton ' "$out")
  if [ -z "${x:-}" ]; then fail "the driver did not place its review button"; else
    focus "$win"
    # 1. Opened with a click, Escape closes it and confirms nothing.
    mark=$(lines)
    xdotool mousemove --window "$win" "$x" "$y" click 1
    if ! printed abierta "$mark"; then fail "a click on the review button did not open the review"; else
      sleep 0.5
      mark=$(lines)
      xdotool key --clearmodifiers Escape
      printed cerrada "$mark" || fail "Escape did not close the review"
      grep -q '^sugerencias [01]$' "$out" && fail "Escape confirmed values"
    fi
    # 2. Opened with a click again, Return confirms both values and closes it.
    mark=$(lines)
    xdotool mousemove --window "$win" "$x" "$y" click 1
    if ! printed abierta "$mark"; then fail "a second click on the review button did not open the review"; else
      sleep 0.5
      mark=$(lines)
      xdotool key --clearmodifiers Return
      printed "sugerencias 0" "$mark" || fail "Return in the review opened with a click confirmed nothing"
      printed cerrada "$mark" || fail "Return did not close the review"
    fi
  fi
fi
[ "$failures" -gt 0 ] && cat "$out" "$root/review.err" >>"$root/tindra.log"
finish
