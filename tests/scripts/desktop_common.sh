# What the desktop sessions share: a private X server with openbox, a private home with the
# welcome already seen, and the steps a user takes. Sourced with `name` (the session's name, for
# its messages) and `tools` (the programs it needs besides Xvfb, openbox and xdotool) set; a
# missing program skips the session (status 77).

for tool in Xvfb openbox xdotool $tools; do
  if ! command -v "$tool" >/dev/null; then
    echo "$name: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done

root=$(mktemp -d)
pids=()
cleanup() {
  # The X server is asked to end first, so that it takes its lock and socket with it.
  [ "${#pids[@]}" -gt 0 ] && kill "${pids[0]}" 2>/dev/null && sleep 0.2
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT

# The X server takes the first display no other server holds and says which once it listens;
# a number of our own could meet one a session still holds or a lock a killed server left.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$root/display" >"$root/xvfb.log" 2>&1 &
pids+=($!)
number=""
for _ in $(seq 200); do read -r number <"$root/display" && break; number=""; sleep 0.05; done
if [ -z "$number" ]; then
  echo "$name: the X server did not start"
  cat "$root/xvfb.log"
  exit 1
fi
export DISPLAY=:$number
openbox >"$root/openbox.log" 2>&1 &
pids+=($!)
sleep 1

mkdir -p "$root"/{home,run,config/tindra,state,data}
chmod 700 "$root/run"
echo '{"welcomeShown": true, "formsWelcomeShown": true}' >"$root/config/tindra/defaults.json"
export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_CONFIG_HOME=$root/config \
  XDG_STATE_HOME=$root/state XDG_DATA_HOME=$root/data
unset QT_QPA_PLATFORM

failures=0
fail() { echo "$name: $*"; failures=$((failures + 1)); }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The id of the visible window whose title matches the whole of $1, waiting up to $2 tenths of a
# second (10 s when not given).
# Looked for every 20 ms: a step timed from the window's showing does not wait a tenth of a
# second more for it.
window() {
  local id="" until=$(($(now_ms) + ${2:-100} * 100))
  while :; do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] || [ "$(now_ms)" -ge "$until" ] && break
    sleep 0.02
  done
  echo "$id"
}
# Whether process $1 ends within $2 milliseconds (10 s when not given; a zombie has ended).
ends() {
  local limit=$(($(now_ms) + ${2:-10000}))
  while [ "$(now_ms)" -le "$limit" ]; do
    if [ ! -e "/proc/$1/stat" ] || awk '{exit !($3 == "Z")}' "/proc/$1/stat" 2>/dev/null; then return 0; fi
    sleep 0.02
  done
  return 1
}
# Starts the application (`tindra` set by the session) with the arguments given; its process id
# in $app.
start() {
  "$tindra" "$@" >>"$root/tindra.log" 2>&1 &
  app=$!
  pids+=("$app")
}
focus() { xdotool windowactivate --sync "$1" >/dev/null 2>&1; sleep 0.3; }
# Presses Ctrl+Q on the focused window and whether the application ends within $1 milliseconds
# of the key's being sent, on top of as long as xdotool took to start and send it (most of the
# way on a loaded machine); $2 names the window in the messages. A failure when it does not, and
# then the application is killed.
quit_ends() {
  local asked sent
  asked=$(now_ms)
  xdotool key --clearmodifiers ctrl+q
  sent=$(now_ms)
  if ends "$app" "$1"; then
    echo "$name: ended $(($(now_ms) - sent)) ms after Ctrl+Q on $2 (xdotool took $((sent - asked)) ms to send it)"
    return 0
  fi
  fail "Ctrl+Q on $2 did not end the application within $1 ms of the key (xdotool took $((sent - asked)) ms to send it)"
  kill -9 "$app"
  return 1
}
# The same on window $1, focused first; $2 the limit, $3 the window's name.
ctrl_q_ends() {
  focus "$1"
  quit_ends "$2" "$3"
}

# A certificate of the user's in the NSS store of the private home.
make_certificate() {
  local nss=$HOME/.pki/nssdb
  mkdir -p "$nss"
  certutil -N -d "sql:$nss" --empty-password >/dev/null 2>&1
  head -c 64 /dev/urandom >"$root/noise"
  certutil -S -x -d "sql:$nss" -n prueba -s "CN=Ana Prueba,O=Tindra,C=ES" -t "u,u,u" -k rsa \
    -g 2048 -v 12 --keyUsage digitalSignature,nonRepudiation -z "$root/noise" >/dev/null 2>&1 ||
    fail "certutil could not make the test certificate"
}

# A window the window manager may not minimise, maximise or make full screen (a sheet, a progress
# window), nor resize with "resize": it has set the actions it allows, and offers none of those.
# Prints what it sees.
fixed_size_window() { # window id, what it is, [resize]
  sleep 0.5  # the window manager has set its allowed actions
  local properties actions='MINIMIZE|MAXIMIZE_HORZ|MAXIMIZE_VERT|FULLSCREEN' offered='minimise'
  [ "${3:-}" = resize ] && actions="RESIZE|$actions" && offered="resizing, minimise"
  properties=$(xprop -id "$1" _NET_WM_ALLOWED_ACTIONS _NET_WM_WINDOW_TYPE 2>&1)
  echo "$name: the $2 as the window manager sees it:"
  echo "$properties"
  if grep -Eq "_NET_WM_ACTION_($actions)" <<<"$properties"; then
    fail "the window manager offers $offered, maximise or full screen for the $2"
  fi
  grep -q '_NET_WM_ALLOWED_ACTIONS(ATOM) = ' <<<"$properties" ||
    fail "the window manager set no allowed actions for the $2"
}

# A one-page letter at PATH: TEXT, then «Fdo.: El interesado» under it; with BYTES, a stream of
# that many bytes that no page uses makes the file that large (written as it goes).
letter_pdf() { # path, text, [bytes]
  python3 - "$1" "$2" "${3:-0}" <<'PY'
import sys
text, size = sys.argv[2].encode(), int(sys.argv[3])
content = b"BT /F1 14 Tf 72 760 Td (" + text + b") Tj 0 -40 Td (Fdo.: El interesado) Tj ET"
objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
    b"/Resources << /Font << /F1 5 0 R >> >> >>",
    b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
]
block = bytes(range(256)) * 4096
with open(sys.argv[1], "wb") as out:
    written = out.write(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(written)
        written += out.write(b"%d 0 obj\n" % i + body + b"\nendobj\n")
    if size > 0:
        objects.append(None)
        offsets.append(written)
        written += out.write(b"%d 0 obj\n<< /Length %d >>\nstream\n" % (len(objects), size))
        for start in range(0, size, len(block)):
            written += out.write(block[:size - start])
        written += out.write(b"\nendstream\nendobj\n")
    xref = written
    out.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1))
    for o in offsets:
        out.write(b"%010d 00000 n \n" % o)
    out.write(b"trailer << /Root 1 0 R /Size %d >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref))
PY
}

# Ends the session: the application's output when a step failed.
finish() {
  if [ "$failures" -gt 0 ]; then
    cat "$root/tindra.log"
    exit 1
  fi
  echo "$name: correcto"
}
