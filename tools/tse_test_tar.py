#!/usr/bin/env python3
"""Test data for the cross-check of a DSFinV-K set with a TSE's own TAR
export: one signed closing and the TAR exports of its four test TSEs, made
from the same transactions.

The closing comes from generate_closings.py (--sign-tse); its transaction
numbers and signature counters are then handed out again per module as a
freshly initialised TSE does (AuthenticateUser = 1, Initialize = 2, then
every Start and Finish in the order of their times), and every finish is
signed again. Module 1 gets two transactions of its own that the closing
lacks: a Finish with additionalExternalData and one started and never
finished.

The archives follow the layout of a real export (ustar, info.csv first, the
log messages unsorted, the certificates last; the chain TSE -> Sub-CA -> Root;
two zero blocks at the end). Written:
  tse1_full.tar       full export of module 1
  tse1_filtered.tar   TANR 2 to 4 of module 1 only (overlaps the full one)
  tse1_restarted.tar  module 1 with its counters restarted once
  tse1_tampered.tar   module 1 with one process data changed after signing,
                      one Finish left out (a gap in the counters), a member of another kind and a
                      file name that states another counter
  tse2_gnu.tar        module 2, every name as a GNU long name
  tse3_pax.tar        module 3, every name in a PAX header
  tse4_full.tar       module 4
  foreign.tar         a fifth TSE the closing never used
Usage: tse_test_tar.py OUTDIR
"""

import base64
import datetime
import hashlib
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import generate_closings as gen  # noqa: E402
import tse_test_signer as tse  # noqa: E402
from tse_test_signer import integer, oid, seq, tlv  # noqa: E402

EXPORT_TIME = 1704300000  # mtime of every member: the time of the export call
TRANSACTION_LOG = "0.4.0.127.0.7.3.7.1.1"
SYSTEM_LOG = "0.4.0.127.0.7.3.7.1.2"


# --- certificates: Root -> Sub-CA -> TSE ---------------------------------------------

def ca_key(name):
    curve = tse.CURVES["brainpoolP512r1"]
    return int.from_bytes(hashlib.sha512(f"Test-CA {name}".encode()).digest(), "big") % (curve.n - 1) + 1


ROOT_KEY, SUB_KEY = ca_key("Root"), ca_key("Sub CA")


def name(common_name):
    return seq(tlv(0x31, seq(oid("2.5.4.6"), tlv(0x13, b"DE"))),
               tlv(0x31, seq(oid("2.5.4.10"), tlv(0x0C, common_name.encode()))))


def issued(subject_curve, subject_point, subject_name, issuer_key, issuer_name, number):
    """An X.509 certificate of the point, signed ecdsa-with-SHA512 by a brainpoolP512r1 key."""
    ecdsa_sha512 = seq(oid("1.2.840.10045.4.3.4"))
    validity = seq(tlv(0x17, b"230601000000Z"), tlv(0x17, b"310531235959Z"))
    spki = seq(seq(oid("1.2.840.10045.2.1"), oid(tse.CURVE_OIDS[subject_curve])), tlv(0x03, b"\x00" + subject_point))
    tbs = seq(tlv(0xA0, integer(2)), integer(number), ecdsa_sha512, name(issuer_name), validity,
              name(subject_name), spki)
    plain = tse.sign(tse.CURVES["brainpoolP512r1"], issuer_key, "ecdsa-plain-SHA512", tbs)
    half = len(plain) // 2
    signature = seq(integer(int.from_bytes(plain[:half], "big")), integer(int.from_bytes(plain[half:], "big")))
    return seq(tbs, ecdsa_sha512, tlv(0x03, b"\x00" + signature))


def ca_certificates():
    curve = tse.CURVES["brainpoolP512r1"]
    root_point, sub_point = tse.public_point(curve, ROOT_KEY), tse.public_point(curve, SUB_KEY)
    root = issued("brainpoolP512r1", root_point, "Root", ROOT_KEY, "Root", 1)
    sub = issued("brainpoolP512r1", sub_point, "Sub CA", ROOT_KEY, "Root", 2)
    return [(root_point, root), (sub_point, sub)]


def certificate_members(module):
    tse_cert = issued(module.curve_name, module.point, f"Test-TSE {module.id}", SUB_KEY, "Sub CA", 100 + module.id)
    members = []
    for point, der in [(module.point, tse_cert)] + ca_certificates():
        stem = hashlib.sha256(point).hexdigest().upper() + "_X509"
        pem = "-----BEGIN CERTIFICATE-----\n" + "\n".join(
            base64.b64encode(der).decode()[i:i + 64] for i in range(0, len(base64.b64encode(der)), 64))
        members += [(stem + ".der", der), (stem + ".pem", (pem + "\n-----END CERTIFICATE-----\n").encode())]
    return members


# --- log messages ----------------------------------------------------------------------

def log_message(module, certified_type, body, counter, log_time):
    signed = b"".join([integer(2), oid(certified_type), body, tlv(0x04, module.serial),
                       seq(oid(tse.ALGORITHMS[module.algorithm][0])), integer(counter), integer(log_time)])
    signature = tse.sign(module.curve, module.key, module.algorithm, signed)
    return seq(signed, tlv(0x04, signature))


def transaction_body(operation, client, process_data, process_type, number, additional=None):
    return b"".join([tlv(0x80, operation.encode()), tlv(0x81, client.encode()), tlv(0x82, process_data),
                     tlv(0x83, process_type.encode())] + ([tlv(0x84, additional)] if additional else []) +
                    [integer(number, tag=0x85)])


def system_log(module, operation, data, counter, log_time):
    body = tlv(0x80, operation.encode()) + tlv(0x81, data)
    return (f"Unixt_{log_time}_Sig-{counter}_Log-Sys_{operation}.log",
            log_message(module, SYSTEM_LOG, body, counter, log_time))


# --- one module's history ----------------------------------------------------------------

class Transaction:
    def __init__(self, client, start, finish, block=None, process_type="Kassenbeleg-V1", process_data=b"",
                 additional=None):
        self.client, self.start, self.finish, self.block = client, start, finish, block
        self.process_type, self.process_data, self.additional = process_type, process_data, additional
        self.number = self.start_counter = self.finish_counter = None


def history(module, transactions, first_time, first_counter=1):
    """Numbers and counters as a fresh TSE hands them out; the log members in counter order."""
    logs = [system_log(module, "AuthenticateUser", tlv(0x81, b"root") + tlv(0x82, b"\x00") + tlv(0x83, b"\xff"),
                       first_counter, first_time),
            system_log(module, "Initialize", tlv(0x81, b"Kasse Test"), first_counter + 1, first_time + 1)]
    counter = first_counter + 1
    for number, t in enumerate(sorted(transactions, key=lambda t: t.start), start=1):
        t.number = number
    events = [(t.start, 0, t.number, t) for t in transactions] + \
             [(t.finish, 1, t.number, t) for t in transactions if t.finish is not None]
    for time, kind, number, t in sorted(events, key=lambda e: e[:3]):
        counter += 1
        if kind == 0:
            body = transaction_body("StartTransaction", t.client, b"", t.process_type, number)
            logs.append((f"Unixt_{time}_Sig-{counter}_Log-Tra_No-{number}_Start_Client-{t.client}.log",
                         log_message(module, TRANSACTION_LOG, body, counter, time)))
            continue
        t.finish_counter = counter
        body = transaction_body("FinishTransaction", t.client, t.process_data, t.process_type, number, t.additional)
        logs.append((f"Unixt_{time}_Sig-{counter}_Log-Tra_No-{number}_Finish_Client-{t.client}.log",
                     log_message(module, TRANSACTION_LOG, body, counter, time)))
        if t.block is not None:  # the closing's record, signed anew with the TSE's numbers
            t.block["transaction_number"] = number
            t.block["finish_transaction"]["signature_counter"] = counter
            tse.sign_finish(module, t.client, t.block["finish_transaction"], number)
    return logs


def closing_transactions(closing):
    """Per module id, the closing's transactions with their client ids."""
    cash_register = closing["head"]["company"]["location"]["cash_register"]
    terminals = {s["slave_id"]: s["serial_number"] for s in cash_register.get("slaves", [])}
    out = {m.id: [] for m in tse.MODULES}
    for t in closing["transactions"]:
        block = t["security"]["tse"]
        terminal = t["head"]["closing_cash_register"].get("slave_id")
        client = cash_register["serial_number"] if terminal is None else terminals[terminal]
        finish = block["finish_transaction"]
        out[block["module_id"]].append(Transaction(
            client, tse.unix_seconds(block["start_transaction"]["log_time"]), tse.unix_seconds(finish["log_time"]),
            block, finish["process_type"], finish["process_data"].encode()))
    return out


# --- the archive -------------------------------------------------------------------------

def header(member_name, size, typeflag=b"0"):
    h = bytearray(512)
    raw = member_name.encode()[:100]
    h[0:len(raw)] = raw
    h[100:108] = b"0000644\x00"
    h[108:116] = b"0000000\x00"
    h[116:124] = b"0000000\x00"
    h[124:136] = b"%011o\x00" % size
    h[136:148] = b"%011o\x00" % EXPORT_TIME
    h[148:156] = b" " * 8
    h[156:157] = typeflag
    h[257:265] = b"ustar\x0000"
    h[265:269] = b"root"
    h[297:301] = b"root"
    h[148:156] = b"%06o\x00 " % sum(h)
    return bytes(h)


def padded(data):
    return data + b"\x00" * (-len(data) % 512)


def member(member_name, data, long_names=None):
    out = b""
    if long_names == "gnu":
        out += header("././@LongLink", len(member_name) + 1, b"L") + padded(member_name.encode() + b"\x00")
    elif long_names == "pax":
        record = b" path=" + member_name.encode() + b"\n"
        length = len(record) + 1
        length = len(record) + len(str(length))  # the length counts its own digits
        record = str(length).encode() + record
        out += header("PaxHeader/x", len(record), b"x") + padded(record)
    stored = member_name if long_names is None else "x" * 8
    return out + header(stored, len(data)) + padded(data)


def write_tar(path, module, logs, long_names=None, extra=()):
    """info.csv, the logs in the order of a directory listing (by name
    backwards here: not that of the counters), the certificates last."""
    info = b'"description:","Kasse Test","manufacturer:","MANUFACTURER-INFO","version:","TSE-Sim-DevVersion"\n'
    parts = [member("info.csv", info, long_names)]
    parts += [member(n, d, long_names) for n, d in sorted(logs, reverse=True)]
    parts += [member(n, d, long_names) for n, d in list(extra) + certificate_members(module)]
    path.write_bytes(b"".join(parts) + b"\x00" * 1024)


# --- the test data -------------------------------------------------------------------------

def module1_extras(own, register_serial):
    """Two transactions the closing lacks, between its first and second."""
    first = min(own, key=lambda t: t.start)
    with_data = Transaction(register_serial, first.start + 5, first.finish + 5, None, "Bestellung-V1",
                            "1;\"Crème brûlée\";4.20".encode(), b"ADD-EXT")
    unfinished = Transaction(register_serial, first.start + 7, None)
    return [with_data, unfinished]


def main(argv):
    out = pathlib.Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    register = gen.Register(15, 1, 1, sign_tse=True)
    document = gen.next_closing(register, datetime.date(2024, 1, 2), 16, "recalculated")
    closing = document["cash_point_closing"]
    register_serial = closing["head"]["company"]["location"]["cash_register"]["serial_number"]
    by_module = closing_transactions(closing)
    first_time = tse.unix_seconds("2024-01-02T04:00:00Z")
    logs = {}
    for module in tse.MODULES:
        own = by_module[module.id]
        extras = module1_extras(own, register_serial) if module.id == 1 else []
        logs[module.id] = history(module, own + extras, first_time)
    (out / "json_Z0001_2024-01-02.json").write_bytes(gen.layout(document).encode())

    m1 = tse.MODULES[0]
    write_tar(out / "tse1_full.tar", m1, logs[1])
    write_tar(out / "tse1_filtered.tar", m1, [(n, d) for n, d in logs[1] if any(
        f"_No-{k}_" in n for k in (2, 3, 4))])
    # The counters restarted: a second run on the same storage, its first
    # transaction numbered 1 again.
    again = [Transaction(register_serial, first_time + 3600, first_time + 3660, None, "Kassenbeleg-V1", b"Neustart")]
    write_tar(out / "tse1_restarted.tar", m1, logs[1] + history(m1, again, first_time + 3000))
    tampered = []
    finishes = sorted(n for n, _ in logs[1] if "_Finish_" in n)
    for n, d in logs[1]:
        if n == finishes[-2]:
            continue  # left out: a gap in the counters
        if n == finishes[0]:
            d = d.replace(b"Beleg^", b"Beleh^", 1)  # changed after signing
        if n.endswith("_Log-Sys_Initialize.log"):
            n = n.replace("_Sig-2_", "_Sig-9_")
        tampered.append((n, d))
    write_tar(out / "tse1_tampered.tar", m1, tampered, extra=[("notiz.txt", b"Exportiert am 3.1.\n")])
    write_tar(out / "tse2_gnu.tar", tse.MODULES[1], logs[2], long_names="gnu")
    write_tar(out / "tse3_pax.tar", tse.MODULES[2], logs[3], long_names="pax")
    write_tar(out / "tse4_full.tar", tse.MODULES[3], logs[4])
    stranger = tse.test_module(5, "brainpoolP256r1", "ecdsa-plain-SHA256")
    write_tar(out / "foreign.tar", stranger,
              history(stranger, [Transaction("QM5-99-000001", first_time + 60, first_time + 90, None)], first_time))


if __name__ == "__main__":
    main(sys.argv)
