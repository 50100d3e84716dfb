// Verdicts on finish signatures: every algorithm on every curve, a flipped
// byte in each signed value, and each reason why a signature cannot be checked.
#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <functional>

#include "tse/check.hpp"
#include "tse/check_run.hpp"
#include "tse/der.hpp"
#include "tse/ec_verifier.hpp"
#include "tse_fixture.hpp"

namespace kfk::tse {
namespace {

using test::SignedModule;
using test::signed_transaction;
using test::test_clients;

// Equals the register serial in test_clients(), so a record signed with it has to be matched to
// the register and not to a terminal.
constexpr const char* REGISTER_SERIAL = "QM5-22-004711";

// Prepares the module and starts with an empty VerifierCache on each call, so no verifier from an
// earlier call can affect the verdict. Changes a test makes to the module record therefore take
// effect at once.
TransactionVerdict verdict_of(const TransactionRecord& t, const ModuleRecord& module, const ClientIds& clients = test_clients()) {
    VerifierCache cache;
    const PreparedModule prepared = prepare_module(module);
    return check_transaction(t, &prepared, clients, cache);
}

TEST(TseVerification, EveryAlgorithmOnEveryCurveVerifies) {
    for (const char* curve : {"brainpoolP256r1", "brainpoolP384r1", "brainpoolP512r1", "prime256v1", "secp384r1", "secp521r1"}) {
        // One key serves all algorithms on a curve. The algorithm given here is only a start
        // value, replaced before the first signature.
        SignedModule module(curve, "ecdsa-plain-SHA256");
        for (const SignatureAlgorithm& algorithm : all_signature_algorithms()) {
            // Two places have to change together: the pointer decides how the fixture signs and
            // which OID goes into the signed log, while the name in the record is what the check
            // reads.
            module.algorithm = &algorithm;
            module.record.algorithm = std::string(algorithm.name);
            const TransactionRecord t = signed_transaction(module, REGISTER_SERIAL);
            const TransactionVerdict v = verdict_of(t, module.record);
            EXPECT_EQ(v.verdict, Verdict::valid) << curve << ' ' << algorithm.name << ": " << v.detail;
            // Guards the access to v.client in the next line.
            ASSERT_TRUE(v.client);
            EXPECT_TRUE(v.client->is_register);
            // The module may name the algorithm in any case, or by its OID.
            module.record.algorithm = std::string(algorithm.oid);
            // The signature is the one made above; only the spelling of the algorithm in the
            // module record has changed.
            EXPECT_EQ(verdict_of(t, module.record).verdict, Verdict::valid) << algorithm.oid;
        }
    }
}

// Flips the lowest bit of the last byte, so the length stays the same: "QM5-22-004711" becomes
// "QM5-22-004710". The string must not be empty.
void flip_last_byte(std::string& s) { s.back() = static_cast<char>(s.back() ^ 0x01); }

TEST(TseVerification, OneFlippedByteInAnySignedValueMakesItInvalid) {
    for (const char* algorithm : {"ecdsa-plain-SHA384", "ecsdsa-plain-SHA3-512"}) {
        SignedModule module("brainpoolP384r1", algorithm);
        const TransactionRecord good = signed_transaction(module, REGISTER_SERIAL);
        // The unchanged record has to be valid first, or the invalid verdicts below would prove
        // nothing about the flips.
        ASSERT_EQ(verdict_of(good, module.record).verdict, Verdict::valid);

        // Each entry changes one value after signing, and the signature is not renewed.
        // Transaction 8812 has the counter 2 * 8812 + 1 = 17625, so the flips give 17624 for the
        // counter and 8813 for the number. The client id is changed in the list of known clients,
        // since the record itself does not hold it; after that no known client fits the signature.
        const std::vector<std::pair<std::string, std::function<void(TransactionRecord&, ClientIds&)>>> flips = {
            {"process data", [](TransactionRecord& t, ClientIds&) { flip_last_byte(*t.process_data); }},
            {"process type", [](TransactionRecord& t, ClientIds&) { flip_last_byte(*t.process_type); }},
            {"signature counter", [](TransactionRecord& t, ClientIds&) { t.signature_counter = std::to_string(std::stoull(*t.signature_counter) ^ 1); }},
            {"log time", [](TransactionRecord& t, ClientIds&) { t.finish_time = "2024-03-11T07:13:01.000Z"; }},
            {"transaction number", [](TransactionRecord& t, ClientIds&) { t.transaction_number = std::to_string(std::stoull(*t.transaction_number) ^ 1); }},
            {"client id", [](TransactionRecord&, ClientIds& c) { flip_last_byte(*c.register_serial); }},
            {"signature", [](TransactionRecord& t, ClientIds&) {
                 // The byte a third of the way in belongs to r, the first part of the signature:
                 // in an ECDSA signature of 96 bytes it is index 32 of the 48 bytes of r. The
                 // length stays right, so only the value can be at fault.
                 auto sig = *decode_base64_lenient(*t.signature);
                 sig[sig.size() / 3] ^= 0x10;
                 t.signature = encode_base64(sig);
             }},
        };
        for (const auto& [what, flip] : flips) {
            // Fresh copies for each flip, so that the changes do not add up.
            TransactionRecord t = good;
            ClientIds clients = test_clients();
            flip(t, clients);
            const TransactionVerdict v = verdict_of(t, module.record, clients);
            EXPECT_EQ(v.verdict, Verdict::invalid) << algorithm << ", flipped " << what;
        }

        // The serial: signed with a serial one byte off, checked against the right one.
        FinishTransactionLog log = test::log_of(good, module, REGISTER_SERIAL);
        // The serial is not part of the transaction record, and a changed serial in the module
        // record would end as key_serial_mismatch, which is not checkable. So the wrong serial
        // goes into the signed bytes instead, and the record keeps the right one.
        flip_last_byte(log.serial);
        TransactionRecord t = good;
        t.signature = test::base64(module.signer.sign(*module.algorithm, finish_transaction_signed_bytes(log)));
        EXPECT_EQ(verdict_of(t, module.record).verdict, Verdict::invalid) << algorithm << ", flipped serial";
    }
}

TEST(TseVerification, ClientIdOfATerminalIsFoundAndNamed) {
    SignedModule module("brainpoolP256r1", "ecsdsa-plain-SHA256", "2");
    // The signature holds the serial of T02. Whatever terminal the record names, even none, the
    // verdict has to name the one whose serial fits the signature.
    for (const std::string own_terminal : {"T02", "", "T01"}) {
        TransactionRecord t = signed_transaction(module, "QMM2-23-000327");
        // Set after signing without harm, because log_of() does not put the terminal id into the
        // signed bytes.
        t.terminal_id = own_terminal;
        const TransactionVerdict v = verdict_of(t, module.record);
        ASSERT_EQ(v.verdict, Verdict::valid) << own_terminal;
        EXPECT_FALSE(v.client->is_register);
        EXPECT_EQ(v.client->terminal_id, "T02");
    }
}

TEST(TseVerification, WrongKeyIsInvalid) {
    // Both modules share curve and algorithm, so the verdict rests on the key and the serial
    // derived from it. A record that mixes the certificate of one with the serial of the other
    // would be not checkable instead of invalid.
    SignedModule signing("secp384r1", "ecdsa-plain-SHA3-384");
    const SignedModule other("secp384r1", "ecdsa-plain-SHA3-384");
    const TransactionRecord t = signed_transaction(signing, REGISTER_SERIAL);
    // The module names another key, consistently (certificate and serial).
    EXPECT_EQ(verdict_of(t, other.record).verdict, Verdict::invalid);
}

// One way to make a good record uncheckable: `change` edits copies of the transaction and its
// module, and `reason` is what the check has to report.
struct NotCheckableCase {
    const char* name;
    std::function<void(TransactionRecord&, ModuleRecord&)> change;
    Unverifiable reason;
};

TEST(TseVerification, ReasonsWhyASignatureCannotBeChecked) {
    const SignedModule module("brainpoolP512r1", "ecsdsa-plain-SHA512");
    const SignedModule other("brainpoolP512r1", "ecsdsa-plain-SHA512");
    const TransactionRecord good = signed_transaction(module, REGISTER_SERIAL);
    // Nothing is signed again after a change; the verdict still has to be not_checkable and not
    // invalid, since the check lacks something it needs before it can judge the signature. A
    // finish time that cannot be read counts as a missing value, just like an absent one. One
    // lambda captures `other` by reference, so `other` has to outlive this list.
    const std::vector<NotCheckableCase> cases = {
        {"no finish record", [](TransactionRecord& t, ModuleRecord&) { t.has_finish = false; }, Unverifiable::no_finish_record},
        {"no certificate", [](TransactionRecord&, ModuleRecord& m) { m.certificate.reset(); }, Unverifiable::module_or_certificate_missing},
        {"certificate no DER", [](TransactionRecord&, ModuleRecord& m) { m.certificate = "QUJDREVGRw=="; }, Unverifiable::module_or_certificate_missing},
        {"serial of another key", [&](TransactionRecord&, ModuleRecord& m) { m.serial = other.record.serial; }, Unverifiable::key_serial_mismatch},
        {"serial one byte off", [](TransactionRecord&, ModuleRecord& m) { flip_last_byte(*m.serial); }, Unverifiable::key_serial_mismatch},
        {"unknown algorithm", [](TransactionRecord&, ModuleRecord& m) { m.algorithm = "ecdsa-plain-SHA224"; }, Unverifiable::unknown_algorithm},
        {"utcTime", [](TransactionRecord&, ModuleRecord& m) { m.log_time_format = "utcTime"; }, Unverifiable::log_time_not_unix},
        {"generalizedTime", [](TransactionRecord&, ModuleRecord& m) { m.log_time_format = "generalizedTime"; }, Unverifiable::log_time_not_unix},
        {"no signature", [](TransactionRecord& t, ModuleRecord&) { t.signature.reset(); }, Unverifiable::value_missing},
        {"no counter", [](TransactionRecord& t, ModuleRecord&) { t.signature_counter.reset(); }, Unverifiable::value_missing},
        {"no transaction number", [](TransactionRecord& t, ModuleRecord&) { t.transaction_number.reset(); }, Unverifiable::value_missing},
        {"no log time", [](TransactionRecord& t, ModuleRecord&) { t.finish_time = "gestern"; }, Unverifiable::value_missing},
        {"no process data", [](TransactionRecord& t, ModuleRecord&) { t.process_data.reset(); }, Unverifiable::value_missing},
    };
    for (const NotCheckableCase& c : cases) {
        TransactionRecord t = good;
        // Each case works on its own copies, so exactly one thing is wrong at a time.
        ModuleRecord m = module.record;
        c.change(t, m);
        const TransactionVerdict v = verdict_of(t, m);
        EXPECT_EQ(v.verdict, Verdict::not_checkable) << c.name;
        EXPECT_EQ(v.reason, c.reason) << c.name << ": " << v.detail;
        // Besides the reason, each verdict has to carry a text that explains it.
        EXPECT_FALSE(v.detail.empty()) << c.name;
    }
    // No module of the transaction's id at all.
    VerifierCache cache;
    // A null module is allowed and gives the same reason as a module without a certificate.
    EXPECT_EQ(check_transaction(good, nullptr, test_clients(), cache).reason, Unverifiable::module_or_certificate_missing);
    // No client id to try.
    EXPECT_EQ(verdict_of(good, module.record, ClientIds{}).reason, Unverifiable::value_missing);
}

TEST(TseVerification, EcSchnorrWithADigestLongerThanTheOrder) {
    // SHA-512 on a 256-bit curve: r is the whole digest, the signature 64 + 32 bytes.
    SignedModule module("prime256v1", "ecsdsa-plain-SHA3-512");
    const TransactionRecord t = signed_transaction(module, REGISTER_SERIAL);
    EXPECT_EQ(decode_base64_lenient(*t.signature)->size(), 96u);
    EXPECT_EQ(verdict_of(t, module.record).verdict, Verdict::valid);
    // The size of r follows from what the signature leaves after s, which takes the 32 bytes of
    // the order: 96 - 32 = 64 is the whole digest, and 64 - 32 = 32 is a digest cut to the order's
    // length. 97 - 32 = 65 is neither, and 0 says that no split fits.
    EXPECT_EQ(ecsdsa_r_size(96, 32, 64), 64u);
    EXPECT_EQ(ecsdsa_r_size(64, 32, 64), 32u);
    EXPECT_EQ(ecsdsa_r_size(97, 32, 64), 0u);
}

TEST(TseCheckRun, CountsPerTseAndFirstBreakOfEachCounter) {
    SignedModule module("brainpoolP256r1", "ecdsa-plain-SHA256");
    ClosingTse closing{"json_Z0041.json", {module.record}, test_clients(), {}};
    // Six transactions numbered 100 to 105, with the signature counters 201, 203, 205, 207, 209
    // and 211.
    for (std::uint64_t n = 100; n < 106; ++n) closing.transactions.push_back(signed_transaction(module, REGISTER_SERIAL, n));
    // Sets start and finish of transaction i one hour apart. Adding 10 keeps the minute at two
    // digits for the small values used here.
    auto at = [&](int i, int minute) {
        closing.transactions[i].start_time = "2024-03-11T07:" + std::to_string(10 + minute) + ":00Z";
        closing.transactions[i].finish_time = "2024-03-11T08:" + std::to_string(10 + minute) + ":00Z";
    };
    for (int i = 0; i < 6; ++i) at(i, i);
    // Index 3 is transaction 103, whose counter was 207.
    closing.transactions[3].signature_counter = "150";  // below the 205 of the transaction before it
    closing.transactions[5].start_time = "2024-03-11T07:12:30Z";  // number 105 started before 103
    // Times and one counter were changed after signing, so every record is signed again. The two
    // faults below have to come after this step: signed along with the rest, the changed process
    // data would be valid.
    for (TransactionRecord& t : closing.transactions) test::resign(t, module, REGISTER_SERIAL);
    closing.transactions[4].has_finish = false;
    closing.transactions[1].process_data = "verändert";

    CheckRun run(2);
    run.add_closing(closing);
    const CheckResult result = run.finish();
    EXPECT_EQ(result.total(), 6u);
    // Indexes 0, 2, 3 and 5. The two records that are out of order keep valid signatures, because
    // a break in a counter is reported apart from the verdicts.
    EXPECT_EQ(result.count(Verdict::valid), 4u);
    EXPECT_EQ(result.count(Verdict::invalid), 1u);
    EXPECT_EQ(result.count(Verdict::not_checkable), 1u);
    // The flagged records keep the order of the closing: index 1 with the changed data, then index
    // 4 without a finish.
    ASSERT_EQ(result.flagged.size(), 2u);
    EXPECT_EQ(result.flagged[0].bon_id, closing.transactions[1].bon_id);
    EXPECT_EQ(result.flagged[0].verdict.verdict, Verdict::invalid);
    EXPECT_EQ(result.flagged[1].verdict.reason, Unverifiable::no_finish_record);
    ASSERT_EQ(result.tses.size(), 1u);
    const TseSummary& tse = result.tses[0];
    EXPECT_EQ(tse.register_matches, 4u);
    ASSERT_TRUE(tse.signature_counter_break);
    // In order of finish the counters run 201, 203, 205, 150, so the first break is at 150 and
    // names the 205 before it.
    EXPECT_EQ(tse.signature_counter_break->value, 150u);
    EXPECT_EQ(tse.signature_counter_break->previous_value, 205u);
    ASSERT_TRUE(tse.transaction_number_break);
    // In order of start the numbers run 100, 101, 102, 105, 103, 104, because 105 started at
    // 07:12:30, between 102 and 103. The break is therefore at 103, after 105.
    EXPECT_EQ(tse.transaction_number_break->value, 103u);
    EXPECT_EQ(tse.transaction_number_break->previous_value, 105u);
}

}  // namespace
}  // namespace kfk::tse

namespace kfk::tse {
namespace {

// A certificate of just the layers the key reader walks, holding `point` as
// the subjectPublicKey of an EC key on brainpoolP256r1.
std::string certificate_with_point(std::string_view point) {
    // The DER is built from the inside out, since each layer needs its finished content. The names
    // run one layer behind: `spki` holds only the bit string, and the sequence that joins it to
    // the algorithm goes into `tbs`.
    std::string algorithm, oids, spki, tbs, certificate;
    append_der_tlv(oids, 0x06, "\x2a\x86\x48\xCE\x3d\x02\x01");            // id-ecPublicKey
    append_der_tlv(oids, 0x06, "\x2b\x24\x03\x03\x02\x08\x01\x01\x07");    // brainpoolP256r1
    append_der_tlv(algorithm, 0x30, oids);
    // The leading zero byte belongs to the BIT STRING and says that no bits of its last byte are
    // unused; the point follows it.
    append_der_tlv(spki, 0x03, std::string(1, '\0') + std::string(point));
    append_der_tlv(tbs, 0x30, algorithm + spki);
    std::string fields;
    // Two more sequences stand for the signed part and the certificate around it. There is no
    // issuer, validity or signature, so this serves to reach the key and is no complete
    // certificate.
    append_der_tlv(fields, 0x30, tbs);
    append_der_tlv(certificate, 0x30, fields);
    return certificate;
}

TEST(TseVerification, NoUsableKeyIsNeverValid) {
    const SignedModule module("brainpoolP256r1", "ecsdsa-plain-SHA256");
    const TransactionRecord t = signed_transaction(module, REGISTER_SERIAL);
    const std::string point = module.signer.public_point();
    std::string off_curve = point;
    // The X coordinate stays and the lowest bit of Y changes, so the point has the right length
    // and form but no longer satisfies the curve equation.
    flip_last_byte(off_curve);
    // The first 33 bytes are the format byte and X. With the format byte set to 2 this has the
    // form of a compressed point, which is refused for its length here.
    std::string compressed = point.substr(0, 33);
    compressed[0] = '\x02';
    struct Case {
        const char* what;
        std::string point;
        bool in_certificate;  ///< else named apart, as TSE_PUBLIC_KEY
        const char* detail;
    };
    const Case cases[] = {
        {"infinity in the certificate", std::string(1, '\0'), true, "Punkt im Unendlichen"},
        {"infinity named apart", std::string(1, '\0'), false, "Punkt im Unendlichen"},
        {"zeros of a point's length", std::string(65, '\0'), false, "Punkt im Unendlichen"},
        {"not on the curve", off_curve, true, "nicht auf der Kurve brainpoolP256r1"},
        {"compressed", compressed, false, "33 Bytes"},
        {"one byte short", point.substr(0, 64), false, "64 Bytes"},
    };
    for (const Case& c : cases) {
        ModuleRecord m = module.record;
        // The serial is derived from the bad point itself; otherwise the check could stop at
        // key_serial_mismatch and never judge the point.
        m.serial = encode_hex(serial_of_public_point(c.point));
        // For a key named apart the good certificate stays in the record. The expected verdict
        // thus also shows that the check does not fall back on it when the named key is unusable.
        if (c.in_certificate) m.certificate = test::base64(certificate_with_point(c.point));
        else m.public_key = test::base64(c.point);
        const TransactionVerdict v = verdict_of(t, m);
        EXPECT_EQ(v.verdict, Verdict::not_checkable) << c.what;
        EXPECT_EQ(v.reason, Unverifiable::invalid_public_key) << c.what;
        EXPECT_EQ(reason_text(v.reason), "öffentlicher Schlüssel ungültig");
        EXPECT_NE(v.detail.find(c.detail), std::string::npos) << c.what << ": " << v.detail;
        // The verifier itself takes any point of the curve, never one off it or at infinity.
        if (std::string_view(c.detail).find("Bytes") == std::string_view::npos) {
            EXPECT_FALSE(EcVerifier::make(NID_brainpoolP256r1, c.point)) << c.what;
        }
    }
    // The counterpart to the cases above: a good point gives no problem.
    EXPECT_FALSE(public_point_problem(NID_brainpoolP256r1, point));
}

TEST(TseVerification, UnicodeEscapesDecodeToUtf8) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"(Cr\u00e8me br\u00FBl\u00e9e)", "Crème brûlée"},
        {R"(\ud83d\ude00!)", "😀!"},
        {R"(\u20ac \u0041\u)", "€ A\\u"},
        {R"(\ud83d allein)", std::nullopt},
        {R"(\u00g1 \u12)", std::nullopt},
        {"ohne Folge", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(decode_unicode_escapes(in), out) << in;
}

TEST(TseVerification, EscapedProcessDataVerifiesInTheFormItWasSigned) {
    const SignedModule module("prime256v1", "ecdsa-plain-SHA256");
    struct Case {
        const char* signed_bytes;
        const char* text;           ///< as the source holds it
        const char* line_feeds;     ///< the set's reading with "\n" undone, or nullptr
        Verdict verdict;
        DataForm form;
    };
    const Case cases[] = {
        {"Crème", R"(Cr\u00e8me)", nullptr, Verdict::valid, DataForm::unicode},
        {R"(Cr\u00e8me)", R"(Cr\u00e8me)", nullptr, Verdict::valid, DataForm::literal},
        {"1;Crème\n2;Tee", R"(1;Cr\u00e8me\n2;Tee)", "1;Cr\\u00e8me\n2;Tee", Verdict::valid, DataForm::line_feeds_unicode},
        {"1;Tee\n2;Tee", R"(1;Tee\n2;Tee)", "1;Tee\n2;Tee", Verdict::valid, DataForm::line_feeds},
        {"Crèma", R"(Cr\u00e8me)", nullptr, Verdict::invalid, DataForm::literal},
    };
    for (const Case& c : cases) {
        // Signs the bytes of the case first; the text the source holds replaces them afterwards,
        // and the signature is not renewed.
        TransactionRecord t = signed_transaction(module, REGISTER_SERIAL, 8812, c.signed_bytes);
        t.process_data = c.text;
        // Set only where the case has such a reading, so the other cases show the check working
        // without an alternative.
        if (c.line_feeds) t.process_data_alternative = c.line_feeds;
        const TransactionVerdict v = verdict_of(t, module.record);
        EXPECT_EQ(v.verdict, c.verdict) << c.text << ": " << v.detail;
        EXPECT_EQ(v.form, c.form) << c.text;
        if (c.form == DataForm::unicode) {
            EXPECT_EQ(v.detail, "Prozessdaten mit aufgelösten \\u-Folgen geprüft");
        }
        if (c.verdict == Verdict::invalid) {
            // An invalid verdict has to say that the decoded form was tried too, so that a reader
            // does not put the failure down to the escapes.
            EXPECT_NE(v.detail.find("auch mit aufgelösten \\u-Folgen"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace kfk::tse
