#pragma once

class QWidget;
class QString;

namespace kmx {

// Information box with the caption "信息" and the information icon. Implemented with the screens.
void ShowInfo(QWidget* owner, const QString& text);
// Question box with the caption "询问" and Yes and No buttons; true for Yes. Implemented with the
// screens.
bool AskYesNo(QWidget* owner, const QString& text);

} // namespace kmx
