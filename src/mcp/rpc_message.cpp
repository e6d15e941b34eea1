/*
 * Turns input lines into JSON-RPC envelopes and builds the text of answer lines. scan_line makes
 * one non-allocating pass that refuses NUL bytes and deep nesting, bounds the parsed memory and
 * lexically finds the root "id", so even an unparsed line can be answered under its id. parse_line
 * builds the tree through IdRecordingSax, which keeps the exact text of ids written as reals,
 * keyed 0 for a single message or by batch position. read_envelopes then reads each message's
 * envelope once with the matching text, and the line builders echo that text verbatim; BatchAnswer
 * gathers a batch's answers into one bounded array.
 */
#include "mcp/rpc_message.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/json_tree.h"
#include "core/message_limit.h"

namespace qelo::mcp {
namespace {

// The position of the quote that ends the string whose text starts at
// `from` (the line's end when there is none): the next quote not escaped,
// found with memchr, since string text is most of a large line.
size_t string_end(std::string_view line, size_t from) {
  // Counts the backslashes just before a found quote: an even count (as in `a\\"`) leaves the
  // quote unescaped and ends the string, an odd one (as in `a\"`) resumes the search after it. The
  // count stops at `from` so it never reaches the opening quote.
  for (;;) {
    const void* quote = std::memchr(line.data() + from, '"', line.size() - from);
    if (!quote) return line.size();
    const size_t at = static_cast<const char*>(quote) - line.data();
    size_t backslashes = 0;
    while (at - backslashes > from && line[at - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return at;
    from = at + 1;
  }
}

// The characters that end a bare token (number, true, false, null) in scan_line.
bool json_delimiter(char c) {
  switch (c) {
    case ',':
    case ':':
    case '[':
    case ']':
    case '{':
    case '}':
    case '"':
    case ' ':
    case '\t':
    case '\n':
    case '\r': return true;
    default: return false;
  }
}

// Builds the value as the library's own DOM parser does, and notes the
// exact text of numbers written as reals (the library hands their text to
// number_float) that stand as a message's "id": the root object's member,
// or a member of an object directly inside the root array.
class IdRecordingSax {
 public:
  // Each event goes first to value(), which counts batch items and records id texts, then to the
  // tree builder; levels_ mirrors the open containers, outermost first.
  IdRecordingSax(Json& root, std::map<size_t, std::string>& id_texts)
      : dom_(root), id_texts_(id_texts) {}

  bool null() { return value(nullptr) && dom_.null(); }
  bool boolean(bool v) { return value(nullptr) && dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return value(nullptr) && dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) {
    return value(nullptr) && dom_.number_unsigned(v);
  }
  // The only event with number text: the parser passes the real as written, so an id like 1.0 can
  // be echoed as "1.0".
  bool number_float(Json::number_float_t v, const std::string& text) {
    return value(&text) && dom_.number_float(v, text);
  }
  bool string(std::string& v) { return value(nullptr) && dom_.string(v); }
  bool binary(Json::binary_t& v) { return value(nullptr) && dom_.binary(v); }
  // value() runs before the new level is pushed, so a container counts as a value of its parent:
  // an object inside the root array advances batch_index_.
  bool start_object(std::size_t n) {
    if (!value(nullptr)) return false;
    levels_.push_back({false, false});
    return dom_.start_object(n);
  }
  // Marks whether the object's latest key is "id"; the flag holds until its next key, so it
  // applies to that key's value.
  bool key(std::string& k) {
    levels_.back().key_is_id = k == "id";
    return dom_.key(k);
  }
  bool end_object() {
    levels_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    if (!value(nullptr)) return false;
    levels_.push_back({true, false});
    return dom_.start_array(n);
  }
  bool end_array() {
    levels_.pop_back();
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    return dom_.parse_error(position, token, e);
  }
  bool is_errored() const { return dom_.is_errored(); }

 private:
  struct Level {
    bool is_array;
    bool key_is_id;
  };

  // Called as each value (or container) begins.
  bool value(const std::string* real_text) {
    // A value directly in the root array is a new batch item; starting at size_t(-1), the first
    // item wraps to index 0.
    if (levels_.size() == 1 && levels_[0].is_array) ++batch_index_;
    if (!real_text) return true;
    if (levels_.size() == 1 && !levels_[0].is_array && levels_[0].key_is_id) {
      // Key 0 is the single message's slot, which read_envelopes looks up for a non-array line.
      id_texts_[0] = *real_text;
    } else if (levels_.size() == 2 && levels_[0].is_array && !levels_[1].is_array &&
               levels_[1].key_is_id) {
      // A member "id" of batch item i, keyed by i to match read_envelopes.
      id_texts_[batch_index_] = *real_text;
    }
    return true;
  }

  JsonTreeBuilder dom_;
  std::map<size_t, std::string>& id_texts_;
  std::vector<Level> levels_;
  size_t batch_index_ = static_cast<size_t>(-1);
};

// Writes id.text as it stands, so an id kept with its exact text is echoed byte for byte.
void append_envelope_start(std::string& out, const RequestId& id) {
  out += "{\"jsonrpc\": \"2.0\", \"id\": ";
  out += id.text;
}

// Checks run in a fixed order: not an object, bad id, bad jsonrpc, absent method, non-string
// method; each fault returns at once with the fields read so far.
Envelope read_envelope(const Json& message, const std::string* id_text) {
  Envelope envelope;
  if (!message.is_object()) {
    envelope.fault = error_line(null_id(), kInvalidRequest, "Invalid Request: not an object");
    return envelope;
  }
  auto id_it = message.find("id");
  if (id_it != message.end()) envelope.id = &*id_it;
  auto method_it = message.find("method");
  if (method_it != message.end() && method_it->is_string()) {
    envelope.method = &method_it->get_ref<const std::string&>();
  }
  auto params_it = message.find("params");
  if (params_it != message.end()) envelope.params = &*params_it;

  // A bad id cannot be echoed, so its fault is answered under the null id.
  if (envelope.id && !valid_id(*envelope.id)) {
    envelope.fault = error_line(null_id(), kInvalidRequest, "Invalid Request: bad id");
    return envelope;
  }
  if (envelope.id) envelope.request = request_id(*envelope.id, id_text);
  const RequestId& id = envelope.request;

  auto rpc = message.find("jsonrpc");
  if (rpc == message.end() || !rpc->is_string() || *rpc != "2.0") {
    envelope.fault = error_line(id, kInvalidRequest, "Invalid Request: jsonrpc must be \"2.0\"");
    return envelope;
  }
  // An absent method and a non-string method are told apart: method_it is at the end only for the
  // former.
  if (method_it == message.end()) {
    // A response from the client (we send no requests) is dropped quietly.
    if (envelope.id && (message.contains("result") || message.contains("error"))) {
      envelope.silent = true;
    } else {
      envelope.fault = error_line(id, kInvalidRequest, "Invalid Request: missing method");
    }
    return envelope;
  }
  if (!envelope.method) {
    envelope.fault = error_line(id, kInvalidRequest, "Invalid Request: method must be a string");
    return envelope;
  }
  envelope.silent = !envelope.id;  // notifications need no answer
  return envelope;
}

}  // namespace

RequestId null_id() { return RequestId{nullptr, "null"}; }

// Example: `{"id":7}` counts the brace, the key and 7 as three values and two string bytes, so
// parsed_bytes = 3 * 96 + 2 * 4 = 296, and id_text = "7".
LineScan scan_line(std::string_view line) {
  LineScan scan;
  if (line.find('\0') != std::string_view::npos) {
    scan.fault = "Parse error: NUL byte in message";
    return scan;
  }
  size_t values = 0;        // values and keys
  size_t string_bytes = 0;  // the text of strings, escapes as written
  int depth = 0;
  bool root_object = false;
  // In the root object: whether the next string is a key, and whether the
  // last key was "id" (its value then recorded once).
  bool key_next = false;
  bool id_value_next = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const size_t start = i;
    if (c == '"') {
      // An unterminated string runs to the line's end; the loop's increment then ends the scan.
      i = string_end(line, i + 1);
      ++values;
      string_bytes += i - start - 1;
    } else if (c == '{' || c == '[') {
      // Depth is checked as each container opens, so a line is refused at the first bracket past
      // kMaxDepth.
      if (++depth > kMaxDepth) {
        scan.fault = "Parse error: nesting too deep";
        return scan;
      }
      ++values;
      // Only a container that is the line's first value decides whether it is an object or a
      // batch.
      if (depth == 1 && values == 1) {
        root_object = c == '{';
        scan.batch = c == '[';
        key_next = root_object;
      }
      // An id whose value is a container leaves id_value_next false, so no id text is recorded for
      // it.
      if (depth == 2) id_value_next = false;
      continue;
    } else if (c == '}' || c == ']') {
      --depth;
      continue;
    } else if (c == ',') {
      // Commas inside nested containers have depth above 1 and are ignored; only the root object's
      // commas announce a key.
      if (depth == 1 && root_object) key_next = true;
      continue;
    } else if (json_delimiter(c)) {
      continue;  // ':' and white space
    } else {
      while (i + 1 < line.size() && !json_delimiter(line[i + 1])) ++i;
      ++values;
    }
    // A string or another scalar, from `start` to `i`.
    if (depth != 1 || !root_object) continue;
    const std::string_view token = line.substr(start, i + 1 - start);
    if (key_next) {
      key_next = false;
      // Once an id text is recorded, later "id" keys are ignored.
      id_value_next = scan.id_text.empty() && token == "\"id\"";
    } else if (id_value_next) {
      id_value_next = false;
      scan.id_text = token;
    }
  }
  // Multiplications of counts bounded by the line's length give the memory estimate described in
  // rpc_message.h.
  scan.parsed_bytes = values * kParsedValueBytes + string_bytes * kParsedStringFactor;
  return scan;
}

RequestId unparsed_line_id(const LineScan& scan) {
  // The text is bounded by the message limit before parsing; parse without exceptions marks bad
  // text as discarded, and both that and an invalid id fall back to null.
  if (scan.id_text.empty() || scan.id_text.size() > max_message_bytes()) return null_id();
  Json id = Json::parse(scan.id_text, nullptr, false);
  if (id.is_discarded() || !valid_id(id)) return null_id();
  return RequestId{std::move(id), std::string(scan.id_text)};
}

std::optional<ParsedLine> parse_line(std::string_view line, std::string& error) {
  ParsedLine parsed;
  IdRecordingSax sax(parsed.message, parsed.id_texts);
  // Strict mode refuses anything after the first value, so two values on one line are a parse
  // error.
  bool ok =
      Json::sax_parse(line.begin(), line.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (!ok || sax.is_errored()) {
    error = "Parse error";
    return std::nullopt;
  }
  return parsed;
}

bool valid_id(const Json& id) {
  if (id.is_string() || id.is_number_integer() || id.is_number_unsigned()) return true;
  if (id.is_number_float()) {
    double v = id.get<double>();
    // Reals count only when finite and whole: 3.0 passes, 3.5 and infinity do not.
    return std::isfinite(v) && std::floor(v) == v;
  }
  return false;
}

RequestId request_id(const Json& id, const std::string* exact_text) {
  return RequestId{id, exact_text ? *exact_text : to_json_text(id)};
}

std::string id_key(const Json& id) { return to_json_text(id); }

std::string shown(std::string_view text) {
  constexpr size_t kMaxShown = 256;
  if (text.size() <= kMaxShown) return std::string(text);
  return std::string(text.substr(0, kMaxShown)) + "...";
}

std::vector<Envelope> read_envelopes(const ParsedLine& line) {
  auto id_text = [&line](size_t i) {
    auto text = line.id_texts.find(i);
    return text != line.id_texts.end() ? &text->second : nullptr;
  };
  std::vector<Envelope> envelopes;
  // A non-array line is one message using id text key 0; an array gives one envelope per item, so
  // an empty batch gives none.
  if (!line.message.is_array()) {
    envelopes.push_back(read_envelope(line.message, id_text(0)));
    return envelopes;
  }
  envelopes.reserve(line.message.size());
  for (size_t i = 0; i < line.message.size(); ++i) {
    envelopes.push_back(read_envelope(line.message[i], id_text(i)));
  }
  return envelopes;
}

std::string result_line(const RequestId& id, std::string_view result_text) {
  std::string out;
  // The 40 spare bytes cover the fixed envelope text around the id and result.
  out.reserve(result_text.size() + id.text.size() + 40);
  append_envelope_start(out, id);
  out += ", \"result\": ";
  out += result_text;
  out += '}';
  return out;
}

std::string result_line_start(const RequestId& id) {
  std::string out;
  append_envelope_start(out, id);
  out += ", \"result\": ";
  return out;
}

std::string error_line(const RequestId& id, int code, std::string_view message, const Json* data) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = std::string(message);
  if (data) error["data"] = *data;
  std::string out;
  append_envelope_start(out, id);
  out += ", \"error\": ";
  out += to_json_text(error);
  out += '}';
  return out;
}

std::string notification_line(std::string_view method, const Json& params) {
  std::string out = "{\"jsonrpc\": \"2.0\", \"method\": ";
  append_json_string(out, method, JsonChars::AsIs);
  out += ", \"params\": ";
  out += to_json_text(params);
  out += '}';
  return out;
}

size_t BatchAnswer::room() const {
  // The array so far, a separator, the closing bracket.
  size_t used = out_.size() + 2 + 1;
  return used < budget_ ? budget_ - used : 0;
}

// No bound is checked here; callers size each answer by room() before adding it.
void BatchAnswer::add(std::string_view answer) {
  if (any_) out_ += ", ";
  out_ += answer;
  any_ = true;
}

std::optional<std::string> BatchAnswer::finish() {
  // A batch of notifications and responses only gets no line at all.
  if (!any_) return std::nullopt;
  out_ += ']';
  if (out_.size() > budget_) {
    return error_line(null_id(), kInvalidRequest,
                      "Invalid Request: batch answer of " + std::to_string(out_.size() + 1) +
                          " bytes passes the message limit of " +
                          std::to_string(max_message_bytes()) + " bytes");
  }
  return std::move(out_);
}

}  // namespace qelo::mcp
