#!/usr/bin/env bash
# Runs a command (the program, by `make run`) beside a local tarnwick-sync: SQLite and the development
# outbox in the build folder, sign-in codes printed here as their mails arrive, TARNWICK_SYNC_URL set
# for the command, and the server stopped when the command ends (also on Ctrl+C or SIGTERM).
#   tools/run-with-local-sync.sh BUILD_DIR -- COMMAND [ARGS...]
# SYNC=off, or TARNWICK_SYNC_URL set in the environment (empty: no server), runs the command alone.
# TARNWICK_LOCAL_SYNC_DIR overrides the server's folder (default BUILD_DIR/local-sync).
set -u

if [ $# -lt 3 ] || [ "$2" != "--" ]; then
  echo "usage: $0 BUILD_DIR -- COMMAND [ARGS...]" >&2
  exit 2
fi
build_dir=$1
shift 2

if [ "${SYNC:-on}" = "off" ] || [ -n "${TARNWICK_SYNC_URL+set}" ]; then
  exec "$@"
fi

server="$build_dir/sync-server/tarnwick-sync"
if [ ! -x "$server" ]; then
  echo "run-with-local-sync: $server is missing; build it (make build) or run with SYNC=off" >&2
  exit 1
fi
state_dir="${TARNWICK_LOCAL_SYNC_DIR:-$build_dir/local-sync}"
outbox="$state_dir/outbox"
log="$state_dir/server.log"
mkdir -p "$outbox" || exit 1

# The usual port when it is free, else any free one the server picks.
port=8787
if (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null; then port=0; fi

server_pid=""
watcher_pid=""
program_pid=""
cleanup() {
  [ -n "$watcher_pid" ] && kill "$watcher_pid" 2>/dev/null
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

: >"$log"
"$server" --listen_address=127.0.0.1 --port="$port" --data_dir="$state_dir" --outbox_dir="$outbox" \
  --demo_email=demo@tarnwick.app >>"$log" 2>&1 &
server_pid=$!

url=""
for _ in $(seq 1 200); do
  listening=$(sed -n 's#.*listening on \(http://127\.0\.0\.1:[0-9][0-9]*\).*#\1#p' "$log" | head -n 1)
  if [ -n "$listening" ]; then url=$listening; break; fi
  if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "run-with-local-sync: the local sync server did not start:" >&2
  cat "$log" >&2
  exit 1
fi
echo "Local sync server at $url (data and log in $state_dir; SYNC=off runs without it)."
echo "Sign-in codes are printed here as they are sent."

# Prints the code of every mail that lands in the outbox from now on.
watch_outbox() {
  declare -A seen=()
  local mail
  for mail in "$outbox"/*.eml; do [ -e "$mail" ] && seen[$mail]=1; done
  while :; do
    for mail in "$outbox"/*.eml; do
      [ -e "$mail" ] || continue
      [ -n "${seen[$mail]:-}" ] && continue
      seen[$mail]=1
      local code to
      code=$(sed -n 's/^Subject: .*code: *\([0-9][0-9]*\).*/\1/p' "$mail" | head -n 1)
      to=$(sed -n 's/^To: *//p' "$mail" | head -n 1 | tr -d '<>\r')
      echo "Sign-in code for ${to:-$(basename "$mail")}: ${code:-see $mail}"
    done
    sleep 0.5
  done
}
watch_outbox &
watcher_pid=$!

# Ctrl+C and SIGTERM reach the program through us: it closes in order, then the server stops.
TARNWICK_SYNC_URL="$url" "$@" &
program_pid=$!
trap 'kill -TERM "$program_pid" 2>/dev/null' INT TERM
status=0
while kill -0 "$program_pid" 2>/dev/null; do
  wait "$program_pid"
  status=$?
done
exit "$status"
