#include "Platform/Secrets/LibsecretSecretStore.h"

// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <vector>

namespace ombrelo {

namespace {

const SecretSchema* schema() {
    static const SecretSchema value = {
        LibsecretSecretStore::kSchemaName,
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &value;
}

// The item's attributes as the schema names them (libsecret's builder takes them as variadic
// arguments, which its functions opened by name cannot pass on).
GHashTable* attributesOf(const QByteArray& service, const QByteArray& account) {
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup(service.constData()));
    g_hash_table_insert(attributes, g_strdup("account"), g_strdup(account.constData()));
    return attributes;
}

// Consumes the error.
[[noreturn]] void fail(GError* error) {
    const int code = error ? error->code : -1;
    const QString message = error && error->message ? QString::fromUtf8(error->message) : QString();
    if (error) g_error_free(error);
    throw SecretStoreError(code, message);
}

} // namespace

namespace {

// The items of one service and account, unlocked where the desktop lets the user unlock them
// (a prompt may show). Items still locked afterwards stay in the list, marked locked.
class Search {
public:
    explicit Search(const SecretStore::Item& item, SecretSearchFlags flags) {
        GError* error = nullptr;
        m_service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (error) fail(error);
        const QByteArray service = item.service.toUtf8();
        const QByteArray account = item.account.toUtf8();
        GHashTable* attributes = attributesOf(service, account);
        m_items = secret_service_search_sync(m_service, schema(), attributes,
                                             static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr,
                                             &error);
        g_hash_table_unref(attributes);
        if (error) {
            release();
            fail(error);
        }
    }
    ~Search() { release(); }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    std::vector<SecretItem*> items() const {
        std::vector<SecretItem*> out;
        for (GList* it = m_items; it; it = it->next) out.push_back(static_cast<SecretItem*>(it->data));
        return out;
    }

private:
    void release() {
        if (m_items) g_list_free_full(m_items, g_object_unref);
        if (m_service) g_object_unref(m_service);
        m_items = nullptr;
        m_service = nullptr;
    }
    SecretService* m_service = nullptr;
    GList* m_items = nullptr;
};

// What a locked item answers: the desktop kept it locked (no prompt, or the user declined).
[[noreturn]] void failLocked() {
    throw SecretStoreError(SECRET_ERROR_IS_LOCKED, QStringLiteral("The secret store is locked"));
}

} // namespace

std::optional<QByteArray> LibsecretSecretStore::read(const Item& item) {
    const Search search(item, SECRET_SEARCH_LOAD_SECRETS);
    const auto items = search.items();
    if (items.empty()) return std::nullopt;
    SecretItem* found = items.front();
    if (secret_item_get_locked(found)) failLocked();
    SecretValue* value = secret_item_get_secret(found);
    if (!value) {
        GError* error = nullptr;
        secret_item_load_secret_sync(found, nullptr, &error);
        if (error) fail(error);
        value = secret_item_get_secret(found);
    }
    if (!value) return QByteArray();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    QByteArray out(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return out;
}

void LibsecretSecretStore::write(const Item& item, const QByteArray& secret) {
    GError* error = nullptr;
    const QByteArray service = item.service.toUtf8();
    const QByteArray account = item.account.toUtf8();
    const QByteArray label = item.label.toUtf8();
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    GHashTable* attributes = attributesOf(service, account);
    const gboolean stored =
        secret_password_storev_binary_sync(schema(), attributes, SECRET_COLLECTION_DEFAULT, label.constData(), value, nullptr, &error);
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    if (error || !stored) fail(error);
}

void LibsecretSecretStore::remove(const Item& item) {
    const Search search(item, SECRET_SEARCH_NONE);
    bool locked = false;
    for (SecretItem* found : search.items()) {
        // A locked item cannot be deleted: it would survive and sign the user in again.
        if (secret_item_get_locked(found)) {
            locked = true;
            continue;
        }
        GError* error = nullptr;
        secret_item_delete_sync(found, nullptr, &error);
        if (error) fail(error);
    }
    if (locked) failLocked();
}

} // namespace ombrelo
