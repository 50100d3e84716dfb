// A decoded document keeps its values in an arena; values the program makes
// live on the heap. These tests mix both the way the plausibility step does and
// rely on the sanitizer build to catch leaks and dangling handles.
#include <gtest/gtest.h>

#include <string>

#include "core/json_reader.hpp"
#include "core/render.hpp"

namespace kfk {
namespace {

using json::Array;
using json::Object;
using json::Value;

constexpr std::string_view kClosing =
    R"({"payment":{"full_amount":1.5,"types":[{"name":"Bar"}],"note":"alt"},"lines":[1,2],"tail":true})";

TEST(JsonDocumentWrites, HeapValuesWrittenIntoADecodedDocumentBelongToIt) {
    JsonFileReader reader;
    json::Document doc = reader.decode(kClosing);
    Object& payment = doc.at("payment").as_object();
    payment.set("full_amount", 2.5);                                   // replace in place
    payment.set("types", Array{Object{{"name", "Karte"}, {"amount", 3}}});  // heap list over a decoded one
    payment.set("added", Object{{"deep", Array{"x", std::string(40, 'y')}}});
    EXPECT_TRUE(payment.erase("note"));
    Array& lines = doc.at("lines").as_array();
    for (int i = 3; i <= 40; ++i) lines.push_back(i);  // grows beyond the decoded room
    lines[0] = Value(std::string(50, 'z'));

    std::string expected_lines = "[\"" + std::string(50, 'z') + "\",2";
    for (int i = 3; i <= 40; ++i) expected_lines.append(",").append(std::to_string(i));
    expected_lines += "]";
    EXPECT_EQ(compact_json(doc.root()),
              R"({"payment":{"full_amount":2.5,"types":[{"name":"Karte","amount":3}],"added":{"deep":["x",")" +
                  std::string(40, 'y') + R"("]}},"lines":)" + expected_lines + R"(,"tail":true})");
}

TEST(JsonDocumentWrites, CopiesAreIndependentAndOutliveTheDocument) {
    Value copy;
    {
        JsonFileReader reader;
        json::Document doc = reader.decode(kClosing);
        copy = doc.at("payment");
        copy.as_object().set("note", "neu");
        EXPECT_EQ(doc.at("payment").at("note").as_string(), "alt");
        doc.at("payment").as_object().set("full_amount", 9);
        EXPECT_EQ(copy.at("full_amount").as_double(), 1.5);
        json::Document moved = std::move(doc);  // the arena travels with the document
        EXPECT_EQ(moved.at("payment").at("types").as_array()[0].at("name").as_string(), "Bar");
    }
    EXPECT_EQ(compact_json(copy), R"({"full_amount":1.5,"types":[{"name":"Bar"}],"note":"neu"})");
}

TEST(JsonDocumentWrites, AValueCanTakeOverOneOfItsOwnParts) {
    JsonFileReader reader;
    json::Document doc = reader.decode(kClosing);
    Value& payment = doc.at("payment");
    payment = std::move(payment.at("types"));
    EXPECT_EQ(compact_json(doc.root()), R"({"payment":[{"name":"Bar"}],"lines":[1,2],"tail":true})");

    Value heap = parse_json(kClosing);
    heap = std::move(heap.at("payment").at("types").as_array()[0]);
    EXPECT_EQ(compact_json(heap), R"({"name":"Bar"})");
}

}  // namespace
}  // namespace kfk

namespace kfk {
namespace {

// Lookups remember where a key was found last; objects of other layouts,
// smaller objects and absent keys must not be misled by that.
TEST(JsonDocumentLookup, FindsKeysWhateverTheMemberOrderOfTheObjectBefore) {
    JsonFileReader reader;
    const json::Document doc = reader.decode(
        R"([{"id":1,"incl_vat":2,"excl_vat":3,"vat":4},{"vat":5,"id":6},{"x":0},)"
        R"({"excl_vat":7,"vat":8,"incl_vat":9,"id":10},{"identity":11,"vat_":12,"":13},)"
        // Keys of 16 bytes and more, where the place found before holds a key
        // of the same length that differs in its last byte only.
        R"({"transaction_number":15,"signature_counter":14,"quantity_measure":16},)"
        R"({"transaction_numbex":17,"signature_counter":18,"quantity_measure":20},)"
        R"({"a":1,"b":2,"quantity_measurf":21},)"
        // Keys of 32 and 33 bytes that differ in the middle only.
        R"({"abcdefghijklmnopqrstuvwxyz012345":22,"abcdefghijklmnopqrstuvwxyz0123456":23},)"
        R"({"abcdefghijklmnoPqrstuvwxyz012345":24,"abcdefghijklmnoPqrstuvwxyz0123456":25}])");
    const json::Array& list = doc.root().as_array();
    struct Expected {
        std::size_t object;
        std::string_view key;
        std::int64_t value;  // 0: absent
    };
    const Expected cases[] = {
        {0, "vat", 4}, {1, "vat", 5}, {2, "vat", 0}, {3, "vat", 8}, {4, "vat", 0}, {0, "vat", 4},
        {0, "id", 1},  {1, "id", 6},  {2, "id", 0},  {3, "id", 10}, {4, "id", 0},  {4, "", 13},
        {3, "incl_vat", 9}, {0, "incl_vat", 2}, {1, "incl_vat", 0}, {4, "identity", 11},
        {5, "transaction_number", 15}, {6, "transaction_number", 0}, {6, "transaction_numbex", 17},
        {5, "signature_counter", 14}, {6, "signature_counter", 18}, {5, "quantity_measure", 16},
        {7, "quantity_measure", 0}, {6, "quantity_measure", 20}, {7, "quantity_measurf", 21},
        {8, "abcdefghijklmnopqrstuvwxyz012345", 22}, {9, "abcdefghijklmnopqrstuvwxyz012345", 0},
        {9, "abcdefghijklmnoPqrstuvwxyz012345", 24}, {8, "abcdefghijklmnopqrstuvwxyz0123456", 23},
        {9, "abcdefghijklmnopqrstuvwxyz0123456", 0}, {9, "abcdefghijklmnoPqrstuvwxyz0123456", 25},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Expected& c : cases) {
            const json::Value* found = list[c.object].find(c.key);
            if (c.value == 0) {
                EXPECT_EQ(found, nullptr) << c.object << " " << c.key;
            } else {
                ASSERT_NE(found, nullptr) << c.object << " " << c.key;
                EXPECT_EQ(found->as_int(), c.value) << c.object << " " << c.key;
            }
        }
    }
}

}  // namespace
}  // namespace kfk
