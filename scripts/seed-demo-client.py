#!/usr/bin/env python3
"""Seeds the client's application directory for the demo: a filled config.ini and a few orders
built from the demo catalogue. Existing files are left alone."""
import datetime
import os
import random
import sqlite3
import sys

from settings_ini import ini_value

appdir, catalogue = sys.argv[1], sys.argv[2]
os.makedirs(os.path.join(appdir, "tmp"), exist_ok=True)

config = os.path.join(appdir, "config.ini")



if not os.path.exists(config):
    partner = {
        "company": "ООО «Автомир»", "last_name": "Смирнов", "first_name": "Алексей",
        "middle_name": "Викторович", "zip": "603000", "city": "Нижний Новгород",
        "address": "ул. Большая Покровская, д. 12", "phone": "+7 831 555-12-34",
        "email": "zakaz@avtomir.example"}
    with open(config, "w", encoding="ascii") as f:
        f.write("[PartnerInfo]\n")
        for key, value in partner.items():
            f.write(f"{key}={ini_value(value)}\n")

orders = os.path.join(appdir, "dbuser.sqlite")
if not os.path.exists(orders):
    products = sqlite3.connect(catalogue).execute(
        "SELECT id, descr, price, searchd FROM items WHERE isfolder=0 ORDER BY id LIMIT 60").fetchall()
    rnd = random.Random(3)
    con = sqlite3.connect(orders)
    con.execute("CREATE TABLE orders_h (id INTEGER PRIMARY KEY, date TEXT, status INTEGER DEFAULT 0)")
    con.execute("CREATE TABLE orders_t (id INTEGER PRIMARY KEY, parentid INTEGER, tovar TEXT, naimen TEXT, "
                "kolvo REAL, cena REAL, summa REAL, sortd TEXT, isnew INTEGER)")
    con.execute("CREATE INDEX orders_t_parentid ON orders_t(parentid)")
    today = datetime.date.today()
    line = 0
    for order, (days, status) in enumerate([(20, 1), (12, 1), (5, 0), (1, 0)], start=1):
        con.execute("INSERT INTO orders_h VALUES (?,?,?)",
                    (order, (today - datetime.timedelta(days=days)).isoformat(), status))
        for pid, name, price, searchd in rnd.sample(products, 3 + order):
            line += 1
            qty = float(rnd.randrange(1, 8))
            con.execute("INSERT INTO orders_t VALUES (?,?,?,?,?,?,?,?,0)",
                        (line, order, pid, name, qty, price, qty * price, searchd))
    con.commit()
    con.close()
