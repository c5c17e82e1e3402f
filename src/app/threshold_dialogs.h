#pragma once

#include <array>
#include <optional>

#include <QDialog>
#include <QImage>

#include "background_job.h"
#include "commands/picture.h"
#include "ops/auto_threshold.h"
#include "ops/local_threshold.h"

class QAbstractButton;
class QComboBox;
class QDialogButtonBox;
class QGridLayout;
class QScrollArea;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QToolButton;
class QSpinBox;

namespace vistrel {

// 画像加工 > 二値化 > 自動しきい値: the working image binarised by every
// automatic method at once, as small pictures with each method's name and
// threshold, worked out away from the interface thread. Choosing one
// previews it; a double-click chooses it and accepts the dialog. The caller
// applies the chosen method once the dialog is accepted. Every method reads
// the blue bytes, which a note says when the picture is in colour.
//
// The pictures are larger on a larger screen, and the dialog takes no more
// than the available area of the screen: the pictures scroll within it.
class ThresholdGallery : public QDialog {
    Q_OBJECT
public:
    ThresholdGallery(Picture picture, QWidget* parent, const QRect& available);
    ~ThresholdGallery() override;

    // The room of one small picture on a screen with this available area.
    static QSize previewSize(const QSize& available);
    QSize previewSize() const noexcept { return preview_; }
    // Lays the pictures out in as many columns as fit across that width,
    // five at most and one at least, and sizes the dialog to show them all
    // if the available area has room.
    void fitAcross(int width);
    int columns() const noexcept { return columns_; }
    QAbstractButton* choiceOf(ThresholdMethod method) const;

    // Every method's threshold, once worked out; none where a method has no
    // answer for the picture.
    struct Result {
        std::array<std::optional<std::int32_t>, kThresholdMethods.size()> thresholds;
        std::array<QImage, kThresholdMethods.size()> previews;
        bool colour = false; // some pixel's red, green and blue differ
    };
    bool ready() const noexcept { return ready_; }
    std::optional<std::int32_t> thresholdOf(ThresholdMethod method) const;
    // Chooses a method as a click on its picture does.
    void choose(ThresholdMethod method);
    std::optional<ThresholdMethod> chosen() const noexcept { return chosen_; }

signals:
    // The chosen method's threshold, for the view to preview; none when
    // nothing is chosen.
    void previewed(std::optional<std::int32_t> threshold);
    // The thresholds and pictures are there.
    void resultsReady();

private:
    void showResults();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QRect available_;
    QSize preview_;
    int columns_ = 0;
    std::array<QToolButton*, kThresholdMethods.size()> choices_{};
    QScrollArea* scroll_;
    QWidget* sheet_; // the pictures, in the scroll area
    QGridLayout* grid_ = nullptr;
    QDialogButtonBox* buttons_;
    QLabel* colourNote_;
    BackgroundJob job_;
    Result worked_; // by job_, until it has finished
    Result result_;
    bool ready_ = false;
    std::optional<ThresholdMethod> chosen_;
};

// 画像加工 > 二値化 > 局所しきい値: Sauvola's or Niblack's method with a
// window and k, the working image binarised with them shown live in the
// view as they change, worked out away from the interface thread. It takes
// the values the command line takes and no others: while a typed window or
// k is not one of them, a note says why and OK waits.
class LocalThresholdDialog : public QDialog {
    Q_OBJECT
public:
    LocalThresholdDialog(Picture picture, QWidget* parent);
    ~LocalThresholdDialog() override;

    LocalThreshold params() const;
    void setParams(const LocalThreshold& params);
    // No preview is being worked out or waits to be.
    bool idle() const noexcept { return !running_ && !pending_; }

signals:
    // The picture binarised with the current parameters.
    void previewed(Picture preview);

private:
    void changed();
    void start();
    void checkTyped();

    Picture picture_;
    QComboBox* method_;
    QSpinBox* window_;
    QDoubleSpinBox* k_;
    QLabel* note_;
    QPushButton* ok_;
    BackgroundJob job_;
    Picture worked_; // by job_, until it has finished
    // Views hold pictures weakly: the dialog holds the preview shown, and
    // the one shown before as memory for the next.
    Picture shown_;
    Picture spare_;
    bool running_ = false;
    bool pending_ = false;
};

} // namespace vistrel
