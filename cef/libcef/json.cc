// CefParseJSON and CefWriteJSON with the conventions of Chromium's
// base::JSONReader and base::JSONWriter: integers that fit 32 bits read as
// INT, other numbers as DOUBLE; dictionaries written with sorted keys,
// doubles keep a ".0" unless told otherwise, '<' is escaped. Both stop at
// Chromium's nesting limit (base/json/json_common.h kAbsoluteMaxDepth, 200):
// a container opened at the 200th level makes the text unreadable and the
// value unwritable.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "include/cef_parser.h"
#include "libcef/string_util.h"
#include "libcef/values_impl.h"

namespace cef_standin {
namespace {

using Json = nlohmann::json;

// Chromium's StackMarker counts the container being opened and refuses it
// when the count reaches the limit, so 199 levels are the most it takes.
constexpr int kMaxDepth = 200;
constexpr char kTooMuchNesting[] = "Too much nesting.";

// The text's deepest nesting of arrays and objects reaches the limit before
// the rest is read: true when a container opens at level kMaxDepth. Strings
// are skipped; the text need not be valid JSON (the parser judges that).
bool NestsTooDeep(const std::string& text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth >= kMaxDepth)
        return true;
    } else if (c == ']' || c == '}') {
      if (depth > 0)
        --depth;
    }
  }
  return false;
}

// Recurses once per nesting level: each array element or object member is converted by its own
// call, and the finished ValueData is handed to the container just created for it.
ValueData FromJson(const Json& json) {
  ValueData data;
  switch (json.type()) {
    case Json::value_t::null:
      data.type = VTYPE_NULL;
      break;
    case Json::value_t::boolean:
      data.type = VTYPE_BOOL;
      data.bool_value = json.get<bool>();
      break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      // nlohmann's parser stores non-negative integers as unsigned and negative ones as signed, so
      // each is range-checked in its own type; read as int64_t, a value above INT64_MAX could wrap
      // to a negative one. 2147483647 stays INT, 2147483648 becomes DOUBLE.
      const bool fits = json.is_number_unsigned()
                            ? json.get<uint64_t>() <= INT32_MAX
                            : json.get<int64_t>() >= INT32_MIN &&
                                  json.get<int64_t>() <= INT32_MAX;
      if (fits) {
        data.type = VTYPE_INT;
        data.int_value = static_cast<int>(json.get<int64_t>());
      } else {
        data.type = VTYPE_DOUBLE;
        // Integers beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
        data.double_value = json.get<double>();
      }
      break;
    }
    case Json::value_t::number_float:
      data.type = VTYPE_DOUBLE;
      data.double_value = json.get<double>();
      break;
    case Json::value_t::string:
      data.type = VTYPE_STRING;
      data.string_value = Utf8ToUtf16(json.get_ref<const std::string&>());
      break;
    case Json::value_t::array: {
      data.type = VTYPE_LIST;
      data.list = new CefListValueImpl();
      for (const auto& item : json)
        data.list->Append(FromJson(item));
      break;
    }
    case Json::value_t::object: {
      data.type = VTYPE_DICTIONARY;
      data.dictionary = new CefDictionaryValueImpl();
      // Keys are already unique at this point, because nlohmann's parser keeps only the last value
      // of a repeated key.
      for (const auto& [key, item] : json.items())
        data.dictionary->Put(Utf8ToUtf16(key), FromJson(item));
      break;
    }
    // Covers nlohmann's binary and discarded types, which a successful text parse does not
    // produce.
    default:
      data.type = VTYPE_NULL;
      break;
  }
  return data;
}

// Drops commas that precede a closing bracket (outside strings).
std::string WithoutTrailingCommas(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out.push_back(c);
      // An escape is copied together with the character after it, so the quote in \" does not end
      // the string and a comma behind it is still treated as text.
      if (c == '\\' && i + 1 < text.size())
        out.push_back(text[++i]);
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == ',') {
      // Only the comma is dropped, not the whitespace after it: "[1, 2, ]" becomes "[1, 2 ]". In
      // "[1,,]" the first comma is followed by another comma and stays, so the result "[1,]" is
      // still rejected by the parser.
      size_t next = text.find_first_not_of(" \t\r\n", i + 1);
      if (next != std::string::npos && (text[next] == ']' || text[next] == '}'))
        continue;
    }
    out.push_back(c);
  }
  return out;
}

CefRefPtr<CefValue> Parse(const std::string& text,
                          cef_json_parser_options_t options,
                          std::string* error) {
  const std::string input = (options & JSON_PARSER_ALLOW_TRAILING_COMMAS)
                                ? WithoutTrailingCommas(text)
                                : text;
  // Converting a parsed value recurses once per level; the limit keeps that
  // recursion short, as it keeps Chromium's own recursive parser.
  if (NestsTooDeep(input)) {
    if (error)
      *error = kTooMuchNesting;
    return nullptr;
  }
  Json json;
  try {
    json = Json::parse(input);
  } catch (const Json::exception& e) {
    if (error)
      *error = e.what();
    return nullptr;
  }
  return new CefValueImpl(FromJson(json));
}

// Appends the text with its surrounding quotes. Each UTF-16 unit is converted separately, so
// surrogate pairs must be kept out by the caller; AppendString does that.
void AppendEscaped(const std::u16string& text, std::string* out) {
  out->push_back('"');
  for (char16_t c : text) {
    switch (c) {
      case u'"': *out += "\\\""; break;
      case u'\\': *out += "\\\\"; break;
      case u'\b': *out += "\\b"; break;
      case u'\f': *out += "\\f"; break;
      case u'\n': *out += "\\n"; break;
      case u'\r': *out += "\\r"; break;
      case u'\t': *out += "\\t"; break;
      default:
        if (c < 0x20 || c == u'<' || c == 0x2028 || c == 0x2029) {
          // Six characters and the terminator need seven bytes; a char16_t never takes more than
          // four hex digits.
          char buffer[8];
          std::snprintf(buffer, sizeof(buffer), "\\u%04X",
                        static_cast<unsigned>(c));
          *out += buffer;
        } else {
          *out += Utf16ToUtf8(std::u16string_view(&c, 1));
        }
    }
  }
  out->push_back('"');
}

// Writes surrogate pairs whole: AppendEscaped above works unit by unit, so
// strings are converted to UTF-8 first where they hold non-BMP text.
void AppendString(const std::u16string& text, std::string* out) {
  bool has_surrogates = false;
  for (char16_t c : text)
    has_surrogates = has_surrogates || (c >= 0xD800 && c <= 0xDFFF);
  if (!has_surrogates) {
    AppendEscaped(text, out);
    return;
  }
  std::string escaped;
  std::u16string run;
  // Escapes the collected non-pair text and cuts off the quotes AppendEscaped puts around it,
  // since the single outer pair is added at the end.
  auto flush = [&] {
    if (!run.empty()) {
      std::string part;
      AppendEscaped(run, &part);
      escaped += part.substr(1, part.size() - 2);
      run.clear();
    }
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) {
      flush();
      escaped += Utf16ToUtf8(std::u16string_view(&text[i], 2));
      ++i;
    } else {
      run.push_back(text[i]);
    }
  }
  // Text after the last pair is still waiting in the run and would be lost without this call.
  flush();
  *out += "\"" + escaped + "\"";
}

// Shortest round-trip digits in ECMAScript's number format, as
// base::NumberToString writes doubles: plain decimals for exponents from -7
// to 20, "1.5e+21" style beyond.
std::string EcmaScriptNumber(double value) {
  char buffer[64];
  // Without a precision argument to_chars gives the fewest digits that read back to the same
  // double: 1234.5 becomes "1.2345e+03".
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value,
                              std::chars_format::scientific);
  std::string sci(buffer, result.ptr);
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  // Relies on a finite value, as infinity and NaN have no exponent part to parse. Writer::Write
  // turns those away before formatting.
  const size_t e = sci.find('e');
  std::string digits = sci.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exponent = std::stoi(sci.substr(e + 1));
  const int n = exponent + 1;  // Position of the decimal point.
  // For 1234.5 the digits are "12345", so k is 5 and n is 4.
  const int k = static_cast<int>(digits.size());
  std::string out;
  // Whole numbers are padded with zeros: 1e20 has one digit and n = 21, so 20 zeros follow. Zero
  // itself has n = 1 and k = 1 and prints as "0".
  if (k <= n && n <= 21) {
    out = digits + std::string(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: with n = 4, "12345" becomes "1234.5".
    out = digits.substr(0, static_cast<size_t>(n)) + "." +
          digits.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    // 0.000001 has n = -5 and gets five zeros after the point; 1e-7 has n = -6 and falls through
    // to exponent form.
    out = "0." + std::string(static_cast<size_t>(-n), '0') + digits;
  } else {
    out = digits.substr(0, 1);
    if (k > 1)
      out += "." + digits.substr(1);
    // The sign is part of the literal, so the absolute value is appended: 1e-7 gives "1e-7",
    // 1.5e21 gives "1.5e+21".
    out += (n - 1 >= 0 ? "e+" : "e-") + std::to_string(std::abs(n - 1));
  }
  return sign + out;
}

std::string FormatDouble(double value, bool omit_type_preservation) {
  // Whole values print as integers, 3.0 as "3". The bound keeps the cast inside the range of long
  // long, which ends near 9.22e18.
  if (omit_type_preservation && value == std::floor(value) &&
      std::fabs(value) < 9.2e18) {
    return std::to_string(static_cast<long long>(value));
  }
  std::string text = EcmaScriptNumber(value);
  // The added ".0" turns "3" into "3.0", which FromJson reads back as DOUBLE rather than INT. Text
  // with an exponent already reads back as a float.
  if (text.find_first_of(".eE") == std::string::npos)
    text += ".0";
  return text;
}

class Writer {
 public:
  explicit Writer(cef_json_writer_options_t options) : options_(options) {}

  bool Write(const ValueData& value, int depth, std::string* out) {
    const bool pretty = options_ & JSON_WRITER_PRETTY_PRINT;
    // base::JSONWriter's StackMarker: the container at level kMaxDepth fails.
    if ((value.type == VTYPE_LIST || value.type == VTYPE_DICTIONARY) &&
        depth + 1 >= kMaxDepth)
      return false;
    switch (value.type) {
      case VTYPE_NULL:
        *out += "null";
        return true;
      case VTYPE_BOOL:
        *out += value.bool_value ? "true" : "false";
        return true;
      case VTYPE_INT:
        *out += std::to_string(value.int_value);
        return true;
      case VTYPE_DOUBLE:
        if (!std::isfinite(value.double_value))
          return false;
        *out += FormatDouble(value.double_value,
                             options_ & JSON_WRITER_OMIT_DOUBLE_TYPE_PRESERVATION);
        return true;
      case VTYPE_STRING:
        AppendString(value.string_value, out);
        return true;
      case VTYPE_LIST: {
        *out += "[";
        bool first = true;
        for (const auto& item : value.list->items()) {
          if (item.type == VTYPE_BINARY && Omit())
            continue;
          if (!first)
            *out += pretty ? "," : ",";
          if (pretty)
            NewLine(depth + 1, out);
          if (!Write(item, depth + 1, out))
            return false;
          first = false;
        }
        if (pretty && !first)
          NewLine(depth, out);
        *out += "]";
        return true;
      }
      case VTYPE_DICTIONARY: {
        // Sorted by UTF-8 key, as base::Value's dictionary is.
        std::map<std::string, const ValueData*> sorted;
        for (const auto& [key, item] : value.dictionary->map())
          sorted[Utf16ToUtf8(key)] = &item;
        *out += "{";
        bool first = true;
        for (const auto& [key, item] : sorted) {
          if (item->type == VTYPE_BINARY && Omit())
            continue;
          if (!first)
            *out += ",";
          if (pretty)
            NewLine(depth + 1, out);
          AppendString(Utf8ToUtf16(key), out);
          *out += pretty ? ": " : ":";
          if (!Write(*item, depth + 1, out))
            return false;
          first = false;
        }
        if (pretty && !first)
          NewLine(depth, out);
        *out += "}";
        return true;
      }
      default:
        return false;  // Binary (not omitted) and invalid values.
    }
  }

 private:
  bool Omit() const { return options_ & JSON_WRITER_OMIT_BINARY_VALUES; }

  // base::JSONWriter indents by three spaces with the platform line ending.
  static void NewLine(int depth, std::string* out) {
    *out += "\r\n";
    out->append(static_cast<size_t>(depth) * 3, ' ');
  }

  const cef_json_writer_options_t options_;
};

}  // namespace
}  // namespace cef_standin

using cef_standin::Parse;

CefRefPtr<CefValue> CefParseJSON(const CefString& json_string,
                                 cef_json_parser_options_t options) {
  return Parse(json_string.ToString(), options, nullptr);
}

CefRefPtr<CefValue> CefParseJSON(const void* json, size_t json_size,
                                 cef_json_parser_options_t options) {
  if (!json || json_size == 0)
    return nullptr;
  // The explicit length means the buffer needs no terminating zero.
  return Parse(std::string(static_cast<const char*>(json), json_size), options,
               nullptr);
}

CefRefPtr<CefValue> CefParseJSONAndReturnError(
    const CefString& json_string, cef_json_parser_options_t options,
    CefString& error_msg_out) {
  std::string error;
  // The message is copied out only on failure; after a successful parse the caller's string is
  // left as it was.
  CefRefPtr<CefValue> value = Parse(json_string.ToString(), options, &error);
  if (!value)
    error_msg_out = error;
  return value;
}

// A null node and a value that cannot be written both give an empty string, never partial JSON.
CefString CefWriteJSON(CefRefPtr<CefValue> node,
                       cef_json_writer_options_t options) {
  if (!node)
    return CefString();
  std::string out;
  cef_standin::Writer writer(options);
  // The cast is unchecked and relies on every CefValue passed in being a CefValueImpl.
  if (!writer.Write(static_cast<cef_standin::CefValueImpl*>(node.get())->data(),
                    0, &out)) {
    return CefString();
  }
  if (options & JSON_WRITER_PRETTY_PRINT)
    out += "\r\n";
  return cef_standin::FromUtf8(out);
}
