#include "ui/form_controls.h"

#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>

#include <optional>

void TLabel::SetCaption(const QString& text) {
    setText(text);
    adjustSize();
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    // An undo record for every logged line would cost more memory than the line itself.
    setUndoRedoEnabled(false);
    // The view follows the end while it stands there; scrolled up, it stays where the user put
    // it, and back at the end it follows again. A range that grows (a new line, or a line laid
    // out later with more rows) takes a view that stood at the old end to the new one. The value
    // alone tells: the editor moves the bar with its signals blocked.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (bar->value() >= lastMaximum_) bar->setValue(maximum);
        lastMaximum_ = maximum;
    });
}

void TMemo::AddLine(const QString& line) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // The line break and the text go in as one change, which leaves the new line's layout to be
    // built when it is painted rather than at once.
    cursor.insertText(holdsLines_ || !document()->isEmpty() ? '\n' + line : line);
    holdsLines_ = true;
}

void TMemo::ClearLines() {
    clear();
    holdsLines_ = false;
}

namespace {

bool IsControl(unsigned char b) {
    return b < 0x20 || b == 0x7F;
}
bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool IsTrailByte(unsigned char b) {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}
bool IsHalfWidthKatakana(unsigned char b) {
    return b >= 0xA1 && b <= 0xDF;
}

void AppendEscaped(QString& shown, unsigned char b) {
    static const char kHex[] = "0123456789ABCDEF";
    shown += QLatin1StringView("\\x");
    shown += QChar(kHex[b >> 4]);
    shown += QChar(kHex[b & 0xF]);
}

// One double-byte character, or nothing when code page 932 assigns none to the pair.
std::optional<QChar> DecodePair(unsigned char lead, unsigned char trail) {
    static QStringDecoder decoder("CP932");
    if (!decoder.isValid()) return std::nullopt;
    const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    const QString text = decoder.decode(QByteArrayView(pair, 2));
    // An unassigned pair comes back as a substitute or a control character.
    if (text.size() != 1 || text[0].unicode() < 0x20 || text[0].unicode() == 0x7F ||
        text[0] == QChar::ReplacementCharacter) {
        decoder.resetState();
        return std::nullopt;
    }
    return text[0];
}

}  // namespace

QString DisplayText(const std::string& bytes) {
    QString shown;
    shown.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (IsControl(b)) {
            shown += QChar('^');
            shown += QChar(char16_t(b ^ 0x40));
        } else if (b < 0x80) {
            shown += QChar(char16_t(b));
        } else if (IsHalfWidthKatakana(b)) {
            shown += QChar(char16_t(0xFF61 + (b - 0xA1)));
        } else if (IsLeadByte(b) && i + 1 < bytes.size() &&
                   IsTrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
            if (const auto c = DecodePair(b, static_cast<unsigned char>(bytes[i + 1]))) {
                shown += *c;
                ++i;
            } else {
                AppendEscaped(shown, b);  // the next byte is shown on its own
            }
        } else {
            AppendEscaped(shown, b);
        }
    }
    return shown;
}
