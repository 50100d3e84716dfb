// Every figure shown right: negative amounts below the axis, currencies
// apart, the master data of every range of closings, VAT keys by their own
// names, German counts and dates, and Bericht.json with every list complete.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <regex>

#include "core/json_reader.hpp"
#include "report/charts.hpp"
#include "report/checks.hpp"
#include "report/html.hpp"
#include "report/html_text.hpp"
#include "report/json_report.hpp"
#include "report/report_data.hpp"
#include "report_fixture.hpp"

namespace kfk::report {
namespace {

// Counts matches that do not overlap, since each search resumes behind the last hit: "aa" occurs
// twice in "aaaa", not three times. The sought text must not be empty, because the position would
// then never advance and the loop never end.
std::size_t occurrences(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += what.size()) ++n;
    return n;
}

TEST(ReportChart, NegativeAmountsHangBelowTheAxis) {
    const std::string svg = stacked_bar_chart("t", {"19 %", "0 %"}, {{"2024-05-01", {30.0, -23.9}}});
    // Group 1 matches only for the negative class, groups 2 and 3 are the top edge and the height.
    // The height admits no minus sign, so a bar drawn with a negative height is not matched at all
    // and the counts at the end fail. The attributes have to stay in this order, with width and
    // height right behind y.
    const std::regex rect(R"re(<rect class="bar( negative)?"[^>]* y="([-0-9.]+)" width="[0-9.]+" height="([0-9.]+)")re");
    const std::regex axis(R"re(<line class="axis-line" x1="[0-9.]+" y1="([0-9.]+)")re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, axis));
    // SVG counts y downwards. A bar above the axis therefore ends on it with its lower edge, y +
    // h, while a bar below starts on it with its upper edge, y.
    const double zero = std::stod(m[1]);
    std::size_t positive = 0;
    std::size_t negative = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator(); ++it) {
        const double y = std::stod((*it)[2]);
        const double h = std::stod((*it)[3]);
        EXPECT_GT(h, 0.0);
        if ((*it)[1].matched) {
            ++negative;
            EXPECT_NEAR(y, zero, 0.01);  // hangs from the axis
        } else {
            ++positive;
            EXPECT_NEAR(y + h, zero, 0.01);  // stands on it
        }
    }
    EXPECT_EQ(positive, 1u);
    EXPECT_EQ(negative, 1u);
    // 30.00 at one rate and -23.90 at the other leave 6.10 for the day, written with a decimal
    // comma.
    EXPECT_NE(svg.find("<title>01.05.2024: 6,10 €</title>"), std::string::npos) << "the day's net amount";
}

// Amounts whose sum overflows leave the chart without a scale, not without an end.
TEST(ReportChart, SumsBeyondEveryScaleStillDraw) {
    // A double ends near 1.8e308, so the first day adds up to plus infinity and the second to
    // minus infinity, and no finite step can be derived from such a span.
    const std::string svg = stacked_bar_chart("t", {"a", "b"}, {{"2024-05-01", {1e308, 1e308}}, {"2024-05-02", {-1e308, -1e308}}});
    // The bound on the grid lines shows that the loop drawing them ends, and the closing tag below
    // shows that the rest of the chart was still written after it.
    EXPECT_LE(occurrences(svg, "<line class=\"grid\""), 41u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

// Colours as a reader with protanopia, deuteranopia or tritanopia sees them
// (Machado, Oliveira and Fernandes 2009, full severity, in linear RGB),
// compared in CIELAB: the first six series of a chart must stay apart.
using Rgb = std::array<double, 3>;
using Matrix = std::array<Rgb, 3>;

// Expects "#rrggbb": the offset 1 skips the hash, so i = 1 reads the characters at 3 and 4. Each
// byte is scaled to 0..1 and the sRGB transfer curve undone, linear near black and a power above
// it, so that "ff" gives exactly 1.0.
Rgb linear(std::string_view hex) {
    Rgb c{};
    for (std::size_t i = 0; i < 3; ++i) {
        const double v = std::stoi(std::string(hex.substr(1 + 2 * i, 2)), nullptr, 16) / 255.0;
        c[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    return c;
}

// Applies the sight matrix in linear light, which is why linear() comes first, and then goes
// through XYZ to CIELAB. White under normal sight ends at about L = 100 with a and b near 0.
Rgb lab_as_seen(std::string_view hex, const Matrix& m) {
    const Rgb c = linear(hex);
    // The matrices hold negative factors and some above 1, so a strong colour can leave the range
    // 0..1. It is clamped to what a screen can show before the conversion goes on.
    Rgb s{};
    for (std::size_t r = 0; r < 3; ++r) s[r] = std::clamp(m[r][0] * c[0] + m[r][1] * c[1] + m[r][2] * c[2], 0.0, 1.0);
    // The sums are divided by the D65 white point. For white, 0.4124 + 0.3576 + 0.1805 = 0.9505,
    // so x comes out at 1 and a neutral grey gets no tint.
    const double x = (0.4124 * s[0] + 0.3576 * s[1] + 0.1805 * s[2]) / 0.95047;
    const double y = 0.2126 * s[0] + 0.7152 * s[1] + 0.0722 * s[2];
    const double z = (0.0193 * s[0] + 0.1192 * s[1] + 0.9505 * s[2]) / 1.08883;
    // Below the threshold the cube root is replaced by a straight line. Its offset 16/116 makes
    // f(0) yield L = 116 * 16/116 - 16 = 0, so black is exactly 0.
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

TEST(ReportChart, SeriesColoursStayApartForColourBlindReaders) {
    // The identity matrix checks the colours for ordinary sight by the same path. In the others
    // each row sums to 1 up to rounding, so greys stay grey and only hues move together; a
    // mistyped factor would break that sum.
    const std::pair<const char*, Matrix> sights[] = {
        {"normal", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
        {"protanopia", {{{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}}},
        {"deuteranopia", {{{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}}},
        {"tritanopia", {{{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}}},
    };
    // Starting b behind a compares each pair once: 15 pairs of six colours for each of four
    // sights, 60 distances in all.
    for (const auto& [sight, m] : sights)
        for (std::size_t a = 0; a < 6; ++a)
            for (std::size_t b = a + 1; b < 6; ++b) {
                const Rgb p = lab_as_seen(series_colour(a), m);
                const Rgb q = lab_as_seen(series_colour(b), m);
                // The straight distance in CIELAB, lightness included, so two similar hues can
                // still pass by differing in brightness. A new or reordered colour among the first
                // six has to keep 15 from the other five under every sight.
                const double distance = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
                EXPECT_GE(distance, 15.0) << sight << ": " << series_colour(a) << " and " << series_colour(b);
            }
}

// Zero takes the plural as in German, and thousands are parted by a point. A date that is not in
// the full form with two-digit month and day comes back unchanged instead of being guessed at. The
// sort key is the date's digits in the order year, month, day, so comparing text compares dates.
TEST(ReportText, GermanCountsAndDates) {
    EXPECT_EQ(counted(1, "Lücke", "Lücken"), "1 Lücke");
    EXPECT_EQ(counted(0, "Lücke", "Lücken"), "0 Lücken");
    EXPECT_EQ(counted(6000, "Lücke", "Lücken"), "6.000 Lücken");
    EXPECT_EQ(german_date("2024-05-01"), "01.05.2024");
    EXPECT_EQ(german_date("2024-5-1"), "2024-5-1");
    EXPECT_EQ(day_sort_key("2024-05-01"), "20240501");
    EXPECT_EQ(day_sort_key(""), "");
}

TEST(ReportJson, StringsEscapedAndUtf8Kept) {
    // The control characters are built with an explicit length because a zero byte ends a plain
    // literal: std::string("\0") would be empty and test nothing. The expected texts are raw
    // strings, so their backslashes are the ones the JSON must contain.
    const std::pair<std::string, std::string> cases[] = {
        {"Café", "\"Café\""},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"x\ny\r\tz", R"("x\ny\r\tz")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {std::string(1, '\0'), R"("\u0000")"},
    };
    for (const auto& [text, json] : cases) EXPECT_EQ(json_string(text), json);
}

// Builds a series with n gaps of a single number each, at 500, 1500, 2500 and so on, gap i
// carrying the closing number i + 1. The figures are set directly and not worked out by
// check_sequence; missing counts just the listed gaps.
SequenceCheck many_gaps(std::size_t n) {
    SequenceCheck s;
    s.name = "Belegnummern (BON_NR) der Kasse K1";
    s.register_id = "K1";
    s.count = n + 1;
    s.lowest = 0;
    s.highest = static_cast<std::int64_t>(n) * 1000;
    for (std::size_t i = 0; i < n; ++i) {
        const auto from = static_cast<std::int64_t>(i) * 1000 + 500;
        s.gaps.push_back({from, from, std::to_string(i + 1), "2024-05-01", {}});
        ++s.missing;
    }
    return s;
}

// The page lists the first 200 with the total and draws every gap in its
// strip; Bericht.json lists every one.
TEST(ReportNumbering, PageCapsItsListsJsonHoldsThemAll) {
    // 250 lies above the page's limit of 200, so the shortened list, the full strip and the full
    // JSON can be told apart in one document.
    ReportData data;
    data.receipt_numbers.push_back(many_gaps(250));
    const std::string html = render_report_html(data);
    EXPECT_EQ(occurrences(html, "<rect class=\"gap\""), 250u);
    EXPECT_NE(html.find("250 fehlende Nummern in 250 Lücken"), std::string::npos);
    EXPECT_NE(html.find("Gezeigt werden die ersten 200 von 250 Einträgen."), std::string::npos);
    const json::Value doc = parse_json(render_report_json(data));
    const json::Value& series = doc.at("numbering").at("receipt_numbers").as_array()[0];
    EXPECT_EQ(series.at("gaps").as_array().size(), 250u);
    EXPECT_EQ(series.at("missing").as_int(), 250);
    // The last entry is looked at as well as the size: index 249 must carry closing number 250, so
    // the list is complete and in order.
    EXPECT_EQ(series.at("gaps").as_array()[249].at("z_nr").as_int(), 250);

    ReportData one;
    one.receipt_numbers.push_back(many_gaps(1));
    // The "<" behind "Lücke" is needed, since "1 Lücke" alone would also be found in a wrong "1
    // Lücken".
    EXPECT_NE(render_report_html(one).find("1 fehlende Nummer in 1 Lücke<"), std::string::npos);
}

// Dense gaps still mark the strip, but in at most one mark per unit of its
// width rather than one element per gap.
TEST(ReportNumbering, DenseGapsAreThinMarks) {
    // The odd numbers from 1 to 199,999 are missing, which makes 100,000 gaps between the 100,001
    // even numbers that are present. The lower bound below keeps an empty strip from passing.
    SequenceCheck s;
    s.name = "n";
    s.count = 100'001;
    s.lowest = 0;
    s.highest = 200'000;
    for (std::int64_t n = 1; n < 200'000; n += 2) s.gaps.push_back({n, n, "1", "2024-05-01", {}});
    const std::string svg = numbering_strip(s);
    const std::size_t marks = occurrences(svg, "<rect class=\"gap\"");
    EXPECT_GE(marks, 1u);
    EXPECT_LE(marks, 1920u);
}

TEST(ReportCurrencies, CashPerCurrencyIsNeverAddedUp) {
    ReportData data;
    data.main_currency = "EUR";
    // The row's own totals mix currencies: 46.31 is 20.00 CHF + 26.31 EUR and 50.00 is 20.00 +
    // 30.00. The page must show the parts and neither sum, which is why both sums are searched for
    // below and must be absent.
    data.replaced.push_back({"f", "7", "2024-05-01", "Bargeld je Währung (cash_amounts_by_currency)", 46.31, 50.0,
                             {{"CHF", 20.0, 20.0}, {"EUR", 26.31, 30.0}}});
    data.replaced.push_back({"f", "7", "2024-05-01", "Barbetrag (cash_amount)", 26.31, 30.0, {}});
    const std::string html = render_report_html(data);
    const std::size_t eur = html.find("Gemeldet EUR");
    const std::size_t chf = html.find("Gemeldet CHF");
    ASSERT_NE(eur, std::string::npos);
    ASSERT_NE(chf, std::string::npos);
    // CHF comes first in the data and in the alphabet, so EUR can lead only because it is the main
    // currency. The JSON further down keeps the stored order, with CHF at index 0.
    EXPECT_LT(eur, chf) << "the main currency first";
    EXPECT_EQ(html.find("46,31"), std::string::npos) << "francs and euros added up";
    EXPECT_EQ(html.find("50,00"), std::string::npos);
    EXPECT_NE(html.find("20,00"), std::string::npos);
    const json::Value doc = parse_json(render_report_json(data));
    const json::Array& currencies = doc.at("replaced_totals").as_array()[0].at("by_currency").as_array();
    ASSERT_EQ(currencies.size(), 2u);
    EXPECT_EQ(currencies[0].at("currency").as_string(), "CHF");
    EXPECT_DOUBLE_EQ(currencies[0].at("reported").to_double(), 20.0);
}

// Facts of one closing with the same brand, model and serial number each time, so that only
// register, software and currency can part one range from another. The closing number becomes the
// last digit of the date and must be a single digit: "3" gives 2024-05-03.
ClosingFacts facts(std::string reg, std::string z, std::int64_t created, std::string software,
                   std::string currency = "EUR") {
    ClosingFacts c;
    c.register_id = std::move(reg);
    // Copied and not moved, because the business date below still needs it.
    c.z_nr = z;
    c.creation_utc_ns = created;
    c.business_date = "2024-05-0" + z;
    c.register_brand_model = "Korvant QM 5";
    c.register_serial = "S-1";
    c.software = std::move(software);
    c.base_currency = std::move(currency);
    return c;
}

// The closings are handed over out of order. By creation time they run K1/1 (10), K2/1 (15), K1/2
// (20), K1/3 (30).
TEST(ReportMaster, EveryRangeOfClosingsWithItsOwnMasterData) {
    const ReportData data = build_report_data({facts("K1", "3", 30, "Korvant 6"), facts("K1", "1", 10, "Korvant 5"),
                                               facts("K2", "1", 15, "Korvant 5", "CHF"),
                                               facts("K1", "2", 20, "Korvant 5")});
    ASSERT_EQ(data.master_ranges.size(), 3u);
    // K1's closings 1 and 2 form one range although K2's closing was made between them, so ranges
    // are followed per register. They are listed by their first closing, and the software change
    // at closing 3 opens K1's second range.
    const MasterRange& first = data.master_ranges[0];
    EXPECT_EQ(first.register_id, "K1");
    EXPECT_EQ(first.software, "Korvant 5");
    EXPECT_EQ(first.first_z_nr, "1");
    EXPECT_EQ(first.last_z_nr, "2");
    EXPECT_EQ(first.closings, 2u);
    EXPECT_EQ(data.master_ranges[1].register_id, "K2");
    EXPECT_EQ(data.master_ranges[2].software, "Korvant 6");
    EXPECT_EQ(data.master_ranges[2].first_z_nr, "3");
    EXPECT_EQ(data.main_currency, "EUR");
    // First and last as they were made, not as the files were given.
    EXPECT_EQ(data.first_z_nr, "1");
    EXPECT_EQ(data.last_z_nr, "3");
    EXPECT_EQ(data.master.software, "Korvant 6");
    const std::string html = render_report_html(data);
    EXPECT_NE(html.find("<td>Korvant 6</td>"), std::string::npos);
    EXPECT_NE(html.find("<td>Korvant 5</td>"), std::string::npos);
}

TEST(ReportSummary, ReasonsCountInGerman) {
    ReportData data;
    // A set that was not validated is no longer green on its own, so this is set to leave only the
    // two reasons under test.
    data.validation.ran = true;
    // Empty entries will do, as the reason gives only their number; 6000 is large enough to need
    // the thousands point.
    data.replaced.resize(6000);
    data.receipt_numbers.push_back(many_gaps(1));
    const Assessment a = assess(data);
    ASSERT_EQ(a.reasons.size(), 2u);
    EXPECT_EQ(a.reasons[0], "6.000 gemeldete Summen wurden durch nachgerechnete ersetzt.");
    EXPECT_EQ(a.reasons[1], "Belegnummern (BON_NR) der Kasse K1: 1 fehlende Nummer in 1 Lücke.");
}

// Each rule that fired shows, beside its first cases, what to do about it.
TEST(ReportValidation, EachRuleSaysWhatToDo) {
    // The rules are held in a table indexed by the enum's value, each with its count and its first
    // findings. Only the one with a finding may reach the report, hence the size of 1 below.
    validation::ValidationResult result;
    result.errors = 1;
    result.rules[static_cast<std::size_t>(validation::Rule::payment_type_unknown)] = {
        1, {validation::Finding{.rule = validation::Rule::payment_type_unknown,
                                .file = "datapayment.csv",
                                .line = 2,
                                .column = "ZAHLART_TYP",
                                .value = "Karte",
                                .z_nr = "41",
                                .bon_id = "1201"}}};
    ReportData data;
    data.validation = validation_section(result);
    ASSERT_EQ(data.validation.rules.size(), 1u);
    // Taken from the rule table and not spelled out here, so that rewording the advice does not
    // break the test.
    const std::string advice(validation::rule_info(validation::Rule::payment_type_unknown).advice);
    EXPECT_EQ(data.validation.rules[0].advice, advice);
    const std::string html = render_report_html(data);
    EXPECT_NE(html.find("<th>Was tun</th>"), std::string::npos) << html;
    EXPECT_NE(html.find("Z_NR 41, BON_ID 1201"), std::string::npos);
    // The opening of the advice is enough, whatever the page does to the rest of the text. The 20
    // are bytes; a cut umlaut would still match, since find compares bytes.
    EXPECT_NE(html.find(advice.substr(0, 20)), std::string::npos);
    data.validation.ran = true;
    const json::Value doc = parse_json(render_report_json(data));
    const json::Value& rule = doc.at("validation").at("rules").as_array()[0];
    EXPECT_EQ(rule.at("advice").as_string(), advice);
}

// The TSE check's findings one line per kind with its count, the counters'
// falls beside them, and every case kept for Bericht.json.
TEST(ReportTse, FindingsByKindWithTheirCounts) {
    tse::CheckResult result;
    result.counts = {5, 2, 3};
    // Only the receipt, the verdict, its cause and the detail vary; file, closing and TSE stay the
    // same, so the grouping below depends on nothing else.
    const auto flagged = [](std::string bon, tse::Verdict v, tse::Unverifiable why, std::string detail) {
        return tse::FlaggedTransaction{"f", "1", std::move(bon), "", "", "TSE 1", {v, why, std::move(detail), std::nullopt}};
    };
    result.flagged = {flagged("1", tse::Verdict::invalid, tse::Unverifiable::none, "Signatur passt nicht"),
                      flagged("2", tse::Verdict::not_checkable, tse::Unverifiable::value_missing, "signature"),
                      flagged("3", tse::Verdict::invalid, tse::Unverifiable::none, "Signatur passt nicht"),
                      flagged("4", tse::Verdict::not_checkable, tse::Unverifiable::value_missing, "log_time"),
                      flagged("5", tse::Verdict::not_checkable, tse::Unverifiable::unknown_algorithm, "x")};
    tse::TseSummary summary;
    summary.label = "TSE 1";
    // The signature counter stood at 9 on receipt 3 and fell to 7 on receipt 4. The value and
    // previous value checked below must keep that direction.
    summary.signature_counter_break = tse::SequenceBreak{"Signaturzähler", "f", "1", "4", 7, "3", 9};
    result.tses.push_back(summary);
    const TseSection section = tse_section(result);
    // Five cases fall into three kinds in the order they first appear. Invalid ones are grouped by
    // their detail, here receipts 1 and 3; those that could not be checked by their cause, so the
    // missing signature of receipt 2 and the missing log time of receipt 4 count together.
    ASSERT_EQ(section.kinds.size(), 3u);
    EXPECT_EQ(section.kinds[0].reason, "Signatur passt nicht");
    EXPECT_EQ(section.kinds[0].count, 2u);
    EXPECT_EQ(section.kinds[1].reason, "Wert fehlt");
    EXPECT_EQ(section.kinds[1].count, 2u);
    EXPECT_EQ(section.kinds[2].count, 1u);
    EXPECT_EQ(section.flagged.size(), 5u);
    EXPECT_EQ(section.flagged[1].detail, "Wert fehlt: signature");
    ASSERT_EQ(section.breaks.size(), 1u);
    EXPECT_EQ(section.breaks[0].value, 7u);
    EXPECT_EQ(section.breaks[0].previous_value, 9u);

    ReportData data;
    data.tse = section;
    const std::string html = render_report_html(data);
    // The whole cell is searched for, so a detail such as "Wert fehlt: signature" is not counted
    // as a second line.
    EXPECT_EQ(occurrences(html, "<td>Wert fehlt</td>"), 1u) << "one line for the kind";
    EXPECT_NE(html.find("<td>Signaturzähler</td>"), std::string::npos);
}

// Each key by the register's own description, as vat.csv writes it (its
// commas as points); only a key that the register does not describe at all
// is unknown.
TEST(ReportRates, KeysNamedByTheRegistersOwnDescription) {
    // Keys 1 and 2 are described in the closing's JSON, key 9 is not. The payment of 16.00 matches
    // the three amounts 10.00, 5.00 and 1.00.
    test::FixtureClosing c{"1", "2024-05-01", 0, {{"A", "1", "Beleg", false, {{1, 10.0}, {2, 5.0}, {9, 1.0}}, {{"Bar", 16.0}}}}};
    std::string text = test::closing_json(c);
    const std::string plain = R"("description":"Ermäßigt 7 %")";
    // If the fixture's wording changed, find would return npos and replace would throw, so the
    // test cannot go on with an unaltered text.
    text.replace(text.find(plain), plain.size(), R"("description":"Ermäßigt, 7 %")");
    const json::Value doc = parse_json(text);
    ClosingFacts f;
    gather_closing_facts(f, doc.at("cash_point_closing"));
    std::vector<std::string> labels;
    for (const RateTurnover& r : f.turnover) labels.push_back(r.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Regelsatz 19 %", "Ermäßigt. 7 %", "USt-Schlüssel 9 (unbekannt)"}));
}

// A key the run had to enter for an id the register never defined is
// unknown, not named by the text the run entered for it.
TEST(ReportRates, AKeyTheRunEnteredIsUnknown) {
    test::TempDir dir;
    const auto files = test::write_closings(
        dir.path(), {{"1", "2024-05-01", 6.0, {{"A", "1", "Beleg", false, {{1, 5.0}, {9, 1.0}}, {{"Bar", 6.0}}}}}});
    const std::vector<ClosingFacts> closings = test::convert_with_facts(files, dir.path() / "out");
    const std::string vat = test::read_file(dir.path() / "out" / "CSVs" / "vat.csv");
    // A precondition: without the run's own entry for key 9 in vat.csv, the check below would pass
    // without proving that this text is ignored.
    ASSERT_NE(vat.find("MwSt unbekannt"), std::string::npos) << "the run entered key 9";
    EXPECT_EQ(build_report_data(closings).rates, (std::vector<std::string>{"Regelsatz 19 %", "USt-Schlüssel 9 (unbekannt)"}));
}

// A key one closing uses without describing it takes the description the
// register gave it in another closing of the set.
TEST(ReportRates, AKeyDescribedAnywhereInTheSetIsNeverUnknown) {
    ClosingFacts first = facts("K1", "1", 10, "v");
    // Key 6 is used without a description here and with one in the second closing; key 9 is
    // described in neither and must keep its fallback name.
    first.turnover = {{"USt-Schlüssel 6 (unbekannt)", -1.0, 4.0, "6", false}, {"USt-Schlüssel 9 (unbekannt)", -1.0, 1.0, "9", false}};
    ClosingFacts second = facts("K1", "2", 20, "v");
    second.vat_keys = {{"6", "Durchlaufende Posten", 0.0}};
    second.turnover = {{"Durchlaufende Posten", 0.0, 2.0, "6", true}};
    const ReportData data = build_report_data({first, second});
    EXPECT_EQ(data.rates, (std::vector<std::string>{"Durchlaufende Posten", "USt-Schlüssel 9 (unbekannt)"}));
    ASSERT_EQ(data.days.size(), 2u);
    // Both closings' key 6 must land in the same column: 4.00 on the first day, entered under the
    // fallback name, and 2.00 on the second.
    EXPECT_DOUBLE_EQ(data.days[0].gross_by_rate[0], 4.0);
    EXPECT_DOUBLE_EQ(data.days[1].gross_by_rate[0], 2.0);
}

}  // namespace
}  // namespace kfk::report

namespace kfk::report {
namespace {

// Net and VAT are the register's own split of its receipts, summed per key
// (never recomputed from the rate), and the months sum their days.
TEST(ReportMonths, NetAndVatAsTheRegisterSplitThemSummedPerMonth) {
    // At 19 % the two receipts would split into 10.00 + 1.90 and 1.00 + 0.19. The first is changed
    // below to 10.01 + 1.89, so a net recomputed from the rate can be told from the register's
    // own.
    test::FixtureClosing c{"1", "2024-05-01", 0,
                           {{"A", "1", "Beleg", false, {{1, 11.9}}, {{"Bar", 11.9}}},
                            {"B", "2", "Beleg", false, {{1, 1.19}}, {{"Bar", 1.19}}}}};
    std::string text = test::closing_json(c);
    // The register's split, one cent off what the rate would give: it stands.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{R"("incl_vat":11.90})", R"("incl_vat":11.90,"excl_vat":10.01,"vat":1.89})"},
                                   {R"("incl_vat":1.19})", R"("incl_vat":1.19,"excl_vat":1.00,"vat":0.19})"}})
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    const json::Value doc = parse_json(text);
    ClosingFacts may = facts("K1", "1", 10, "v");
    gather_closing_facts(may, doc.at("cash_point_closing"));
    ASSERT_EQ(may.turnover.size(), 1u);
    // 10.01 + 1.00 = 11.01 net and 1.89 + 0.19 = 2.08 VAT. Worked out from the gross of 13.09 it
    // would be 11.00 and 2.09, far outside the tolerance.
    EXPECT_NEAR(may.turnover[0].net, 11.01, 1e-9);
    EXPECT_NEAR(may.turnover[0].vat, 2.08, 1e-9);

    // The copies keep the turnover and change only number, date and creation time. The 31st of May
    // and the 1st of June lie on either side of the month's end, so two closings belong to May and
    // one to June.
    ClosingFacts may_later = may;
    may_later.z_nr = "2";
    may_later.business_date = "2024-05-31";
    may_later.creation_utc_ns = 20;
    ClosingFacts june = may;
    june.z_nr = "3";
    june.business_date = "2024-06-01";
    june.creation_utc_ns = 30;
    const ReportData data = build_report_data({may, may_later, june});
    ASSERT_EQ(data.months.size(), 2u);
    // A month uses the same field as a day for its name, shortened to year and month.
    EXPECT_EQ(data.months[0].day, "2024-05");
    EXPECT_EQ(data.months[0].closings, 2u);
    EXPECT_NEAR(data.months[0].gross_total(), 2 * 13.09, 1e-9);
    EXPECT_NEAR(data.months[0].net_by_rate.at(0), 2 * 11.01, 1e-9);
    EXPECT_NEAR(data.months[1].vat_by_rate.at(0), 2.08, 1e-9);

    const std::string json = render_report_json(data);
    EXPECT_NE(json.find("\"month\": \"2024-06\""), std::string::npos);
    EXPECT_NE(json.find("\"net_by_rate\": {\n"), std::string::npos) << json.substr(0, 2000);
    const std::string html = render_report_html(data);
    const std::size_t section = html.find("<section id=\"monate\">");
    ASSERT_NE(section, std::string::npos);
    // Only the months' section is searched, as the same amounts elsewhere on the page could hide a
    // missing one. The figures are May's two closings: 2 * 13.09 = 26.18, 2 * 11.01 = 22.02 and 2
    // * 2.08 = 4.16.
    const std::string months = html.substr(section, html.find("</section>", section) - section);
    for (const std::string_view shown : {"Mai 2024", "Juni 2024", "26,18", "22,02", "4,16", "Regelsatz 19 %"})
        EXPECT_NE(months.find(shown), std::string::npos) << shown;
}

}  // namespace
}  // namespace kfk::report

namespace kfk::report {
namespace {

// Counts nth from 1. With fewer matches the text comes back unchanged and without an error, so a
// wrong count or wording shows only in the expectations of the calling test.
std::string replaced_nth(std::string text, std::string_view from, std::string_view to, int nth) {
    std::size_t at = text.find(from);
    for (int i = 1; i < nth && at != std::string::npos; ++i) at = text.find(from, at + 1);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Storno, training and benefit in kind receipts with their amounts, the
// terminals, a TSE error text and a TSE time 7½ minutes off the receipt's.
TEST(ReportReceipts, KindsTerminalsAndTseTimesAsTheReceiptsHaveThem) {
    // One receipt of each kind: A ordinary, B cancelled with a negative amount, C a void, D a
    // benefit in kind without any payment, E training. The amounts all differ, so a receipt
    // counted under the wrong kind shows.
    test::FixtureClosing c{"1", "2024-05-01", 0,
                           {{"A", "1", "Beleg", false, {{1, 10.0}}, {{"Bar", 10.0}}},
                            {"B", "2", "Beleg", true, {{1, -2.0}}, {{"Bar", -2.0}}},
                            {"C", "3", "AVBelegstorno", false, {{1, 5.0}}, {{"Bar", 5.0}}},
                            {"D", "4", "AVSachbezug", false, {{2, 3.0}}, {}},
                            {"E", "5", "AVTraining", false, {{1, 4.0}}, {{"Bar", 4.0}}}}};
    std::string text = test::closing_json(c);
    // The first match belongs to receipt A, whose TSE time moves from 08:00:00 to 08:07:30, which
    // is 450 seconds.
    text = replaced_nth(text, R"("log_time":"2024-05-01T08:00:00.000Z")", R"("log_time":"2024-05-01T08:07:30.000Z")", 1);
    text = replaced_nth(text, R"("closing_cash_register":{"id":"K1"})", R"("closing_cash_register":{"id":"K1","slave_id":"T2"})", 1);
    text = replaced_nth(text, R"("module_id":1,)", R"("module_id":1,"error_description":"TSE ausgefallen",)", 2);
    // The first line of receipt A cancelled.
    text = replaced_nth(text, R"("text":"Artikel","storno":false)", R"("text":"Artikel","storno":true)", 1);
    const json::Value doc = parse_json(text);
    ClosingFacts f = facts("K1", "1", 10, "v");
    gather_closing_facts(f, doc.at("cash_point_closing"));
    const ReportData data = build_report_data({f});

    // The amount is held by reference into data, which outlives the loop; the text is there to
    // name the failing kind.
    struct Kind {
        const char* what;
        const CountedAmount& kind;
        std::size_t count;
        double gross;
    };
    for (const Kind& k : {Kind{"storno", data.kinds.cancelled, 1, -2.0}, Kind{"AVBelegstorno", data.kinds.voids, 1, 5.0},
                          Kind{"AVSachbezug", data.kinds.benefits, 1, 3.0}, Kind{"AVTraining", data.kinds.training, 1, 4.0},
                          Kind{"line storno", data.kinds.cancelled_lines, 1, 10.0}}) {
        EXPECT_EQ(k.kind.count, k.count) << k.what;
        EXPECT_NEAR(k.kind.gross, k.gross, 1e-9) << k.what;
    }
    ASSERT_EQ(data.terminals.size(), 2u);
    EXPECT_EQ(data.terminals[0].terminal, "T2");
    EXPECT_EQ(data.terminals[0].receipts, 1u);
    // The cancelled line of receipt A is counted among the kinds with its 10.00 but does not lower
    // the receipt's gross here.
    EXPECT_NEAR(data.terminals[0].gross, 10.0, 1e-9);
    EXPECT_EQ(data.terminals[1].terminal, "");
    EXPECT_EQ(data.terminals[1].receipts, 4u);
    // Of the four receipts without a terminal id only B is of type Beleg, so its -2.00 is the
    // whole sum while all four count as receipts.
    EXPECT_NEAR(data.terminals[1].gross, -2.0, 1e-9) << "only receipts of type Beleg are turnover";
    EXPECT_EQ(data.tse_times.far_apart, 1u);
    EXPECT_EQ(data.tse_times.largest_seconds, 450);
    ASSERT_EQ(data.tse_times.cases.size(), 1u);
    EXPECT_EQ(data.tse_times.cases[0].transaction_id, "A");
    ASSERT_EQ(data.days.size(), 1u);
    EXPECT_EQ(data.days[0].tse_errors, 1u);
    ASSERT_EQ(data.cash_trend.size(), 1u);

    // The share is one cancelled receipt and one void out of five, training and benefit included:
    // 2 / 5 = 40 %. The 450 seconds read as 7 * 60 + 30.
    const std::string html = render_report_html(data);
    for (const std::string_view shown : {"7 Min. 30 Sek.", "Stornoanteil (stornierte Belege und Belegstornos): 40,00 %",
                                         "1 Beleg, dessen TSE-Zeit", "Sachbezug (AVSachbezug)"})
        EXPECT_NE(html.find(shown), std::string::npos) << shown;
    const std::string json = render_report_json(data);
    for (const std::string_view member : {"\"storno_share_percent\": 40", "\"largest_seconds\": 450",
                                          "\"tse_outages\": [\n    {\n      \"date\": \"2024-05-01\",\n      \"receipts\": 1"})
        EXPECT_NE(json.find(member), std::string::npos) << member;
}

// The closings are given as K1/2, K2/1, K1/1, so neither the order of input nor creation time
// alone yields the expected rows.
TEST(ReportReceipts, CashDifferencesAddUpPerRegisterInTheOrderOfCreation) {
    ClosingFacts second = facts("K1", "2", 20, "v");
    second.reported_cash = 10.0;
    second.receipts_cash = 9.0;
    ClosingFacts first = facts("K1", "1", 10, "v");
    first.reported_cash = 5.0;
    first.receipts_cash = 4.5;
    ClosingFacts other = facts("K2", "1", 15, "v");
    other.reported_cash = 1.0;
    other.receipts_cash = 2.0;
    const ReportData data = build_report_data({second, other, first});
    ASSERT_EQ(data.cash_trend.size(), 3u);
    // Each difference is receipts minus reported cash. K1 starts with 4.50 - 5.00 = -0.50 and adds
    // 9.00 - 10.00 to reach -1.50. K2 starts anew with 2.00 - 1.00 = 1.00 and comes last, although
    // it was made between K1's two closings.
    const std::pair<const char*, double> expected[] = {{"1", -0.5}, {"2", -1.5}, {"1", 1.0}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(data.cash_trend[i].z_nr, expected[i].first) << i;
        EXPECT_NEAR(data.cash_trend[i].running, expected[i].second, 1e-9) << i;
    }
    EXPECT_EQ(data.cash_trend[2].register_id, "K2");
}

}  // namespace
}  // namespace kfk::report
