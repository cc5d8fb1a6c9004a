#pragma once

#include "OmbreloCore/Foundation/ApplicationInstance.h"

#include <QString>
#include <chrono>
#include <memory>

namespace ombrelo {

// One copy per user through the runtime folder: the claim is an exclusive lock on
// "ombriai.instance.lock", held for the life of the process (the kernel lets go of it when the
// process ends, however it ends), and the running copy listens on the local socket
// "ombriai.instance" beside it. A later start that cannot take the lock connects, asks for the
// window and waits for the answer. Both files live in the user's private (0700) runtime folder,
// so no other user can reach the socket.
class LocalSocketApplicationInstance final : public ApplicationInstance {
public:
    static constexpr const char* kLockFileName = "ombriai.instance.lock";
    static constexpr const char* kSocketName = "ombriai.instance";

    // `folder` defaults to the runtime root (Paths::runtimeRoot()).
    explicit LocalSocketApplicationInstance(QString folder = QString(),
                                            std::chrono::milliseconds answerTimeout = std::chrono::milliseconds(3000));
    ~LocalSocketApplicationInstance() override;

    Claim claim() override;
    void setActivationHandler(std::function<void()> handler) override;

    QString socketPath() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace ombrelo
