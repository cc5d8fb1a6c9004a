#pragma once

#include "cleanup/CleanupContext.h"

namespace ombrelo::cleanup {

// Starts a tool with posix_spawn (an argument list, never a shell) and waits for it. Standard
// input and error are the daemon's; standard output too unless it is captured. A tool still
// running after `limit` is killed and counts as failed (-ETIMEDOUT).
class SpawnToolRunner final : public ToolRunner {
public:
    explicit SpawnToolRunner(std::chrono::milliseconds limit) : m_limit(limit) {}
    int run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            std::string* output = nullptr) override;

    static constexpr size_t kMaxOutput = 1 << 20;

private:
    std::chrono::milliseconds m_limit;
};

} // namespace ombrelo::cleanup
