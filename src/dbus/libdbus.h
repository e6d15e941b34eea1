// The entry points of libdbus-1, taken from the library at run time.
//
// libdbus-1 (and libsystemd with its compression and crypto libraries
// behind it) is opened on the first use of the D-Bus layer, not at
// start-up: the protocol, file and web tools never need it, and mapping
// it costs every start. The table is filled once (platform/
// dynamic_library.h); a process that already links libdbus (the stand-in
// desktop) gets the same library.
//
// Usage, in the D-Bus layer only:
//   libdbus().message_iter_next(&iter);   // for dbus_message_iter_next(&iter)
#pragma once

#include <dbus/dbus.h>

#include <string>

#include "platform/dynamic_library.h"

namespace qelo::dbus {

/// Every libdbus function the D-Bus layer calls: the field is its name
/// without the "dbus_" prefix.
#define QELO_LIBDBUS_FUNCTIONS(X)                                                    \
  X(bus_get_private, dbus_bus_get_private)                                           \
  X(bus_get_unique_name, dbus_bus_get_unique_name)                                   \
  X(bus_register, dbus_bus_register)                                                 \
  X(bus_request_name, dbus_bus_request_name)                                         \
  X(connection_add_filter, dbus_connection_add_filter)                               \
  X(connection_close, dbus_connection_close)                                         \
  X(connection_dispatch, dbus_connection_dispatch)                                   \
  X(connection_flush, dbus_connection_flush)                                         \
  X(connection_get_is_connected, dbus_connection_get_is_connected)                   \
  X(connection_get_unix_fd, dbus_connection_get_unix_fd)                             \
  X(connection_open_private, dbus_connection_open_private)                           \
  X(connection_read_write, dbus_connection_read_write)                               \
  X(connection_read_write_dispatch, dbus_connection_read_write_dispatch)             \
  X(connection_remove_filter, dbus_connection_remove_filter)                         \
  X(connection_send, dbus_connection_send)                                           \
  X(connection_send_with_reply, dbus_connection_send_with_reply)                     \
  X(connection_send_with_reply_and_block, dbus_connection_send_with_reply_and_block) \
  X(connection_set_exit_on_disconnect, dbus_connection_set_exit_on_disconnect)       \
  X(connection_set_max_message_size, dbus_connection_set_max_message_size)           \
  X(connection_set_max_received_size, dbus_connection_set_max_received_size)         \
  X(connection_try_register_fallback, dbus_connection_try_register_fallback)         \
  X(connection_try_register_object_path, dbus_connection_try_register_object_path)   \
  X(connection_unref, dbus_connection_unref)                                         \
  X(connection_unregister_object_path, dbus_connection_unregister_object_path)       \
  X(error_free, dbus_error_free)                                                     \
  X(error_init, dbus_error_init)                                                     \
  X(error_is_set, dbus_error_is_set)                                                 \
  X(free, dbus_free)                                                                 \
  X(message_get_destination, dbus_message_get_destination)                           \
  X(message_get_error_name, dbus_message_get_error_name)                             \
  X(message_get_interface, dbus_message_get_interface)                               \
  X(message_get_member, dbus_message_get_member)                                     \
  X(message_get_no_reply, dbus_message_get_no_reply)                                 \
  X(message_get_path, dbus_message_get_path)                                         \
  X(message_get_sender, dbus_message_get_sender)                                     \
  X(message_get_signature, dbus_message_get_signature)                               \
  X(message_get_type, dbus_message_get_type)                                         \
  X(message_iter_append_basic, dbus_message_iter_append_basic)                       \
  X(message_iter_close_container, dbus_message_iter_close_container)                 \
  X(message_iter_get_arg_type, dbus_message_iter_get_arg_type)                       \
  X(message_iter_get_basic, dbus_message_iter_get_basic)                             \
  X(message_iter_get_element_type, dbus_message_iter_get_element_type)               \
  X(message_iter_get_signature, dbus_message_iter_get_signature)                     \
  X(message_iter_init, dbus_message_iter_init)                                       \
  X(message_iter_init_append, dbus_message_iter_init_append)                         \
  X(message_iter_next, dbus_message_iter_next)                                       \
  X(message_iter_open_container, dbus_message_iter_open_container)                   \
  X(message_iter_recurse, dbus_message_iter_recurse)                                 \
  X(message_new_error, dbus_message_new_error)                                       \
  X(message_new_method_call, dbus_message_new_method_call)                           \
  X(message_new_method_return, dbus_message_new_method_return)                       \
  X(message_new_signal, dbus_message_new_signal)                                     \
  X(message_ref, dbus_message_ref)                                                   \
  X(message_set_auto_start, dbus_message_set_auto_start)                             \
  X(message_unref, dbus_message_unref)                                               \
  X(pending_call_cancel, dbus_pending_call_cancel)                                   \
  X(pending_call_get_completed, dbus_pending_call_get_completed)                     \
  X(pending_call_steal_reply, dbus_pending_call_steal_reply)                         \
  X(pending_call_unref, dbus_pending_call_unref)                                     \
  X(signature_iter_get_signature, dbus_signature_iter_get_signature)                 \
  X(signature_iter_init, dbus_signature_iter_init)                                   \
  X(signature_iter_next, dbus_signature_iter_next)                                   \
  X(signature_validate, dbus_signature_validate)                                     \
  X(threads_init_default, dbus_threads_init_default)                                 \
  X(validate_bus_name, dbus_validate_bus_name)                                       \
  X(validate_error_name, dbus_validate_error_name)                                   \
  X(validate_interface, dbus_validate_interface)                                     \
  X(validate_member, dbus_validate_member)                                           \
  X(validate_path, dbus_validate_path)                                               \
  X(validate_utf8, dbus_validate_utf8)

struct LibDbus {
  QELO_LIBRARY_TABLE(QELO_LIBDBUS_FUNCTIONS)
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
/// cannot be reached. Only a loaded table is kept, so a failed load is
/// tried again on the next call.
const LibDbus& libdbus();

}  // namespace qelo::dbus
