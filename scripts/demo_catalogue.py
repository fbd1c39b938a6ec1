"""The demo supplier's catalogue: a shop-like folder tree (groups, kinds of part, sides or makes)
with a few hundred products that sit where a buyer looks for them, and a drawing of each product
(SVG, several views) for the image server. Used by make_catalogue.py --demo; the same seed gives
the same file and the same drawings.
"""
import os
import random
import sqlite3

MAKES = ["ВАЗ 2110", "ВАЗ 2107", "Лада Гранта", "Лада Веста", "Нива 4x4", "ГАЗель Next", "УАЗ Патриот",
         "Kia Rio", "Hyundai Solaris", "Renault Logan", "VW Polo", "Skoda Octavia", "Ford Focus",
         "Toyota Camry", "Chevrolet Niva"]

# (group, [(folder, [sub-folders] or None, product stem, drawing, price range, brands)])
# A product goes into a leaf folder; its name is built from the stem, the sub-folder's word (side,
# viscosity, ...), the brand and a make, so that it matches the folder it sits in.
TREE = [
    ("Тормозная система", [
        ("Колодки тормозные", [("Передние", "передние"), ("Задние", "задние")], "Колодки тормозные", "pad",
         (900, 4500), ["TRW", "Brembo", "ATE", "Ferodo", "Тормозные системы ТИИР"]),
        ("Диски тормозные", [("Передние", "передний"), ("Задние", "задний")], "Диск тормозной", "disc",
         (1500, 9000), ["Brembo", "TRW", "Zimmermann", "ATE"]),
        ("Цилиндры и суппорты", None, "Цилиндр тормозной рабочий", "cylinder", (600, 6000),
         ["ATE", "TRW", "Bosch"]),
        ("Шланги тормозные", None, "Шланг тормозной", "hose", (300, 1500), ["TRW", "Febi", "Ferodo"]),
    ]),
    ("Подвеска", [
        ("Амортизаторы", [("Передние", "передний"), ("Задние", "задний")], "Амортизатор", "shock",
         (1800, 12000), ["Kayaba", "Sachs", "Monroe", "Bilstein", "СААЗ"]),
        ("Рычаги и сайлентблоки", [("Рычаги", "Рычаг подвески"), ("Сайлентблоки", "Сайлентблок")], None, "arm",
         (250, 7000), ["Lemforder", "Febi", "Балаковорезинотехника", "CTR"]),
        ("Шаровые опоры", None, "Опора шаровая", "ball", (500, 3500), ["Lemforder", "CTR", "Moog"]),
        ("Стойки стабилизатора", None, "Стойка стабилизатора", "link", (400, 2500), ["Lemforder", "CTR", "Febi"]),
        ("Подшипники ступицы", None, "Подшипник ступицы", "bearing", (900, 6500), ["SKF", "FAG", "SNR"]),
    ]),
    ("Двигатель", [
        ("Ремни и ролики ГРМ", [("Ремни ГРМ", "Ремень ГРМ"), ("Ролики натяжителя", "Ролик натяжителя"),
                                ("Комплекты ГРМ", "Комплект ГРМ")], None, "belt", (700, 14000),
         ["Gates", "Contitech", "Dayco", "INA"]),
        ("Прокладки", None, "Прокладка ГБЦ", "gasket", (300, 4000), ["Elring", "Victor Reinz", "Кортеко"]),
        ("Опоры двигателя", None, "Опора двигателя", "mount", (700, 5000), ["Lemforder", "Febi", "Corteco"]),
        ("Помпы водяные", None, "Помпа водяная", "pump", (1200, 8000), ["Gates", "SKF", "Hepu", "Лузар"]),
    ]),
    ("Фильтры", [
        ("Фильтры масляные", None, "Фильтр масляный", "filter", (200, 1200), ["Mann", "Bosch", "Mahle", "Невский фильтр"]),
        ("Фильтры воздушные", None, "Фильтр воздушный", "airfilter", (250, 1800), ["Mann", "Bosch", "Mahle", "Big Filter"]),
        ("Фильтры салонные", [("Угольные", "угольный"), ("Обычные", "")], "Фильтр салонный", "airfilter",
         (300, 2200), ["Mann", "Bosch", "Fortech"]),
        ("Фильтры топливные", None, "Фильтр топливный", "fuelfilter", (300, 2500), ["Mann", "Bosch", "Knecht"]),
    ]),
    ("Электрооборудование", [
        ("Зажигание", [("Свечи зажигания", "Свеча зажигания"), ("Катушки зажигания", "Катушка зажигания")], None,
         "plug", (150, 6000), ["NGK", "Bosch", "Denso", "Бриск"]),
        ("Генераторы и стартеры", [("Генераторы", "Генератор"), ("Стартеры", "Стартер")], None, "alternator",
         (5000, 25000), ["Bosch", "Valeo", "КЗАТЭ", "Прамо"]),
        ("Аккумуляторы", None, "Аккумулятор", "battery", (4500, 16000), ["Varta", "Bosch", "Тюмень", "Зверь"]),
        ("Датчики", [("Датчики ABS", "Датчик ABS"), ("Датчики кислорода", "Датчик кислорода")], None, "sensor",
         (700, 7000), ["Bosch", "Denso", "Калуга"]),
    ]),
    ("Освещение", [
        ("Лампы", [("Галогенные", "Лампа галогенная H7"), ("Светодиодные", "Лампа светодиодная H4")], None, "bulb",
         (120, 3500), ["Philips", "Osram", "Narva"]),
        ("Фары и фонари", None, "Фара", "headlight", (2500, 18000), ["Depo", "Hella", "Кировский завод"]),
    ]),
    ("Система охлаждения", [
        ("Радиаторы", None, "Радиатор охлаждения", "radiator", (3000, 15000), ["Nissens", "Luzar", "ШААЗ"]),
        ("Термостаты", None, "Термостат", "thermostat", (400, 3000), ["Gates", "Wahler", "Лузар"]),
    ]),
    ("Масла и жидкости", [
        ("Масла моторные", [("Синтетические", "5W-40 синтетическое"), ("Полусинтетические", "10W-40 полусинтетическое")],
         "Масло моторное", "can", (900, 5500), ["Shell", "Mobil", "Лукойл", "Роснефть", "Castrol"]),
        ("Антифризы", None, "Антифриз G12", "can", (500, 2500), ["Felix", "Sintec", "Тосол-Синтез"]),
        ("Тормозные жидкости", None, "Жидкость тормозная DOT-4", "can", (200, 900), ["ATE", "Felix", "Роса"]),
    ]),
    ("Сцепление", [
        ("Комплекты сцепления", None, "Сцепление комплект", "clutch", (3500, 16000), ["Sachs", "Luk", "Valeo"]),
        ("Подшипники выжимные", None, "Подшипник выжимной", "bearing", (700, 3500), ["Sachs", "Luk", "INA"]),
    ]),
    ("Выхлопная система", [
        ("Глушители", [("Основные", "основной"), ("Резонаторы", "дополнительный")], "Глушитель", "muffler",
         (1500, 9000), ["Bosal", "Polmostrow", "Автоглушитель"]),
    ]),
    ("Кузов и стёкла", [
        ("Щётки стеклоочистителя", None, "Щётка стеклоочистителя", "wiper", (250, 1800), ["Bosch", "Valeo", "Denso"]),
        ("Зеркала", [("Левые", "левое"), ("Правые", "правое")], "Зеркало боковое", "mirror", (1200, 7000),
         ["Ergon", "Depo", "Tyc"]),
    ]),
    ("Инструмент и аксессуары", [
        ("Домкраты", None, "Домкрат", "jack", (1500, 9000), ["Зубр", "Stels", "Matrix"]),
        ("Наборы ключей", None, "Набор ключей", "tools", (1200, 12000), ["Jonnesway", "Force", "Зубр"]),
    ]),
]

COLOURS = ["#14489e", "#2e7d32", "#c62828", "#f0b429", "#6a1b9a", "#00838f", "#5d4037", "#455a64"]


def generate(out, seed, pictures_dir=None, per_leaf=(6, 12), loose=3):
    """Writes the catalogue to out; with pictures_dir also the SVG drawings (<id>_<n>.svg) and
    returns the list of drawing files."""
    rnd = random.Random(seed)
    if os.path.exists(out):
        os.remove(out)
    rows, products = [], []
    counter = {"folder": 0, "product": 0}

    def add_folder(parent, name):
        counter["folder"] += 1
        ident = f"F{counter['folder']:04d}"
        rows.append((ident, parent, name, 0, 0, name.lower(), 1))
        return ident

    def add_product(parent, name, prices, drawing):
        counter["product"] += 1
        code = f"{200000 + counter['product'] * 7}"
        price = round(rnd.uniform(*prices) / 10) * 10 - 0.01 * rnd.choice([0, 0, 10])
        avail = float(rnd.choice([0, 1, 2, 4, 6, 10, 12, 25, 40, 100]))
        rows.append((code, parent, name, round(price, 2), avail, f"{name.lower()} {code}", 0))
        products.append((code, name, drawing))

    def fill(folder, stem, word, drawing, prices, brands):
        makes = rnd.sample(MAKES, rnd.randint(*per_leaf))
        for make in makes:
            parts = [p for p in (stem, word) if p]
            add_product(folder, f"{' '.join(parts)} {rnd.choice(brands)} {make}", prices, drawing)

    for group, kinds in TREE:
        g = add_folder("0", group)
        for name, subs, stem, drawing, prices, brands in kinds:
            k = add_folder(g, name)
            if not subs:
                fill(k, stem, "", drawing, prices, brands)
                continue
            for sub, word in subs:
                s = add_folder(k, sub)
                if stem is None:        # the sub-folder names the part itself
                    fill(s, word, "", drawing, prices, brands)
                else:
                    fill(s, stem, word, drawing, prices, brands)
    # Folders a real catalogue has but that hold nothing today: the client clears them away.
    add_folder("0", "Распродажа")
    add_folder(rows[0][0], "Архив")
    for i in range(loose):  # new arrivals not yet put into a folder
        add_product("", f"Новинка: {rnd.choice(['Коврики салона', 'Чехлы сидений', 'Органайзер багажника'])} "
                        f"{rnd.choice(MAKES)}", (600, 4000), "generic")
    con = sqlite3.connect(out)
    con.execute("CREATE TABLE items (id TEXT, parentid TEXT, descr TEXT, price REAL, avail REAL, "
                "searchd TEXT, isfolder INTEGER)")
    con.executemany("INSERT INTO items VALUES (?,?,?,?,?,?,?)", rows)
    con.commit()
    con.close()

    files = []
    if pictures_dir:
        os.makedirs(pictures_dir, exist_ok=True)
        for k, (code, name, drawing) in enumerate(products):
            if k % 9 == 4:
                continue                  # some products have no picture at all
            views = [0, 1, 2, 3] if k % 3 == 0 else ([0, 2] if k % 3 == 1 else [0])
            colour = COLOURS[rnd.randrange(len(COLOURS))]
            for n in views:
                path = os.path.join(pictures_dir, f"{code}_{n}.svg")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(svg(drawing, colour, n, name))
                files.append(path)
    return files


def _esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def shape(kind, c):
    """The part itself, drawn in a 300 x 200 box around (0, 0)."""
    d = {
        "pad": f'<path d="M-120,-40 Q0,-90 120,-40 L110,40 Q0,0 -110,40 Z" fill="{c}"/>'
               '<path d="M-105,-30 Q0,-70 105,-30 L100,-10 Q0,-45 -100,-10 Z" fill="#444"/>',
        "disc": f'<circle r="95" fill="#9e9e9e" stroke="#555" stroke-width="6"/><circle r="40" fill="{c}"/>'
                + "".join(f'<circle cx="{x}" cy="{y}" r="7" fill="#fff"/>' for x, y in
                          [(0, -25), (24, -8), (15, 20), (-15, 20), (-24, -8)]),
        "shock": f'<rect x="-18" y="-100" width="36" height="110" rx="6" fill="#616161"/>'
                 f'<rect x="-30" y="0" width="60" height="100" rx="10" fill="{c}"/>'
                 '<circle cy="-100" r="14" fill="none" stroke="#333" stroke-width="8"/>',
        "arm": f'<path d="M-130,40 L0,-60 L130,40 L90,50 L0,-10 L-90,50 Z" fill="{c}"/>'
               '<circle cx="-115" cy="42" r="18" fill="#333"/><circle cx="115" cy="42" r="18" fill="#333"/>',
        "ball": f'<circle cy="-40" r="45" fill="#9e9e9e"/><rect x="-20" y="-10" width="40" height="100" fill="{c}"/>',
        "link": f'<rect x="-120" y="-10" width="240" height="20" rx="10" fill="{c}"/>'
                '<circle cx="-120" r="22" fill="#333"/><circle cx="120" r="22" fill="#333"/>',
        "bearing": f'<circle r="90" fill="{c}"/><circle r="65" fill="#ddd"/>'
                   + "".join(f'<circle cx="{x}" cy="{y}" r="9" fill="#555"/>' for x, y in
                             [(0, -52), (45, -26), (45, 26), (0, 52), (-45, 26), (-45, -26)])
                   + '<circle r="40" fill="#fff" stroke="#555" stroke-width="4"/>',
        "belt": f'<ellipse rx="130" ry="70" fill="none" stroke="{c}" stroke-width="18"/>'
                '<circle cx="-60" r="30" fill="#777"/><circle cx="70" cy="10" r="38" fill="#777"/>',
        "gasket": f'<rect x="-140" y="-60" width="280" height="120" rx="14" fill="{c}"/>'
                  + "".join(f'<circle cx="{x}" r="24" fill="#fff"/>' for x in (-90, -30, 30, 90)),
        "mount": f'<rect x="-80" y="-40" width="160" height="80" rx="10" fill="#333"/>'
                 f'<rect x="-110" y="30" width="220" height="25" fill="{c}"/>',
        "pump": f'<circle r="70" fill="{c}"/><rect x="50" y="-20" width="90" height="40" fill="#777"/>'
                '<circle r="25" fill="#fff"/>',
        "filter": f'<rect x="-60" y="-90" width="120" height="180" rx="20" fill="{c}"/>'
                  '<rect x="-60" y="-90" width="120" height="25" fill="#333"/>',
        "airfilter": f'<rect x="-130" y="-70" width="260" height="140" rx="8" fill="{c}"/>'
                     + "".join(f'<line x1="{x}" y1="-60" x2="{x}" y2="60" stroke="#fff" stroke-width="5"/>'
                               for x in range(-110, 120, 22)),
        "fuelfilter": f'<rect x="-100" y="-40" width="200" height="80" rx="30" fill="{c}"/>'
                      '<rect x="-140" y="-8" width="40" height="16" fill="#555"/>'
                      '<rect x="100" y="-8" width="40" height="16" fill="#555"/>',
        "cylinder": f'<rect x="-100" y="-35" width="200" height="70" rx="12" fill="{c}"/>'
                    '<circle cx="-100" r="20" fill="#555"/>',
        "hose": f'<path d="M-130,40 C-60,-80 60,80 130,-40" fill="none" stroke="{c}" stroke-width="22"/>',
        "plug": f'<rect x="-14" y="-100" width="28" height="60" fill="#eee" stroke="#999" stroke-width="3"/>'
                f'<polygon points="-30,-40 30,-40 35,-10 -35,-10" fill="{c}"/>'
                '<rect x="-12" y="-10" width="24" height="80" fill="#aaa"/>',
        "alternator": f'<circle r="85" fill="#9e9e9e"/><circle r="60" fill="{c}"/><circle r="18" fill="#333"/>'
                      '<rect x="70" y="-20" width="60" height="40" fill="#777"/>',
        "battery": f'<rect x="-130" y="-70" width="260" height="150" rx="8" fill="{c}"/>'
                   '<rect x="-100" y="-90" width="30" height="22" fill="#c62828"/>'
                   '<rect x="70" y="-90" width="30" height="22" fill="#333"/>',
        "sensor": f'<rect x="-15" y="-90" width="30" height="100" fill="{c}"/>'
                  '<path d="M0,10 C40,60 -40,80 60,100" fill="none" stroke="#333" stroke-width="8"/>',
        "bulb": f'<ellipse cy="-30" rx="55" ry="65" fill="#fff8c4" stroke="{c}" stroke-width="6"/>'
                '<rect x="-28" y="30" width="56" height="50" fill="#9e9e9e"/>',
        "headlight": f'<path d="M-140,-60 L120,-70 Q150,0 120,70 L-140,60 Z" fill="{c}"/>'
                     '<circle cx="-40" r="40" fill="#fff"/><circle cx="60" r="30" fill="#fff"/>',
        "radiator": f'<rect x="-140" y="-80" width="280" height="160" fill="{c}"/>'
                    + "".join(f'<line x1="-130" y1="{y}" x2="130" y2="{y}" stroke="#ccc" stroke-width="4"/>'
                              for y in range(-70, 80, 14)),
        "thermostat": f'<circle r="60" fill="{c}"/><rect x="-10" y="-100" width="20" height="200" fill="#777"/>',
        "can": f'<rect x="-70" y="-80" width="140" height="170" rx="12" fill="{c}"/>'
               '<rect x="20" y="-110" width="34" height="34" fill="#333"/>'
               '<rect x="-50" y="-20" width="100" height="60" fill="#fff"/>',
        "clutch": f'<circle r="95" fill="{c}"/><circle r="65" fill="#bbb"/><circle r="20" fill="#333"/>',
        "muffler": f'<ellipse rx="120" ry="60" fill="{c}"/><rect x="110" y="-12" width="50" height="24" fill="#777"/>'
                   '<rect x="-160" y="-12" width="50" height="24" fill="#777"/>',
        "wiper": f'<path d="M-140,30 L140,-30" stroke="#333" stroke-width="14"/>'
                 f'<path d="M-140,42 L140,-18" stroke="{c}" stroke-width="6"/>',
        "mirror": f'<path d="M-110,-60 L100,-50 Q130,0 100,60 L-110,50 Z" fill="{c}"/>'
                  '<path d="M-95,-45 L90,-38 Q112,0 90,45 L-95,38 Z" fill="#cfe3f5"/>',
        "jack": f'<polygon points="-100,70 100,70 40,-10 -40,-10" fill="{c}"/>'
                '<rect x="-12" y="-90" width="24" height="85" fill="#777"/>',
        "tools": f'<rect x="-140" y="-70" width="280" height="140" rx="12" fill="{c}"/>'
                 + "".join(f'<rect x="{x}" y="-50" width="14" height="100" rx="4" fill="#ddd"/>'
                           for x in range(-120, 130, 30)),
        "generic": f'<rect x="-120" y="-70" width="240" height="140" rx="24" fill="{c}"/>'
                   '<circle r="40" fill="#fff"/>',
    }
    return d.get(kind, d["generic"])


def svg(kind, colour, view, name):
    """One view of a product: the drawing turned and scaled a little differently per view."""
    angle = [0, -12, 15, 30][view]
    scale = [1.0, 0.9, 1.1, 0.8][view]
    background = ["#ffffff", "#f4f6fa", "#fbf7ee", "#eef5ef"][view]
    label = _esc(name if len(name) <= 44 else name[:43] + "…")
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="480" height="360" viewBox="0 0 480 360">'
            f'<rect width="480" height="360" fill="{background}"/>'
            f'<ellipse cx="240" cy="290" rx="170" ry="18" fill="#000" fill-opacity="0.08"/>'
            f'<g transform="translate(240 165) rotate({angle}) scale({scale})">{shape(kind, colour)}</g>'
            f'<text x="16" y="340" font-family="DejaVu Sans" font-size="17" fill="#333">{label}</text>'
            f'<text x="464" y="26" font-family="DejaVu Sans" font-size="14" fill="#888" text-anchor="end">'
            f'вид {view + 1}</text></svg>')
