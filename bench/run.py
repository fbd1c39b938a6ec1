#!/usr/bin/env python3
"""Runs the client's benchmarks and prints one table: operation, this client, reference, ratio
(client / reference), goal, met. Usage (after scripts/build.sh):

    /usr/bin/python3 bench/run.py [--build build] [--json FILE] [--runs 5] [--skip-literal]
                                  [--only cleanup,startup,download,picker,dialog,paste,workbook]

Each measurement is the median of several runs. Both sides of a row do the same work, timed the
same way; the client side is the client's real code driven by BUILD/bench/client-bench:
- GUI operations: from the start of the work (window constructed, key sent, value edited) to the
  end of the first paint that shows its result, against a minimal Qt program (a QTableView over a
  QSqlQueryModel of the same rows, a QTreeView of the same folders) timed the same way;
- statements: every SQLite statement the client runs is recorded as it runs (client-bench
  forwards the library's entry points) and the reference runs exactly those statements, with the
  same bound values, fetching the same rows, timed in-process through the SQLite C API (the
  median of enough repetitions), or through the sqlite3 shell where a whole process is compared;
- whole processes: from the moment this script starts them.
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "scripts"))
from settings_ini import ini_value  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PY = "/usr/bin/python3"
TYPED = "колодкщ"  # typed into the picker's search field: the last key matches nothing
# typed with the US layout: as typed it matches nothing from its second key on; the picker finds «колодки»
OTHER_LAYOUT = "rjkjlrb"
ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
# name: (products, folders, products in no folder)
CATALOGUES = {"50k": (50000, 1250, 3000), "200k": (200000, 5000, 3000), "1m": (1000000, 10000, 3000),
              "1400k": (1400000, 10000, 3000)}
BENCH = DATA = None
rows = []
log = lambda *a: print(*a, file=sys.stderr, flush=True)  # noqa: E731


# --- helpers -----------------------------------------------------------------------------------

def parse(out):
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def run_client(*args, timeout=900):
    p = subprocess.run([BENCH, *args], env=ENV, capture_output=True, text=True, timeout=timeout)
    if p.returncode != 0:
        raise SystemExit(f"client-bench {args[0]} failed ({p.returncode}): {p.stderr.strip()[-2000:]}")
    return parse(p.stdout)


def by_name(results, name):
    return [r for r in results if r["name"] == name]


def launched_client(*args):
    """Starts client-bench with the moment of its start (ms since the epoch) as an argument."""
    args = list(args)
    args[args.index("LAUNCHED")] = str(int(time.time() * 1000))
    return run_client(*args)


def run_rss(cmd, env=None):
    """Runs a command and returns (stdout, peak RSS in KiB) from the kernel's accounting."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        pid = os.fork()
        if pid == 0:
            os.dup2(out.fileno(), 1)
            os.dup2(err.fileno(), 2)
            try:
                os.execvpe(cmd[0], cmd, env or os.environ)
            finally:
                os._exit(127)
        _, status, usage = os.wait4(pid, 0)
        out.seek(0)
        err.seek(0)
        if os.waitstatus_to_exitcode(status) != 0:
            raise SystemExit(f"{cmd[0]} failed: {err.read().decode(errors='replace')[-2000:]}")
        return out.read().decode(), usage.ru_maxrss


def catalogue(name):
    products, folders, loose = CATALOGUES[name]
    os.makedirs(DATA, exist_ok=True)
    path = os.path.join(DATA, f"catalogue-{name}.sqlite")
    if not os.path.exists(path):
        log(f"  generating the {name} catalogue once ...")
        subprocess.run([PY, os.path.join(ROOT, "scripts", "make_catalogue.py"), path + ".new", "--products",
                        str(products), "--folders", str(folders), "--loose", str(loose), "--seed", "1"], check=True)
        os.rename(path + ".new", path)
    return path


def orders_file(name, big=""):
    path = os.path.join(DATA, f"orders-{name}.sqlite")
    if not os.path.exists(path):
        os.makedirs(DATA, exist_ok=True)
        subprocess.run([PY, os.path.join(ROOT, "bench", "make_orders.py"), path + ".new", "--orders", "5000",
                        "--lines", "20", "--big", big, "--seed", "1"], check=True)
        os.rename(path + ".new", path)
    return path


def copy(src, dst):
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


class HttpServer:
    """Python's http.server on loopback serving ROOT/uploads/opt/db.sqlite; its log kept."""

    def __init__(self, tmp, name, catalogue_file):
        self.root = os.path.join(tmp, "www-" + name)
        os.makedirs(os.path.join(self.root, "uploads", "opt"), exist_ok=True)
        target = os.path.join(self.root, "uploads", "opt", "db.sqlite")
        if os.path.exists(target):
            os.remove(target)
        os.link(catalogue_file, target) if same_fs(catalogue_file, self.root) else shutil.copyfile(catalogue_file, target)
        self.port = free_port()
        self.log = os.path.join(tmp, f"http-{name}.log")
        self.proc = subprocess.Popen([PY, "-m", "http.server", str(self.port), "--bind", "127.0.0.1", "--directory",
                                      self.root], stdout=subprocess.DEVNULL, stderr=open(self.log, "w"))
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                break
            except OSError:
                time.sleep(0.05)
        self.host = f"127.0.0.1:{self.port}"
        self.url = f"http://{self.host}/uploads/opt/db.sqlite"

    def log_lines(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def same_fs(a, b):
    return os.stat(a).st_dev == os.stat(b).st_dev


def app_dir(tmp, name, orders):
    """A fresh application folder: the partner's details and the orders file, no catalogue."""
    d = os.path.join(tmp, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(os.path.join(d, "tmp"))
    copy(orders, os.path.join(d, "dbuser.sqlite"))
    with open(os.path.join(d, "config.ini"), "w", encoding="ascii") as f:
        f.write("[PartnerInfo]\n")
        for key, value in PARTNER.items():
            f.write(f"{key}={ini_value(value)}\n")
    return d


PARTNER = {"company": "ООО «Автомир»", "last_name": "Смирнов", "first_name": "Алексей",
           "middle_name": "Викторович", "zip": "603000", "city": "Нижний Новгород",
           "address": "ул. Большая Покровская, д. 12", "phone": "+7 831 555-12-34",
           "email": "zakaz@avtomir.example"}



# --- the table ---------------------------------------------------------------------------------

def fmt(value, unit):
    if value is None:
        return "—"
    if unit == "MB":
        return f"{value:.0f} MB"
    if value >= 1000:
        return f"{value:,.0f} ms".replace(",", " ")
    return f"{value:.1f} ms" if value >= 10 else f"{value:.2f} ms"


def row(operation, client, reference=None, reference_what="", goal="", at_most=None, faster=None,
        limit=None, met=None, unit="ms"):
    """One line of the table. ratio = client / reference. The goal is `at_most` (the ratio no
    higher), `faster` (reference / client at least that), `limit` (the client's value below it;
    combined with at_most both must hold) or an explicit `met`."""
    ratio = client / reference if reference else None
    if met is None:
        checks = []
        if at_most is not None:
            checks.append(ratio is not None and ratio <= at_most)
        if faster is not None:
            checks.append(client > 0 and reference / client >= faster)
        if limit is not None:
            checks.append(client < limit if unit == "MB" else client <= limit)
        met = all(checks) if checks else None
    r = {"operation": operation, "client": round(client, 3) if client is not None else None,
         "reference": round(reference, 3) if reference is not None else None,
         "ratio": round(ratio, 4) if ratio is not None else None, "goal": goal, "met": met, "unit": unit,
         "reference_is": reference_what}
    rows.append(r)
    shown = "—" if ratio is None else (f"{ratio:.2f}" if ratio >= 0.1 else f"{ratio:.2g}")
    if faster is not None and client:
        shown += f" ({reference / client:,.1f}× faster)".replace(",", " ")
    r["_cells"] = (operation, fmt(client, unit),
                   fmt(reference, unit) + (f" ({reference_what})" if reference_what else "") if reference is not None
                   else (reference_what or "—"), shown, goal,
                   "—" if met is None else ("yes" if met else "**no**"))
    log(f"  {operation}: client {fmt(client, unit)}, reference {fmt(reference, unit)}, ratio {shown}, "
        f"goal {goal}: {'—' if met is None else 'met' if met else 'MISSED'}")


# --- benchmarks --------------------------------------------------------------------------------

def bench_cleanup(runs, literal, tmp):
    """The client's clean-up on a fresh copy of the 200 000-product catalogue, in-process; the
    reference runs the statements recorded from the client, in-process through the C API, on
    another fresh copy. The classic single statement once."""
    big = catalogue("200k")
    ours, ref = [], []
    for _ in range(runs):
        work = copy(big, os.path.join(tmp, "cleanup.sqlite"))
        r = run_client("cleanup", work)[0]
        ours.append(r["ms"])
        trace = os.path.join(tmp, "cleanup-trace.json")
        with open(trace, "w") as f:
            json.dump(r["trace"], f)
        copy(big, work)
        ref.append(run_client("replay", trace, "once")[0]["ms"])
    row("Clean-up of empty folders, 200 000 products", median(ours), median(ref),
        "the same statements, in-process", "≤ 1.2×", at_most=1.2)
    if literal:
        lit = run_client("cleanup", copy(big, os.path.join(tmp, "cleanup.sqlite")), "literal")[0]["ms"]
        row("Clean-up of empty folders, 200 000 products", median(ours), lit,
            "the classic single statement, 1 run", "≥ 100× faster", faster=100)


def shell_script(trace):
    """The recorded statements as an sqlite3 shell script (bound values written in)."""
    lines = [".bail on", ".output /dev/null"]
    for e in trace:
        sql = (e["expanded"] or e["sql"]).strip().rstrip(";")
        lines.append(sql + ";")
    return "\n".join(lines) + "\n"


def bench_startup(runs, tmp, state):
    """The client started in a fresh application folder (5 000 orders, 100 000 lines) against a
    loopback HTTP server holding the 200 000-product catalogue."""
    cat = catalogue("200k")
    orders = orders_file("5000")
    server = HttpServer(tmp, "startup", cat)
    try:
        paint, paint_ref, ready, ready_ref = [], [], [], []
        statement = None
        script = None
        for i in range(runs):
            d = app_dir(tmp, "app-paint", orders)
            r = by_name(launched_client("startup", d, server.host, "LAUNCHED", "paint"), "startup-paint")[0]
            paint.append(r["ms"])
            statement = r.get("statement") or statement
            if not statement:
                raise SystemExit("the client's orders list statement is unknown")
            ref_db = copy(orders, os.path.join(tmp, "ref-orders.sqlite"))
            paint_ref.append(launched_client("ref-orders", ref_db, "LAUNCHED", statement)[0]["ms"])

            d = app_dir(tmp, "app-ready", orders)
            r = by_name(launched_client("startup", d, server.host, "LAUNCHED", "ready"), "startup-ready")[0]
            ready.append(r["ms"])
            script = shell_script(r["trace"])
            state["prepared-200k"] = os.path.join(d, "db.sqlite")
            # curl fetching the same file from the same server, then the sqlite3 shell running the
            # statements the client ran on it (check, clean-up, indexes).
            target = os.path.join(tmp, "curl.sqlite")
            if os.path.exists(target):
                os.remove(target)
            t = time.perf_counter()
            subprocess.run(["curl", "-sf", "-o", target, server.url], check=True)
            subprocess.run(["sqlite3", target], input=script, text=True, check=True, capture_output=True)
            ready_ref.append((time.perf_counter() - t) * 1000)
        with open(os.path.join(tmp, "startup-statements.sql"), "w") as f:
            f.write(script)
        size = os.path.getsize(cat) / 1e6
        row("Start-up: orders list (5 000 orders, 100 000 lines) first painted", median(paint), median(paint_ref),
            "minimal Qt program, same statement", "≤ 1.5×", at_most=1.5)
        row(f"Start-up: catalogue ({size:.0f} MB, 200 000 products) downloaded, checked, cleaned up, indexed",
            median(ready), median(ready_ref), f"curl + sqlite3 shell, same {script.count(';')} statements",
            "≤ 1.2×", at_most=1.2)

        # Started again on the same folder, the catalogue on the server unchanged.
        d = state["prepared-200k"].rsplit("/", 1)[0]
        before = len(server.log_lines())
        second = []
        for _ in range(runs):
            mark = len(server.log_lines())
            second.append(by_name(launched_client("startup", d, server.host, "LAUNCHED", "ready"),
                                  "startup-ready")[0]["ms"])
        answers = [re.search(r'" (\d{3}) ', line) for line in server.log_lines()[before:]]
        codes = [m.group(1) for m in answers if m]
        curl = []
        for _ in range(runs):
            t = time.perf_counter()
            subprocess.run(["curl", "-sf", "-o", "/dev/null", "-z", target, server.url], check=True)
            curl.append((time.perf_counter() - t) * 1000)
        ok = bool(codes) and all(c == "304" for c in codes)
        row("Start-up again, the catalogue unchanged on the server: usable in the picker", median(second),
            median(curl), f"curl, conditional GET; the server answered the client {', '.join(sorted(set(codes))) or '—'}",
            "304, nothing transferred", met=ok)
    finally:
        server.stop()


def bench_download(runs, tmp):
    """Peak resident memory of the client's catalogue download of a 200 MB file (the process's
    whole peak, Qt included), against curl fetching the same file."""
    cat = catalogue("1400k")
    server = HttpServer(tmp, "download", cat)
    try:
        ours, theirs = [], []
        for _ in range(min(runs, 3)):
            out = os.path.join(tmp, "download.sqlite")
            _, kb = run_rss([BENCH, "download", server.url, out], env=ENV)
            ours.append(kb)
            os.remove(out)
            _, kb = run_rss(["curl", "-sf", "-o", out, server.url])
            theirs.append(kb)
            os.remove(out)
        size = os.path.getsize(cat) / 1e6
        row(f"Catalogue download ({size:.0f} MB): peak memory of the process", median(ours) / 1024,
            median(theirs) / 1024, "curl", "< 80 MB", limit=80, unit="MB")
    finally:
        server.stop()


def bench_gap_while_preparing(tmp, state):
    """The client started against the 1 000 000-product catalogue; a new order and «Подбор» are
    opened as soon as the window lets the partner, while the catalogue is being prepared."""
    cat = catalogue("1m")
    server = HttpServer(tmp, "gap", cat)
    try:
        d = app_dir(tmp, "app-1m", orders_file("5000"))
        r = by_name(launched_client("startup", d, server.host, "LAUNCHED", "gap"), "startup-gap")[0]
        state["prepared-1m"] = os.path.join(d, "db.sqlite")
        row("Start-up with 1 000 000 products: longest hold of the window while the catalogue is prepared "
            "(a new order and its picker opened meanwhile)", r["ms"], None,
            f"products on screen {r['until_shown_ms']:,.0f} ms after the order was opened".replace(",", " "),
            "< 50 ms", limit=50)
    finally:
        server.stop()


def prepared(name, tmp, state):
    key = f"prepared-{name}"
    if key not in state:
        log(f"  preparing the {name} catalogue with the client's own preparation ...")
        path = copy(catalogue(name), os.path.join(tmp, f"prepared-{name}.sqlite"))
        run_client("prepare", path)
        state[key] = path
    return state[key]


def bench_picker(runs, tmp, state):
    """The picker on catalogues as the start-up leaves them (cleaned up, indexed), each in a process
    of its own: opening, then TYPED key by key; against the minimal Qt program and the recorded
    statements. Client and reference take turns, run by run."""
    for name, label in (("50k", "50 000"), ("200k", "200 000"), ("1m", "1 000 000")):
        db = prepared(name, tmp, state)
        opening, ref_opening, keys, refs, fetched, gaps, rss, cpu = [], [], {}, {}, {}, [], [], {}
        for _ in range(runs):
            res = run_client("picker", db, TYPED)
            opening.append(by_name(res, "picker-open")[0]["ms"])
            fetched[""] = by_name(res, "picker-open")[0]["rows"]
            for k in by_name(res, "picker-key"):
                keys.setdefault(k["text"], []).append(k["ms"])
                refs.setdefault(k["text"], []).append(k["ref_ms"])
                cpu.setdefault(k["text"], []).append(k["cpu_ms"])
                fetched[k["text"]] = k["rows"]
            gaps.append(by_name(res, "picker-typing-gap")[0]["ms"])
            rss.append(by_name(res, "picker-rss")[0]["kb"])
            ref_opening.append(run_client("ref-picker", db)[0]["ms"])
        row(f"Picker opening, {label} products: folder tree and first list painted", median(opening),
            median(ref_opening), "minimal Qt program, same statements", "≤ 1.3×", at_most=1.3)
        if name == "1m":
            for text in keys:
                long = len(text) >= 3
                row(f"Picker, 1 000 000 products, key \"{text}\": first screen painted",
                    median(keys[text]), median(refs[text]),
                    f"its statements, in-process; {fetched[text]} rows; the key's processor time "
                    f"{median(cpu[text]):.1f} ms",
                    "≤ 1.3×" + (", ≤ 16 ms" if long else ""), at_most=1.3, limit=16 if long else None)
            row(f"Picker, 1 000 000 products: longest hold of the window while \"{TYPED}\" is typed at 20 keys/s",
                median(gaps), None, "", "< 50 ms", limit=50)
            row("Picker, 1 000 000 products: peak memory of the process", median(rss) / 1024, None, "", "< 150 MB",
                limit=150, unit="MB")
            other, other_ref, other_cpu, other_rows = [], [], [], 0
            for _ in range(runs):
                last = by_name(run_client("picker", db, OTHER_LAYOUT), "picker-key")[-1]
                other.append(last["ms"])
                other_ref.append(last["ref_ms"])
                other_cpu.append(last["cpu_ms"])
                other_rows = last["rows"]
            row(f"Picker, 1 000 000 products, key \"{OTHER_LAYOUT}\" (found as «колодки», the other keyboard layout): "
                "first screen painted", median(other), median(other_ref),
                f"its statements, in-process; {other_rows} rows; the key's processor time "
                f"{median(other_cpu):.1f} ms", "≤ 16 ms", limit=16)
        else:
            worst = max(keys, key=lambda t: median(keys[t]) / median(refs[t]))
            row(f"Picker, {label} products, slowest key for its statements (\"{worst}\")", median(keys[worst]),
                median(refs[worst]), "its statements, in-process", "≤ 1.3×", at_most=1.3)


def bench_dialog(runs, tmp):
    """The order dialog on an orders file of 5 000 orders plus one order of each size."""
    orders = orders_file("dialog", "2000,8000")
    for number, lines in ((5001, 2000), (5002, 8000)):
        label = f"{lines:,}".replace(",", " ")
        opened, edited, saved, ref_open, ref_save = [], [], [], [], []
        for _ in range(runs):
            work = copy(orders, os.path.join(tmp, "dialog.sqlite"))
            res = run_client("dialog", work, str(number))
            opened.append(by_name(res, "dialog-open")[0]["ms"])
            edited.append(by_name(res, "dialog-edit")[0]["ms"])
            save = by_name(res, "dialog-save")[0]
            saved.append(save["ms"])
            work = copy(orders, os.path.join(tmp, "dialog.sqlite"))
            ref_open.append(run_client("ref-lines", work, str(number))[0]["ms"])
            sql = f"UPDATE orders_t SET kolvo = kolvo + %REP%, summa = (kolvo + %REP%) * cena WHERE id = {save['line']}"
            ref_save.append(run_client("sql-time", work, "15", sql)[0]["ms"])
        row(f"Order dialog, {label} lines: opened until the lines are painted", median(opened), median(ref_open),
            "minimal Qt program, same rows", "≤ 1.5×", at_most=1.5)
        row(f"Order dialog, {label} lines: one quantity edited until repainted", median(edited), None, "",
            "≤ 16 ms", limit=16)
        row(f"Order dialog, {label} lines: «Сохранить» after that edit", median(saved), median(ref_save),
            "one UPDATE, in-process", "≤ 2×", at_most=2)


def bench_paste(runs, tmp, state):
    """1 000 rows (code, quantity; one in ten repeats a code) pasted into the order dialog, from the
    paste to the lines painted, into a new order and into one of 2 000 lines: the cost must not grow
    with the order. The catalogue as the start-up leaves it (cleaned up, indexes built)."""
    db = prepared("200k", tmp, state)
    times = {}
    for _ in range(runs):
        for r in run_client("paste", db, "1000", "2000"):
            times.setdefault(r["existing"], []).append(r["ms"])
    for existing, ms in sorted(times.items()):
        into = "a new order" if existing == 0 else f"an order of {existing:,} lines".replace(",", " ")
        row(f"Paste of 1 000 rows into {into} (200 000 products)", median(ms), None, "", "< 300 ms", limit=300)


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


def main():
    global BENCH, DATA
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build", help="the build folder (default: build)")
    ap.add_argument("--json", help="also write the table as a JSON list of rows to this file")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--skip-literal", action="store_true", help="skip the minutes-long classic clean-up")
    ap.add_argument("--only", default="", help="comma-separated subset: cleanup,startup,download,picker,dialog,paste,workbook")
    a = ap.parse_args()
    build = a.build if os.path.isabs(a.build) else os.path.join(ROOT, a.build)
    BENCH = os.path.join(build, "bench", "client-bench")
    DATA = os.path.join(build, "bench-data")
    if not os.access(BENCH, os.X_OK):
        raise SystemExit(f"{BENCH} is missing: build the client first (scripts/build.sh)")
    only = set(filter(None, a.only.split(",")))
    state = {}
    started = time.time()
    with tempfile.TemporaryDirectory(prefix="client-bench-") as tmp:
        for name, fn in [("cleanup", lambda: bench_cleanup(a.runs, not a.skip_literal, tmp)),
                         ("startup", lambda: bench_startup(a.runs, tmp, state)),
                         ("download", lambda: bench_download(a.runs, tmp)),
                         ("startup", lambda: bench_gap_while_preparing(tmp, state)),
                         ("picker", lambda: bench_picker(a.runs, tmp, state)),
                         ("dialog", lambda: bench_dialog(a.runs, tmp)),
                         ("paste", lambda: bench_paste(a.runs, tmp, state)),
                         ("workbook", lambda: bench_workbook(a.runs, tmp))]:
            if only and name not in only:
                continue
            log(f"{name} ... ({time.time() - started:.0f} s)")
            fn()
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")), "?")
    print(f"Machine: {platform.node()}, {cpu}, {os.cpu_count()} cores, "
          f"{os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES') / 2**30:.0f} GiB, {platform.platform()}; "
          f"{a.runs} runs per measurement, medians; {time.time() - started:.0f} s")
    print()
    print("| operation | this client | reference | ratio | goal | met |")
    print("|---|---|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r["_cells"]) + " |")
    if a.json:
        with open(a.json, "w") as f:
            json.dump([{k: v for k, v in r.items() if not k.startswith("_")} for r in rows], f, ensure_ascii=False,
                      indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
