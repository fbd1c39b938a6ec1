#!/usr/bin/python3
"""Reference for the order form benchmark: Debian's python3-xlsxwriter writing the same workbook as
the client's order form (same cells, merges, formats, widths, heights and page setup), for an
order of N lines made by the same formulas as `client-bench workbook`.

Usage: xlsx_reference.py N DIR

DIR holds the config.ini that `client-bench workbook N DIR` wrote. Timed in-process, like the
client side: reading config.ini, building the sheet and writing the file; the interpreter's
start, the import of xlsxwriter and making the lines are outside the timing. Prints one JSON line
per variant (dialog, dispatch).
"""
import json
import re
from decimal import ROUND_HALF_UP, Decimal
import sys
import time

import xlsxwriter

NAMES = ["Колодки тормозные", "Диск тормозной", "Амортизатор", "Фильтр масляный", "Ремень ГРМ",
         "Подшипник ступицы", "Свеча зажигания"]
PARTNER = [(2, "Организация:", "company"), (3, "Фамилия:", "last_name"), (4, "Имя:", "first_name"),
           (5, "Отчество:", "middle_name"), (6, "Индекс:", "zip"), (7, "Город:", "city"),
           (8, "Адрес:", "address"), (9, "Телефон:", "phone"), (10, "e-mail:", "email")]


def lines(n):
    out = []
    for i in range(n):
        quantity = float(i % 7 + 1)
        price = 100 + (i * 37) % 5000 + 0.5
        out.append((f"A{100000 + i}", f"{NAMES[i % 7]} ВАЗ 2110 арт. {i}", quantity, price, quantity * price))
    return out


def read_partner(path):
    """Group PartnerInfo of a Qt INI file (Qt writes non-ASCII characters as \\xNNNN escapes)."""
    values, group = {}, None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if line.startswith("["):
                group = line[1:-1]
            elif group == "PartnerInfo" and "=" in line:
                key, value = line.split("=", 1)
                value = value.strip()
                if len(value) >= 2 and value[0] == value[-1] == '"':
                    value = value[1:-1]
                value = re.sub(r"\\x([0-9a-fA-F]{1,4})", lambda m: chr(int(m.group(1), 16)), value)
                values[key.strip()] = value.replace('\\"', '"').replace("\\\\", "\\")
    return values


def wrapped_lines(text, width=80):
    """Lines a name takes in the printed form's name column (words wrap whole)."""
    lines = 0
    for paragraph in text.split("\n"):
        lines += 1
        used = 0
        for word in paragraph.split(" "):
            if not word:
                continue
            if used and used + 1 + len(word) <= width:
                used += 1 + len(word)
                continue
            if used:
                lines += 1
            lines += (len(word) - 1) // width
            used = len(word) - (len(word) - 1) // width * width
    return lines


UNITS_M = ["", "один ", "два ", "три ", "четыре ", "пять ", "шесть ", "семь ", "восемь ", "девять "]
UNITS_F = ["", "одна ", "две "] + UNITS_M[3:]
TEENS = ["десять ", "одиннадцать ", "двенадцать ", "тринадцать ", "четырнадцать ", "пятнадцать ",
         "шестнадцать ", "семнадцать ", "восемнадцать ", "девятнадцать "]
TENS = ["", "", "двадцать ", "тридцать ", "сорок ", "пятьдесят ", "шестьдесят ", "семьдесят ", "восемьдесят ",
        "девяносто "]
HUNDREDS = ["", "сто ", "двести ", "триста ", "четыреста ", "пятьсот ", "шестьсот ", "семьсот ", "восемьсот ",
            "девятьсот "]
SCALE = [("копейка ", "копейки ", "копеек "), ("рубль, ", "рубля, ", "рублей, "), ("тысяча ", "тысячи ", "тысяч "),
         ("миллион ", "миллиона ", "миллионов "), ("миллиард ", "миллиарда ", "миллиардов ")]


def form(t, u):
    return 2 if t == 1 else 0 if u == 1 else 1 if 2 <= u <= 4 else 2


def amount_in_words(kopecks):
    """The client's amount in words for a whole number of kopecks, without the trailing blank."""
    rubles, k = divmod(kopecks, 100)
    text = f"{k // 10}{k % 10} " + SCALE[0][form(k // 10, k % 10)]
    if rubles == 0:
        text = "ноль " + SCALE[1][2] + text
    level = 1
    while rubles > 0 and level <= 4:
        group = rubles % 1000
        rubles //= 1000
        if group or level == 1:
            h, t, u = group // 100, group // 10 % 10, group % 10
            part = HUNDREDS[h] + (TEENS[u] if t == 1 else TENS[t] + (UNITS_F if level == 2 else UNITS_M)[u])
            text = part + SCALE[level][form(t, u)] + text
        level += 1
    return (text[0].upper() + text[1:]).strip()


def write(path, dialog, number, date, rows, config):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet()
    base = {"font_name": "Arial", "text_wrap": True, "font_size": 10}
    title = wb.add_format(dict(base, bold=True, font_size=16, align="center"))
    label = wb.add_format(dict(base, bold=True, align="right"))
    value = wb.add_format(dict(base, bold=True, align="left"))
    head = wb.add_format(dict(base, bold=True, align="center", valign="vcenter", border=2))
    total_label = wb.add_format(dict(base, bold=True, align="center", valign="vcenter"))
    summary = wb.add_format(dict(base, bold=True, align="left", valign="vcenter"))
    line_right = wb.add_format(dict(base, align="right", border=1, font_color="#000000"))
    line_left = wb.add_format(dict(base, align="left", border=1, font_color="#000000"))
    number_fmt = {"font_name": "Arial", "num_format": "0.00", "font_size": 10, "align": "right", "valign": "vcenter"}
    num = wb.add_format(dict(number_fmt, border=1))
    total_fmt = wb.add_format(dict(number_fmt, bold=True))
    edge = wb.add_format({"left": 1})

    code_c, name_c, qty_c, price_c, sum_c, edge_c = (0, 1, 2, 3, 4, 5) if dialog else (0, 2, 3, 4, 5, 6)
    first_v, last_v = (1, 4) if dialog else (2, 5)

    for r in range(100):
        ws.set_row(r, 14)
    for r in (9, 14, 21, 22, 29):
        ws.set_row(r, 16)
    ws.set_row(0, 22)
    ws.set_row(12, 32)
    ws.set_column(0, 0, 20)
    if dialog:
        ws.set_column(1, 1, 80)
        ws.set_column(2, 4, 15)
        ws.set_column(5, 5, 0.01)
    else:
        ws.set_column(1, 1, 0.01)
        ws.set_column(2, 2, 80)
        ws.set_column(3, 5, 15)
        ws.set_column(6, 6, 0.01)

    ws.merge_range(0, 0, 0, 4, "", None)
    ws.write_string(0, 0, f"Заказ клиента № {number} от {date}г.", title)

    partner = read_partner(config)
    for r, text, key in PARTNER:
        ws.merge_range(r, first_v, r, last_v, "", None)
    for r, text, key in PARTNER:
        ws.write_string(r, 0, text, label)
        ws.write_string(r, first_v, partner.get(key, ""), value)

    for c, text in ((code_c, "Код"), (name_c, "Наименование"), (qty_c, "Кол-во"), (price_c, "Цена"),
                    (sum_c, "Сумма")):
        ws.write_string(12, c, text, head)
    ws.write_blank(12, edge_c, None, edge)

    total = 0  # kopecks: each line's quantity × price rounded half up, as the client's money rule
    name_fmt = line_right if dialog else line_left
    for i, (code, name, quantity, price, line_sum) in enumerate(rows):
        r = 13 + i
        ws.write_string(r, code_c, code, line_right)
        ws.write_string(r, name_c, name, name_fmt)
        if dialog and wrapped_lines(name) > 1:
            ws.set_row(r, 14 * wrapped_lines(name))
        kopecks = int((Decimal(round(quantity * 10)) * Decimal(round(price * 100)) / 10).quantize(
            Decimal(1), rounding=ROUND_HALF_UP))
        ws.write_number(r, qty_c, quantity, num)
        ws.write_number(r, price_c, price, num)
        ws.write_number(r, sum_c, kopecks / 100, num)
        ws.write_blank(r, edge_c, None, edge)
        total += kopecks

    last = 12 + len(rows)
    ws.write_string(last + 2, price_c, "Итого:", total_label)
    ws.write_number(last + 2, sum_c, total / 100, total_fmt)
    ws.merge_range(last + 4, first_v, last + 4, last_v, "", None)
    if dialog:
        money = f"{total // 100:,}".replace(",", "\u00a0") + f",{total % 100:02d}"
    else:
        money = format((Decimal(total) / 100).normalize(), "f")
    ws.write_string(last + 4, first_v, f"Всего наименований {len(rows)}, на сумму {money} руб.", summary)
    if dialog:
        ws.merge_range(last + 5, first_v, last + 5, last_v, "", None)
        ws.write_string(last + 5, first_v, "Сумма прописью: " + amount_in_words(total), summary)

    if dialog:
        ws.set_paper(9)
        ws.set_portrait()
        ws.fit_to_pages(1, 0)
        ws.repeat_rows(12)
    wb.close()


def main():
    n, out = int(sys.argv[1]), sys.argv[2]
    rows = lines(n)
    for variant in ("dialog", "dispatch"):
        path = f"{out}/reference-{variant}-{n}.xlsx"
        t = time.perf_counter()
        write(path, variant == "dialog", "17", "12.12.2026", rows, f"{out}/config.ini")
        ms = (time.perf_counter() - t) * 1000
        print(json.dumps({"name": f"workbook-{variant}", "ms": ms, "lines": n, "file": path}), flush=True)


if __name__ == "__main__":
    main()
