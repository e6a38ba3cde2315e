#!/usr/bin/env bash
# The main job over a built installation folder: lists it, then runs the practice dealer server
# kmxsim on 127.0.0.1 with its default ports (trade 4791, tick 4792, history 4793) for a short demo.
# It checks once that the trade port accepts a connection, then runs a short session of the console
# terminal kmxcli against it (account, products, quotes, hour bars, a buy, the positions, a close) until the
# desktop terminal exists; after KMX_DEMO_SECONDS seconds (default 10) it sends the operator command `quit`. Ctrl-C ends it early; the server is always
# stopped by its process id before the script returns.
set -euo pipefail

bin=${1:?usage: main-job.sh INSTALLATION_FOLDER}
seconds=${KMX_DEMO_SECONDS:-10}
case $seconds in
'' | *[!0-9]*)
    echo "KMX_DEMO_SECONDS must be a whole number of seconds" >&2
    exit 2
    ;;
esac

echo "Kamexa installation built in $bin:"
ls -1 "$bin"

if [[ ! -x $bin/kmxsim ]]; then
    echo "no kmxsim in $bin: nothing to run" >&2
    exit 1
fi

work=$(mktemp -d)
control=$work/control
mkfifo "$control"
pid=
cleanup() {
    trap - EXIT INT TERM
    exec 3>&- 2>/dev/null || true
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.5
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "interrupted"; exit 130' INT TERM

echo "starting: $bin/kmxsim --bind 127.0.0.1 --control (logs on standard error)"
"$bin/kmxsim" --bind 127.0.0.1 --control <"$control" >"$work/out" &
pid=$!
# Holding the control pipe open keeps the server's input alive; closing it would end the server.
exec 3>"$control"

for _ in $(seq 100); do
    if grep -q '^listening' "$work/out" 2>/dev/null; then
        break
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "kmxsim ended before listening (is a default port taken?)" >&2
        wait "$pid" || true
        pid=
        exit 1
    fi
    sleep 0.1
done
if ! grep -q '^listening' "$work/out"; then
    echo "kmxsim did not report its ports within 10 seconds" >&2
    exit 1
fi
listening=$(grep -m1 '^listening' "$work/out")
echo "kmxsim: $listening"
echo "practice account 800001 and live account 900001, password demo"

trade_port=$(sed -n 's/^listening trade=\([0-9]*\).*/\1/p' <<<"$listening")
if exec 4<>"/dev/tcp/127.0.0.1/$trade_port"; then
    exec 4>&-
    echo "probe: the trade port $trade_port accepts connections"
fi

if [[ -x $bin/kmxcli ]]; then
    # A short session of the console terminal against the practice server: it logs in through the
    # demo profile's servers exactly as the terminal does.
    export KMX_PASSWORD=demo
    cli() {
        echo "\$ kmxcli --account 800001 $*"
        local status=0
        "$bin/kmxcli" --account 800001 "$@" || status=$?
        [[ $status -eq 0 ]] || echo "(kmxcli ended with status $status)"
    }
    cli account
    cli products | head -n 3 || true
    cli quotes --count 3
    cli bars EURUSD 60 --count 3
    order=$(cli buy EURUSD 1)
    echo "$order"
    cli positions
    bill=$(sed -n 's/.*"BillId":"\([^"]*\)".*/\1/p' <<<"$order" | tail -n 1)
    if [[ -n $bill ]]; then
        cli close "$bill"
        cli positions
    fi
fi

echo "running for $seconds seconds"
sleep "$seconds" &
wait $! || true

echo "sending quit"
echo quit >&3
for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
status=0
wait "$pid" || status=$?
pid=
tail -n +2 "$work/out" | sed 's/^/kmxsim control: /'
echo "kmxsim ended with status $status"
exit "$status"
