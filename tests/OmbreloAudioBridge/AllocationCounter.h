#pragma once

#include <cstdint>

namespace ombrelo::test {

// Counts operator new calls made on the current thread while a scope is open.
class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    uint64_t count() const;

private:
    uint64_t m_start;
};

} // namespace ombrelo::test
