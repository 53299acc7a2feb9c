#!/usr/bin/env bash
# A private PostgreSQL 15 server for the tests: a cluster in a temporary folder, run by an
# unprivileged user (nobody when we are root), reachable only through a Unix socket in that
# folder (no TCP), trusting only who can reach the socket (the folder is 0700).
#
#   eval "$(bash scripts/pg-test-server.sh start)"   # sets VAVO_PG_URI and VAVO_PG_DIR
#   bash scripts/pg-test-server.sh stop "$VAVO_PG_DIR"
#   bash scripts/pg-test-server.sh restart "$VAVO_PG_DIR"   # as a server restart looks to clients
#
# start --tcp (for the benchmarks, which compare the two ways in): the same server also
# listens on 127.0.0.1 at a free port and sets VAVO_PG_TCP_URI as well. Only the role vavo
# is trusted over TCP, and only from 127.0.0.1; VAVO_PG_URI still goes through the socket.
#
# start prints nothing and succeeds when PostgreSQL 15 is not installed: the tests that need
# the server then skip themselves.
set -euo pipefail

BIN=${VAVO_PG_BIN:-/usr/lib/postgresql/15/bin}

as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

# A TCP port nobody listens on now, between 20000 and 59999.
free_port() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    if ! ss -Hltn "sport = :$port" 2>/dev/null | grep -q .; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

case "${1:-}" in
start)
  tcp=0
  case "${2:-}" in
  "") ;;
  --tcp) tcp=1 ;;
  *) echo "Uso: pg-test-server.sh start [--tcp] | stop CARTELLA" >&2; exit 2 ;;
  esac
  if [ ! -x "$BIN/initdb" ] || [ ! -x "$BIN/pg_ctl" ]; then
    echo "pg-test-server: PostgreSQL 15 non installato ($BIN): i test sul server saranno saltati" >&2
    exit 0
  fi
  dir=$(mktemp -d /tmp/vavo-pg.XXXXXX)
  chmod 0700 "$dir"
  if [ "$(id -u)" = 0 ]; then chown nobody: "$dir"; fi
  as_owner "$BIN/initdb" -D "$dir/data" -U vavo --auth=trust --encoding=UTF8 --locale=C.UTF-8 \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; rm -rf "$dir"; exit 1; }
  # The test role vavo is trusted; any other role must give its password, so that the
  # tests can meet a wrong one.
  printf 'local all vavo trust\nlocal all all scram-sha-256\n' >"$dir/pg_hba.conf"
  listen="''"
  port=5432 # the socket's name only, in the private folder
  if [ "$tcp" = 1 ]; then
    port=$(free_port) || { echo "pg-test-server: nessuna porta TCP libera" >&2; rm -rf "$dir"; exit 1; }
    listen="'127.0.0.1'"
    printf 'host all vavo 127.0.0.1/32 trust\nhost all all 127.0.0.1/32 scram-sha-256\n' >>"$dir/pg_hba.conf"
  fi
  if [ "$(id -u)" = 0 ]; then chown nobody: "$dir/pg_hba.conf"; fi
  # The socket in the folder (and TCP only when asked), small and fast: nothing here must
  # survive a crash.
  if ! as_owner "$BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses=$listen -c port=$port -c unix_socket_directories='$dir' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=40 -c hba_file='$dir/pg_hba.conf'" \
      start >/dev/null; then
    cat "$dir/server.log" >&2 || true
    rm -rf "$dir"
    exit 1
  fi
  echo "export VAVO_PG_DIR='$dir'"
  if [ "$tcp" = 1 ]; then
    echo "export VAVO_PG_URI='postgresql://vavo@/postgres?host=$dir&port=$port'"
    echo "export VAVO_PG_TCP_URI='postgresql://vavo@127.0.0.1:$port/postgres'"
  else
    echo "export VAVO_PG_URI='postgresql://vavo@/postgres?host=$dir'"
  fi
  ;;
restart)
  dir=${2:-${VAVO_PG_DIR:-}}
  case "$dir" in /tmp/vavo-pg.*) ;; *) echo "pg-test-server: cartella non valida: '$dir'" >&2; exit 2 ;; esac
  # The clients' connections are closed; the server comes back with the same options.
  as_owner "$BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -m fast -w -t 60 restart >/dev/null
  ;;
stop)
  dir=${2:-${VAVO_PG_DIR:-}}
  case "$dir" in /tmp/vavo-pg.*) ;; *) echo "pg-test-server: cartella non valida: '$dir'" >&2; exit 2 ;; esac
  if [ -d "$dir/data" ]; then
    as_owner "$BIN/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 \
      || as_owner "$BIN/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "Uso: pg-test-server.sh start [--tcp] | stop CARTELLA | restart CARTELLA" >&2
  exit 2
  ;;
esac
