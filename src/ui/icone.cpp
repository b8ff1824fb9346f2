#include "icone.h"

#include <QApplication>
#include <QHash>
#include <QStyle>

// Resources of a static library are registered by hand, once.
static void registraRisorse()
{
    Q_INIT_RESOURCE(ui);
}

namespace serrapasso {

namespace {

struct Scelta
{
    const char* tema;
    QStyle::StandardPixmap riserva;
};

const QHash<QString, Scelta>& significati()
{
    static const QHash<QString, Scelta> tabella{
        {QStringLiteral("scollegato"), {"network-offline", QStyle::SP_MessageBoxWarning}},
        {QStringLiteral("persona-tolta"), {"dialog-warning", QStyle::SP_MessageBoxWarning}},
        {QStringLiteral("vault-bloccato"), {"changes-prevent", QStyle::SP_MessageBoxInformation}},
        {QStringLiteral("aggiornamento"), {"system-software-update", QStyle::SP_BrowserReload}},
        {QStringLiteral("scarico"), {"folder-download", QStyle::SP_ArrowDown}},
        {QStringLiteral("errore"), {"dialog-error", QStyle::SP_MessageBoxCritical}},
        {QStringLiteral("info"), {"dialog-information", QStyle::SP_MessageBoxInformation}},
        {QStringLiteral("richieste"),
         {"preferences-desktop-notification-bell", QStyle::SP_MessageBoxInformation}},
        {QStringLiteral("permessi"), {"security-high", QStyle::SP_DialogApplyButton}},
        {QStringLiteral("storico"), {"document-open-recent", QStyle::SP_FileDialogDetailedView}},
        {QStringLiteral("gruppo"), {"system-users", QStyle::SP_DirHomeIcon}},
        {QStringLiteral("chiavi"), {"dialog-password", QStyle::SP_DriveHDIcon}},
        {QStringLiteral("impostazioni"), {"preferences-system", QStyle::SP_FileDialogListView}},
        {QStringLiteral("aggiungi-gruppo"), {"list-add", QStyle::SP_FileDialogNewFolder}},
        {QStringLiteral("cambia-gruppo"), {"view-refresh", QStyle::SP_BrowserReload}},
        {QStringLiteral("proposta"), {"document-edit", QStyle::SP_FileDialogContentsView}},
        {QStringLiteral("computer"), {"computer", QStyle::SP_ComputerIcon}},
        {QStringLiteral("telefono"), {"phone", QStyle::SP_DriveNetIcon}},
        {QStringLiteral("modifica"), {"document-edit", QStyle::SP_FileDialogContentsView}},
        {QStringLiteral("salva"), {"document-save", QStyle::SP_DialogSaveButton}},
        {QStringLiteral("salva-pieno"), {"document-save", QStyle::SP_DialogSaveButton}},
        {QStringLiteral("avviso"), {"dialog-warning", QStyle::SP_MessageBoxWarning}},
        {QStringLiteral("chiave"), {"dialog-password", QStyle::SP_DriveHDIcon}},
        {QStringLiteral("cartella"), {"folder", QStyle::SP_DirIcon}},
        {QStringLiteral("lucchetto"), {"object-locked", QStyle::SP_MessageBoxInformation}},
        {QStringLiteral("impronta"), {"auth-fingerprint", QStyle::SP_DialogYesButton}},
        {QStringLiteral("blocca"), {"dialog-cancel", QStyle::SP_DialogCancelButton}},
        {QStringLiteral("aggiungi"), {"list-add", QStyle::SP_FileDialogNewFolder}},
        {QStringLiteral("scambia"), {"view-refresh", QStyle::SP_BrowserReload}},
        {QStringLiteral("conferma"), {"dialog-ok-apply", QStyle::SP_DialogApplyButton}},
        {QStringLiteral("indietro"), {"go-previous", QStyle::SP_ArrowBack}},
    };
    return tabella;
}

} // namespace

QIcon icon(const QString& significato)
{
    const auto it = significati().constFind(significato);
    if (it == significati().cend())
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    return QIcon::fromTheme(QString::fromLatin1(it->tema), QApplication::style()->standardIcon(it->riserva));
}

QIcon iconaApplicazione()
{
    static const bool registrate = (registraRisorse(), true);
    Q_UNUSED(registrate);
    QIcon icona;
    for (const int lato : {16, 32, 48, 64, 128, 256})
        icona.addFile(QStringLiteral(":/serrapasso/icona-%1.png").arg(lato), QSize(lato, lato));
    return icona;
}

} // namespace serrapasso
