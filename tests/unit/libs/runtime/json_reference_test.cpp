// The configuration tree against the property tree that the files were read with before: the same texts must give the
// same tree, the same refusal with the same line, and the same values.
#include <gtest/gtest.h>

#include <bit>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>

#include "quorin/json.hpp"
#include "tree_text.hpp"

namespace quorin {
namespace {

using boost::property_tree::ptree;

using testing::Quoted;
using testing::TreeText;

// Gives the tree as text, or the refusal with its message. With both outcomes in one string, a
// text that one reader takes and the other refuses shows up as a difference.
std::string ByBoost(const std::string& text) {
  try {
    std::istringstream in(text);
    ptree root;
    boost::property_tree::read_json(in, root);
    return TreeText(root);
  } catch (const boost::property_tree::json_parser_error& error) {
    return std::string("error ") + error.what();
  }
}

// Must keep the form of ByBoost, prefix included, as the two strings are compared directly. Any
// other exception type is not caught and fails the test.
std::string Ours(const std::string& text) {
  try {
    return TreeText(ParseJson(text));
  } catch (const JsonParseError& error) {
    return std::string("error ") + error.what();
  }
}

TEST(JsonReference, TextsReadAsBefore) {
  const char* const texts[] = {
      // What every configuration holds.
      R"({"a": 1, "b": "two", "c": true, "d": false, "e": null, "f": [1, "x", {"g": []}], "h": {}})",
      R"({"n": [-0, 0.5, -12.25e+3, 1E-2, 10e5, 123456789012345678901234567890]})",
      R"({"dup": 1, "dup": 2, "": "empty key", "a.b": "dotted"})",
      R"([[], [[]], {}, "", 0])",
      "\"top\"",
      "42",
      "true",
      "null",
      "  \r\n\t{ } \n",
      // Escapes and UTF-8.
      R"({"e": "\" \\ \/ \b \f \n \r \t \u0041 \u00e9 \u20ac \ud83d\ude00 \u0000 end"})",
      "{\"u\": \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x7f\"}",
      "\xef\xbb\xbf{\"bom\": 1}",
      "\xef\n\n{}",
      "\xef\n\n{",
      "\xef",
      // Refusals, each on a line of its own.
      "",
      " \n ",
      "{",
      "[",
      "{\n\"a\"\n}",
      "{\"a\":}",
      "{\"a\": 1,}",
      "[1,]",
      "[1 2]",
      "{\"a\" 1}",
      "{1: 2}",
      "{} {}",
      "{}\n\nx",
      "tru",
      "nul",
      "fals",
      "-",
      "-x",
      "01",
      "1.",
      "1.e5",
      "1e",
      "1e+",
      ".5",
      "+1",
      "0x10",
      "\"abc",
      "\"a\nb\"",
      "\"a\tb\"",
      "\"\x01\"",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\u12G4\"",
      "\"\\udc00\"",
      "\"\\ud800\"",
      "\"\\ud800x\"",
      "\"\\ud800\\n\"",
      "\"\\ud800\\u0041\"",
      "\"\\",
      "\"\\u",
      "\"\x80\"",
      "\"\xbf\"",
      "\"\xc3\"",
      "\"\xc3(\"",
      "\"\xe2\x82\"",
      "\"\xf0\x9f\x98\"",
      "\"\xf8\x80\x80\x80\x80\"",
      "\"\xff\"",
      "\"\xc0\x80\"",
      "\"\xed\xa0\x80\"",
      "\"\xf8\x80\x80\x80\"",
      "\"\xfc\x80\x80\x80\"",
      "\"\xf7\xbf\xbf\xbf\"",
      "\"\xdf\xbf\"",
      "\"\xef\xbf\xbf\"",
      "{\"a\":\n  [1,\n   2,\n   }\n]}",
      "[\n\n\n\"\n\"]",
  };
  // Building a string from a plain pointer ends at the first NUL, so texts that hold one need the
  // loop below.
  for (const std::string text : texts) EXPECT_EQ(Ours(text), ByBoost(text)) << Quoted(text);
  // A NUL byte after the data, and in a string.
  for (const std::string& text : {std::string("{\"a\": 1}\0 ", 10), std::string("\"a\0b\"", 5)}) {
    EXPECT_EQ(Ours(text), ByBoost(text)) << Quoted(text);
  }
}

// Random edits of a configuration: whatever the bytes, both read them alike.
TEST(JsonReference, EditedTextsReadAsBefore) {
  const std::string seed = R"({
  "port": 2404, "bind_address": "127.0.0.1",
  "stations": [{"enable": true, "alias": "cc1", "cache_size": 1000, "t1": 1.5e1, "name": "Station \u00e9\n",
                "signals": [{"enable": true, "info_address": -1, "input_topic": "dev/1", "gi": null},
                            {"enable": false, "input_topic": "p\u00e9\ud83d\ude00", "list": [[], {}, ""]}]}]
})";
  // Mostly characters with a meaning in JSON, so that many edits change the structure. The last
  // four are single bytes that can break a UTF-8 sequence.
  const std::string alphabet = "{}[]\":,\\/ \n\t-+.0123456789eEtrufalsn\xc3\xa9\x80\xff";
  // The seed is fixed and the standard defines the output of mt19937, so a failing round comes
  // back on the next run. The plain remainders keep that true across libraries, which a standard
  // distribution would not.
  std::mt19937 random(19);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seed;
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      // The position may equal the size, where insert appends. The added one also keeps the
      // divisor from being zero once a cut has emptied the text.
      const std::size_t at = random() % (text.size() + 1);
      const char byte = alphabet[random() % alphabet.size()];
      switch (random() % 4) {
        case 0:
          if (at < text.size()) text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, byte);
          break;
        case 2:
          // At the end of the text this would overwrite the terminator of the string, which is not
          // allowed, so the edit is skipped.
          if (at < text.size()) text[at] = byte;
          break;
        default:
          // Cuts the text off, which leaves objects, strings and escapes unfinished.
          text.resize(at);
      }
    }
    const std::string ours = Ours(text);
    // Stops at the first difference, as thousands of rounds might otherwise repeat it.
    ASSERT_EQ(ours, ByBoost(text)) << Quoted(text);
  }
}

// Puts the result of a conversion into text for comparison, with none for a refused one.
template <class T>
std::string Shown(const std::optional<T>& value) {
  if (!value) return "none";
  if constexpr (std::is_same_v<T, std::string>) {
    return Quoted(*value);
  } else if constexpr (std::is_floating_point_v<T>) {
    // Two NaN values do not compare equal as numbers, so they are matched by name, whatever their
    // sign.
    if (std::isnan(*value)) return "nan";
    std::ostringstream out;
    // 17 digits already tell any two doubles apart, so 21 hide no difference in the last bit.
    out.precision(21);
    out << *value << (std::signbit(*value) ? " negative" : "");
    return out.str();
  } else {
    // The plus promotes bool and the one-byte types to int, so the character 1 shows as 49.
    return std::to_string(+*value);
  }
}

// Converts each text to T through both trees and compares success as well as value. The name of
// the type serves only the failure message.
template <class T>
void ExpectSameConversions(const char* type) {
  // Holds the limits of the integer widths with their neighbours outside, such as 127 and 128 or
  // -32768 and -32769, next to blanks, signs, leading zeros, exponents and words. Negative texts
  // matter for the unsigned types too.
  const char* const texts[] = {"",
                               " ",
                               "0",
                               "1",
                               "-1",
                               "+1",
                               " 1",
                               "1 ",
                               "\t7\n",
                               "1 2",
                               "01",
                               "007",
                               "-0",
                               "1.5",
                               "1.",
                               ".5",
                               "1e3",
                               "1E3",
                               "-1e-3",
                               "0x10",
                               "abc",
                               "a",
                               "ab",
                               "true",
                               "false",
                               "TRUE",
                               "True",
                               "yes",
                               "2",
                               "127",
                               "128",
                               "-128",
                               "-129",
                               "255",
                               "256",
                               "32767",
                               "32768",
                               "-32768",
                               "-32769",
                               "65535",
                               "65536",
                               "2147483647",
                               "2147483648",
                               "-2147483648",
                               "-2147483649",
                               "4294967295",
                               "4294967296",
                               "-4294967295",
                               "-4294967296",
                               "999999999999999999",
                               "1000000000000000000",
                               "-999999999999999999",
                               "9223372036854775807",
                               "9223372036854775808",
                               "-9223372036854775808",
                               "-9223372036854775809",
                               "18446744073709551615",
                               "18446744073709551616",
                               "9999999999999999999",
                               "-9999999999999999999",
                               "123456789012345678901234567890",
                               "nan",
                               "inf",
                               "-inf",
                               "1e308",
                               "1e309",
                               "1e-320",
                               "1e-400",
                               "0.1",
                               "3.14159"};
  for (const char* text : texts) {
    std::optional<T> before;
    // Copies the value out of boost::optional, so that Shown has one kind of optional to handle.
    if (const auto value = ptree(text).get_value_optional<T>()) before = *value;
    EXPECT_EQ(Shown(Json(text).get_value_optional<T>()), Shown(before)) << type << " from " << Quoted(text);
  }
}

// std::int64_t is long on some platforms and long long on others; naming both at worst repeats a
// check.
TEST(JsonReference, TextsConvertAsBefore) {
  ExpectSameConversions<bool>("bool");
  ExpectSameConversions<char>("char");
  ExpectSameConversions<std::int8_t>("int8_t");
  ExpectSameConversions<std::uint8_t>("uint8_t");
  ExpectSameConversions<short>("short");
  ExpectSameConversions<std::uint16_t>("uint16_t");
  ExpectSameConversions<int>("int");
  ExpectSameConversions<unsigned>("unsigned");
  ExpectSameConversions<long>("long");
  ExpectSameConversions<unsigned long>("unsigned long");
  ExpectSameConversions<std::int64_t>("int64_t");
  ExpectSameConversions<std::uint64_t>("uint64_t");
  ExpectSameConversions<float>("float");
  ExpectSameConversions<double>("double");
  ExpectSameConversions<std::string>("string");
}

TEST(JsonReference, ValuesWrittenAsBefore) {
  ptree before;
  Json now;
  // Writes one value under the same key into both trees. Keys are paths here, so a dot in one
  // would make a nested node.
  const auto both = [&](const char* key, const auto& value) {
    before.put(key, value);
    now.put(key, value);
  };
  // Numbers are stored as text, so these lines compare the digits written, not just the values.
  both("double", 0.1);
  both("large", 1e300);
  both("negative zero", -0.0);
  both("float", 1.1f);
  both("bool", true);
  both("int", -42);
  // One-byte integers are close to characters for streams and overloads, so 200, -5 and a true
  // char are each tried.
  both("uint8", std::uint8_t{200});
  both("int8", std::int8_t{-5});
  both("char", 'x');
  both("text", "words");
  both("string", std::string("more words"));
  EXPECT_EQ(TreeText(now), TreeText(before));
}

// Paths, and the changes that callers and tests make to a tree.
TEST(JsonReference, PathsAndChangesAsBefore) {
  // The key b occurs twice under a, and one child has an empty key. Lookups must settle on the
  // same one of the two, and a step with an empty name can find something.
  const std::string text = R"({"a": {"b": {"c": "deep"}, "b": "second"}, "": {"x": "under empty"},
                               "list": [{"k": 1}, {"k": 2}], "v": "7"})";
  std::istringstream in(text);
  ptree before;
  boost::property_tree::read_json(in, before);
  Json now = ParseJson(text);
  // The dots at the start, at the end and in pairs test how empty steps in a path are treated.
  for (const char* path : {"", "a", "a.b", "a.b.c", "a.b.c.d", "a.", ".x", "a..b", "list.", "list..k", "v", "v.",
                           "missing", "a.missing", ".", ".."}) {
    const auto found_before = before.get_child_optional(path);
    const Json* found_now = now.get_child_optional(path);
    // Has to stop the test on a mismatch, because the comparison below dereferences both results.
    ASSERT_EQ(found_now != nullptr, bool(found_before)) << path;
    if (found_now != nullptr) {
      EXPECT_EQ(TreeText(*found_now), TreeText(*found_before)) << path;
    }
  }
  for (const char* key : {"a", "", "list", "b", "missing"}) EXPECT_EQ(now.count(key), before.count(key)) << key;
  // Both children named b are still there, so a tree that kept one child for each key would
  // differ.
  EXPECT_EQ(now.get_child("a").count("b"), before.get_child("a").count("b"));

  // Applies one edit to both trees and compares them at once. The edits build on one another, so
  // their order is part of the test.
  const auto change = [&](const auto& apply) {
    apply(before);
    apply(now);
    EXPECT_EQ(TreeText(now), TreeText(before));
  };
  change([](auto& tree) { tree.put("a.b.c", "changed"); });
  change([](auto& tree) { tree.put("new.path.here", 5); });
  change([](auto& tree) { tree.put("a.", "trailing"); });
  change([](auto& tree) { tree.add("a.b", "added"); });
  // The node is built from the type of the tree at hand, as the same lambda serves ptree and Json.
  change([](auto& tree) { tree.put_child("list", std::remove_cvref_t<decltype(tree)>("replaced")); });
  change([](auto& tree) { tree.add_child("list", std::remove_cvref_t<decltype(tree)>("another")); });
  // By now a has three children named b, two from the text and one added above; the property tree
  // erases all that bear the key.
  change([](auto& tree) { tree.get_child("a").erase("b"); });
  // The empty path names the tree itself, so this and the next edit insert a tree into itself. The
  // copy must be taken before the tree changes.
  change([](auto& tree) { tree.push_back({"pushed", tree.get_child("")}); });
  change([](auto& tree) { tree.put_child("copy", tree); });
  // The source is a child of the tree that is being overwritten, so it must not be destroyed
  // before it has been taken over.
  change([](auto& tree) { tree = tree.get_child("copy"); });

  // A missing node and a text that does not convert say the same.
  for (const char* path : {"missing", "v", "a.b"}) {
    // A string stays empty when its read succeeds, as for v, whose text is 7. So one tree throwing
    // where the other does not is caught as well.
    std::string said_before, said_now;
    try {
      before.get<int>(path);
    } catch (const boost::property_tree::ptree_error& error) {
      // ptree_error is the base of the errors for a bad path and for bad data, so either message
      // is kept.
      said_before = error.what();
    }
    try {
      now.get<int>(path);
    } catch (const JsonError& error) {
      said_now = error.what();
    }
    EXPECT_EQ(said_now, said_before) << path;
  }
}

}  // namespace
}  // namespace quorin
