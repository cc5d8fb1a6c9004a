#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace ombrelo {

class DefaultsStore;
class InterfaceLanguageManager;

// The steps of the one-time guide through the outcome workflow, in order.
enum class FirstOutcomeOnboardingStage { createResult = 0, reviewEvidence = 1, finishReview = 2, publishLocally = 3, complete = 4 };

// Exactly 0 to 4.
std::optional<FirstOutcomeOnboardingStage> firstOutcomeOnboardingStageFromRaw(qint64 raw);

// Where the guide stands and whether it was dismissed, kept in the user's defaults. It only ever
// moves forward; nothing resets it. Main thread.
class FirstOutcomeOnboardingTracker final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kStageKey = "ombri.firstOutcomeOnboarding.stage";
    static constexpr const char* kDismissedKey = "ombri.firstOutcomeOnboarding.dismissed";

    explicit FirstOutcomeOnboardingTracker(std::shared_ptr<DefaultsStore> defaults, QObject* parent = nullptr);

    // The application's one tracker, on the standard defaults, made on first use.
    static FirstOutcomeOnboardingTracker& shared();

    FirstOutcomeOnboardingStage stage() const noexcept { return m_stage; }
    bool isDismissed() const noexcept { return m_isDismissed; }
    bool shouldShow() const noexcept { return !m_isDismissed && m_stage != FirstOutcomeOnboardingStage::complete; }

    // Moves to a later stage only; reaching complete also dismisses.
    void advance(FirstOutcomeOnboardingStage target);
    // The user closed the banner: hidden for good, the stage kept.
    void dismiss();

signals:
    void changed();

private:
    std::shared_ptr<DefaultsStore> m_defaults;
    FirstOutcomeOnboardingStage m_stage = FirstOutcomeOnboardingStage::createResult;
    bool m_isDismissed = false;
};

// What the banner says at a stage.
struct FirstOutcomeOnboardingBannerView {
    QString symbol;
    QString title;
    QString message;
    QString dismissAccessibleName;
};
FirstOutcomeOnboardingBannerView presentFirstOutcomeOnboardingBanner(FirstOutcomeOnboardingStage stage, const InterfaceLanguageManager& language);

} // namespace ombrelo
