#pragma once

#include "core/proto/json.h"

#include <QByteArrayView>

namespace serrapasso {

// A request body as the relay reads it: a JSON object within the nesting
// bound, or ErroreHttp 400.
Json corpoJson(QByteArrayView corpo);

} // namespace serrapasso
