#pragma once

#include "OmbreloCore/Foundation/AppError.h"

namespace ombrelo {

// Bad input to a translation call, or an answer that cannot serve as a translation.
class TranslationError : public AppError {
public:
    enum class Case { emptyInput, invalidResponse, noTranslatedText };
    explicit TranslationError(Case kase);
    Case kind() const noexcept { return m_case; }
    friend bool operator==(const TranslationError& a, const TranslationError& b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

} // namespace ombrelo
