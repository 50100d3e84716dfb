"""The info lines a register prints on a receipt besides its positions
("Zwischensumme"), for tools/generate_closings.py --info-lines. Their
business-case type is no DSFinV-K type, so they give no position in the set.
Only the Python standard library is used."""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "assets"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import make_examples as ex  # noqa: E402  (the shared articles and building blocks)


INFO_LINE_EVERY = 3  # every third receipt of kind "Beleg" gets one
INFO_LINE_KINDS = ["zero", "amounts", "reference", "carriage return"]


def fixed_payments(payments):
    """Whether a payment has a fixed amount (Swiss francs): the bill must not grow then."""
    return any(not isinstance(p, tuple) or p[2] is not None for p in payments)


def info_line(kind, lines, previous_id):
    """A register's subtotal line: its type is no DSFinV-K type, so it gives
    no position. The zero kinds carry 0.0 for the VAT id of the first line;
    the "amounts" kind carries the subtotal of the lines before it, which the
    register counts into the receipt as the converter's recalculation does."""
    vat_id = next(iter(lines[0].amounts)) if lines and lines[0].amounts else 1
    business_case = {"type": "Zwischensumme"}
    if kind == "amounts":
        subtotal = {}
        for line in lines:
            if not line.storno:
                for v, gross in line.amounts.items():
                    ex.add_amounts(subtotal, v, gross)
        return ex.Line(business_case, "Zwischensumme", dict(sorted(subtotal.items())))
    if kind == "reference":
        return ex.Line(business_case, "Zwischensumme", {vat_id: 0.0},
                       references=[{"type": "Transaktion", "id": str(previous_id)}])
    if kind == "carriage return":
        return ex.Line(business_case, "Zwischensumme\r", {vat_id: 0.0})
    return ex.Line(business_case, "Zwischensumme", {vat_id: 0.0})


def add_info_line(register, bon_id, spec, lines, payments):
    """Gives every INFO_LINE_EVERY-th plain receipt an info line after its
    articles, of the kinds in turn. No random numbers are drawn, so the rest
    of the mix stays as it is without the option."""
    if spec.get("kind", "Beleg") != "Beleg" or spec.get("storno") or not lines:
        return
    if bon_id % INFO_LINE_EVERY:
        return
    kind = INFO_LINE_KINDS[register.info_line_count % len(INFO_LINE_KINDS)]
    if kind == "amounts" and fixed_payments(payments):
        kind = "zero"
    register.info_line_count += 1
    lines.append(info_line(kind, lines, bon_id - 1))
    if kind == "carriage return" and "notes" not in spec:
        spec["notes"] = "Zwischensumme gedruckt\rTisch abgerechnet"
