#!/usr/bin/env python3
"""Writes the example closings in examples/: three daily closings (Z 41 to 43)
of one Korvant QM register, in the layout the registers write (one member per
line, tab indentation, LF line ends, UTF-8).

Amounts are never typed in by hand: each receipt is described by its articles,
and every derived figure (line VAT split, receipt totals, TSE process data,
closing totals) is computed here, so that the files agree with themselves.

    Z 41  totals as the converter recalculates them: no difference is found.
    Z 42  totals as a register groups them (by business-case type, with the
          agency business case apart): same sums, other shape, so the
          plausibility comparison replaces the lists.
    Z 43  no totals at all (empty business cases, amounts 0): the converter
          recalculates them from the receipts.

Only the Python standard library is used. Run from anywhere:
    python3 tools/assets/make_examples.py
"""

import base64
import hashlib
import json
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
OUT = ROOT / "examples"

REGISTER_ID = "QM500-004711"
VAT_RATES = {1: 19.0, 2: 7.0, 5: 0.0}
# Position of a VAT id in the amounts of Kassenbeleg-V1 process data
# (19 %, 7 %, 10.7 %, 5.5 %, 0 %).
PROCESS_DATA_SLOT = {1: 0, 2: 1, 3: 2, 4: 3, 5: 4, 6: 4, 7: 4}
CHF_RATE = 0.98  # the café's house rate: 1 CHF counts 0.98 EUR


def cents(x):
    """Rounds like the converter: to two decimals, correctly rounded."""
    return round(x, 2)


def vat_split(vat_id, gross):
    """Net and VAT of a gross amount, as the register prints them."""
    net = cents(gross / (1 + VAT_RATES[vat_id] / 100))
    return net, cents(gross - net)


def vat_entry(vat_id, gross):
    net, vat = vat_split(vat_id, gross)
    return {"id": vat_id, "incl_vat": float(gross), "excl_vat": net, "vat": vat}


def gtin13(body12):
    """An EAN-13 with its check digit; the bodies used here start with 2,
    the prefix for in-store numbers, so none of them names a real product."""
    total = sum(int(d) * (3 if i % 2 else 1) for i, d in enumerate(body12))
    return body12 + str((10 - total % 10) % 10)


def pseudo_random_bytes(seed, size):
    out = b""
    counter = 0
    while len(out) < size:
        out += hashlib.sha512(f"{seed}/{counter}".encode()).digest()
        counter += 1
    return out[:size]


# --- master data ---------------------------------------------------------------

def der_read(data, pos):
    """One DER element at pos: (tag, start of content, end of content)."""
    tag = data[pos]
    length = data[pos + 1]
    pos += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[pos:pos + count], "big")
        pos += count
    return tag, pos, pos + length


def der_children(data, start, end):
    pos = start
    while pos < end:
        tag, cstart, cend = der_read(data, pos)
        yield tag, cstart, cend
        pos = cend


def subject_public_key(cert_der):
    """The subjectPublicKey bit string of an X.509 certificate, as bytes."""
    _, cstart, cend = der_read(cert_der, 0)
    _, tstart, tend = next(der_children(cert_der, cstart, cend))  # tbsCertificate
    fields = list(der_children(cert_der, tstart, tend))
    if fields[0][0] == 0xA0:  # explicit version
        fields = fields[1:]
    _, sstart, send = fields[5]  # serial, signature, issuer, validity, subject, spki
    key = list(der_children(cert_der, sstart, send))[1]
    return cert_der[key[1] + 1:key[2]]  # skip the count of unused bits


def tse_module(module_id, cert_file, algorithm):
    certificate = (HERE / cert_file).read_text(encoding="ascii").strip()
    public_key = subject_public_key(base64.b64decode(certificate))
    return {
        "id": module_id,
        # a TSE's serial number is the SHA-256 hash of its public key
        "serial_number": hashlib.sha256(public_key).hexdigest(),
        "signature_algorithm": algorithm,
        "log_time_format": "utcTime",
        "certificate": certificate,
    }


def address(street, postal_code, city, country="DEU"):
    return {"street": street, "postal_code": postal_code, "city": city, "country_code": country}


def terminal(slave_id, serial):
    return {
        "slave_id": slave_id,
        "brand": "Korvant",
        "model": "QM Mobile 2",
        "serial_number": serial,
        "software": {"brand": "Korvant", "version": "QM-Mobil 2.8.1"},
    }


def closing_head(creation_date, business_date, first_id, last_id):
    return {
        "creation_date": creation_date,
        "business_date": business_date,
        "first_id": first_id,
        "last_id": last_id,
        "company": {
            "name": "Café Seeblick Bäumer GmbH",
            "address": address("Seestraße 14", "78464", "Konstanz"),
            "tax_number": "09130/12345",
            "vat_id_number": "DE123456789",
            "location": {
                "name": "Café Seeblick am Hafen",
                "address": address("Hafenstraße 3", "78462", "Konstanz"),
                "vat_id_number": "DE123456789",
                "cash_register": {
                    "id": REGISTER_ID,
                    "brand": "Korvant",
                    "model": "QM 500",
                    "serial_number": "QM5-22-004711",
                    "base_currency_code": "EUR",
                    "UmsatzsteuerNichtErmittelbar": False,
                    "software": {"brand": "Korvant", "version": "QM-Kasse 5.3.2"},
                    "slaves": [terminal("T01", "QMM2-23-000318"), terminal("T02", "QMM2-23-000327")],
                    "purchaser_agencies": [{
                        "id": 1,
                        "name": "Seelinie Bodensee-Fähre GmbH",
                        "address": address("Fährhafen 1", "78464", "Konstanz"),
                        "tax_number": "09130/54321",
                        "vat_id_number": "DE987650001",
                    }],
                    "vat_definitions": [
                        {"id": 1, "percentage": 19.0, "description": "Regelsteuersatz 19 %"},
                        {"id": 2, "percentage": 7.0, "description": "Ermäßigter Steuersatz 7 %"},
                        {"id": 5, "percentage": 0.0, "description": "Nicht steuerbar, 0 %"},
                    ],
                },
            },
        },
    }


SECURITY = {
    "tse": {
        "process_data_encoding": "UTF-8",
        "modules": [
            tse_module(1, "tse_certificate_1.b64", "ecdsa-plain-SHA256"),
            tse_module(2, "tse_certificate_2.b64", "ecdsa-plain-SHA384"),
        ],
    }
}
# Module 1 signs at the register itself, module 2 for the two handhelds.
SIGNATURE_SIZE = {1: 64, 2: 96}
tse_counters = {1: [8812, 17623], 2: [3301, 6601]}  # transaction number, signature counter

# --- articles ------------------------------------------------------------------

GROUPS = {
    "10": "Heißgetränke", "20": "Kaltgetränke", "30": "Kuchen & Torten", "40": "Frühstück",
    "50": "Speisen", "60": "Backwaren", "90": "Pfand", "95": "Gutscheine", "96": "Fahrkarten (Agentur)",
}

# number: text, group, price, kind, extras. kind "food" is 19 % in the house
# and 7 % to go; "drink" is 19 % always; an int is a fixed VAT id.
ARTICLES = {
    "1010": ("Kaffee Crema", "10", 3.20, "drink", {}),
    "1020": ("Cappuccino", "10", 3.60, "drink", {}),
    "1030": ("Latte macchiato", "10", 4.20, "drink", {}),
    "1040": ("Heiße Schokolade mit Sahne", "10", 3.90, "drink", {}),
    "2010": ("Orangensaft frisch gepresst 0,2 l", "20", 3.80, "drink",
             {"quantity_factor": 0.2, "quantity_measure": "Liter"}),
    "2020": ("Apfelschorle 0,33 l Flasche", "20", 2.90, "drink", {"gtin": gtin13("200000020202")}),
    "2030": ("Mineralwasser still 0,5 l PET", "20", 1.90, "drink", {"gtin": gtin13("200000020301")}),
    "2040": ("Radler 0,5 l", "20", 4.50, "drink", {}),
    "3010": ("Käsekuchen", "30", 4.20, "food", {}),
    "3020": ("Schwarzwälder Kirschtorte", "30", 4.60, "food", {}),
    "3030": ("Apfelstrudel mit Vanillesoße", "30", 6.50, "food", {}),
    "3040": ("Zwetschgenkuchen", "30", 3.90, "food", {}),
    "3050": ("Sachertorte", "30", 4.80, "food", {}),
    "3110": ("Sachertorte ganz (16 Stück)", "30", 42.00, "food", {"quantity_measure": "Torte"}),
    "3120": ("Käsesahnetorte ganz (16 Stück)", "30", 38.00, "food", {"quantity_measure": "Torte"}),
    "5010": ("Flammkuchen Elsässer Art", "50", 11.90, "food", {}),
    "5020": ("Tagessuppe: Kürbiscremesuppe", "50", 5.90, "food", {}),
    "6010": ("Laugenbrezel", "60", 1.20, "food", {}),
    "9010": ("Pfand Einwegflasche", "90", 0.25, 1, {}),
    "9600": ("Fährticket Konstanz–Meersburg Erwachsene", "96", 4.10, 2, {}),
    "9610": ("Fährticket Konstanz–Meersburg Kind", "96", 2.10, 2, {}),
    "9800": ("Lieferpauschale Stadtgebiet", "50", 5.00, 1, {}),
}

# Composite articles: their parts and the share of the price each part takes.
COMPOSITES = {
    "4010": ("Frühstück Seeblick", "40", 14.90, [
        ("1010", "Kaffee Crema", "10", 3.20),
        ("2010", "Orangensaft frisch gepresst 0,2 l", "20", 3.80),
        ("6020", "Brötchenkorb mit Butter und Konfitüre", "60", 4.40),
        ("4020", "Rührei mit Schnittlauch", "40", 3.50),
    ]),
    "4110": ("Frühstücksbox to go", "40", 8.80, [
        ("6030", "Buttercroissant", "60", 2.40),
        ("6010", "Laugenbrezel mit Butter", "60", 2.90),
        ("1010", "Kaffee Crema to go", "10", 3.50),
    ]),
}
SUB_ITEM_KIND = {"1010": "drink", "2010": "drink", "6020": "food", "4020": "food",
                 "6030": "food", "6010": "food"}


def vat_of(kind, in_house):
    if isinstance(kind, int):
        return kind
    return 1 if kind == "drink" or in_house else 2


def add_amounts(into, vat_id, gross):
    into[vat_id] = cents(into.get(vat_id, 0.0) + gross)


class Line:
    """One receipt line in register form, with its gross amount per VAT id."""

    def __init__(self, business_case, text, amounts, item=None, in_house=True, storno=False, **extra):
        self.amounts = amounts  # {vat id: gross}, in the order of the register
        self.storno = storno
        self.data = {
            "business_case": business_case,
            "text": text,
            "in_house": in_house,
            "storno": storno,
        }
        business_case["amounts_per_vat_id"] = [vat_entry(v, g) for v, g in amounts.items()]
        if item is not None:
            self.data["item"] = item
        self.data.update(extra)


def article(number, quantity=1, in_house=True, discount=None, storno=False, **extra):
    """A sale of `quantity` of an article; `discount` is (name, percent)."""
    if number in COMPOSITES:
        return composite(number, quantity, in_house, storno)
    text, group, price, kind, item_extra = ARTICLES[number]
    vat_id = vat_of(kind, in_house)
    base = cents(quantity * price)
    gross = base
    item = {"number": number}
    if "gtin" in item_extra:
        item["gtin"] = item_extra["gtin"]
    item.update({"quantity": float(quantity)})
    for key in ("quantity_factor", "quantity_measure"):
        if key in item_extra:
            item[key] = item_extra[key]
    item.update({"group_id": group, "group_name": GROUPS[group], "price_per_unit": price,
                 "base_amounts_per_vat_id": [vat_entry(vat_id, base)]})
    if discount:
        reduction = -cents(base * discount[1] / 100)
        item["discounts_per_vat_id"] = [vat_entry(vat_id, reduction)]
        gross = cents(base + reduction)
        text = f"{text} ({discount[0]} {discount[1]} %)"
    bc_type = {"9010": "Pfand"}.get(number, "Umsatz")
    business_case = {"type": bc_type}
    if group == "96":
        business_case["name"] = "Agenturumsatz Fährtickets"
        business_case["purchaser_agency_id"] = 1
    return Line(business_case, text, {vat_id: gross}, item, in_house, storno, **extra)


def composite(number, quantity, in_house, storno):
    text, group, price, parts = COMPOSITES[number]
    amounts = {}
    sub_items = []
    for part_number, part_name, part_group, share in parts:
        vat_id = vat_of(SUB_ITEM_KIND[part_number], in_house)
        gross = cents(quantity * share)
        add_amounts(amounts, vat_id, gross)
        sub_item = {"number": part_number, "name": part_name, "group_id": part_group,
                    "group_name": GROUPS[part_group], "quantity": float(quantity)}
        if part_number == "2010":
            sub_item.update({"quantity_factor": 0.2, "quantity_measure": "Liter"})
        sub_item["amounts_per_vat_id"] = [vat_entry(vat_id, gross)]
        sub_items.append(sub_item)
    amounts = dict(sorted(amounts.items()))
    assert abs(sum(amounts.values()) - quantity * price) < 0.005
    item = {"number": number, "quantity": float(quantity), "group_id": group,
            "group_name": GROUPS[group], "price_per_unit": price,
            "base_amounts_per_vat_id": [vat_entry(v, g) for v, g in amounts.items()],
            "sub_items": sub_items}
    return Line({"type": "Umsatz"}, text, amounts, item, in_house, storno)


def tip(amount):
    return Line({"type": "TrinkgeldAN", "name": "Trinkgeld Service"}, "Trinkgeld", {5: amount})


def voucher_sale(voucher_id, amount):
    item = {"number": "9500", "quantity": 1.0, "group_id": "95", "group_name": GROUPS["95"],
            "price_per_unit": amount, "base_amounts_per_vat_id": [vat_entry(5, amount)]}
    return Line({"type": "MehrzweckgutscheinKauf", "name": "Geschenkgutschein"},
                f"Geschenkgutschein {voucher_id}", {5: amount}, item, voucher_id=voucher_id)


def voucher_redemption(voucher_id, amount):
    return Line({"type": "MehrzweckgutscheinEinloesung", "name": "Geschenkgutschein"},
                f"Einlösung Geschenkgutschein {voucher_id}", {5: -amount}, voucher_id=voucher_id)


def discount_line(name, percent, of_gross, vat_id):
    reduction = -cents(of_gross * percent / 100)
    return Line({"type": "Rabatt", "name": name}, f"{name} {percent} %", {vat_id: reduction})


def negated(line):
    """The counter-line of a line in a cancelling receipt."""
    copy = json.loads(json.dumps(line.data))

    def negate(entries):
        for entry in entries:
            for key in ("incl_vat", "excl_vat", "vat"):
                entry[key] = -entry[key]

    negate(copy["business_case"]["amounts_per_vat_id"])
    if "item" in copy:
        copy["item"]["quantity"] = -copy["item"]["quantity"]
        for key in ("base_amounts_per_vat_id", "discounts_per_vat_id"):
            negate(copy["item"].get(key, []))
    result = Line.__new__(Line)
    result.amounts = {v: -g for v, g in line.amounts.items()}
    result.storno = False
    result.data = copy
    return result


# --- transactions --------------------------------------------------------------

def local_to_utc(timestamp):
    """'2024-03-11T08:14:03+01:00' to the TSE's '2024-03-11T07:14:03.000Z'."""
    date, clock = timestamp[:10], timestamp[11:19]
    hours = int(clock[:2]) - 1  # March 2024 is winter time, +01:00
    assert hours >= 0
    return f"{date}T{hours:02d}{clock[2:]}.000Z"


def money(x):
    return f"{x:.2f}"


def payment_data(payments):
    parts = []
    for p in payments:
        if "currency_code" in p:
            parts.append(f"{money(p['foreign_amount'])}:{p['type']}:{p['currency_code']}")
        else:
            parts.append(f"{money(p['amount'])}:{p['type']}")
    return "_".join(parts)


def kassenbeleg_data(kind, per_vat, payments):
    slots = [0.0] * 5
    for vat_id, gross in per_vat.items():
        slots[PROCESS_DATA_SLOT[vat_id]] = cents(slots[PROCESS_DATA_SLOT[vat_id]] + gross)
    return f"{kind}^{'_'.join(money(s) for s in slots)}^{payment_data(payments)}"


def bestellung_data(lines):
    rows = []
    for line in lines:
        item = line.data["item"]
        rows.append(f'{item["quantity"]:g};"{line.data["text"]}";{money(item["price_per_unit"])}')
    return "\n".join(rows)


def tse_block(module_id, start, end, process_type, process_data):
    counters = tse_counters[module_id]
    transaction_number, signature_counter = counters
    counters[0] += 1
    counters[1] += 2
    signature = pseudo_random_bytes(f"{module_id}/{transaction_number}", SIGNATURE_SIZE[module_id])
    return {
        "module_id": module_id,
        "transaction_number": transaction_number,
        "start_transaction": {"log_time": local_to_utc(start)},
        "finish_transaction": {
            "log_time": local_to_utc(end),
            "process_type": process_type,
            "process_data": process_data,
            "signature_counter": signature_counter + 1,
            "signature": base64.b64encode(signature).decode("ascii"),
        },
    }


USERS = {
    "anna": {"id": "7", "name": "Anna Köhler"},
    "juergen": {"id": "3", "name": "Jürgen Weiß"},
    "marlene": {"id": "1", "name": "Marlene Bäumer"},
}


def transaction(bon_id, start, end, user, lines, payments=(), kind="Beleg", terminal=None,
                name=None, storno=False, buyer=None, references=None, allocation_groups=None,
                notes=None):
    """A transaction as the register writes it. `payments` holds entries
    (type, name, amount) or (type, name, None) for the rest of the bill, or
    dicts with a foreign currency."""
    total = 0.0
    per_vat = {}
    for line in lines:
        if line.storno:
            continue
        total = cents(total + sum(line.amounts.values()))
        for vat_id, gross in line.amounts.items():
            add_amounts(per_vat, vat_id, gross)
    per_vat = dict(sorted(per_vat.items()))

    pay = []
    paid = 0.0
    for p in payments:
        if isinstance(p, dict):
            entry = p
        else:
            kind_of_payment, payment_name, amount = p
            amount = cents(total - paid) if amount is None else amount
            entry = {"type": kind_of_payment, "name": payment_name, "amount": amount}
        pay.append(entry)
        paid = cents(paid + entry["amount"])
    if kind == "Beleg":
        assert abs(paid - total) < 0.005, (bon_id, paid, total)

    head = {"id": str(bon_id), "number": bon_id, "type": kind}
    if name:
        head["name"] = name
    head["storno"] = storno
    head["timestamp_start"] = start
    head["timestamp_end"] = end
    head["user"] = USERS[user]
    register = {"id": REGISTER_ID}
    if terminal:
        register["slave_id"] = terminal
    head["closing_cash_register"] = register
    if buyer:
        head["buyer"] = buyer
    if references:
        head["references"] = references
    if allocation_groups is not None:
        head["allocation_groups"] = allocation_groups

    data = {"full_amount_incl_vat": total}
    if pay:
        data["payment_types"] = pay
    data["amounts_per_vat_id"] = [vat_entry(v, g) for v, g in per_vat.items()]
    if notes:
        data["notes"] = notes
    data["lines"] = []
    for number, line in enumerate(lines, start=1):
        data["lines"].append({"id": str(number), **line.data})

    if kind == "AVBestellung":
        process_type, process_data = "Bestellung-V1", bestellung_data(lines)
    else:
        process_type, process_data = "Kassenbeleg-V1", kassenbeleg_data(kind, per_vat, pay)
    module = 2 if terminal else 1
    return {"head": head, "data": data,
            "security": {"tse": tse_block(module, start, end, process_type, process_data)}}


def chf_cash(foreign_amount, bill):
    """A bill paid in Swiss francs, the change given in euros."""
    amount = cents(foreign_amount * CHF_RATE)
    return [
        {"type": "Bar", "name": "Bargeld CHF", "amount": amount, "currency_code": "CHF",
         "foreign_amount": float(foreign_amount)},
        {"type": "Bar", "name": "Bargeld", "amount": cents(bill - amount)},
    ]


def bill_of(lines):
    total = 0.0
    for line in lines:
        if not line.storno:
            total = cents(total + sum(line.amounts.values()))
    return total


# --- totals as the converter recalculates them ----------------------------------

def receipts(closing):
    return [t for t in closing["transactions"] if t["head"].get("type") == "Beleg"]


def line_total(data):
    total = 0.0
    for line in data.get("lines", []):
        if not line.get("storno", False):
            for entry in line["business_case"]["amounts_per_vat_id"]:
                total += entry["incl_vat"]
        total = cents(total)
    return total


def line_totals_per_vat(data):
    totals = {}
    for line in data.get("lines", []):
        if line.get("storno", False):
            continue
        for entry in line["business_case"]["amounts_per_vat_id"]:
            totals[entry["id"]] = cents(totals.get(entry["id"], 0.0) + entry["incl_vat"])
    return dict(sorted(totals.items()))


def recalculated_totals(closing):
    """full amount, cash amount, business cases, payment types and cash per
    currency, built the way the converter's recalculation builds them."""
    full = 0.0
    cash = 0.0
    day_per_vat = {}
    payment_types = {}
    for t in receipts(closing):
        data = t["data"]
        assert data["full_amount_incl_vat"] == line_total(data), t["head"]["id"]
        full += line_total(data)
        per_vat = line_totals_per_vat(data)
        reported = {}
        for entry in data["amounts_per_vat_id"]:
            reported[entry["id"]] = reported.get(entry["id"], 0.0) + entry["incl_vat"]
        assert per_vat == reported, t["head"]["id"]
        for vat_id, gross in per_vat.items():
            day_per_vat[vat_id] = day_per_vat.get(vat_id, 0.0) + gross
        for p in data.get("payment_types", []):
            if p["type"] == "Bar":
                cash += p["amount"]
            key = (p["name"], p["type"])
            stored = payment_types.setdefault(key, {
                "name": p["name"], "type": p["type"], "amount": 0.0,
                "foreign_currency_code": p.get("currency_code", ""),
                "foreign_currency_amount": 0.0})
            stored["amount"] = cents(stored["amount"] + p["amount"])
            stored["foreign_currency_amount"] = cents(stored["foreign_currency_amount"]
                                                      + p.get("foreign_amount", 0.0))
            if p.get("currency_code"):
                stored["foreign_currency_code"] = p["currency_code"]
    definitions = {d["id"]: d for d in
                   closing["head"]["company"]["location"]["cash_register"]["vat_definitions"]}
    business_cases = []
    for vat_id in sorted(day_per_vat):
        gross = day_per_vat[vat_id]
        definition = definitions[vat_id]
        net = gross / (1 + definition["percentage"] / 100)
        business_cases.append({"type": "Umsatz", "name": definition["description"],
                               "amounts_per_vat_id": [{"id": vat_id, "incl_vat": cents(gross),
                                                       "excl_vat": cents(net),
                                                       "vat": cents(gross - net)}]})
    payments = sorted(payment_types.values(), key=lambda p: p["name"])
    cash_per_currency = [{"currency_code": p["foreign_currency_code"] or "EUR",
                          "amount": p["amount"] if p["foreign_currency_amount"] == 0
                          else p["foreign_currency_amount"],
                          "custom_fields": {"custom_tr_payment": p["name"]}}
                         for p in payments if p["type"] == "Bar"]
    return cents(full), cents(cash), business_cases, payments, cash_per_currency


def register_style_totals(closing):
    """Totals as a register groups them: one business case per line type
    (and agency), payment totals per payment name, cash per currency."""
    groups = {}
    names = {}
    for t in receipts(closing):
        for line in t["data"]["lines"]:
            if line.get("storno", False):
                continue
            bc = line["business_case"]
            key = (bc["type"], bc.get("purchaser_agency_id"))
            names.setdefault(key, bc.get("name"))
            per_vat = groups.setdefault(key, {})
            for entry in bc["amounts_per_vat_id"]:
                add_amounts(per_vat, entry["id"], entry["incl_vat"])
    business_cases = []
    for (bc_type, agency), per_vat in groups.items():
        case = {"type": bc_type}
        if names[(bc_type, agency)]:
            case["name"] = names[(bc_type, agency)]
        if agency is not None:
            case["purchaser_agency_id"] = agency
        case["amounts_per_vat_id"] = [vat_entry(v, g) for v, g in sorted(per_vat.items())]
        business_cases.append(case)
    full, cash, _, payments, _ = recalculated_totals(closing)
    payment_types = [{"type": p["type"], "name": p["name"], "amount": p["amount"]}
                     for p in sorted(payments, key=lambda p: p["type"])]
    cash_by_currency = {}
    for t in receipts(closing):
        for p in t["data"].get("payment_types", []):
            if p["type"] == "Bar":
                code = p.get("currency_code", "EUR")
                amount = p.get("foreign_amount", p["amount"]) if code != "EUR" else p["amount"]
                add_amounts(cash_by_currency, code, amount)
    return {
        "business_cases": business_cases,
        "payment": {"full_amount": full, "cash_amount": cash, "payment_types": payment_types,
                    "cash_amounts_by_currency": [{"currency_code": c, "amount": a}
                                                 for c, a in cash_by_currency.items()]},
    }


# --- the three closings ------------------------------------------------------------

def closing(number, creation_date, business_date, transactions, statement):
    body = {
        "taxonomy_version": "2.0.0",
        "head": closing_head(creation_date, business_date,
                             transactions[0]["head"]["id"], transactions[-1]["head"]["id"]),
        "number": number,
        "cash_statement": None,
        "transactions": transactions,
        "security": SECURITY,
    }
    if statement == "recalculated":
        full, cash, business_cases, payments, cash_per_currency = recalculated_totals(body)
        body["cash_statement"] = {
            "business_cases": business_cases,
            "payment": {"full_amount": full, "cash_amount": cash, "payment_types": payments,
                        "cash_amounts_by_currency": cash_per_currency},
        }
    elif statement == "register":
        body["cash_statement"] = register_style_totals(body)
    else:  # the register wrote no totals
        body["cash_statement"] = {
            "business_cases": [],
            "payment": {"full_amount": 0.0, "cash_amount": 0.0, "payment_types": [],
                        "cash_amounts_by_currency": []},
        }
    return {"cash_point_closing": body}


def z41():
    d = "2024-03-11T"
    breakfast_table = [article("1020", 2), article("4010"),
                       article("1030", storno=True), tip(2.00)]
    cake_to_go = [article("3010", 2, in_house=False, discount=("Stammkundenrabatt", 10)),
                  article("3020", in_house=False)]
    strudel = [article("3030"), article("1040")]
    t = [
        transaction(1201, d + "08:14:03+01:00", d + "08:52:40+01:00", "anna", breakfast_table,
                    [("Unbar", "EC-Karte", None)], terminal="T01", name="Tisch 4",
                    allocation_groups=["Innenraum"]),
        transaction(1202, d + "09:03:11+01:00", d + "09:03:58+01:00", "juergen",
                    [article("4110", in_house=False), article("2020", in_house=False),
                     article("9010", in_house=False)],
                    [("Bar", "Bargeld", None)], allocation_groups=["Außer Haus"]),
        transaction(1203, d + "10:21:30+01:00", d + "10:23:02+01:00", "juergen", cake_to_go,
                    chf_cash(20.00, bill_of(cake_to_go)), allocation_groups=["Außer Haus"]),
        transaction(1204, d + "11:40:12+01:00", d + "11:41:05+01:00", "marlene",
                    [voucher_sale("GS-2024-0117", 25.00)], [("Unbar", "Kreditkarte", None)]),
        transaction(1205, d + "13:05:44+01:00", d + "13:06:30+01:00", "juergen",
                    [article("9600", 2), article("1010")], [("Bar", "Bargeld", None)]),
        transaction(1206, d + "14:12:09+01:00", d + "15:01:47+01:00", "anna",
                    [article("2040", 2), article("5010")], [("Unbar", "EC-Karte", None)],
                    terminal="T02", name="Tisch 7", allocation_groups=["Terrasse"]),
        transaction(1207, d + "15:30:26+01:00", d + "15:42:10+01:00", "anna", strudel,
                    [("Bar", "Bargeld", None)], terminal="T01", name="Tisch 2",
                    allocation_groups=["Innenraum"]),
    ]
    return closing(41, "2024-03-11T22:47:31+01:00", "2024-03-11", t, "recalculated"), strudel


def z42(strudel_of_1207):
    d = "2024-03-12T"
    buyer = {
        "name": "Lüdtke & Söhne Bauunternehmung GmbH",
        "id": "K-1042",
        "type": "Unternehmen",
        "address": address("Reichenaustraße 88", "78467", "Konstanz"),
        "vat_id_number": "DE987654321",
    }
    delivery_note = [{"type": "ExternerLieferschein", "name": "Lieferschein Tortenlieferung",
                      "date": "2024-03-12", "id": "LS-2024-0088"}]
    soup = article("5020")
    t = [
        transaction(1208, d + "09:12:40+01:00", d + "09:14:02+01:00", "marlene",
                    [negated(line) for line in strudel_of_1207], [("Bar", "Bargeld", None)],
                    storno=True,
                    references={"type": "Transaktion", "date": "2024-03-11T15:42:10+01:00",
                                "cash_register_id": REGISTER_ID, "cash_point_closing": 41,
                                "id": "1207"},
                    notes="Reklamation: Beleg 1207 vom 11.03.2024 storniert, Betrag bar erstattet."),
        transaction(1209, d + "10:30:05+01:00", d + "10:34:51+01:00", "marlene",
                    [article("3110", in_house=False, references=delivery_note),
                     article("3120", in_house=False), article("9800")],
                    [("Unbar", "Rechnung (Überweisung)", None)], buyer=buyer, name="Rechnung 2024-0311",
                    notes="Tortenlieferung zum Firmenjubiläum; Zahlung per Überweisung binnen 14 Tagen."),
        transaction(1210, d + "12:15:33+01:00", d + "12:16:10+01:00", "juergen",
                    [soup, discount_line("Mitarbeiterrabatt", 20, 5.90, 1)],
                    [("Bar", "Bargeld", None)], name="Personalessen"),
        transaction(1211, d + "13:48:02+01:00", d + "14:31:15+01:00", "anna",
                    [article("1020", 2), article("3040"), tip(0.90)],
                    [("Unbar", "EC-Karte", None)], terminal="T01", name="Tisch 4",
                    allocation_groups=["Innenraum"]),
        transaction(1212, d + "15:02:19+01:00", d + "15:02:55+01:00", "juergen",
                    [article("6010", 6, in_house=False), article("2030", in_house=False),
                     article("9010", in_house=False)],
                    [("Bar", "Bargeld", None)], allocation_groups=["Außer Haus"]),
        transaction(1213, d + "16:20:47+01:00", d + "16:21:33+01:00", "juergen",
                    [article("9600", 3), article("9610")], [("Bar", "Bargeld", None)]),
        # the last table of the day, ordered at the handheld; its bill follows tomorrow
        transaction(1214, d + "21:40:08+01:00", d + "21:40:31+01:00", "anna",
                    [article("2040", 2), article("5010")], kind="AVBestellung",
                    terminal="T02", name="Tisch 9", allocation_groups=["Terrasse"]),
    ]
    return closing(42, "2024-03-12T22:58:04+01:00", "2024-03-12", t, "register")


def z43():
    d = "2024-03-13T"
    breakfast = [article("4010", 2), article("2010", 2)]
    voucher_table = [article("3050", 4), article("1010", 2), voucher_redemption("GS-2024-0117", 25.00)]
    t = [
        transaction(1215, d + "08:31:50+01:00", d + "09:20:14+01:00", "anna", breakfast,
                    chf_cash(40.00, bill_of(breakfast)), terminal="T01", name="Tisch 5",
                    allocation_groups=["Innenraum"]),
        transaction(1216, d + "09:45:02+01:00", d + "09:45:40+01:00", "juergen",
                    [article("4110", 2, in_house=False)], [("Bar", "Bargeld", None)],
                    allocation_groups=["Außer Haus"]),
        transaction(1217, d + "14:05:33+01:00", d + "14:58:20+01:00", "anna", voucher_table,
                    [("Bar", "Bargeld", None)], terminal="T02", name="Tisch 8",
                    allocation_groups=["Terrasse"]),
        transaction(1218, d + "15:10:12+01:00", d + "16:02:49+01:00", "anna",
                    [article("2040", 2), article("5010"), tip(1.10)],
                    [("Unbar", "EC-Karte", None)], terminal="T02", name="Tisch 9",
                    allocation_groups=["Terrasse"]),
        # a radler left open on table 9 moves to the register for tomorrow
        transaction(1219, d + "22:30:00+01:00", d + "22:30:12+01:00", "marlene",
                    [article("2040")], kind="AVTransfer", name="Übertrag Tisch 9"),
    ]
    return closing(43, "2024-03-13T22:41:17+01:00", "2024-03-13", t, "none")


def write(name, document):
    text = json.dumps(document, ensure_ascii=False, indent="\t") + "\n"
    path = OUT / name
    path.write_bytes(text.encode("utf-8"))
    # read back: the file must describe the same closing
    assert json.loads(path.read_text(encoding="utf-8")) == document
    print(f"{path.relative_to(ROOT)}: {len(text.encode('utf-8'))} bytes")


def main():
    OUT.mkdir(exist_ok=True)
    first, strudel = z41()
    second = z42(strudel)
    third = z43()
    # Z 41 must survive the converter's comparison unchanged
    body = first["cash_point_closing"]
    statement = body["cash_statement"]
    assert recalculated_totals(body) == (statement["payment"]["full_amount"],
                                         statement["payment"]["cash_amount"],
                                         statement["business_cases"],
                                         statement["payment"]["payment_types"],
                                         statement["payment"]["cash_amounts_by_currency"])
    # Z 42 reports the right sums, only the lists are shaped differently
    full, cash, *_ = recalculated_totals(second["cash_point_closing"])
    payment = second["cash_point_closing"]["cash_statement"]["payment"]
    assert (payment["full_amount"], payment["cash_amount"]) == (full, cash)
    write("json_Z0041_2024-03-11.json", first)
    write("json_Z0042_2024-03-12.json", second)
    write("json_Z0043_2024-03-13.json", third)


if __name__ == "__main__":
    main()
