#!/usr/bin/env python3
"""Generates a partner's orders file (dbuser.sqlite, the client's schema) for the benchmarks:
--orders orders of --lines lines each, dated over the last year, most of them sent; then one order
for each size in --big (the orders the order dialog is timed on), numbered after the others.
The same seed gives the same file."""
import argparse
import datetime
import os
import random
import sqlite3

PARTS = ["Колодки тормозные", "Диск тормозной", "Амортизатор", "Фильтр масляный", "Ремень ГРМ",
         "Подшипник ступицы", "Свеча зажигания", "Шаровая опора", "Рычаг подвески", "Помпа водяная"]
MAKES = ["ВАЗ 2110", "Лада Веста", "Kia Rio", "Hyundai Solaris", "Renault Logan", "ГАЗель"]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("out")
    ap.add_argument("--orders", type=int, default=5000)
    ap.add_argument("--lines", type=int, default=20)
    ap.add_argument("--big", default="", help="comma-separated line counts of extra orders")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    rnd = random.Random(a.seed)
    if os.path.exists(a.out):
        os.remove(a.out)
    con = sqlite3.connect(a.out)
    con.execute("CREATE TABLE orders_h (id INTEGER PRIMARY KEY, date TEXT, status INTEGER DEFAULT 0)")
    con.execute("CREATE TABLE orders_t (id INTEGER PRIMARY KEY, parentid INTEGER, tovar TEXT, naimen TEXT, "
                "kolvo REAL, cena REAL, summa REAL, sortd TEXT, isnew INTEGER)")
    con.execute("CREATE INDEX orders_t_parentid ON orders_t(parentid)")
    today = datetime.date(2026, 12, 12)
    sizes = [a.lines] * a.orders + [int(n) for n in a.big.split(",") if n]
    line = 0
    for order, size in enumerate(sizes, start=1):
        days = (len(sizes) - order) * 365 // max(len(sizes), 1)
        sent = 1 if order <= a.orders - 3 else 0
        con.execute("INSERT INTO orders_h VALUES (?,?,?)",
                    (order, (today - datetime.timedelta(days=days)).isoformat(), sent))
        rows = []
        for _ in range(size):
            line += 1
            name = f"{rnd.choice(PARTS)} {rnd.choice(MAKES)}"
            code = str(100000 + rnd.randrange(1000000))
            qty = float(rnd.randrange(1, 10))
            price = round(rnd.uniform(50, 25000), 2)
            rows.append((line, order, code, name, qty, price, qty * price, f"{name.lower()} {code}", 0))
        con.executemany("INSERT INTO orders_t VALUES (?,?,?,?,?,?,?,?,?)", rows)
    con.commit()
    con.close()


if __name__ == "__main__":
    main()
