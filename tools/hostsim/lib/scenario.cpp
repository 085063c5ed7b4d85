/*
 * Turns scenario text into a list of steps and then plays them against a session and an HTTP
 * server. ParseScenario hands each line to a Parser, which replaces variables, splits words and
 * builds one Step, or records an error and goes on with the next line. RunScenario carries out the
 * steps in order, logs the outcome of checks and returns the number of failures. It does not look
 * at the parse errors, so the caller has to. Files named in a scenario are read while parsing, so
 * the run works on their content as it was then.
 */
#include "hostsim/scenario.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace hostsim {
namespace {

std::string TrimView(std::string_view s) {
  // The carriage return is in the set so that text with CRLF line ends parses like text with LF,
  // since ParseScenario cuts at the line feed alone.
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// Splits at white space; double quotes group (with \" and \\ inside), also in the middle of a word.
std::optional<std::vector<std::string>> Tokens(std::string_view s) {
  std::vector<std::string> out;
  std::string current;
  bool in_token = false, quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      // A backslash before another character stays, so a quoted C:\dir keeps its backslash.
      // Outside quotes a backslash is an ordinary character.
      if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) {
        current += s[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == '"') {
      // in_token is set here already, so an empty pair of quotes gives an empty word instead of
      // none.
      quoted = in_token = true;
    } else if (c == ' ' || c == '\t') {
      if (in_token) out.push_back(std::move(current));
      current.clear();
      in_token = false;
    } else {
      current += c;
      in_token = true;
    }
  }
  if (quoted) return std::nullopt;
  if (in_token) out.push_back(std::move(current));
  return out;
}

// An integer in decimal or 0x hex, with an optional sign.
std::optional<__int128> ParseInteger(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // A bare 0x is too short for this test and then fails below at the x, which is no decimal digit.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // 20 digits are enough for the largest 64-bit value in decimal, 18446744073709551615, and 20 hex
  // digits make 80 bits, so v cannot overflow. Leading zeros count too.
  if (s.empty() || s.size() > 20) return std::nullopt;
  __int128 v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * base + d;
  }
  return negative ? -v : v;
}

// A value that fits `bits` bits as signed or unsigned, kept in its low bits.
template <typename T>
bool ParseBits(std::string_view s, T& out) {
  constexpr int bits = sizeof(T) * 8;
  std::optional<__int128> v = ParseInteger(s);
  // For one byte the range is -128 to 255, so both -1 and 255 are taken and give the bits 0xFF. On
  // failure out stays as it was.
  const __int128 low = -(static_cast<__int128>(1) << (bits - 1));
  const __int128 high = (static_cast<__int128>(1) << bits) - 1;
  if (!v || *v < low || *v > high) return false;
  out = static_cast<T>(static_cast<uint64_t>(*v));
  return true;
}

// Copies the line and puts in the value for each ${name}. A failure is told through error, which
// the caller must pass in empty, as success does not touch it. With x = b, "seturl ${x}/a" becomes
// "seturl b/a".
std::string Substitute(const std::string& line, const std::map<std::string, std::string>& variables,
                       std::string& error) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t start = line.find("${", pos);
    if (start == std::string::npos) break;
    const size_t end = line.find('}', start);
    if (end == std::string::npos) {
      error = "unclosed ${";
      return "";
    }
    const std::string name = line.substr(start + 2, end - start - 2);
    auto it = variables.find(name);
    if (it == variables.end()) {
      error = "unknown variable ${" + name + "}";
      return "";
    }
    // The search goes on behind the closing brace, so an inserted value is not searched for
    // variables itself.
    out += line.substr(pos, start - pos) + it->second;
    pos = end + 1;
  }
  return out + line.substr(pos);
}

std::optional<std::string> ReadFile(const std::wstring& folder, const std::string& name) {
  // The name is UTF-8. An absolute path stands by itself; a relative one starts at folder, or at
  // the current directory when folder is empty.
  std::filesystem::path path = std::filesystem::u8path(name);
  if (path.is_relative() && !folder.empty()) path = std::filesystem::path(folder) / path;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Handles one line at a time; a line adds at most one step or one error. The browser id and the
// timeout stay in force until a later line changes them, while command_, rest_ and args_ are set
// anew for each line that is dispatched. settings and out are kept as references and must outlive
// the parser.
class Parser {
 public:
  Parser(const ScenarioSettings& settings, Scenario& out)
      : settings_(settings), out_(out), browser_id_(settings.browser_id), timeout_(settings.expect_timeout_ms) {}

  void Line(int number, const std::string& raw) {
    number_ = number;
    const std::string trimmed = TrimView(raw);
    if (trimmed.empty() || trimmed[0] == '#') return;
    std::string error;
    // Replacing comes before splitting, so a value with blanks becomes several words unless the
    // line puts the variable in quotes.
    text_ = Substitute(trimmed, settings_.variables, error);
    if (!error.empty()) return Fail(error);
    const size_t space = text_.find_first_of(" \t");
    command_ = text_.substr(0, space);
    rest_ = space == std::string::npos ? "" : TrimView(text_.substr(space));
    // Commands that take the rest of the line as it stands never look at the words, so quotes in a
    // URL or JSON text are theirs.
    static const char* const kWholeLine[] = {"seturl", "proxy", "json", "settings", "echo"};
    args_.clear();
    if (std::find(std::begin(kWholeLine), std::end(kWholeLine), command_) == std::end(kWholeLine)) {
      auto tokens = Tokens(rest_);
      if (!tokens) return Fail("unclosed quote");
      args_ = std::move(*tokens);
    }
    Dispatch();
  }

 private:
  void Dispatch() {
    const uint16_t id = browser_id_;
    const std::string& c = command_;
    if (c == "create") return NoArgs(h2c::BrowserCreate(id));
    if (c == "destroy") return NoArgs(h2c::BrowserDestroy(id));
    if (c == "seturl") return Send(h2c::BrowserSetURL(id, rest_));
    if (c == "proxy") return Send(h2c::BrowserSetProxy(id, rest_));
    if (c == "json") return Send(h2c::BrowserJSONMessage(id, rest_));
    if (c == "settings") return Send(h2c::BrowserClientSettingsJSON(id, rest_));
    if (c == "settings-file") {
      if (args_.size() != 1) return Fail("settings-file takes one file name");
      auto text = ReadFile(settings_.folder, args_[0]);
      if (!text) return Fail("cannot read " + args_[0]);
      return Send(h2c::BrowserClientSettingsJSON(id, *text));
    }
    if (c == "navigate-ack" || c == "visible" || c == "seamless" || c == "panning" || c == "scaling" ||
        c == "kerberos") {
      uint8_t v = 0;
      if (args_.size() != 1 || !ParseBits(args_[0], v)) return Fail(c + " takes one byte value");
      if (c == "navigate-ack") return Send(h2c::BrowserNavigateAck(id, v));
      if (c == "visible") return Send(h2c::BrowserSetVisible(id, v));
      if (c == "seamless") return Send(h2c::BrowserSeamless(id, v));
      if (c == "panning") return Send(h2c::BrowserPanning(id, v));
      if (c == "scaling") return Send(h2c::BrowserScaling(id, v));
      return Send(h2c::BrowserServerDelegatedNegotiateKerberos(id, v));
    }
    if (c == "nav") {
      int16_t v = 0;
      if (args_.size() == 1 && args_[0] == "back") v = -1;
      else if (args_.size() == 1 && args_[0] == "forward") v = 1;
      else if (args_.size() != 1 || !ParseBits(args_[0], v)) return Fail("nav takes back, forward or a number");
      return Send(h2c::BrowserDirectionalNav(id, v));
    }
    if (c == "parent") {
      uint32_t v = 0;
      if (args_.size() != 1 || !ParseBits(args_[0], v)) return Fail("parent takes a 32-bit handle value");
      return Send(h2c::BrowserSetParent(id, v));
    }
    if (c == "rect") {
      Rect r;
      if (args_.size() != 4 || !ParseBits(args_[0], r.left) || !ParseBits(args_[1], r.top) ||
          !ParseBits(args_[2], r.right) || !ParseBits(args_[3], r.bottom)) {
        return Fail("rect takes left top right bottom");
      }
      return Send(h2c::BrowserSetRect(id, r));
    }
    if (c == "clip") {
      // No arguments give an empty list, which is good and sends a clip without rectangles. With 6
      // words the remainder 2 makes good false, and the loop does not run.
      std::vector<Rect> rects(args_.size() / 4);
      bool good = args_.size() % 4 == 0;
      for (size_t i = 0; good && i < rects.size(); ++i) {
        good = ParseBits(args_[4 * i], rects[i].left) && ParseBits(args_[4 * i + 1], rects[i].top) &&
               ParseBits(args_[4 * i + 2], rects[i].right) && ParseBits(args_[4 * i + 3], rects[i].bottom);
      }
      if (!good) return Fail("clip takes groups of left top right bottom");
      return Send(h2c::BrowserSetClip(id, rects));
    }
    if (c == "view-offset" || c == "view-size" || c == "main-view-size") {
      int32_t a = 0, b = 0;
      if (args_.size() != 2 || !ParseBits(args_[0], a) || !ParseBits(args_[1], b)) return Fail(c + " takes two numbers");
      if (c == "view-offset") return Send(h2c::BrowserWndViewOffset(id, a, b));
      if (c == "view-size") return Send(h2c::BrowserWndViewSize(id, a, b));
      return Send(h2c::BrowserWndMainViewSize(id, a, b));
    }
    if (c == "monitor-layout") return MonitorLayout();
    if (c == "authorization") {
      uint64_t connection = 0;
      if (args_.size() != 3 || !ParseBits(args_[0], connection)) {
        return Fail("authorization takes a connection id, an error text and a value (quote them)");
      }
      return Send(h2c::AuthorizationHeader(id, connection, args_[1], args_[2]));
    }
    if (c == "raw" || c == "bytes") {
      // raw has the type as its first word; bytes has none, and its hex text becomes the whole
      // message, without the browser id being added.
      const size_t first = c == "raw" ? 1 : 0;
      uint16_t type = 0;
      if (c == "raw" && (args_.empty() || !ParseBits(args_[0], type))) return Fail("raw takes a type and hex bytes");
      std::string hex;
      // The words are joined first, so the hex digits may be grouped with blanks: "0a ff" and
      // "0aff" are the same.
      for (size_t i = first; i < args_.size(); ++i) hex += args_[i];
      auto bytes = FromHex(hex);
      if (!bytes) return Fail("bad hex bytes");
      return Send(c == "raw" ? h2c::Raw(id, type, *bytes) : *bytes);
    }
    if (c == "id") {
      if (args_.size() != 1 || !ParseBits(args_[0], browser_id_)) return Fail("id takes a 16-bit browser id");
      return;
    }
    if (c == "timeout") {
      // The default for later expect, expect-window and exit lines; expect-not has its own from
      // the settings.
      if (args_.size() != 1 || !ParseBits(args_[0], timeout_)) return Fail("timeout takes milliseconds");
      return;
    }
    if (c == "expect" || c == "expect-not") return Expect(c == "expect-not");
    if (c == "expect-window") return ExpectWindow();
    if (c == "wait") {
      step::Wait w;
      if (args_.size() != 1 || !ParseBits(args_[0], w.ms)) return Fail("wait takes milliseconds");
      return Add(w);
    }
    if (c == "serve") return Serve();
    if (c == "serve-file") return ServeFile();
    if (c == "header") return Header();
    if (c == "break") return NoArgsStep(step::Break{});
    if (c == "exit") {
      step::Exit e;
      e.timeout_ms = timeout_;
      if (args_.empty() || !ParseBits(args_[0], e.code)) return Fail("exit takes the expected exit code");
      for (size_t i = 1; i < args_.size(); ++i) {
        if (args_[i].rfind("timeout=", 0) != 0 || !ParseBits(args_[i].substr(8), e.timeout_ms)) {
          return Fail("exit takes only timeout=ms after the code");
        }
      }
      return Add(e);
    }
    if (c == "echo") return Add(step::Echo{rest_});
    Fail("unknown command \"" + c + "\"");
  }

  void MonitorLayout() {
    uint32_t word = 0, dpi = 0;
    std::vector<Monitor> monitors;
    // A word= or dpi= item whose number does not parse falls through to the monitor= test and is
    // refused there. Given twice, the last one counts, while monitor= items add up in the order
    // written.
    for (const std::string& a : args_) {
      if (a.rfind("word=", 0) == 0 && ParseBits(a.substr(5), word)) continue;
      if (a.rfind("dpi=", 0) == 0 && ParseBits(a.substr(4), dpi)) continue;
      if (a.rfind("monitor=", 0) != 0) return Fail("monitor-layout takes word=, dpi= and monitor= items");
      std::vector<std::string> parts;
      std::string v = a.substr(8);
      for (size_t start = 0;;) {
        const size_t comma = v.find(',', start);
        // With no comma left, the length npos minus start goes past the end and substr takes the
        // rest. An empty part is kept and then refused by ParseBits.
        parts.push_back(v.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      Monitor m;
      // The target position comes first, then the source position, width and height. With six
      // parts scale_percent keeps the value Monitor starts with; 0,0,0,0,1920,1080,150 sets it to
      // 150.
      bool good = (parts.size() == 6 || parts.size() == 7) && ParseBits(parts[0], m.target_left) &&
                  ParseBits(parts[1], m.target_top) && ParseBits(parts[2], m.source_left) &&
                  ParseBits(parts[3], m.source_top) && ParseBits(parts[4], m.source_width) &&
                  ParseBits(parts[5], m.source_height) && (parts.size() == 6 || ParseBits(parts[6], m.scale_percent));
      if (!good) return Fail("monitor= takes targetLeft,targetTop,sourceLeft,sourceTop,width,height[,scale%]");
      monitors.push_back(m);
    }
    if (monitors.size() > kMonitorEntryCount) return Fail("at most 9 monitors");
    Send(h2c::BrowserMonitorLayout(browser_id_, BuildMonitorLayout(word, dpi, monitors)));
  }

  // A rectangle written l,t,r,b.
  bool ParseRect(const std::string& text, Rect& r) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
      const size_t comma = text.find(',', start);
      parts.push_back(text.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // A failure can leave r partly filled, so callers must drop it on false.
    return parts.size() == 4 && ParseBits(parts[0], r.left) && ParseBits(parts[1], r.top) &&
           ParseBits(parts[2], r.right) && ParseBits(parts[3], r.bottom);
  }

  // expect-window [parent=host|none] [rect=l,t,r,b] [region=none|l,t,r,b[+l,t,r,b]...] [visible=0|1]
  // [timeout=ms]
  void ExpectWindow() {
    step::ExpectWindow e;
    e.timeout_ms = timeout_;
    e.host_window = settings_.host_window;
    for (const std::string& a : args_) {
      const size_t eq = a.find('=');
      const std::string key = a.substr(0, eq);
      const std::string value = eq == std::string::npos ? "" : a.substr(eq + 1);
      if (key == "parent" && (value == "host" || value == "none")) {
        e.expected.parent = value == "host" ? settings_.host_window : nullptr;
      } else if (key == "rect") {
        Rect r;
        if (!ParseRect(value, r)) return Fail("rect= takes left,top,right,bottom");
        e.expected.rect = r;
      } else if (key == "region") {
        std::vector<Rect> rects;
        // For none the empty list is stored. Otherwise the value is cut at each plus sign, so
        // "0,0,10,10+20,0,30,10" gives two rectangles, and a number in it cannot carry a plus sign
        // of its own.
        if (value != "none") {
          for (size_t start = 0;;) {
            const size_t plus = value.find('+', start);
            Rect r;
            if (!ParseRect(value.substr(start, plus - start), r)) return Fail("region= takes none or rectangles joined by +");
            rects.push_back(r);
            if (plus == std::string::npos) break;
            start = plus + 1;
          }
        }
        e.expected.region = rects;
      } else if (key == "visible" && (value == "0" || value == "1")) {
        e.expected.visible = value == "1";
      } else if (key == "timeout" && ParseBits(value, e.timeout_ms)) {
      } else {
        // Bad values for parent, visible and timeout get here too, because their conditions test
        // the value. A good timeout was stored by ParseBits in the condition itself, hence the
        // empty branch above.
        return Fail("expect-window takes parent=host|none, rect=, region=, visible=0|1 and timeout=");
      }
    }
    Add(std::move(e));
  }

  void Expect(bool negate) {
    if (args_.empty()) return Fail(command_ + " takes a PDU name");
    step::Expect e;
    e.name = args_[0];
    e.negate = negate;
    // A negated check has its own default and ignores the timeout command; a timeout= item
    // overrides either.
    e.timeout_ms = negate ? settings_.expect_not_timeout_ms : timeout_;
    for (size_t i = 1; i < args_.size(); ++i) {
      const std::string& a = args_[i];
      // Taken as an option wherever it stands after the name, so a field called timeout can be
      // matched only with ~=.
      if (a.rfind("timeout=", 0) == 0) {
        if (!ParseBits(a.substr(8), e.timeout_ms)) return Fail("bad timeout");
        continue;
      }
      const size_t eq = a.find('=');
      if (eq == std::string::npos || eq == 0) return Fail("expected key=value or key~=text, got \"" + a + "\"");
      Matcher m;
      // The first = divides the word, and a ~ just before it asks for a substring. For "url~=a=b"
      // eq is 4, so the key is url and the value a=b.
      m.contains = a[eq - 1] == '~';
      m.key = a.substr(0, m.contains ? eq - 1 : eq);
      m.value = a.substr(eq + 1);
      if (m.key.empty()) return Fail("empty key in \"" + a + "\"");
      e.matchers.push_back(std::move(m));
    }
    Add(std::move(e));
  }

  // serve <path> <status> <content-type> [body...]
  void Serve() {
    step::Serve s;
    // The body is cut from rest_ and not built from the words, so its quotes and inner blanks
    // survive. a and b bound the gap after the path, c and d the one after the status, and e is
    // the end of the content type; an npos is passed on. In "/a 200 text/plain hi there" they are
    // 2, 3, 6, 7 and 17, which leaves the body "hi there".
    const size_t a = rest_.find_first_of(" \t");
    const size_t b = a == std::string::npos ? a : rest_.find_first_not_of(" \t", a);
    const size_t c = b == std::string::npos ? b : rest_.find_first_of(" \t", b);
    const size_t d = c == std::string::npos ? c : rest_.find_first_not_of(" \t", c);
    const size_t e = d == std::string::npos ? d : rest_.find_first_of(" \t", d);
    // The word count is tested first, which makes sure that rest_ has a first character. Tokens
    // has run on the whole line, so a body with an unclosed quote was refused before this.
    if (args_.size() < 3 || rest_[0] != '/' || !ParseBits(args_[1], s.response.status)) {
      return Fail("serve takes a path, a status, a content type and the body");
    }
    s.path = args_[0];
    s.response.headers.emplace_back("Content-Type", args_[2]);
    s.response.body = e == std::string::npos ? "" : TrimView(rest_.substr(e));
    Add(std::move(s));
  }

  // serve-file <path> <file> [status]
  void ServeFile() {
    step::Serve s;
    // An empty quoted path must be caught before its first character is read.
    if (args_.size() < 2 || args_.size() > 3 || args_[0].empty() || args_[0][0] != '/' ||
        (args_.size() == 3 && !ParseBits(args_[2], s.response.status))) {
      return Fail("serve-file takes a path, a file and optionally a status");
    }
    auto body = ReadFile(settings_.folder, args_[1]);
    if (!body) return Fail("cannot read " + args_[1]);
    // Compared as written, so a name ending in .HTML gets application/octet-stream; a header line
    // can replace the type.
    const std::string ext = std::filesystem::u8path(args_[1]).extension().string();
    s.path = args_[0];
    s.response.headers.emplace_back("Content-Type", ext == ".html" || ext == ".htm" ? "text/html; charset=utf-8"
                                                    : ext == ".js"                  ? "text/javascript"
                                                                                    : "application/octet-stream");
    s.response.body = std::move(*body);
    Add(std::move(s));
  }

  // header <Name>: <value>, for the serve line before it
  void Header() {
    // The first colon ends the name, so the value may hold more of them.
    const size_t colon = rest_.find(':');
    if (colon == std::string::npos || colon == 0) return Fail("header takes Name: value");
    // The nearest serve step counts, even with other steps in between. It is changed in place, so
    // the header is already there when the run reaches that step.
    for (auto it = out_.steps.rbegin(); it != out_.steps.rend(); ++it) {
      if (auto* s = std::get_if<step::Serve>(&it->action)) {
        const std::string name = TrimView(rest_.substr(0, colon));
        const std::string value = TrimView(rest_.substr(colon + 1));
        // A given Content-Type replaces the one of the serve line.
        if (_stricmp(name.c_str(), "Content-Type") == 0) {
          std::erase_if(s->response.headers, [](const auto& h) { return _stricmp(h.first.c_str(), "Content-Type") == 0; });
        }
        s->response.headers.emplace_back(name, value);
        return;
      }
    }
    Fail("header without a serve line before it");
  }

  void NoArgs(Bytes message) {
    if (!args_.empty()) return Fail(command_ + " takes no arguments");
    Send(std::move(message));
  }
  template <typename T>
  void NoArgsStep(T action) {
    if (!args_.empty()) return Fail(command_ + " takes no arguments");
    Add(std::move(action));
  }
  void Send(Bytes message) { Add(step::Send{std::move(message)}); }
  template <typename T>
  void Add(T action) {
    Step s;
    // The step carries the line number and the text after variables were replaced; RunScenario
    // logs both.
    s.line = number_;
    s.text = text_;
    s.action = std::move(action);
    out_.steps.push_back(std::move(s));
  }
  // This only records the error; the calling method has to return by itself to keep a step from
  // being added.
  void Fail(const std::string& why) { out_.errors.push_back("line " + std::to_string(number_) + ": " + why); }

  const ScenarioSettings& settings_;
  Scenario& out_;
  uint16_t browser_id_;
  unsigned timeout_;
  int number_ = 0;
  std::string text_, command_, rest_;
  std::vector<std::string> args_;
};

bool ValueMatches(const std::string& actual, const Matcher& m) {
  if (m.contains) return actual.find(m.value) != std::string::npos;
  // Two numbers are compared by value: 0x10 equals 16, but -1 does not equal 0xFFFFFFFF, as no
  // width is applied. If either side is no number, the text must be the same, including case.
  std::optional<__int128> a = ParseInteger(actual);
  std::optional<__int128> b = ParseInteger(m.value);
  if (a && b) return *a == *b;
  return actual == m.value;
}

std::string Describe(const std::vector<Matcher>& matchers) {
  std::string out;
  // Each item starts with a blank, so the result can follow the word "nothing" in the report and
  // is empty without matchers.
  for (const Matcher& m : matchers) out += " " + m.key + (m.contains ? "~=" : "=") + m.value;
  return out;
}

}  // namespace

bool Matches(const Pdu& pdu, const std::vector<Matcher>& matchers) {
  for (const Matcher& m : matchers) {
    // A key that Lookup gives no value for fails the match, also with ~=. Without matchers the
    // loop does not run and the PDU matches.
    std::optional<std::string> actual = pdu.Lookup(m.key);
    if (!actual || !ValueMatches(*actual, m)) return false;
  }
  return true;
}

Scenario ParseScenario(std::string_view text, const ScenarioSettings& settings) {
  Scenario out;
  Parser parser(settings, out);
  int number = 0;
  size_t start = 0;
  // The <= lets empty text, or text ending in a line feed, give one last empty line, which Line
  // skips. Skipped lines are counted, so the numbers agree with the text.
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    parser.Line(++number, std::string(text.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

int RunScenario(const Scenario& scenario, Session& session, HttpServer& http) {
  int failures = 0;
  auto report = [&](const Step& s, bool good, const std::string& detail) {
    if (!good) ++failures;
    session.Log(std::string(good ? "ok   " : "FAIL ") + "line " + std::to_string(s.line) + ": " + s.text +
                (detail.empty() ? "" : "  (" + detail + ")"));
  };
  for (const Step& s : scenario.steps) {
    if (auto* send = std::get_if<step::Send>(&s.action)) {
      if (!session.Send(send->message)) report(s, false, "not sent");
    } else if (auto* e = std::get_if<step::Expect>(&s.action)) {
      bool found;
      // This name stands for the end of the connection and not for a PDU, so matchers on the line
      // are not used.
      if (e->name == "disconnected") {
        found = session.WaitDisconnected(e->timeout_ms);
      } else {
        found = session
                    .WaitFor(e->name, e->timeout_ms,
                             [&](const Pdu& p) { return Matches(p, e->matchers); })
                    .has_value();
      }
      if (e->negate) {
        report(s, !found, found ? "it came" : "");
      } else {
        report(s, found, found ? "" : "nothing" + Describe(e->matchers) + " within " + std::to_string(e->timeout_ms) + " ms");
      }
    } else if (auto* w = std::get_if<step::Wait>(&s.action)) {
      Sleep(w->ms);
    } else if (auto* serve = std::get_if<step::Serve>(&s.action)) {
      // The path is served from this step on, so the line must stand before the step that leads to
      // a request for it.
      http.Serve(serve->path, serve->response);
      session.Log("== serving " + http.Url(serve->path) + " (" + std::to_string(serve->response.status) + ", " +
                  std::to_string(serve->response.body.size()) + " bytes)");
    } else if (std::get_if<step::Break>(&s.action)) {
      session.Break();
    } else if (auto* x = std::get_if<step::Exit>(&s.action)) {
      std::optional<uint32_t> code = session.WaitForExit(x->timeout_ms);
      report(s, code && *code == x->code,
             !code ? "still running after " + std::to_string(x->timeout_ms) + " ms"
                   : "exit code " + std::to_string(*code));
    } else if (auto* w = std::get_if<step::ExpectWindow>(&s.action)) {
      std::string problems;
      const ULONGLONG end = GetTickCount64() + w->timeout_ms;
      for (;;) {
        // The window is looked up again in each round, as it may appear or change meanwhile. The
        // check comes before the look at the clock, so it is done at least once even with a
        // timeout of 0.
        problems = CheckWindow(FindInstanceWindow(session.process().pid(), w->host_window),
                               w->expected);
        if (problems.empty() || GetTickCount64() >= end) break;
        Sleep(50);
      }
      report(s, problems.empty(), problems);
    } else if (auto* echo = std::get_if<step::Echo>(&s.action)) {
      session.Log("## " + echo->text);
    }
  }
  return failures;
}

}  // namespace hostsim
