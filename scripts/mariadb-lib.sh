# Private MariaDB server helpers, sourced by scripts/test and scripts/demo.
# mariadb_start DATADIR PORT: starts a server on 127.0.0.1:PORT with the report account.
mariadb_start() {
  local datos="$1" puerto="$2"
  mkdir -p "$datos"
  # A system MariaDB started by its package would hold the port: stop it.
  if (exec 3<>/dev/tcp/127.0.0.1/"$puerto") 2>/dev/null && [ -S /run/mysqld/mysqld.sock ]; then
    mariadb-admin --no-defaults --socket=/run/mysqld/mysqld.sock -uroot shutdown 2>/dev/null ||
      service mariadb stop 2>/dev/null || true
    sleep 2
  fi
  local usuario=()
  [ "$(id -u)" -eq 0 ] && usuario=(--user=root)
  if [ ! -d "$datos/mysql" ]; then
    mariadb-install-db --no-defaults --datadir="$datos" "${usuario[@]}" \
      --auth-root-authentication-method=socket --skip-test-db >"$datos.install.log" 2>&1
  fi
  mariadbd --no-defaults --datadir="$datos" --socket="$datos/mysqld.sock" \
    --pid-file="$datos/mysqld.pid" --port="$puerto" --bind-address=127.0.0.1 \
    --skip-log-bin --innodb-buffer-pool-size=256M --innodb-flush-log-at-trx-commit=2 \
    --max-connections=500 --log-error="$datos/error.log" "${usuario[@]}" &
  MARIADB_PID=$!
  for _ in $(seq 1 120); do
    if mariadb-admin --no-defaults --socket="$datos/mysqld.sock" -uroot ping >/dev/null 2>&1; then
      break
    fi
    if ! kill -0 "$MARIADB_PID" 2>/dev/null; then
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
  if [ -n "${MARIADB_PID:-}" ] && kill -0 "$MARIADB_PID" 2>/dev/null; then
    mariadb-admin --no-defaults --socket="$datos/mysqld.sock" -uroot shutdown >/dev/null 2>&1 ||
      kill "$MARIADB_PID" 2>/dev/null || true
    wait "$MARIADB_PID" 2>/dev/null || true
  fi
}
