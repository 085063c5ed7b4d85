// The system's own small JSON value with a parser and writer of its own grammar: it builds the chunk records
// and the screenshot message and reads DevTools results. Not a general JSON library.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum JsonValueType : uint32_t {
  NullVal = 0,
  StringVal = 1,
  IntVal = 2,
  FloatVal = 3,
  DoubleVal = 4,
  ObjectVal = 5,
  ArrayVal = 6,
  BoolVal = 7,
};

class JsonValue {
 public:
  JsonValue();  // NullVal
  // An empty value of the kind: {} for ObjectVal, [] for ArrayVal, zero or empty otherwise.
  explicit JsonValue(JsonValueType type);
  // Numbers keep all three forms; the int form of a double outside the i32 range (or NaN) is 0x80000000.
  JsonValue(int32_t value);
  JsonValue(double value);
  JsonValue(bool value);
  JsonValue(const std::string& value);
  // Without it a string literal would pick the bool constructor.
  JsonValue(const char* value);
  JsonValue(const JsonValue& other);
  // Safe when other lives inside this value (v = v["data"]).
  JsonValue& operator=(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  // The member of that name, inserted as NullVal when absent. Throws std::runtime_error
  // ("json mValueType==ObjectVal required") unless this is an ObjectVal.
  JsonValue& operator[](const char* name);
  // Throws like operator[] unless this is an ObjectVal.
  bool HasMember(const std::string& name) const;
  // Throws std::runtime_error ("json mValueType==StringVal required") unless this is a StringVal.
  const std::string& GetString() const;

  JsonValueType GetType() const { return mValueType; }
  int32_t GetInt() const { return int_value_; }
  float GetFloat() const { return float_value_; }
  double GetDouble() const { return double_value_; }
  bool GetBool() const { return bool_value_; }
  const std::map<std::string, JsonValue>& GetMembers() const { return members_; }
  const std::vector<JsonValue>& GetElements() const { return elements_; }

  // Replaces target with the value read from text; never throws: unreadable text gives NullVal, a
  // malformed nested container a NullVal member (or a dropped element). Only an object or an array is
  // read at the top; nesting deeper than 64 levels reads as NullVal.
  static void Parse(JsonValue& target, const std::string& text);

  // JSON without white space: members in name order, "%d" and "%f" numbers.
  std::string ToString() const;
  // An ObjectVal or ArrayVal written out; any other kind gives an empty text.
  std::string ObjectToString() const;
  static std::string ArrayToString(const std::vector<JsonValue>& values);

 private:
  friend class JsonValueReader;

  void Swap(JsonValue& other) noexcept;

  JsonValueType mValueType = NullVal;
  int32_t int_value_ = 0;
  float float_value_ = 0;
  double double_value_ = 0;
  std::string string_value_;
  std::map<std::string, JsonValue> members_;
  std::vector<JsonValue> elements_;
  bool bool_value_ = false;
};
