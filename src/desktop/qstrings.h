#pragma once
// The one crossing between the core's UTF-8 std::string and the toolkit's QString.
#include <QString>
#include <string>

namespace zvkui {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }
inline std::string ss(const QString& text) { return text.toStdString(); }

}  // namespace zvkui
