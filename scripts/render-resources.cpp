// Renders the project's own SVG drawings into PNG, ICO or JPG pictures. Run by
// scripts/render-resources.sh (the client's icons) and scripts/demo-supplier.sh (product pictures);
// needs the Qt SVG image plugin (libqt5svg5).
//   render in.svg out.(png|ico|jpg) width height
//   render --batch list     one "in<TAB>out<TAB>width<TAB>height" per line
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTextStream>

static bool render(const QString &in, const QString &out, int w, int h)
{
    QImageReader reader(in);
    reader.setScaledSize(QSize(w, h));
    QImage img = reader.read();
    if (img.isNull()) {
        QTextStream(stderr) << in << ": " << reader.errorString() << "\n";
        return false;
    }
    if (out.endsWith(QLatin1String(".jpg"))) // no alpha in a JPEG: white behind the drawing
        img = img.convertToFormat(QImage::Format_RGB32);
    return img.save(out, nullptr, out.endsWith(QLatin1String(".jpg")) ? 85 : -1);
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--batch") {
        QFile list(QString::fromLocal8Bit(argv[2]));
        if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
            return 2;
        bool ok = true;
        while (!list.atEnd()) {
            const QStringList f = QString::fromUtf8(list.readLine()).trimmed().split(QLatin1Char('\t'));
            if (f.size() == 4)
                ok = render(f[0], f[1], f[2].toInt(), f[3].toInt()) && ok;
        }
        return ok ? 0 : 1;
    }
    if (argc != 5)
        return 2;
    return render(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), atoi(argv[3]), atoi(argv[4])) ? 0
                                                                                                                  : 1;
}
