#include "dbus/message.h"

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <new>
#include <optional>

#include "core/json_text.h"
#include "core/json_tree.h"
#include "core/tool_error.h"
#include "core/utf8.h"
#include "dbus/libdbus.h"

namespace qelo::dbus {
namespace {

std::string or_empty(const char* text) { return text ? text : ""; }

void check_or_throw(std::string_view type, const Json& value) {
  if (auto problem = check_value(type, value)) throw InvalidArgument(*problem);
}

void must(dbus_bool_t ok) {
  if (!ok) throw std::bad_alloc();
}

void append_basic(DBusMessageIter* out, int code, const void* value) {
  must(libdbus().message_iter_append_basic(out, code, value));
}

template <class T>
T whole_as(const Json& value) {
  return value.is_number_unsigned() ? static_cast<T>(value.get<uint64_t>())
                                    : static_cast<T>(value.get<int64_t>());
}

// Appends a value that check_value() accepted for `type`.
void write_value(DBusMessageIter* out, std::string_view type, const Json& value) {
  char code = type[0];
  if (type.size() == 1) {
    switch (code) {
      case 'b': {
        dbus_bool_t v = value.get<bool>() ? TRUE : FALSE;
        return append_basic(out, DBUS_TYPE_BOOLEAN, &v);
      }
      case 'y': {
        auto v = whole_as<unsigned char>(value);
        return append_basic(out, DBUS_TYPE_BYTE, &v);
      }
      case 'n': {
        auto v = whole_as<dbus_int16_t>(value);
        return append_basic(out, DBUS_TYPE_INT16, &v);
      }
      case 'q': {
        auto v = whole_as<dbus_uint16_t>(value);
        return append_basic(out, DBUS_TYPE_UINT16, &v);
      }
      case 'i': {
        auto v = whole_as<dbus_int32_t>(value);
        return append_basic(out, DBUS_TYPE_INT32, &v);
      }
      case 'u': {
        auto v = whole_as<dbus_uint32_t>(value);
        return append_basic(out, DBUS_TYPE_UINT32, &v);
      }
      case 'x': {
        auto v = whole_as<dbus_int64_t>(value);
        return append_basic(out, DBUS_TYPE_INT64, &v);
      }
      case 't': {
        auto v = whole_as<dbus_uint64_t>(value);
        return append_basic(out, DBUS_TYPE_UINT64, &v);
      }
      case 'd': {
        double v = value.get<double>();
        return append_basic(out, DBUS_TYPE_DOUBLE, &v);
      }
      case 's':
      case 'o':
      case 'g': {
        const char* v = value.get_ref<const std::string&>().c_str();
        return append_basic(out, code, &v);
      }
      case 'v': {
        std::string inner = variant_signature(value);
        DBusMessageIter sub;
        must(libdbus().message_iter_open_container(out, DBUS_TYPE_VARIANT, inner.c_str(), &sub));
        write_value(&sub, inner, value);
        must(libdbus().message_iter_close_container(out, &sub));
        return;
      }
    }
  }
  DBusMessageIter sub;
  if (code == 'a' && type[1] == '{') {
    std::string entry(type.substr(1));
    auto members = split_signature(type.substr(2, type.size() - 3));
    must(libdbus().message_iter_open_container(out, DBUS_TYPE_ARRAY, entry.c_str(), &sub));
    for (const auto& [key, item] : value.items()) {
      DBusMessageIter pair;
      must(libdbus().message_iter_open_container(&sub, DBUS_TYPE_DICT_ENTRY, nullptr, &pair));
      write_value(&pair, (*members)[0], *dict_key_value((*members)[0], key));
      write_value(&pair, (*members)[1], item);
      must(libdbus().message_iter_close_container(&sub, &pair));
    }
  } else if (code == 'a') {
    std::string element(type.substr(1));
    must(libdbus().message_iter_open_container(out, DBUS_TYPE_ARRAY, element.c_str(), &sub));
    for (const Json& item : value) write_value(&sub, element, item);
  } else {  // a struct
    auto members = split_signature(type.substr(1, type.size() - 2));
    must(libdbus().message_iter_open_container(out, DBUS_TYPE_STRUCT, nullptr, &sub));
    for (size_t i = 0; i < members->size(); ++i) write_value(&sub, (*members)[i], value[i]);
  }
  must(libdbus().message_iter_close_container(out, &sub));
}

// Reads a body's values within kMaxBusMessageValues and
// kMaxBusMessageBytes, stopping at the first value past them.
class BodyReader {
 public:
  /// `describe` names the message in the failure ("the reply of org.x.Svc").
  explicit BodyReader(std::function<std::string()> describe) : describe_(std::move(describe)) {}

  Json read(DBusMessageIter* in);

 private:
  /// Counts one value holding `text_bytes` bytes of text.
  void count(size_t text_bytes = 0);
  [[noreturn]] void refuse(const std::string& what) const {
    throw ServiceCallFailed(std::string(DBUS_ERROR_LIMITS_EXCEEDED) + ": " + describe_() +
                            " holds more than " + what);
  }

  std::function<std::string()> describe_;
  size_t values_ = 0;
  size_t bytes_ = 0;
};

void BodyReader::count(size_t text_bytes) {
  if (++values_ > kMaxBusMessageValues) {
    refuse(std::to_string(kMaxBusMessageValues) + " values");
  }
  bytes_ += text_bytes;
  if (bytes_ > kMaxBusMessageBytes) {
    refuse(std::to_string(kMaxBusMessageBytes) + " bytes of text");
  }
}

Json BodyReader::read(DBusMessageIter* in) {
  int code = libdbus().message_iter_get_arg_type(in);
  DBusBasicValue v{};
  switch (code) {
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH:
    case DBUS_TYPE_SIGNATURE: {
      libdbus().message_iter_get_basic(in, &v);
      std::string_view text = v.str ? v.str : "";
      count(text.size());
      return Json(std::string(text));
    }
    case DBUS_TYPE_VARIANT: {
      count();
      DBusMessageIter sub;
      libdbus().message_iter_recurse(in, &sub);
      return read(&sub);
    }
    case DBUS_TYPE_STRUCT:
    case DBUS_TYPE_ARRAY: {
      count();
      bool dict = code == DBUS_TYPE_ARRAY &&
                  libdbus().message_iter_get_element_type(in) == DBUS_TYPE_DICT_ENTRY;
      Json result = dict ? Json::object() : Json::array();
      // A dict's entries in order, a key seen again replacing its value in
      // place.
      std::optional<ObjectMembers> members;
      if (dict) members.emplace(result);
      DBusMessageIter sub;
      libdbus().message_iter_recurse(in, &sub);
      while (libdbus().message_iter_get_arg_type(&sub) != DBUS_TYPE_INVALID) {
        if (dict) {
          DBusMessageIter pair;
          libdbus().message_iter_recurse(&sub, &pair);
          std::string key = plain_text(read(&pair));
          libdbus().message_iter_next(&pair);
          Json value = read(&pair);
          members->at(std::move(key)) = std::move(value);
        } else {
          result.push_back(read(&sub));
        }
        libdbus().message_iter_next(&sub);
      }
      return result;
    }
  }
  count();
  switch (code) {
    case DBUS_TYPE_BOOLEAN:
      libdbus().message_iter_get_basic(in, &v);
      return Json(static_cast<bool>(v.bool_val));
    case DBUS_TYPE_BYTE:
      libdbus().message_iter_get_basic(in, &v);
      return Json(static_cast<int64_t>(v.byt));
    case DBUS_TYPE_INT16:
      libdbus().message_iter_get_basic(in, &v);
      return Json(static_cast<int64_t>(v.i16));
    case DBUS_TYPE_UINT16:
      libdbus().message_iter_get_basic(in, &v);
      return Json(static_cast<int64_t>(v.u16));
    case DBUS_TYPE_INT32:
      libdbus().message_iter_get_basic(in, &v);
      return Json(static_cast<int64_t>(v.i32));
    case DBUS_TYPE_UINT32:
      libdbus().message_iter_get_basic(in, &v);
      return Json(static_cast<int64_t>(v.u32));
    case DBUS_TYPE_INT64:
      libdbus().message_iter_get_basic(in, &v);
      return Json(static_cast<int64_t>(v.i64));
    case DBUS_TYPE_UINT64:
      libdbus().message_iter_get_basic(in, &v);
      return Json(static_cast<uint64_t>(v.u64));
    case DBUS_TYPE_DOUBLE: libdbus().message_iter_get_basic(in, &v); return Json(v.dbl);
    case DBUS_TYPE_UNIX_FD:
      // Reading hands us a duplicate we have no use for.
      libdbus().message_iter_get_basic(in, &v);
      if (v.fd >= 0) ::close(v.fd);
      return Json(nullptr);
    default: return Json(nullptr);
  }
}

// `text` with every invalid UTF-8 sequence replaced by U+FFFD and NULs
// dropped, so that libdbus accepts it.
std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    long cp = decode_utf8(text, i);
    if (cp != 0) append_utf8(out, cp < 0 ? 0xFFFD : static_cast<char32_t>(cp));
  }
  return out;
}

}  // namespace

Message::Message(const Message& other) : message_(other.message_) {
  if (message_) libdbus().message_ref(message_);
}

Message& Message::operator=(const Message& other) {
  Message copy(other);
  std::swap(message_, copy.message_);
  return *this;
}

Message& Message::operator=(Message&& other) noexcept {
  std::swap(message_, other.message_);
  return *this;
}

Message::~Message() {
  if (message_) libdbus().message_unref(message_);
}

Message Message::method_call(const std::string& destination, const std::string& path,
                             const std::string& interface, const std::string& member) {
  if (!accepts(libdbus().validate_bus_name, destination)) {
    throw InvalidArgument("'" + destination + "' is not a valid D-Bus bus name");
  }
  if (!accepts(libdbus().validate_path, path)) {
    throw InvalidArgument("'" + path + "' is not a valid D-Bus object path");
  }
  if (!interface.empty() && !accepts(libdbus().validate_interface, interface)) {
    throw InvalidArgument("'" + interface + "' is not a valid D-Bus interface name");
  }
  if (!accepts(libdbus().validate_member, member)) {
    throw InvalidArgument("'" + member + "' is not a valid D-Bus member name");
  }
  DBusMessage* message = libdbus().message_new_method_call(
      destination.c_str(), path.c_str(), interface.empty() ? nullptr : interface.c_str(),
      member.c_str());
  if (!message) throw std::bad_alloc();
  return Message(message);
}

Message Message::signal(const std::string& path, const std::string& interface,
                        const std::string& member) {
  if (!accepts(libdbus().validate_path, path)) {
    throw InvalidArgument("'" + path + "' is not a valid D-Bus object path");
  }
  if (!accepts(libdbus().validate_interface, interface)) {
    throw InvalidArgument("'" + interface + "' is not a valid D-Bus interface name");
  }
  if (!accepts(libdbus().validate_member, member)) {
    throw InvalidArgument("'" + member + "' is not a valid D-Bus member name");
  }
  DBusMessage* message =
      libdbus().message_new_signal(path.c_str(), interface.c_str(), member.c_str());
  if (!message) throw std::bad_alloc();
  return Message(message);
}

Message Message::method_return(const Message& call) {
  DBusMessage* message = libdbus().message_new_method_return(call.get());
  if (!message) throw std::bad_alloc();
  return Message(message);
}

Message Message::error_reply(const Message& call, const std::string& name,
                             const std::string& text) {
  if (!accepts(libdbus().validate_error_name, name)) {
    throw InvalidArgument("'" + name + "' is not a valid D-Bus error name");
  }
  std::string clean = valid_utf8(text);
  DBusMessage* message = libdbus().message_new_error(call.get(), name.c_str(), clean.c_str());
  if (!message) throw std::bad_alloc();
  return Message(message);
}

int Message::type() const { return libdbus().message_get_type(message_); }
std::string Message::path() const { return or_empty(libdbus().message_get_path(message_)); }
std::string Message::interface() const {
  return or_empty(libdbus().message_get_interface(message_));
}
std::string Message::member() const { return or_empty(libdbus().message_get_member(message_)); }
std::string Message::sender() const { return or_empty(libdbus().message_get_sender(message_)); }
std::string Message::destination() const {
  return or_empty(libdbus().message_get_destination(message_));
}
std::string Message::signature() const {
  return or_empty(libdbus().message_get_signature(message_));
}
std::string Message::error_name() const {
  return or_empty(libdbus().message_get_error_name(message_));
}
bool Message::no_reply_expected() const { return libdbus().message_get_no_reply(message_); }

void Message::set_auto_start(bool start) { libdbus().message_set_auto_start(message_, start); }

void Message::append(std::string_view type, const Json& value) {
  append(std::vector<TypedValue>{{std::string(type), value}});
}

void Message::append(const std::vector<TypedValue>& values) {
  for (const TypedValue& v : values) {
    auto types = split_signature(v.signature);
    if (!types || types->size() != 1) {
      throw InvalidArgument("'" + v.signature + "' is not one complete D-Bus type");
    }
    check_or_throw(v.signature, v.value);
  }
  DBusMessageIter out;
  libdbus().message_iter_init_append(message_, &out);
  for (const TypedValue& v : values) write_value(&out, v.signature, v.value);
}

void Message::append_variant(std::string_view inner_type, const Json& value) {
  std::string inner(inner_type);
  auto types = split_signature(inner);
  if (!types || types->size() != 1) {
    throw InvalidArgument("'" + inner + "' is not one complete D-Bus type");
  }
  check_or_throw(inner, value);
  DBusMessageIter out, sub;
  libdbus().message_iter_init_append(message_, &out);
  must(libdbus().message_iter_open_container(&out, DBUS_TYPE_VARIANT, inner.c_str(), &sub));
  write_value(&sub, inner, value);
  must(libdbus().message_iter_close_container(&out, &sub));
}

void Message::append_variant_dict(const std::vector<std::pair<std::string, TypedValue>>& entries) {
  for (const auto& [key, v] : entries) {
    auto types = split_signature(v.signature);
    if (!types || types->size() != 1) {
      throw InvalidArgument("'" + v.signature + "' is not one complete D-Bus type");
    }
    check_or_throw("s", key);
    check_or_throw(v.signature, v.value);
  }
  DBusMessageIter out, array;
  libdbus().message_iter_init_append(message_, &out);
  must(libdbus().message_iter_open_container(&out, DBUS_TYPE_ARRAY, "{sv}", &array));
  for (const auto& [key, v] : entries) {
    DBusMessageIter pair, variant;
    must(libdbus().message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &pair));
    write_value(&pair, "s", key);
    must(libdbus().message_iter_open_container(&pair, DBUS_TYPE_VARIANT, v.signature.c_str(),
                                               &variant));
    write_value(&variant, v.signature, v.value);
    must(libdbus().message_iter_close_container(&pair, &variant));
    must(libdbus().message_iter_close_container(&array, &pair));
  }
  must(libdbus().message_iter_close_container(&out, &array));
}

std::vector<TypedValue> Message::args(const std::string& origin) const {
  std::vector<TypedValue> values;
  DBusMessageIter in;
  if (!libdbus().message_iter_init(message_, &in)) return values;
  BodyReader reader([&] {
    const int kind = type();
    const bool reply = kind == DBUS_MESSAGE_TYPE_METHOD_RETURN || kind == DBUS_MESSAGE_TYPE_ERROR;
    return std::string(reply ? "the reply of " : "the message of ") +
           (origin.empty() ? sender() : origin);
  });
  do {
    char* signature = libdbus().message_iter_get_signature(&in);
    std::string type = signature ? signature : "";
    libdbus().free(signature);
    values.push_back({std::move(type), reader.read(&in)});
  } while (libdbus().message_iter_next(&in));
  return values;
}

std::string Message::inner_type(size_t index) const {
  DBusMessageIter in;
  if (!libdbus().message_iter_init(message_, &in)) return "";
  for (size_t i = 0; i < index; ++i) {
    if (!libdbus().message_iter_next(&in)) return "";
  }
  DBusMessageIter sub;
  DBusMessageIter* at = &in;
  if (libdbus().message_iter_get_arg_type(&in) == DBUS_TYPE_VARIANT) {
    libdbus().message_iter_recurse(&in, &sub);
    at = &sub;
  }
  char* signature = libdbus().message_iter_get_signature(at);
  std::string type = signature ? signature : "";
  libdbus().free(signature);
  return type;
}

Json Message::reply_value(const std::string& origin) const {
  std::vector<TypedValue> values = args(origin);
  if (values.empty()) return Json(nullptr);
  if (values.size() == 1) return std::move(values[0].value);
  Json list = Json::array();
  for (TypedValue& v : values) list.push_back(std::move(v.value));
  return list;
}

}  // namespace qelo::dbus
