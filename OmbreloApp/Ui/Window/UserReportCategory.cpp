/*
 * Maps feedback categories to their wire strings and back.
 */
#include "OmbreloApp/Ui/Window/UserReportCategory.h"

#include "OmbreloCore/Foundation/EnumWire.h"

namespace ombrelo {

QString toWire(UserReportCategory category) {
    switch (category) {
    case UserReportCategory::review: return QStringLiteral("review");
    case UserReportCategory::general: return QStringLiteral("general");
    case UserReportCategory::bug: return QStringLiteral("bug");
    case UserReportCategory::quality: return QStringLiteral("quality");
    case UserReportCategory::feature: return QStringLiteral("feature");
    }
    // Reached only by a value outside the enum, which gives a null string.
    return {};
}

// The search runs over kAllUserReportCategories, so a new category belongs there and in toWire's
// switch.
std::optional<UserReportCategory> userReportCategoryFromWire(const QString& raw) { return enumFromWire(kAllUserReportCategories, raw); }

} // namespace ombrelo
