/*
 * Two dialogs preview binarising the working picture, each doing the work on a BackgroundJob that
 * writes its worked_ member and picking the result up when the job finishes. ThresholdGallery
 * works out every automatic method's threshold and a small binarised picture in one job, then
 * fills its checkable buttons; choosing one emits previewed and enables OK. LocalThresholdDialog
 * reruns a local threshold on each change of method, window or k, folding changes made during a
 * run into one later run with the latest values. Both destructors wait for the job before the
 * members it writes go away.
 */
#include "threshold_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/step.h"
#include "image/cimg.h"
#include "ops/binary.h"

namespace vistrel {

namespace {

// Five across: all thirteen in three rows.
constexpr int kMostAcross = 5;
// Around a picture in its button, and between buttons.
constexpr int kChoiceMargin = 16;

// The blue bytes of the picture, sampled to fit the small pictures (a small
// picture grows, its pixels as squares).
QImage smallBlue(const Bitmap& bitmap, QSize room) {
    // The scale fits the whole bitmap into room keeping its shape: 1000 x 500 into 240 x 180 gives
    // min(0.24, 0.36) = 0.24 and a 240 x 120 picture; 100 x 50 gives 2.4, so each source pixel
    // repeats over about 2.4 output pixels.
    const double scale = std::min(double(room.width()) / std::max(1u, bitmap.width()),
                                  double(room.height()) / std::max(1u, bitmap.height()));
    const int w = std::max(1, int(bitmap.width() * scale));
    const int h = std::max(1, int(bitmap.height() * scale));
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        // Nearest-neighbour sampling: output row y maps back to source row y / scale, held to the
        // last row so rounding cannot pass it; columns likewise, times 3 for three bytes a pixel,
        // reading the blue byte.
        const std::uint8_t* row =
            bitmap.row(std::min(bitmap.height() - 1, std::uint32_t(y / scale)));
        uchar* line = out.scanLine(y);
        for (int x = 0; x < w; ++x)
            line[x] = row[3 * std::min<std::size_t>(bitmap.width() - 1, std::size_t(x / scale))];
    }
    return out;
}

// Takes the small picture by value and rewrites its own copy, each level becoming kWhite or kBlack
// by binary::turnsWhite, so one blue picture serves every method.
QImage binarised(QImage blue, std::int32_t threshold) {
    for (int y = 0; y < blue.height(); ++y) {
        uchar* line = blue.scanLine(y);
        for (int x = 0; x < blue.width(); ++x)
            line[x] = binary::turnsWhite(line[x], threshold) ? binary::kWhite : binary::kBlack;
    }
    return blue;
}

// Colour means at least one pixel whose three bytes differ; a grey picture is read to its end, a
// colour one stops at the first such pixel.
bool isColour(const Bitmap& bitmap) {
    for (std::uint32_t y = 0; y < bitmap.height(); ++y) {
        const std::uint8_t* row = bitmap.row(y);
        for (std::size_t x = 0; x < bitmap.width(); ++x) {
            const std::uint8_t* p = row + 3 * x;
            if (p[0] != p[1] || p[1] != p[2])
                return true;
        }
    }
    return false;
}

// The level counts are taken once from the blue bytes and handed to every method; a method with no
// threshold shows the blue picture unbinarised.
ThresholdGallery::Result galleryOf(const Picture& picture, QSize room) {
    ThresholdGallery::Result result;
    result.colour = isColour(*picture);
    Cimg store;
    store.setPixels(picture);
    const LevelCounts counts = blueLevelCounts(store);
    const QImage blue = smallBlue(*picture, room);
    for (std::size_t i = 0; i < kThresholdMethods.size(); ++i) {
        result.thresholds[i] = autoThreshold(kThresholdMethods[i], counts);
        result.previews[i] = result.thresholds[i] ? binarised(blue, *result.thresholds[i]) : blue;
    }
    return result;
}

// The position of method in kThresholdMethods, which is also its index in choices_ and in the
// Result arrays.
std::size_t indexOf(ThresholdMethod method) {
    return static_cast<std::size_t>(
        std::find(kThresholdMethods.begin(), kThresholdMethods.end(), method) -
        kThresholdMethods.begin());
}

// Enter on a value the box does not take leaves it there to be mended,
// where the box would put its last value back and pass the key on to OK.
template <typename Box> class KeepsTyped : public Box {
public:
    using Box::Box;

protected:
    // hasAcceptableInput() follows validate(), so for OddSpinBox an even window also keeps Enter
    // from reaching OK.
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            !this->hasAcceptableInput()) {
            event->accept();
            return;
        }
        Box::keyPressEvent(event);
    }
};

// A window has a centre pixel: an even one typed is no value yet, as one
// out of range is not, so the box never holds it.
class OddSpinBox : public KeepsTyped<QSpinBox> {
public:
    using KeepsTyped::KeepsTyped;

protected:
    QValidator::State validate(QString& text, int& pos) const override {
        const QValidator::State state = QSpinBox::validate(text, pos);
        // Intermediate lets an even text such as 8 stay in the box while typed, but the box takes
        // no value from it and hasAcceptableInput() is false, so checkTyped() shows why.
        return state == QValidator::Acceptable && valueFromText(text) % 2 == 0
                   ? QValidator::Intermediate
                   : state;
    }
};

} // namespace

ThresholdGallery::ThresholdGallery(Picture picture, QWidget* parent, const QRect& available)
    : QDialog(parent), available_(available), preview_(previewSize(available.size())),
      scroll_(new QScrollArea), sheet_(new QWidget),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel)),
      colourNote_(new QLabel(tr("カラーの画像です。どの方法も青の値で二値化します。"
                                "明るさで分けるには、先に明度画像作成をしてください。"))) {
    setWindowTitle(tr("自動しきい値"));
    setSizeGripEnabled(true);
    for (std::size_t i = 0; i < kThresholdMethods.size(); ++i) {
        auto* choice = new QToolButton;
        choice->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        choice->setIconSize(preview_);
        choice->setCheckable(true);
        choice->setAutoExclusive(true);
        choice->setAutoRaise(true);
        // Buttons stay disabled and read as computing until showResults() gives them a threshold.
        choice->setEnabled(false);
        // The room of a picture and two lines from the start: the dialog
        // takes its size before the pictures are there.
        choice->setMinimumSize(preview_.width() + kChoiceMargin,
                               preview_.height() + 2 * choice->fontMetrics().height() +
                                   kChoiceMargin);
        choice->setText(methodName(kThresholdMethods[i]) + u'\n' + tr("計算中..."));
        if (kThresholdMethods[i] == ThresholdMethod::OtsuFull)
            choice->setToolTip(tr("256 段階の画素数すべてから大津の方法でしきい値を求めます。"
                                  "判別分析法は明度変換で描いたヒストグラムの棒から求めるので、"
                                  "しきい値が違うことがあります。"));
        // The dialog watches each button's events so that eventFilter() can turn a double-click
        // into choose and accept.
        choice->installEventFilter(this);
        // i is captured by value, so each button chooses its own method.
        connect(choice, &QToolButton::clicked, this, [this, i] { choose(kThresholdMethods[i]); });
        choices_[i] = choice;
    }
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(sheet_);
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("しきい値の決め方を選んでください")));
    colourNote_->setWordWrap(true);
    colourNote_->hide();
    layout->addWidget(colourNote_);
    layout->addWidget(scroll_, 1);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(&job_, &BackgroundJob::finished, this, &ThresholdGallery::showResults);
    // Columns and dialog size are set before the job starts, from the minimum sizes already given
    // to the buttons.
    fitAcross(available.width());
    // Short of memory, the methods are offered with no answer.
    if (picture) {
        // Without a picture no job starts and every button stays disabled; with one, the picture
        // and the preview size are copied into the lambda, so the worker needs neither from the
        // dialog's members while it runs.
        job_.start([this, picture, room = preview_] {
            try {
                worked_ = galleryOf(picture, room);
            } catch (const std::bad_alloc&) {
                // An empty Result has no thresholds, so showResults() leaves every button disabled
                // and marked as having none.
                worked_ = Result();
            }
        });
    }
}

// Three rows of pictures with their lines, and five across, take no more
// than about two thirds of the screen: on a full HD screen 240 x 180, never
// smaller than the 160 x 120 of a small one, where the pictures scroll.
QSize ThresholdGallery::previewSize(const QSize& available) {
    // On 1920 x 1040: 1920 / 8 = 240 and 1040 / 5 * 4 / 3 = 277 give 240, height 180; on 1280 x
    // 680: 160 and 181 give 160, height 120, all in integer division.
    const int width =
        std::clamp(std::min(available.width() / 8, available.height() / 5 * 4 / 3), 160, 240);
    return {width, width * 3 / 4};
}

void ThresholdGallery::fitAcross(int width) {
    QScrollArea* scroll = scroll_;
    const int spacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    const QMargins margins = layout()->contentsMargins();
    // What the dialog adds around the pictures: its margins, the scroll
    // area's frame and a scroll bar down the side.
    const int around = margins.left() + margins.right() + 2 * scroll->frameWidth() +
                       scroll->verticalScrollBar()->sizeHint().width() + 2 * spacing;
    // A column needs one button's minimum width plus spacing: with 256 for a 240 picture and a
    // spacing of 6, a width of 1400 less 60 around gives 1340 / 262 = 5 columns.
    const int cell = choices_[0]->minimumWidth() + spacing;
    const int across = std::clamp((width - around) / cell, 1, kMostAcross);
    // The grid is rebuilt only when the count changes; deleting the old layout leaves the buttons
    // on sheet_, and the new grid places them row by row, columns_ to a row.
    if (across != columns_) {
        columns_ = across;
        delete grid_;
        grid_ = new QGridLayout(sheet_);
        for (std::size_t i = 0; i < choices_.size(); ++i)
            grid_->addWidget(choices_[i], int(i) / columns_, int(i) % columns_);
    }
    // Sized to show every picture, then held to the screen; any smaller,
    // down to one picture, by the user's hand.
    const QSize sheet = sheet_->sizeHint();
    // First the scroll area's minimum is the whole sheet plus frame and scroll bar, so the
    // sizeHint() read next is the size that shows every picture.
    scroll->setMinimumSize(
        sheet + QSize(2 * scroll->frameWidth() + scroll->verticalScrollBar()->sizeHint().width(),
                      2 * scroll->frameWidth()));
    const QSize whole = sizeHint();
    // Then the minimum drops to one button plus what lies around it, so the user can shrink the
    // dialog to a single picture while the size just read is kept for resize().
    scroll->setMinimumSize(
        choices_[0]->minimumSize() +
        QSize(around - margins.left() - margins.right(), 2 * scroll->frameWidth()));
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // The dialog starts at the size that shows every picture, held within the available area less
    // a title bar's height.
    resize(whole.boundedTo(available_.size() - QSize(0, titleBar)));
}

QAbstractButton* ThresholdGallery::choiceOf(ThresholdMethod method) const {
    return choices_[indexOf(method)];
}

// A double-click on a picture chooses it and accepts the dialog at once.
bool ThresholdGallery::eventFilter(QObject* watched, QEvent* event) {
    // Only left double-clicks on a choice button are taken; choose() leaves chosen_ as it was for
    // a method without a threshold, so such a double-click accepts nothing, yet it is still
    // consumed.
    if (event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const auto at = std::find(choices_.begin(), choices_.end(), watched);
        if (at != choices_.end()) {
            const ThresholdMethod method = kThresholdMethods[std::size_t(at - choices_.begin())];
            choose(method);
            if (chosen_ == method)
                accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

ThresholdGallery::~ThresholdGallery() {
    // Waits for the worker, which writes worked_, before the dialog's members are destroyed.
    job_.wait();
}

std::optional<std::int32_t> ThresholdGallery::thresholdOf(ThresholdMethod method) const {
    // Until showResults() has run, every method reads as having no threshold, so choose() does
    // nothing.
    return ready_ ? result_.thresholds[indexOf(method)] : std::nullopt;
}

void ThresholdGallery::showResults() {
    // worked_ is taken only now that the job has finished writing it.
    result_ = std::move(worked_);
    ready_ = true;
    colourNote_->setVisible(result_.colour);
    for (std::size_t i = 0; i < kThresholdMethods.size(); ++i) {
        const std::optional<std::int32_t>& t = result_.thresholds[i];
        choices_[i]->setIcon(QIcon(QPixmap::fromImage(result_.previews[i])));
        choices_[i]->setText(methodName(kThresholdMethods[i]) + u'\n' +
                             (t ? tr("しきい値 %1").arg(*t) : tr("しきい値なし")));
        // Buttons of methods without a threshold stay disabled, so they cannot be clicked into
        // choose().
        choices_[i]->setEnabled(t.has_value());
    }
    emit resultsReady();
}

void ThresholdGallery::choose(ThresholdMethod method) {
    const std::optional<std::int32_t> t = thresholdOf(method);
    if (!t)
        return;
    chosen_ = method;
    // setChecked on an auto-exclusive button unchecks whichever was checked before.
    choices_[indexOf(method)]->setChecked(true);
    // OK stays enabled from the first choice on, since any later choice is again a method with a
    // threshold.
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(true);
    emit previewed(t);
}

LocalThresholdDialog::LocalThresholdDialog(Picture picture, QWidget* parent)
    : QDialog(parent), picture_(std::move(picture)), method_(new QComboBox),
      window_(new OddSpinBox), k_(new KeepsTyped<QDoubleSpinBox>), note_(new QLabel) {
    setWindowTitle(tr("局所しきい値"));
    method_->addItem(methodName(LocalMethod::Sauvola));
    method_->addItem(methodName(LocalMethod::Niblack));
    window_->setRange(kMinLocalWindow, kMaxLocalWindow);
    window_->setSingleStep(2);
    k_->setRange(kMinLocalK, kMaxLocalK);
    k_->setDecimals(2);
    k_->setSingleStep(0.05);
    // setParams runs before any change signal is connected, so the defaults start no run; the
    // single changed() at the end starts the first preview.
    setParams(LocalThreshold{});
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    note_->hide();
    auto* form = new QFormLayout;
    form->addRow(tr("方法(&M)"), method_);
    form->addRow(tr("窓の大きさ(&W)"), window_);
    form->addRow(tr("k(&K)"), k_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(method_, &QComboBox::currentIndexChanged, this, &LocalThresholdDialog::changed);
    connect(window_, &QSpinBox::valueChanged, this, &LocalThresholdDialog::changed);
    connect(k_, &QDoubleSpinBox::valueChanged, this, &LocalThresholdDialog::changed);
    // The boxes say nothing of a text they do not take: their editors do.
    for (const QAbstractSpinBox* box :
         {static_cast<QAbstractSpinBox*>(window_), static_cast<QAbstractSpinBox*>(k_)})
        connect(box->findChild<QLineEdit*>(), &QLineEdit::textChanged, this,
                &LocalThresholdDialog::checkTyped);
    // On each finish, a non-null preview becomes shown_ and the old shown_ becomes spare_ for the
    // next start(); a run that gave nothing leaves both. A pending change then starts one run with
    // the current params(), so any number of changes during a run bring just one more run.
    connect(&job_, &BackgroundJob::finished, this, [this] {
        running_ = false;
        // std::exchange also leaves worked_ null for the next run.
        const Picture preview = std::exchange(worked_, nullptr);
        if (preview) {
            // The preview shown before is shown no more: its memory can
            // take the next one.
            spare_ = std::exchange(shown_, preview);
            emit previewed(preview);
        }
        if (pending_) {
            pending_ = false;
            start();
        }
    });
    changed();
}

LocalThresholdDialog::~LocalThresholdDialog() {
    job_.wait();
}

LocalThreshold LocalThresholdDialog::params() const {
    // Index 0 is Sauvola because it was added to the combo box first.
    return {method_->currentIndex() == 0 ? LocalMethod::Sauvola : LocalMethod::Niblack,
            window_->value(), k_->value()};
}

void LocalThresholdDialog::setParams(const LocalThreshold& params) {
    method_->setCurrentIndex(params.method == LocalMethod::Sauvola ? 0 : 1);
    window_->setValue(params.window);
    k_->setValue(params.k);
}

void LocalThresholdDialog::checkTyped() {
    QString why;
    // The window is checked before k, so only one reason shows at a time; with both acceptable the
    // note hides and OK is enabled.
    if (!window_->hasAcceptableInput())
        why = tr("窓は %1 から %2 の奇数です").arg(kMinLocalWindow).arg(kMaxLocalWindow);
    else if (!k_->hasAcceptableInput())
        why = tr("k は %1 から %2 の数です").arg(kMinLocalK).arg(kMaxLocalK);
    note_->setText(why);
    note_->setVisible(!why.isEmpty());
    ok_->setEnabled(why.isEmpty());
}

void LocalThresholdDialog::changed() {
    // While a run is going, a change only marks pending_ and the finished handler starts the next
    // run.
    if (running_)
        pending_ = true;
    else
        start();
}

void LocalThresholdDialog::start() {
    // With no picture nothing runs and running_ stays false, so idle() stays true.
    if (!picture_)
        return;
    running_ = true;
    job_.start(
        [this, picture = picture_, params = params(), spare = std::exchange(spare_, nullptr)] {
            Cimg store;
            store.setPixels(picture);
            store.offerSpare(spare);
            try {
                // On bad_alloc worked_ is left null, which the finished handler takes as no
                // preview.
                localThreshold(store, params);
                worked_ = store.sharedBitmap();
            } catch (const std::bad_alloc&) {
                worked_ = nullptr;
            }
        });
}

} // namespace vistrel
