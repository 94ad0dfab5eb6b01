# Reads a PO file (or the MO file that msgfmt compiled of it, which holds gettext's own
# reading of the translated messages) with one of the translators' libraries and compares its messages, header left out, with those the test wrote: a file
# of lines "<context> <msgid> <msgstr>", each the hex of its UTF-8 bytes ("-" when empty).
# Prints each difference and exits 1 if there is any; exits 3 if the library is missing.
import sys

reader, catalog, expected_file = sys.argv[1:4]


def from_hex(field):
    return "" if field == "-" else bytes.fromhex(field).decode("utf-8")


expected = []
with open(expected_file, encoding="ascii") as f:
    for line in f:
        expected.append(tuple(from_hex(field) for field in line.split()))

try:
    if reader in ("polib", "polib_mo"):
        import polib

        entries = polib.pofile(catalog) if reader == "polib" else polib.mofile(catalog)
        got = [(e.msgctxt or "", e.msgid, e.msgstr) for e in entries if e.msgid != "" or e.msgctxt]
        if reader == "polib_mo":
            # An MO file holds the translated messages only, in the order of their keys.
            expected = sorted(e for e in expected if e[2] != "")
            got.sort()
    elif reader == "toolkit":
        from translate.storage import po

        with open(catalog, "rb") as f:
            store = po.pofile(f)
        got = [(u.getcontext(), u.source, u.target) for u in store.units if not u.isheader()]
    else:
        sys.exit("unknown reader " + reader)
except ImportError as e:
    print(e)
    sys.exit(3)

failed = len(got) != len(expected)
if failed:
    print("%d messages read, %d written" % (len(got), len(expected)))
for n, (g, e) in enumerate(zip(got, expected)):
    for name, a, b in zip(("msgctxt", "msgid", "msgstr"), g, e):
        if a != b:
            failed = True
            print("message %d, %s: read %s, written %s" % (n + 1, name, ascii(a[:200]), ascii(b[:200])))
sys.exit(1 if failed else 0)
