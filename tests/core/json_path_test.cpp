// JSON paths of values found by their address, as the error texts of the
// conversion name them.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json_path.hpp"
#include "core/json_reader.hpp"

namespace kfk {
namespace {

// A decoded document (values in the arena) and a heap-built one must give the
// same paths; both kinds occur in a run (the recalculation writes heap values
// into the decoded closing).
constexpr std::string_view TEXT =
    R"({"cash_point_closing":{"number":17,"transactions":[{"head":{"id":"A"}},)"
    R"({"head":{"id":"B"},"data":{"lines":[{"id":1},{"id":2,"business_case":{"amounts_per_vat_id":[{"incl_vat":null}]}}]}}],)"
    R"("odd keys":{"a.b":[1,{"x\"y":true}],"":0}}})";

struct PathCase {
    std::vector<std::string> steps;  // keys, or "#n" for a list position
    const char* expected;
};

const json::Value& follow(const json::Value& root, const std::vector<std::string>& steps) {
    const json::Value* v = &root;
    for (const std::string& step : steps)
        v = step.starts_with('#') ? &v->as_array()[std::stoul(step.substr(1))] : v->find(step);
    return *v;
}

const PathCase PATHS[] = {
    {{}, ""},
    {{"cash_point_closing"}, "cash_point_closing"},
    {{"cash_point_closing", "number"}, "cash_point_closing.number"},
    {{"cash_point_closing", "transactions"}, "cash_point_closing.transactions"},
    {{"cash_point_closing", "transactions", "#0"}, "cash_point_closing.transactions[0]"},
    {{"cash_point_closing", "transactions", "#1"}, "cash_point_closing.transactions[1]"},
    {{"cash_point_closing", "transactions", "#1", "data", "lines", "#1", "business_case", "amounts_per_vat_id", "#0",
      "incl_vat"},
     "cash_point_closing.transactions[1].data.lines[1].business_case.amounts_per_vat_id[0].incl_vat"},
    {{"cash_point_closing", "odd keys"}, "cash_point_closing[\"odd keys\"]"},
    {{"cash_point_closing", "odd keys", "a.b", "#1", "x\"y"}, "cash_point_closing[\"odd keys\"][\"a.b\"][1][\"x\\\"y\"]"},
    {{"cash_point_closing", "odd keys", ""}, "cash_point_closing[\"odd keys\"][\"\"]"},
};

TEST(JsonPath, EveryValueOfDecodedAndBuiltDocumentsIsNamed) {
    JsonFileReader reader;
    const json::Document decoded = reader.decode(TEXT);
    const json::Value built = parse_json(TEXT);
    for (const json::Value* root : {&decoded.root(), &built}) {
        for (const PathCase& c : PATHS) {
            SCOPED_TRACE(c.expected);
            const json::Value& target = follow(*root, c.steps);
            EXPECT_EQ(json::path_of(*root, &target), c.expected);
            // Searched below an entry only: found there, or not at all.
            const json::Value& receipt = follow(*root, {"cash_point_closing", "transactions", "#1"});
            const bool below_receipt = std::string_view(c.expected).starts_with("cash_point_closing.transactions[1]");
            EXPECT_EQ(json::path_of(*root, &target, receipt),
                      below_receipt ? std::optional<std::string>(c.expected) : std::nullopt);
        }
    }
}

TEST(JsonPath, AnAddressOutsideTheTreeHasNoPath) {
    const json::Value root = parse_json(TEXT);
    const json::Value elsewhere = parse_json(TEXT);
    EXPECT_EQ(json::path_of(root, &elsewhere.at("cash_point_closing")), std::nullopt);
    EXPECT_EQ(json::path_of(root, nullptr), std::nullopt);
    // Inside a member but not at a value: never taken for the member.
    const auto* inside = reinterpret_cast<const char*>(&root.at("cash_point_closing")) + 1;
    EXPECT_EQ(json::path_of(root, inside), std::nullopt);
}

// The checked accessors point at the value at fault, a missing key at the
// object that lacks it; the descriptions are German.
TEST(JsonPath, ErrorsOfTheAccessorsPointAtTheirValue) {
    const json::Value root = parse_json(TEXT);
    const json::Value& receipt = root.at("cash_point_closing").at("transactions").as_array()[1];
    const json::Value& id = receipt.at("head").at("id");
    const json::Value& incl_vat = follow(root, PATHS[6].steps);
    struct Case {
        std::function<void()> access;
        const json::Value* where;
        const char* description;
    };
    const Case cases[] = {
        {[&] { (void)id.as_array(); }, &id, "Liste erwartet, Text gefunden"},
        {[&] { (void)receipt.as_string(); }, &receipt, "Text erwartet, Objekt gefunden"},
        {[&] { (void)incl_vat.to_double(); }, &incl_vat, "Zahl erwartet, null gefunden"},
        {[&] { (void)id.as_int(); }, &id, "ganze Zahl erwartet, Text gefunden"},
        {[&] { (void)id.find("street"); }, &id, "'street' kann in einem Text nicht nachgeschlagen werden"},
        {[&] { (void)root.at("cash_point_closing").at("transactions").at("x"); },
         &root.at("cash_point_closing").at("transactions"), "'x' kann in einer Liste nicht nachgeschlagen werden"},
        {[&] { (void)receipt.at_path({"head", "type"}); }, &receipt.at("head"), "Schlüssel fehlt: 'type'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        try {
            c.access();
            ADD_FAILURE() << "no error";
        } catch (const json::ValueFault& e) {
            EXPECT_STREQ(e.what(), c.description);
            EXPECT_EQ(e.where(), c.where);
        }
    }
}

TEST(JsonPath, ALocatedFaultKeepsItsDescriptionAndTypeThroughACopy) {
    json::TypeError fault("Liste erwartet, Objekt gefunden", nullptr);
    EXPECT_FALSE(fault.located());
    fault.locate("a.json: x.y: Liste erwartet, Objekt gefunden");
    const json::TypeError copy = fault;
    EXPECT_STREQ(copy.what(), "a.json: x.y: Liste erwartet, Objekt gefunden");
    EXPECT_STREQ(copy.description(), "Liste erwartet, Objekt gefunden");
    EXPECT_TRUE(copy.located());
}

}  // namespace
}  // namespace kfk
