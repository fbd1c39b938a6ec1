#!/usr/bin/env python3
"""Runs the client's benchmarks on a big supplier's catalogue and prints one table:
operation, this client, reference, ratio, goal. Usage (after scripts/build.sh):

    /usr/bin/python3 bench/run.py [--runs 5] [--skip-literal]

Each measurement is the median of several runs; the client side is the real code of the client
(the clientcore library) driven by build/bench/client-bench.
"""
import argparse
import json
import os
import platform
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
BENCH = os.path.join(BUILD, "bench", "client-bench")
DATA = os.path.join(BUILD, "bench-data")
PY = "/usr/bin/python3"
ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")


def run_client(*args):
    out = subprocess.run([BENCH, *args], env=ENV, check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def shell_time(db, sql):
    """Seconds the sqlite3 shell reports for the statements (.timer on, sum of 'real')."""
    out = subprocess.run(["sqlite3", db], input=".timer on\n" + sql, check=True, capture_output=True,
                         text=True).stdout
    return sum(float(x) for x in re.findall(r"Run Time: real ([0-9.]+)", out)) * 1000


def catalogue(name, products, folders, loose):
    os.makedirs(DATA, exist_ok=True)
    path = os.path.join(DATA, name)
    if not os.path.exists(path):
        subprocess.run([PY, os.path.join(ROOT, "scripts", "make_catalogue.py"), path, "--products", str(products),
                        "--folders", str(folders), "--loose", str(loose), "--seed", "1"], check=True)
    return path


def fresh_copy(src, tmp):
    dst = os.path.join(tmp, "copy.sqlite")
    shutil.copyfile(src, dst)
    return dst


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port):
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("server did not start")


rows = []


def row(operation, client_ms, reference_ms, reference, goal):
    ratio = client_ms / reference_ms if reference_ms else float("nan")
    rows.append((operation, client_ms, reference_ms, reference, ratio, goal))
    print(f"  {operation}: client {client_ms:.1f} ms, {reference} {reference_ms:.1f} ms, ratio {ratio:.2f}",
          file=sys.stderr)


def bench_cleanup(big, runs, literal, tmp):
    ours = [run_client("cleanup", fresh_copy(big, tmp))[0]["ms"] for _ in range(runs)]
    statements = subprocess.run([BENCH, "statements", "cleanup"], env=ENV, capture_output=True, text=True,
                                check=True).stdout
    shell = [shell_time(fresh_copy(big, tmp), statements) for _ in range(runs)]
    row("Clean-up of empty folders", median(ours), median(shell), "sqlite3 shell, same statements", "≤ 1.2×")
    if literal:
        lit = run_client("cleanup", fresh_copy(big, tmp), "literal")[0]["ms"]
        row("Clean-up of empty folders", median(ours), lit, "the literal single statement (1 run)", "≥ 100× faster")


def bench_startup(big40, runs, tmp):
    www = os.path.join(tmp, "www", "uploads", "opt")
    os.makedirs(www, exist_ok=True)
    shutil.copyfile(big40, os.path.join(www, "db.sqlite"))
    port = free_port()
    server = subprocess.Popen([PY, "-m", "http.server", str(port), "--bind", "127.0.0.1", "--directory",
                               os.path.join(tmp, "www")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_port(port)
        app = os.path.join(tmp, "app")
        os.makedirs(os.path.join(app, "tmp"), exist_ok=True)
        subprocess.run([PY, os.path.join(ROOT, "scripts", "seed-demo-client.py"), app, big40], check=True)
        host = f"127.0.0.1:{port}"
        ours, ref = [], []
        for _ in range(runs):
            t = time.perf_counter()
            run_client("startup", app, host)
            ours.append((time.perf_counter() - t) * 1000)
            t = time.perf_counter()
            target = os.path.join(tmp, "curl.sqlite")
            subprocess.run(["curl", "-s", "-o", target, f"http://{host}/uploads/opt/db.sqlite"], check=True)
            subprocess.run(["sqlite3", target, "SELECT COUNT(*) FROM items;"], check=True, capture_output=True)
            ref.append((time.perf_counter() - t) * 1000)
        size = os.path.getsize(big40) / 1e6
        row(f"Start-up to the orders list ({size:.0f} MB catalogue over HTTP)", median(ours), median(ref),
            "curl + sqlite3 opening it", "≤ 1.2×")
    finally:
        server.terminate()
        server.wait()


def bench_picker(big, runs, tmp):
    # The catalogue as the client leaves it after start-up: index made, empty folders removed.
    db = os.path.join(tmp, "picker.sqlite")
    shutil.copyfile(big, db)
    run_client("cleanup", db)
    opens, keys, strokes = [], [], 0
    for _ in range(runs):
        res = run_client("picker", db)
        opens.append(next(r["ms"] for r in res if r["name"] == "picker-open"))
        typed = [r["ms"] for r in res if r["name"] == "picker-keystroke"]
        strokes = len(typed)
        keys.append(sum(typed) / len(typed))

    def statements(which):
        return ".output /dev/null\n" + subprocess.run([BENCH, "statements", which], env=ENV, capture_output=True,
                                                      text=True, check=True).stdout

    shell_open = [shell_time(db, statements("picker-open")) for _ in range(runs)]
    shell_keys = [shell_time(db, statements("picker-search")) / strokes for _ in range(runs)]
    row("Picker opening: tree built, first list shown", median(opens), median(shell_open),
        "sqlite3 shell, same statements, all rows", "little more than SQLite")
    row("Picker search keystroke: statement run, first screen shown (mean of "
        f"{strokes})", median(keys), median(shell_keys), "sqlite3 shell, same statement, all rows",
        "little more than SQLite")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--skip-literal", action="store_true", help="skip the minutes-long literal clean-up")
    ap.add_argument("--only", help="run only this benchmark: cleanup, startup or picker")
    a = ap.parse_args()
    big = catalogue("catalogue-200k.sqlite", 200000, 5000, 3000)
    big40 = catalogue("catalogue-40mb.sqlite", 280000, 7000, 3000)
    with tempfile.TemporaryDirectory() as tmp:
        extra = {}
        for name, fn in [("cleanup", lambda: bench_cleanup(big, a.runs, not a.skip_literal, tmp)),
                         ("startup", lambda: bench_startup(big40, a.runs, tmp)),
                         ("picker", lambda: bench_picker(big, a.runs, tmp))]:
            if a.only and name != a.only:
                continue
            print(f"{name} ...", file=sys.stderr)
            fn()
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    print(f"Machine: {platform.node()}, {cpu}, {os.cpu_count()} cores, "
          f"{os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES') / 2**30:.0f} GiB, {platform.platform()}")
    print()
    print("| operation | this client | reference | ratio | goal |")
    print("|---|---|---|---|---|")
    for op, c, r, ref, ratio, goal in rows:
        print(f"| {op} | {c:.1f} ms | {r:.1f} ms ({ref}) | {ratio:.2f} | {goal} |")


if __name__ == "__main__":
    main()
