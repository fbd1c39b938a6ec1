#!/usr/bin/python3
"""Dumps the first sheet of an .xlsx workbook as JSON for the tests.

Cells that hold a value or carry a style: value, type, font, alignment, borders and number
format; merged ranges; column widths; row heights; page setup.
Usage: xlsx_dump.py FILE.xlsx
"""
import json
import sys

import openpyxl


def color(c):
    if c is None or c.type != "rgb":
        return None
    return c.rgb


def side(s):
    return s.style if s is not None else None


def main():
    wb = openpyxl.load_workbook(sys.argv[1])
    ws = wb.worksheets[0]
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None and not c.has_style:
                continue
            cells[c.coordinate] = {
                "value": c.value,
                "type": c.data_type,
                "font": {"name": c.font.name, "size": c.font.sz, "bold": bool(c.font.b),
                         "color": color(c.font.color)},
                "h": c.alignment.horizontal,
                "v": c.alignment.vertical,
                "wrap": bool(c.alignment.wrap_text),
                "border": {"left": side(c.border.left), "right": side(c.border.right),
                           "top": side(c.border.top), "bottom": side(c.border.bottom)},
                "numfmt": c.number_format,
            }
    cols = {}
    for letter, dim in ws.column_dimensions.items():
        # openpyxl groups equal neighbouring columns under the first letter
        first, last = dim.min or 0, dim.max or 0
        for i in range(first, last + 1):
            cols[openpyxl.utils.get_column_letter(i)] = {"width": dim.width, "hidden": bool(dim.hidden)}
    rows = {str(i): dim.ht for i, dim in ws.row_dimensions.items() if dim.ht is not None}
    ps = ws.page_setup
    page = {
        "paperSize": int(ps.paperSize) if ps.paperSize is not None else None,
        "orientation": ps.orientation,
        # an absent fitToWidth / fitToHeight means 1 page
        "fitToWidth": int(ps.fitToWidth) if ps.fitToWidth is not None else 1,
        "fitToHeight": int(ps.fitToHeight) if ps.fitToHeight is not None else 1,
        "fitToPage": bool(ws.sheet_properties.pageSetUpPr is not None
                          and ws.sheet_properties.pageSetUpPr.fitToPage),
        # rows printed on every page, e.g. "$13:$13"
        "titleRows": ws.print_title_rows,
    }
    json.dump({"sheets": len(wb.worksheets), "cells": cells,
               "merges": sorted(str(r) for r in ws.merged_cells.ranges),
               "cols": cols, "rows": rows, "page": page},
              sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
