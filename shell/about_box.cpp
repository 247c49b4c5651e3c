/*
 * Builds the About box and the splash window from the same contents: a painted banner, the program
 * icon, and the product and engine version lines. Both go through fillContents, which adds the OK
 * button only when it is given a dialog. The icon and banner are drawn in code, so no image files
 * are loaded.
 */
#include "shell/about_box.h"

#include <cstdio>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include "core/string_table.h"
#include "core/texts.h"
#include "engine/engine.h"
#include "shell/startup.h"

namespace {

constexpr int kTextEngineVersion = 1093;
constexpr int kBannerHeight = 72;

QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 0, size, size);
    face.setColorAt(0, QColor(0x3b, 0x6f, 0xd8));
    face.setColorAt(1, QColor(0x7a, 0x2f, 0xb8));
    painter.setPen(Qt::NoPen);
    painter.setBrush(face);
    painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.2, size * 0.2);

    // An eighth note: head, stem and flag.
    const qreal u = size / 16.0;
    painter.setBrush(Qt::white);
    // Saved and restored so that the shift and tilt apply to the head alone; stem and flag use the
    // untilted grid.
    painter.save();
    painter.translate(6 * u, 11.5 * u);
    painter.rotate(-20);
    painter.drawEllipse(QRectF(-2.4 * u, -1.7 * u, 4.8 * u, 3.4 * u));
    painter.restore();
    painter.drawRect(QRectF(7.6 * u, 2.5 * u, 1.1 * u, 9 * u));
    QPainterPath flag;
    flag.moveTo(8.7 * u, 2.5 * u);
    flag.cubicTo(9.5 * u, 5 * u, 12.5 * u, 5.5 * u, 11.5 * u, 9 * u);
    flag.cubicTo(11.5 * u, 7 * u, 10 * u, 6 * u, 8.7 * u, 5.5 * u);
    flag.closeSubpath();
    painter.drawPath(flag);
    return pixmap;
}

// Stands where the old box showed its colour bitmap.
class Banner : public QFrame {
public:
    explicit Banner(QWidget* parent) : QFrame(parent) { setMinimumSize(280, kBannerHeight); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient sky(0, 0, width(), 0);
        sky.setColorAt(0, QColor(0x1d, 0x2b, 0x53));
        sky.setColorAt(1, QColor(0x5e, 0x31, 0x8a));
        painter.fillRect(rect(), sky);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
        for (int line = 0; line < 5; ++line) {
            const int y = height() / 2 - 16 + line * 8;
            painter.drawLine(0, y, width(), y);
        }
    }
};

// Banner, icon, product line and engine line; the OK button only in the box.
void fillContents(QWidget* window, QDialog* box) {
    // The widgets and layouts made here end up owned by the window through Qt's parent links, so
    // nothing is deleted by hand. box is null for the splash window.
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new Banner(window));
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(window);
    icon->setPixmap(programIcon().pixmap(48, 48));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    auto* product = new QLabel(QString::fromStdString(productLine()), window);
    product->setObjectName("product");
    product->setFont(programFonts().bold);
    auto* engine = new QLabel(QString::fromStdString(engineVersionLine(engGetVersion())), window);
    engine->setObjectName("engineVersion");
    engine->setFont(programFonts().normal);
    lines->addWidget(product);
    lines->addWidget(engine);
    lines->addStretch();
    row->addLayout(lines, 1);
    layout->addLayout(row);
    if (!box) return;
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    layout->addWidget(buttons);
}

}  // namespace

std::string engineVersionLine(uint16_t versionWord) {
    const std::string format = loadText(kTextEngineVersion);
    char line[128];
    // The high byte is the first number and the low byte the second: 0x0205 passes 2 and 5. The
    // loaded text serves as the format, so it must hold conversions for exactly these two ints; a
    // line over 127 characters is cut.
    std::snprintf(line, sizeof line, format.c_str(), versionWord >> 8, versionWord & 0xFF);
    return line;
}

std::string productLine() { return std::string(kProductName) + " " + kProgramVersion; }

QIcon programIcon() {
    QIcon icon;
    // Each size is drawn afresh rather than scaled from one picture, which keeps the small icons
    // sharp.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(drawIcon(size));
    return icon;
}

void runAboutBox(QWidget* parent) {
    QDialog box(parent);
    box.setObjectName("aboutBox");
    box.setWindowTitle(QString("About %1").arg(kProductName));
    fillContents(&box, &box);
    // Blocks until the box is closed, so the dialog can live on the stack.
    box.exec();
}

std::unique_ptr<QWidget> createSplashWindow() {
    // Has no parent and is returned hidden: the caller owns it, shows it, and ends it by
    // destroying the pointer.
    auto splash = std::make_unique<QWidget>(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint |
                                                         Qt::WindowStaysOnTopHint);
    splash->setObjectName("splash");
    splash->setWindowTitle(kProductName);
    fillContents(splash.get(), nullptr);
    return splash;
}
