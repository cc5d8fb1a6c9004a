#pragma once

#include "OmbreloApp/Ui/Window/ButtonView.h"
#include "OmbreloApp/Ui/Window/UserReportCategory.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace ombrelo {

class InterfaceLanguageManager;

// The feedback form as the window's state holds it.
struct UserReportForm {
    UserReportCategory category = UserReportCategory::general;
    int rating = 5;
    bool publicReviewConsent = true;
    QString publicReviewerName;
    QString subject;
    QString message;
    bool isSubmitting = false;
    std::optional<QString> submissionMessage; // English
};

struct UserReportSheetView {
    struct CategoryEntry {
        UserReportCategory category;
        QString title;
        friend bool operator==(const CategoryEntry&, const CategoryEntry&) = default;
    };
    struct Star {
        QString symbol; // "starred" up to the rating, "non-starred" above it
        QString accessibleName;
        friend bool operator==(const Star&, const Star&) = default;
    };

    QString categoryLabel;
    std::vector<CategoryEntry> categories;
    int selectedCategory = 0;
    bool inputsEnabled = true;

    bool showsRatingCard = false;
    QString ratingHeading;
    std::array<Star, 5> stars;
    QString ratingCaption; // "%lld out of 5"
    QString consentTitle;
    QString consentCaption;
    bool showsReviewerName = false;
    QString reviewerNamePlaceholder;

    bool showsSubject = false;
    QString subjectHeading;
    QString subjectPlaceholder;

    QString messageHeading;
    std::optional<QString> messagePlaceholder; // a review without text yet

    std::optional<QString> result; // in the interface language
    bool resultIsSuccess = false;

    ButtonView cancel;
    ButtonView send;

    friend bool operator==(const UserReportSheetView&, const UserReportSheetView&) = default;
};

namespace UserReportSheetPresenter {

// The Send rule: a review needs a rating of 1 to 5; other feedback a subject of 3 and details of
// 10 user-perceived characters after trimming.
bool isFormValid(const UserReportForm& form);
UserReportSheetView present(const UserReportForm& form, const InterfaceLanguageManager& language);

} // namespace UserReportSheetPresenter

} // namespace ombrelo
