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

// Text for display: received bytes decoded as code page 932. Control characters other than tab are
// shown in caret notation (CR LF as ^M^J), so one chunk stays one line; a byte that is not valid
// code page 932 decodes to the substitute character and shows as ^Z. The bytes are not changed.
QString DisplayText(const std::string& bytes);
