#pragma once
// Shared by the preview's tests: documents, a signature card, waiting for the page tiles, looking
// at pixels, and the texts a paint writes.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPixmap>
#include <QThread>
#include <QTransform>
#include <chrono>
#include <string>
#include <vector>

#include "document/PagesPreview.h"
#include "support/CairoPages.h"
#include "support/PDFFixtures.h"

namespace previewtest {

// Paints once (so the missing tiles are known), then runs the event loop until every visible tile
// at the shown scale is in. False after `timeoutMs`.
inline bool waitForTiles(PagesPreview& view, int timeoutMs = 15000) {
    view.repaint();
    QElapsedTimer timer;
    timer.start();
    while (view.tilesPending()) {
        if (timer.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
        view.repaint();
    }
    return true;
}

// A card for "Lucía Pérez Nadal".
inline SignatureStamp stamp() {
    SignatureStamp s;
    s.certificate.name = "PÉREZ NADAL LUCÍA - 12345678Z";
    s.certificate.holder = "Lucía Pérez Nadal";
    s.certificate.idNumber = "12345678Z";
    s.certificate.authority = "AC FNMT Usuarios";
    s.certificate.issuer = "FNMT-RCM";
    s.certificate.serialNumber = "4F3A22C1";
    s.date = std::chrono::system_clock::time_point(std::chrono::seconds(1777900000));
    return s;
}

// Pages of text drawn with cairo.
inline std::string textPages(int count, double width = 595, double height = 842) {
    cairopages::Document doc;
    for (int i = 0; i < count; ++i) {
        auto& page = doc.page(width, height);
        page.text(72, height - 90, "Solicitud de ayuda · página " + std::to_string(i + 1), 16);
        page.lines(72, height - 130,
                   {"Don/Doña Lucía Pérez Nadal, con NIF 12345678Z, expone:",
                    "que reúne los requisitos de la convocatoria y solicita",
                    "la concesión de la ayuda que corresponda."});
        page.rule({72, 180, 240, 0.8});
        page.text(72, 165, "Firma del solicitante", 10);
    }
    return doc.pdf();
}

// Pixels of `image` inside `r` (widget coordinates, shrunk by 1) that differ from white and from
// `background` by more than a little.
inline int ink(const QImage& image, const QRectF& r, QColor background = Qt::white) {
    int count = 0;
    QRect inside = r.toAlignedRect().adjusted(1, 1, -1, -1).intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            QColor c = image.pixelColor(x, y);
            auto far = [&](QColor o) {
                return std::abs(c.red() - o.red()) + std::abs(c.green() - o.green()) +
                           std::abs(c.blue() - o.blue()) >
                       60;
            };
            if (far(Qt::white) && far(background)) ++count;
        }
    return count;
}

inline int grey(const QImage& image, QPointF p) {
    return qGray(image.pixel(p.toPoint()));
}

// A text a paint wrote, and where it starts in the device's coordinates (y downwards).
struct WrittenText {
    QString text;
    QPointF at;
};

// A paint device that keeps the texts written on it, as the painter hands them over (not as
// pixels): a widget rendered onto it says which words it shows and where.
class TextRecorder : public QPaintDevice {
public:
    explicit TextRecorder(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<WrittenText>& texts() const { return engine_.texts; }
    // The texts written over `area` (device coordinates).
    std::vector<QString> textsIn(const QRectF& area) const {
        std::vector<QString> out;
        for (const WrittenText& t : engine_.texts)
            if (area.contains(t.at)) out.push_back(t.text);
        return out;
    }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth: return size_.width();
            case PdmHeight: return size_.height();
            case PdmWidthMM: return size_.width() * 254 / 960;
            case PdmHeightMM: return size_.height() * 254 / 960;
            case PdmNumColors: return INT_MAX;
            case PdmDepth: return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return 96;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
            default: return 0;
        }
    }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & QPaintEngine::DirtyTransform) transform = state.transform();
        }
        // Shapes and images leave nothing to keep.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&,
                       Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawPoints(const QPointF*, int) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            texts.push_back({item.text(), transform.map(p)});
        }
        Type type() const override { return QPaintEngine::User; }
        QTransform transform;
        std::vector<WrittenText> texts;
    };
    QSize size_;
    mutable Engine engine_;
};

// The texts `view` writes as it paints now, with where each starts.
inline std::vector<WrittenText> writtenTexts(QWidget& view) {
    TextRecorder recorder(view.size());
    view.render(&recorder);
    return recorder.texts();
}

}  // namespace previewtest
