#include "core/json_tree.h"

#include <functional>
#include <string_view>

namespace qelo {

ObjectMembers::ObjectMembers(Json& object)
    : entries_(static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>())) {}

Json& ObjectMembers::at(std::string key) {
  if (entries_.size() < kDirectLookupMembers) {
    for (auto& [name, value] : entries_) {
      if (name == key) return value;
    }
  } else {
    const std::hash<std::string_view> hash_of;
    if (index_.empty()) {
      for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(hash_of(entries_[i].first), i);
    }
    const size_t hash = hash_of(key);
    for (auto [at, end] = index_.equal_range(hash); at != end; ++at) {
      if (entries_[at->second].first == key) return entries_[at->second].second;
    }
    index_.emplace(hash, entries_.size());
  }
  entries_.emplace_back(std::move(key), Json());
  return entries_.back().second;
}

Json* JsonTreeBuilder::put(Json&& v) {
  if (open_.empty()) {
    root_ = std::move(v);
    return &root_;
  }
  Open& in = open_.back();
  if (in.members) {
    *member_ = std::move(v);
    return member_;
  }
  in.value->get_ref<Json::array_t&>().push_back(std::move(v));
  return &in.value->get_ref<Json::array_t&>().back();
}

bool JsonTreeBuilder::start_object(std::size_t) {
  Json* object = put(Json::object());
  open_.push_back({object, std::nullopt});
  open_.back().members.emplace(*object);
  return true;
}

bool JsonTreeBuilder::key(std::string& k) {
  member_ = &open_.back().members->at(std::move(k));
  return true;
}

bool JsonTreeBuilder::end_object() {
  open_.pop_back();
  return true;
}

bool JsonTreeBuilder::start_array(std::size_t) {
  open_.push_back({put(Json::array()), std::nullopt});
  return true;
}

bool JsonTreeBuilder::end_array() {
  open_.pop_back();
  return true;
}

}  // namespace qelo
