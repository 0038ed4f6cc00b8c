#!/usr/bin/env python3
"""Makes the text payload (the game's sound table) and the program's icon under resources/.

Run by hand; the output is committed. Both are deterministic: the same script gives the
same bytes. The sound payloads come from make-audio-payloads.sh.
"""
import math
import os
import re
import struct
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RESOURCES = os.path.join(TOP, "resources")

# The size and the line count that the target list asks of the text payload.
with open(os.path.join(RESOURCES, "PatchTargets.cmake"), encoding="utf-8") as table:
    TEXT_SIZE, TEXT_LINES = map(int, re.search(r"PAYLOAD Sound\.txt SIZE (\d+) TEXT (\d+)", table.read()).groups())
HEADER_LINES = 25
# The numbered rows, between the opening and the closing marker line.
ROWS = TEXT_LINES - HEADER_LINES - 2

ZONES = ["Лес", "Болото", "Замок", "Деревня", "Пещера", "Берег", "Тракт", "Руины", "Кузница", "Храм"]
KINDS = ["шаги", "ветер", "вода", "голос", "удар", "дверь", "огонь", "птицы", "колокол", "звон"]
FILES = ["Li13_01_84", "Sc1Gen_09", "Amb02_11", "Fx07_33", "Vo21_05", "Mus04_02"]


DESCRIPTIONS = ["тихо", "громко", "издалека", "вблизи", "эхом", "коротко", "протяжно",
                "ночью", "днём", "в дождь", "при ветре", "в бою", "в покое", "у огня"]


def sound_rows():
    rows = []
    for n in range(1, ROWS + 1):
        zone = ZONES[n % len(ZONES)]
        kind = KINDS[(n * 7) % len(KINDS)]
        name = FILES[n % len(FILES)]
        volume = 96 + (n * 37) % 160
        radius = 5 + (n * 13) % 90
        loop = 1 if n % 5 == 0 else 0
        length = 200 + (n * 53) % 4800
        how = DESCRIPTIONS[(n * 5 + n // 7) % len(DESCRIPTIONS)]
        rows.append(f"{n:04d} snd_{n:04d} Sound\\{name}.mp3 {volume:3d} {radius:3d} {loop} "
                    f"{length:4d} {zone} {kind}, {how}")
    return rows


def sound_table():
    header = [
        "# Вескарн: таблица звуков",
        "# Файл: Models\\Sound.txt",
        "# Кодировка: Windows-1251, строки кончаются CR LF",
        "#",
        "# Каждая строка между маркерами описывает один звук:",
        "#   номер    порядковый номер звука, с единицы",
        "#   имя      имя звука в сценариях",
        "#   файл     путь к файлу от папки игры",
        "#   громк    громкость, 0..255",
        "#   радиус   радиус слышимости в метрах",
        "#   повтор   1 - звук повторяется, 0 - звучит один раз",
        "#   длит     длительность в миллисекундах",
        "#   зона     где звучит",
        "#   описание",
        "#",
        "# Поля разделены пробелами. Пустых полей нет.",
        "# Строки, которые начинаются с #, - комментарии.",
        "#",
        "# Исправлено: звуки Li13_01_84 и Sc1Gen_09 заменены,",
        "# громкость и радиусы выровнены по зонам.",
        "#",
        "#",
        "#",
        "# номер имя файл громк радиус повтор длит зона описание",
        "#",
    ]
    assert len(header) == HEADER_LINES
    fillers = [i for i, line in enumerate(header) if line == "#"]
    room = len(fillers) * 70

    def encoded(ls):
        return b"".join(l.encode("cp1251") + b"\r\n" for l in ls)

    # Rows that repeat the sound's zone ("..., снова <zone>") take up most of what is
    # short of the size; the header's separator lines take the rest.
    rows = sound_rows()
    body = header + ["[НАЧАЛО]"] + rows + ["[КОНЕЦ]"]
    short = TEXT_SIZE - len(encoded(body))
    n = 0
    while short > room and n < len(rows):
        extra = ", снова " + ZONES[(n + 1) % len(ZONES)].lower()
        rows[n] += extra
        short -= len(extra.encode("cp1251"))
        n += 1
    if not 0 <= short <= room:
        sys.exit(f"the sound table cannot be made {TEXT_SIZE} bytes (short by {short})")
    lines = header + ["[НАЧАЛО]"] + rows + ["[КОНЕЦ]"]
    for i in fillers:
        take = min(70, short)
        lines[i] = "#" + "-" * take
        short -= take
    data = encoded(lines)
    assert len(data) == TEXT_SIZE and data.count(b"\r\n") == len(lines) == TEXT_LINES
    return data


def icon():
    """A 32x32, 256-colour icon: a loudspeaker with sound waves on a rounded dark-red tile."""
    size = 32
    palette = []
    for i in range(256):
        # 0..127: the tile's shades, dark to light red; 128..255: greys to white.
        if i < 128:
            t = i / 127
            palette.append((int(40 + 140 * t), int(8 + 30 * t), int(10 + 20 * t)))
        else:
            t = (i - 128) / 127
            palette.append((int(90 + 165 * t),) * 3)
    pixels = [[0] * size for _ in range(size)]
    mask = [[1] * size for _ in range(size)]  # 1: transparent
    for y in range(size):
        for x in range(size):
            # rounded square tile
            dx = max(0, abs(x - 15.5) - 11.5)
            dy = max(0, abs(y - 15.5) - 11.5)
            if dx * dx + dy * dy > 16:
                continue
            mask[y][x] = 0
            shade = int(127 * (1 - y / 40))
            colour = max(0, min(127, shade))
            # speaker: box and cone
            if 7 <= x <= 10 and 12 <= y <= 19:
                colour = 255
            elif 11 <= x <= 16 and abs(y - 15.5) <= (x - 11) * 1.2 + 3.5:
                colour = 250
            else:
                r = math.hypot(x - 12, y - 15.5)
                ang = abs(math.atan2(y - 15.5, x - 12))
                if x > 17 and ang < 0.9 and any(abs(r - w) < 1.0 for w in (8.0, 11.5)):
                    colour = 235
            pixels[y][x] = colour
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, size * size, 0, 0, 0, 0)
    table = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in palette)
    # Bottom-up rows; the mask's rows are 32 bits each.
    xor = b"".join(bytes(pixels[y]) for y in reversed(range(size)))
    andmask = b""
    for y in reversed(range(size)):
        bits = 0
        for x in range(size):
            bits = (bits << 1) | mask[y][x]
        andmask += struct.pack(">I", bits)
    image = header + table + xor + andmask
    assert len(image) == 2216
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(image), 6 + 16)
    return directory + entry + image


def main():
    with open(os.path.join(RESOURCES, "Sound.txt"), "wb") as f:
        f.write(sound_table())
    with open(os.path.join(RESOURCES, "VeskarnPatch.ico"), "wb") as f:
        f.write(icon())
    print("resources/Sound.txt and resources/VeskarnPatch.ico written")


if __name__ == "__main__":
    main()
