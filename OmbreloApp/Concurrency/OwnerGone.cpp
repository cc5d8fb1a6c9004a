/*
 * Classifies an exception by rethrowing it inside a local try, so only OwnerGone answers true and
 * an empty pointer answers false.
 */
#include "OmbreloApp/Concurrency/OwnerGone.h"

namespace ombrelo {

void rethrowIfOwnerGone() {
    if (isOwnerGone(std::current_exception())) throw OwnerGone{};
}

bool isOwnerGone(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const OwnerGone&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace ombrelo
