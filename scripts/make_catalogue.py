#!/usr/bin/env python3
"""Generates a supplier catalogue file (SQLite, table items) for the demo supplier and benchmarks.

Folders nest up to --depth levels under the roots (parentid "0"); some folders stay empty or hold
only sub-folders; products carry Russian names, prices, stock and a lower-case search text; a few
products lie in no folder (parentid ''). The same seed gives the same file.

With --demo it writes the demo supplier's catalogue instead (scripts/demo_catalogue.py): a
shop-like tree whose products sit in the folders that match them, and with --pictures DIR a
drawing (SVG) of every view of every pictured product.
"""
import argparse
import os
import random
import sqlite3

GROUPS = ["Тормозная система", "Подвеска", "Двигатель", "Фильтры", "Электрооборудование", "Кузов",
          "Трансмиссия", "Система охлаждения", "Рулевое управление", "Выхлопная система", "Освещение",
          "Масла и жидкости", "Шины и диски", "Аксессуары", "Инструмент", "Сцепление"]
SUB = ["передние", "задние", "для легковых", "для грузовых", "оригинал", "аналоги", "комплекты",
       "ремкомплекты", "датчики", "крепёж", "прокладки", "уплотнители", "распродажа"]
PARTS = ["Колодки тормозные", "Диск тормозной", "Амортизатор", "Стойка стабилизатора", "Фильтр масляный",
         "Фильтр воздушный", "Фильтр салонный", "Фильтр топливный", "Свеча зажигания", "Ремень ГРМ",
         "Ролик натяжителя", "Помпа водяная", "Термостат", "Радиатор", "Лампа", "Фара", "Датчик ABS",
         "Рычаг подвески", "Шаровая опора", "Наконечник рулевой тяги", "Подшипник ступицы", "Сайлентблок",
         "Пыльник ШРУСа", "Глушитель", "Прокладка ГБЦ", "Сцепление комплект", "Масло моторное 5W-40",
         "Антифриз G12", "Щётка стеклоочистителя", "Аккумулятор", "Генератор", "Стартер", "Катушка зажигания",
         "Трос ручника", "Цилиндр тормозной", "Шланг тормозной", "Опора двигателя", "Тяга рулевая"]
MAKES = ["ВАЗ 2110", "ВАЗ 2107", "Лада Гранта", "Лада Веста", "Нива 4x4", "ГАЗель", "УАЗ Патриот",
         "Kia Rio", "Hyundai Solaris", "Renault Logan", "VW Polo", "Skoda Octavia", "Ford Focus",
         "Toyota Camry", "Chevrolet Niva", "Daewoo Nexia"]
SIDES = ["", " передн.", " задн.", " лев.", " прав.", " к-т"]


def generate(out, products, folders, depth, loose, seed):
    rnd = random.Random(seed)
    if os.path.exists(out):
        os.remove(out)
    con = sqlite3.connect(out)
    con.execute("CREATE TABLE items (id TEXT, parentid TEXT, descr TEXT, price REAL, avail REAL, "
                "searchd TEXT, isfolder INTEGER)")
    rows = []
    # Folders: level by level, so every folder's parent exists.
    levels = [[]]
    fid = 0
    roots = max(1, min(len(GROUPS), folders // 8 or 1))
    for i in range(roots):
        fid += 1
        levels[0].append(f"F{fid:05d}")
        rows.append((f"F{fid:05d}", "0", GROUPS[i % len(GROUPS)] + ("" if i < len(GROUPS) else f" {i}"),
                     0, 0, GROUPS[i % len(GROUPS)].lower(), 1))
    all_folders = list(levels[0])
    while fid < folders:
        parent_level = rnd.randrange(0, min(len(levels), depth - 1))
        parent = rnd.choice(levels[parent_level])
        fid += 1
        name = f"{rnd.choice(SUB).capitalize()} {rnd.choice(MAKES)}"
        ident = f"F{fid:05d}"
        while len(levels) <= parent_level + 1:
            levels.append([])
        levels[parent_level + 1].append(ident)
        all_folders.append(ident)
        rows.append((ident, parent, name, 0, 0, name.lower(), 1))
    # Some folders stay empty or hold only sub-folders: products go to the rest.
    holders = [f for f in all_folders if rnd.random() > 0.15] or all_folders
    for p in range(products):
        name = f"{rnd.choice(PARTS)}{rnd.choice(SIDES)} {rnd.choice(MAKES)}"
        code = f"{100000 + p}"
        parent = "" if p < loose else rnd.choice(holders)
        price = round(rnd.uniform(50, 25000), 2)
        avail = float(rnd.randrange(0, 500))
        rows.append((code, parent, name, price, avail, f"{name.lower()} {code}", 0))
    rnd.shuffle(rows)
    con.executemany("INSERT INTO items VALUES (?,?,?,?,?,?,?)", rows)
    con.commit()
    con.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("out")
    ap.add_argument("--products", type=int, default=400)
    ap.add_argument("--folders", type=int, default=40)
    ap.add_argument("--depth", type=int, default=4)
    ap.add_argument("--loose", type=int, default=6, help="products with parentid ''")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--demo", action="store_true", help="the demo supplier's shop-like catalogue")
    ap.add_argument("--pictures", metavar="DIR", help="with --demo: write product drawings (SVG) here")
    a = ap.parse_args()
    if a.demo:
        import demo_catalogue
        demo_catalogue.generate(a.out, a.seed, a.pictures)
    else:
        generate(a.out, a.products, a.folders, a.depth, a.loose, a.seed)


if __name__ == "__main__":
    main()
