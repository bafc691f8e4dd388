#include "ui/form_controls.h"

#include <QStringDecoder>

void TLabel::SetCaption(const QString& text) {
    setText(text);
    adjustSize();
}

QString DisplayText(const std::string& bytes) {
    // A line feed after the bytes makes a lead byte left without its trail byte show as invalid,
    // instead of being held back as the start of a character that never comes.
    const QByteArray raw = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())) + '\n';
    // One decoder for every call: the line feed leaves it without a pending character.
    static QStringDecoder decoder("CP932");
    QString text = decoder.isValid() ? decoder.decode(raw) : QString::fromLatin1(raw);
    if (text.endsWith('\n')) text.chop(1);
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t') || u == 0x7F) {
            shown += QChar('^');
            shown += QChar(char16_t(u ^ 0x40));
        } else {
            shown += c;
        }
    }
    return shown;
}
