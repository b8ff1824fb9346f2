#pragma once

#include "core/proto/json.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace serrapasso {

// POSTs the JSON text of corpo as "application/json"; the body belongs to the
// reply, so it lives exactly as long as the transfer needs it.
QNetworkReply* postJson(QNetworkAccessManager& rete, QNetworkRequest richiesta, const Json& corpo);

} // namespace serrapasso
