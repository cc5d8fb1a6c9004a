#pragma once

#include "OmbreloCore/Account/SecretStore.h"

namespace ombrelo {

// The desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC ...) through libsecret. Items are
// stored in the default collection under the schema "dev.ombrelo.SecretStore" with the attributes
// "service" and "account". Calls block, also while the desktop asks the user to unlock.
class LibsecretSecretStore final : public SecretStore {
public:
    static constexpr const char* kSchemaName = "dev.ombrelo.SecretStore";

    std::optional<QByteArray> read(const Item& item) override;
    void write(const Item& item, const QByteArray& secret) override;
    void remove(const Item& item) override;
};

} // namespace ombrelo
