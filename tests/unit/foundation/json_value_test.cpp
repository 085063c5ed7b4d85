// The system's own JSON value: writer output byte for byte, the parser's grammar, accessors.
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "foundation/json_value.h"

namespace {

std::string Reparse(const std::string& text) {
  JsonValue value;
  JsonValue::Parse(value, text);
  return value.ToString();
}

TEST(JsonValueWriter, ChunkRecord) {
  JsonValue chunk(ObjectVal);
  chunk["source"] = "client";
  chunk["type"] = "_OrvDM";
  chunk["id"] = 3;
  chunk["index"] = JsonValue(ObjectVal);
  chunk["index"]["i"] = 0;
  chunk["index"]["count"] = 2;
  chunk["bytes"] = std::string("ab");
  EXPECT_EQ(chunk.ObjectToString(),
            R"({"bytes":"ab","id":3,"index":{"count":2,"i":0},"source":"client","type":"_OrvDM"})");

  JsonValue message(ObjectVal);
  message["source"] = "client";
  message["cmd"] = "setClientScreenshot";
  message["b64dataBytes"] = "QUJD";
  EXPECT_EQ(message.ObjectToString(), R"({"b64dataBytes":"QUJD","cmd":"setClientScreenshot","source":"client"})");
}

TEST(JsonValueWriter, Scalars) {
  const std::pair<JsonValue, const char*> cases[] = {
      {JsonValue(), "null"},
      {JsonValue(5), "5"},
      {JsonValue(-7), "-7"},
      {JsonValue(0.1), "0.100000"},
      {JsonValue(2.5), "2.500000"},
      {JsonValue(1e20), "100000000000000000000.000000"},
      {JsonValue(true), "true"},
      {JsonValue(false), "false"},
      {JsonValue("literal"), "\"literal\""},  // not the bool constructor
      {JsonValue(ObjectVal), "{}"},
      {JsonValue(ArrayVal), "[]"},
      {JsonValue(FloatVal), "0.000000"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(value.ToString(), text);
}

TEST(JsonValueWriter, Escaping) {
  const std::pair<std::string, const char*> cases[] = {
      {"q\"b\\n\n", R"("q\"b\\n\n")"},
      {"\b\f\r\t", R"("\b\f\r\t")"},
      {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"caf\xC3\xA9 \x7f", "\"caf\xC3\xA9 \x7f\""},  // bytes from 0x20 up, UTF-8 included, stay as they are
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(JsonValue(text).ToString(), written);
  JsonValue object(ObjectVal);
  object["a\"b"] = 1;
  EXPECT_EQ(object.ToString(), R"({"a\"b":1})");
}

TEST(JsonValueWriter, ObjectAndArrayToString) {
  EXPECT_EQ(JsonValue(5).ObjectToString(), "");
  EXPECT_EQ(JsonValue("s").ObjectToString(), "");
  EXPECT_EQ(JsonValue(ArrayVal).ObjectToString(), "[]");
  EXPECT_EQ(JsonValue::ArrayToString({JsonValue(1), JsonValue("x"), JsonValue()}), R"([1,"x",null])");
  EXPECT_EQ(JsonValue::ArrayToString({}), "[]");
}

TEST(JsonValue, NumberForms) {
  struct Case {
    JsonValue value;
    JsonValueType type;
    int32_t i;
    float f;
    double d;
  };
  const Case cases[] = {
      {JsonValue(42), IntVal, 42, 42.0f, 42.0},
      {JsonValue(-2.7), DoubleVal, -2, -2.7f, -2.7},
      {JsonValue(2147483647.5), DoubleVal, INT32_MAX, 2147483647.5f, 2147483647.5},
      {JsonValue(-2147483648.9), DoubleVal, INT32_MIN, -2147483648.9f, -2147483648.9},
      {JsonValue(2147483648.0), DoubleVal, INT32_MIN, 2147483648.0f, 2147483648.0},
      {JsonValue(-1e300), DoubleVal, INT32_MIN, -INFINITY, -1e300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(c.value.GetType(), c.type);
    EXPECT_EQ(c.value.GetInt(), c.i);
    EXPECT_EQ(c.value.GetFloat(), c.f);
    EXPECT_EQ(c.value.GetDouble(), c.d);
  }
  EXPECT_EQ(JsonValue(std::nan("")).GetInt(), INT32_MIN);
}

TEST(JsonValue, AccessorsOnTheWrongKindThrow) {
  JsonValue number(5);
  try {
    number["x"];
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "json mValueType==ObjectVal required");
  }
  EXPECT_THROW(JsonValue("s").HasMember("x"), std::runtime_error);
  try {
    JsonValue(ObjectVal).GetString();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "json mValueType==StringVal required");
  }
  JsonValue object(ObjectVal);
  EXPECT_FALSE(object.HasMember("m"));
  EXPECT_EQ(object["m"].GetType(), NullVal);  // inserted as null
  EXPECT_TRUE(object.HasMember("m"));
}

TEST(JsonValue, AssignmentFromOwnMember) {
  JsonValue v;
  JsonValue::Parse(v, R"({"data":{"inner":"deep","list":[1,2]},"other":1})");
  v = v["data"];
  EXPECT_EQ(v.ToString(), R"({"inner":"deep","list":[1,2]})");
  v = v;
  EXPECT_EQ(v.ToString(), R"({"inner":"deep","list":[1,2]})");
  v = std::move(v["inner"]);
  EXPECT_EQ(v.GetString(), "deep");

  JsonValue holder(ObjectVal);
  holder["text"] = R"({"a":1})";
  JsonValue::Parse(holder, holder["text"].GetString());
  EXPECT_EQ(holder.ToString(), R"({"a":1})");

  JsonValue number(3);
  number = JsonValue(ObjectVal);  // a full copy: nothing of the earlier kind is left
  EXPECT_EQ(number.GetInt(), 0);
}

TEST(JsonValueParser, DataMember) {
  JsonValue v;
  JsonValue::Parse(v, "  {\"data\" : \"aGVsbG8=\"}\r\n");
  ASSERT_EQ(v.GetType(), ObjectVal);
  EXPECT_TRUE(v.HasMember("data"));
  EXPECT_EQ(v["data"].GetString(), "aGVsbG8=");
}

TEST(JsonValueParser, Grammar) {
  const std::pair<std::string, std::string> cases[] = {
      // Only an object or an array at the top.
      {"42", "null"},
      {R"("s")", "null"},
      {"", "null"},
      {"   ", "null"},
      {R"({"a":1)", "null"},
      {"{", "null"},
      {"{}", "{}"},
      {" [ ] ", "[]"},
      // Numbers.
      {R"({"n":42,"m":-7})", R"({"m":-7,"n":42})"},
      {R"({"n":3000000000})", R"({"n":3000000000.000000})"},
      {R"({"n":1.5,"e":1e3})", R"({"e":1000.000000,"n":1.500000})"},
      {R"({"n":.5})", "null"},
      {R"({"n":e3})", "null"},
      {R"({"n":0x10})", "null"},
      {R"({"n":1e3e4})", "null"},
      {R"({"n":1e999})", "null"},
      {R"({"n":1 2})", R"({"n":12})"},
      // Literals in any letter case; an unknown word spoils its container.
      {R"({"t":TRUE,"f":fAlSe,"z":Null})", R"({"f":false,"t":true,"z":null})"},
      {R"({"a":1,"w":yes})", "null"},
      // Arrays keep no nulls and no empty elements.
      {"[1,null,2]", "[1,2]"},
      {R"(["a,b", 3, ,])", R"(["a,b",3])"},
      {R"([{"a":1},{"b":[2]}])", R"([{"a":1},{"b":[2]}])"},
      {R"([x"s"])", "null"},
      // Members.
      {R"({"a":})", R"({"a":null})"},
      {R"({"a":,"b":1})", R"({"a":0,"b":1})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"a":"x""b":[1]"c":{"d":2}})", R"({"a":"x","b":[1],"c":{"d":2}})"},
      {R"({"":1})", "null"},
      {R"({"a" 1})", "null"},
      {R"({"a":1,})", "null"},
      // Malformed nested containers become null; an unclosed one spoils the whole.
      {R"({"a":[1,x],"b":2})", R"({"a":null,"b":2})"},
      {R"({"a":{"b"},"c":1})", R"({"a":null,"c":1})"},
      {R"({"a":[1,2},"b":1})", "null"},
      {R"({"a":"unclosed})", "null"},
      // Strings.
      {R"({"s":"  padded  "})", R"({"s":"padded"})"},
      {R"({"s":"x}]{[","t":1})", R"({"s":"x}]{[","t":1})"},
      {R"({"s":"a\/b\qc"})", R"({"s":"a/bc"})"},
      {R"({"s":"\u00e9\u20ac"})", "{\"s\":\"\xE9\xAC\"}"},
      {R"({"s":"x\u4"})", R"({"s":"x\u0000"})"},
      {R"({"s":"x\u00"})", R"({"s":"x\u0000"})"},
      {R"({"s":"x\u0A1G"})", R"({"s":"x\u0001"})"},
      {"{\"s\":\"\xC3\xA9\xA0\"}", "{\"s\":\"\xC3\xA9\xA0\"}"},  // high bytes are no white space
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(Reparse(text), written) << text;
}

TEST(JsonValueParser, IntOverflowKeepsTheIntSentinel) {
  JsonValue v;
  JsonValue::Parse(v, R"({"n":3000000000,"i":42})");
  EXPECT_EQ(v["n"].GetType(), DoubleVal);
  EXPECT_EQ(v["n"].GetInt(), INT32_MIN);
  EXPECT_EQ(v["n"].GetDouble(), 3e9);
  EXPECT_EQ(v["i"].GetType(), IntVal);
  EXPECT_EQ(v["i"].GetFloat(), 42.0f);
  EXPECT_EQ(v["i"].GetDouble(), 42.0);
}

TEST(JsonValueParser, EscapesRoundTrip) {
  const std::string text = "a \"quote\", a \\ and a\nline feed";
  JsonValue object(ObjectVal);
  object["s"] = text;
  const std::string written = object.ToString();
  EXPECT_EQ(written, R"({"s":"a \"quote\", a \\ and a\nline feed"})");
  JsonValue back;
  JsonValue::Parse(back, written);
  EXPECT_EQ(back["s"].GetString(), text);
}

TEST(JsonValueParser, NestingIsCappedAt64Levels) {
  const auto nested = [](int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); };
  EXPECT_EQ(Reparse(nested(64)), nested(64));
  EXPECT_EQ(Reparse(nested(65)), std::string(64, '[') + std::string(64, ']'));
  EXPECT_EQ(Reparse(nested(200000)), std::string(64, '[') + std::string(64, ']'));  // no stack overflow

  std::string objects = "1";
  for (int i = 0; i < 65; ++i) objects = R"({"a":)" + objects + "}";
  JsonValue v;
  JsonValue::Parse(v, objects);
  const JsonValue* level = &v;
  for (int i = 1; i < 64; ++i) level = &level->GetMembers().at("a");
  EXPECT_EQ(level->GetMembers().at("a").GetType(), NullVal);
}

}  // namespace
