/*
 * Adapts the forms' fixed light-look colours to the desktop palette when a window is shown.
 * Colours are compared by relative luminance and contrast ratio, and accent moves the brand blue's
 * lightness until it reads on every ground. adaptStyleSheet rewrites one sheet's colour literals,
 * adapt applies it once to a window and its children, and install's application-wide filter calls
 * adapt as each window is shown. Windows shown before install are left as drawn.
 */
#include "widgets/look.h"

#include <QApplication>
#include <QEvent>
#include <QRegularExpression>
#include <QWidget>
#include <cmath>

namespace Look {
namespace {

double luminance(const QColor &c)
{
    // Each channel in 0..1 is made linear before weighting, so white gives 1 and black 0.
    auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// The grounds the program's blue texts stand on: the forms' white (kept on a light palette) or the
// palette's window, and the palette's base (lists, fields) with its alternate rows.
QList<QColor> grounds(const QPalette &palette)
{
    QList<QColor> g{palette.color(QPalette::Base), palette.color(QPalette::AlternateBase)};
    g << (isDark(palette) ? palette.color(QPalette::Window) : QColor(Qt::white));
    return g;
}

double worstContrast(const QColor &text, const QList<QColor> &grounds)
{
    // 21 is the highest ratio contrast can give, so any ground lowers it.
    double worst = 21;
    for (const QColor &g : grounds)
        worst = std::min(worst, contrast(text, g));
    return worst;
}

class ShowFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees the Show of every object in the application; only top-level windows are
        // adapted, and the event is never consumed.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->isWindow())
                adapt(w);
        }
        return false;
    }
};

} // namespace

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top: white on black gives (1 + 0.05) / (0 + 0.05) = 21, and equal
    // colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isDark(const QPalette &palette)
{
    // Mid grey rgb(128, 128, 128) has a luminance of about 0.22, so only windows darker than that
    // count as dark.
    return luminance(palette.color(QPalette::Window)) < 0.18;
}

QColor accent(const QPalette &palette)
{
    const QColor brand = QColor::fromRgb(brandBlue);
    const QList<QColor> g = grounds(palette);
    if (worstContrast(brand, g) >= 4.5)
        return brand;
    // Same hue and saturation, away from the grounds' lightness until every ground reads it.
    const double step = isDark(palette) ? 0.02 : -0.02;
    QColor best = brand;
    // At most 50 steps of 0.02 fit before the lightness leaves 0..1; best is returned if no step
    // reaches 4.5.
    for (double l = brand.lightnessF() + step; l >= 0 && l <= 1; l += step) {
        const QColor c = QColor::fromHslF(brand.hslHueF(), brand.hslSaturationF(), l);
        if (worstContrast(c, g) > worstContrast(best, g))
            best = c;
        if (worstContrast(c, g) >= 4.5)
            return c;
    }
    return best;
}

QColor disabledText(const QPalette &palette)
{
    if (!isDark(palette))
        return QColor(150, 150, 150); // the light look's grey
    // Halfway between the ground and the palette's text: plainly dimmer, still legible.
    const QColor ground = palette.color(QPalette::Window), text = palette.color(QPalette::WindowText);
    // Channel averages truncate: ground (53, 53, 53) and text (255, 255, 255) give (154, 154,
    // 154).
    return QColor((ground.red() + text.red()) / 2, (ground.green() + text.green()) / 2,
                  (ground.blue() + text.blue()) / 2);
}

QString adaptStyleSheet(const QString &sheet, const QPalette &palette)
{
    static const QRegularExpression blue(QStringLiteral("rgb\\(\\s*20\\s*,\\s*72\\s*,\\s*158\\s*\\)"));
    static const QRegularExpression selection(
        QStringLiteral("selection-background-color\\s*:\\s*rgba\\(\\s*20\\s*,\\s*72\\s*,\\s*158\\s*,\\s*110\\s*\\)"));
    static const QRegularExpression white(
        QStringLiteral("background-color\\s*:\\s*rgb\\(\\s*255\\s*,\\s*255\\s*,\\s*255\\s*\\)"));
    QString out = sheet;
    // The replacements are written as #rrggbb names, which the blue pattern cannot match again.
    if (isDark(palette)) {
        // On a dark ground the selection takes the palette's own pair of colours.
        out.replace(selection, QStringLiteral("selection-background-color: %1; selection-color: %2")
                                   .arg(palette.color(QPalette::Highlight).name(),
                                        palette.color(QPalette::HighlightedText).name()));
        out.replace(white, QStringLiteral("background-color: %1").arg(palette.color(QPalette::Window).name()));
    }
    const QColor a = accent(palette);
    // The blue pattern needs "rgb(", so the selection's rgba literal is never rewritten here.
    if (a != QColor::fromRgb(brandBlue))
        out.replace(blue, QStringLiteral("rgb(%1, %2, %3)").arg(a.red()).arg(a.green()).arg(a.blue()));
    return out;
}

void adapt(QWidget *window)
{
    if (!window || window->property("lookAdapted").toBool())
        return;
    // Marked before the loop, so a later Show of the same window costs only this check.
    window->setProperty("lookAdapted", true);
    const QPalette palette = QApplication::palette();
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *w : widgets) {
        const QString sheet = w->styleSheet();
        if (sheet.isEmpty())
            continue;
        const QString adapted = adaptStyleSheet(sheet, palette);
        // Sheets that did not change are not set again.
        if (adapted != sheet)
            w->setStyleSheet(adapted);
    }
}

void install(QApplication &app)
{
    QApplication::setWindowIcon(appIcon());
    app.installEventFilter(new ShowFilter(&app));
}

QIcon appIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/appicon/%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace Look
