#!/usr/bin/env bash
# Our RDP client control against xfreerdp, one after the other, on the same shadow server whose
# display changes continuously: CPU seconds of each client process and the frames received.
#
#   bench/bench_rdp.sh [build-dir, default build] [seconds, default 30]
#
# Sets up: a virtual display A with freerdp-shadow-cli on a free 127.0.0.1 port (TLS, no
# authentication, a fresh certificate that both clients pin), a changer repainting A's root
# window in a new colour every 50 ms, and a virtual display B for the clients' windows.
# Each client runs `seconds` from its start (connect included) under /usr/bin/time.
# xfreerdp has no frame counter: its frames are not reported. Ours come from bench_rdpclient
# (paint events of the control), which exists once the control is implemented.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-30}"
client="$build/bench/bench_rdpclient"
width=1024
height=768

for tool in Xvfb xdpyinfo freerdp-shadow-cli xfreerdp xsetroot openssl ss timeout; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time (scripts/install-deps.sh)" >&2; exit 2; }

work="$(mktemp -d)"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts Xvfb on a display it picks itself and sets started_display to ":N".
start_xvfb() {
  local name="$1" fdfile="$work/$1.display"
  : > "$fdfile"
  Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp 3>"$fdfile" >"$work/$name.log" 2>&1 &
  pids+=("$!")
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

cpu_of_pid() { # user+system seconds of a running process
  awk -v tck="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / tck }' "/proc/$1/stat"
}

start_xvfb server
display_a="$started_display"
start_xvfb clients
display_b="$started_display"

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

# The changer: a new root colour every 50 ms.
(
  i=0
  while :; do
    DISPLAY="$display_a" xsetroot -solid "$(printf '#%02x%02x%02x' $((i * 37 % 256)) $((i * 91 % 256)) $((i * 53 % 256)))"
    i=$((i + 1))
    sleep 0.05
  done
) &
pids+=("$!")

established() { ss -Htn state established "( sport = :$port )" | wc -l; }

echo "server $display_a 127.0.0.1:$port, clients on $display_b, ${seconds} s each, ${width}x${height}"

# (a) xfreerdp
shadow_before="$(cpu_of_pid "$shadow_pid")"
DISPLAY="$display_b" /usr/bin/time -f '%U %S' -o "$work/xfreerdp.time" \
  timeout -s TERM "$seconds" xfreerdp "/v:127.0.0.1:$port" "/cert:deny,fingerprint:$fingerprint" \
  /u:bench /p:bench "/size:${width}x${height}" >"$work/xfreerdp.log" 2>&1 &
run_pid=$!
sleep $((seconds / 2))
xf_sessions="$(established)"
wait "$run_pid" || true
xf_server_cpu="$(awk -v a="$shadow_before" -v b="$(cpu_of_pid "$shadow_pid")" 'BEGIN { printf "%.2f", b - a }')"
read -r xf_user xf_sys < <(tail -n1 "$work/xfreerdp.time")
if [ "$xf_sessions" -lt 1 ]; then
  echo "xfreerdp was not connected halfway through:" >&2
  tail -n 20 "$work/xfreerdp.log" >&2
  exit 1
fi

# (b) our control
have_ours=0
if [ -x "$client" ]; then
  have_ours=1
  shadow_before="$(cpu_of_pid "$shadow_pid")"
  if ! DISPLAY="$display_b" QT_QPA_PLATFORM=xcb /usr/bin/time -f '%U %S' -o "$work/ours.time" \
      "$client" --port "$port" --fingerprint "$fingerprint" --seconds "$seconds" \
      --width "$width" --height "$height" >"$work/ours.log" 2>"$work/ours.err"; then
    echo "bench_rdpclient failed:" >&2
    cat "$work/ours.log" "$work/ours.err" >&2
    exit 1
  fi
  ours_server_cpu="$(awk -v a="$shadow_before" -v b="$(cpu_of_pid "$shadow_pid")" 'BEGIN { printf "%.2f", b - a }')"
  read -r ours_user ours_sys < <(tail -n1 "$work/ours.time")
  ours_frames="$(awk '$1 == "frames" { print $2 }' "$work/ours.log")"
  ours_connect="$(awk '$1 == "connected_ms" { print $2 }' "$work/ours.log")"
fi

printf '%-10s %8s %8s %8s %10s %12s\n' client user_s sys_s cpu_s frames server_cpu_s
printf '%-10s %8s %8s %8.2f %10s %12s\n' xfreerdp "$xf_user" "$xf_sys" "$(awk -v u="$xf_user" -v s="$xf_sys" 'BEGIN { print u + s }')" \
  "n/a" "$xf_server_cpu"
if [ "$have_ours" = 1 ]; then
  printf '%-10s %8s %8s %8.2f %10s %12s\n' vorla "$ours_user" "$ours_sys" \
    "$(awk -v u="$ours_user" -v s="$ours_sys" 'BEGIN { print u + s }')" "$ours_frames" "$ours_server_cpu"
  awk -v ou="$ours_user" -v os="$ours_sys" -v xu="$xf_user" -v xs="$xf_sys" -v f="$ours_frames" -v t="$seconds" -v c="$ours_connect" 'BEGIN {
    x = xu + xs; o = ou + os
    if (x > 0) printf "cpu ratio vorla/xfreerdp: %.2f\n", o / x; else print "cpu ratio: xfreerdp used no measurable CPU"
    printf "vorla: %.1f frames/s over the run, connected after %s ms\n", f / t, c
  }'
else
  echo "vorla: $client not built (the client control is not implemented yet); xfreerdp only"
fi
echo "xfreerdp frames: not countable (it has no frame counter); CPU only"
