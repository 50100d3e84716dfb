/*
 * Builds register closings as JSON text, writes them to disk and runs the converter over them, so
 * that the report tests work on facts from a real conversion. The JSON is put together with fmt
 * from the receipts upwards, and nothing is escaped on the way: a quote or backslash in a
 * fixture's id, type or payment name would break the document. A test hands the closings to
 * write_closings first, then passes the returned paths to convert_with_facts.
 */
#include "report_fixture.hpp"

#include <fmt/format.h>

#include "conversion/run_parser.hpp"
#include "core/output_capture.hpp"

namespace kfk::test {

namespace {

// The result goes into the JSON unquoted, as a number: -2.0 becomes -2.00. fmt writes a point
// whatever the locale; NaN or infinity would give invalid JSON.
std::string amount(double v) { return fmt::format("{:.2f}", v); }

// Each VAT entry yields both an amounts_per_vat_id element and a line with the same gross, so the
// two agree. The total is the sum of these entries, not of the payments; a fixture must keep both
// equal itself.
std::string receipt_json(const FixtureReceipt& r, const std::string& day) {
    std::string vat;
    std::string lines;
    double total = 0;
    for (std::size_t i = 0; i < r.vat.size(); ++i) {
        const auto& [id, gross] = r.vat[i];
        total += gross;
        if (i > 0) {
            vat += ",";
            lines += ",";
        }
        vat += fmt::format(R"({{"id":{},"incl_vat":{}}})", id, amount(gross));
        lines += fmt::format(R"({{"id":"{}","business_case":{{"type":"Umsatz","amounts_per_vat_id":[{{"id":{},"incl_vat":{}}}]}},)"
                             R"("text":"Artikel","storno":false,"item":{{"number":"1","quantity":1.0,"price_per_unit":{}}}}})",
                             i + 1, id, amount(gross), amount(gross));
    }
    // Takes the id after the last regular line, "2" for C-6 with its one VAT entry. The comma is
    // left out when no line precedes it.
    if (r.line_without_business_case) lines += fmt::format(R"({}{{"id":"{}","text":"kaputt"}})", lines.empty() ? "" : ",", r.vat.size() + 1);
    std::string payments;
    for (std::size_t i = 0; i < r.payments.size(); ++i) {
        const auto& [name, value] = r.payments[i];
        // "Bar" is written as type Bar with the name Bargeld; another name, such as EC-Karte,
        // becomes type Unbar and keeps its name.
        payments += fmt::format(R"({}{{"type":"{}","name":"{}","amount":{}}})", i ? "," : "",
                                name == "Bar" ? "Bar" : "Unbar", name == "Bar" ? "Bargeld" : name, amount(value));
    }
    // The fragment brings its own leading comma, so an unsigned receipt leaves valid JSON. Its
    // 08:00Z is the same instant as the 10:00+02:00 in the head; change both together.
    const std::string security =
        r.signed_by_tse
            ? fmt::format(R"(,"security":{{"tse":{{"module_id":1,"transaction_number":1,"start_transaction":{{"log_time":"{0}T08:00:00.000Z"}},)"
                          R"("finish_transaction":{{"log_time":"{0}T08:01:00.000Z","process_type":"Kassenbeleg-V1","process_data":"x",)"
                          R"("signature_counter":1,"signature":"AA=="}}}}}})",
                          day)
            : std::string();
    // number_json goes in raw, which lets a fixture give 4 as a number or "abc" with its quotes as
    // a string.
    return fmt::format(R"({{"head":{{"id":"{}","number":{},"type":"{}","storno":{},"timestamp_start":"{}T10:00:00+02:00",)"
                       R"("timestamp_end":"{}T10:01:00+02:00","user":{{"id":"1","name":"Kasse"}},"closing_cash_register":{{"id":"K1"}}}},)"
                       R"("data":{{"full_amount_incl_vat":{},"payment_types":[{}],"amounts_per_vat_id":[{}],"lines":[{}]}}{}}})",
                       r.id, r.number_json, r.type, r.storno ? "true" : "false", day, day, amount(total), payments, vat,
                       lines, security);
}

}  // namespace

// cash_amount is the fixture's own figure, never summed from the receipts, so a cash difference
// can be set up. VAT ids other than 1 and 2 would have no definition here.
std::string closing_json(const FixtureClosing& c) {
    std::string transactions;
    for (std::size_t i = 0; i < c.receipts.size(); ++i)
        transactions += (i ? "," : "") + receipt_json(c.receipts[i], c.business_date);
    return fmt::format(
        R"({{"cash_point_closing":{{"taxonomy_version":"2.0.0","number":{},"head":{{"creation_date":"{}T22:00:00+02:00",)"
        R"("business_date":"{}","first_id":"1","last_id":"9","company":{{"name":"Café <&> GmbH","address":{{"street":"Weg 1",)"
        R"("postal_code":"12345","city":"Ort","country_code":"DEU"}},"location":{{"name":"Laden \"Mitte\"","address":{{"street":"Markt 2",)"
        R"("postal_code":"12345","city":"Ort","country_code":"DEU"}},"cash_register":{{"id":"K1","brand":"Korvant","model":"QM 1",)"
        R"("serial_number":"S-1","base_currency_code":"EUR","software":{{"brand":"Korvant","version":"5"}},)"
        R"("vat_definitions":[{{"id":1,"percentage":19.0,"description":"Regelsatz 19 %"}},{{"id":2,"percentage":7.0,"description":"Ermäßigt 7 %"}}]}}}}}}}},)"
        R"("cash_statement":{{"business_cases":[],"payment":{{"full_amount":0.0,"cash_amount":{},"payment_types":[],)"
        R"("cash_amounts_by_currency":[]}}}},"transactions":[{}],"security":{{"tse":{{"process_data_encoding":"UTF-8","modules":[]}}}}}}}})",
        c.z_nr_json, c.business_date, c.business_date, amount(c.reported_cash), transactions);
}

// The first closing reports 9.00 in cash, while A-1 and A-4 come to 10.00 - 2.00 = 8.00 and the
// training receipt holds another 3.00. The page test counts two days with four bars per chart, so
// new dates, VAT ids or payment names here change its expectations.
std::vector<FixtureClosing> three_closings() {
    return {
        {"1", "2024-05-01", 9.0,
         {{"A-1", "1", "Beleg", false, {{1, 10.0}}, {{"Bar", 10.0}}},
          {"A-2", "2", "Beleg", false, {{2, 5.0}}, {{"EC-Karte", 5.0}}},
          {"A-4", "4", "Beleg", true, {{1, -2.0}}, {{"Bar", -2.0}}},
          {"A-T", "\"T1\"", "AVTraining", false, {{1, 3.0}}, {{"Bar", 3.0}}}}},
        {"3", "2024-05-02", 21.0,
         {{"B-5", "5", "Beleg", false, {{1, 20.0}}, {{"Bar", 20.0}}},
          {"B-5b", "5", "Beleg", false, {{2, 7.0}}, {{"Kreditkarte", 7.0}}},
          {"B-x", "\"abc\"", "Beleg", false, {{1, 1.0}}, {{"Bar", 1.0}}}}},
        {"\"x\"", "2024-05-02", 4.0,
         {{"C-6", "6", "Beleg", false, {{1, 4.0}}, {{"Bar", 4.0}}, true, true},
          {"C-7", "7", "Beleg", false, {}, {}, false}}},
    };
}

std::vector<std::filesystem::path> write_closings(const std::filesystem::path& folder,
                                                  const std::vector<FixtureClosing>& closings) {
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < closings.size(); ++i) {
        // Named by position, not by closing number: the closing numbered 3 lands in json_Z2.json.
        files.push_back(folder / fmt::format("json_Z{}.json", i + 1));
        write_file(files.back(), closing_json(closings[i]));
    }
    return files;
}

std::vector<ClosingFacts> convert_with_facts(const std::vector<std::filesystem::path>& files,
                                             const std::filesystem::path& out, int jobs) {
    ReportFactsCollector collector;
    CapturedOutput quiet;
    // Declared after the buffer it refers to, so it is destroyed first.
    const CaptureScope scope(quiet);
    RunParserArgs args{files, out};
    args.jobs = jobs;
    args.report_facts = &collector;
    const RunResult result = run_parser(args);
    // Throwing stops a test from going on with the facts of a failed run.
    if (!result.status) throw std::runtime_error(result.message);
    // A member of a local is not moved implicitly; without std::move the vector would be copied.
    return std::move(collector.closings);
}

}  // namespace kfk::test
