#!/usr/bin/env python3
"""Writes realistic daily closings of one Korvant QM register, as many and as
large as a benchmark or a test needs: N closings of R transactions each, one
file per closing, in the layout the registers write (one member per line, tab
indentation, LF line ends, UTF-8).

The output depends only on the arguments: the same seed gives the same bytes,
and the first K closings of a run with N > K closings are the K closings of a
run with N = K.

The receipts are built from the articles and building blocks of the example
closings (tools/assets/make_examples.py), so every amount is computed, never
typed: line VAT split, receipt totals, TSE process data and closing totals
agree with each other. The mix covers the whole variety of the examples:
tables at the handhelds and sales at the counter, composite items with
sub-items over two VAT ids, item discounts and discount lines, deposits, tips,
voucher sales and redemptions, agency tickets, cancelled lines, cancelling
receipts with a reference to the receipt they cancel, invoices with a buyer
and a delivery-note reference, orders and transfers, payment in cash, by card
and in Swiss francs with the change in euros, TSE data of two modules with
their certificates. Z numbers, receipt ids and numbers, TSE counters and days
run on without gaps unless asked for (--drop-receipts, --drop-closings,
--reset-at, to test numbering checks); times follow the German summer-time
rule.

With --info-lines some receipts also carry the info lines a register prints
("Zwischensumme"), whose business-case type is no DSFinV-K type: with zero
amounts, with amounts the register counts into the receipt, with a reference,
and with a text holding a lone carriage return (that receipt's note holds one,
too). Without the option the output is what it has always been.

    python3 tools/generate_closings.py --closings 365 --receipts 2000 OUTDIR

Only the Python standard library is used.
"""

import argparse
import datetime
import math
import pathlib
import random
import sys
from json.encoder import encode_basestring

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE / "assets"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import make_examples as ex  # noqa: E402  (the shared articles and building blocks)
sys.path.insert(0, str(HERE))
import tse_test_signer as tse  # noqa: E402  (test keys and real signatures, --sign-tse)
import closing_info_lines as info  # noqa: E402  (a register's subtotal lines, --info-lines)


# --- times ---------------------------------------------------------------------

def last_sunday(year, month):
    day = datetime.date(year, month + 1, 1) - datetime.timedelta(days=1) if month < 12 \
        else datetime.date(year, 12, 31)
    return day - datetime.timedelta(days=(day.weekday() + 1) % 7)


def utc_offset_hours(day):
    """German time of a business day's opening hours (after 03:00): summer
    time from the last Sunday of March to the day before the last Sunday of
    October."""
    return 2 if last_sunday(day.year, 3) <= day < last_sunday(day.year, 10) else 1


def local_timestamp(day, seconds):
    """A local ISO 8601 timestamp `seconds` after midnight of `day`."""
    offset = utc_offset_hours(day)
    moment = datetime.datetime.combine(day, datetime.time()) + datetime.timedelta(seconds=seconds)
    return moment.strftime("%Y-%m-%dT%H:%M:%S") + f"+0{offset}:00"


def local_to_utc(timestamp):
    """'2024-07-11T08:14:03+02:00' to the TSE's '2024-07-11T06:14:03.000Z'."""
    moment = datetime.datetime.fromisoformat(timestamp).astimezone(datetime.timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%S.000Z")


# The examples' helper knows only the winter time of their three days.
ex.local_to_utc = local_to_utc


# --- the register's day ----------------------------------------------------------

OPENING = 7 * 3600           # 07:00
LAST_RECEIPT = 22 * 3600 + 1800  # 22:30
LAST_END = 23 * 3600          # tables are settled by 23:00

COUNTER_ARTICLES = ["1010", "1020", "1030", "2020", "2030", "3010", "3020", "3040", "3050",
                    "6010", "4110"]
TABLE_FOOD = ["3010", "3020", "3030", "3040", "3050", "5010", "5020"]
TABLE_DRINKS = ["1010", "1020", "1030", "1040", "2010", "2020", "2030", "2040"]
BOTTLED = {"2020", "2030"}  # sold with a deposit when taken away
VOUCHER_VALUES = [10.0, 20.0, 25.0, 50.0]
BUYERS = [
    {"name": "Lüdtke & Söhne Bauunternehmung GmbH", "id": "K-1042", "type": "Unternehmen",
     "address": ex.address("Reichenaustraße 88", "78467", "Konstanz"),
     "vat_id_number": "DE987654321"},
    {"name": "Praxis Dr. Öztürk & Partner", "id": "K-1107", "type": "Unternehmen",
     "address": ex.address("Bodanstraße 21", "78462", "Konstanz"),
     "vat_id_number": "DE811223344"},
]


class Register:
    """What runs on from one closing to the next: numbers and open vouchers."""

    def __init__(self, seed, first_z, first_id, sign_tse=False, info_lines=False, dropped_receipts=()):
        self.random = random.Random(seed)
        self.first_z = first_z
        self.first_id = first_id
        self.dropped_receipts = set(dropped_receipts)
        self.sign_tse = sign_tse
        self.info_lines = info_lines
        self.info_line_count = 0     # info lines given so far; picks the next kind in turn
        self.tse_numbers = {m.id: 1000 * m.id for m in tse.MODULES}         # next transaction number
        self.tse_counters = {m.id: 2000 * m.id + 1 for m in tse.MODULES}    # last signature counter
        self.z = first_z
        self.next_id = first_id
        self.open_vouchers = []      # (voucher id, amount), sold and not yet redeemed
        self.voucher_count = 0
        self.invoice_count = 0
        self.cancellable = None      # the last cash receipt: (id, end, z, lines)


def pick(rng, choices):
    return choices[rng.randrange(len(choices))]


def quantity(rng):
    return pick(rng, [1, 1, 1, 1, 2, 2, 3])


def with_deposits(rng, lines, numbers, in_house):
    for number in numbers:
        line = ex.article(number, quantity(rng), in_house=in_house)
        lines.append(line)
        if number in BOTTLED and not in_house:
            lines.append(ex.article("9010", line.data["item"]["quantity"], in_house=False))


def bill(lines):
    return ex.bill_of(lines)


def cash_or_card(rng, lines, allow_chf=True):
    roll = rng.random()
    if roll < 0.06 and allow_chf:
        foreign = float(max(10, math.ceil(bill(lines) / ex.CHF_RATE / 10) * 10))
        return ex.chf_cash(foreign, bill(lines))
    if roll < 0.55:
        return [("Bar", "Bargeld", None)]
    if roll < 0.88:
        return [("Unbar", "EC-Karte", None)]
    return [("Unbar", "Kreditkarte", None)]


def counter_sale(rng):
    lines = []
    with_deposits(rng, lines, [pick(rng, COUNTER_ARTICLES) for _ in range(rng.randint(1, 3))],
                  in_house=False)
    if rng.random() < 0.15:
        lines.append(ex.article(pick(rng, ["3010", "3020", "3040"]), quantity(rng), in_house=False,
                                discount=("Stammkundenrabatt", 10)))
    return dict(lines=lines, payments=cash_or_card(rng, lines), allocation_groups=["Außer Haus"])


def table(rng, breakfast=False):
    lines = []
    if breakfast:
        lines.append(ex.article("4010", quantity(rng)))
    for _ in range(rng.randint(1, 4)):
        lines.append(ex.article(pick(rng, TABLE_DRINKS), quantity(rng)))
    for _ in range(rng.randint(0, 2)):
        lines.append(ex.article(pick(rng, TABLE_FOOD), quantity(rng)))
    if rng.random() < 0.05:
        lines.insert(1, ex.article(pick(rng, TABLE_DRINKS), storno=True))
    if rng.random() < 0.3:
        lines.append(ex.tip(pick(rng, [0.5, 0.8, 1.0, 1.5, 2.0, 3.0])))
    terminal = pick(rng, ["T01", "T02"])
    return dict(lines=lines, payments=cash_or_card(rng, lines), terminal=terminal,
                name=f"Tisch {rng.randint(1, 24)}",
                allocation_groups=["Innenraum" if terminal == "T01" else "Terrasse"])


def ferry_tickets(rng):
    lines = [ex.article("9600", rng.randint(1, 4))]
    if rng.random() < 0.5:
        lines.append(ex.article("9610", rng.randint(1, 3)))
    return dict(lines=lines, payments=[("Bar", "Bargeld", None)])


def voucher_sale(rng, register, day):
    register.voucher_count += 1
    voucher_id = f"GS-{day.year}-{register.voucher_count:05d}"
    amount = pick(rng, VOUCHER_VALUES)
    register.open_vouchers.append((voucher_id, amount))
    payment = ("Unbar", "Kreditkarte", None) if rng.random() < 0.5 else ("Bar", "Bargeld", None)
    return dict(lines=[ex.voucher_sale(voucher_id, amount)], payments=[payment])


def voucher_redemption(rng, register):
    voucher_id, amount = register.open_vouchers.pop(0)
    lines = [ex.article(pick(rng, TABLE_FOOD), 2), ex.article(pick(rng, TABLE_DRINKS), 2)]
    while bill(lines) <= amount:
        lines.append(ex.article(pick(rng, TABLE_FOOD), 2))
    lines.append(ex.voucher_redemption(voucher_id, amount))
    return dict(lines=lines, payments=[("Bar", "Bargeld", None)], terminal="T02",
                name=f"Tisch {rng.randint(1, 24)}", allocation_groups=["Terrasse"])


def staff_meal(rng):
    soup = ex.article("5020")
    return dict(lines=[soup, ex.discount_line("Mitarbeiterrabatt", 20, 5.90, 1)],
                payments=[("Bar", "Bargeld", None)], name="Personalessen")


def invoice(rng, register, day):
    register.invoice_count += 1
    note = [{"type": "ExternerLieferschein", "name": "Lieferschein Tortenlieferung",
             "date": day.isoformat(), "id": f"LS-{day.year}-{register.invoice_count:04d}"}]
    lines = [ex.article("3110", rng.randint(1, 3), in_house=False, references=note),
             ex.article("3120", rng.randint(1, 2), in_house=False), ex.article("9800")]
    return dict(lines=lines, payments=[("Unbar", "Rechnung (Überweisung)", None)],
                buyer=pick(rng, BUYERS), name=f"Rechnung {day.year}-{register.invoice_count:04d}",
                notes="Tortenlieferung; Zahlung per Überweisung binnen 14 Tagen.")


def cancellation(register):
    bon_id, end, z, lines = register.cancellable
    register.cancellable = None
    return dict(lines=[ex.negated(line) for line in lines], payments=[("Bar", "Bargeld", None)],
                storno=True,
                references={"type": "Transaktion", "date": end, "cash_register_id": ex.REGISTER_ID,
                            "cash_point_closing": z, "id": str(bon_id)},
                notes=f"Reklamation: Beleg {bon_id} storniert, Betrag bar erstattet.")


def order(rng):
    lines = [ex.article(pick(rng, TABLE_DRINKS), quantity(rng)),
             ex.article(pick(rng, TABLE_FOOD), quantity(rng))]
    return dict(lines=lines, kind="AVBestellung", terminal="T02",
                name=f"Tisch {rng.randint(1, 24)}", allocation_groups=["Terrasse"])


def transfer(rng):
    return dict(lines=[ex.article(pick(rng, TABLE_DRINKS))], kind="AVTransfer",
                name=f"Übertrag Tisch {rng.randint(1, 24)}")


def next_transaction(rng, register, day):
    """The receipt kinds in the mix of a busy café with a ferry agency."""
    roll = rng.random()
    if roll < 0.36:
        return counter_sale(rng), 30, 120
    if roll < 0.66:
        return table(rng), 900, 4200
    if roll < 0.74:
        return table(rng, breakfast=True), 1800, 3600
    if roll < 0.80:
        return ferry_tickets(rng), 20, 90
    if roll < 0.82:
        return voucher_sale(rng, register, day), 30, 90
    if roll < 0.84 and register.open_vouchers:
        return voucher_redemption(rng, register), 1800, 3600
    if roll < 0.86:
        return staff_meal(rng), 20, 60
    if roll < 0.87:
        return invoice(rng, register, day), 120, 400
    if roll < 0.88 and register.cancellable:
        return cancellation(register), 40, 120
    if roll < 0.90:
        return order(rng), 10, 40
    if roll < 0.91:
        return transfer(rng), 5, 20
    return counter_sale(rng), 30, 120


def closing_transactions(register, day, count):
    rng = register.random
    transactions = []
    span = LAST_RECEIPT - OPENING
    for index in range(count):
        spec, shortest, longest = next_transaction(rng, register, day)
        start = OPENING + (index * span) // max(count, 1)
        end = min(start + rng.randint(shortest, longest), LAST_END)
        lines = spec.pop("lines")
        payments = spec.pop("payments", ())
        user = "anna" if spec.get("terminal") else pick(rng, ["juergen", "marlene"])
        bon_id = register.next_id
        register.next_id += 1
        if register.info_lines:
            info.add_info_line(register, bon_id, spec, lines, payments)
        end_text = local_timestamp(day, end)
        transaction = ex.transaction(bon_id, local_timestamp(day, start), end_text, user, lines, payments, **spec)
        if bon_id in register.dropped_receipts:
            continue  # the number was given, the receipt is lost: a gap
        transactions.append(transaction)
        paid_in_cash = [p for p in payments if isinstance(p, tuple) and p[0] == "Bar"]
        if (spec.get("kind", "Beleg") == "Beleg" and not spec.get("storno") and paid_in_cash
                and all(not line.storno for line in lines)):
            register.cancellable = (bon_id, end_text, register.z, lines)
    return transactions


def next_closing(register, day, count, statement):
    transactions = closing_transactions(register, day, count)
    created = local_timestamp(day, LAST_END + 1800 + register.random.randint(0, 1500))
    document = ex.closing(register.z, created, day.isoformat(), transactions, statement)
    if register.sign_tse:
        sign_closing(register, document["cash_point_closing"])
    register.z += 1
    return document


# --- real TSE signatures (--sign-tse) --------------------------------------------------

SIGNED_SECURITY = None


def signed_security():
    global SIGNED_SECURITY
    if SIGNED_SECURITY is None:
        SIGNED_SECURITY = {"tse": {"process_data_encoding": "UTF-8",
                                   "modules": [tse.module_record(m) for m in tse.MODULES]}}
    return SIGNED_SECURITY


def sign_closing(register, closing):
    """Gives the closing the four test modules and signs every finish record.
    The register's own transactions are signed with its serial number as client
    id, a handheld's with the handheld's. Transaction numbers are handed out
    as the transactions start, signature counters as they finish (a start
    uses up one counter, too), one sequence of each per module."""
    closing["security"] = signed_security()
    cash_register = closing["head"]["company"]["location"]["cash_register"]
    terminals = {s["slave_id"]: s["serial_number"] for s in cash_register.get("slaves", [])}
    finishing = []
    for t in closing["transactions"]:
        block = t["security"]["tse"]
        terminal = t["head"]["closing_cash_register"].get("slave_id")
        module = tse.MODULES[(0 if terminal is None else 1) + (2 if int(t["head"]["id"]) % 2 else 0)]
        block["module_id"] = module.id
        block["transaction_number"] = register.tse_numbers[module.id]
        register.tse_numbers[module.id] += 1
        client = cash_register["serial_number"] if terminal is None else terminals[terminal]
        finishing.append((tse.unix_seconds(block["finish_transaction"]["log_time"]), block["transaction_number"],
                          module, client, block))
    for _, _, module, client, block in sorted(finishing, key=lambda f: (f[0], f[2].id, f[1])):
        register.tse_counters[module.id] += 2
        block["finish_transaction"]["signature_counter"] = register.tse_counters[module.id]
        tse.sign_finish(module, client, block["finish_transaction"], block["transaction_number"])


# --- output in the registers' layout ------------------------------------------------

def write_value(value, indent, out):
    """json.dumps(indent="\\t", ensure_ascii=False), twice as fast: the
    standard library writes indented JSON in pure Python only."""
    kind = type(value)
    if kind is str:
        out.append(encode_basestring(value))
    elif kind is dict:
        if not value:
            out.append("{}")
            return
        inner = indent + "\t"
        out.append("{\n")
        first = True
        for key, member in value.items():
            if not first:
                out.append(",\n")
            first = False
            out.append(inner)
            out.append(encode_basestring(key))
            out.append(": ")
            write_value(member, inner, out)
        out.append("\n" + indent + "}")
    elif kind is list:
        if not value:
            out.append("[]")
            return
        inner = indent + "\t"
        out.append("[\n")
        first = True
        for element in value:
            if not first:
                out.append(",\n")
            first = False
            out.append(inner)
            write_value(element, inner, out)
        out.append("\n" + indent + "]")
    elif kind is bool:
        out.append("true" if value else "false")
    elif value is None:
        out.append("null")
    elif kind is float:
        out.append(float.__repr__(value))
    else:
        out.append(int.__repr__(value))


def layout(document):
    out = []
    write_value(document, "", out)
    out.append("\n")
    return "".join(out)


# --- command line ----------------------------------------------------------------------

STATEMENTS = ["recalculated", "register", "none"]


def number_list(text):
    return [int(part) for part in text.split(",") if part.strip()]


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("outdir", type=pathlib.Path, help="folder for the closing files")
    parser.add_argument("-n", "--closings", type=int, default=1, help="number of closings (1)")
    parser.add_argument("-r", "--receipts", type=int, default=20,
                        help="transactions per closing (20)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the random mix (1)")
    parser.add_argument("--first-z", type=int, default=1, help="Z number of the first closing (1)")
    parser.add_argument("--first-id", type=int, default=1, help="id of the first receipt (1)")
    parser.add_argument("--start-date", type=datetime.date.fromisoformat,
                        default=datetime.date(2024, 1, 2), help="day of the first closing")
    parser.add_argument("--totals", choices=STATEMENTS + ["mixed"], default="recalculated",
                        help="closing totals as the converter recalculates them (default), "
                             "as a register groups them, none, or the three in turn")
    parser.add_argument("--sign-tse", action="store_true",
                        help="give the closings four test TSE modules (ECDSA and EC-Schnorr, SHA-2 and "
                             "SHA-3, brainpool and NIST curves) and sign every transaction as a TSE "
                             "does; the keys are test keys derived from fixed seeds")
    parser.add_argument("--info-lines", action="store_true",
                        help="give every third receipt a register's info line (\"Zwischensumme\", no "
                             "DSFinV-K type): with zero amounts, with amounts, with a reference, with a "
                             "text holding a lone carriage return, in turn")
    parser.add_argument("--drop-receipts", type=number_list, default=[],
                        help="receipt ids (and numbers) whose transactions are left out, e.g. 20,21,40: "
                             "gaps in the receipt numbering")
    parser.add_argument("--drop-closings", type=number_list, default=[],
                        help="positions of closings (1 = the first) that are made but not written: a gap "
                             "in the Z numbers and in the receipt numbers")
    parser.add_argument("--reset-at", type=number_list, default=[],
                        help="positions of closings (1 = the first) where the register starts anew: Z "
                             "numbers and receipt ids from --first-z and --first-id again")
    args = parser.parse_args(argv)
    if args.closings < 1 or args.receipts < 1:
        parser.error("--closings and --receipts must be at least 1")
    return args


def main(argv=None):
    args = parse_args(argv)
    args.outdir.mkdir(parents=True, exist_ok=True)
    register = Register(args.seed, args.first_z, args.first_id, args.sign_tse, args.info_lines, args.drop_receipts)
    total = 0
    written = 0
    for index in range(args.closings):
        if index + 1 in args.reset_at:
            register.z = register.first_z
            register.next_id = register.first_id
            register.cancellable = None
        day = args.start_date + datetime.timedelta(days=index)
        statement = STATEMENTS[index % 3] if args.totals == "mixed" else args.totals
        z = register.z
        text = layout(next_closing(register, day, args.receipts, statement))
        if index + 1 in args.drop_closings:
            continue
        written += 1
        data = text.encode("utf-8")
        (args.outdir / f"json_Z{z:04d}_{day.isoformat()}.json").write_bytes(data)
        total += len(data)
    print(f"{written} closing(s) of {args.receipts} transactions, "
          f"{total / 1e6:.1f} MB in {args.outdir}")


if __name__ == "__main__":
    main()
