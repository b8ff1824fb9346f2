#pragma once

#include <QIcon>
#include <QString>

namespace serrapasso {

// A round avatar with the first character of `nome`, upper case, in the
// palette's highlight colours ("?" for an empty name).
QIcon avatar(const QString& nome, int lato = 40);

} // namespace serrapasso
