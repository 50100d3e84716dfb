"""A stand-in TSE for test data: four modules with keys derived from fixed
seeds, their self-signed X.509 certificates, and the finish signatures of
transactions as a TSE makes them (BSI TR-03151 log message, TR-03111 ECDSA
and EC-Schnorr in plain format).

Written apart from the converter's verification on purpose, in plain Python
(standard library only), so that a fault on one side shows on the other.
The keys are test keys: the private scalars follow from the seeds below.
"""

import datetime
import hashlib
from dataclasses import dataclass


@dataclass(frozen=True)
class Curve:
    p: int
    a: int
    b: int
    gx: int
    gy: int
    n: int

    @property
    def size(self):
        return (self.p.bit_length() + 7) // 8

    @property
    def order_size(self):
        return (self.n.bit_length() + 7) // 8


CURVES = {
    "brainpoolP256r1": Curve(
        p=0xA9FB57DBA1EEA9BC3E660A909D838D726E3BF623D52620282013481D1F6E5377,
        a=0x7D5A0975FC2C3057EEF67530417AFFE7FB8055C126DC5C6CE94A4B44F330B5D9,
        b=0x26DC5C6CE94A4B44F330B5D9BBD77CBF958416295CF7E1CE6BCCDC18FF8C07B6,
        gx=0x8BD2AEB9CB7E57CB2C4B482FFC81B7AFB9DE27E1E3BD23C23A4453BD9ACE3262,
        gy=0x547EF835C3DAC4FD97F8461A14611DC9C27745132DED8E545C1D54C72F046997,
        n=0xA9FB57DBA1EEA9BC3E660A909D838D718C397AA3B561A6F7901E0E82974856A7),
    "brainpoolP384r1": Curve(
        p=0x8CB91E82A3386D280F5D6F7E50E641DF152F7109ED5456B412B1DA197FB71123ACD3A729901D1A71874700133107EC53,
        a=0x7BC382C63D8C150C3C72080ACE05AFA0C2BEA28E4FB22787139165EFBA91F90F8AA5814A503AD4EB04A8C7DD22CE2826,
        b=0x4A8C7DD22CE28268B39B55416F0447C2FB77DE107DCD2A62E880EA53EEB62D57CB4390295DBC9943AB78696FA504C11,
        gx=0x1D1C64F068CF45FFA2A63A81B7C13F6B8847A3E77EF14FE3DB7FCAFE0CBD10E8E826E03436D646AAEF87B2E247D4AF1E,
        gy=0x8ABE1D7520F9C2A45CB1EB8E95CFD55262B70B29FEEC5864E19C054FF99129280E4646217791811142820341263C5315,
        n=0x8CB91E82A3386D280F5D6F7E50E641DF152F7109ED5456B31F166E6CAC0425A7CF3AB6AF6B7FC3103B883202E9046565),
    "brainpoolP512r1": Curve(
        p=0xAADD9DB8DBE9C48B3FD4E6AE33C9FC07CB308DB3B3C9D20ED6639CCA703308717D4D9B009BC66842AECDA12AE6A380E62881FF2F2D82C68528AA6056583A48F3,
        a=0x7830A3318B603B89E2327145AC234CC594CBDD8D3DF91610A83441CAEA9863BC2DED5D5AA8253AA10A2EF1C98B9AC8B57F1117A72BF2C7B9E7C1AC4D77FC94CA,
        b=0x3DF91610A83441CAEA9863BC2DED5D5AA8253AA10A2EF1C98B9AC8B57F1117A72BF2C7B9E7C1AC4D77FC94CADC083E67984050B75EBAE5DD2809BD638016F723,
        gx=0x81AEE4BDD82ED9645A21322E9C4C6A9385ED9F70B5D916C1B43B62EEF4D0098EFF3B1F78E2D0D48D50D1687B93B97D5F7C6D5047406A5E688B352209BCB9F822,
        gy=0x7DDE385D566332ECC0EABFA9CF7822FDF209F70024A57B1AA000C55B881F8111B2DCDE494A5F485E5BCA4BD88A2763AED1CA2B2FA8F0540678CD1E0F3AD80892,
        n=0xAADD9DB8DBE9C48B3FD4E6AE33C9FC07CB308DB3B3C9D20ED6639CCA70330870553E5C414CA92619418661197FAC10471DB1D381085DDADDB58796829CA90069),
    "secp384r1": Curve(
        p=0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF,
        a=0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFC,
        b=0xB3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2AEF,
        gx=0xAA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7,
        gy=0x3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F,
        n=0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973),
}
CURVE_OIDS = {"brainpoolP256r1": "1.3.36.3.3.2.8.1.1.7", "brainpoolP384r1": "1.3.36.3.3.2.8.1.1.11",
              "brainpoolP512r1": "1.3.36.3.3.2.8.1.1.13", "secp384r1": "1.3.132.0.34"}

# name: (OID, scheme, hashlib name)
ALGORITHMS = {
    "ecdsa-plain-SHA256": ("0.4.0.127.0.7.1.1.4.1.3", "ecdsa", "sha256"),
    "ecdsa-plain-SHA384": ("0.4.0.127.0.7.1.1.4.1.4", "ecdsa", "sha384"),
    "ecdsa-plain-SHA512": ("0.4.0.127.0.7.1.1.4.1.5", "ecdsa", "sha512"),
    "ecdsa-plain-SHA3-256": ("0.4.0.127.0.7.1.1.4.1.9", "ecdsa", "sha3_256"),
    "ecdsa-plain-SHA3-384": ("0.4.0.127.0.7.1.1.4.1.10", "ecdsa", "sha3_384"),
    "ecdsa-plain-SHA3-512": ("0.4.0.127.0.7.1.1.4.1.11", "ecdsa", "sha3_512"),
    "ecsdsa-plain-SHA256": ("0.4.0.127.0.7.1.1.4.4.2", "ecsdsa", "sha256"),
    "ecsdsa-plain-SHA384": ("0.4.0.127.0.7.1.1.4.4.3", "ecsdsa", "sha384"),
    "ecsdsa-plain-SHA512": ("0.4.0.127.0.7.1.1.4.4.4", "ecsdsa", "sha512"),
    "ecsdsa-plain-SHA3-256": ("0.4.0.127.0.7.1.1.4.4.6", "ecsdsa", "sha3_256"),
    "ecsdsa-plain-SHA3-384": ("0.4.0.127.0.7.1.1.4.4.7", "ecsdsa", "sha3_384"),
    "ecsdsa-plain-SHA3-512": ("0.4.0.127.0.7.1.1.4.4.8", "ecsdsa", "sha3_512"),
}


# --- point arithmetic (Jacobian coordinates) -----------------------------------------

def _double(c, P):
    X, Y, Z = P
    if Y == 0:
        return (0, 1, 0)
    p = c.p
    YY = Y * Y % p
    S = 4 * X * YY % p
    M = (3 * X * X + c.a * pow(Z, 4, p)) % p
    X3 = (M * M - 2 * S) % p
    return (X3, (M * (S - X3) - 8 * YY * YY) % p, 2 * Y * Z % p)


def _add(c, P, Q):
    if P[2] == 0:
        return Q
    if Q[2] == 0:
        return P
    p = c.p
    Z1Z1, Z2Z2 = P[2] * P[2] % p, Q[2] * Q[2] % p
    U1, U2 = P[0] * Z2Z2 % p, Q[0] * Z1Z1 % p
    S1, S2 = P[1] * Q[2] * Z2Z2 % p, Q[1] * P[2] * Z1Z1 % p
    if U1 == U2:
        return _double(c, P) if S1 == S2 else (0, 1, 0)
    H, R = (U2 - U1) % p, (S2 - S1) % p
    HH = H * H % p
    HHH = H * HH % p
    V = U1 * HH % p
    X3 = (R * R - HHH - 2 * V) % p
    return (X3, (R * (V - X3) - S1 * HHH) % p, H * P[2] * Q[2] % p)


def multiply(c, k, x=None, y=None):
    """k·(x, y) (the generator by default), affine."""
    base = (c.gx if x is None else x, c.gy if y is None else y, 1)
    R = (0, 1, 0)
    for bit in bin(k)[2:]:
        R = _double(c, R)
        if bit == "1":
            R = _add(c, R, base)
    zinv = pow(R[2], -1, c.p)
    return R[0] * zinv * zinv % c.p, R[1] * zinv * zinv * zinv % c.p


# --- DER ---------------------------------------------------------------------------------

def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([n])
    else:
        size = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(size)]) + size
    return bytes([tag]) + head + content


def integer(value, tag=0x02):
    body = value.to_bytes(max(1, (value.bit_length() + 8) // 8), "big")  # room for the sign bit
    while len(body) > 1 and body[0] == 0 and body[1] < 0x80:
        body = body[1:]
    return tlv(tag, body)


def oid(dotted):
    arcs = [int(a) for a in dotted.split(".")]
    out = bytearray()
    for arc in [arcs[0] * 40 + arcs[1]] + arcs[2:]:
        groups = [arc & 0x7F]
        arc >>= 7
        while arc:
            groups.append(0x80 | (arc & 0x7F))
            arc >>= 7
        out += bytes(reversed(groups))
    return tlv(0x06, bytes(out))


def seq(*parts):
    return tlv(0x30, b"".join(parts))


# --- keys and signatures ---------------------------------------------------------------

def _hash(name, data):
    return hashlib.new(name, data).digest()


def _nonce(key, message, curve, attempt):
    seed = _hash("sha512", key.to_bytes(curve.order_size, "big") + message + bytes([attempt]))
    return int.from_bytes(seed + _hash("sha512", seed), "big") % curve.n


def sign(curve, key, algorithm, message):
    """Plain signature r ‖ s of `message` (nonces derived from key and message)."""
    _, scheme, hash_name = ALGORITHMS[algorithm]
    L = curve.order_size
    for attempt in range(256):
        k = _nonce(key, message, curve, attempt)
        if k == 0:
            continue
        x, y = multiply(curve, k)
        if scheme == "ecdsa":
            digest = _hash(hash_name, message)
            e = int.from_bytes(digest, "big") >> max(0, 8 * len(digest) - curve.n.bit_length())
            r = x % curve.n
            s = pow(k, -1, curve.n) * (e + r * key) % curve.n
            if r and s:
                return r.to_bytes(L, "big") + s.to_bytes(L, "big")
        else:  # EC-Schnorr: r = H(FE2OS(x) ‖ FE2OS(y) ‖ M), s = k + r·d mod n
            digest = _hash(hash_name, x.to_bytes(curve.size, "big") + y.to_bytes(curve.size, "big") + message)
            r = int.from_bytes(digest, "big")
            s = (k + r * key) % curve.n
            if r and s:
                return r.to_bytes(max(L, len(digest)), "big") + s.to_bytes(L, "big")
    raise RuntimeError("no signature")


def public_point(curve, key):
    x, y = multiply(curve, key)
    return b"\x04" + x.to_bytes(curve.size, "big") + y.to_bytes(curve.size, "big")


def certificate(curve_name, key, common_name):
    """A self-signed X.509 certificate (DER) of the key, signed with ECDSA-SHA256."""
    curve = CURVES[curve_name]
    ecdsa_sha256 = seq(oid("1.2.840.10045.4.3.2"))
    name = seq(tlv(0x31, seq(oid("2.5.4.6"), tlv(0x13, b"DE"))),
               tlv(0x31, seq(oid("2.5.4.3"), tlv(0x0C, common_name.encode("utf-8")))))
    validity = seq(tlv(0x17, b"230601000000Z"), tlv(0x17, b"310531235959Z"))
    spki = seq(seq(oid("1.2.840.10045.2.1"), oid(CURVE_OIDS[curve_name])),
               tlv(0x03, b"\x00" + public_point(curve, key)))
    tbs = seq(tlv(0xA0, integer(2)), integer(0x4B51D7A3 + key % 1000), ecdsa_sha256, name, validity, name, spki)
    plain = sign(curve, key, "ecdsa-plain-SHA256", tbs)
    half = len(plain) // 2
    signature = seq(integer(int.from_bytes(plain[:half], "big")), integer(int.from_bytes(plain[half:], "big")))
    return seq(tbs, ecdsa_sha256, tlv(0x03, b"\x00" + signature))


# --- the modules and their finish log messages ------------------------------------------

@dataclass
class Module:
    id: int
    curve_name: str
    algorithm: str
    key: int

    @property
    def curve(self):
        return CURVES[self.curve_name]

    @property
    def point(self):
        return public_point(self.curve, self.key)

    @property
    def serial(self):
        """The TSE's serial number: SHA-256 of its uncompressed public point."""
        return hashlib.sha256(self.point).digest()


def test_module(module_id, curve_name, algorithm):
    curve = CURVES[curve_name]
    seed = hashlib.sha512(f"Test-TSE {module_id} {curve_name} {algorithm}".encode()).digest()
    return Module(module_id, curve_name, algorithm, int.from_bytes(seed, "big") % (curve.n - 1) + 1)


# One module per algorithm family: ECDSA and EC-Schnorr, each with a SHA-2
# and a SHA-3 digest, on brainpool and NIST curves.
MODULES = [
    test_module(1, "brainpoolP384r1", "ecdsa-plain-SHA384"),
    test_module(2, "brainpoolP512r1", "ecsdsa-plain-SHA3-512"),
    test_module(3, "brainpoolP256r1", "ecdsa-plain-SHA3-256"),
    test_module(4, "secp384r1", "ecsdsa-plain-SHA256"),
]


def module_record(module):
    """The module as a closing's security.tse.modules entry."""
    import base64
    cert = certificate(module.curve_name, module.key, f"Test-TSE {module.id} (keine echte TSE)")
    return {
        "id": module.id,
        "serial_number": module.serial.hex(),
        "signature_algorithm": module.algorithm,
        "log_time_format": "unixTime",
        "certificate": base64.b64encode(cert).decode("ascii"),
    }


def unix_seconds(iso):
    moment = datetime.datetime.fromisoformat(iso.replace("Z", "+00:00"))
    return int(moment.timestamp())


def finish_log_message(module, client_id, process_data, process_type, transaction_number,
                       signature_counter, log_time):
    """The signed part of a FinishTransaction log message: the TLVs from the
    version to the log time, without the SEQUENCE header around them."""
    return b"".join([
        integer(2),
        oid("0.4.0.127.0.7.3.7.1.1"),
        tlv(0x80, b"FinishTransaction"),
        tlv(0x81, client_id.encode("utf-8")),
        tlv(0x82, process_data.encode("utf-8")),
        tlv(0x83, process_type.encode("utf-8")),
        integer(transaction_number, tag=0x85),
        tlv(0x04, module.serial),
        seq(oid(ALGORITHMS[module.algorithm][0])),
        integer(signature_counter),
        integer(log_time),
    ])


def sign_finish(module, client_id, finish, transaction_number):
    """Signs a finish_transaction object of a closing in place."""
    message = finish_log_message(module, client_id, finish["process_data"], finish["process_type"],
                                 transaction_number, finish["signature_counter"],
                                 unix_seconds(finish["log_time"]))
    import base64
    finish["signature"] = base64.b64encode(sign(module.curve, module.key, module.algorithm, message)).decode()
