#pragma once
#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

// The program's look on whatever palette the desktop gives it.
//
// The Designer forms carry the look on a light palette: white grounds, texts in the supplier's blue
// rgb(20, 72, 158), the selection in that blue at alpha 110. On the default (light) palette that
// look stays exactly as drawn. On a dark palette those fixed colours would put dark blue text on
// the dark grounds that the palette gives to lists and fields, so each window's style sheets are
// translated once, before it is first shown: the white grounds become the palette's, the blue
// becomes a lighter blue of the same hue that keeps every text readable, and the selection takes
// the palette's highlight colours.
namespace Look {

// The supplier's blue, as the forms write it.
inline constexpr QRgb brandBlue = qRgb(20, 72, 158);

// The contrast ratio of two colours (WCAG 2: 1 for equal colours, 21 for black on white).
double contrast(const QColor &a, const QColor &b);

// True when the palette's grounds (window, base) are dark.
bool isDark(const QPalette &palette);

// The colour for the program's blue texts on this palette: the supplier's blue where it reads well
// on the palette's grounds (contrast at least 4.5), else the same hue made lighter or darker until
// it does.
QColor accent(const QPalette &palette);

// The colour of a disabled button's text: grey on the light look, the palette's own otherwise.
QColor disabledText(const QPalette &palette);

// A style sheet written for the light look, translated for `palette` (unchanged on a light one).
QString adaptStyleSheet(const QString &sheet, const QPalette &palette);

// Translates the style sheets of `window` and all its children for the application's palette.
// Done once per window; repeated calls change nothing.
void adapt(QWidget *window);

// Adapts every window of the application before it is first shown, and sets the program's icon.
void install(QApplication &app);

// The program's icon in every size from 16 to 256 pixels, so that title bars and task switchers
// pick a sharp one.
QIcon appIcon();

} // namespace Look
