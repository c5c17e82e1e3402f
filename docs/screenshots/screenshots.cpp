// Drives the window as a user would, on whatever platform Qt was given
// (offscreen in scripts/screenshots), and saves what it shows:
//   vistrel_screenshots FOLDER   writes FOLDER/window.png, FOLDER/thinning-zoom.png
//                                the English window, FOLDER/window-en.png, and
//                                the figures measured, FOLDER/analysis.png, and
//                                the skeletons of pen strokes, FOLDER/skeleton.png
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <random>
#include <stdexcept>

#include <QAbstractItemModel>
#include <QDeadlineTimer>
#include <QDockWidget>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>

#include "app/application.h"
#include "app/image_view.h"
#include "app/main_window.h"
#include "app/platform.h"
#include "app/results_panel.h"
#include "commands/language.h"

namespace {

// Answers each file dialog with the next queued path; messages are printed,
// since a screenshot run has nobody to read them.
class QueuedAnswers : public vistrel::Prompter {
public:
    QueuedAnswers() { Prompter::install(this); }
    ~QueuedAnswers() override { Prompter::install(nullptr); }

    QStringList chooseFiles(QWidget*, const vistrel::FileRequest&) override {
        if (paths.isEmpty())
            return {};
        return {paths.takeFirst()};
    }
    void showMessage(QWidget*, vistrel::MessageKind, const QString& title,
                     const QString& text) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    }
    // Each of the window's dialogs is accepted as it opens.
    bool runDialog(QWidget*, QDialog&) override { return true; }

    QStringList paths;
};

// Hills and a tree against an evening sky, with a little grain: the kind of
// picture whose gray levels fall into two clear groups.
QImage landscape(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto w = [width](double f) { return f * width; };
    const auto h = [height](double f) { return f * height; };

    QLinearGradient sky(0, 0, 0, h(0.7));
    sky.setColorAt(0, QColor(0x5b, 0x93, 0xd6));
    sky.setColorAt(0.7, QColor(0xa9, 0xc4, 0xe4));
    sky.setColorAt(1, QColor(0xf3, 0xc9, 0x8b));
    painter.fillRect(image.rect(), sky);

    QRadialGradient sun(w(0.72), h(0.3), h(0.1));
    sun.setColorAt(0, QColor(0xff, 0xf4, 0xc8));
    sun.setColorAt(1, QColor(0xff, 0xd0, 0x6a));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sun);
    painter.drawEllipse(QPointF(w(0.72), h(0.3)), h(0.1), h(0.1));

    QPainterPath mountains(QPointF(0, h(0.62)));
    mountains.lineTo(w(0.18), h(0.44));
    mountains.lineTo(w(0.3), h(0.52));
    mountains.lineTo(w(0.46), h(0.38));
    mountains.lineTo(w(0.62), h(0.55));
    mountains.lineTo(w(0.8), h(0.47));
    mountains.lineTo(w(1), h(0.58));
    mountains.lineTo(w(1), h(1));
    mountains.lineTo(0, h(1));
    painter.setBrush(QColor(0x2c, 0x33, 0x49));
    painter.drawPath(mountains);

    QPainterPath hills(QPointF(0, h(0.78)));
    hills.cubicTo(w(0.25), h(0.62), w(0.5), h(0.7), w(0.65), h(0.76));
    hills.cubicTo(w(0.8), h(0.82), w(0.9), h(0.7), w(1), h(0.68));
    hills.lineTo(w(1), h(1));
    hills.lineTo(0, h(1));
    QLinearGradient grass(0, h(0.62), 0, h(1));
    grass.setColorAt(0, QColor(0x2a, 0x4a, 0x20));
    grass.setColorAt(1, QColor(0x22, 0x3d, 0x1e));
    painter.setBrush(grass);
    painter.drawPath(hills);

    painter.setBrush(QColor(0x3a, 0x2a, 0x1c));
    painter.drawRect(QRectF(w(0.215), h(0.5), w(0.02), h(0.2)));
    painter.setBrush(QColor(0x1f, 0x3b, 0x1a));
    painter.drawEllipse(QPointF(w(0.225), h(0.42)), w(0.07), h(0.12));
    painter.drawEllipse(QPointF(w(0.19), h(0.5)), w(0.05), h(0.07));
    painter.drawEllipse(QPointF(w(0.26), h(0.49)), w(0.05), h(0.08));
    painter.end();

    std::mt19937 random(12);
    std::normal_distribution<double> grain(0, 2);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int d = static_cast<int>(std::lround(grain(random)));
            const auto clamp = [d](int c) { return std::clamp(c + d, 0, 255); };
            row[x] = qRgb(clamp(qRed(row[x])), clamp(qGreen(row[x])), clamp(qBlue(row[x])));
        }
    }
    return image;
}

// Coins and washers of a few sizes scattered on a light table, some
// touching: figures to measure once binarised.
QImage coins(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xe8, 0xe4, 0xda));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> across(0.08, 0.92);
    std::uniform_int_distribution<int> size(6, 26);
    for (int i = 0; i < 22; ++i) {
        const QPointF centre(across(random) * width, across(random) * height);
        const double radius = size(random);
        painter.setBrush(QColor(0x5a, 0x4a, 0x3a));
        painter.drawEllipse(centre, radius, radius);
        if (i % 4 == 0) { // a washer
            painter.setBrush(QColor(0xe8, 0xe4, 0xda));
            painter.drawEllipse(centre, radius / 2.5, radius / 2.5);
        }
    }
    return image;
}

// Strokes of a broad pen on paper: a ring, a branching twig, a wave across
// a line and a loop of handwriting, which thin into cycles, junctions and
// curved branches.
QImage strokes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xf4, 0xf1, 0xe8));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x23, 0x2a, 0x3a), 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(95, 90), 50, 42);

    QPainterPath twig(QPointF(250, 330));
    twig.cubicTo(255, 260, 240, 200, 270, 130);
    twig.moveTo(258, 235);
    twig.cubicTo(220, 215, 200, 190, 185, 150);
    twig.moveTo(266, 170);
    twig.cubicTo(300, 150, 330, 150, 350, 110);
    twig.moveTo(262, 285);
    twig.quadTo(310, 270, 330, 235);
    painter.drawPath(twig);

    QPainterPath wave(QPointF(30, 250));
    for (int i = 0; i < 4; ++i)
        wave.cubicTo(50 + 40 * i, 200, 60 + 40 * i, 300, 70 + 40 * i + 10, 250);
    painter.drawPath(wave);
    painter.drawLine(QPointF(40, 300), QPointF(200, 205));

    QPainterPath loop(QPointF(370, 320));
    loop.cubicTo(470, 300, 450, 200, 400, 220);
    loop.cubicTo(350, 240, 400, 300, 450, 180);
    loop.lineTo(460, 60);
    painter.drawPath(loop);
    return image;
}

// Lets queued work and repaints finish; a command still running shows the
// busy cursor.
void settle() {
    QDeadlineTimer deadline(60'000);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    } while (QGuiApplication::overrideCursor() && !deadline.hasExpired());
}

void save(QWidget& window, const QString& path) {
    settle();
    if (!window.grab().save(path))
        throw std::runtime_error("cannot write " + path.toStdString());
    std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char** argv) {
    vistrel::Application app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    try {
        QTemporaryDir temp;
        // The window as a new user first sees it, not as this machine's user
        // (or the run before) left its panels and folders.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           temp.filePath(QStringLiteral("settings")));
        const QString photo = temp.filePath(QStringLiteral("photo.jpg"));
        if (!landscape(640, 480).save(photo, "JPEG", 92))
            throw std::runtime_error("cannot write the sample photo");

        QueuedAnswers answers;
        // The same steps in English first, on a window of its own.
        vistrel::useLanguage(vistrel::Language::English);
        {
            vistrel::TForm1 english;
            english.show();
            answers.paths << photo;
            english.N2Click();
            english.RGB2Click();
            english.N8Click();
            save(english, folder + QStringLiteral("/window-en.png"));
        }
        vistrel::useLanguage(vistrel::Language::Japanese);

        vistrel::TForm1 window;
        window.show();

        answers.paths << photo;
        window.N2Click();
        window.RGB2Click();
        window.N8Click();
        save(window, folder + QStringLiteral("/window.png"));

        // The binary result thinned, both views at 400 % on the tree, where
        // one-pixel lines show as squares beside the original.
        window.N10Click();
        settle();
        const QPointF tree(0.225 * 640, 0.45 * 480);
        window.Image2->zoomTo(4, window.Image2->toWidget(tree));
        save(window, folder + QStringLiteral("/thinning-zoom.png"));

        // The coins binarised and measured, the table beside the picture
        // and one coin chosen in it.
        const QString table = temp.filePath(QStringLiteral("coins.png"));
        if (!coins(480, 360).save(table, "PNG"))
            throw std::runtime_error("cannot write the sample coins");
        answers.paths << table;
        window.N2Click();
        window.RGB2Click();
        window.N8Click();
        window.FiguresClick();
        window.resize(window.width() + window.ResultsDock->sizeHint().width(), window.height());
        settle();
        window.Results->view()->selectRow(4);
        save(window, folder + QStringLiteral("/analysis.png"));

        // Pen strokes thinned and analysed as skeletons: the endpoints and
        // junction pixels marked, and the branch that bends most, its length
        // farthest beyond the distance between its ends, chosen and drawn
        // along its pixels. Only the picture and the table are kept.
        const QString drawn = temp.filePath(QStringLiteral("strokes.png"));
        if (!strokes(480, 360).save(drawn, "PNG"))
            throw std::runtime_error("cannot write the sample strokes");
        answers.paths << drawn;
        window.N2Click();
        window.RGB2Click();
        window.N8Click();
        window.N10Click();
        window.SkeletonPointsItem->setChecked(true);
        window.SkeletonClick();
        settle();
        const QAbstractItemModel* branches = window.Results->view()->model();
        const auto cell = [branches](int row, int column) {
            return branches->index(row, column).data().toDouble();
        };
        int bent = 0;
        double most = 0;
        for (int row = 0; row < branches->rowCount(); ++row) {
            const double beyond =
                cell(row, 7) - std::hypot(cell(row, 5) - cell(row, 3), cell(row, 6) - cell(row, 4));
            if (cell(row, 5) != cell(row, 3) || cell(row, 6) != cell(row, 4)) {
                if (beyond > most) {
                    bent = row;
                    most = beyond;
                }
            }
        }
        window.Results->view()->selectRow(bent);
        settle();
        // From the view's top left to the panel's right, as deep as the view.
        const QRect picture(window.Image2->mapTo(&window, QPoint(0, 0)), window.Image2->size());
        const QRect panel(window.ResultsDock->mapTo(&window, QPoint(0, 0)),
                          window.ResultsDock->size());
        const QString skeleton = folder + QStringLiteral("/skeleton.png");
        if (!window.grab(QRect(picture.topLeft(), QPoint(panel.right(), picture.bottom())))
                 .save(skeleton))
            throw std::runtime_error("cannot write " + skeleton.toStdString());
        std::printf("%s\n", qPrintable(skeleton));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vistrel_screenshots: %s\n", error.what());
        return 1;
    }
    return 0;
}
