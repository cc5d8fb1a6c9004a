#pragma once

#include <exception>

namespace ombrelo {

// Thrown into a coroutine of the view model that resumes after its owner has gone; it unwinds the
// frame without touching the owner. It is deliberately no std::exception, so error handlers do not
// catch it; a catch-all around an await starts with rethrowIfOwnerGone().
struct OwnerGone final {};

// Inside a catch block: rethrows when the exception being handled is OwnerGone.
void rethrowIfOwnerGone();
bool isOwnerGone(const std::exception_ptr& error);

} // namespace ombrelo
