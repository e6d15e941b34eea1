// JSON value trees built in linear time.
//
// ordered_json finds a key by looking at every key before it, so filling
// an object through operator[] (as nlohmann's own parser does) costs n²/2
// key comparisons for n members: an object of 80 000 members in a 1 MB
// line takes about 20 s to parse. ObjectMembers keeps an index of the keys
// beside the object while it is filled, and JsonTreeBuilder parses with
// it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json_text.h"

namespace qelo {

/// Fills the object `object` member by member, in the order given, in
/// linear time. A key given again keeps its first place and takes the new
/// value, as ordered_json's operator[] does. Nothing else may change the
/// object while its ObjectMembers is in use.
class ObjectMembers {
 public:
  /// `object` must hold an object (empty or not).
  explicit ObjectMembers(Json& object);

  /// The value of `key`: the member already there, or a new null member
  /// appended.
  Json& at(std::string key);

 private:
  /// Below this many members a key is looked for among them directly;
  /// from it on through the index, built then.
  static constexpr size_t kDirectLookupMembers = 16;

  Json::object_t::Container& entries_;
  /// Hash of a key -> its member's position, once there are
  /// kDirectLookupMembers members.
  std::unordered_multimap<size_t, size_t> index_;
};

/// A SAX handler (nlohmann's interface) that builds the value tree of the
/// text into `root`, objects through ObjectMembers. After a failed parse,
/// is_errored() is true and `root` holds what was built so far.
class JsonTreeBuilder {
 public:
  explicit JsonTreeBuilder(Json& root) : root_(root) {}

  bool null() { return place(Json(nullptr)); }
  bool boolean(bool v) { return place(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return place(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return place(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return place(Json(v)); }
  bool string(std::string& v) { return place(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return place(Json(std::move(v))); }
  bool start_object(std::size_t);
  bool key(std::string& k);
  bool end_object();
  bool start_array(std::size_t);
  bool end_array();
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    errored_ = true;
    return false;
  }
  bool is_errored() const { return errored_; }

 private:
  /// An array or object still open, with the members of an object.
  struct Open {
    Json* value;
    std::optional<ObjectMembers> members;  ///< set for an object
  };

  /// Puts `v` where the next value goes: the root, the end of the open
  /// array, or the member of the last key. Returns it in its place.
  Json* put(Json&& v);
  bool place(Json&& v) {
    put(std::move(v));
    return true;
  }

  Json& root_;
  std::vector<Open> open_;
  Json* member_ = nullptr;  ///< the value of the last key read
  bool errored_ = false;
};

}  // namespace qelo
