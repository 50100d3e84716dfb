// Small closings written as JSON for the report tests, with figures that are
// easy to add up by hand.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "conversion/report_facts.hpp"
#include "support/test_support.hpp"

namespace kfk::test {

struct FixtureReceipt {
    std::string id;
    std::string number_json;  ///< the JSON of head.number: 1, "abc", ""
    std::string type = "Beleg";
    bool storno = false;
    std::vector<std::pair<int, double>> vat;               ///< VAT id, gross
    std::vector<std::pair<std::string, double>> payments;  ///< "Bar" or a card's name, amount
    bool signed_by_tse = true;
    bool line_without_business_case = false;
};

struct FixtureClosing {
    std::string z_nr_json;
    std::string business_date;
    double reported_cash = 0;
    std::vector<FixtureReceipt> receipts;
};

/// The closing as the register would write it; register "K1", VAT ids 1
/// (19 %, "Regelsatz 19 %") and 2 (7 %, "Ermäßigt 7 %"), company "Caf\u00e9 <&> GmbH".
std::string closing_json(const FixtureClosing& closing);

/// Three closings on two days: gaps, repeats, a cancelled and a training
/// receipt, numbers that are not numbers, a cash difference, a receipt and a
/// line that cannot be converted.
std::vector<FixtureClosing> three_closings();

/// Writes the closings into `folder` and gives their files in order.
std::vector<std::filesystem::path> write_closings(const std::filesystem::path& folder,
                                                  const std::vector<FixtureClosing>& closings);

/// Converts the files into `out` with a collector and gives its facts.
std::vector<ClosingFacts> convert_with_facts(const std::vector<std::filesystem::path>& files,
                                             const std::filesystem::path& out, int jobs = 1);

}  // namespace kfk::test
