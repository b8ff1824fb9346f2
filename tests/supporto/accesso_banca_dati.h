#pragma once

#include "servizi/banca_dati.h"

#include <functional>

namespace serrapasso {

template <> struct AccessoProve<BancaDati>
{
    // Runs `taglio` once, right after the next statement ran and before its
    // answer is read: where a dropped connection leaves a statement's fate unknown.
    static void dopoIlProssimo(BancaDati& db, std::function<void()> taglio)
    {
        db.m_taglioDiProva = std::move(taglio);
    }
};

} // namespace serrapasso
