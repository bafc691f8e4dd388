/*
 * Shows the lines of a LineStore in a scroll area whose vertical bar counts whole lines. The bar's
 * value is the top line, and its maximum is the top line at which the last line's final row sits
 * at the bottom. Layout builds one line's QTextLayout, with any preedit text inserted on the caret
 * line. Rows, LineRect, PosAt, CaretRect and paintEvent each walk down from the top line, adding
 * each line's row count times the fixed row height. Row counts are cached in rows_, and resize and
 * font changes drop the cache before UpdateRange recomputes the bar.
 */
#include "ui/monitor.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>
#include <array>

namespace {

constexpr int kMargin = 4;  // around the text, as a plain text field has

}  // namespace

TMemo::TMemo(QWidget* parent) : QAbstractScrollArea(parent) {
    store_.Append({});
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // Keeping the bar shown stops the viewport width, and with it every line's wrapping, from
    // changing when the range first grows past zero.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The value counts lines, so one step moves the top by one line.
    verticalScrollBar()->setSingleStep(1);
    UpdateRange();
}

void TMemo::AddLine(const QString& line) {
    QScrollBar* bar = verticalScrollBar();
    // Measured before the append, because UpdateRange may raise the maximum. With value 10 and
    // maximum 10, the maximum becomes 11 and the view follows to 11.
    const bool atEnd = bar->value() >= bar->maximum();
    store_.Append(line.toStdString());
    UpdateRange();
    if (atEnd) {
        bar->setValue(bar->maximum());
        viewport()->update();
    } else if (!LineRect(LineCount() - 1).isEmpty()) {
        viewport()->update();
    }
}

void TMemo::ClearLines() {
    store_.Clear();
    // Line numbers now name other lines, so the caret, the anchor and the cached row counts are
    // all reset.
    caret_ = anchor_ = {};
    rows_.clear();
    UpdateRange();
    viewport()->update();
}

QString TMemo::Line(qint64 n) const {
    // Lines are decoded from UTF-8 on every call, which is why Rows caches what it measures.
    const std::string_view bytes = store_.Line(static_cast<std::size_t>(n));
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString TMemo::Text() const {
    QString text;
    for (qint64 n = 0; n < LineCount(); ++n) {
        if (n > 0) text += '\n';
        text += Line(n);
    }
    return text;
}

QString TMemo::SelectedText() const {
    // Pos orders by line, then column, so min and max give the selection's start and end whichever
    // way it was dragged.
    const Pos from = std::min(anchor_, caret_), to = std::max(anchor_, caret_);
    if (from == to) return {};
    if (from.line == to.line) return Line(from.line).mid(from.column, to.column - from.column);
    QString text = Line(from.line).mid(from.column);
    for (qint64 n = from.line + 1; n < to.line; ++n) text += '\n' + Line(n);
    return text + '\n' + Line(to.line).left(to.column);
}

// --- Layout ---

int TMemo::RowHeight() const {
    return fontMetrics().height();
}

int TMemo::WrapWidth() const {
    // Kept at 1 or more, so a viewport narrower than its margins still lays out.
    return std::max(1, viewport()->width() - 2 * kMargin);
}

int TMemo::PageLines() const {
    // The bar counts lines, so a page step moves this many lines even when some of them wrap to
    // several rows.
    return std::max(1, (viewport()->height() - 2 * kMargin) / RowHeight());
}

void TMemo::Layout(qint64 n, QTextLayout& layout) const {
    QString text = n < LineCount() ? Line(n) : QString();
    QList<QTextLayout::FormatRange> formats;
    if (!preedit_.isEmpty() && n == caret_.line) {
        // Columns after the caret shift by the preedit length in this layout only. This is why
        // CaretRect and paintEvent add preedit_.size() to the caret column.
        text.insert(caret_.column, preedit_);
        QTextCharFormat underline;
        underline.setFontUnderline(true);
        formats.append({caret_.column, static_cast<int>(preedit_.size()), underline});
    }
    layout.setText(text);
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFormats(formats);
    layout.beginLayout();
    // Rows are placed at multiples of RowHeight rather than each row's own height. This keeps them
    // matching the fixed height that Rows, LineRect and PosAt add up.
    for (int y = 0;; y += RowHeight()) {
        QTextLine row = layout.createLine();
        if (!row.isValid()) break;
        row.setLineWidth(WrapWidth());
        row.setPosition(QPointF(0, y));
    }
    layout.endLayout();
}

int TMemo::Rows(qint64 n) const {
    // While composing, the caret line's row count depends on the preedit text, so it is laid out
    // each time and not cached.
    if (!preedit_.isEmpty() && n == caret_.line) {
        QTextLayout layout;
        Layout(n, layout);
        return layout.lineCount();
    }
    if (const auto it = rows_.constFind(n); it != rows_.cend()) return *it;
    // Most lines are short Latin-1 text: the sum of the characters' advances tells that they fit
    // on one row without shaping them. Anything else, or a near fit, is laid out.
    const QString text = Line(n);
    std::array<int, 256>& advance = advances_;
    if (!advancesKnown_) {
        // One pixel over each advance keeps the sum above the shaped width.
        const QFontMetrics metrics = fontMetrics();
        for (int c = 0; c < 256; ++c) advance[c] = metrics.horizontalAdvance(QChar(c)) + 1;
        advancesKnown_ = true;
    }
    int width = 0;
    for (const QChar c : text) {
        // Tabs take a width that depends on their position, and characters above Latin-1 have no
        // table entry. Either forces a full layout.
        if (c.unicode() >= 256 || c == '\t') {
            width = INT_MAX;
            break;
        }
        width += advance[c.unicode()];
    }
    int rows = 1;
    // For example, 80 characters with 7-pixel advances sum to 80 × 8 = 640. At a wrap width of 700
    // that is one row with no shaping; at 600 the line is laid out.
    if (width > WrapWidth()) {
        QTextLayout layout;
        Layout(n, layout);
        rows = std::max(1, layout.lineCount());
    }
    // Emptied rather than trimmed, which bounds the cache while scrolling through many lines.
    if (rows_.size() > 4096) rows_.clear();
    rows_.insert(n, rows);
    return rows;
}

qint64 TMemo::TopShowingEnd(qint64 n) const {
    const int room = viewport()->height() - 2 * kMargin;
    // Line n counts even when it is taller than the room; then the result is n itself.
    int used = Rows(n) * RowHeight();
    qint64 top = n;
    // With a room of 100, rows of 20, a 2-row line n and 1-row lines above, three lines are added
    // before 100 is reached, so the result is n − 3.
    while (top > 0) {
        const int above = Rows(top - 1) * RowHeight();
        if (used + above > room) break;
        used += above;
        --top;
    }
    return top;
}

void TMemo::UpdateRange() {
    QScrollBar* bar = verticalScrollBar();
    // The top can never pass the point where the last line's end reaches the bottom.
    bar->setRange(0, LineCount() == 0 ? 0 : static_cast<int>(TopShowingEnd(LineCount() - 1)));
    bar->setPageStep(PageLines());
}

QRect TMemo::LineRect(qint64 n) const {
    const qint64 top = verticalScrollBar()->value();
    if (n < top || n >= LineCount()) return {};
    int y = kMargin;
    // The walk stops once it passes the viewport, so a far line costs at most one screenful of
    // Rows calls.
    for (qint64 k = top; k < n; ++k) {
        y += Rows(k) * RowHeight();
        if (y >= viewport()->height()) return {};
    }
    return QRect(kMargin, y, WrapWidth(), Rows(n) * RowHeight());
}

TMemo::Pos TMemo::PosAt(QPoint p) const {
    if (LineCount() == 0) return {};
    int y = kMargin;
    for (qint64 n = verticalScrollBar()->value(); n < LineCount(); ++n) {
        const int h = Rows(n) * RowHeight();
        // This finds the first line whose rows reach below p. A point below all the text falls to
        // the last line.
        if (p.y() < y + h || n == LineCount() - 1) {
            QTextLayout layout;
            Layout(n, layout);
            // Clamped, so points above the margin pick row 0 and points below the text pick the
            // last row.
            const int row = std::clamp((p.y() - y) / RowHeight(), 0, layout.lineCount() - 1);
            const int column = layout.lineAt(row).xToCursor(p.x() - kMargin);
            // Clamp keeps the column within the stored line.
            return Clamp({n, column});
        }
        y += h;
    }
    // Reached only when the top line is not below LineCount.
    return End();
}

QRect TMemo::CaretRect() const {
    const QRect line =
        LineCount() == 0 ? QRect(kMargin, kMargin, 1, RowHeight()) : LineRect(caret_.line);
    if (line.isEmpty() || LineCount() == 0) return line;
    QTextLayout layout;
    Layout(caret_.line, layout);
    // The caret sits after the preedit text being composed.
    const int at = caret_.column + static_cast<int>(preedit_.size());
    const QTextLine row = layout.lineForTextPosition(at);
    if (!row.isValid()) return QRect(line.topLeft(), QSize(1, RowHeight()));
    return QRect(line.left() + static_cast<int>(row.cursorToX(at)),
                 line.top() + static_cast<int>(row.y()), 1, RowHeight());
}

void TMemo::EnsureCaretVisible() {
    QScrollBar* bar = verticalScrollBar();
    if (caret_.line < bar->value()) {
        bar->setValue(static_cast<int>(caret_.line));
        return;
    }
    const QRect line = LineRect(caret_.line);
    // The view scrolls down to show the end of the caret's line, but max keeps it from ever moving
    // up here.
    if (line.isEmpty() || line.bottom() >= viewport()->height())
        bar->setValue(std::max(bar->value(), static_cast<int>(TopShowingEnd(caret_.line))));
}

// --- Painting and events that change the layout ---

void TMemo::paintEvent(QPaintEvent* e) {
    QPainter painter(viewport());
    painter.fillRect(e->rect(), palette().base());
    painter.setPen(palette().text().color());
    const Pos from = std::min(anchor_, caret_), to = std::max(anchor_, caret_);
    QTextCharFormat selected;
    selected.setBackground(palette().highlight());
    selected.setForeground(palette().highlightedText());
    int y = kMargin;
    // Lines are walked only until the repaint rectangle's bottom is passed.
    for (qint64 n = verticalScrollBar()->value(); n < LineCount() && y <= e->rect().bottom(); ++n) {
        // Only the lines the repaint reaches are laid out (a caret blink repaints one row).
        const int height = Rows(n) * RowHeight();
        if (y + height > e->rect().top()) {
            QTextLayout layout;
            Layout(n, layout);
            QList<QTextLayout::FormatRange> selection;
            if (from != to && from.line <= n && n <= to.line) {
                const int start = n == from.line ? from.column : 0;
                // Lines the selection runs through are highlighted to their end.
                const int end = n == to.line ? to.column : static_cast<int>(layout.text().size());
                selection.append({start, end - start, selected});
            }
            layout.draw(&painter, QPointF(kMargin, y), selection);
            if (n == caret_.line && caretShown_)
                layout.drawCursor(&painter, QPointF(kMargin, y),
                                  caret_.column + static_cast<int>(preedit_.size()));
        }
        y += height;
    }
    // With no lines there is no layout to draw a cursor in.
    if (LineCount() == 0 && caretShown_) painter.fillRect(CaretRect(), palette().text());
}

void TMemo::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    QScrollBar* bar = verticalScrollBar();
    // Measured before the range changes; a view at the end stays at the end after the wrap width
    // changes.
    const bool atEnd = bar->value() >= bar->maximum();
    rows_.clear();
    UpdateRange();
    if (atEnd) bar->setValue(bar->maximum());
}

void TMemo::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        // The advance table and the row counts both depend on the font.
        advancesKnown_ = false;
        rows_.clear();
        UpdateRange();
    }
}

void TMemo::scrollContentsBy(int, int) {
    // The bar's value is a line index, not pixels, so the viewport is simply repainted from the
    // new top.
    viewport()->update();
}

void TMemo::StartBlink() {
    caretShown_ = true;
    // For example, a flash time of 1000 ms toggles the caret every 500 ms. A period of 0 leaves
    // the caret shown without blinking.
    const int period = QGuiApplication::styleHints()->cursorFlashTime() / 2;
    if (period > 0) blink_.start(period, this);
    viewport()->update();
}

void TMemo::timerEvent(QTimerEvent* e) {
    // Other timers go to the base class.
    if (e->timerId() != blink_.timerId()) return QAbstractScrollArea::timerEvent(e);
    caretShown_ = !caretShown_;
    // Only the caret's rectangle, two pixels wider on each side, is repainted, so a blink lays out
    // just the lines it reaches.
    viewport()->update(CaretRect().adjusted(-2, 0, 2, 0));
}

void TMemo::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    StartBlink();
}

void TMemo::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    blink_.stop();
    // The caret stays hidden until focus returns.
    caretShown_ = false;
    viewport()->update();
}
