#pragma once

#include <QString>
#include <array>
#include <optional>

namespace ombrelo {

// The kinds of feedback the feedback sheet sends, in the order its picker lists them.
enum class UserReportCategory { review, general, bug, quality, feature };

inline constexpr std::array<UserReportCategory, 5> kAllUserReportCategories{
    UserReportCategory::review, UserReportCategory::general, UserReportCategory::bug, UserReportCategory::quality,
    UserReportCategory::feature};

QString toWire(UserReportCategory category);
std::optional<UserReportCategory> userReportCategoryFromWire(const QString& raw);

} // namespace ombrelo
