#!/usr/bin/env bash
# An event sent to one label reaches only that window, one sent to all
# reaches both; a navigation to another origin is refused and never leaves
# the program (the loopback server sees no request).
source "$(dirname "$0")/lib.sh"
start_probe
wait_for '"what":"ready","value":"main"'
wait_for '"what":"ready","value":"bimo"'

tell 'emit bimo {"n":1}'
wait_for '^command bimo report \{"what":"event","value":"\{\\"n\\":1\}"\}$'
tell 'emit main {"n":2}'
wait_for '^command main report \{"what":"event","value":"\{\\"n\\":2\}"\}$'
grep -q 'command main report {"what":"event","value":"{\\"n\\":1}"}' "$work/out" && fail "bimo's event reached main"
grep -q 'command bimo report {"what":"event","value":"{\\"n\\":2}"}' "$work/out" && fail "main's event reached bimo"
tell 'emit-all'
wait_for '^command main report \{"what":"event","value":"\\"all\\""\}$'
wait_for '^command bimo report \{"what":"event","value":"\\"all\\""\}$'

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work" >"$work/server.log" 2>&1 & children+=($!)
# Listening, it would log the request the program must never send (a bare
# connection logs nothing).
listening() { python3 -c "import socket; socket.create_connection(('127.0.0.1', $port)).close()" 2>/dev/null; }
within 60 listening || fail "the loopback server did not start: $(cat "$work/server.log")"
tell "navigate main http://127.0.0.1:$port/elsewhere.html"
wait_for '"what":"after-navigation","value":"tovik://localhost/probe-main.html"'
grep -q "GET" "$work/server.log" && fail "the other origin was requested: $(cat "$work/server.log")"
echo PASS
