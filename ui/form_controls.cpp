/*
 * Turns received bytes into one line of display text, byte by byte. Control bytes become caret
 * pairs, ASCII passes through, 0xA1–0xDF become half-width katakana, and lead/trail pairs are
 * decoded through one shared CP932 decoder. Anything that does not decode is written as \xNN.
 */
#include "ui/form_controls.h"

#include <QStringDecoder>

#include <optional>

void TLabel::SetCaption(const QString& text) {
    setText(text);
    adjustSize();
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
    // The decoder is static and shared by every call.
    static QStringDecoder decoder("CP932");
    if (!decoder.isValid()) return std::nullopt;
    const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    const QString text = decoder.decode(QByteArrayView(pair, 2));
    // An unassigned pair comes back as a substitute or a control character.
    if (text.size() != 1 || text[0].unicode() < 0x20 || text[0].unicode() == 0x7F ||
        text[0] == QChar::ReplacementCharacter) {
        // Clearing the state here means the next pair starts without anything left over from the
        // rejected one.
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
            // XOR with 0x40 gives the caret letter: 0x0D becomes ^M and 0x7F becomes ^?.
            shown += QChar(char16_t(b ^ 0x40));
        } else if (b < 0x80) {
            shown += QChar(char16_t(b));
        } else if (IsHalfWidthKatakana(b)) {
            // 0xA1 maps to U+FF61 and 0xDF to U+FF9F, keeping the same order.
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
