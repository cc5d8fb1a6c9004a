// libsecret (and GIO, which it brings) is opened when the login token is first read or written instead
// of being linked: the window's start then neither maps nor relocates them before it draws. The token's
// first read runs on a worker beside the window's first steps.
#include "OmbreloCore/Foundation/SharedLibraryFunctions.h"

// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

// Every libsecret function LibsecretSecretStore calls: result type, name, parameters, arguments.
#define OMBRELO_LIBSECRET_FUNCTIONS(X) \
    X(gboolean, secret_item_delete_sync, (SecretItem* self, GCancellable* cancellable, GError** error), (self, cancellable, error)) \
    X(gboolean, secret_item_get_locked, (SecretItem* self), (self)) \
    X(SecretValue*, secret_item_get_secret, (SecretItem* self), (self)) \
    X(gboolean, secret_item_load_secret_sync, (SecretItem* self, GCancellable* cancellable, GError** error), (self, cancellable, error)) \
    X(gboolean, secret_password_storev_binary_sync, (const SecretSchema* schema, GHashTable* attributes, const gchar* collection, const gchar* label, SecretValue* value, GCancellable* cancellable, GError** error), (schema, attributes, collection, label, value, cancellable, error)) \
    X(SecretService*, secret_service_get_sync, (SecretServiceFlags flags, GCancellable* cancellable, GError** error), (flags, cancellable, error)) \
    X(GList*, secret_service_search_sync, (SecretService* service, const SecretSchema* schema, GHashTable* attributes, SecretSearchFlags flags, GCancellable* cancellable, GError** error), (service, schema, attributes, flags, cancellable, error)) \
    X(const gchar*, secret_value_get, (SecretValue* value, gsize* length), (value, length)) \
    X(SecretValue*, secret_value_new, (const gchar* secret, gssize length, const gchar* content_type), (secret, length, content_type)) \
    X(void, secret_value_unref, (gpointer value), (value))

OMBRELO_FORWARD_TO_SHARED_LIBRARY(Libsecret, "libsecret-1.so.0", OMBRELO_LIBSECRET_FUNCTIONS)
#undef OMBRELO_LIBSECRET_FUNCTIONS
