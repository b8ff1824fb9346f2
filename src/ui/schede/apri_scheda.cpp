#include "apri_scheda.h"

#include "app_stato/app_stato.h"
#include "l10n/lingua.h"
#include "scheda_richiesta.h"
#include "ui/navigatore.h"

#include <QLocale>
#include <QPointer>

namespace serrapasso {

bool apriScheda(Navigatore& navigatore, AppStato& app, const QString& tipo, const QString& id)
{
    if (tipo != QLatin1String("richiesta"))
        return false;
    GruppoApp* gruppo = app.gruppoDiRichiesta(id);
    const RichiestaInArrivo* richiesta =
        gruppo && gruppo->motore ? gruppo->motore->richieste().trova(id) : nullptr;
    if (!richiesta)
        return false;
    if (app.attivo() != gruppo)
        app.rendiAttivo(gruppo);
    const Testi& testi = Testi::di(linguaScelta(app.lingua(), QLocale::system().uiLanguages()));
    auto* scheda = new SchedaRichiesta(app, *gruppo, *richiesta, testi);
    QPointer<Navigatore> nav(&navigatore);
    QObject::connect(scheda, &SchedaRichiesta::chiusa, &navigatore, [nav, scheda] {
        if (nav && nav->currentWidget() == scheda)
            nav->indietro();
        else
            scheda->deleteLater();
    });
    navigatore.apri(scheda);
    return true;
}

} // namespace serrapasso
