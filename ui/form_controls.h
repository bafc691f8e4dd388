#pragma once

#include <QLabel>
#include <QString>

#include <string>

// A label that sizes itself to its text whenever the text changes; its left edge stays.
class TLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
    void SetCaption(const QString& text);
};

// Text for display, one chunk on one line. Every byte below 0x20, and 0x7F, is shown in caret
// notation taken from the byte itself (CR LF as ^M^J, tab as ^I); the other bytes are decoded as
// code page 932, and a byte that does not decode is shown as \xNN. The bytes are not changed.
QString DisplayText(const std::string& bytes);
