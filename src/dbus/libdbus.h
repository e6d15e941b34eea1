// The entry points of libdbus-1, taken from the library at run time.
//
// libdbus-1 (and libsystemd with its compression and crypto libraries
// behind it) is opened on the first use of the D-Bus layer, not at
// start-up: the protocol, file and web tools never need it, and mapping
// it costs every start. The table is filled once; a process that already
// links libdbus (the stand-in desktop) gets the same library.
//
// Usage, in the D-Bus layer only:
//   libdbus().message_iter_next(&iter);   // for dbus_message_iter_next(&iter)
#pragma once

#include <dbus/dbus.h>

#include <string>

namespace qelo::dbus {

/// Every libdbus function the D-Bus layer calls, without its "dbus_" prefix.
#define QELO_LIBDBUS_FUNCTIONS(X) \
  X(bus_get_private) \
  X(bus_get_unique_name) \
  X(bus_register) \
  X(bus_request_name) \
  X(connection_add_filter) \
  X(connection_close) \
  X(connection_dispatch) \
  X(connection_flush) \
  X(connection_get_is_connected) \
  X(connection_open_private) \
  X(connection_read_write) \
  X(connection_read_write_dispatch) \
  X(connection_remove_filter) \
  X(connection_send) \
  X(connection_send_with_reply) \
  X(connection_send_with_reply_and_block) \
  X(connection_set_exit_on_disconnect) \
  X(connection_try_register_fallback) \
  X(connection_try_register_object_path) \
  X(connection_unref) \
  X(connection_unregister_object_path) \
  X(error_free) \
  X(error_init) \
  X(error_is_set) \
  X(free) \
  X(message_get_destination) \
  X(message_get_error_name) \
  X(message_get_interface) \
  X(message_get_member) \
  X(message_get_no_reply) \
  X(message_get_path) \
  X(message_get_sender) \
  X(message_get_signature) \
  X(message_get_type) \
  X(message_iter_append_basic) \
  X(message_iter_close_container) \
  X(message_iter_get_arg_type) \
  X(message_iter_get_basic) \
  X(message_iter_get_element_type) \
  X(message_iter_get_signature) \
  X(message_iter_init) \
  X(message_iter_init_append) \
  X(message_iter_next) \
  X(message_iter_open_container) \
  X(message_iter_recurse) \
  X(message_new_error) \
  X(message_new_method_call) \
  X(message_new_method_return) \
  X(message_ref) \
  X(message_set_auto_start) \
  X(message_unref) \
  X(pending_call_block) \
  X(pending_call_steal_reply) \
  X(pending_call_unref) \
  X(signature_iter_get_signature) \
  X(signature_iter_init) \
  X(signature_iter_next) \
  X(signature_validate) \
  X(threads_init_default) \
  X(validate_bus_name) \
  X(validate_error_name) \
  X(validate_interface) \
  X(validate_member) \
  X(validate_path) \
  X(validate_utf8)

struct LibDbus {
#define QELO_LIBDBUS_FIELD(name) decltype(::dbus_##name)* name;
  QELO_LIBDBUS_FUNCTIONS(QELO_LIBDBUS_FIELD)
#undef QELO_LIBDBUS_FIELD
};

/// True when libdbus's `check` (one of its validate functions) accepts
/// `text` and `text` holds no NUL: libdbus reads C strings, so a NUL would
/// let it check less than the whole text.
inline bool accepts(dbus_bool_t (*check)(const char*, DBusError*), const std::string& text) {
  return text.find('\0') == std::string::npos && check(text.c_str(), nullptr);
}

/// The table, opening libdbus-1.so.3 on first use (thread-safe). Throws
/// ServiceCallFailed "org.freedesktop.DBus.Error.Failed: cannot load ..."
/// when the library is missing or lacks an entry point, as for a bus that
/// cannot be reached; a failed load is retried on the next call.
const LibDbus& libdbus();

}  // namespace qelo::dbus
