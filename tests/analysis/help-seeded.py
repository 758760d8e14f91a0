#!/usr/bin/env python3
"""The help check refuses the mismatches pilots found: each seeded into a copy of the resources.

Usage: help-seeded.py <source root>

The unchanged copy passes the check; every seeded copy fails it with the named complaint.
"""
import os
import shutil
import subprocess
import sys
import tempfile

# (file below resources, text there, text put in its place everywhere, words the check must print)
MISTAKES = [
    ("helptext/de.txt", "Gyro und Drehzahlregler", "Kreisel und Drehzahlregler", '"gyro" is "gyro" on the screens'),
    ("helptext/de.txt", "Gyro-Funktionen für ein Gyrosystem", "Kreiselfunktionen für ein Kreiselsystem",
     '"gyro" is "gyro" on the screens'),
    ("help/en/mainmenu/finetun/gyrogov.htm", '<a href="thrtllim.htm">{{461}}</a>',
     '<a href="thrtllim.htm">Throttle Limit</a>', 'write it as the title'),
    ("help/en/mainmenu/model/bconf3.htm", '<a href="../finetun/gyrogov.htm">Gyro and governor</a>',
     '<a href="../finetun/gyrogov.htm">{{339}}</a>', 'the link "Gyro Settings" opens "Gyro and governor"'),
    ("helptext/cz.txt", "Základní vlastnosti: Heli", "Základní vlastnosti: vrtulník",
     'the link "Heli" opens "Základní vlastnosti: vrtulník"'),
    ("helptext/fr.txt", "délai", "temporisation", '"delay" is "délai" on the screens'),
    ("helptext/it.txt", "Aiuto ed esplora file", "Guida ed esplora file", 'the screen "Help" is "Aiuto"'),
]


def check(resources):
    run = subprocess.run([sys.executable, os.path.join(resources, "make_help_pages.py"), "--check", resources],
                         capture_output=True, text=True)
    return run.returncode, run.stderr


def main(argv):
    if len(argv) != 1:
        sys.exit(__doc__)
    source = os.path.join(argv[0], "resources")
    failures = []
    with tempfile.TemporaryDirectory() as temp:
        copy = os.path.join(temp, "resources")
        shutil.copytree(source, copy)
        code, said = check(copy)
        if code != 0:
            failures.append("the unchanged pages fail the check:\n" + said)
        for relative, right, wrong, complaint in MISTAKES:
            path = os.path.join(copy, relative)
            with open(path, encoding="utf-8") as f:
                original = f.read()
            if right not in original:
                failures.append("%s no longer holds %r: update this test" % (relative, right))
                continue
            with open(path, "w", encoding="utf-8") as f:
                f.write(original.replace(right, wrong))
            code, said = check(copy)
            if code == 0 or complaint not in said:
                failures.append("%s with %r: the check did not say %r:\n%s" % (relative, wrong, complaint, said))
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)
    for failure in failures:
        print(failure, file=sys.stderr)
    print("%d seeded mistakes, %d not refused" % (len(MISTAKES), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
