#!/usr/bin/env python3
"""Builds the set of hostile import files and reads each with the client's import, one process per
file, printing the time of the reading, the processor time and peak memory of the whole process
(its start included) and the reason given. Usage (after
scripts/build.sh):

    /usr/bin/python3 bench/import_bombs.py [--build build] [--keep DIR] [--order-form]

The files compress to a few megabytes at most; they are written into a scratch folder (or DIR).
With --order-form the client's own order form of 100 000 lines is written and read as well: it
must load, within the same budget.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
MB = 1024 * 1024

RELS = ('<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        'officeDocument" Target="xl/workbook.xml"/></Relationships>')
WORKBOOK = ('<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>'
            '<sheet name="Лист1" sheetId="1" r:id="rId1"/></sheets></workbook>')
WORKBOOK_RELS = ('<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
                 'worksheet" Target="worksheets/sheet1.xml"/>'
                 '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
                 'sharedStrings" Target="sharedStrings.xml"/></Relationships>')
SHEET_HEAD = '<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
SHEET_TAIL = '</sheetData></worksheet>'


def write_xlsx(path, sheet_pieces, strings_pieces=None):
    """A workbook whose sheet (and shared strings) are written piece by piece from generators."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("_rels/.rels", RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
        for name, pieces in (("xl/sharedStrings.xml", strings_pieces), ("xl/worksheets/sheet1.xml", sheet_pieces)):
            if pieces is None:
                continue
            with z.open(name, "w", force_zip64=True) as f:
                for piece in pieces:
                    f.write(piece.encode() if isinstance(piece, str) else piece)


def understate(path, part, size=1000):
    """Rewrites the central directory so that `part` claims `size` bytes: the reader may not trust
    the sizes an archive declares, only what it inflates."""
    import struct
    data = bytearray(open(path, "rb").read())
    name = part.encode()
    at = data.find(b"PK\x01\x02" + b"", 0)
    while at >= 0:
        n, m, k = struct.unpack_from("<HHH", data, at + 28)
        if data[at + 46:at + 46 + n] == name:
            if struct.unpack_from("<I", data, at + 24)[0] == 0xFFFFFFFF:
                # the real size is in the zip64 extra field
                extra = at + 46 + n
                end = extra + m
                while extra < end:
                    tag, length = struct.unpack_from("<HH", data, extra)
                    if tag == 1:
                        struct.pack_into("<Q", data, extra + 4, size)
                    extra += 4 + length
            else:
                struct.pack_into("<I", data, at + 24, size)
        at = data.find(b"PK\x01\x02", at + 4)
    open(path, "wb").write(bytes(data))


def cell_bomb(path):
    def sheet():
        yield SHEET_HEAD + '<row r="1"><c r="A1" t="inlineStr"><is><t>'
        block = b"A" * MB
        for _ in range(250):
            yield block
        yield '</t></is></c></row>' + SHEET_TAIL
    write_xlsx(path, sheet())


def strings_bomb(path):
    def strings():
        yield '<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
        block = "".join(f"<si><t>Строка {i:06d}</t></si>" for i in range(4096)).encode()
        for _ in range(250 * MB // len(block)):
            yield block
        yield "</sst>"
    def sheet():
        yield SHEET_HEAD + '<row r="1"><c r="A1" t="s"><v>0</v></c></row>' + SHEET_TAIL
    write_xlsx(path, sheet(), strings())


def many_rows(path):
    def sheet():
        yield SHEET_HEAD
        for start in range(1, 1048577, 4096):
            yield "".join(f'<row r="{n}"><c r="A{n}"><v>{n}</v></c><c r="B{n}"><v>1</v></c></row>'
                          for n in range(start, min(start + 4096, 1048577)))
        yield SHEET_TAIL
    write_xlsx(path, sheet())


def limit_plus_one(path):
    """Exactly 100 001 rows with a value: one past the limit."""
    def sheet():
        yield SHEET_HEAD
        for start in range(1, 100002, 4096):
            yield "".join(f'<row r="{n}"><c r="A{n}"><v>{n}</v></c><c r="B{n}"><v>1</v></c></row>'
                          for n in range(start, min(start + 4096, 100002)))
        yield SHEET_TAIL
    write_xlsx(path, sheet())


def csv_rows(path):
    line = "{:010d};Фильтр масляный ВАЗ-21100;1\r\n"  # 60 bytes a line
    with open(path, "w", encoding="utf-8", newline="") as f:
        for i in range(1000000):
            f.write(line.format(i))


def csv_breaks(path):
    with open(path, "wb") as f:
        f.write(b"\n" * (60 * 1000 * 1000))


def rows_undeclared(path):
    many_rows(path)
    understate(path, "xl/worksheets/sheet1.xml")


def strings_undeclared(path):
    """The shared strings claim little, and the sheet names the last of them."""
    def strings():
        yield '<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
        block = "".join(f"<si><t>Строка {i:06d}</t></si>" for i in range(4096)).encode()
        for _ in range(250 * MB // len(block)):
            yield block
        yield "</sst>"
    def sheet():
        yield SHEET_HEAD + '<row r="1"><c r="A1" t="s"><v>99999999</v></c></row>' + SHEET_TAIL
    write_xlsx(path, sheet(), strings())
    understate(path, "xl/sharedStrings.xml")


def cell_undeclared(path):
    cell_bomb(path)
    understate(path, "xl/worksheets/sheet1.xml")


BOMBS = [("cell-250mb.xlsx", cell_bomb), ("shared-strings-250mb.xlsx", strings_bomb),
         ("rows-1048576.xlsx", many_rows), ("rows-100001.xlsx", limit_plus_one),
         ("rows-1000000.csv", csv_rows), ("line-breaks-60mb.csv", csv_breaks),
         # the same bombs with sizes understated in the archive's directory: counted as inflated
         ("cell-250mb-undeclared.xlsx", cell_undeclared),
         ("shared-strings-250mb-undeclared.xlsx", strings_undeclared),
         ("rows-1048576-undeclared.xlsx", rows_undeclared)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--keep")
    ap.add_argument("--order-form", action="store_true")
    a = ap.parse_args()
    bench = os.path.join(a.build, "bench", "client-bench")
    tmp = None if a.keep else tempfile.TemporaryDirectory()
    out = a.keep or tmp.name
    os.makedirs(out, exist_ok=True)
    files = []
    for name, make in BOMBS:
        path = os.path.join(out, name)
        if not os.path.exists(path):
            make(path)
        files.append(path)
    if a.order_form:
        subprocess.run([bench, "workbook", "100000", out], env=ENV, check=True, capture_output=True)
        files.append(os.path.join(out, "client-dialog-100000.xlsx"))
    print(f"{'file':38} {'size':>9} {'ms':>7} {'cpu ms':>7} {'peak MB':>8}  outcome")
    for path in files:
        p = subprocess.run([bench, "import", path], env=ENV, capture_output=True, text=True, timeout=600)
        r = [json.loads(l) for l in p.stdout.splitlines() if l.startswith("{")]
        if p.returncode != 0 or not r:
            print(f"{os.path.basename(path):38} failed ({p.returncode}): {p.stderr[-500:]}")
            continue
        r = r[0]
        outcome = f"{r['rows']} rows" if r["ok"] else r["why"].replace(path, "FILE")
        print(f"{os.path.basename(path):38} {os.path.getsize(path) / MB:8.1f}M {r['ms']:7.0f} {r['cpu_ms']:7.0f} "
              f"{r['peak_mb']:8.0f}  {outcome}")


if __name__ == "__main__":
    sys.exit(main())
