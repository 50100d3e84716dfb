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
    for (int i = 3; i <= 40; ++i) expected_lines += "," + std::to_string(i);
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
