// The metafile player. Both formats are a list of records that change a device context (mapping,
// pens, brushes, fonts, colours, the current position) or draw with it; the player keeps that
// context and draws each shape as a QPainterPath in the metafile's logical coordinates under a
// transform to the target.
//
// Everything read is checked against the bytes that are there: a record that says it is longer
// than the data ends the picture, an array is read only when all of it is inside its record, and
// nothing is ever allocated from a size the file claims. The object table, the saved contexts, the
// records played and the points drawn are all bounded, so a hostile file costs at most a bounded
// amount of time and memory.
#include "metafile.h"

#include "codepages.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace rtf::metafile {
namespace {

// Bounds on what one picture may make us do. Letters' logos and signatures stay far below them.
constexpr int kMaxRecords = 200'000;
constexpr int kMaxShapes = 50'000;       // records that paint
constexpr qint64 kMaxPoints = 2'000'000; // points in all polygons and lines together
constexpr int kMaxObjects = 4096;        // object table entries
constexpr int kMaxSavedContexts = 256;
constexpr int kMaxTextChars = 4096; // per text record
// Filling costs what it covers: all shapes and bitmaps together may cover the target this many
// times over. Real pictures overlap a few times; a file of thousands of full-size fills is no picture.
constexpr double kMaxCoverage = 100;
constexpr double kMaxCoordinate = 1e6; // beyond the target, in the painter's device units
// Bitmaps inside a metafile: no larger than a picture of the letter itself.
constexpr int kMaxBitmapSide = 10'000;
constexpr qint64 kMaxBitmapPixels = 32'000'000;
constexpr int kBitmapAllocationMB = 128;
// Logical coordinates are 16 or 32-bit integers; transforms beyond these scales are broken files.
constexpr double kMaxScale = 1e6;
constexpr double kMinScale = 1e-9;

// Little-endian reads that give 0 outside the data; callers check `has` where a 0 would mislead.
struct Bytes {
    const uchar* p = nullptr;
    qsizetype n = 0;

    Bytes() = default;
    explicit Bytes(QByteArrayView v) : p(reinterpret_cast<const uchar*>(v.data())), n(v.size()) { }
    Bytes(const uchar* data, qsizetype size) : p(data), n(size) { }

    bool has(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= n && length <= n - offset;
    }
    quint8 u8(qint64 o) const { return has(o, 1) ? p[o] : 0; }
    quint16 u16(qint64 o) const { return has(o, 2) ? quint16(p[o] | p[o + 1] << 8) : 0; }
    qint16 i16(qint64 o) const { return qint16(u16(o)); }
    quint32 u32(qint64 o) const
    {
        return has(o, 4) ? quint32(p[o]) | quint32(p[o + 1]) << 8 | quint32(p[o + 2]) << 16 |
                               quint32(p[o + 3]) << 24
                         : 0;
    }
    qint32 i32(qint64 o) const { return qint32(u32(o)); }
    float f32(qint64 o) const
    {
        const quint32 v = u32(o);
        float f;
        std::memcpy(&f, &v, sizeof f);
        return std::isfinite(f) ? f : 0.0f;
    }
    QByteArrayView view(qint64 o, qint64 length) const
    {
        return has(o, length) ? QByteArrayView(reinterpret_cast<const char*>(p + o), length)
                              : QByteArrayView();
    }
};

QColor colorRef(quint32 c)
{
    return QColor(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff));
}

// The parts of a device context a letter's metafile uses.
struct PenSpec {
    int style = 0;    // PS_SOLID
    double width = 0; // logical units; 0 is one device pixel
    QColor color = Qt::black;
    bool null() const { return (style & 0x0f) == 5; }
};
struct BrushSpec {
    int style = 0; // BS_SOLID, 1 BS_NULL, 2 BS_HATCHED, 3 BS_PATTERN, 5 BS_DIBPATTERN
    QColor color = Qt::white;
    int hatch = 0;
    QImage pattern;
    bool null() const { return style == 1; }
};
struct FontSpec {
    QString face;
    int height = 0;     // < 0: the em; > 0: the cell; 0: the default
    int escapement = 0; // tenths of a degree
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charset = 0;
};

struct Object {
    enum class Type { Pen, Brush, Font, Other } type = Type::Other;
    PenSpec pen;
    BrushSpec brush;
    FontSpec font;
};

struct Context {
    int mapMode = 1; // MM_TEXT
    QPointF winOrg;
    QSizeF winExt{1, 1};
    QPointF vpOrg;
    QSizeF vpExt{1, 1};
    QTransform world;
    PenSpec pen;
    BrushSpec brush;
    FontSpec font;
    QColor textColor = Qt::black;
    QColor bkColor = Qt::white;
    bool bkOpaque = true;
    bool winding = false; // poly fill mode WINDING, else ALTERNATE
    int textAlign = 0;
    bool clockwise = false; // EMF arc direction
    QPointF current;
    int clipSaves = 0; // painter saves made for clipping since this context began
};

// Whether a DIB's rows run bottom up, as they do unless its header gives a negative height.
bool bottomUpDib(QByteArrayView info)
{
    const Bytes d(info);
    return d.u32(0) == 12 || d.i32(8) > 0;
}

// A 32-bit DIB whose fourth byte is alpha, premultiplied, as alpha blending reads it; Qt's BMP
// reader would take it as opaque.
QImage decodeAlphaDib(QByteArrayView info, QByteArrayView bits);

class Player {
public:
    Player(QPainter& painter, const QRectF& target, Kind kind)
        : m_p(painter), m_target(target), m_kind(kind)
    {
        m_base = painter.worldTransform();
        m_dc.pen.width = 0;
        m_dc.brush.color = Qt::white;
    }

    // False when the data is not a metafile of that kind.
    bool playWmf(Bytes d, const WmfHints& hints);
    bool playEmf(Bytes d);
    int shapes() const { return m_shapes; }
    // Whether the records ran to their end, rather than to one that is broken or over a bound.
    bool complete() const { return m_complete; }

private:
    // Mapping
    QTransform pageToDevice() const;
    QTransform logicalToTarget() const { return m_dc.world * pageToDevice() * m_deviceToTarget; }
    void updateTransform();
    bool usable() const { return m_usable; }

    // Objects
    void addObject(std::optional<quint32> index, Object o);
    void selectObject(quint32 index);
    void deleteObject(quint32 index);
    void selectStock(quint32 index);

    // Drawing
    bool budget(qint64 points);
    // Whether a shape of these logical bounds may be drawn: false where it lies far outside the
    // target, and once the picture has covered the target more often than it may.
    bool cover(const QRectF& logical);
    void shape(const QPainterPath& path, bool stroke, bool fill);
    QPen pen(const QPainterPath& path) const;
    QBrush brush() const;
    void text(QPointF ref, const QString& s, const std::vector<double>& dx, quint32 options,
              std::optional<QRectF> rect);
    void bitmap(const QRectF& dest, const QImage& image, QRectF source, quint32 rop, bool bottomUp);
    void patBlt(const QRectF& dest, quint32 rop);
    void intersectClip(const QRectF& r);
    void resetClip();
    void save();
    void restore(int relative);
    QPainterPath arcPath(const QRectF& box, QPointF start, QPointF end,
                         int kind) const; // 0 arc, 1 chord, 2 pie
    QString decodeText(QByteArrayView bytes);

    // One WMF record; false ends the picture.
    bool wmfRecord(quint16 function, Bytes r);
    bool emfRecord(quint32 type, Bytes r);
    // `count` points of two coordinates of `width` bytes each (2 or 4), from `at`: none unless all
    // of them are inside the record.
    QPolygonF points(Bytes r, qint64 at, qint64 count, int width) const;

    // What both formats draw alike, once their records are read; false ends the picture.
    bool lineTo(QPointF to);
    bool rectangle(const QRectF& box, bool ellipse);
    bool roundRect(const QRectF& box, double cornerWidth, double cornerHeight);
    bool arc(const QRectF& box, QPointF start, QPointF end, int kind);
    // A DIB drawn from `source` into `dest`; `bits` empty: the pixels follow the colour table.
    void dib(const QRectF& dest, QByteArrayView info, QByteArrayView bits, const QRectF& source,
             quint32 rop);
    // The objects both formats create: `index` is the EMF handle, none for a WMF's next free slot.
    void createPen(std::optional<quint32> index, int style, double width, const QColor& color);
    void createBrush(std::optional<quint32> index, int style, const QColor& color, int hatch);
    void createPatternBrush(std::optional<quint32> index, const QImage& pattern);
    // A logical font's height, escapement and weight as the format stores them, and its italic,
    // underline, strike-out and charset bytes, which both keep side by side from `flags`.
    static Object fontObject(int height, int escapement, int weight, Bytes r, qint64 flags);

    QPainter& m_p;
    QRectF m_target;
    Kind m_kind;
    QTransform m_base;           // the painter's transform as we got it
    QTransform m_deviceToTarget; // from the metafile's device to the target
    QTransform m_transform;      // logical to target, then the base
    bool m_usable = true;
    bool m_wmfIsotropic = false;
    Context m_dc;
    std::vector<Context> m_saved;
    QHash<quint32, Object> m_objects;
    std::vector<bool> m_wmfSlots; // WMF: which table entries are taken
    int m_shapes = 0;
    qint64 m_points = 0;
    double m_covered = 0; // in target areas
    bool m_inPath = false;
    bool m_complete = false;
    QPainterPath m_path;
    double m_pxPerMm = 96 / 25.4; // EMF reference device
    codepage::Decoders m_decoders;
};

// ---------------------------------------------------------------------------------------------
// Mapping

QTransform Player::pageToDevice() const
{
    const Context& c = m_dc;
    if (m_kind == Kind::Wmf) {
        // Played into the target as its viewport: the window fills it.
        const double sx = c.winExt.width() != 0 ? m_target.width() / c.winExt.width() : 1;
        double sy = c.winExt.height() != 0 ? m_target.height() / c.winExt.height() : 1;
        double ux = sx;
        if (m_wmfIsotropic) {
            const double s = std::min(std::abs(sx), std::abs(sy));
            ux = std::copysign(s, sx);
            sy = std::copysign(s, sy);
        }
        QTransform t;
        t.translate(m_target.left(), m_target.top());
        t.scale(ux, sy);
        t.translate(-c.winOrg.x(), -c.winOrg.y());
        return t;
    }
    double sx = 1, sy = 1;
    switch (c.mapMode) {
    case 2:
        sx = 0.1 * m_pxPerMm;
        sy = -sx;
        break; // MM_LOMETRIC
    case 3:
        sx = 0.01 * m_pxPerMm;
        sy = -sx;
        break; // MM_HIMETRIC
    case 4:
        sx = 0.254 * m_pxPerMm;
        sy = -sx;
        break; // MM_LOENGLISH
    case 5:
        sx = 0.0254 * m_pxPerMm;
        sy = -sx;
        break; // MM_HIENGLISH
    case 6:
        sx = 25.4 / 1440 * m_pxPerMm;
        sy = -sx;
        break; // MM_TWIPS
    case 7:    // MM_ISOTROPIC
    case 8:    // MM_ANISOTROPIC
        sx = c.winExt.width() != 0 ? c.vpExt.width() / c.winExt.width() : 1;
        sy = c.winExt.height() != 0 ? c.vpExt.height() / c.winExt.height() : 1;
        if (c.mapMode == 7) {
            const double s = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(s, sx);
            sy = std::copysign(s, sy);
        }
        break;
    default:
        break;
    }
    QTransform t;
    t.translate(c.vpOrg.x(), c.vpOrg.y());
    t.scale(sx, sy);
    t.translate(-c.winOrg.x(), -c.winOrg.y());
    return t;
}

void Player::updateTransform()
{
    const QTransform t = logicalToTarget();
    const double sx = std::hypot(t.m11(), t.m12());
    const double sy = std::hypot(t.m21(), t.m22());
    m_usable = t.isAffine() && std::isfinite(t.m11()) && std::isfinite(t.m12()) &&
               std::isfinite(t.m21()) && std::isfinite(t.m22()) && std::isfinite(t.dx()) &&
               std::isfinite(t.dy()) && sx < kMaxScale && sy < kMaxScale && sx > kMinScale &&
               sy > kMinScale && std::abs(t.dx()) < 1e12 && std::abs(t.dy()) < 1e12;
    m_transform = t * m_base;
}

// ---------------------------------------------------------------------------------------------
// Objects

void Player::addObject(std::optional<quint32> index, Object o)
{
    if (!index) {
        // WMF: the lowest free entry of the table.
        auto free = std::find(m_wmfSlots.begin(), m_wmfSlots.end(), false);
        if (free == m_wmfSlots.end()) {
            if (m_wmfSlots.size() >= std::size_t(kMaxObjects))
                return;
            m_wmfSlots.push_back(false);
            free = m_wmfSlots.end() - 1;
        }
        *free = true;
        index = quint32(free - m_wmfSlots.begin());
    } else if (m_objects.size() >= kMaxObjects && !m_objects.contains(*index)) {
        return;
    }
    m_objects.insert(*index, std::move(o));
}

void Player::selectObject(quint32 index)
{
    if (m_kind == Kind::Emf && (index & 0x80000000u)) {
        selectStock(index & 0x7fffffffu);
        return;
    }
    const auto it = m_objects.constFind(index);
    if (it == m_objects.constEnd())
        return;
    switch (it->type) {
    case Object::Type::Pen:
        m_dc.pen = it->pen;
        break;
    case Object::Type::Brush:
        m_dc.brush = it->brush;
        break;
    case Object::Type::Font:
        m_dc.font = it->font;
        break;
    case Object::Type::Other:
        break;
    }
}

void Player::deleteObject(quint32 index)
{
    m_objects.remove(index);
    if (m_kind == Kind::Wmf && index < m_wmfSlots.size())
        m_wmfSlots[index] = false;
}

void Player::selectStock(quint32 index)
{
    switch (index) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: { // white, light grey, grey, dark grey, black brush
        static constexpr int grey[] = {255, 192, 128, 64, 0};
        m_dc.brush = BrushSpec{};
        m_dc.brush.color = QColor(grey[index], grey[index], grey[index]);
        break;
    }
    case 5:
        m_dc.brush = BrushSpec{};
        m_dc.brush.style = 1;
        break;
    case 6:
        m_dc.pen = PenSpec{};
        m_dc.pen.color = Qt::white;
        break;
    case 7:
        m_dc.pen = PenSpec{};
        break;
    case 8:
        m_dc.pen = PenSpec{};
        m_dc.pen.style = 5;
        break;
    case 10:
    case 11:
    case 16:
        m_dc.font = FontSpec{};
        m_dc.font.face = QStringLiteral("Courier New");
        break;
    case 12:
    case 13:
    case 14:
    case 17:
        m_dc.font = FontSpec{};
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing

bool Player::budget(qint64 points)
{
    if (++m_shapes > kMaxShapes)
        return false;
    m_points += std::max<qint64>(points, 0);
    return m_points <= kMaxPoints;
}

bool Player::cover(const QRectF& logical)
{
    const QRectF mapped = m_transform.mapRect(logical);
    const QRectF whole = m_base.mapRect(m_target);
    // Coordinates far outside the target are a broken file: the painter's rasterizer is not made
    // for them, and no letter's picture needs them.
    const double reach = kMaxCoordinate + std::max(whole.width(), whole.height());
    if (!(std::abs(mapped.left()) < reach && std::abs(mapped.right()) < reach &&
          std::abs(mapped.top()) < reach && std::abs(mapped.bottom()) < reach)) {
        return false; // not drawn, and not counted against the picture
    }
    const QRectF box = mapped.intersected(whole);
    if (!box.isEmpty() && whole.width() * whole.height() > 0)
        m_covered += (box.width() * box.height()) / (whole.width() * whole.height());
    return m_covered <= kMaxCoverage;
}

QPen Player::pen(const QPainterPath& path) const
{
    const PenSpec& ps = m_dc.pen;
    if (ps.null())
        return Qt::NoPen;
    QPen pen(ps.color);
    const double scale = std::sqrt(std::abs(m_transform.determinant()));
    const double width = ps.width * scale;
    // Drawn in the painter's coordinates so a flipped or squeezed mapping keeps lines even; no
    // wider than the target, which only a broken file would ask for.
    const double limit =
        std::max(m_target.width(), m_target.height()) * std::sqrt(std::abs(m_base.determinant()));
    if (width <= 1 || !std::isfinite(width))
        pen.setWidthF(0);
    else
        pen.setWidthF(std::min(width, limit));
    pen.setCosmetic(true);
    switch (ps.style & 0x0f) {
    case 1:
        pen.setStyle(Qt::DashLine);
        break;
    case 2:
        pen.setStyle(Qt::DotLine);
        break;
    case 3:
        pen.setStyle(Qt::DashDotLine);
        break;
    case 4:
        pen.setStyle(Qt::DashDotDotLine);
        break;
    default:
        break;
    }
    if (pen.style() != Qt::SolidLine) {
        // Dashes along a line much longer than the target would be counted out one by one.
        const QRectF r = m_transform.mapRect(path.controlPointRect());
        const QRectF t = m_base.mapRect(m_target);
        if (r.width() + r.height() > 8 * (t.width() + t.height()) + 1000)
            pen.setStyle(Qt::SolidLine);
    }
    switch (ps.style & 0xf00) { // end caps
    case 0x100:
        pen.setCapStyle(Qt::SquareCap);
        break;
    case 0x200:
        pen.setCapStyle(Qt::FlatCap);
        break;
    default:
        pen.setCapStyle(Qt::RoundCap);
        break;
    }
    switch (ps.style & 0xf000) { // joins
    case 0x1000:
        pen.setJoinStyle(Qt::BevelJoin);
        break;
    case 0x2000:
        pen.setJoinStyle(Qt::MiterJoin);
        break;
    default:
        pen.setJoinStyle(Qt::RoundJoin);
        break;
    }
    return pen;
}

QBrush Player::brush() const
{
    const BrushSpec& b = m_dc.brush;
    switch (b.style) {
    case 0:
        return QBrush(b.color);
    case 1:
        return Qt::NoBrush;
    case 2: {
        static constexpr Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                                     Qt::FDiagPattern, Qt::BDiagPattern,
                                                     Qt::CrossPattern, Qt::DiagCrossPattern};
        return QBrush(b.color, b.hatch >= 0 && b.hatch < 6 ? hatches[b.hatch] : Qt::SolidPattern);
    }
    default:
        if (!b.pattern.isNull())
            return QBrush(b.pattern);
        return QBrush(b.color);
    }
}

void Player::shape(const QPainterPath& path, bool stroke, bool fill)
{
    if (m_inPath) {
        m_path.addPath(path);
        return;
    }
    if (!usable() || !cover(path.controlPointRect()))
        return;
    QPainterPath p = path;
    p.setFillRule(m_dc.winding ? Qt::WindingFill : Qt::OddEvenFill);
    m_p.setWorldTransform(m_transform);
    m_p.setPen(stroke ? pen(path) : QPen(Qt::NoPen));
    m_p.setBrush(fill ? brush() : QBrush(Qt::NoBrush));
    if (fill && m_dc.brush.style == 2 && m_dc.bkOpaque) // hatches on their background
        m_p.fillPath(p, m_dc.bkColor);
    m_p.drawPath(p);
}

QString Player::decodeText(QByteArrayView bytes)
{
    QString s;
    m_decoders.decode(codepage::fromCharset(m_dc.font.charset, codepage::kDefault), bytes, s);
    return s;
}

void Player::text(QPointF ref, const QString& s, const std::vector<double>& dx, quint32 options,
                  std::optional<QRectF> rect)
{
    if (!usable() || m_inPath)
        return;
    const Context& c = m_dc;
    const QTransform& t = logicalToTarget();
    const bool updateCp = c.textAlign & 1;
    if (updateCp)
        ref = c.current;

    // Opaque rectangle first, in logical units like the text.
    if (rect && (options & 0x0002)) { // ETO_OPAQUE
        m_p.setWorldTransform(m_transform);
        m_p.fillRect(rect->normalized(), c.bkColor);
    }
    if (s.isEmpty())
        return;

    // The text is drawn upright in target units at the reference point: the mapping only moves it
    // and sets its size, whichever way the logical axes run.
    const double sy = std::hypot(t.m21(), t.m22());
    const double sx = std::hypot(t.m11(), t.m12());
    double em = c.font.height != 0 ? std::abs(c.font.height) * sy : 12 * sy;
    QFont font(c.font.face.isEmpty() ? QStringLiteral("Arial") : c.font.face);
    font.setPixelSize(100);
    font.setWeight(QFont::Weight(std::clamp(c.font.weight, 1, 1000)));
    font.setItalic(c.font.italic);
    font.setUnderline(c.font.underline);
    font.setStrikeOut(c.font.strikeOut);
    font.setStyleStrategy(QFont::ForceOutline);
    QFontMetricsF fm(font);
    if (c.font.height > 0 && fm.height() > 0) // the cell's height, not the em
        em *= 100 / fm.height();
    const QRectF targetBox = m_base.mapRect(m_target);
    const double targetScale = std::sqrt(std::abs(m_base.determinant()));
    if (!(em * targetScale >= 0.3) ||
        em * targetScale > 4 * (targetBox.width() + targetBox.height()) + 1000)
        return;
    const double k = em / 100; // from the font's 100 pixels to target units

    const QPointF at = t.map(ref);
    // Advances: the file's own where it gives them (they keep the writer's line breaks), else the font's.
    std::vector<double> adv(std::size_t(s.size()));
    double width = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const double a = std::size_t(i) < dx.size() ? dx[std::size_t(i)] * sx
                                                    : fm.horizontalAdvance(s.at(i)) * k;
        adv[std::size_t(i)] = a;
        width += a;
    }
    double x = 0;
    switch (c.textAlign & 6) {
    case 6:
        x = -width / 2;
        break; // TA_CENTER
    case 2:
        x = -width;
        break; // TA_RIGHT
    default:
        break;
    }
    double y = fm.ascent() * k; // TA_TOP
    if ((c.textAlign & 24) == 24)
        y = 0; // TA_BASELINE
    else if (c.textAlign & 8)
        y = -fm.descent() * k; // TA_BOTTOM

    QTransform placed;
    placed.translate(at.x(), at.y());
    // The escapement turns counter-clockwise in logical space: where the mapping flips an axis, as
    // charts with their y axis upwards do, that is clockwise on the page. Glyphs are never mirrored.
    if (c.font.escapement != 0 && std::abs(c.font.escapement) <= 3600)
        placed.rotate((t.determinant() < 0 ? 1 : -1) * c.font.escapement / 10.0);
    m_p.setWorldTransform(placed * m_base);
    if (rect && (options & 0x0004)) { // ETO_CLIPPED
        m_p.save();
        m_p.setWorldTransform(m_transform);
        m_p.setClipRect(rect->normalized(), Qt::IntersectClip);
        m_p.setWorldTransform(placed * m_base);
    }
    if (c.bkOpaque && !(options & 0x0002))
        m_p.fillRect(QRectF(x, y - fm.ascent() * k, width, fm.height() * k), c.bkColor);
    m_p.setPen(c.textColor);
    m_p.setFont(font);
    m_p.scale(k, k);
    double pos = x / k;
    if (dx.empty()) {
        m_p.drawText(QPointF(pos, y / k), s);
    } else {
        for (qsizetype i = 0; i < s.size(); ++i) {
            m_p.drawText(QPointF(pos, y / k), QString(s.at(i)));
            pos += adv[std::size_t(i)] / k;
        }
    }
    if (rect && (options & 0x0004))
        m_p.restore();
    if (updateCp && sx > 0)
        m_dc.current = t.inverted().map(at + QPointF(width, 0));
}

void Player::bitmap(const QRectF& dest, const QImage& image, QRectF source, quint32 rop,
                    bool bottomUp)
{
    if (!usable() || m_inPath || image.isNull())
        return;
    if (source.isEmpty())
        source = image.rect();
    else if (bottomUp) // the source's y counts from the bitmap's last row, which is its bottom
        source.moveTop(image.height() - source.bottom());
    source = source.intersected(QRectF(image.rect()));
    if (source.isEmpty() || !cover(dest.normalized()))
        return;
    m_p.setWorldTransform(m_transform);
    m_p.save();
    // The masks of transparent bitmaps come as AND and OR pairs; these modes are what they amount
    // to on white paper.
    if (rop == 0x008800C6) // SRCAND
        m_p.setCompositionMode(QPainter::CompositionMode_Multiply);
    else if (rop == 0x00EE0086) // SRCPAINT
        m_p.setCompositionMode(QPainter::CompositionMode_Lighten);
    else if (rop == 0x00660046) // SRCINVERT: on black and white the same as the difference
        m_p.setCompositionMode(QPainter::CompositionMode_Difference);
    m_p.setRenderHint(QPainter::SmoothPixmapTransform);
    m_p.drawImage(dest.normalized(), image.mirrored(dest.width() < 0, dest.height() < 0), source);
    m_p.restore();
}

void Player::patBlt(const QRectF& dest, quint32 rop)
{
    if (!usable() || m_inPath || !cover(dest.normalized()))
        return;
    m_p.setWorldTransform(m_transform);
    switch (rop) {
    case 0x00000042:
        m_p.fillRect(dest.normalized(), Qt::black);
        break; // BLACKNESS
    case 0x00FF0062:
        m_p.fillRect(dest.normalized(), Qt::white);
        break;       // WHITENESS
    case 0x00F00021: // PATCOPY
        if (!m_dc.brush.null())
            m_p.fillRect(dest.normalized(), brush());
        break;
    default:
        break;
    }
}

void Player::intersectClip(const QRectF& r)
{
    if (!usable())
        return;
    m_p.setWorldTransform(m_transform);
    m_p.setClipRect(r.normalized(), Qt::IntersectClip);
}

void Player::resetClip()
{
    // Back to the clip the context had when it began, which is the target's.
    m_p.setWorldTransform(m_base);
    m_p.setClipRect(m_target, Qt::ReplaceClip);
}

void Player::save()
{
    if (m_saved.size() >= std::size_t(kMaxSavedContexts))
        return;
    m_saved.push_back(m_dc);
    m_p.save();
}

void Player::restore(int relative)
{
    // -1 is the context saved last; a positive number counts from the first.
    std::size_t keep;
    if (relative < 0) {
        const std::size_t back = std::size_t(-qint64(relative));
        if (back > m_saved.size())
            return;
        keep = m_saved.size() - back;
    } else {
        if (relative == 0 || std::size_t(relative) > m_saved.size())
            return;
        keep = std::size_t(relative) - 1;
    }
    while (m_saved.size() > keep) {
        m_dc = m_saved.back();
        m_saved.pop_back();
        m_p.restore();
    }
    updateTransform();
}

QPainterPath Player::arcPath(const QRectF& box, QPointF start, QPointF end, int kind) const
{
    const QRectF r = box.normalized();
    const QPointF c = r.center();
    const auto angle = [&](QPointF p) {
        const double rx = r.width() / 2, ry = r.height() / 2;
        return qRadiansToDegrees(
            std::atan2(-(p.y() - c.y()) / (ry > 0 ? ry : 1), (p.x() - c.x()) / (rx > 0 ? rx : 1)));
    };
    const double a1 = angle(start);
    double sweep = angle(end) - a1;
    if (m_dc.clockwise) {
        while (sweep >= 0)
            sweep -= 360;
    } else {
        while (sweep <= 0)
            sweep += 360;
    }
    QPainterPath p;
    if (kind == 2) {
        p.moveTo(c);
        p.arcTo(r, a1, sweep);
        p.closeSubpath();
    } else {
        p.arcMoveTo(r, a1);
        p.arcTo(r, a1, sweep);
        if (kind == 1)
            p.closeSubpath();
    }
    return p;
}

QPolygonF Player::points(Bytes r, qint64 at, qint64 count, int width) const
{
    QPolygonF poly;
    if (count <= 0 || !r.has(at, count * 2 * width))
        return poly;
    poly.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const qint64 o = at + 2 * width * i;
        poly.append(width == 2 ? QPointF(r.i16(o), r.i16(o + 2)) : QPointF(r.i32(o), r.i32(o + 4)));
    }
    return poly;
}

bool Player::lineTo(QPointF to)
{
    QPainterPath p;
    p.moveTo(m_dc.current);
    p.lineTo(to);
    m_dc.current = to;
    if (!budget(2))
        return false;
    shape(p, true, false);
    return true;
}

bool Player::rectangle(const QRectF& box, bool ellipse)
{
    QPainterPath p;
    if (ellipse)
        p.addEllipse(box.normalized());
    else
        p.addRect(box.normalized());
    if (!budget(4))
        return false;
    shape(p, true, true);
    return true;
}

bool Player::roundRect(const QRectF& box, double cornerWidth, double cornerHeight)
{
    QPainterPath p;
    p.addRoundedRect(box.normalized(), std::abs(cornerWidth) / 2.0, std::abs(cornerHeight) / 2.0);
    if (!budget(8))
        return false;
    shape(p, true, true);
    return true;
}

bool Player::arc(const QRectF& box, QPointF start, QPointF end, int kind)
{
    const QPainterPath p = arcPath(box, start, end, kind);
    if (!budget(8))
        return false;
    shape(p, true, kind != 0);
    return true;
}

void Player::dib(const QRectF& dest, QByteArrayView info, QByteArrayView bits, const QRectF& source,
                 quint32 rop)
{
    bitmap(dest, decodeDib(info, bits), source, rop, bottomUpDib(info));
}

void Player::createPen(std::optional<quint32> index, int style, double width, const QColor& color)
{
    Object o;
    o.type = Object::Type::Pen;
    o.pen.style = style;
    o.pen.width = width;
    o.pen.color = color;
    addObject(index, o);
}

void Player::createBrush(std::optional<quint32> index, int style, const QColor& color, int hatch)
{
    Object o;
    o.type = Object::Type::Brush;
    o.brush.style = style;
    o.brush.color = color;
    o.brush.hatch = hatch;
    addObject(index, o);
}

void Player::createPatternBrush(std::optional<quint32> index, const QImage& pattern)
{
    Object o;
    o.type = Object::Type::Brush;
    o.brush.style = 3;
    o.brush.color = Qt::gray;
    o.brush.pattern = pattern;
    addObject(index, o);
}

Object Player::fontObject(int height, int escapement, int weight, Bytes r, qint64 flags)
{
    Object o;
    o.type = Object::Type::Font;
    o.font.height = height;
    o.font.escapement = escapement;
    o.font.weight = weight;
    o.font.italic = r.u8(flags) != 0;
    o.font.underline = r.u8(flags + 1) != 0;
    o.font.strikeOut = r.u8(flags + 2) != 0;
    o.font.charset = r.u8(flags + 3);
    return o;
}

QPainterPath polyPath(const QPolygonF& poly, bool close)
{
    QPainterPath p;
    if (poly.isEmpty())
        return p;
    p.addPolygon(poly);
    if (close)
        p.closeSubpath();
    return p;
}

QPainterPath bezierPath(QPointF start, const QPolygonF& poly, qsizetype from)
{
    QPainterPath p;
    p.moveTo(start);
    for (qsizetype i = from; i + 2 < poly.size(); i += 3)
        p.cubicTo(poly[i], poly[i + 1], poly[i + 2]);
    return p;
}

// ---------------------------------------------------------------------------------------------
// Windows metafiles

bool Player::playWmf(Bytes d, const WmfHints& hints)
{
    qint64 pos = 0;
    std::optional<QRectF> frame;
    if (d.u32(0) == 0x9AC6CDD7u) { // the placeable header: the picture's bounds in logical units
        if (!d.has(0, 22))
            return false;
        const QRectF box(QPointF(d.i16(6), d.i16(8)), QPointF(d.i16(10), d.i16(12)));
        if (box.width() != 0 && box.height() != 0)
            frame = box;
        pos = 22;
    }
    const quint16 type = d.u16(pos);
    const quint16 headerWords = d.u16(pos + 2);
    if ((type != 1 && type != 2) || headerWords != 9 || !d.has(pos, 18))
        return false;
    const qint64 first = pos + 18;

    // The picture's frame: the window the records set first, else the placeable header's bounds,
    // else what the RTF file says of it.
    std::optional<QPointF> org;
    std::optional<QSizeF> ext;
    for (qint64 at = first; d.has(at, 6);) {
        const qint64 words = d.u32(at);
        const quint16 fn = d.u16(at + 4);
        if (words < 3 || !d.has(at, words * 2) || fn == 0)
            break;
        if (fn == 0x020B && !org && words >= 5)
            org = QPointF(d.i16(at + 8), d.i16(at + 6));
        if (fn == 0x020C && !ext && words >= 5)
            ext = QSizeF(d.i16(at + 8), d.i16(at + 6));
        if (org && ext)
            break;
        at += words * 2;
    }
    m_dc.mapMode = hints.mapMode;
    m_wmfIsotropic = hints.mapMode == 7;
    if (ext && ext->width() != 0 && ext->height() != 0) {
        m_dc.winOrg = org.value_or(frame ? frame->topLeft() : QPointF());
        m_dc.winExt = *ext;
    } else if (frame) {
        m_dc.winOrg = frame->topLeft();
        m_dc.winExt = frame->size();
    } else if (hints.extent.width() > 0 && hints.extent.height() > 0) {
        // Fixed modes state the extent in their own units, and their y axis points up.
        QSizeF e = hints.extent;
        if (hints.mapMode >= 2 && hints.mapMode <= 6)
            e.setHeight(-e.height());
        else if (hints.mapMode == 7 ||
                 hints.mapMode == 8) // hundredths of a millimetre; no better guess
            e = m_target.size();
        m_dc.winOrg = org.value_or(QPointF());
        m_dc.winExt = e;
    } else {
        m_dc.winOrg = org.value_or(QPointF());
        m_dc.winExt = m_target.size();
    }
    updateTransform();

    int records = 0;
    qint64 at = first;
    for (; d.has(at, 6);) {
        const qint64 words = d.u32(at);
        const quint16 fn = d.u16(at + 4);
        if (fn == 0) { // the last record
            m_complete = true;
            break;
        }
        if (++records > kMaxRecords || words < 3 || !d.has(at, words * 2))
            break;
        if (!wmfRecord(fn, Bytes(d.p + at, words * 2)))
            break;
        at += words * 2;
    }
    if (at == d.n) // some writers leave the last record out
        m_complete = true;
    return true;
}

bool Player::wmfRecord(quint16 fn, Bytes r)
{
    // Parameters are 16-bit words after the six-byte record header, most in reverse order.
    const auto w = [&](int i) { return r.i16(6 + 2 * i); };
    const auto uw = [&](int i) { return r.u16(6 + 2 * i); };
    const auto u32at = [&](int i) { return r.u32(6 + 2 * i); };
    const qint64 params = (r.n - 6) / 2;
    const auto need = [&](int n) { return params >= n; };
    const auto rect = [&](int i) { // left, top, right, bottom stored bottom first
        return QRectF(QPointF(w(i + 3), w(i + 2)), QPointF(w(i + 1), w(i)));
    };
    switch (fn) {
    case 0x0102:
        if (need(1))
            m_dc.bkOpaque = uw(0) != 1;
        break; // SETBKMODE
    case 0x0103:
        break; // SETMAPMODE: see playWmf
    case 0x0106:
        if (need(1))
            m_dc.winding = uw(0) == 2;
        break; // SETPOLYFILLMODE
    case 0x012E:
        if (need(1))
            m_dc.textAlign = uw(0);
        break; // SETTEXTALIGN
    case 0x0201:
        if (need(2))
            m_dc.bkColor = colorRef(u32at(0));
        break; // SETBKCOLOR
    case 0x0209:
        if (need(2))
            m_dc.textColor = colorRef(u32at(0));
        break; // SETTEXTCOLOR
    case 0x020B:
        if (need(2)) {
            m_dc.winOrg = QPointF(w(1), w(0));
            updateTransform();
        }
        break;   // SETWINDOWORG
    case 0x020C: // SETWINDOWEXT
        if (need(2) && w(0) != 0 && w(1) != 0) {
            m_dc.winExt = QSizeF(w(1), w(0));
            updateTransform();
        }
        break;
    case 0x020F:
        if (need(2)) {
            m_dc.winOrg += QPointF(w(1), w(0));
            updateTransform();
        }
        break;   // OFFSETWINDOWORG
    case 0x0410: // SCALEWINDOWEXT
        if (need(4) && w(0) != 0 && w(2) != 0) {
            m_dc.winExt =
                QSizeF(m_dc.winExt.width() * w(3) / w(2), m_dc.winExt.height() * w(1) / w(0));
            if (m_dc.winExt.width() != 0 && m_dc.winExt.height() != 0)
                updateTransform();
        }
        break;
    case 0x001E:
        save();
        break; // SAVEDC
    case 0x0127:
        if (need(1))
            restore(w(0));
        break; // RESTOREDC
    case 0x0214:
        if (need(2))
            m_dc.current = QPointF(w(1), w(0));
        break;   // MOVETO
    case 0x0213: // LINETO
        if (need(2) && !lineTo(QPointF(w(1), w(0))))
            return false;
        break;
    case 0x041B: // RECTANGLE
    case 0x0418: // ELLIPSE
        if (need(4) && !rectangle(rect(0), fn == 0x0418))
            return false;
        break;
    case 0x061C: // ROUNDRECT
        if (need(6) && !roundRect(rect(2), w(1), w(0)))
            return false;
        break;
    case 0x0817:
    case 0x0830:
    case 0x081A: { // ARC, CHORD, PIE
        const int kind = fn == 0x0817 ? 0 : fn == 0x0830 ? 1 : 2;
        if (need(8) && !arc(rect(4), QPointF(w(3), w(2)), QPointF(w(1), w(0)), kind))
            return false;
        break;
    }
    case 0x0324:
    case 0x0325: { // POLYGON, POLYLINE
        const int n = need(1) ? w(0) : 0;
        const QPolygonF poly = points(r, 8, n, 2);
        if (poly.isEmpty())
            break;
        if (!budget(n))
            return false;
        shape(polyPath(poly, fn == 0x0324), true, fn == 0x0324);
        break;
    }
    case 0x0538: { // POLYPOLYGON
        const int polys = need(1) ? w(0) : 0;
        if (polys <= 0 || !need(1 + polys))
            break;
        qint64 at = 8 + 2 * qint64(polys);
        QPainterPath p;
        qint64 total = 0;
        for (int i = 0; i < polys; ++i) {
            const int n = uw(1 + i);
            const QPolygonF poly = points(r, at, n, 2);
            if (poly.size() != n)
                break;
            p.addPolygon(poly);
            p.closeSubpath();
            at += 4 * qint64(n);
            total += n;
        }
        if (!budget(total))
            return false;
        shape(p, true, true);
        break;
    }
    case 0x0521: { // TEXTOUT
        const int n = need(1) ? std::clamp<int>(w(0), 0, kMaxTextChars) : 0;
        const qint64 padded = (n + 1) / 2 * 2;
        if (!r.has(8, padded + 4))
            break;
        const QPointF at(r.i16(8 + padded + 2), r.i16(8 + padded));
        if (!budget(1))
            return false;
        text(at, decodeText(r.view(8, n)), {}, 0, std::nullopt);
        break;
    }
    case 0x0A32: { // EXTTEXTOUT
        if (!need(4))
            break;
        const QPointF at(w(1), w(0));
        const int n = std::clamp<int>(w(2), 0, kMaxTextChars);
        const quint16 options = uw(3);
        qint64 off = 6 + 8;
        std::optional<QRectF> clip;
        if (options & 0x0006) {
            if (!r.has(off, 8))
                break;
            clip = QRectF(QPointF(r.i16(off), r.i16(off + 2)),
                          QPointF(r.i16(off + 4), r.i16(off + 6)));
            off += 8;
        }
        if (!r.has(off, n))
            break;
        const QString s = decodeText(r.view(off, n));
        off += (n + 1) / 2 * 2;
        std::vector<double> dx;
        if (s.size() == n && r.has(off, qint64(n) * 2)) {
            dx.reserve(std::size_t(n));
            for (int i = 0; i < n; ++i)
                dx.push_back(r.i16(off + 2 * i));
        }
        if (!budget(1))
            return false;
        text(at, s, dx, options, clip);
        break;
    }
    case 0x02FA: // CREATEPENINDIRECT
        createPen(std::nullopt, uw(0), std::abs(w(1)), colorRef(r.u32(6 + 2 * 3)));
        break;
    case 0x02FC: // CREATEBRUSHINDIRECT
        createBrush(std::nullopt, uw(0), colorRef(r.u32(8)), uw(3));
        break;
    case 0x0142: // DIBCREATEPATTERNBRUSH
        createPatternBrush(std::nullopt, r.n > 10 ? decodeDib(r.view(10, r.n - 10)) : QImage());
        break;
    case 0x02FB: { // CREATEFONTINDIRECT
        Object o = fontObject(w(0), w(2), w(4), r, 16);
        const QByteArrayView face = r.view(24, std::min<qint64>(32, std::max<qint64>(0, r.n - 24)));
        const qsizetype end = face.indexOf('\0');
        o.font.face = QString::fromLatin1(end < 0 ? face : face.first(end));
        addObject(std::nullopt, o);
        break;
    }
    case 0x00F7:
    case 0x01F9:
    case 0x06FF: { // palette, pattern brush, region
        Object o;
        if (fn == 0x01F9) {
            o.type = Object::Type::Brush;
            o.brush.color = Qt::gray;
        }
        addObject(std::nullopt, o);
        break;
    }
    case 0x012D:
        if (need(1))
            selectObject(uw(0));
        break; // SELECTOBJECT
    case 0x01F0:
        if (need(1))
            deleteObject(uw(0));
        break; // DELETEOBJECT
    case 0x0416:
        if (need(4))
            intersectClip(rect(0));
        break;   // INTERSECTCLIPRECT
    case 0x061D: // PATBLT
        if (need(6)) {
            if (!budget(4))
                return false;
            patBlt(QRectF(w(5), w(4), w(3), w(2)), u32at(0));
        }
        break;
    case 0x0940:
    case 0x0B41: { // DIBBITBLT, DIBSTRETCHBLT
        const bool stretch = fn == 0x0B41;
        const quint32 rop = u32at(0);
        // Without a bitmap the record is a pattern fill, one word longer in its middle.
        const int plain = stretch ? 11 : 9;
        if (params == plain) {
            if (!budget(4))
                return false;
            patBlt(QRectF(w(plain - 1), w(plain - 2), w(plain - 3), w(plain - 4)), rop);
            break;
        }
        if (!need(stretch ? 10 : 8))
            break;
        // Stretched: rop, source height, width, y, x, then the destination's; else rop, source y,
        // x, then the size both share and the destination's y, x.
        const QRectF source =
            stretch ? QRectF(w(5), w(4), w(3), w(2)) : QRectF(w(3), w(2), w(5), w(4));
        const QRectF dest =
            stretch ? QRectF(w(9), w(8), w(7), w(6)) : QRectF(w(7), w(6), w(5), w(4));
        if (!budget(4))
            return false;
        const qint64 off = 6 + 2 * qint64(stretch ? 10 : 8);
        dib(dest, r.view(off, r.n - off), {}, source, rop);
        break;
    }
    case 0x0F43: { // STRETCHDIB
        if (!need(11))
            break;
        const QRectF source(w(6), w(5), w(4), w(3));
        const QRectF dest(w(10), w(9), w(8), w(7));
        if (!budget(4))
            return false;
        dib(dest, r.view(28, r.n - 28), {}, source, u32at(0));
        break;
    }
    case 0x0D33: { // SETDIBTODEV
        if (!need(9))
            break;
        const QRectF dest(w(8), w(7), w(6), w(5));
        const QRectF source(w(4), w(3), w(6), w(5));
        if (!budget(4))
            return false;
        dib(dest, r.view(24, r.n - 24), {}, source, 0x00CC0020);
        break;
    }
    default:
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Enhanced metafiles

bool Player::playEmf(Bytes d)
{
    if (d.u32(0) != 1 || !d.has(0, 88) || d.u32(40) != 0x464D4520u)
        return false;
    const qint64 headerSize = d.u32(4);
    if (headerSize < 88 || !d.has(0, headerSize))
        return false;
    // The frame, in hundredths of a millimetre, is the picture; the reference device says how many
    // of its pixels make a millimetre.
    const QRectF frame(QPointF(d.i32(24), d.i32(28)), QPointF(d.i32(32), d.i32(36)));
    const double devW = d.i32(72), devH = d.i32(76), mmW = d.i32(80), mmH = d.i32(84);
    const double pxX = devW > 0 && mmW > 0 ? devW / mmW : 96 / 25.4;
    const double pxY = devH > 0 && mmH > 0 ? devH / mmH : 96 / 25.4;
    m_pxPerMm = pxX;
    QRectF picture(frame.left() * pxX / 100, frame.top() * pxY / 100, frame.width() * pxX / 100,
                   frame.height() * pxY / 100);
    if (!(picture.width() > 0 && picture.height() > 0)) {
        // No frame: the bounds of what is drawn, in device pixels.
        picture = QRectF(QPointF(d.i32(8), d.i32(12)), QPointF(d.i32(16) + 1.0, d.i32(20) + 1.0));
        if (!(picture.width() > 0 && picture.height() > 0))
            return false;
    }
    m_deviceToTarget = QTransform::fromTranslate(-picture.left(), -picture.top()) *
                       QTransform::fromScale(m_target.width() / picture.width(),
                                             m_target.height() / picture.height()) *
                       QTransform::fromTranslate(m_target.left(), m_target.top());
    updateTransform();

    int records = 0;
    for (qint64 at = headerSize; d.has(at, 8);) {
        const quint32 type = d.u32(at);
        const qint64 size = d.u32(at + 4);
        if (size < 8 || size % 4 != 0 || !d.has(at, size) || ++records > kMaxRecords)
            break;
        if (type == 14) { // EOF
            m_complete = true;
            break;
        }
        if (!emfRecord(type, Bytes(d.p + at, size)))
            break;
        at += size;
    }
    return true;
}

bool Player::emfRecord(quint32 type, Bytes r)
{
    const auto rectAt = [&](qint64 o) {
        return QRectF(QPointF(r.i32(o), r.i32(o + 4)), QPointF(r.i32(o + 8), r.i32(o + 12)));
    };
    const auto pointAt = [&](qint64 o) { return QPointF(r.i32(o), r.i32(o + 4)); };
    switch (type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: // POLYBEZIER, POLYGON, POLYLINE, POLYBEZIERTO, POLYLINETO
    case 85:
    case 86:
    case 87:
    case 88:
    case 89: { // the same with 16-bit points
        const bool small = type >= 85;
        const quint32 kind = small ? type - 83 : type;
        const qint64 n = r.u32(24);
        const QPolygonF poly = points(r, 28, n, small ? 2 : 4);
        if (poly.isEmpty())
            break;
        if (!budget(n))
            return false;
        QPainterPath p;
        switch (kind) {
        case 2:
            p = bezierPath(poly[0], poly, 1);
            break;
        case 3:
            p = polyPath(poly, true);
            break;
        case 4:
            p = polyPath(poly, false);
            break;
        case 5:
            p = bezierPath(m_dc.current, poly, 0);
            m_dc.current = poly.last();
            break;
        case 6:
            p.moveTo(m_dc.current);
            for (const QPointF& pt : poly)
                p.lineTo(pt);
            m_dc.current = poly.last();
            break;
        }
        if (m_inPath && (kind == 5 || kind == 6)) {
            // Inside a path the figure goes on from where it stands.
            if (m_path.elementCount() == 0)
                m_path.moveTo(p.elementAt(0));
            for (int i = 1; i < p.elementCount(); ++i) {
                const auto e = p.elementAt(i);
                if (e.type == QPainterPath::CurveToElement && i + 2 < p.elementCount()) {
                    m_path.cubicTo(e, p.elementAt(i + 1), p.elementAt(i + 2));
                    i += 2;
                } else {
                    m_path.lineTo(e);
                }
            }
            break;
        }
        shape(p, true, kind == 3);
        break;
    }
    case 7:
    case 8:
    case 90:
    case 91: { // POLYPOLYLINE, POLYPOLYGON (32 and 16-bit)
        const bool small = type >= 90;
        const bool closed = type == 8 || type == 91;
        const qint64 polys = r.u32(24);
        const qint64 total = r.u32(28);
        if (polys <= 0 || !r.has(32, polys * 4))
            break;
        qint64 at = 32 + polys * 4;
        if (!r.has(at, total * (small ? 4 : 8)))
            break;
        if (!budget(total))
            return false;
        QPainterPath p;
        qint64 used = 0;
        for (qint64 i = 0; i < polys; ++i) {
            const qint64 n = r.u32(32 + 4 * i);
            if (n > total - used)
                break;
            const QPolygonF poly = points(r, at, n, small ? 2 : 4);
            p.addPolygon(poly);
            if (closed)
                p.closeSubpath();
            at += n * (small ? 4 : 8);
            used += n;
        }
        shape(p, true, closed);
        break;
    }
    case 9: // SETWINDOWEXTEX
        if (r.i32(8) != 0 && r.i32(12) != 0) {
            m_dc.winExt = QSizeF(r.i32(8), r.i32(12));
            updateTransform();
        }
        break;
    case 10:
        m_dc.winOrg = pointAt(8);
        updateTransform();
        break; // SETWINDOWORGEX
    case 11:   // SETVIEWPORTEXTEX
        if (r.i32(8) != 0 && r.i32(12) != 0) {
            m_dc.vpExt = QSizeF(r.i32(8), r.i32(12));
            updateTransform();
        }
        break;
    case 12:
        m_dc.vpOrg = pointAt(8);
        updateTransform();
        break; // SETVIEWPORTORGEX
    case 17:
        m_dc.mapMode = int(r.u32(8));
        updateTransform();
        break; // SETMAPMODE
    case 18:
        m_dc.bkOpaque = r.u32(8) != 1;
        break; // SETBKMODE
    case 19:
        m_dc.winding = r.u32(8) == 2;
        break; // SETPOLYFILLMODE
    case 22:
        m_dc.textAlign = int(r.u32(8));
        break; // SETTEXTALIGN
    case 24:
        m_dc.textColor = colorRef(r.u32(8));
        break; // SETTEXTCOLOR
    case 25:
        m_dc.bkColor = colorRef(r.u32(8));
        break; // SETBKCOLOR
    case 27:
        m_dc.current = pointAt(8);
        if (m_inPath)
            m_path.moveTo(m_dc.current);
        break; // MOVETOEX
    case 30:
        intersectClip(rectAt(8));
        break; // INTERSECTCLIPRECT
    case 33:
        save();
        break; // SAVEDC
    case 34:
        restore(r.i32(8));
        break; // RESTOREDC
    case 35:
    case 36: { // SETWORLDTRANSFORM, MODIFYWORLDTRANSFORM
        const QTransform x(r.f32(8), r.f32(12), r.f32(16), r.f32(20), r.f32(24), r.f32(28));
        const quint32 mode = type == 35 ? 4 : r.u32(32);
        switch (mode) {
        case 1:
            m_dc.world = QTransform();
            break;
        case 2:
            m_dc.world = x * m_dc.world;
            break;
        case 3:
            m_dc.world = m_dc.world * x;
            break;
        case 4:
            m_dc.world = x;
            break;
        default:
            break;
        }
        updateTransform();
        break;
    }
    case 37:
        selectObject(r.u32(8));
        break; // SELECTOBJECT
    case 40:
        deleteObject(r.u32(8));
        break; // DELETEOBJECT
    case 38:   // CREATEPEN
        createPen(r.u32(8), int(r.u32(12)), std::abs(r.i32(16)), colorRef(r.u32(24)));
        break;
    case 95: { // EXTCREATEPEN
        // A pen of no brush (BS_NULL) draws nothing.
        const bool none = r.u32(36) == 1;
        createPen(r.u32(8), none ? 5 : int(r.u32(28)), r.u32(32) > 0x7fffffffu ? 0 : r.u32(32),
                  none ? QColor(Qt::transparent) : colorRef(r.u32(40)));
        break;
    }
    case 39: // CREATEBRUSHINDIRECT
        createBrush(r.u32(8), int(r.u32(12)), colorRef(r.u32(16)), int(r.u32(20)));
        break;
    case 93:
    case 94: { // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
        const qint64 offBmi = r.u32(16), cbBmi = r.u32(20), offBits = r.u32(24), cbBits = r.u32(28);
        createPatternBrush(r.u32(8), r.has(offBmi, cbBmi) && r.has(offBits, cbBits)
                                         ? decodeDib(r.view(offBmi, cbBmi), r.view(offBits, cbBits))
                                         : QImage());
        break;
    }
    case 82: { // EXTCREATEFONTINDIRECTW
        Object o = fontObject(r.i32(12), r.i32(20), r.i32(28), r, 32);
        for (int i = 0; i < 32 && r.has(40 + 2 * i, 2); ++i) {
            const char16_t c = r.u16(40 + 2 * i);
            if (c == 0)
                break;
            o.font.face += QChar(c);
        }
        addObject(r.u32(8), o);
        break;
    }
    case 49: { // CREATEPALETTE
        Object o;
        addObject(r.u32(8), o);
        break;
    }
    case 42:
    case 43: // ELLIPSE, RECTANGLE
        if (!rectangle(rectAt(8), type == 42))
            return false;
        break;
    case 44: // ROUNDRECT
        if (!roundRect(rectAt(8), r.i32(24), r.i32(28)))
            return false;
        break;
    case 45:
    case 46:
    case 47: // ARC, CHORD, PIE
        if (!arc(rectAt(8), pointAt(24), pointAt(32), int(type) - 45))
            return false;
        break;
    case 54: { // LINETO
        const QPointF to = pointAt(8);
        if (m_inPath) {
            if (m_path.elementCount() == 0)
                m_path.moveTo(m_dc.current);
            m_path.lineTo(to);
            m_dc.current = to;
            break;
        }
        if (!lineTo(to))
            return false;
        break;
    }
    case 57:
        m_dc.clockwise = r.u32(8) == 2;
        break; // SETARCDIRECTION
    case 59:
        m_inPath = true;
        m_path = QPainterPath();
        break; // BEGINPATH
    case 60:
        m_inPath = false;
        break; // ENDPATH
    case 61:
        if (m_inPath)
            m_path.closeSubpath();
        break; // CLOSEFIGURE
    case 68:
        m_inPath = false;
        m_path = QPainterPath();
        break; // ABORTPATH
    case 62:
    case 63:
    case 64: { // FILLPATH, STROKEANDFILLPATH, STROKEPATH
        m_inPath = false;
        if (!budget(m_path.elementCount()))
            return false;
        shape(m_path, type != 62, type != 64);
        m_path = QPainterPath();
        break;
    }
    case 67: // SELECTCLIPPATH
        if (usable() && !m_path.isEmpty()) {
            m_p.setWorldTransform(m_transform);
            m_p.setClipPath(m_path, r.u32(8) == 5 ? Qt::ReplaceClip : Qt::IntersectClip);
        }
        m_path = QPainterPath();
        break;
    case 75: { // EXTSELECTCLIPRGN
        const qint64 cb = r.u32(8);
        const quint32 mode = r.u32(12);
        if (mode == 5 && cb == 0) { // RGN_COPY with no region: no clip
            resetClip();
            break;
        }
        // The region's rectangles are in device units.
        const qint64 count = r.u32(16 + 8);
        if (!r.has(16, cb) || cb < 32 || count > (cb - 32) / 16 || (mode != 1 && mode != 5))
            break;
        QRegion region;
        for (qint64 i = 0; i < count && i < 256; ++i) {
            const qint64 o = 16 + 32 + 16 * i;
            region +=
                QRect(QPoint(r.i32(o), r.i32(o + 4)), QPoint(r.i32(o + 8) - 1, r.i32(o + 12) - 1));
        }
        QPainterPath clip;
        clip.addRegion(region);
        m_p.setWorldTransform(m_deviceToTarget * m_base);
        if (mode == 5) {
            m_p.setClipPath(clip, Qt::ReplaceClip);
            m_p.setWorldTransform(m_base);
            m_p.setClipRect(m_target, Qt::IntersectClip);
        } else {
            m_p.setClipPath(clip, Qt::IntersectClip);
        }
        break;
    }
    case 83:
    case 84: { // EXTTEXTOUTA, EXTTEXTOUTW
        const QPointF ref = pointAt(36);
        const qint64 n = std::min<qint64>(r.u32(44), kMaxTextChars);
        const qint64 offString = r.u32(48);
        const quint32 options = r.u32(52);
        const QRectF rect = rectAt(56);
        const qint64 offDx = r.u32(72);
        QString s;
        if (type == 84) {
            if (!r.has(offString, n * 2))
                break;
            s.reserve(n);
            for (qint64 i = 0; i < n; ++i)
                s += QChar(char16_t(r.u16(offString + 2 * i)));
        } else {
            if (!r.has(offString, n))
                break;
            s = decodeText(r.view(offString, n));
        }
        std::vector<double> dx;
        // With ETO_PDY the array holds x and y advances in pairs.
        const int stride = options & 0x2000 ? 2 : 1;
        if (offDx > 0 && s.size() == n && r.has(offDx, n * 4 * stride)) {
            dx.reserve(std::size_t(n));
            for (qint64 i = 0; i < n; ++i)
                dx.push_back(r.i32(offDx + 4 * stride * i));
        }
        if (!budget(1))
            return false;
        text(ref, s, dx, options, (options & 0x0006) ? std::optional<QRectF>(rect) : std::nullopt);
        break;
    }
    case 76:
    case 77: { // BITBLT, STRETCHBLT
        const QRectF dest(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
        const quint32 rop = r.u32(40);
        const qint64 offBmi = r.u32(84), cbBmi = r.u32(88), offBits = r.u32(92), cbBits = r.u32(96);
        if (!budget(4))
            return false;
        if (cbBmi == 0) {
            patBlt(dest, rop);
            break;
        }
        if (!r.has(offBmi, cbBmi) || !r.has(offBits, cbBits))
            break;
        QRectF source(r.i32(44), r.i32(48), dest.width(), dest.height());
        if (type == 77)
            source.setSize(QSizeF(r.i32(100), r.i32(104)));
        dib(dest, r.view(offBmi, cbBmi), r.view(offBits, cbBits), source, rop);
        break;
    }
    case 114: { // ALPHABLEND
        const QRectF dest(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
        const quint32 blend = r.u32(40);
        const qint64 offBmi = r.u32(84), cbBmi = r.u32(88), offBits = r.u32(92), cbBits = r.u32(96);
        if (cbBmi == 0 || !r.has(offBmi, cbBmi) || !r.has(offBits, cbBits))
            break;
        const QRectF source(r.i32(44), r.i32(48), r.i32(100), r.i32(104));
        QImage image = (blend >> 24) & 1
                           ? decodeAlphaDib(r.view(offBmi, cbBmi), r.view(offBits, cbBits))
                           : decodeDib(r.view(offBmi, cbBmi), r.view(offBits, cbBits));
        if (!budget(4))
            return false;
        const double opacity = ((blend >> 16) & 0xff) / 255.0;
        m_p.save();
        m_p.setOpacity(opacity);
        bitmap(dest, image, source, 0x00CC0020, bottomUpDib(r.view(offBmi, cbBmi)));
        m_p.restore();
        break;
    }
    case 81:
    case 80: { // STRETCHDIBITS, SETDIBITSTODEVICE
        const qint64 offBmi = r.u32(48), cbBmi = r.u32(52), offBits = r.u32(56), cbBits = r.u32(60);
        const QRectF source(r.i32(32), r.i32(36), r.i32(40), r.i32(44));
        const QRectF dest = type == 81 ? QRectF(r.i32(24), r.i32(28), r.i32(72), r.i32(76))
                                       : QRectF(r.i32(24), r.i32(28), r.i32(40), r.i32(44));
        if (!r.has(offBmi, cbBmi) || !r.has(offBits, cbBits) || cbBmi == 0)
            break;
        if (!budget(4))
            return false;
        dib(dest, r.view(offBmi, cbBmi), r.view(offBits, cbBits), source,
            type == 81 ? r.u32(68) : 0x00CC0020);
        break;
    }
    default:
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Bitmaps

struct DibHeader {
    qint64 width = 0;
    qint64 height = 0;
    int bits = 0;
    quint32 compression = 0;
    qint64 infoSize = 0; // header, masks and colour table
};

std::optional<DibHeader> readDibHeader(Bytes d)
{
    const quint32 headerSize = d.u32(0);
    DibHeader h;
    if (headerSize == 12 && d.has(0, 12)) {
        h.width = d.i16(4);
        h.height = d.i16(6);
        h.bits = d.u16(10);
        h.infoSize = 12 + (h.bits <= 8 ? 3 * (qint64(1) << h.bits) : 0);
    } else if (headerSize >= 40 && headerSize <= 124 && d.has(0, 40)) {
        h.width = d.i32(4);
        h.height = d.i32(8);
        h.bits = d.u16(14);
        h.compression = d.u32(16);
        qint64 colours = d.u32(32);
        if (colours == 0 && h.bits <= 8)
            colours = qint64(1) << h.bits;
        const qint64 masks = headerSize == 40 && (h.compression == 3 || h.compression == 6)
                                 ? (h.compression == 3 ? 12 : 16)
                                 : 0;
        // A colour table cannot be longer than the data; a claim that it is goes unused.
        h.infoSize = headerSize + masks + std::min<qint64>(colours, d.n / 4) * 4;
    } else {
        return std::nullopt;
    }
    h.height = std::abs(h.height); // negative: rows stored top down
    if (h.width <= 0 || h.height <= 0 || h.width > kMaxBitmapSide || h.height > kMaxBitmapSide ||
        h.width * h.height > kMaxBitmapPixels)
        return std::nullopt;
    return h;
}

QImage decodeAlphaDib(QByteArrayView info, QByteArrayView bits)
{
    const auto h = readDibHeader(Bytes(info));
    if (!h || h->bits != 32 || (h->compression != 0 && h->compression != 3))
        return metafile::decodeDib(info, bits);
    const qint64 stride = h->width * 4;
    if (stride * h->height > bits.size())
        return {};
    const QImage view(reinterpret_cast<const uchar*>(bits.data()), int(h->width), int(h->height),
                      qsizetype(stride), QImage::Format_ARGB32_Premultiplied);
    // Rows run bottom up unless the header's height is negative.
    const bool topDown = Bytes(info).u32(0) >= 40 && Bytes(info).i32(8) < 0;
    return topDown ? view.copy() : view.mirrored(false, true);
}

void putLittleEndian32(char* p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xff);
}

} // namespace

QSize dibSize(QByteArrayView info)
{
    const auto h = readDibHeader(Bytes(info));
    return h ? QSize(int(h->width), int(h->height)) : QSize();
}

QImage decodeDib(QByteArrayView info, QByteArrayView bits)
{
    const auto h = readDibHeader(Bytes(info));
    if (!h)
        return {};
    const qint64 pixelOffset =
        bits.empty() ? std::min<qint64>(h->infoSize, info.size()) : info.size();
    const qint64 pixels = bits.empty() ? info.size() - pixelOffset : bits.size();
    // Uncompressed, only the rows that are there are read: the reader would otherwise allocate the
    // whole image for a few bytes of data. Writers leave rows out of masks whose header counts
    // more rows than the blit uses; those are the first rows stored.
    QByteArray shortened;
    if (h->compression == 0 || h->compression == 3 || h->compression == 6) {
        const qint64 stride = (h->width * h->bits + 31) / 32 * 4;
        if (h->bits == 0)
            return {};
        const qint64 rows = std::min(h->height, pixels / stride);
        if (rows <= 0)
            return {};
        if (rows < h->height) {
            shortened = info.toByteArray();
            const bool core = Bytes(info).u32(0) == 12;
            const qint64 sign = core || Bytes(info).i32(8) >= 0 ? 1 : -1;
            const quint32 value = quint32(qint32(sign * rows));
            for (int i = 0; i < (core ? 2 : 4); ++i)
                shortened[(core ? 6 : 8) + i] = char((value >> (8 * i)) & 0xff);
            info = shortened;
        }
    } else if (pixels * 256 <
               h->width * h->height / 2) { // run-length: at most 255 pixels per two bytes
        return {};
    }
    // A BMP file is the DIB behind a 14-byte file header saying where the pixels begin.
    QByteArray bmp(14, '\0');
    bmp.reserve(14 + info.size() + bits.size());
    bmp[0] = 'B';
    bmp[1] = 'M';
    putLittleEndian32(bmp.data() + 2,
                      quint32(std::min<qint64>(14 + info.size() + bits.size(), 0xFFFFFFFF)));
    putLittleEndian32(bmp.data() + 10, quint32(14 + pixelOffset));
    bmp.append(info.data(), info.size());
    bmp.append(bits.data(), bits.size());
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(kBitmapAllocationMB);
    QImage image = reader.read();
    // Masks often come with a colour table of two blacks, which the system they were made on reads
    // as black and white.
    if (image.colorCount() == 2 && image.color(0) == image.color(1))
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // The painter takes one-bit images and brushes as stencils in the pen's or brush's colour, not
    // in the colours of their table.
    if (image.depth() == 1)
        image.convertTo(QImage::Format_RGB32);
    return image;
}

void drawBox(QPainter& painter, const QRectF& target)
{
    painter.save();
    painter.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 0));
    painter.setBrush(QColor(0xE6, 0xE6, 0xE6));
    painter.drawRect(target.adjusted(0, 0, -1e-3, -1e-3));
    painter.restore();
}

bool draw(QPainter& painter, const QRectF& target, QByteArrayView data, Kind kind,
          const WmfHints& hints)
{
    if (!(target.width() > 0 && target.height() > 0) || !target.isValid()) // NaN fails both
        return false;
    bool drawn = false;
    painter.save();
    painter.setClipRect(target, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    {
        Player player(painter, target, kind);
        const Bytes bytes(data);
        const bool read = kind == Kind::Emf ? player.playEmf(bytes) : player.playWmf(bytes, hints);
        // A metafile that draws nothing, as an empty equation does, shows nothing; one that breaks
        // off before it drew anything shows the box.
        drawn = read && (player.shapes() > 0 || player.complete());
    }
    painter.restore();
    if (!drawn)
        drawBox(painter, target);
    return drawn;
}

} // namespace rtf::metafile
