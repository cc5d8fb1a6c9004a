#pragma once

#include <cstdint>

namespace ombrelo::test {

// Counts the allocations made on the current thread while a scope is open: operator new, and under
// the address sanitizer (the Debug build) malloc as well, which Qt's containers use.
class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    uint64_t count() const;

private:
    uint64_t m_start;
};

} // namespace ombrelo::test
