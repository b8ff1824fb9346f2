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

target_compile_definitions(serrapasso_opzioni INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_KEYWORDS QT_NO_FOREACH
    QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER QT_STRICT_ITERATORS
    SERRAPASSO_VERSIONE="${PROJECT_VERSION}")

target_link_options(serrapasso_opzioni INTERFACE -Wl,-z,relro -Wl,-z,now)
