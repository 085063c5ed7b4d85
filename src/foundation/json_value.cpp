/*
 * Turns JSON text into a tree of JsonValue and writes such a tree back as text. Parse hands the
 * text to JsonValueReader, whose object and array readers call ReadValue for each item; that takes
 * one value off the front of a string_view, leaves the rest to its caller and recurses for nested
 * brackets. The views point into the caller's text, so it must stay unchanged until the reading
 * ends. Malformed text raises no exception but becomes a null value in place of the nearest
 * enclosing container, while using a value as the wrong type throws std::runtime_error. Both
 * assignments and Parse build their result first and then Swap it in.
 */
#include "foundation/json_value.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace {

// Bounds the recursion of the reader. Parse starts at depth 1 and each nested bracket adds one, so
// a container at level 65 reads as null while the 64 around it are kept.
constexpr int kMaxNesting = 64;
constexpr size_t npos = std::string_view::npos;

// Truncates toward zero, so 2147483647.9 still fits and gives 2147483647. The negated test also
// catches NaN, which fails both comparisons and gives INT32_MIN.
int32_t TruncateToInt(double value) {
  // Tested before the conversion: converting an out-of-range double is undefined.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The cast matters: isspace is undefined for a negative char, which any byte above 127 is where
// char is signed.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view Trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && IsSpace(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The first quote at or after start that no backslash escapes.
size_t FindClosingQuote(std::string_view text, size_t start) {
  // A flag, not a look at the previous character, so that in \\" the second backslash is used up
  // by the first and the quote does close the string.
  bool escaped = false;
  for (size_t i = start; i < text.size(); ++i) {
    if (escaped) {
      escaped = false;
    } else if (text[i] == '\\') {
      escaped = true;
    } else if (text[i] == '"') {
      return i;
    }
  }
  return npos;
}

// The index of the bracket that closes the one at position 0; npos for a mismatch or an unclosed text.
size_t FindMatchingBracket(std::string_view text) {
  if (text.empty()) return npos;
  // A stack of the brackets still open. It is never empty inside the loop, because the function
  // returns as soon as the first bracket is popped; open.back() relies on that.
  std::string open(1, text[0]);
  bool in_string = false;
  bool escaped = false;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (escaped) {
      escaped = false;
      continue;
    }
    if (c == '\\') {
      escaped = true;
      continue;
    }
    if (c == '"') {
      in_string = !in_string;
      continue;
    }
    // Brackets inside a string are plain text: in {"a":"}"} only the last brace closes the object.
    if (in_string) continue;
    if (c == '[' || c == '{') {
      open.push_back(c);
    } else if (c == ']' || c == '}') {
      if (open.back() != (c == ']' ? '[' : '{')) return npos;
      open.pop_back();
      if (open.empty()) return i;
    }
  }
  return npos;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char next = text[i + 1];
    switch (next) {
      case '"':
      case '\\':
      case '/':
        out.push_back(next);
        break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        // Six characters in all; one byte from the last two hex digits, reading only what is there.
        int value = 0;
        for (size_t k = i + 4; k < i + 6 && k < text.size(); ++k) {
          int digit = HexDigit(text[k]);
          if (digit < 0) break;
          value = value * 16 + digit;
        }
        out.push_back(static_cast<char>(value));
        i += 4;
        break;
      }
      default:
        break;  // an unknown escape drops both characters
    }
    ++i;
  }
  // Trimming follows the unescaping, so whitespace written as an escape, such as \n at the end, is
  // removed as well. This holds for member names and string values alike.
  return std::string(Trim(out));
}

}  // namespace

// The parser of the grammar; a friend of JsonValue, so that it fills members and elements directly.
class JsonValueReader {
 public:
  // Only an object or an array is accepted here; a bare number or string gives null. The size test
  // comes first because front and back are undefined on an empty view.
  static JsonValue ReadTopLevel(std::string_view text, int depth) {
    std::string_view t = Trim(text);
    if (t.size() >= 2 && t.front() == '{' && t.back() == '}') return ReadObject(t, depth);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') return ReadArray(t, depth);
    return JsonValue();
  }

 private:
  static JsonValue ReadObject(std::string_view t, int depth) {
    if (depth > kMaxNesting) return JsonValue();
    JsonValue object(ObjectVal);
    std::string_view s = t.substr(1, t.size() - 2);
    while (!s.empty()) {
      // Whatever lies before the name's opening quote is skipped: members need no comma between them.
      size_t q1 = FindClosingQuote(s, 0);
      // Text left over without a quote, such as the comma in {"a":1,}, makes the whole object
      // null, not just its last member.
      if (q1 == npos) return JsonValue();
      size_t q2 = FindClosingQuote(s, q1 + 1);
      if (q2 == npos) return JsonValue();
      size_t colon = s.find(':', q2);
      // An empty name is refused along with a missing colon.
      if (colon == npos || q2 == q1 + 1) return JsonValue();
      std::string name = Unescape(s.substr(q1 + 1, q2 - q1 - 1));
      s = s.substr(colon + 1);
      JsonValue value;
      if (!ReadValue(s, value, depth)) return JsonValue();
      object.members_[name] = std::move(value);  // a repeated name replaces the earlier value
    }
    return object;
  }

  static JsonValue ReadArray(std::string_view text, int depth) {
    if (depth > kMaxNesting) return JsonValue();
    std::string_view t = Trim(text);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return JsonValue();
    JsonValue array(ArrayVal);
    std::string_view rest = t.substr(1, t.size() - 2);
    size_t element_start = 0;
    size_t i = 0;
    // Plain characters only advance i until a comma or the end closes the element. For [1,2] the
    // comma at index 1 yields "1" from index 0, then the last character yields "2" from index 2.
    while (i < rest.size()) {
      const char c = rest[i];
      JsonValue value;
      if (c == '{' || c == '[' || c == '"') {
        // One value from the start of the element: other characters before the bracket are an error.
        std::string_view s = rest.substr(element_start);
        if (!ReadValue(s, value, depth)) return JsonValue();
        rest = s;
        // The indexes restart because rest now begins just after the value that was read.
        element_start = i = 0;
      } else if (c == ',' || c == ']' || i + 1 == rest.size()) {
        size_t end = (c == ',' || c == ']') ? i : i + 1;
        std::string_view s = rest.substr(element_start, end - element_start);
        if (!ReadValue(s, value, depth)) return JsonValue();
        element_start = i = i + 1;
      } else {
        ++i;
        continue;
      }
      // Nulls are dropped, so [1,null,2] has two elements. The reader depends on this: after a
      // quoted or bracketed value the following comma closes an empty element, which reads as
      // null.
      if (value.GetType() != NullVal) array.elements_.push_back(std::move(value));
    }
    return array;
  }

  // Reads one value from the front of s; on success s holds what follows it.
  static bool ReadValue(std::string_view& s, JsonValue& out, int depth) {
    s = Trim(s);
    if (s.empty()) {
      out = JsonValue();
      return true;
    }
    if (s.front() == '[' || s.front() == '{') {
      size_t close = FindMatchingBracket(s);
      if (close == npos) return false;
      std::string_view bracketed = s.substr(0, close + 1);
      // A container with bad contents comes back as null, yet the step succeeds, so the damage
      // stays local: {"a":{"b":tru},"c":1} gives a null a and keeps c. Only an unmatched bracket
      // fails the enclosing container.
      out = s.front() == '[' ? ReadArray(bracketed, depth + 1) : ReadTopLevel(bracketed, depth + 1);
      s = s.substr(close + 1);
      return true;
    }
    if (s.front() == '"') {
      size_t close = FindClosingQuote(s, 1);
      if (close == npos) return false;
      out = JsonValue(Unescape(s.substr(1, close - 1)));
      s = s.substr(close + 1);
      return true;
    }
    return ReadScalar(s, out);
  }

  static bool ReadScalar(std::string_view& s, JsonValue& out) {
    // Inside an object the view still holds the later members, so the scalar stops at the comma,
    // which is left in s for ReadObject to skip. ReadArray passes a slice that has no comma.
    size_t end = s.find(',');
    if (end == npos) end = s.size();
    std::string literal;
    bool digit_seen = false, fraction = false, exponent = false;
    for (size_t i = 0; i < end; ++i) {
      const char c = s[i];
      if (IsSpace(c)) continue;
      if (c >= '0' && c <= '9') {
        digit_seen = true;
      } else if (c == '.') {
        if (!digit_seen) return false;
        fraction = true;
      } else if (c == 'e' || c == 'E') {
        const std::string lower = AsciiLower(literal);
        // The e that ends true or false is no exponent, so it is let through when the letters
        // before it spell the rest of the word.
        if (lower != "tru" && lower != "fals") {
          if (!digit_seen || exponent) return false;
          exponent = true;
        }
      } else if (c == '[' || c == '{' || c == ']' || c == '}') {
        return false;
      }
      literal.push_back(c);
    }
    s = s.substr(end);

    const std::string lower = AsciiLower(literal);
    if (lower == "true" || lower == "false") {
      out = JsonValue(lower == "true");
      return true;
    }
    if (!fraction && !exponent) {
      if (lower == "null") {
        out = JsonValue();
        return true;
      }
      // Reached when a comma follows directly: {"a":,"b":1} gives a the value 0, whereas {"a":}
      // ends in ReadValue as null.
      if (literal.empty()) {
        out = JsonValue(0);
        return true;
      }
      char* stop = nullptr;
      errno = 0;
      long number = std::strtol(literal.c_str(), &stop, 10);  // long is 32 bits on Windows
      if (stop != literal.c_str() + literal.size()) return false;
      // A whole number too large for 32 bits falls through to strtod: 3000000000 becomes a double.
      // errno is cleared before each call because a successful conversion leaves an old ERANGE in
      // place.
      if (errno != ERANGE && number >= INT32_MIN && number <= INT32_MAX) {
        out = JsonValue(static_cast<int32_t>(number));
        return true;
      }
    }
    char* stop = nullptr;
    errno = 0;
    double number = std::strtod(literal.c_str(), &stop);
    // Unlike the integer case, a double out of range, such as 1e999, has no wider type to go to
    // and is an error.
    if (literal.empty() || stop != literal.c_str() + literal.size() || errno == ERANGE) return false;
    out = JsonValue(number);
    return true;
  }
};

namespace {

void AppendEscaped(std::string& out, const std::string& text) {
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof(escape), "\\u%04x", byte);
          out += escape;
        } else {
          out.push_back(c);
        }
    }
  }
}

std::string FormatNumber(const char* format, auto value) {
  char buffer[500];
  int length = std::snprintf(buffer, sizeof(buffer), format, value);
  if (length < 0) return std::string();
  // snprintf returns the length the full text would need, which may exceed the buffer, so it is
  // capped at what was written.
  return std::string(buffer, std::min<size_t>(static_cast<size_t>(length), sizeof(buffer) - 1));
}

}  // namespace

JsonValue::JsonValue() = default;

// Sets the type alone; ReadObject and ReadArray start from it and then fill the container.
JsonValue::JsonValue(JsonValueType type) : mValueType(type) {}

// The number is stored in all three forms at once. The float one may round: 16777217 becomes
// 16777216.
JsonValue::JsonValue(int32_t value)
    : mValueType(IntVal),
      int_value_(value),
      float_value_(static_cast<float>(value)),
      double_value_(static_cast<double>(value)) {}

JsonValue::JsonValue(double value)
    : mValueType(DoubleVal),
      int_value_(TruncateToInt(value)),
      float_value_(static_cast<float>(value)),
      double_value_(value) {}

JsonValue::JsonValue(bool value) : mValueType(BoolVal), bool_value_(value) {}

JsonValue::JsonValue(const std::string& value) : mValueType(StringVal), string_value_(value) {}

// Without this overload a string literal would convert to bool rather than to std::string.
JsonValue::JsonValue(const char* value) : mValueType(StringVal), string_value_(value ? value : "") {}

JsonValue::JsonValue(const JsonValue& other) = default;

JsonValue& JsonValue::operator=(const JsonValue& other) {
  // Copy first: other may be a member or element of this value.
  JsonValue copy(other);
  // If the copy throws, this value has not been touched yet; Swap itself cannot throw.
  Swap(copy);
  return *this;
}

JsonValue::JsonValue(JsonValue&& other) noexcept = default;

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  // Taking the contents out first lets a value be assigned from its own member: the old tree,
  // which holds that member, is destroyed only when taken goes out of scope.
  JsonValue taken(std::move(other));
  Swap(taken);
  return *this;
}

JsonValue::~JsonValue() = default;

// A field added to the class must be swapped here too, or both assignments and Parse would lose
// it.
void JsonValue::Swap(JsonValue& other) noexcept {
  std::swap(mValueType, other.mValueType);
  std::swap(int_value_, other.int_value_);
  std::swap(float_value_, other.float_value_);
  std::swap(double_value_, other.double_value_);
  string_value_.swap(other.string_value_);
  members_.swap(other.members_);
  elements_.swap(other.elements_);
  std::swap(bool_value_, other.bool_value_);
}

JsonValue& JsonValue::operator[](const char* name) {
  if (mValueType != ObjectVal) throw std::runtime_error("json mValueType==ObjectVal required");
  // A missing name is added with a default value, so even a read through this operator can grow
  // the object; HasMember tests without adding.
  return members_[name ? name : ""];
}

bool JsonValue::HasMember(const std::string& name) const {
  if (mValueType != ObjectVal) throw std::runtime_error("json mValueType==ObjectVal required");
  return members_.count(name) != 0;
}

const std::string& JsonValue::GetString() const {
  if (mValueType != StringVal) throw std::runtime_error("json mValueType==StringVal required");
  return string_value_;
}

void JsonValue::Parse(JsonValue& target, const std::string& text) {
  // Read fully before replacing: text may belong to target.
  JsonValue result = JsonValueReader::ReadTopLevel(text, 1);
  // Text that cannot be read replaces the target with null; its former contents do not survive a
  // failed parse.
  target.Swap(result);
}

std::string JsonValue::ToString() const {
  switch (mValueType) {
    case NullVal:
      return "null";
    case StringVal: {
      std::string out = "\"";
      AppendEscaped(out, string_value_);
      out += '"';
      return out;
    }
    case IntVal:
      return FormatNumber("%d", int_value_);
    case FloatVal:
      return FormatNumber("%f", static_cast<double>(float_value_));
    case DoubleVal:
      // Six decimals are written, so 2.5 becomes 2.500000 and 0.0000001 becomes 0.000000. The
      // decimal point also makes the text read back as a double.
      return FormatNumber("%f", double_value_);
    case ObjectVal: {
      std::string out = "{";
      bool first = true;
      for (const auto& [name, value] : members_) {
        if (!first) out += ',';
        first = false;
        out += '"';
        AppendEscaped(out, name);
        out += "\":";
        out += value.ToString();
      }
      out += '}';
      return out;
    }
    case ArrayVal:
      return ArrayToString(elements_);
    case BoolVal:
      return bool_value_ ? "true" : "false";
  }
  return std::string();
}

// Gives text for containers only; a scalar, null included, yields an empty string instead of its
// ToString form.
std::string JsonValue::ObjectToString() const {
  if (mValueType == ObjectVal || mValueType == ArrayVal) return ToString();
  return std::string();
}

std::string JsonValue::ArrayToString(const std::vector<JsonValue>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    out += values[i].ToString();
  }
  out += ']';
  return out;
}
