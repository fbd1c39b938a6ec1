#!/usr/bin/env python3
"""Runs the client's benchmarks on a big supplier's catalogue and prints one table:
operation, this client, reference, ratio (client / reference), goal, met. Usage (after scripts/build.sh):

    /usr/bin/python3 bench/run.py [--runs 5] [--skip-literal] [--only cleanup,picker,workbook,startup,paste]

Each measurement is the median of several runs; the client side is the real code of the client
(the clientcore library) driven by build/bench/client-bench. How each side is timed:
- clean-up: in-process around the client's clean-up / the sqlite3 shell's .timer (sum of 'real');
- picker: in-process from constructing the picker to the tree and list painted, and from each
  keystroke to the list painted again / the sqlite3 shell's .timer on the same statements, the
  list statement limited to the rows the picker had fetched for its first screen;
- order form: in-process around OrderForm::write / around building and closing the
  python3-xlsxwriter workbook (process start, imports and making the lines not counted);
- start-up: whole processes, client start to orders list / curl plus sqlite3 opening the file.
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
TYPED = "колодк"  # typed into the picker's search field, one character at a time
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


def fmt_ms(ms):
    return f"{ms:,.1f} ms".replace(",", " ") if ms >= 1000 else f"{ms:.1f} ms" if ms >= 10 else f"{ms:.2f} ms"


def row(operation, client_ms, reference_ms, reference, goal, at_most=None, faster=None):
    """One line of the table. ratio = client / reference. The goal is either `at_most` (ratio no
    higher) or `faster` (reference / client at least that)."""
    ratio = client_ms / reference_ms if reference_ms else float("nan")
    if at_most is not None:
        met = ratio <= at_most
    else:
        met = reference_ms / client_ms >= faster if client_ms else False
    shown = f"{ratio:.2f}" if ratio >= 0.1 else f"{ratio:.2g}"
    if faster is not None and client_ms:
        shown += f" ({reference_ms / client_ms:,.1f}× faster)".replace(",", " ")
    rows.append((operation, fmt_ms(client_ms), f"{fmt_ms(reference_ms)} ({reference})", shown, goal,
                 "yes" if met else "**no**"))
    print(f"  {operation}: client {client_ms:.2f} ms, {reference} {reference_ms:.2f} ms, ratio {ratio:.2f}, "
          f"goal {goal}: {'met' if met else 'MISSED'}", file=sys.stderr)


def memory_row(operation, kb, limit_mb):
    mb = kb / 1024
    rows.append((operation, f"{mb:.0f} MB", "—", "—", f"< {limit_mb} MB", "yes" if mb < limit_mb else "**no**"))
    print(f"  {operation}: {mb:.1f} MB", file=sys.stderr)


def limit_row(operation, ms, limit_ms):
    """A row whose goal is an absolute time rather than a reference."""
    met = ms < limit_ms
    rows.append((operation, fmt_ms(ms), "—", "—", f"< {fmt_ms(limit_ms)}", "yes" if met else "**no**"))
    print(f"  {operation}: {ms:.1f} ms, goal < {limit_ms} ms: {'met' if met else 'MISSED'}", file=sys.stderr)


def bench_paste(big, runs, tmp):
    """1 000 rows (code, quantity; one in ten repeats a code) pasted into the order dialog, from the
    paste to the lines painted, into a new order and into one of 2 000 lines: the cost must not grow
    with the order. The catalogue as the start-up leaves it (cleaned up, indexes built)."""
    prepared = fresh_copy(big, tmp)
    subprocess.run([BENCH, "prepare", prepared], env=ENV, check=True, capture_output=True)
    times = {}
    for _ in range(runs):
        for r in run_client("paste", prepared, "1000", "2000"):
            times.setdefault(r["existing"], []).append(r["ms"])
    for existing, ms in sorted(times.items()):
        into = "a new order" if existing == 0 else f"an order of {existing:,} lines".replace(",", " ")
        limit_row(f"Paste of 1 000 rows into {into} (200 000 products)", median(ms), 300)


def bench_cleanup(big, runs, literal, tmp):
    ours = [run_client("cleanup", fresh_copy(big, tmp))[0]["ms"] for _ in range(runs)]
    statements = subprocess.run([BENCH, "statements", "cleanup"], env=ENV, capture_output=True, text=True,
                                check=True).stdout
    shell = [shell_time(fresh_copy(big, tmp), statements) for _ in range(runs)]
    row("Clean-up of empty folders", median(ours), median(shell), "sqlite3 shell, same statements", "≤ 1.2×",
        at_most=1.2)
    if literal:
        lit = run_client("cleanup", fresh_copy(big, tmp), "literal")[0]["ms"]
        row("Clean-up of empty folders", median(ours), lit, "the literal single statement, 1 run", "≥ 100× faster",
            faster=100)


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
            # The client reports the moment its orders list was first painted, counted from
            # the moment it was started here.
            launched = int(time.time() * 1000)
            ours.append(run_client("startup", app, host, str(launched))[0]["ms"])
            t = time.perf_counter()
            target = os.path.join(tmp, "curl.sqlite")
            subprocess.run(["curl", "-s", "-o", target, f"http://{host}/uploads/opt/db.sqlite"], check=True)
            subprocess.run(["sqlite3", target, "SELECT COUNT(*) FROM items;"], check=True, capture_output=True)
            ref.append((time.perf_counter() - t) * 1000)
        size = os.path.getsize(big40) / 1e6
        row(f"Start-up to the orders list ({size:.0f} MB catalogue over HTTP)", median(ours), median(ref),
            "curl + sqlite3 opening it", "≤ 1.2×", at_most=1.2)
    finally:
        server.terminate()
        server.wait()


def bench_workbook(runs, tmp):
    """Both sides in-process: the client times OrderForm::write, the reference times building and
    closing the python3-xlsxwriter workbook; neither counts process start, imports or making the
    order's lines. The 1 000-line files of both are compared cell by cell once (openpyxl)."""
    out = os.path.join(tmp, "workbook")
    os.makedirs(out, exist_ok=True)
    for n in (1000, 10000):
        ours = {"dialog": [], "dispatch": []}
        ref = {"dialog": [], "dispatch": []}
        for _ in range(runs):
            for r in run_client("workbook", str(n), out):
                ours[r["name"].split("-")[1]].append(r["ms"])
            res = subprocess.run([PY, os.path.join(ROOT, "bench", "xlsx_reference.py"), str(n), out], check=True,
                                 capture_output=True, text=True).stdout
            for line in res.splitlines():
                r = json.loads(line)
                ref[r["name"].split("-")[1]].append(r["ms"])
        if n == 1000:
            same_workbooks(out, n)
        for variant, what in (("dialog", "printed from the order dialog"), ("dispatch", "written for sending")):
            lines = f"{n:,}".replace(",", " ")
            row(f"Order form, {lines} lines, {what}", median(ours[variant]), median(ref[variant]),
                "python3-xlsxwriter, same workbook", "≥ 3× faster", faster=3)


def same_workbooks(out, n):
    dump = os.path.join(ROOT, "tests", "support", "xlsx_dump.py")
    for variant in ("dialog", "dispatch"):
        a = subprocess.run([PY, dump, os.path.join(out, f"client-{variant}-{n}.xlsx")], check=True,
                           capture_output=True).stdout
        b = subprocess.run([PY, dump, os.path.join(out, f"reference-{variant}-{n}.xlsx")], check=True,
                           capture_output=True).stdout
        if a != b:
            raise SystemExit(f"the reference workbook ({variant}) differs from the client's: fix xlsx_reference.py")


def bench_picker(big, runs, tmp):
    """The picker on the large catalogue as the start-up leaves it (cleaned up, indexes built). The client
    side is the real picker in a process of its own, timed inside it; the reference is the sqlite3
    shell on the same file running the statements the picker runs, all folder rows and as many
    list rows as the picker had fetched when its first screen was painted (the query model
    fetches in blocks), output to /dev/null. Client and shell take turns, run by run."""
    db = os.path.join(tmp, "picker.sqlite")
    shutil.copyfile(big, db)
    run_client("prepare", db)

    def statements(*what):
        return subprocess.run([BENCH, "statements", *what], env=ENV, capture_output=True, text=True,
                              check=True).stdout

    def limited(sql, n):
        # one statement a line; the last one, the list, fetches what the picker had fetched
        lines = [line for line in sql.splitlines() if line.strip()]
        lines[-1] = lines[-1].rstrip().rstrip(";") + f" LIMIT {max(n, 1)};"
        return ".output /dev/null\n" + "\n".join(lines) + "\n"

    opening = statements("picker")
    search = {}
    ours, shell, fetched, rss = {}, {}, {}, []
    for _ in range(runs):
        for r in run_client("picker", db, TYPED):
            if r["name"] == "picker-rss":
                rss.append(r["kb"])
                continue
            key = "" if r["name"] == "picker-open" else r["text"]
            if key and key not in search:
                search[key] = statements("search", key)
            ours.setdefault(key, []).append(r["ms"])
            fetched[key] = r["rows"]
            sql = limited(search[key] if key else opening, r["rows"])
            shell.setdefault(key, []).append(shell_time(db, sql))
    for key in ours:
        if key:
            op = f"Picker search, keystroke \"{key}\": first screen shown ({fetched[key]} rows fetched)"
        else:
            op = f"Picker opening: folder tree built, first list shown ({fetched[key]} rows fetched)"
        row(op, median(ours[key]), median(shell[key]), "sqlite3 shell, same statements", "≤ 1.3×", at_most=1.3)
    memory_row("Peak memory (VmHWM) with the large catalogue open in the picker and searched", median(rss), 150)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--skip-literal", action="store_true", help="skip the minutes-long literal clean-up")
    ap.add_argument("--only", default="", help="comma-separated subset: cleanup,picker,workbook,startup,paste")
    a = ap.parse_args()
    big = lambda: catalogue("catalogue-200k.sqlite", 200000, 5000, 3000)  # noqa: E731 (made on first use)
    big40 = lambda: catalogue("catalogue-40mb.sqlite", 280000, 7000, 3000)  # noqa: E731
    with tempfile.TemporaryDirectory() as tmp:
        only = set(filter(None, a.only.split(",")))
        for name, fn in [("cleanup", lambda: bench_cleanup(big(), a.runs, not a.skip_literal, tmp)),
                         ("picker", lambda: bench_picker(big(), a.runs, tmp)),
                         ("workbook", lambda: bench_workbook(a.runs, tmp)),
                         ("startup", lambda: bench_startup(big40(), a.runs, tmp)),
                         ("paste", lambda: bench_paste(big(), a.runs, tmp))]:
            if only and name not in only:
                continue
            print(f"{name} ...", file=sys.stderr)
            fn()
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    print(f"Machine: {platform.node()}, {cpu}, {os.cpu_count()} cores, "
          f"{os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES') / 2**30:.0f} GiB, {platform.platform()}")
    print()
    print("| operation | this client | reference | ratio | goal | met |")
    print("|---|---|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")


if __name__ == "__main__":
    main()
