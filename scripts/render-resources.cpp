// Renders the project's own SVG drawings (resources/svg) into the PNG and ICO pictures that the
// client compiles in. Run by scripts/render-resources.sh; needs the Qt SVG image plugin (libqt5svg5).
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTextStream>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // arguments: in.svg out.(png|ico) width height
    if (argc != 5)
        return 2;
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    reader.setScaledSize(QSize(atoi(argv[3]), atoi(argv[4])));
    QImage img = reader.read();
    if (img.isNull()) {
        QTextStream(stderr) << reader.errorString() << "\n";
        return 1;
    }
    return img.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
