// GIO is opened when the desktop's colour scheme is first read instead of being linked: the window's
// start then neither maps nor relocates it (and the libraries it brings) before it draws. That read runs
// on a worker beside the window's first steps.
#include "OmbreloCore/Foundation/SharedLibraryFunctions.h"

// GLib's headers use "signals" as a field name, which Qt's keyword macro would rewrite.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

// Every GIO function DesktopColorScheme.cpp calls: result type, name, parameters, arguments. (GLib's and
// GObject's own functions are linked: the window's event loop needs GLib from its start.)
#define OMBRELO_GIO_FUNCTIONS(X) \
    X(GDBusConnection*, g_bus_get_sync, (GBusType bus_type, GCancellable* cancellable, GError** error), (bus_type, cancellable, error)) \
    X(GVariant*, g_dbus_connection_call_sync, (GDBusConnection* connection, const gchar* bus_name, const gchar* object_path, const gchar* interface_name, const gchar* method_name, GVariant* parameters, const GVariantType* reply_type, GDBusCallFlags flags, gint timeout_msec, GCancellable* cancellable, GError** error), (connection, bus_name, object_path, interface_name, method_name, parameters, reply_type, flags, timeout_msec, cancellable, error)) \
    X(gint, g_settings_get_enum, (GSettings* settings, const gchar* key), (settings, key)) \
    X(GSettings*, g_settings_new_full, (GSettingsSchema* schema, GSettingsBackend* backend, const gchar* path), (schema, backend, path)) \
    X(gboolean, g_settings_schema_has_key, (GSettingsSchema* schema, const gchar* name), (schema, name)) \
    X(GSettingsSchemaSource*, g_settings_schema_source_get_default, (), ()) \
    X(GSettingsSchema*, g_settings_schema_source_lookup, (GSettingsSchemaSource* source, const gchar* schema_id, gboolean recursive), (source, schema_id, recursive)) \
    X(void, g_settings_schema_unref, (GSettingsSchema* schema), (schema))

OMBRELO_FORWARD_TO_SHARED_LIBRARY(Gio, "libgio-2.0.so.0", OMBRELO_GIO_FUNCTIONS)
#undef OMBRELO_GIO_FUNCTIONS
