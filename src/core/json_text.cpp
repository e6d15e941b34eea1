#include "core/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/utf8.h"

namespace qelo {
namespace {

/// True when the eight bytes at `p` are ASCII that JSON strings take as
/// they are (no control character, quote or backslash).
bool plain_ascii8(const char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  uint64_t w;
  std::memcpy(&w, p, 8);
  auto has_zero_byte = [](uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; };
  if (w & kHighs) return false;
  if (((w - kOnes * 0x20) & ~w & kHighs) != 0) return false;  // a byte below 0x20
  return !has_zero_byte(w ^ (kOnes * '"')) && !has_zero_byte(w ^ (kOnes * '\\'));
}

void append_u_escape(std::string& out, unsigned unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit);
  out += buf;
}

/// Where text goes: a string that, with a sink, is handed on in pieces of
/// about kChunk bytes, so a large message never needs one buffer of its own.
struct Writer {
  static constexpr size_t kChunk = size_t{1} << 16;
  std::string& out;
  const JsonSink* sink = nullptr;
  void flush_if_full() {
    if (sink && out.size() >= kChunk) {
      (*sink)(out);
      out.clear();
    }
  }
};

void append_code_point(std::string& out, long cp, JsonChars chars) {
  if (chars == JsonChars::Escaped) {
    if (cp >= 0x10000) {
      long v = cp - 0x10000;
      append_u_escape(out, 0xD800 + static_cast<unsigned>(v >> 10));
      append_u_escape(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
    } else {
      append_u_escape(out, static_cast<unsigned>(cp));
    }
    return;
  }
  append_utf8(out, static_cast<char32_t>(cp));
}

void write_string(Writer& w, std::string_view text, JsonChars chars) {
  std::string& out = w.out;
  if (!w.sink) out.reserve(out.size() + text.size() + 2);
  out += '"';
  // Bytes that need no change are copied in runs: large texts (documents,
  // listings) are mostly such runs.
  size_t run = 0;
  size_t i = 0;
  while (i < text.size()) {
    // Eight plain ASCII bytes at a time.
    while (i + 8 <= text.size() && plain_ascii8(text.data() + i)) {
      i += 8;
      if (i - run >= Writer::kChunk) {
        out.append(text.data() + run, i - run);
        run = i;
        w.flush_if_full();
      }
    }
    if (i == text.size()) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      if (++i - run >= Writer::kChunk) {
        out.append(text.data() + run, i - run);
        run = i;
        w.flush_if_full();
      }
      continue;
    }
    size_t start = i;
    long cp = -2;  // -2: an ASCII byte to escape
    if (c >= 0x80) {
      cp = decode_utf8(text, i);
      if (cp >= 0 && chars == JsonChars::AsIs) continue;  // valid UTF-8 stays in the run
    } else {
      ++i;
    }
    out.append(text.data() + run, start - run);
    run = i;
    w.flush_if_full();
    if (cp >= 0) {
      append_code_point(out, cp, chars);
      continue;
    }
    if (cp == -1) {  // not UTF-8
      append_code_point(out, 0xFFFD, chars);
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: append_u_escape(out, c);
    }
  }
  out.append(text.data() + run, i - run);
  out += '"';
}

void write_value(Writer& w, const Json& v, JsonLayout layout, JsonChars chars, int depth) {
  std::string& out = w.out;
  const bool indented = layout == JsonLayout::Indented;
  auto newline = [&](int level) {
    out += '\n';
    out.append(static_cast<size_t>(level) * 2, ' ');
  };
  switch (v.type()) {
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += indented ? "," : ", ";
        first = false;
        if (indented) newline(depth + 1);
        write_string(w, it.key(), chars);
        out += ": ";
        write_value(w, it.value(), layout, chars, depth + 1);
        w.flush_if_full();
      }
      if (indented) newline(depth);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += indented ? "," : ", ";
        first = false;
        if (indented) newline(depth + 1);
        write_value(w, item, layout, chars, depth + 1);
        w.flush_if_full();
      }
      if (indented) newline(depth);
      out += ']';
      return;
    }
    case Json::value_t::string: write_string(w, v.get_ref<const std::string&>(), chars); return;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: out += number_text(v); return;
    default: out += "null"; return;
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text, JsonChars chars) {
  Writer w{out};
  write_string(w, text, chars);
}

std::string to_json_text(const Json& value, JsonLayout layout, JsonChars chars) {
  std::string out;
  Writer w{out};
  write_value(w, value, layout, chars, 0);
  return out;
}

void write_json(const Json& value, JsonLayout layout, JsonChars chars, const JsonSink& sink) {
  std::string out;
  out.reserve(2 * Writer::kChunk);
  Writer w{out, &sink};
  write_value(w, value, layout, chars, 0);
  if (!out.empty()) sink(out);
}

std::string real_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const bool negative = buf[0] == '-';
  std::string_view sci(buf + (negative ? 1 : 0), res.ptr);  // e.g. "1.56e+01"
  size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exp10 = 0;
  std::string_view exponent = sci.substr(e + 1);
  if (!exponent.empty() && exponent[0] == '+') exponent.remove_prefix(1);
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), exp10);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // Drop trailing zeros of the significant digits (to_chars gives the
  // shortest form already, but "0e+00" keeps one digit).
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out;
  if (negative) out += '-';
  if (exp10 < -4 || exp10 >= 16) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    char ebuf[16];
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
    out += ebuf;
    return out;
  }
  if (exp10 >= 0) {
    size_t int_len = static_cast<size_t>(exp10) + 1;
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, int_len);
      out += '.';
      out.append(digits, int_len, std::string::npos);
    }
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-exp10 - 1), '0');
    out += digits;
  }
  return out;
}

std::string number_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: return real_text(value.get<double>());
    default: return to_json_text(value);
  }
}

std::string value_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::null: return "None";
    case Json::value_t::boolean: return value.get<bool>() ? "True" : "False";
    default: return to_json_text(value);
  }
}

const char* json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "number";
    default: return "value";
  }
}

size_t json_string_size(std::string_view text) {
  size_t size = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t start = i;
      size += decode_utf8(text, i) >= 0 ? i - start : 3;
      continue;
    }
    ++i;
    if (c >= 0x20) {
      size += c == '"' || c == '\\' ? 2 : 1;
    } else {
      size += c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f' ? 2 : 6;
    }
  }
  return size;
}

}  // namespace qelo
