# Private MariaDB server helpers, sourced by scripts/test, scripts/bench and scripts/demo.
# mariadb_start DATADIR PORT [SERVER OPTION ...]: starts a server on 127.0.0.1:PORT with the
#   report account, its files (socket, pid, temporary folder) inside DATADIR.
# mariadb_stop DATADIR: stops the server that mariadb_start started on DATADIR, and no other.
# mariadb_free_port FROM: the first port from FROM on where nothing answers on 127.0.0.1.
declare -gA MARIADB_PIDS=()

mariadb_port_busy() {
  (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null
}

mariadb_free_port() {
  local puerto="$1"
  while mariadb_port_busy "$puerto"; do puerto=$((puerto + 1)); done
  echo "$puerto"
}

mariadb_start() {
  local datos="$1" puerto="$2"
  shift 2
  # Another server there is not ours: never stop it, and never share its port.
  if mariadb_port_busy "$puerto"; then
    echo "El puerto $puerto ya está en uso; el servidor de pruebas necesita uno libre." >&2
    return 1
  fi
  # A starting server deletes the #sql* files of its temporary folder: each one has its own.
  mkdir -p "$datos/tmp"
  local usuario=()
  [ "$(id -u)" -eq 0 ] && usuario=(--user=root)
  if [ ! -d "$datos/mysql" ]; then
    mariadb-install-db --no-defaults --datadir="$datos" "${usuario[@]}" "$@" \
      --auth-root-authentication-method=socket --skip-test-db >"$datos.install.log" 2>&1
  fi
  mariadbd --no-defaults --datadir="$datos" --socket="$datos/mysqld.sock" \
    --pid-file="$datos/mysqld.pid" --tmpdir="$datos/tmp" --port="$puerto" \
    --bind-address=127.0.0.1 --skip-log-bin --innodb-buffer-pool-size=256M \
    --innodb-flush-log-at-trx-commit=2 --max-connections=500 --log-error="$datos/error.log" \
    "${usuario[@]}" "$@" &
  local pid=$!
  MARIADB_PIDS["$datos"]=$pid
  for _ in $(seq 1 120); do
    if mariadb-admin --no-defaults --socket="$datos/mysqld.sock" -uroot ping >/dev/null 2>&1; then
      break
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "MariaDB no arrancó:" >&2
      tail -20 "$datos/error.log" >&2
      return 1
    fi
    sleep 0.5
  done
  mariadb --no-defaults --socket="$datos/mysqld.sock" -uroot <<'SQL'
CREATE USER IF NOT EXISTS 'norvo'@'%' IDENTIFIED BY '31ago64';
CREATE USER IF NOT EXISTS 'norvo'@'localhost' IDENTIFIED BY '31ago64';
GRANT ALL PRIVILEGES ON *.* TO 'norvo'@'%' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO 'norvo'@'localhost' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
}

mariadb_stop() {
  local datos="$1"
  local pid="${MARIADB_PIDS[$datos]:-}"
  [ -n "$pid" ] || return 0
  if kill -0 "$pid" 2>/dev/null; then
    mariadb-admin --no-defaults --socket="$datos/mysqld.sock" -uroot shutdown >/dev/null 2>&1 ||
      kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  unset 'MARIADB_PIDS[$datos]'
}
