#include "chip_scelta.h"

#include "icone.h"

namespace serrapasso {

ChipScelta::ChipScelta(const QString& nome, const QString& testo, QWidget* genitore)
    : QPushButton(testo, genitore)
{
    setObjectName(nome);
    setCheckable(true);
    setProperty("ruolo", QStringLiteral("chip"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The tick says "on" to whoever does not tell the colours apart.
    const auto segna = [this](bool acceso) {
        setIcon(acceso ? serrapasso::icon(QStringLiteral("scelto")) : QIcon());
    };
    connect(this, &QPushButton::toggled, this, segna);
}

} // namespace serrapasso
