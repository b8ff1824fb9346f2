# One INTERFACE target carries the warnings, hardening and Qt defines that every
# target of ours links; third-party code never sees them.
add_library(serrapasso_opzioni INTERFACE)

set(SERRAPASSO_SANITIZERS "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")
if(SERRAPASSO_SANITIZERS)
    target_compile_options(serrapasso_opzioni INTERFACE
        -fsanitize=${SERRAPASSO_SANITIZERS} -fno-sanitize-recover=all)
    target_link_options(serrapasso_opzioni INTERFACE -fsanitize=${SERRAPASSO_SANITIZERS})
endif()

target_compile_options(serrapasso_opzioni INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wconversion -Wsign-conversion -Wno-missing-field-initializers
    -Wimplicit-fallthrough -Wformat=2
    $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wlogical-op -Wuseless-cast>
    -fstack-protector-strong -fno-omit-frame-pointer)

if(SERRAPASSO_WERROR)
    target_compile_options(serrapasso_opzioni INTERFACE -Werror)
endif()

# Fuzzing instruments our own code for coverage; the fuzz targets link the driver.
if(SERRAPASSO_FUZZ)
    target_compile_options(serrapasso_opzioni INTERFACE -fsanitize=fuzzer-no-link)
endif()

# _FORTIFY_SOURCE needs optimisation; sanitizer builds define their own checks.
if(NOT SERRAPASSO_SANITIZERS)
    target_compile_definitions(serrapasso_opzioni INTERFACE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()

# The release signer's public key, built in as the default of "chiave_rilasci":
# 43 base64url characters, or empty for a build that never updates itself.
# `scripts/rilascia --nuova-chiave KEYFILE` makes a key and prints this value.
set(SERRAPASSO_CHIAVE_RILASCI "GfLxuvAWrQgh58U1Z43hEYcsNV699mM5FznveJAq5oI" CACHE STRING
    "Public key of the release signer (43 base64url characters; empty: no self-update)")
string(LENGTH "${SERRAPASSO_CHIAVE_RILASCI}" lunghezza_chiave_rilasci)
if(NOT SERRAPASSO_CHIAVE_RILASCI STREQUAL ""
   AND (NOT SERRAPASSO_CHIAVE_RILASCI MATCHES "^[A-Za-z0-9_-]+$" OR NOT lunghezza_chiave_rilasci EQUAL 43))
    message(FATAL_ERROR "SERRAPASSO_CHIAVE_RILASCI: 43 base64url characters, or empty")
endif()

target_compile_definitions(serrapasso_opzioni INTERFACE
    SERRAPASSO_CHIAVE_RILASCI="${SERRAPASSO_CHIAVE_RILASCI}"
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_KEYWORDS QT_NO_FOREACH
    QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER QT_STRICT_ITERATORS
    SERRAPASSO_VERSIONE="${PROJECT_VERSION}")

target_link_options(serrapasso_opzioni INTERFACE -Wl,-z,relro -Wl,-z,now)
