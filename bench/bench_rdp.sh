#!/usr/bin/env bash
# Our RDP client control against xfreerdp with its defaults (the graphics pipeline, AVC444 where
# the server encodes it) on the same shadow server, through the same scripted screen changes and
# the same desktop size. Runs alternate between the two clients; the figures are medians.
#
#   bench/bench_rdp.sh [build-dir, default build] [rounds, default 5] [steps per scene, default 100]
#
# Sets up: a virtual display A with freerdp-shadow-cli on a free 127.0.0.1 port (TLS, no
# authentication, a fresh certificate that both clients pin), and one virtual display per client
# for its window. Each run: the client connects and settles, then bench_rdpscreen plays its
# scenes on A (the whole screen in a new colour, a moving window, scrolling text: 3 x steps
# frames, one every 50 ms). Over exactly that span, plus a second for the last frames:
#   bytes  what the server sent to the client (bytes_sent of the server's socket)
#   cpu    the client process's CPU time plus that of the X server it draws on (its own display)
# each divided by the script's frames. Then the time a resize takes to reach the screen
# (bench_rdpresize). The last line gives both ratios ours / xfreerdp.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-5}"
steps="${3:-100}"
client="$build/bench/bench_rdpclient"
screen="$build/bench/bench_rdpscreen"
width=1024
height=768
settle=3 # seconds after the connection is established: activation and the first full frame

for tool in Xvfb xdpyinfo freerdp-shadow-cli xfreerdp openssl ss; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
for program in "$client" "$screen"; do
  [ -x "$program" ] || { echo "missing: $program (ninja -C $build bench_rdpclient bench_rdpscreen)" >&2; exit 2; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts Xvfb on a display it picks itself; sets started_display to ":N" and started_pid.
start_xvfb() {
  local name="$1" fdfile="$work/$1.display"
  : > "$fdfile"
  Xvfb -displayfd 3 -noreset -screen 0 "${width}x${height}x24" -nolisten tcp 3>"$fdfile" >"$work/$name.log" 2>&1 &
  started_pid=$!
  pids+=("$started_pid")
  for _ in $(seq 100); do
    if grep -q . "$fdfile"; then
      started_display=":$(head -n1 "$fdfile")"
      if xdpyinfo -display "$started_display" >/dev/null 2>&1; then return 0; fi
    fi
    sleep 0.1
  done
  echo "Xvfb $name did not start" >&2
  return 1
}

free_port() {
  local port
  for port in $(shuf -i 20000-60000 -n 100); do
    if [ -z "$(ss -Hltn "sport = :$port")" ]; then echo "$port"; return 0; fi
  done
  return 1
}

cpu_ms() { # user+system milliseconds of a running process
  awk -v tck="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%d", ($12 + $13) * 1000 / tck }' "/proc/$1/stat"
}

start_xvfb server
display_a="$started_display"
start_xvfb vorla
display_vorla="$started_display"
xvfb_vorla="$started_pid"
start_xvfb xfreerdp
display_xfreerdp="$started_display"
xvfb_xfreerdp="$started_pid"

# Shadow server: its certificate first (created on demand it races), then the server itself.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/freerdp/shadow"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -keyout "$XDG_CONFIG_HOME/freerdp/shadow/shadow.key" \
  -out "$XDG_CONFIG_HOME/freerdp/shadow/shadow.crt" 2>/dev/null
fingerprint="sha256:$(openssl x509 -in "$XDG_CONFIG_HOME/freerdp/shadow/shadow.crt" -noout -fingerprint -sha256 | sed 's/^.*=//')"
port="$(free_port)"
DISPLAY="$display_a" freerdp-shadow-cli /bind-address:127.0.0.1 "/port:$port" -auth >"$work/shadow.log" 2>&1 &
shadow_pid=$!
pids+=("$shadow_pid")
for _ in $(seq 100); do
  [ -n "$(ss -Hltn "sport = :$port")" ] && break
  sleep 0.1
done
[ -n "$(ss -Hltn "sport = :$port")" ] || { echo "shadow server did not listen"; cat "$work/shadow.log"; exit 1; } >&2

established() { ss -Htn state established "( sport = :$port )" | wc -l; }
bytes_sent() {
  ss -tinH state established "( sport = :$port )" | grep -o 'bytes_sent:[0-9]*' | cut -d: -f2 | awk '{ s += $1 } END { print s + 0 }'
}

script_seconds=$(((3 * steps * 50 + 999) / 1000 + 1))
results="$work/results"
: > "$results"

# One run of one client: connect, settle, play the script, measure, end the client.
run_once() {
  local kind="$1" round="$2" log="$work/$1.$2" pid xvfb
  if [ "$kind" = vorla ]; then
    xvfb="$xvfb_vorla"
    DISPLAY="$display_vorla" QT_QPA_PLATFORM=xcb "$client" --port "$port" --fingerprint "$fingerprint" \
      --seconds $((script_seconds + settle + 15)) --width "$width" --height "$height" >"$log.log" 2>"$log.err" &
  else
    xvfb="$xvfb_xfreerdp"
    DISPLAY="$display_xfreerdp" xfreerdp "/v:127.0.0.1:$port" "/cert:deny,fingerprint:$fingerprint" \
      /u:bench /p:bench "/size:${width}x${height}" >"$log.log" 2>&1 &
  fi
  pid=$!
  for _ in $(seq 150); do
    [ "$(established)" -ge 1 ] && break
    sleep 0.1
  done
  [ "$(established)" -ge 1 ] || { echo "$kind did not connect:"; tail -n 20 "$log.log"; exit 1; } >&2
  sleep "$settle"

  local bytes0 cpu0 x0 server0 bytes1 cpu1 x1 server1 frames
  bytes0="$(bytes_sent)"; cpu0="$(cpu_ms "$pid")"; x0="$(cpu_ms "$xvfb")"; server0="$(cpu_ms "$shadow_pid")"
  DISPLAY="$display_a" QT_QPA_PLATFORM=xcb "$screen" --steps-per-scene "$steps" >"$log.screen"
  sleep 1
  bytes1="$(bytes_sent)"; cpu1="$(cpu_ms "$pid")"; x1="$(cpu_ms "$xvfb")"; server1="$(cpu_ms "$shadow_pid")"
  frames="$(awk '$1 == "steps" { print $2 }' "$log.screen")"

  if [ "$kind" = vorla ]; then
    wait "$pid" || { echo "bench_rdpclient failed:"; cat "$log.log" "$log.err"; exit 1; } >&2
    codecs="$(awk '$1 == "pipeline"' "$log.log")"
  else
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    codecs="-"
  fi
  for _ in $(seq 100); do
    [ "$(established)" -eq 0 ] && break
    sleep 0.1
  done
  printf '%s %s %s %s %s %s %s\n' "$kind" "$round" "$frames" $((bytes1 - bytes0)) $((cpu1 - cpu0)) $((x1 - x0)) \
    $((server1 - server0)) >> "$results"
  printf '%-9s round %s: %4s frames %10s bytes  client %6s ms  X server %6s ms  shadow %6s ms  %s\n' "$kind" "$round" \
    "$frames" $((bytes1 - bytes0)) $((cpu1 - cpu0)) $((x1 - x0)) $((server1 - server0)) "$codecs"
}

echo "server $display_a 127.0.0.1:$port, ${width}x${height}, $rounds rounds, 3 x $steps frames each run"
for round in $(seq "$rounds"); do
  # Alternate which client goes first, so that neither always meets a warmer server.
  if [ $((round % 2)) -eq 1 ]; then order="xfreerdp vorla"; else order="vorla xfreerdp"; fi
  for kind in $order; do run_once "$kind" "$round"; done
done

# A desktop that follows its window, against the project's own RDP server (the shadow server has no
# Display Control): from the end of a window resize to the first frame at the new size.
resize="$(QT_QPA_PLATFORM=offscreen "$build/bench/bench_rdpresize" --rounds 10 2>"$work/resize.err" | grep '^resize_ms' || true)"
if [ -z "$resize" ]; then
  resize="bench_rdpresize failed: $(grep -v '^\[' "$work/resize.err" | tail -3 | tr '\n' ' ')"
fi
echo "resize to the first frame at the new size (ms, incl. the 200 ms the drag's end is awaited): $resize"

# Medians per client of bytes/frame and CPU/frame (client + its X server), then the ratios.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for kind in xfreerdp vorla; do
  bpf="$(awk -v k="$kind" '$1 == k { printf "%.1f\n", $4 / $3 }' "$results" | median)"
  cpf="$(awk -v k="$kind" '$1 == k { printf "%.3f\n", ($5 + $6) / $3 }' "$results" | median)"
  spf="$(awk -v k="$kind" '$1 == k { printf "%.3f\n", $7 / $3 }' "$results" | median)"
  printf '%-9s median: %10.0f bytes/frame  %7.3f ms CPU/frame (client + X server)  %7.3f ms shadow CPU/frame\n' \
    "$kind" "$bpf" "$cpf" "$spf"
  eval "${kind}_bpf=$bpf ${kind}_cpf=$cpf"
done
awk -v vb="$vorla_bpf" -v xb="$xfreerdp_bpf" -v vc="$vorla_cpf" -v xc="$xfreerdp_cpf" 'BEGIN {
  printf "ratios vorla/xfreerdp: bytes/frame %.2f (goal <= 1.10), CPU/frame %.2f (goal <= 1.00)\n",
    (xb > 0 ? vb / xb : 0), (xc > 0 ? vc / xc : 0)
}'
